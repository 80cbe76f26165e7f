// The Nuwelby bundle of the build tree, opened through the host library for NW4's tests, with
// the shared measurements at NW4's test rate.
#pragma once
#include <vector>

#include "QSDTestSignals.h"
#include "QSDTestUnit.h"

struct NW4Unit : qsd::test::Unit {
    NW4Unit() : Unit(QSD_COMPONENTS_DIR, "Nw4t", "QSDe") {}
};

namespace nw4test {

constexpr double kRate = 48000;

using qsd::test::noise;

inline std::vector<float> sine(double hz, size_t n, double amplitude = 0.25) {
    return qsd::test::sine(hz, n, kRate, amplitude);
}

inline double levelDB(const std::vector<float>& x, size_t count, double hz, double reference = 0.25) {
    return qsd::test::levelDB(x, count, hz, kRate, reference);
}

}  // namespace nw4test
