// The display link: a callback once per display frame (60 Hz), driven by the main run loop's
// clock, so a manual clock steps it frame by frame. The callback runs on the main thread here
// (the platform runs it on a thread of its own; code that hops to the main queue works the same).
#pragma once
#include <Foundation/NSTimer.h>

#include <cstdint>

typedef int32_t CVReturn;
enum : CVReturn { kCVReturnSuccess = 0, kCVReturnError = -6660, kCVReturnInvalidArgument = -6661 };
typedef uint64_t CVOptionFlags;

struct CVTime {
    int64_t timeValue;
    int32_t timeScale;
    int32_t flags;
};

struct CVTimeStamp {
    uint32_t version = 0;
    int32_t videoTimeScale = 0;
    int64_t videoTime = 0;
    uint64_t hostTime = 0;
    double rateScalar = 1;
    int64_t videoRefreshPeriod = 0;
    uint64_t flags = 0;
};

class CVDisplayLink;
typedef CVDisplayLink* CVDisplayLinkRef;
typedef CVReturn (*CVDisplayLinkOutputCallback)(CVDisplayLinkRef link, const CVTimeStamp* now,
                                                const CVTimeStamp* outputTime, CVOptionFlags flagsIn,
                                                CVOptionFlags* flagsOut, void* context);

class CVDisplayLink final : public NSObject {
public:
    static constexpr int32_t kFramesPerSecond = 60;
    ~CVDisplayLink() override;
    CVDisplayLinkOutputCallback callback = nullptr;
    void* context = nullptr;
    Ref<NSTimer> timer;
    int64_t frame = 0;
};

CVReturn CVDisplayLinkCreateWithActiveCGDisplays(Ref<CVDisplayLink>* link);
CVReturn CVDisplayLinkSetOutputCallback(CVDisplayLinkRef link, CVDisplayLinkOutputCallback callback, void* context);
CVReturn CVDisplayLinkStart(CVDisplayLinkRef link);
CVReturn CVDisplayLinkStop(CVDisplayLinkRef link);
bool CVDisplayLinkIsRunning(CVDisplayLinkRef link);
CVTime CVDisplayLinkGetNominalOutputVideoRefreshPeriod(CVDisplayLinkRef link);
inline CVDisplayLinkRef CVDisplayLinkRetain(CVDisplayLinkRef link) {
    if (link) link->retain();
    return link;
}
inline void CVDisplayLinkRelease(CVDisplayLinkRef link) {
    if (link) link->release();
}
