// Smooth scrolling turned into precise gestures with phases, on the manual clock.
#include <AppKit/QSDScrollGesture.h>
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks that QSDScrollGesture turns separate scroll distances into one precise gesture with
// phases, ending after a pause or on end(). The fixture records each event the gesture emits as
// its phase, integer deltas and a command marker, while checking every event is a precise,
// direction-inverted scroll-wheel event. Time advances only through runFor, which runs the current
// run loop until the manual clock's present plus the given seconds.
class ScrollGesture : public ::testing::Test {
protected:
    std::string phaseName(NSEventPhase phase) {
        switch (phase) {
            case NSEventPhaseMayBegin:
                return "mayBegin";
            case NSEventPhaseBegan:
                return "began";
            case NSEventPhaseChanged:
                return "changed";
            case NSEventPhaseEnded:
                return "ended";
            default:
                return "?";
        }
    }
    void runFor(double seconds) { NSRunLoop::currentRunLoop()->runUntilDate(QSDNow() + seconds); }

    QSDScopedManualClock clock;
    std::vector<std::string> sent;
    Ref<QSDScrollGesture> gesture = make<QSDScrollGesture>([this](NSEvent* e) {
        EXPECT_TRUE(e->hasPreciseScrollingDeltas());
        EXPECT_TRUE(e->isDirectionInvertedFromDevice()) << "natural scrolling";
        EXPECT_EQ(e->type(), NSEventTypeScrollWheel);
        // Example record: "changed 0,-4 command".
        sent.push_back(phaseName(e->phase()) + " " + std::to_string((int)e->scrollingDeltaX()) + "," +
                       std::to_string((int)e->scrollingDeltaY()) +
                       ((e->modifierFlags() & NSEventModifierFlagCommand) ? " command" : ""));
    });
};

TEST_F(ScrollGesture, DistancesMakeOneGestureThatEndsAfterAPause) {
    // The first distance emits two events: mayBegin with zero deltas, then began with the
    // distance.
    gesture->scrollBy({10, 10}, 0, -10, 0);
    runFor(0.05);
    gesture->scrollBy({10, 10}, 0, -4, NSEventModifierFlagCommand);
    gesture->scrollBy({10, 10}, 0, 0, 0);  // nothing: no event
    gesture->scrollBy({10, 10}, 3, 0, 0);
    EXPECT_TRUE(gesture->isScrolling());
    // The pause is counted from the last distance: still scrolling after 0.09 s, ended after 0.11
    // s.
    runFor(0.09);
    EXPECT_TRUE(gesture->isScrolling()) << "each distance starts the pause again";
    runFor(0.02);
    EXPECT_FALSE(gesture->isScrolling());
    // After the ended event, a new distance opens a new gesture with mayBegin again.
    gesture->scrollBy({10, 10}, 0, 20, 0);  // a new gesture
    gesture->end();
    gesture->end();  // ends once
    EXPECT_EQ(sent, (std::vector<std::string>{"mayBegin 0,0", "began 0,-10", "changed 0,-4 command", "changed 3,0",
                                              "ended 0,0", "mayBegin 0,0", "began 0,20", "ended 0,0"}));
    runFor(1);
    EXPECT_EQ(sent.size(), 8u) << "no second end after end()";
}

}  // namespace
