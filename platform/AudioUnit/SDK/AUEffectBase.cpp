#include "AUEffectBase.h"

#include <algorithm>
#include <cstring>

void AUKernelBase::Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess, bool&) {
    if (inSourceP != inDestP) std::memmove(inDestP, inSourceP, inFramesToProcess * sizeof(Float32));
}

AudioUnitParameterValue AUKernelBase::GetParameter(AudioUnitParameterID paramID) {
    return mAudioUnit->GetParameter(paramID);
}

Float64 AUKernelBase::GetSampleRate() { return mAudioUnit->GetSampleRate(); }

AUEffectBase::AUEffectBase(AudioComponentInstance inInstance, bool inProcessesInPlace)
    : AUBase(inInstance, 1, 1), mProcessesInPlace(inProcessesInPlace) {}

AUEffectBase::~AUEffectBase() = default;

OSStatus AUEffectBase::Initialize() {
    AUInputElement& input = Input(0);
    AUOutputElement& output = Output(0);
    const UInt32 numIn = input.NumberChannels();
    const UInt32 numOut = output.NumberChannels();
    // The render path keeps per-channel pointers on the stack, sized for kMaxChannels.
    if (numIn == 0 || numOut == 0 || numIn > kMaxChannels || numOut > kMaxChannels)
        return kAudioUnitErr_FormatNotSupported;
    const UInt32 maxFrames = GetMaxFramesPerSlice();
    input.AllocateBuffer(maxFrames);
    output.AllocateBuffer(maxFrames);
    mSliceIn.Allocate(numIn, 0);
    mSliceOut.Allocate(numOut, 0);
    mKernelList.clear();
    for (UInt32 channel = 0; channel < numOut; ++channel) {
        AUKernelBase* kernel = NewKernel();
        if (!kernel) break;
        kernel->SetChannelNum(channel);
        mKernelList.emplace_back(kernel);
    }
    mNumInChannels = numIn;
    mNumOutChannels = numOut;
    return noErr;
}

void AUEffectBase::Cleanup() {
    mKernelList.clear();
    Input(0).DeallocateBuffer();
    Output(0).DeallocateBuffer();
    mSliceIn.Deallocate();
    mSliceOut.Deallocate();
}

OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement) {
    for (auto& kernel : mKernelList) kernel->Reset();
    return noErr;
}

// ----- Properties 21 and 29 -----

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                       UInt32& outDataSize, Boolean& outWritable) {
    if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
        if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        outDataSize = sizeof(UInt32);
        outWritable = true;
        return noErr;
    }
    return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   void* outData) {
    if (inScope == kAudioUnitScope_Global &&
        (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing)) {
        const UInt32 value =
            inID == kAudioUnitProperty_BypassEffect ? UInt32(ShouldBypassEffect()) : UInt32(ProcessesInPlace());
        std::memcpy(outData, &value, sizeof value);
        return noErr;
    }
    return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                   const void* inData, UInt32 inDataSize) {
    if (inID != kAudioUnitProperty_BypassEffect && inID != kAudioUnitProperty_InPlaceProcessing)
        return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (!inData || inDataSize < sizeof(UInt32)) return kAudio_ParamError;
    UInt32 value = 0;
    std::memcpy(&value, inData, sizeof value);
    const bool flag = value != 0;
    if (inID == kAudioUnitProperty_BypassEffect) {
        if (flag == ShouldBypassEffect()) return noErr;
        // The effect resumes from a clean state, not from what it held when bypass began.
        if (!flag && IsInitialized()) Reset(kAudioUnitScope_Global, 0);
        SetBypassEffect(flag);
    } else {
        SetProcessesInPlace(flag);
    }
    PropertyChanged(inID, kAudioUnitScope_Global, 0);
    return noErr;
}

// ----- Render -----

OSStatus AUEffectBase::RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp, UInt32,
                                 UInt32 inNumberFrames, AudioBufferList& ioData) {
    const UInt32 numIn = mNumInChannels;
    const UInt32 numOut = mNumOutChannels;
    const UInt32 bytes = inNumberFrames * UInt32(sizeof(Float32));
    if (ioData.mNumberBuffers != numOut || numOut == 0) return kAudio_ParamError;
    const bool hostHasBuffers = ioData.mBuffers[0].mData != nullptr;
    for (UInt32 i = 0; i < numOut; ++i) {
        const AudioBuffer& buffer = ioData.mBuffers[i];
        if ((buffer.mData != nullptr) != hostHasBuffers) return kAudio_ParamError;
        if (hostHasBuffers && buffer.mDataByteSize < bytes) return kAudio_ParamError;
    }

    const bool inPlace = ProcessesInPlace() && numIn == numOut;
    AUInputElement& input = Input(0);
    AudioBufferList& in = input.GetIOBuffer().PrepareBuffer(inNumberFrames);
    if (inPlace && hostHasBuffers)
        for (UInt32 i = 0; i < numIn; ++i) in.mBuffers[i].mData = ioData.mBuffers[i].mData;
    void* intended[kMaxChannels];
    for (UInt32 i = 0; i < numIn; ++i) intended[i] = in.mBuffers[i].mData;

    AudioUnitRenderActionFlags pullFlags = 0;
    if (OSStatus status = input.PullInput(pullFlags, inTimeStamp, 0, inNumberFrames, in)) return status;
    if (in.mNumberBuffers != numIn) return kAudio_ParamError;
    for (UInt32 i = 0; i < numIn; ++i) {
        AudioBuffer& buffer = in.mBuffers[i];
        if (!buffer.mData || buffer.mDataByteSize < bytes) return kAudio_ParamError;
        // A source may answer with buffers of its own; processing in place must not write into them.
        if (inPlace && buffer.mData != intended[i]) {
            std::memcpy(intended[i], buffer.mData, bytes);
            buffer.mData = intended[i];
        }
    }

    AudioBufferList* out = nullptr;
    if (inPlace)
        out = &in;
    else if (hostHasBuffers)
        out = &ioData;
    else
        out = &Output(0).GetIOBuffer().PrepareBuffer(inNumberFrames);

    mRenderFlags = &ioActionFlags;
    mRenderIn = &in;
    mRenderOut = out;
    mRenderBypassed = ShouldBypassEffect();
    const OSStatus status = ProcessForScheduledParams(inNumberFrames, nullptr);

    for (UInt32 i = 0; i < numOut; ++i) {
        AudioBuffer& buffer = ioData.mBuffers[i];
        buffer.mNumberChannels = 1;
        buffer.mDataByteSize = bytes;
        buffer.mData = out->mBuffers[i].mData;
    }
    ioActionFlags &= ~UInt32(kAudioUnitRenderAction_OutputIsSilence);
    return status;
}

OSStatus AUEffectBase::ProcessScheduledSlice(void*, UInt32 inStartFrameInBuffer, UInt32 inSliceFramesToProcess,
                                             UInt32 inTotalBufferFrames) {
    const AudioBufferList* in = mRenderIn;
    AudioBufferList* out = mRenderOut;
    if (inSliceFramesToProcess != inTotalBufferFrames) {
        in = &mSliceIn.SetToSlice(*mRenderIn, inStartFrameInBuffer, inSliceFramesToProcess);
        out = &mSliceOut.SetToSlice(*mRenderOut, inStartFrameInBuffer, inSliceFramesToProcess);
    }
    if (mRenderBypassed) {
        PassThrough(*in, *out, inSliceFramesToProcess);
        return noErr;
    }
    return ProcessBufferLists(*mRenderFlags, *in, *out, inSliceFramesToProcess);
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                          AudioBufferList& outBuffer, UInt32 inFramesToProcess) {
    if (mKernelList.empty() || inBuffer.mNumberBuffers == 0) {
        PassThrough(inBuffer, outBuffer, inFramesToProcess);
        return noErr;
    }
    const bool inputSilent = (ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) != 0;
    for (UInt32 i = 0; i < outBuffer.mNumberBuffers; ++i) {
        const auto* source =
            static_cast<const Float32*>(inBuffer.mBuffers[std::min(i, inBuffer.mNumberBuffers - 1)].mData);
        auto* dest = static_cast<Float32*>(outBuffer.mBuffers[i].mData);
        bool silence = inputSilent;
        if (i < mKernelList.size())
            mKernelList[i]->Process(source, dest, inFramesToProcess, silence);
        else if (source != dest)
            std::memmove(dest, source, inFramesToProcess * sizeof(Float32));
    }
    return noErr;
}

void AUEffectBase::PassThrough(const AudioBufferList& in, AudioBufferList& out, UInt32 frames) noexcept {
    for (UInt32 i = 0; i < out.mNumberBuffers; ++i) {
        void* dest = out.mBuffers[i].mData;
        if (in.mNumberBuffers == 0) {
            std::memset(dest, 0, frames * sizeof(Float32));
            continue;
        }
        const void* source = in.mBuffers[std::min(i, in.mNumberBuffers - 1)].mData;
        if (source != dest) std::memmove(dest, source, frames * sizeof(Float32));
    }
}
