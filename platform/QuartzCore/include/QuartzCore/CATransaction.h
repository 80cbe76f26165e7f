// Transactions group layer changes. Every change belongs to one: an explicit begin/commit pair
// (nested pairs inherit their outer settings) or the implicit one that the run loop commits at
// the end of its pass. A transaction decides whether changes animate implicitly (disableActions),
// for how long (0.25 s unless set) and with which curve, and runs its completion block once every
// animation added inside it has finished (at once when none was).
#pragma once
#include <QuartzCore/CAAnimation.h>

#include <functional>

class CATransaction {
public:
    static void begin();
    static void commit();
    // Commits the implicit transaction now.
    static void flush();
    static void lock() {}
    static void unlock() {}

    static bool disableActions();
    static void setDisableActions(bool disable);
    static NSTimeInterval animationDuration();
    static void setAnimationDuration(NSTimeInterval duration);
    static CAMediaTimingFunction* animationTimingFunction();
    static void setAnimationTimingFunction(CAMediaTimingFunction* function);
    static void setCompletionBlock(std::function<void()> block);

    // Layer side: an animation added while the transaction is open delays its completion block.
    static void animationAdded(CAAnimation* animation);
};
