// Stream description helper. The units of this family exchange non-interleaved 32-bit float audio,
// one AudioBuffer per channel, which is the only layout ValidFormat accepts.
#pragma once
#include <CoreAudioTypes/CoreAudioTypes.h>

#include <cmath>
#include <cstring>

class CAStreamBasicDescription : public AudioStreamBasicDescription {
public:
    CAStreamBasicDescription() noexcept {
        std::memset(static_cast<AudioStreamBasicDescription*>(this), 0, sizeof(AudioStreamBasicDescription));
    }
    CAStreamBasicDescription(const AudioStreamBasicDescription& desc) noexcept : AudioStreamBasicDescription(desc) {}

    // The canonical format: native-endian packed Float32, non-interleaved.
    CAStreamBasicDescription(Float64 sampleRate, UInt32 numChannels) noexcept : CAStreamBasicDescription() {
        FillOutASBDForLPCM(*this, sampleRate, numChannels, 32, 32, true, false, true);
    }

    UInt32 NumberChannels() const noexcept { return mChannelsPerFrame; }
    bool IsPCM() const noexcept { return mFormatID == kAudioFormatLinearPCM; }
    bool IsInterleaved() const noexcept { return (mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0; }

    // Linear PCM, native-endian Float32, one channel per buffer, a positive finite rate and
    // 1..maxChannels channels.
    bool IsCanonicalNonInterleavedFloat(UInt32 maxChannels) const noexcept {
        const UInt32 required = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
        const UInt32 forbidden = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger;
        return IsPCM() && (mFormatFlags & required) == required && (mFormatFlags & forbidden) == 0 &&
               mBitsPerChannel == 32 && mBytesPerFrame == sizeof(Float32) && mBytesPerPacket == sizeof(Float32) &&
               mFramesPerPacket == 1 && mChannelsPerFrame >= 1 && mChannelsPerFrame <= maxChannels &&
               std::isfinite(mSampleRate) && mSampleRate > 0.0;
    }
};
