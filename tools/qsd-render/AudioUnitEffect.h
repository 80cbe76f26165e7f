// One open effect unit driven the way a host drives it: stream formats and block size set before
// Initialize, input pulled through a render callback, parameters and saved state, latency with a
// change listener, and the gain-reduction meter where the effect has one.
#pragma once
#include "EffectRecord.h"
#include "ParameterValues.h"
#include "RenderTarget.h"

#include <AudioToolbox/AudioToolbox.h>
#include <QSDProperties.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace qsd::render {

// "AudioUnitInitialize failed (status -10868, format not supported)"
std::string callFailed(const char* call, OSStatus status);

class AudioUnitEffect final : public RenderTarget {
public:
    ~AudioUnitEffect() override;
    static std::unique_ptr<AudioUnitEffect> open(const EffectRecord& effect, std::string& error);
    AudioUnit unit() const { return mUnit; }

    // Sets the stream formats of input and output element 0 (non-interleaved float), the block size,
    // the input callback and, with hostTransport, the host callbacks (property 27) whose transport
    // state reports "playing" from the first render call, then initialises. Without hostTransport
    // the effect sees a host that has no transport. Answers an error line or "".
    std::string prepare(double sampleRate, UInt32 inputChannels, UInt32 outputChannels, UInt32 maxFrames,
                        bool hostTransport = true);

    // The parameters of the global scope, in the effect's order.
    std::vector<ParameterDescription> parameters(std::string& error);
    std::string setParameter(AudioUnitParameterID id, float value);
    float parameterValue(AudioUnitParameterID id);

    // Saved state through kAudioUnitProperty_ClassInfo, from .aupreset property lists, and as the
    // bytes of one (an XML property list) for the caller to write.
    std::string restoreState(const std::string& path);
    std::string stateData(std::string& bytes);

    // RenderTarget
    OSStatus render(const float* const* input, float* const* output, UInt32 frames) override;
    UInt32 latencySamples() override;
    bool takeLatencyChange() override { return mLatencyChanged.exchange(false); }
    std::optional<float> meterReading() override;

private:
    explicit AudioUnitEffect(AudioUnit unit, const EffectRecord& effect) : mUnit(unit), mEffect(effect) {}
    static OSStatus supplyInput(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                                UInt32 frames, AudioBufferList* data);
    // Render thread (called by the unit inside AudioUnitRender): reads and writes only members.
    static OSStatus transportState(void* userData, Boolean* outIsPlaying, Boolean* outTransportStateChanged,
                                   Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                   Float64* outCycleStartBeat, Float64* outCycleEndBeat);
    static OSStatus transportState2(void* userData, Boolean* outIsPlaying, Boolean* outIsRecording,
                                    Boolean* outTransportStateChanged, Float64* outCurrentSampleInTimeLine,
                                    Boolean* outIsCycling, Float64* outCycleStartBeat, Float64* outCycleEndBeat);
    static void latencyListener(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element);

    AudioUnit mUnit;
    EffectRecord mEffect;
    bool mInitialized = false;
    bool mListening = false;
    bool mMeterAnswered = true;  // cleared for good once the meter property answers an error
    double mSampleRate = 0;
    UInt32 mInputChannels = 0, mOutputChannels = 0, mMaxFrames = 0;
    const float* const* mCurrentInput = nullptr;  // the block being rendered, for supplyInput
    UInt32 mCurrentFrames = 0;
    Float64 mSampleTime = 0;
    bool mTransportReported = false;  // the first transport query is told the state changed
    std::atomic<bool> mLatencyChanged{false};
    // Room for an AudioBufferList of two buffers, made once so render allocates nothing.
    struct TwoBufferList {
        UInt32 mNumberBuffers;
        AudioBuffer mBuffers[2];
    } mOutputList{};
};

}  // namespace qsd::render
