// The test effect: an AUEffectBase unit small enough to reason about in a test. Output channel o
// is input channel min(o, inputs - 1), delayed by the latency parameter and, while on, multiplied
// by the gain (dB) and the mode's factor (1, -1 or 0).
#pragma once
#include "AUEffectBase.h"
#include "QSDTestEffectIDs.h"

#include <vector>

class QSDTestEffect : public AUEffectBase {
public:
    explicit QSDTestEffect(AudioComponentInstance inInstance);

    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
    OSStatus Version() override { return qsd::test::effect::kVersion; }
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    Float64 GetLatency() override;

    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                              AudioUnitParameterInfo& outParameterInfo) override;
    OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      CFArrayRef* outStrings) override;
    OSStatus CopyClumpName(AudioUnitScope inScope, UInt32 inClumpID, UInt32 inDesiredNameLength,
                           CFStringRef* outClumpName) override;
    // A change of the latency parameter is announced to property-12 listeners.
    OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames) override;

    // Parameter values as text and back (Cutoff in Hz; the other rows as plain numbers).
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;

    // Adds "QSDSavedNamedParameters" (codename -> value) to the SDK's state; restoring applies it
    // by name after the SDK's own values, unknown names ignored.
    OSStatus SaveState(CFPropertyListRef* outData) override;
    OSStatus RestoreState(CFPropertyListRef inData) override;

    // Render thread: no allocation, the delay line was made by Initialize. With Follow Transport on,
    // asks the host's transport-state callback each call.
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;

private:
    static constexpr UInt32 kDelaySize = 8192;  // power of two above kMaxLatency
    UInt32 LatencySamples();

    std::vector<Float32> mDelay;  // kDelaySize per input channel
    UInt32 mDelayChannels = 0;
    UInt32 mWrite = 0;
};
