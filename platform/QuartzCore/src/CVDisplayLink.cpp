/*
 * Emulates a display link with a repeating timer that ticks `kFramesPerSecond` times a second:
 * Start schedules it, Stop and the destructor invalidate it, and the timer's presence is the
 * running state. Each tick hands the stored callback and context the current frame and the next
 * one as timestamps.
 */
#include <CoreVideo/CVDisplayLink.h>

#include <Foundation/QSDClock.h>

CVDisplayLink::~CVDisplayLink() {
    if (timer) timer->invalidate();
}

CVReturn CVDisplayLinkCreateWithActiveCGDisplays(Ref<CVDisplayLink>* link) {
    if (!link) return kCVReturnInvalidArgument;
    *link = make<CVDisplayLink>();
    return kCVReturnSuccess;
}

CVReturn CVDisplayLinkSetOutputCallback(CVDisplayLinkRef link, CVDisplayLinkOutputCallback callback, void* context) {
    if (!link) return kCVReturnInvalidArgument;
    link->callback = callback;
    link->context = context;
    return kCVReturnSuccess;
}

CVReturn CVDisplayLinkStart(CVDisplayLinkRef link) {
    if (!link) return kCVReturnInvalidArgument;
    // Starting a running link keeps its one timer.
    if (link->timer) return kCVReturnSuccess;
    // The timer holds the link weakly: a link released while running stops with its last owner.
    Weak<CVDisplayLink> weak = link;
    link->timer = NSTimer::scheduledTimerWithTimeIntervalRepeatsBlock(
        1.0 / CVDisplayLink::kFramesPerSecond, true, [weak](NSTimer*) {
            Ref<CVDisplayLink> l = weak.lock();
            if (!l || !l->callback) return;
            CVTimeStamp now, output;
            now.videoTimeScale = output.videoTimeScale = CVDisplayLink::kFramesPerSecond;
            now.videoRefreshPeriod = output.videoRefreshPeriod = 1;
            now.videoTime = l->frame;
            // The output frame is one past the current one, and the counter advances once per
            // tick.
            output.videoTime = ++l->frame;
            now.hostTime = (uint64_t)(QSDNow() * 1e9);
            // Host time is in nanoseconds, and the output stamp is one whole frame period later;
            // at 60 frames per second that is 16666666 ns.
            output.hostTime = now.hostTime + 1000000000ull / CVDisplayLink::kFramesPerSecond;
            CVOptionFlags out = 0;
            l->callback(l, &now, &output, 0, &out, l->context);
        });
    return kCVReturnSuccess;
}

CVReturn CVDisplayLinkStop(CVDisplayLinkRef link) {
    if (!link) return kCVReturnInvalidArgument;
    if (link->timer) link->timer->invalidate();
    // Clearing the timer makes IsRunning false and lets Start schedule a new timer.
    link->timer = nullptr;
    return kCVReturnSuccess;
}

bool CVDisplayLinkIsRunning(CVDisplayLinkRef link) { return link && link->timer; }

CVTime CVDisplayLinkGetNominalOutputVideoRefreshPeriod(CVDisplayLinkRef) {
    return {1, CVDisplayLink::kFramesPerSecond, 0};
}
