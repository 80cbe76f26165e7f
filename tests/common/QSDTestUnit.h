// Test harness for effects loaded as bundles through the host library: a private home folder, an
// input source behind the render callback, and a unit wrapper with the calls tests need.
#pragma once
#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace qsd::test {

// Packs the first four characters with c[0] in the top byte, so c must hold at least four.
constexpr OSType fourCC(const char* c) {
    return (OSType(UInt8(c[0])) << 24) | (OSType(UInt8(c[1])) << 16) | (OSType(UInt8(c[2])) << 8) | OSType(UInt8(c[3]));
}

// A null string gives an empty string; the text is copied as UTF-8 into a 512-byte buffer.
inline std::string text(CFStringRef s) {
    char buf[512] = {};
    if (s) CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8);
    return buf;
}

// Index of the largest magnitude. Ties keep the earliest index, and an empty vector gives 0.
inline size_t peakIndex(const std::vector<float>& x) {
    size_t best = 0;
    for (size_t i = 1; i < x.size(); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return best;
}

// Every test runs with a private home folder, so the interface-flag file stays out of the user's.
class TempHome {
public:
    // mkdtemp fills in the XXXXXX of the pattern in place, and mPath keeps the made folder. When
    // HOME was unset, mOld stays empty, so the destructor sets HOME to an empty string.
    TempHome() {
        char pattern[] = "/tmp/qsd-home-XXXXXX";
        mPath = mkdtemp(pattern);
        if (const char* old = std::getenv("HOME")) mOld = old;
        setenv("HOME", mPath.c_str(), 1);
    }
    ~TempHome() {
        setenv("HOME", mOld.c_str(), 1);
        std::filesystem::remove_all(mPath);
    }
    // The path inside the private home where the interface-flag file would land.
    std::string settingsFile() const { return mPath + "/Music/.QLDS/Interface.interface"; }

private:
    std::string mPath, mOld;
};

// The unit's input callback reads from here. Each call serves frames starting at position to every
// buffer, and frames past a channel's end are zeros.
struct InputSource {
    std::vector<std::vector<float>> channels;
    size_t position = 0;
    static OSStatus render(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* io) {
        auto* self = static_cast<InputSource*>(ref);
        for (UInt32 b = 0; b < io->mNumberBuffers; ++b) {
            auto* dst = static_cast<float*>(io->mBuffers[b].mData);
            // Buffers beyond the source's channels reuse its last channel, so a one-channel source
            // feeds both buffers of a stereo input; at least one channel is needed.
            const auto& src = self->channels[std::min<size_t>(b, self->channels.size() - 1)];
            for (UInt32 i = 0; i < frames; ++i)
                dst[i] = self->position + i < src.size() ? src[self->position + i] : 0.0f;
        }
        // Position advances once per call, after all buffers, so every channel reads the same
        // frames.
        self->position += frames;
        return noErr;
    }
};

// The number a saved state holds for a codename among its named parameters; NaN when it holds none.
inline float savedNumber(CFPropertyListRef state, CFStringRef codename) {
    // The state is read as a dictionary whose key QSDSavedNamedParameters holds a dictionary from
    // codename to number.
    auto named = static_cast<CFDictionaryRef>(
        CFDictionaryGetValue(static_cast<CFDictionaryRef>(state), CFSTR("QSDSavedNamedParameters")));
    auto number = named ? static_cast<CFNumberRef>(CFDictionaryGetValue(named, codename)) : nullptr;
    float value = NAN;
    if (number) CFNumberGetValue(number, kCFNumberFloat32Type, &value);
    return value;
}
// Wraps the C string in a CFString for the lookup and releases it afterwards.
inline float savedNumber(CFPropertyListRef state, const char* codename) {
    CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, codename, kCFStringEncodingUTF8);
    const float value = savedNumber(state, key);
    CFRelease(key);
    return value;
}

class Unit {
public:
    // Finds the unit of this subtype and maker in `folder` and opens it.
    Unit(const char* folder, const char* subtype, const char* manufacturer) {
        QSDAudioComponentSetSearchPath(folder);
        AudioComponentDescription desc{kAudioUnitType_Effect, fourCC(subtype), fourCC(manufacturer), 0, 0};
        AudioComponent component = AudioComponentFindNext(nullptr, &desc);
        if (component) AudioComponentInstanceNew(component, &au);
    }
    ~Unit() {
        if (au) AudioComponentInstanceDispose(au);
    }

    // Both scopes get 32-bit float, native-endian, non-interleaved linear PCM at the same rate.
    // Each step runs only while s is still noErr, so the first failure is returned. inChannels and
    // outChannels are recorded even then, and render sizes its output from them.
    OSStatus setFormat(UInt32 in, UInt32 out, double rate = 44100, UInt32 maxFrames = 512) {
        OSStatus s = noErr;
        for (auto [scope, ch] : {std::pair{kAudioUnitScope_Input, in}, std::pair{kAudioUnitScope_Output, out}}) {
            AudioStreamBasicDescription f{};
            FillOutASBDForLPCM(f, rate, ch, 32, 32, true, false, true);
            s = s ? s : AudioUnitSetProperty(au, kAudioUnitProperty_StreamFormat, scope, 0, &f, sizeof f);
        }
        s = s ? s
              : AudioUnitSetProperty(au, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                     &maxFrames, sizeof maxFrames);
        inChannels = in;
        outChannels = out;
        return s;
    }
    // Formats and the input callback are set before AudioUnitInitialize, which fixes them; the
    // callback points at source, so the source's channels can be filled afterwards.
    OSStatus initialize(UInt32 in = 2, UInt32 out = 2, double rate = 44100, UInt32 maxFrames = 512) {
        OSStatus s = setFormat(in, out, rate, maxFrames);
        if (s) return s;
        AURenderCallbackStruct cb{&InputSource::render, &source};
        s = AudioUnitSetProperty(au, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb, sizeof cb);
        return s ? s : AudioUnitInitialize(au);
    }
    // Answers -999 when the unit does not report the value.
    float get(AudioUnitParameterID id) {
        float v = -999;
        AudioUnitGetParameter(au, id, kAudioUnitScope_Global, 0, &v);
        return v;
    }
    // The status is dropped; tests read the effect of a set through get.
    void set(AudioUnitParameterID id, float v) { AudioUnitSetParameter(au, id, kAudioUnitScope_Global, 0, v, 0); }

    // Renders the input source in blocks; returns the output channels.
    std::vector<std::vector<float>> render(size_t frames, UInt32 block = 512) {
        std::vector<std::vector<float>> out(outChannels, std::vector<float>(frames));
        std::vector<unsigned char> storage(sizeof(AudioBufferList) + outChannels * sizeof(AudioBuffer));
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        std::vector<std::vector<float>> buffers(outChannels, std::vector<float>(block));
        AudioTimeStamp ts{};
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        for (size_t pos = 0; pos < frames; pos += block) {
            const UInt32 n = UInt32(std::min<size_t>(block, frames - pos));
            list->mNumberBuffers = outChannels;
            // Each buffer is one channel of n float samples, so n * 4 bytes.
            for (UInt32 c = 0; c < outChannels; ++c) list->mBuffers[c] = AudioBuffer{1, n * 4, buffers[c].data()};
            AudioUnitRenderActionFlags flags = 0;
            lastRenderStatus = AudioUnitRender(au, &flags, &ts, 0, n, list);
            for (UInt32 c = 0; c < outChannels; ++c)
                std::copy_n(static_cast<float*>(list->mBuffers[c].mData), n, out[c].begin() + pos);
            ts.mSampleTime += n;
        }
        return out;
    }
    // The latency property is in seconds, so it is converted to samples at the given rate and
    // rounded; 32 samples at 44100 Hz read back as 32.
    UInt32 latencySamples(double rate = 44100) {
        Float64 seconds = -1;
        UInt32 size = sizeof seconds;
        AudioUnitGetProperty(au, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size);
        return UInt32(std::lround(seconds * rate));
    }
    // The unit's string is released after it is copied, so the caller gets only the std::string.
    std::string valueText(AudioUnitParameterID id, const float* value, OSStatus* status = nullptr) {
        AudioUnitParameterStringFromValue p{id, value, nullptr};
        UInt32 size = sizeof p;
        OSStatus s =
            AudioUnitGetProperty(au, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0, &p, &size);
        if (status) *status = s;
        std::string t = text(p.outString);
        if (p.outString) CFRelease(p.outString);
        return t;
    }
    // The host value of a text, through the effect's text-to-value property (as a generic editor does).
    float valueFromText(AudioUnitParameterID id, const char* text, OSStatus* status = nullptr) {
        CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
        // outValue starts at -999 and is returned as it stands when the property fails.
        AudioUnitParameterValueFromString p{id, string, -999};
        UInt32 size = sizeof p;
        const OSStatus s =
            AudioUnitGetProperty(au, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0, &p, &size);
        CFRelease(string);
        if (status) *status = s;
        return p.outValue;
    }
    // The parameter's value strings, index 0 first; none when the property is refused.
    std::vector<std::string> valueStrings(AudioUnitParameterID id, OSStatus* status = nullptr) {
        CFArrayRef strings = nullptr;
        UInt32 size = sizeof strings;
        const OSStatus s = AudioUnitGetProperty(au, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global,
                                                id, &strings, &size);
        if (status) *status = s;
        std::vector<std::string> out;
        // The returned array is released once its strings are copied.
        if (s != noErr || !strings) return out;
        for (CFIndex i = 0; i < CFArrayGetCount(strings); ++i)
            out.push_back(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, i))));
        CFRelease(strings);
        return out;
    }
    AudioUnitParameterInfo parameterInfo(AudioUnitParameterID id, OSStatus* status = nullptr) {
        // On failure the zero-initialised info is returned as it stands.
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof info;
        const OSStatus s =
            AudioUnitGetProperty(au, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size);
        if (status) *status = s;
        return info;
    }
    // The full name of a clump; empty when the property is refused.
    std::string clumpName(UInt32 clumpID, OSStatus* status = nullptr) {
        // The clump is named by its ID in the request, and the full-length name is asked for.
        AudioUnitParameterNameInfo clump{clumpID, kAudioUnitParameterName_Full, nullptr};
        UInt32 size = sizeof clump;
        const OSStatus s =
            AudioUnitGetProperty(au, kAudioUnitProperty_ParameterClumpName, kAudioUnitScope_Global, 0, &clump, &size);
        if (status) *status = s;
        const std::string name = s == noErr ? text(clump.outName) : "";
        if (s == noErr && clump.outName) CFRelease(clump.outName);
        return name;
    }
    // A failing property is reported as a non-fatal test failure, and the null state is returned.
    CFPropertyListRef saveState() {
        CFPropertyListRef state = nullptr;
        UInt32 size = sizeof state;
        EXPECT_EQ(AudioUnitGetProperty(au, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
                  noErr);
        return state;
    }
    // The property takes the address of the reference, not the state itself.
    OSStatus restoreState(CFPropertyListRef state) {
        return AudioUnitSetProperty(au, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
    }

    // Renders `blocks` stereo blocks of 512 frames into buffers made beforehand, so that nothing but
    // AudioUnitRender runs between the calls (for the render-thread checker). False at the first error.
    bool renderBlocksInPlace(int blocks) {
        // The timestamp is never advanced, so every block is rendered at sample time 0. The output
        // is discarded and the input still comes through source. The unit must have two outputs
        // and allow 512-frame blocks.
        AudioTimeStamp ts{};
        AudioUnitRenderActionFlags flags = 0;
        auto* list = reinterpret_cast<AudioBufferList*>(mRawList.data());
        for (int i = 0; i < blocks; ++i) {
            list->mNumberBuffers = 2;
            list->mBuffers[0] = AudioBuffer{1, 512 * sizeof(float), mRawLeft.data()};
            list->mBuffers[1] = AudioBuffer{1, 512 * sizeof(float), mRawRight.data()};
            if (AudioUnitRender(au, &flags, &ts, 0, 512, list) != noErr) return false;
        }
        return true;
    }

    // Public so tests can call the host library directly on the same instance.
    AudioUnit au = nullptr;
    InputSource source;
    UInt32 inChannels = 2, outChannels = 2;
    // Only render writes this.
    OSStatus lastRenderStatus = noErr;

private:
    // Room for a list of two buffers, made once so renderBlocksInPlace allocates nothing.
    std::vector<unsigned char> mRawList = std::vector<unsigned char>(sizeof(AudioBufferList) + 2 * sizeof(AudioBuffer));
    std::vector<float> mRawLeft = std::vector<float>(512), mRawRight = std::vector<float>(512);
};

}  // namespace qsd::test
