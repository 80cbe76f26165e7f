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

// The render thread stays clean at the base rate and in HQ across switches both ways: 40 blocks are
// counted in each mode (after `beforeEach()`, set outside the count), then HQ Mode (parameter `hqId`)
// is switched and 40 more blocks fade, swap, and let the queue build and free the other processor.
// Runs on, off, on from a unit already rendering at the base rate.
template <typename BeforeEach>
void expectRealtimeAcrossHQSwitches(Unit& u, AudioUnitParameterID hqId, BeforeEach beforeEach) {
    for (float hq : {1.0f, 0.0f, 1.0f}) {
        beforeEach(hq);
        RealtimeScope scope;
        const bool rendered = u.renderBlocksInPlace(40);
        scope.stop();
        ASSERT_TRUE(rendered);
        EXPECT_TRUE(scope.clean()) << "HQ " << (1 - hq) << ": " << scope.describe();
        u.set(hqId, hq);
        ASSERT_TRUE(u.renderBlocksInPlace(40));
        AudioUnitReset(u.au, kAudioUnitScope_Global, 0);
    }
}
inline void expectRealtimeAcrossHQSwitches(Unit& u, AudioUnitParameterID hqId) {
    expectRealtimeAcrossHQSwitches(u, hqId, [](float) {});
}

inline std::string describe(const RealtimeCounts& c) {
    return std::to_string(c.allocations) + " allocations, " + std::to_string(c.locks) + " locks, " +
           std::to_string(c.systemCalls) + " system calls";
}

}  // namespace qsd::test
