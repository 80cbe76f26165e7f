/*
 * Runs a small effect on the AUEffectBase framework. Each input channel passes through its own
 * circular delay line, whose length in whole samples comes from the latency parameter. The output
 * is then scaled by gain and the mode factor, or silenced while it follows a stopped transport. A
 * constant table of six rows feeds the constructor, the parameter info and the named entries that
 * save and restore state. Initialize sizes the delay lines from the input channel count and
 * Cleanup frees them, so rendering depends on Initialize having run. The Cutoff row is only a
 * position, which the text properties show in hertz through a logarithmic warp.
 */
#include "QSDTestEffect.h"

#include "AUPlugInDispatch.h"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace qsd::test::effect;

namespace {

// One parameter per row, indexed directly by parameter id, so kRows must list the rows in id
// order.
struct ParameterRow {
    const char* name;
    const char* codename;  // key in saved state
    AudioUnitParameterUnit unit;
    Float32 min, max, defaultValue;
    UInt32 clump;  // 0: none
    // Sets ValuesHaveStrings in the parameter info; only Mode also answers
    // GetParameterValueStrings.
    bool hasStrings;
};

// Cutoff's default of 10010 is the midpoint position, which shows as about 632.46 Hz (20 *
// 1000^0.5).
constexpr ParameterRow kRows[kNumParameters] = {
    {"On/Off", "OnOff", kAudioUnitParameterUnit_Boolean, 0, 1, 1, 0, false},
    {"Gain", "Gain", kAudioUnitParameterUnit_Decibels, -60, 12, 0, kClumpLevel, false},
    {"Mode", "Mode", kAudioUnitParameterUnit_Indexed, 0, 2, 0, kClumpLevel, true},
    {"Latency", "Latency", kAudioUnitParameterUnit_SampleFrames, 0, Float32(kMaxLatency), 0, kClumpTiming, false},
    {"Follow Transport", "FollowTransport", kAudioUnitParameterUnit_Boolean, 0, 1, 0, kClumpTiming, false},
    {"Cutoff", "Cutoff", kAudioUnitParameterUnit_Hertz, 20, 20000, 10010, kClumpLevel, true},
};

// Maps a slider position to hertz by clamping it to 20..20000 and interpolating exponentially:
// position 10010 gives exponent 9990/19980 = 0.5, and 20 * sqrt(1000) ≈ 632.46 Hz; both ends map
// to themselves.
double cutoffHz(double position) {
    const double p = std::clamp(position, double(kCutoffMinHz), double(kCutoffMaxHz));
    return kCutoffMinHz * std::pow(kCutoffMaxHz / kCutoffMinHz, (p - kCutoffMinHz) / (kCutoffMaxHz - kCutoffMinHz));
}

// Inverse of cutoffHz: 632.46 Hz gives log(31.623)/log(1000) ≈ 0.5 of the span, so position ≈
// 10010. Zero, negative and NaN input fail the test and fall back to the bottom position 20.
double cutoffPosition(double hz) {
    if (!(hz > 0)) return kCutoffMinHz;
    return kCutoffMinHz +
           (kCutoffMaxHz - kCutoffMinHz) * std::log(hz / kCutoffMinHz) / std::log(kCutoffMaxHz / kCutoffMinHz);
}

// Output factor per Mode index (Normal, Inverted, Muted); ProcessBufferLists clamps the index into
// 0..2 before reading it.
constexpr Float32 kModeFactor[] = {1.0f, -1.0f, 0.0f};

}  // namespace

// Defaults go through the base class's SetParameter, so construction never posts a latency
// property change.
QSDTestEffect::QSDTestEffect(AudioComponentInstance inInstance) : AUEffectBase(inInstance, true) {
    Globals()->UseIndexedParameters(kNumParameters);
    for (UInt32 id = 0; id < kNumParameters; ++id) AUEffectBase::SetParameter(id, kRows[id].defaultValue);
}

OSStatus QSDTestEffect::Initialize() {
    // A base error is returned as is, and the delay lines stay unallocated.
    if (OSStatus status = AUEffectBase::Initialize()) return status;
    mDelayChannels = Input(0).NumberChannels();
    // One zeroed line of kDelaySize samples per input channel, so stereo takes 16384 floats;
    // rendering never touches more channels than the count recorded above.
    mDelay.assign(std::size_t(kDelaySize) * mDelayChannels, 0.0f);
    mWrite = 0;
    return noErr;
}

void QSDTestEffect::Cleanup() {
    AUEffectBase::Cleanup();
    mDelay.clear();
    // shrink_to_fit releases the memory; with mDelayChannels at zero, rendering finds no inputs
    // and returns at once.
    mDelay.shrink_to_fit();
    mDelayChannels = 0;
}

OSStatus QSDTestEffect::Reset(AudioUnitScope inScope, AudioUnitElement inElement) {
    // Zeroing keeps old audio from reappearing after a reset; the write position is kept, which
    // changes nothing because every slot is zero.
    std::fill(mDelay.begin(), mDelay.end(), 0.0f);
    return AUEffectBase::Reset(inScope, inElement);
}

UInt32 QSDTestEffect::SupportedNumChannels(const AUChannelInfo** outInfo) {
    // Each entry is {inputs, outputs}; 2 in and 1 out is not offered.
    static const AUChannelInfo sChannels[] = {{1, 1}, {1, 2}, {2, 2}};
    if (outInfo) *outInfo = sChannels;
    // The count is returned even when outInfo is null, so a caller can ask for the size first.
    return 3;
}

UInt32 QSDTestEffect::LatencySamples() {
    // std::clamp passes NaN through unchanged, so the isnan check is what turns it into 0; other
    // values truncate, so 100.7 gives 100 samples.
    const Float32 value = std::clamp(GetParameter(kLatency), 0.0f, Float32(kMaxLatency));
    return std::isnan(value) ? 0 : UInt32(value);
}

// Latency in seconds for the host: 480 samples at 48000 Hz report 0.01.
Float64 QSDTestEffect::GetLatency() { return LatencySamples() / GetSampleRate(); }

OSStatus QSDTestEffect::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                         AudioUnitParameterInfo& outInfo) {
    if (inScope != kAudioUnitScope_Global || inParameterID >= kNumParameters) return kAudioUnitErr_InvalidParameter;
    const ParameterRow& row = kRows[inParameterID];
    std::strncpy(outInfo.name, row.name, sizeof outInfo.name - 1);
    // The CFNameRelease flag set below hands this string to the caller to release.
    outInfo.cfNameString = CFStringCreateWithCString(kCFAllocatorDefault, row.name, kCFStringEncodingUTF8);
    outInfo.unit = row.unit;
    outInfo.minValue = row.min;
    outInfo.maxValue = row.max;
    outInfo.defaultValue = row.defaultValue;
    outInfo.clumpID = row.clump;
    outInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                    kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease;
    // On/Off has clump 0 and so carries no clump flag.
    if (row.clump) outInfo.flags |= kAudioUnitParameterFlag_HasClump;
    if (row.hasStrings) outInfo.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
    return noErr;
}

OSStatus QSDTestEffect::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID inParameterID,
                                                 CFArrayRef* outStrings) {
    // Only Mode has a fixed list; Cutoff's text comes through the ParameterStringFromValue
    // property instead.
    if (inParameterID != kMode) return kAudioUnitErr_InvalidProperty;
    if (outStrings) {
        // The array retains the constant strings through the CF type callbacks and belongs to the
        // caller.
        const void* names[] = {CFSTR("Normal"), CFSTR("Inverted"), CFSTR("Muted")};
        *outStrings = CFArrayCreate(kCFAllocatorDefault, names, 3, &kCFTypeArrayCallBacks);
    }
    return noErr;
}

OSStatus QSDTestEffect::CopyClumpName(AudioUnitScope, UInt32 inClumpID, UInt32, CFStringRef* outClumpName) {
    if (!outClumpName) return kAudio_ParamError;
    // The desired name length is not used; clump ids other than the two known ones are refused.
    switch (inClumpID) {
        case kClumpLevel:
            *outClumpName = CFSTR("Level");
            return noErr;
        case kClumpTiming:
            *outClumpName = CFSTR("Timing");
            return noErr;
        default:
            return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus QSDTestEffect::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames) {
    // Only a write to the global element-0 latency changes what LatencySamples reports, so only
    // that write compares before and after.
    const bool latencyRow = inID == kLatency && inScope == kAudioUnitScope_Global && inElement == 0;
    const UInt32 before = latencyRow ? LatencySamples() : 0;
    const OSStatus status = AUEffectBase::SetParameter(inID, inScope, inElement, inValue, inBufferOffsetInFrames);
    // Listeners hear only of whole-sample changes: going from 100.2 to 100.8 truncates to 100 both
    // times and posts nothing, and a failed set posts nothing either.
    if (status == noErr && latencyRow && LatencySamples() != before)
        PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    return status;
}

OSStatus QSDTestEffect::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                        UInt32& outDataSize, Boolean& outWritable) {
    // Both conversion properties pass a request struct that the caller fills and the unit
    // completes, so each is writable and sized to its struct.
    if (inScope == kAudioUnitScope_Global && inID == kAudioUnitProperty_ParameterStringFromValue) {
        outDataSize = sizeof(AudioUnitParameterStringFromValue);
        outWritable = true;
        return noErr;
    }
    if (inScope == kAudioUnitScope_Global && inID == kAudioUnitProperty_ParameterValueFromString) {
        outDataSize = sizeof(AudioUnitParameterValueFromString);
        outWritable = true;
        return noErr;
    }
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus QSDTestEffect::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                    void* outData) {
    if (inScope == kAudioUnitScope_Global && inID == kAudioUnitProperty_ParameterStringFromValue) {
        auto* request = static_cast<AudioUnitParameterStringFromValue*>(outData);
        // The request must carry a pointer to the value it asks about.
        if (!request || !request->inValue) return kAudio_ParamError;
        const double value = request->inParamID == kCutoff ? cutoffHz(*request->inValue) : *request->inValue;
        char text[64];
        // Cutoff shows hertz to two places, so position 10010 gives "632.46"; other rows use %g,
        // so a gain of -6 reads "-6".
        std::snprintf(text, sizeof text, request->inParamID == kCutoff ? "%.2f" : "%g", value);
        // The caller owns the created string.
        request->outString = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
        return noErr;
    }
    if (inScope == kAudioUnitScope_Global && inID == kAudioUnitProperty_ParameterValueFromString) {
        auto* request = static_cast<AudioUnitParameterValueFromString*>(outData);
        if (!request || !request->inString) return kAudio_ParamError;
        // Text that does not parse gives 0, which cutoffPosition's guard turns into position 20
        // for Cutoff; "632.46" maps back to about 10010.
        const double value = CFStringGetDoubleValue(request->inString);
        request->outValue = Float32(request->inParamID == kCutoff ? cutoffPosition(value) : value);
        return noErr;
    }
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus QSDTestEffect::SaveState(CFPropertyListRef* outData) {
    CFPropertyListRef base = nullptr;
    // The SDK's state comes first, so the named entries only add to it.
    if (OSStatus status = AUEffectBase::SaveState(&base)) return status;
    CFMutableDictionaryRef state =
        CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(base));
    // The mutable copy holds its own entries, so the base dictionary is no longer needed.
    CFRelease(base);
    CFMutableDictionaryRef named = CFDictionaryCreateMutable(
        kCFAllocatorDefault, kNumParameters, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // If either allocation fails, both objects are released and nothing is handed out.
    if (!state || !named) {
        if (state) CFRelease(state);
        if (named) CFRelease(named);
        return memFullErr;
    }
    for (UInt32 id = 0; id < kNumParameters; ++id) {
        const Float32 value = GetParameter(id);
        CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kRows[id].codename, kCFStringEncodingUTF8);
        CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &value);
        // A row whose key or number cannot be made is left out instead of failing the save.
        if (key && number) CFDictionarySetValue(named, key, number);
        if (key) CFRelease(key);
        if (number) CFRelease(number);
    }
    // The state dictionary retains named, so the local reference is released next; the returned
    // state belongs to the caller.
    CFDictionarySetValue(state, CFSTR("QSDSavedNamedParameters"), named);
    CFRelease(named);
    *outData = state;
    return noErr;
}

OSStatus QSDTestEffect::RestoreState(CFPropertyListRef inData) {
    // The SDK's checks run first, so a state it refuses changes nothing here.
    if (OSStatus status = AUEffectBase::RestoreState(inData)) return status;
    const void* named = CFDictionaryGetValue(static_cast<CFDictionaryRef>(inData), CFSTR("QSDSavedNamedParameters"));
    // A state without the named dictionary, or with something else under that key, restores from
    // the SDK's values alone.
    if (!named || CFGetTypeID(named) != CFDictionaryGetTypeID()) return noErr;
    for (UInt32 id = 0; id < kNumParameters; ++id) {
        CFStringRef key = CFStringCreateWithCString(kCFAllocatorDefault, kRows[id].codename, kCFStringEncodingUTF8);
        // Only this unit's codenames are looked up, so unknown keys are never read.
        const void* number = key ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(named), key) : nullptr;
        if (key) CFRelease(key);
        Float32 value = 0;
        // Entries that are not numbers are skipped; the overriding SetParameter is used so a
        // restored latency posts its property change.
        if (number && CFGetTypeID(number) == CFNumberGetTypeID() &&
            CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberFloat32Type, &value))
            SetParameter(id, kAudioUnitScope_Global, 0, value, 0);
    }
    return noErr;
}

OSStatus QSDTestEffect::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                           AudioBufferList& outBuffer, UInt32 inFramesToProcess) {
    // Capped by the channels Initialize made lines for, so a wider buffer list cannot index past
    // mDelay; after Cleanup this is 0.
    const UInt32 inputs = std::min(inBuffer.mNumberBuffers, mDelayChannels);
    const UInt32 outputs = outBuffer.mNumberBuffers;
    if (inputs == 0 || outputs == 0) return noErr;
    const UInt32 delay = LatencySamples();
    // When the effect is off the gain is exactly 1 but the delay still applies, so the dry path
    // keeps the reported latency.
    const bool on = GetParameter(kOnOff) != 0.0f;
    // Truncation picks the mode, so 1.5 reads as Inverted.
    const UInt32 mode = UInt32(std::clamp(GetParameter(kMode), 0.0f, 2.0f));
    // For example, -6 dB in Inverted mode gives 10^(-0.3) * -1 ≈ -0.501.
    Float32 gain = on ? std::pow(10.0f, GetParameter(kGain) / 20.0f) * kModeFactor[mode] : 1.0f;
    if (GetParameter(kFollowTransport) != 0.0f) {
        Boolean playing = false;
        // A failing transport callback counts as stopped and silences the output as well.
        if (CallHostTransportState(&playing) != noErr || !playing) gain = 0.0f;
    }

    // Input c goes through its delay line into output c (in place is safe: each sample is read
    // before it is written); outputs beyond the inputs repeat the last input.
    UInt32 write = mWrite;
    for (UInt32 c = 0; c < inputs; ++c) {
        const auto* in = static_cast<const Float32*>(inBuffer.mBuffers[c].mData);
        // With more inputs than outputs, later inputs write into the last output and the last one
        // wins.
        auto* out = static_cast<Float32*>(outBuffer.mBuffers[std::min(c, outputs - 1)].mData);
        Float32* line = mDelay.data() + std::size_t(c) * kDelaySize;
        // Every channel restarts from the same position so their lines stay in step; mWrite
        // advances once, after all channels.
        write = mWrite;
        for (UInt32 n = 0; n < inFramesToProcess; ++n) {
            // Writing before reading lets a delay of 0 pass the current sample; with delay 3 and
            // write 1 the unsigned index wraps to (1 - 3) & 8191 = 8190.
            line[write] = in[n];
            out[n] = gain * line[(write - delay) & (kDelaySize - 1)];
            // The mask wraps correctly because kDelaySize is a power of two.
            write = (write + 1) & (kDelaySize - 1);
        }
    }
    mWrite = write;
    // Extra outputs copy the last input's output, so mono in and stereo out duplicates channel 0.
    const auto* last = static_cast<const Float32*>(outBuffer.mBuffers[inputs - 1].mData);
    for (UInt32 o = inputs; o < outputs; ++o)
        std::memcpy(outBuffer.mBuffers[o].mData, last, inFramesToProcess * sizeof(Float32));
    return noErr;
}

// Exports the component's factory entry point, built around this class.
AUDIOCOMPONENT_ENTRY(AUBaseFactory, QSDTestEffect)
