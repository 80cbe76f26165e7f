// The Fennic bundle of the build tree, opened through the host library for Fennic's tests.
#pragma once
#include "QSDTestSignals.h"
#include "QSDTestUnit.h"

struct FennicUnit : qsd::test::Unit {
    FennicUnit() : Unit(QSD_COMPONENTS_DIR, "Fnnc", "QSDe") {}
};
