// The Pexmoor bundle of the build tree, opened through the host library for PX9's tests.
#pragma once
#include "QSDTestUnit.h"

struct PX9Unit : qsd::test::Unit {
    PX9Unit() : Unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe") {}
};
