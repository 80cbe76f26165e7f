#include "AudioUnitEffect.h"

#include "CFSupport.h"
#include "EffectCatalog.h"
#include "MessageText.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <filesystem>

namespace qsd::render {
namespace {

const char* statusMeaning(OSStatus status) {
    switch (status) {
        case kAudioUnitErr_InvalidProperty:
            return "invalid property";
        case kAudioUnitErr_InvalidParameter:
            return "invalid parameter";
        case kAudioUnitErr_InvalidElement:
            return "invalid element";
        case kAudioUnitErr_FailedInitialization:
            return "initialization failed";
        case kAudioUnitErr_TooManyFramesToProcess:
            return "too many frames to process";
        case kAudioUnitErr_FormatNotSupported:
            return "format not supported";
        case kAudioUnitErr_Uninitialized:
            return "not initialized";
        case kAudioUnitErr_InvalidScope:
            return "invalid scope";
        case kAudioUnitErr_PropertyNotWritable:
            return "property not writable";
        case kAudioUnitErr_InvalidPropertyValue:
            return "invalid property value";
        case kAudioUnitErr_Initialized:
            return "already initialized";
        case kAudio_ParamError:
            return "bad argument";
        case fnfErr:
            return "file not found";
        default:
            return nullptr;
    }
}

AudioStreamBasicDescription planarFloat(double rate, UInt32 channels) {
    AudioStreamBasicDescription f{};
    FillOutASBDForLPCM(f, rate, channels, 32, 32, true, false, true);
    return f;
}

bool numberEquals(CFDictionaryRef dict, const char* key, OSType expected, bool& present) {
    CFOwned<CFStringRef> cfKey(createCFString(key));
    const void* value = CFDictionaryGetValue(dict, cfKey.get());
    present = value && CFGetTypeID(value) == CFNumberGetTypeID();
    if (!present) return true;
    SInt64 number = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number);
    return static_cast<OSType>(number) == expected;
}

}  // namespace

std::string callFailed(const char* call, OSStatus status) {
    std::string text = std::string(call) + " failed (status " + std::to_string(status);
    if (const char* meaning = statusMeaning(status)) text += std::string(", ") + meaning;
    return text + ")";
}

std::unique_ptr<AudioUnitEffect> AudioUnitEffect::open(const EffectRecord& effect, std::string& error) {
    AudioUnit unit = nullptr;
    ToolboxReasons reasons;
    const OSStatus status = AudioComponentInstanceNew(effect.component, &unit);
    if (status != noErr || !unit) {
        const std::string why = reasons.take("cannot open \"" + effect.name + "\": ");
        error = "cannot open " + quote(effect.name) + ": " + (why.empty() ? "" : reasonText(why) + ", ") +
                callFailed("AudioComponentInstanceNew", status);
        return nullptr;
    }
    return std::unique_ptr<AudioUnitEffect>(new AudioUnitEffect(unit, effect));
}

AudioUnitEffect::~AudioUnitEffect() {
    if (mListening)
        AudioUnitRemovePropertyListenerWithUserData(mUnit, kAudioUnitProperty_Latency,
                                                    &AudioUnitEffect::latencyListener, this);
    if (mInitialized) AudioUnitUninitialize(mUnit);
    AudioComponentInstanceDispose(mUnit);
}

std::string AudioUnitEffect::prepare(double sampleRate, UInt32 inputChannels, UInt32 outputChannels, UInt32 maxFrames,
                                     bool hostTransport) {
    mSampleRate = sampleRate;
    mInputChannels = inputChannels;
    mOutputChannels = outputChannels;
    mMaxFrames = maxFrames;
    const std::string layout = std::to_string(inputChannels) + " in, " + std::to_string(outputChannels) + " out";

    const AudioStreamBasicDescription in = planarFloat(sampleRate, inputChannels);
    const AudioStreamBasicDescription out = planarFloat(sampleRate, outputChannels);
    OSStatus status =
        AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in, sizeof in);
    if (status == noErr)
        status =
            AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out, sizeof out);
    if (status != noErr)
        return quote(mEffect.name) + " does not take " + layout + " at " + std::to_string(std::lround(sampleRate)) +
               " Hz: " + callFailed("AudioUnitSetProperty(StreamFormat)", status);

    status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                  &maxFrames, sizeof maxFrames);
    if (status != noErr) return callFailed("AudioUnitSetProperty(MaximumFramesPerSlice)", status);

    const AURenderCallbackStruct callback{&AudioUnitEffect::supplyInput, this};
    status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                                  sizeof callback);
    if (status != noErr) return callFailed("AudioUnitSetProperty(SetRenderCallback)", status);

    if (hostTransport) {
        // A host whose transport runs from the first sample: effects that follow it (a soft start)
        // start as they would when a user presses play. No beat or musical-time callbacks.
        const HostCallbackInfo callbacks{this, nullptr, nullptr, &AudioUnitEffect::transportState,
                                         &AudioUnitEffect::transportState2};
        status = AudioUnitSetProperty(mUnit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                                      sizeof callbacks);
        if (status != noErr) return callFailed("AudioUnitSetProperty(HostCallbacks)", status);
    }

    status = AudioUnitInitialize(mUnit);
    if (status != noErr) {
        std::string text = callFailed("AudioUnitInitialize", status);
        if (status == kAudioUnitErr_FormatNotSupported)
            text += ": " + quote(mEffect.name) + " does not take " + layout + " at " +
                    std::to_string(std::lround(sampleRate)) + " Hz";
        return text;
    }
    mInitialized = true;

    // An HQ switch or a parameter may change the latency later; the render loop reports it.
    mListening = AudioUnitAddPropertyListener(mUnit, kAudioUnitProperty_Latency, &AudioUnitEffect::latencyListener,
                                              this) == noErr;
    return "";
}

std::vector<ParameterDescription> AudioUnitEffect::parameters(std::string& error) {
    std::vector<ParameterDescription> result;
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus status =
        AudioUnitGetPropertyInfo(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable);
    if (status != noErr || size == 0) return result;  // an effect without parameters
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    status =
        AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size);
    if (status != noErr) {
        error = callFailed("AudioUnitGetProperty(ParameterList)", status);
        return {};
    }
    ids.resize(size / sizeof(AudioUnitParameterID));

    for (AudioUnitParameterID id : ids) {
        AudioUnitParameterInfo info{};
        UInt32 infoSize = sizeof info;
        status =
            AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &infoSize);
        if (status != noErr) {
            error =
                callFailed(("AudioUnitGetProperty(ParameterInfo) of parameter " + std::to_string(id)).c_str(), status);
            return {};
        }
        ParameterDescription p;
        p.id = id;
        if ((info.flags & kAudioUnitParameterFlag_HasCFNameString) && info.cfNameString) {
            p.name = stringFromCF(info.cfNameString);
            if (info.flags & kAudioUnitParameterFlag_CFNameRelease) CFRelease(info.cfNameString);
        } else {
            p.name = std::string(info.name, strnlen(info.name, sizeof info.name));
        }
        p.codename = codenameFromDisplayName(p.name);
        p.unit = info.unit;
        if (info.unit == kAudioUnitParameterUnit_CustomUnit && info.unitName) p.unitName = stringFromCF(info.unitName);
        p.minValue = info.minValue;
        p.maxValue = info.maxValue;
        p.defaultValue = info.defaultValue;
        p.flags = info.flags;

        CFArrayRef strings = nullptr;
        UInt32 stringsSize = sizeof strings;
        if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_ParameterValueStrings, kAudioUnitScope_Global, id, &strings,
                                 &stringsSize) == noErr &&
            strings) {
            CFOwned<CFArrayRef> owned(strings);
            if (CFGetTypeID(strings) == CFArrayGetTypeID())
                for (CFIndex i = 0; i < CFArrayGetCount(strings); ++i)
                    p.valueStrings.push_back(
                        stringFromCF(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, i))));
        }

        if (info.flags & kAudioUnitParameterFlag_ValuesHaveStrings) {
            AudioUnit unit = mUnit;
            p.displayFromValue = [unit, id](float value) {
                AudioUnitParameterStringFromValue request{id, &value, nullptr};
                UInt32 requestSize = sizeof request;
                if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0,
                                         &request, &requestSize) != noErr ||
                    !request.outString)
                    return formatNumber(value);
                CFOwned<CFStringRef> text(request.outString);
                return stringFromCF(text.get());
            };
            p.valueFromDisplay = [unit, id](double number) {
                CFOwned<CFStringRef> text(createCFString(formatNumber(number)));
                AudioUnitParameterValueFromString request{id, text.get(), 0.0f};
                UInt32 requestSize = sizeof request;
                // A unit that flags the row but does not convert takes the number as it is.
                if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0,
                                         &request, &requestSize) != noErr)
                    return static_cast<float>(number);
                return request.outValue;
            };
        }
        result.push_back(std::move(p));
    }
    return result;
}

std::string AudioUnitEffect::setParameter(AudioUnitParameterID id, float value) {
    const OSStatus status = AudioUnitSetParameter(mUnit, id, kAudioUnitScope_Global, 0, value, 0);
    return status == noErr ? ""
                           : callFailed(("AudioUnitSetParameter of parameter " + std::to_string(id)).c_str(), status);
}

float AudioUnitEffect::parameterValue(AudioUnitParameterID id) {
    AudioUnitParameterValue value = 0;
    AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value);
    return value;
}

std::string AudioUnitEffect::restoreState(const std::string& path) {
    std::error_code ec;
    const auto kind = std::filesystem::status(path, ec);
    const std::string named = quote(path);
    if (!std::filesystem::exists(kind)) return "cannot read state " + named + ": no such file";
    if (!std::filesystem::is_regular_file(kind)) return "cannot read state " + named + ": not a regular file";
    CFOwned<CFURLRef> url(createFileURL(std::filesystem::absolute(path, ec).string()));
    CFOwned<CFErrorRef> error;
    CFOwned<CFPropertyListRef> plist(QSDCFPropertyListCreateWithContentsOfURL(
        kCFAllocatorDefault, url.get(), kCFPropertyListImmutable, nullptr, error.out()));
    if (!plist)
        return "cannot read state " + named + ": " + reasonText(describeError(error.get(), "not a property list"));
    if (CFGetTypeID(plist.get()) != CFDictionaryGetTypeID()) return "cannot read state " + named + ": not a dictionary";

    const auto dict = static_cast<CFDictionaryRef>(plist.get());
    bool present = false;
    const bool sameType = numberEquals(dict, kAUPresetTypeKey, mEffect.description.componentType, present);
    const bool sameSubtype = numberEquals(dict, kAUPresetSubtypeKey, mEffect.description.componentSubType, present);
    const bool sameMaker =
        numberEquals(dict, kAUPresetManufacturerKey, mEffect.description.componentManufacturer, present);
    if (!sameType || !sameSubtype || !sameMaker)
        return "state " + named + " belongs to another effect than " + quote(mEffect.name);

    CFPropertyListRef value = plist.get();
    const OSStatus status =
        AudioUnitSetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &value, sizeof value);
    if (status != noErr)
        return "cannot restore state " + named + ": " + callFailed("AudioUnitSetProperty(ClassInfo)", status);
    return "";
}

std::string AudioUnitEffect::stateData(std::string& bytes) {
    CFPropertyListRef value = nullptr;
    UInt32 size = sizeof value;
    const OSStatus status =
        AudioUnitGetProperty(mUnit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &value, &size);
    if (status != noErr || !value) return "cannot save state: " + callFailed("AudioUnitGetProperty(ClassInfo)", status);
    CFOwned<CFPropertyListRef> plist(value);
    CFOwned<CFErrorRef> error;
    CFOwned<CFDataRef> data(
        CFPropertyListCreateData(kCFAllocatorDefault, plist.get(), kCFPropertyListXMLFormat_v1_0, 0, error.out()));
    if (!data) return "cannot save state: " + reasonText(describeError(error.get(), "not a property list"));
    bytes.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                 static_cast<size_t>(CFDataGetLength(data.get())));
    return "";
}

OSStatus AudioUnitEffect::render(const float* const* input, float* const* output, UInt32 frames) {
    mCurrentInput = input;
    mCurrentFrames = frames;
    mOutputList.mNumberBuffers = mOutputChannels;
    for (UInt32 c = 0; c < mOutputChannels; ++c)
        mOutputList.mBuffers[c] = AudioBuffer{1, static_cast<UInt32>(frames * sizeof(float)), output[c]};
    AudioTimeStamp time{};
    time.mSampleTime = mSampleTime;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status =
        AudioUnitRender(mUnit, &flags, &time, 0, frames, reinterpret_cast<AudioBufferList*>(&mOutputList));
    mCurrentInput = nullptr;
    if (status != noErr) return status;
    // A unit may answer with buffers of its own (in-place processing); the host's are the result.
    for (UInt32 c = 0; c < mOutputChannels; ++c) {
        const void* produced = mOutputList.mBuffers[c].mData;
        if (produced && produced != output[c]) std::memcpy(output[c], produced, frames * sizeof(float));
    }
    mSampleTime += frames;
    return noErr;
}

OSStatus AudioUnitEffect::supplyInput(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                      UInt32 frames, AudioBufferList* data) {
    auto* self = static_cast<AudioUnitEffect*>(refCon);
    if (!data || !self->mCurrentInput) return kAudio_ParamError;
    const UInt32 available = std::min(frames, self->mCurrentFrames);
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        AudioBuffer& buffer = data->mBuffers[b];
        if (buffer.mNumberChannels == 1 && b < self->mInputChannels) {
            if (!buffer.mData && frames <= self->mCurrentFrames) {
                // The unit lets the host hand its own memory: no copy.
                buffer.mData = const_cast<float*>(self->mCurrentInput[b]);
            } else if (buffer.mData) {
                auto* dest = static_cast<float*>(buffer.mData);
                std::memcpy(dest, self->mCurrentInput[b], available * sizeof(float));
                std::memset(dest + available, 0, (frames - available) * sizeof(float));
            } else {
                return kAudio_ParamError;
            }
            buffer.mDataByteSize = frames * sizeof(float);
        } else if (buffer.mData && buffer.mNumberChannels == self->mInputChannels) {
            // An interleaved buffer, should a unit ask for one.
            auto* dest = static_cast<float*>(buffer.mData);
            for (UInt32 i = 0; i < frames; ++i)
                for (UInt32 c = 0; c < self->mInputChannels; ++c)
                    dest[i * self->mInputChannels + c] = i < available ? self->mCurrentInput[c][i] : 0.0f;
            buffer.mDataByteSize = frames * self->mInputChannels * sizeof(float);
        } else {
            return kAudio_ParamError;
        }
    }
    return noErr;
}

OSStatus AudioUnitEffect::transportState(void* userData, Boolean* outIsPlaying, Boolean* outTransportStateChanged,
                                         Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                         Float64* outCycleStartBeat, Float64* outCycleEndBeat) {
    return transportState2(userData, outIsPlaying, nullptr, outTransportStateChanged, outCurrentSampleInTimeLine,
                           outIsCycling, outCycleStartBeat, outCycleEndBeat);
}

OSStatus AudioUnitEffect::transportState2(void* userData, Boolean* outIsPlaying, Boolean* outIsRecording,
                                          Boolean* outTransportStateChanged, Float64* outCurrentSampleInTimeLine,
                                          Boolean* outIsCycling, Float64* outCycleStartBeat, Float64* outCycleEndBeat) {
    auto* self = static_cast<AudioUnitEffect*>(userData);
    if (outIsPlaying) *outIsPlaying = true;
    if (outIsRecording) *outIsRecording = false;
    if (outTransportStateChanged) *outTransportStateChanged = !self->mTransportReported;
    self->mTransportReported = true;
    if (outCurrentSampleInTimeLine) *outCurrentSampleInTimeLine = self->mSampleTime;
    if (outIsCycling) *outIsCycling = false;
    if (outCycleStartBeat) *outCycleStartBeat = 0;
    if (outCycleEndBeat) *outCycleEndBeat = 0;
    return noErr;
}

void AudioUnitEffect::latencyListener(void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope,
                                      AudioUnitElement) {
    if (id == kAudioUnitProperty_Latency) static_cast<AudioUnitEffect*>(refCon)->mLatencyChanged.store(true);
}

UInt32 AudioUnitEffect::latencySamples() {
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    if (AudioUnitGetProperty(mUnit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size) != noErr)
        return 0;
    if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
    return static_cast<UInt32>(std::lround(seconds * mSampleRate));
}

std::optional<float> AudioUnitEffect::meterReading() {
    if (!mMeterAnswered) return std::nullopt;
    QSDMeteringResult payload{};
    UInt32 size = sizeof payload;
    if (AudioUnitGetProperty(mUnit, kQSDProperty_MeteringResult, kAudioUnitScope_Global, 0, &payload, &size) != noErr ||
        size != sizeof payload || !payload.value) {
        mMeterAnswered = false;
        return std::nullopt;
    }
    return loadMeterValue(payload.value);  // the effect's render thread writes it meanwhile
}

}  // namespace qsd::render
