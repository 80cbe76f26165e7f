// Base of an effect unit: one input and one output element, non-interleaved Float32 buffers, the
// bypass (property 21) and in-place (property 29) properties, and the render path that pulls the
// input, splits the buffer at scheduled parameter events and calls ProcessBufferLists per slice.
//
// Buffers. Processing is in place (output buffers = input buffers) only while in-place processing
// is on and the input and output channel counts are equal; otherwise the output gets its own
// buffers (a 1-in/2-out unit gets one output buffer per output channel). When the host's buffers
// have mData NULL, the unit hands out its own.
// Bypass. While set, ProcessBufferLists is not called and the input passes through: output
// channel i is input channel min(i, inputs - 1), so the second channel of a 1->2 unit repeats the
// first; processed in place, the buffers stay as they are. Clearing it on an initialised unit calls
// Reset(global, 0) first.
#pragma once
#include "AUBase.h"

#include <memory>
#include <vector>

class AUEffectBase;

// Per-channel processing for effects that do not override ProcessBufferLists. The default
// ProcessBufferLists gives output channel i to kernel i.
class AUKernelBase {
public:
    explicit AUKernelBase(AUEffectBase& inAudioUnit) noexcept : mAudioUnit(&inAudioUnit) {}
    explicit AUKernelBase(AUEffectBase* inAudioUnit) noexcept : mAudioUnit(inAudioUnit) {}
    virtual ~AUKernelBase() = default;
    AUKernelBase(const AUKernelBase&) = delete;
    AUKernelBase& operator=(const AUKernelBase&) = delete;

    virtual void Reset() {}
    // Render thread. ioSilence: true when the input is known silent; clear it when writing sound.
    virtual void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, bool& ioSilence);

    UInt32 GetChannelNum() const noexcept { return mChannelNum; }
    void SetChannelNum(UInt32 inChannelNum) noexcept { mChannelNum = inChannelNum; }
    AUEffectBase* GetAudioUnit() const noexcept { return mAudioUnit; }
    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID);
    Float64 GetSampleRate();

protected:
    AUEffectBase* mAudioUnit;
    UInt32 mChannelNum = 0;
};

class AUEffectBase : public AUBase {
public:
    explicit AUEffectBase(AudioComponentInstance inInstance, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    // Allocates the input and output buffers for the maximum frames per slice and one kernel per
    // output channel (while NewKernel answers one). Cleanup frees them.
    OSStatus Initialize() override;
    void Cleanup() override;
    // Resets the kernels.
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;

    // Properties 21 and 29 in the global scope; the rest goes to AUBase.
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, UInt32 inDataSize) override;

    // Render thread. `inBuffer` and `outBuffer` hold one buffer per channel of `inFramesToProcess`
    // frames and may be the same buffers (in place). The base runs the kernels, or copies input to
    // output when there are none.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                        AudioBufferList& outBuffer, UInt32 inFramesToProcess);
    // Asked at every Initialize until it answers NULL; the unit owns and deletes the kernels.
    virtual AUKernelBase* NewKernel() { return nullptr; }

    virtual bool ShouldBypassEffect() { return mBypassEffect.load(std::memory_order_relaxed); }
    virtual void SetBypassEffect(bool inFlag) { mBypassEffect.store(inFlag, std::memory_order_relaxed); }
    bool ProcessesInPlace() const noexcept { return mProcessesInPlace.load(std::memory_order_relaxed); }
    void SetProcessesInPlace(bool inProcessesInPlace) noexcept {
        mProcessesInPlace.store(inProcessesInPlace, std::memory_order_relaxed);
    }

    // The global element's parameters (any thread).
    using AUBase::GetParameter;
    using AUBase::SetParameter;
    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) { return Globals()->GetParameter(paramID); }
    void SetParameter(AudioUnitParameterID paramID, AudioUnitParameterValue value) {
        Globals()->SetParameter(paramID, value);
    }

    // Input channel count of the present format.
    UInt32 GetNumberOfChannels() { return Input(0).NumberChannels(); }

protected:
    OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32 inBusNumber,
                       UInt32 inNumberFrames, AudioBufferList& ioData) override;
    OSStatus ProcessScheduledSlice(void* inUserData, UInt32 inStartFrameInBuffer, UInt32 inSliceFramesToProcess,
                                   UInt32 inTotalBufferFrames) override;

private:
    static void PassThrough(const AudioBufferList& in, AudioBufferList& out, UInt32 frames) noexcept;

    std::vector<std::unique_ptr<AUKernelBase>> mKernelList;
    std::atomic<bool> mBypassEffect{false};
    std::atomic<bool> mProcessesInPlace;

    // Fixed at Initialize, read by the render thread.
    UInt32 mNumInChannels = 0;
    UInt32 mNumOutChannels = 0;
    ausdk::AUBufferList mSliceIn;  // views of a slice of the render's buffers
    ausdk::AUBufferList mSliceOut;

    // The render in progress (render thread).
    AudioUnitRenderActionFlags* mRenderFlags = nullptr;
    const AudioBufferList* mRenderIn = nullptr;
    AudioBufferList* mRenderOut = nullptr;
    bool mRenderBypassed = false;
};
