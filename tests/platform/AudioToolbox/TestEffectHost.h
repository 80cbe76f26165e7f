// A minimal host around the test effect bundle: finds and opens it through the toolbox, sets the
// stream formats, feeds the input from a render callback and renders into host or unit buffers.
#pragma once
#include <AudioToolbox/AudioToolbox.h>

#include "QSDTestEffectIDs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qsd::test {

using Signal = std::vector<std::vector<Float32>>;  // one vector per channel

inline AudioStreamBasicDescription floatFormat(Float64 rate, UInt32 channels) {
    AudioStreamBasicDescription format{};
    FillOutASBDForLPCM(format, rate, channels, 32, 32, true, false, true);
    return format;
}

inline AudioComponent findTestEffect() {
    QSDAudioComponentSetSearchPath(QSD_TEST_COMPONENTS_DIR);
    const AudioComponentDescription desc{effect::kType, effect::kSubtype, effect::kManufacturer, 0, 0};
    return AudioComponentFindNext(nullptr, &desc);
}

// An AudioBufferList with its own channel buffers; `withData` false hands the unit NULL pointers,
// asking it to render into its own buffers.
class BufferList {
public:
    BufferList(UInt32 channels, UInt32 frames)
        : mData(channels, std::vector<Float32>(frames, 0.0f)),
          mStorage(offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * std::max<UInt32>(channels, 1)) {
        list()->mNumberBuffers = channels;
        reset(frames, true);
    }
    void reset(UInt32 frames, bool withData) {
        for (UInt32 c = 0; c < list()->mNumberBuffers; ++c) {
            list()->mBuffers[c] = {1, UInt32(frames * sizeof(Float32)), withData ? mData[c].data() : nullptr};
        }
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(mStorage.data()); }
    // What the unit left in the list (its own buffers when it was handed NULL).
    Signal contents(UInt32 frames) {
        Signal out;
        for (UInt32 c = 0; c < list()->mNumberBuffers; ++c) {
            const auto* data = static_cast<const Float32*>(list()->mBuffers[c].mData);
            out.emplace_back(data, data + frames);
        }
        return out;
    }

private:
    Signal mData;
    std::vector<unsigned char> mStorage;
};

class TestEffectHost {
public:
    static constexpr Float64 kRate = 48000.0;
    static constexpr UInt32 kMaxFrames = 512;

    TestEffectHost() {
        AudioComponent component = findTestEffect();
        EXPECT_NE(component, nullptr) << "test effect not found in " << QSD_TEST_COMPONENTS_DIR;
        if (component) {
            EXPECT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
        }
    }
    ~TestEffectHost() {
        if (unit) AudioComponentInstanceDispose(unit);
    }
    TestEffectHost(const TestEffectHost&) = delete;
    TestEffectHost& operator=(const TestEffectHost&) = delete;

    OSStatus setFormats(UInt32 inputs, UInt32 outputs) {
        const AudioStreamBasicDescription in = floatFormat(kRate, inputs), out = floatFormat(kRate, outputs);
        if (OSStatus s =
                AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in, sizeof in))
            return s;
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out, sizeof out);
    }

    // Formats, maximum frames, the input callback, then AudioUnitInitialize.
    OSStatus configure(UInt32 inputs, UInt32 outputs) {
        mOutputs = outputs;
        if (OSStatus s = setFormats(inputs, outputs)) return s;
        const UInt32 maxFrames = kMaxFrames;
        if (OSStatus s = AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                              &maxFrames, sizeof maxFrames))
            return s;
        const AURenderCallbackStruct callback{&TestEffectHost::provideInput, this};
        if (OSStatus s = AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                              &callback, sizeof callback))
            return s;
        return AudioUnitInitialize(unit);
    }

    // The callback serves this signal from its start, then silence.
    void setInput(Signal signal) {
        mInput = std::move(signal);
        mReadPosition = 0;
    }

    OSStatus setParameter(AudioUnitParameterID id, Float32 value) {
        return AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0);
    }
    Float32 parameter(AudioUnitParameterID id) {
        Float32 value = -12345.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value), noErr);
        return value;
    }

    // One render call of `frames` frames into `out` (reset to the frame count first). No
    // allocation when `out` was made for at least that many frames.
    OSStatus renderInto(BufferList& out, UInt32 frames, bool hostBuffers = true) {
        out.reset(frames, hostBuffers);
        AudioUnitRenderActionFlags flags = 0;
        mTime.mSampleTime += frames;
        mTime.mFlags = kAudioTimeStampSampleTimeValid;
        return AudioUnitRender(unit, &flags, &mTime, 0, frames, out.list());
    }

    // Renders the whole input in blocks of `block` frames and answers the output.
    Signal renderAll(UInt32 block, bool hostBuffers = true) {
        const size_t length = mInput.empty() ? 0 : mInput[0].size();
        Signal result(mOutputs);
        BufferList out(mOutputs, block);
        for (size_t done = 0; done < length; done += block) {
            const UInt32 frames = UInt32(std::min<size_t>(block, length - done));
            EXPECT_EQ(renderInto(out, frames, hostBuffers), noErr);
            const Signal part = out.contents(frames);
            for (UInt32 c = 0; c < mOutputs; ++c) result[c].insert(result[c].end(), part[c].begin(), part[c].end());
        }
        return result;
    }

    AudioUnit unit = nullptr;
    UInt32 inputCallbacks = 0;

private:
    static OSStatus provideInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                 UInt32 frames, AudioBufferList* ioData) {
        auto* host = static_cast<TestEffectHost*>(refCon);
        ++host->inputCallbacks;
        for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c) {
            auto* data = static_cast<Float32*>(ioData->mBuffers[c].mData);
            for (UInt32 n = 0; n < frames; ++n) {
                const size_t at = host->mReadPosition + n;
                data[n] = c < host->mInput.size() && at < host->mInput[c].size() ? host->mInput[c][at] : 0.0f;
            }
        }
        host->mReadPosition += frames;
        return noErr;
    }

    Signal mInput;
    size_t mReadPosition = 0;
    UInt32 mOutputs = 0;
    AudioTimeStamp mTime{};
};

inline Float32 dBToGain(Float32 dB) { return std::pow(10.0f, dB / 20.0f); }

}  // namespace qsd::test
