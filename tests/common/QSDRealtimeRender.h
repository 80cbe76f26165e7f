// Render-thread check of a unit under automation: before each of `blocks` stereo 512-frame render
// calls `change(b)` sets parameters (on the test's thread, outside the count); only the render
// calls themselves are counted.
#pragma once
#include <QSDRealtimeChecker.h>

#include "QSDTestUnit.h"

namespace qsd::test {

template <typename Change>
RealtimeCounts realtimeViolationsOfRenders(Unit& u, int blocks, Change change) {
    RealtimeCounts total;
    for (int b = 0; b < blocks; ++b) {
        change(b);
        RealtimeScope scope;
        const bool rendered = u.renderBlocksInPlace(1);
        scope.stop();
        EXPECT_TRUE(rendered) << "block " << b;
        total.allocations += scope.allocations();
        total.locks += scope.locks();
        total.systemCalls += scope.systemCalls();
    }
    return total;
}

inline std::string describe(const RealtimeCounts& c) {
    return std::to_string(c.allocations) + " allocations, " + std::to_string(c.locks) + " locks, " +
           std::to_string(c.systemCalls) + " system calls";
}

}  // namespace qsd::test
