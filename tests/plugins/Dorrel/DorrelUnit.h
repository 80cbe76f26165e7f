// The Darvo bundle of the build tree, opened through the host library for Dorrel's tests.
#pragma once
#include "QSDTestUnit.h"

struct DorrelUnit : qsd::test::Unit {
    DorrelUnit() : Unit(QSD_COMPONENTS_DIR, "Drrl", "QSDe") {}
};
