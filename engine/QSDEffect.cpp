/*
 * The Audio Unit effect that publishes a plug-in description's parameter table and owns a
 * QSDPublicDSP engine, which Initialize builds only after the base class and the channel-pair
 * check succeed. Each render call gives the engine a snapshot of every parameter value. Parameter
 * setters also forward the HQ row's value to the engine once the engine exists. Saved state adds a
 * dictionary of named values in display form and the last preset name, and restore reads both
 * back. mLastPresetName is a retained CFString that the instance owns; after construction it is
 * replaced only through keepPresetName.
 */
#include "QSDEffect.h"

#include <QSDCheck.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

QSDEffect::QSDEffect(AudioComponentInstance inInstance, const QSDPluginDescription& description)
    : AUEffectBase(inInstance, true), mDescription(description) {
    // A non-empty fault text stops construction. The count check keeps every id below
    // kMaxParameters, the size of the fixed arrays that ProcessBufferLists and RestoreState fill.
    const std::string fault = qsd::descriptionFault(description);
    QSDCheckText("QSDEffect", fault.empty(), fault.c_str());
    QSDCheck("QSDEffect", description.parameterCount() <= kMaxParameters);
    CreateElements();
    // Makes global parameters 0 .. N-1 exist before ResetDefaultValues stores into them.
    Globals()->UseIndexedParameters(description.parameterCount());
    // Keeps the name non-null from the start, so SaveState always has a string to put in the
    // dictionary.
    mLastPresetName = CFSTR("Default");
    // Runs before any engine exists, so forwardHQ does nothing for these defaults.
    ResetDefaultValues();
}

QSDEffect::~QSDEffect() {
    if (mLastPresetName) CFRelease(mLastPresetName);
}

// ----- Lifecycle -----

OSStatus QSDEffect::Initialize() {
    // Rebuilt on each Initialize. The property paths test it for null, because it does not exist
    // before the first Initialize.
    mHostIO = std::make_unique<QSDHostIO>();
    mHostIO->loadInterfaceSettings();
    const OSStatus status = AUEffectBase::Initialize();
    if (status != noErr) return status;  // nothing of ours was built yet
    const UInt32 inChannels = Input(0).NumberChannels();
    const UInt32 outChannels = Output(0).NumberChannels();
    // The negotiated formats must match one of the description's pairs exactly. Otherwise the base
    // is cleaned up, so the unit stays uninitialised.
    if (!supportsPair(inChannels, outChannels)) {
        AUEffectBase::Cleanup();
        return kAudioUnitErr_FormatNotSupported;
    }
    QSDEngineConfig config = qsd::engineConfig(mDescription);
    config.callback = &PropertyChangeCallback;
    config.callbackData = this;
    auto engine = std::make_unique<QSDPublicDSP>(config);
    // A stored HQ setting (a state restored before Initialize) starts in HQ: no switch, no fade.
    const float hq = mDescription.hqParameter >= 0 ? GetParameter(UInt32(mDescription.hqParameter)) : 0.0f;
    const OSStatus engineStatus = engine->init(GetMaxFramesPerSlice(), GetSampleRate(), inChannels, outChannels, hq);
    // A failed engine is cleaned up and dropped, and the base is cleaned up too, so no half-built
    // state remains.
    if (engineStatus != noErr) {
        engine->cleanup();
        AUEffectBase::Cleanup();
        return engineStatus;
    }
    // Assigned only after success, so the render and property paths that test mEngine never see an
    // unfinished engine.
    mEngine = std::move(engine);
    return noErr;
}

void QSDEffect::Cleanup() {
    AUEffectBase::Cleanup();
    if (mEngine) {
        mEngine->cleanup();
        mEngine.reset();
    }
}

OSStatus QSDEffect::Reset(AudioUnitScope, AudioUnitElement) {
    // Before Initialize this does nothing and still reports success.
    if (IsInitialized() && mEngine) mEngine->reset();
    return noErr;
}

// Reports zero seconds while there is no initialised engine.
Float64 QSDEffect::GetLatency() { return IsInitialized() && mEngine ? mEngine->getLatencyInSecs() : 0.0; }

UInt32 QSDEffect::SupportedNumChannels(const AUChannelInfo** outInfo) {
    // The pointer stays valid because the description outlives the instance.
    if (outInfo) *outInfo = mDescription.channels.data();
    return UInt32(mDescription.channels.size());
}

// ----- Parameters -----

OSStatus QSDEffect::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inID,
                                     AudioUnitParameterInfo& outInfo) {
    // Flags are set before the scope check; ParameterLookup ORs the row's own flags onto them.
    outInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidParameter;
    return ParameterLookup(mDescription, inID, outInfo);
}

OSStatus QSDEffect::ParameterLookup(const QSDPluginDescription& d, AudioUnitParameterID inID,
                                    AudioUnitParameterInfo& info) {
    if (inID >= d.parameterCount()) return kAudioUnitErr_InvalidParameter;
    const QSDParameterTableRow& row = d.parameters[inID];
    info.cfNameString = row.name;
    info.flags |= kAudioUnitParameterFlag_HasCFNameString | row.flags;
    // Copied as UTF-8 into the fixed C buffer, truncated if the name is longer.
    CFStringGetCString(row.name, info.name, sizeof info.name, kCFStringEncodingUTF8);
    info.unit = row.unit;
    info.unitName = row.unitName;
    info.minValue = row.minValue;
    info.maxValue = row.maxValue;
    info.defaultValue = row.defaultValue;
    // Example: id 0 gets the master clump id but no HasClump flag, and a later row whose clumpID
    // is 0 gets neither.
    if (inID == 0) {
        info.clumpID = d.masterClumpID();  // without HasClump: the master switch sits in no clump
    } else if (row.clumpID) {
        info.clumpID = row.clumpID;
        info.flags |= kAudioUnitParameterFlag_HasClump;
    }
    return noErr;
}

OSStatus QSDEffect::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID inID, CFArrayRef* outStrings) {
    // A row without value strings reports kAudioUnitErr_InvalidProperty, as does an id of N or
    // more.
    if (inID >= mDescription.parameterCount() || mDescription.parameters[inID].valueStrings.empty())
        return kAudioUnitErr_InvalidProperty;
    if (outStrings) {
        // auto takes the vector by value. The array created with kCFTypeArrayCallBacks retains
        // each string, and the caller owns the array.
        const auto strings = mDescription.parameters[inID].valueStrings;
        *outStrings =
            CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(const_cast<CFStringRef*>(strings.data())),
                          CFIndex(strings.size()), &kCFTypeArrayCallBacks);
    }
    return noErr;
}

OSStatus QSDEffect::CopyClumpName(AudioUnitScope, UInt32 inClumpID, UInt32, CFStringRef* outClumpName) {
    // Clump ids are 1-based: clump 1 is clumpNames[0]. Zero and ids past the list are rejected.
    if (inClumpID < 1 || inClumpID > mDescription.clumpNames.size() || !outClumpName)
        return kAudioUnitErr_InvalidProperty;
    *outClumpName = static_cast<CFStringRef>(CFRetain(mDescription.clumpNames[inClumpID - 1]));
    return noErr;
}

OSStatus QSDEffect::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames) {
    // Only during RestoreState: a non-finite value is skipped but reported as success, so the base
    // restore goes on with the other rows.
    if (mRestoringState && !std::isfinite(inValue)) return noErr;  // a saved non-finite value is ignored
    const OSStatus status = AUEffectBase::SetParameter(inID, inScope, inElement, inValue, inBufferOffsetInFrames);
    // The HQ request reaches the engine only for a value the base accepted.
    if (status == noErr) forwardHQ(inID, inValue);
    return status;
}

void QSDEffect::SetParameter(AudioUnitParameterID inID, AudioUnitParameterValue inValue) {
    // Ids of N or more are dropped silently instead of creating new parameters.
    if (inID >= mDescription.parameterCount()) return;
    AUEffectBase::SetParameter(inID, inValue);
    forwardHQ(inID, inValue);
}

void QSDEffect::ResetDefaultValues() {
    for (const QSDParameterTableRow& row : mDescription.parameters) SetParameter(row.id, row.defaultValue);
}

// ----- Render -----

OSStatus QSDEffect::ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                       AudioBufferList& outBuffer, UInt32 inFramesToProcess) {
    // Render before Initialize, or after a failed Initialize, finds no engine.
    if (!mEngine) return kAudioUnitErr_Uninitialized;
    if (mDescription.transportQuery) {
        // Playing only when the host has a callback, the call succeeds and it says so.
        Boolean playing = false;
        const bool answered = CallHostTransportState(&playing) == noErr;
        mEngine->setIsPlaying(answered && playing);
    }
    const UInt32 count = mDescription.parameterCount();
    std::array<float, kMaxParameters> values;
    // Reads the whole table every block; count is at most kMaxParameters by the constructor check.
    for (UInt32 id = 0; id < count; ++id) values[id] = GetParameter(id);
    mEngine->render(&inBuffer, &outBuffer, inFramesToProcess, values.data(), count);
    return noErr;
}

// ----- Properties -----

OSStatus QSDEffect::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                    UInt32& outDataSize, Boolean& outWritable) {
    // Only the global scope has custom properties; anything else, or a metering request on an
    // unmetered plug-in, goes to the base.
    if (inScope == kAudioUnitScope_Global) {
        switch (inID) {
            case kAudioUnitProperty_CocoaUI:
                outDataSize = sizeof(AudioUnitCocoaViewInfo);
                outWritable = false;
                return noErr;
            case kAudioUnitProperty_ParameterStringFromValue:
                outDataSize = sizeof(AudioUnitParameterStringFromValue);
                outWritable = true;
                return noErr;
            case kAudioUnitProperty_ParameterValueFromString:
                outDataSize = sizeof(AudioUnitParameterValueFromString);
                outWritable = true;
                return noErr;
            case kQSDProperty_UserInterfaceSettings:
                outDataSize = sizeof(QSDUserInterfaceSettings);
                outWritable = true;
                return noErr;
            case kQSDProperty_LastPreset:
                outDataSize = sizeof(QSDLastPreset);
                outWritable = true;
                return noErr;
            case kQSDProperty_ChannelsIn:
            case kQSDProperty_ChannelsOut:
                outDataSize = sizeof(UInt32);
                outWritable = true;
                return noErr;
            case kQSDProperty_MeteringResult:
                // break leaves the switch, so the base answers as for any unknown property.
                if (!mDescription.metered) break;
                outDataSize = sizeof(QSDMeteringResult);
                outWritable = true;
                return noErr;
        }
    }
    return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus QSDEffect::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                void* outData) {
    if (inScope == kAudioUnitScope_Global) {
        switch (inID) {
            case kAudioUnitProperty_CocoaUI:
                return copyCocoaViewInfo(static_cast<AudioUnitCocoaViewInfo*>(outData));
            case kAudioUnitProperty_ParameterStringFromValue:
                return stringFromValue(static_cast<AudioUnitParameterStringFromValue*>(outData));
            case kAudioUnitProperty_ParameterValueFromString:
                return valueFromString(static_cast<AudioUnitParameterValueFromString*>(outData));
            case kQSDProperty_UserInterfaceSettings:
                // Reports 0 while no host IO store exists.
                static_cast<QSDUserInterfaceSettings*>(outData)->mDark = mHostIO ? mHostIO->ui().mDark : 0;
                return noErr;
            case kQSDProperty_LastPreset:
                // Hands out the stored reference without retaining it.
                static_cast<QSDLastPreset*>(outData)->mPresetName = mLastPresetName;
                return noErr;
            case kQSDProperty_ChannelsIn:
                *static_cast<UInt32*>(outData) = Input(0).NumberChannels();
                return noErr;
            case kQSDProperty_ChannelsOut:
                *static_cast<UInt32*>(outData) = Output(0).NumberChannels();
                return noErr;
            case kQSDProperty_MeteringResult:
                if (!mDescription.metered) break;
                // Metering needs a built engine.
                if (!IsInitialized() || !mEngine) return kAudioUnitErr_Uninitialized;
                *static_cast<QSDMeteringResult*>(outData) = mEngine->getMeteringResult();
                return noErr;
        }
    }
    return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus QSDEffect::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                const void* inData, UInt32 inDataSize) {
    if (inScope == kAudioUnitScope_Global) {
        if (inID == kQSDProperty_UserInterfaceSettings) {
            // Short or null data is rejected before it is read.
            if (!inData || inDataSize < sizeof(QSDUserInterfaceSettings)) return kAudio_ParamError;
            if (mHostIO) mHostIO->updateWithDarkness(static_cast<const QSDUserInterfaceSettings*>(inData)->mDark);
            return noErr;
        }
        if (inID == kQSDProperty_LastPreset) {
            if (!inData || inDataSize < sizeof(QSDLastPreset)) return kAudio_ParamError;
            CFStringRef name = static_cast<const QSDLastPreset*>(inData)->mPresetName;
            // Type checked before keepPresetName retains it.
            if (!name || CFGetTypeID(name) != CFStringGetTypeID()) return kAudio_ParamError;
            keepPresetName(name);
            return noErr;
        }
    }
    return AUEffectBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

// ----- Saved state -----

OSStatus QSDEffect::SaveState(CFPropertyListRef* outData) {
    const OSStatus status = AUEffectBase::SaveState(outData);
    if (status != noErr) return status;
    // Relies on the base's state dictionary being mutable, so the extra keys can be added to it.
    auto dict = (CFMutableDictionaryRef)(*outData);
    CFMutableDictionaryRef named =
        CFDictionaryCreateMutable(kCFAllocatorDefault, mDescription.parameterCount(), &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    for (const QSDParameterTableRow& row : mDescription.parameters) {
        // Stored in display form under the row's codename, so restore finds each value by name and
        // not by position.
        const float value = qsd::displayForm(row, GetParameter(row.id));
        CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &value);
        CFDictionarySetValue(named, row.codename, number);
        CFRelease(number);
    }
    CFDictionarySetValue(dict, CFSTR("QSDSavedNamedParameters"), named);
    CFRelease(named);
    // Never null here: the constructor sets a name, and keepPresetName accepts only non-null
    // strings.
    CFDictionarySetValue(dict, CFSTR("QSDSavedLastPreset"), mLastPresetName);
    return noErr;
}

OSStatus QSDEffect::RestoreState(CFPropertyListRef inData) {
    // While this flag is set, the three-argument SetParameter skips non-finite values from the
    // blob.
    mRestoringState = true;  // the base class sets the raw records of the "data" blob
    const OSStatus status = AUEffectBase::RestoreState(inData);
    mRestoringState = false;
    if (status != noErr) return status;
    auto dict = static_cast<CFDictionaryRef>(inData);
    const UInt32 count = mDescription.parameterCount();
    CFTypeRef named = CFDictionaryGetValue(dict, CFSTR("QSDSavedNamedParameters"));
    // If the named dictionary is missing or not a dictionary, the values the base restored from
    // the blob stay as they are.
    if (named && CFGetTypeID(named) == CFDictionaryGetTypeID()) {
        // Settle every final value first and store each once: a render push or an HQ forward
        // never sees the defaults in between (no HQ off-and-on for a state saved with HQ on).
        std::array<float, kMaxParameters> values;
        // Rows without a named entry fall back to their defaults, not to the blob value. Example:
        // a state naming 3 of 5 rows leaves the other 2 at their defaults.
        for (UInt32 id = 0; id < count; ++id) values[id] = mDescription.parameters[id].defaultValue;
        const auto* namedDict = static_cast<CFDictionaryRef>(named);
        const CFIndex entries = CFDictionaryGetCount(namedDict);
        std::vector<const void*> keys(static_cast<size_t>(entries)), numbers(static_cast<size_t>(entries));
        CFDictionaryGetKeysAndValues(namedDict, keys.data(), numbers.data());
        for (CFIndex i = 0; i < entries; ++i) {
            // An unknown or non-string key gives -1 and is skipped, like an entry whose value is
            // not a number.
            const int id = idOfCodename(static_cast<CFTypeRef>(keys[size_t(i)]));
            CFTypeRef number = static_cast<CFTypeRef>(numbers[size_t(i)]);
            if (id < 0 || !number || CFGetTypeID(number) != CFNumberGetTypeID()) continue;
            float value = 0;
            CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberFloat32Type, &value);
            if (!std::isfinite(value)) continue;  // "nan", an infinity or a double past float range
            // Converts the saved display form back into the form the parameter store holds.
            values[size_t(id)] = qsd::storedForm(mDescription.parameters[size_t(id)], value);
        }
        // The base setter is called directly, so no per-row HQ forward happens; the single forward
        // below uses the final value.
        for (UInt32 id = 0; id < count; ++id) AUEffectBase::SetParameter(id, values[id]);
        if (mDescription.hqParameter >= 0)
            forwardHQ(UInt32(mDescription.hqParameter), values[size_t(mDescription.hqParameter)]);
    }
    CFTypeRef preset = CFDictionaryGetValue(dict, CFSTR("QSDSavedLastPreset"));
    // Any other type leaves the current name unchanged.
    if (preset && CFGetTypeID(preset) == CFStringGetTypeID()) keepPresetName(static_cast<CFStringRef>(preset));
    return noErr;
}

// ----- Helpers -----

void QSDEffect::PropertyChangeCallback(void* data, AudioUnitPropertyID property) {
    // data is the this pointer the engine was given as callbackData in Initialize.
    static_cast<QSDEffect*>(data)->PropertyChanged(property, kAudioUnitScope_Global, 0);
}

bool QSDEffect::supportsPair(UInt32 in, UInt32 out) const {
    // An exact match only. Example: with pairs {1,1} and {2,2}, a request for 1 in and 2 out is
    // refused. A negative count in a pair becomes a large UInt32 and matches no real count.
    return std::any_of(mDescription.channels.begin(), mDescription.channels.end(), [&](const AUChannelInfo& pair) {
        return UInt32(pair.inChannels) == in && UInt32(pair.outChannels) == out;
    });
}

void QSDEffect::forwardHQ(UInt32 id, float value) {
    // Does nothing before the engine exists; Initialize passes the stored HQ value to the engine
    // itself.
    if (mDescription.hqParameter >= 0 && id == UInt32(mDescription.hqParameter) && IsInitialized() && mEngine)
        mEngine->requestHQ(value);
}

int QSDEffect::idOfCodename(CFTypeRef key) const {
    // A linear scan; the first row whose codename matches wins.
    if (!key || CFGetTypeID(key) != CFStringGetTypeID()) return -1;
    for (const QSDParameterTableRow& row : mDescription.parameters)
        if (CFStringCompare(row.codename, static_cast<CFStringRef>(key), 0) == kCFCompareEqualTo) return int(row.id);
    return -1;
}

// Takes its own reference before dropping the old one (the two may be the same string).
void QSDEffect::keepPresetName(CFStringRef name) {
    CFRetain(name);
    if (mLastPresetName) CFRelease(mLastPresetName);
    mLastPresetName = name;
}

OSStatus QSDEffect::copyCocoaViewInfo(AudioUnitCocoaViewInfo* info) {
    // If the bundle with this identifier is not loaded, fnfErr is returned.
    CFStringRef identifier =
        CFStringCreateWithCString(kCFAllocatorDefault, mDescription.bundleIdentifier, kCFStringEncodingUTF8);
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(identifier);
    CFRelease(identifier);
    if (!bundle) return fnfErr;
    CFStringRef className =
        CFStringCreateWithCString(kCFAllocatorDefault, mDescription.viewFactoryClass, kCFStringEncodingUTF8);
    // Looks for a resource named after the view class with the "bundle" extension.
    CFURLRef url = CFBundleCopyResourceURL(bundle, className, CFSTR("bundle"), nullptr);
    if (!url) {
        CFRelease(className);
        return fnfErr;
    }
    // Both the URL and className were created here and go to the caller, who releases them by the
    // usual rule for this property.
    info->mCocoaAUViewBundleLocation = url;
    info->mCocoaAUViewClass[0] = className;
    return noErr;
}

OSStatus QSDEffect::stringFromValue(AudioUnitParameterStringFromValue* p) {
    if (!p || !p->inValue) return kAudio_ParamError;
    // Coerced first, so the text shows the value the row would store.
    const float value = qsd::coerceParameter(mDescription.parameters, p->inParamID, *p->inValue);
    char text[64];
    // Index checked before the row is read; other ids use the shared formatter.
    const bool own = p->inParamID < mDescription.parameterCount() && mDescription.parameters[p->inParamID].formatValue;
    if (own)
        mDescription.parameters[p->inParamID].formatValue(value, text, sizeof text);
    else
        qsd::formatParameterValue(value, text, sizeof text);
    // The caller owns the created string.
    p->outString = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
    return noErr;
}

OSStatus QSDEffect::valueFromString(AudioUnitParameterValueFromString* p) {
    if (!p || !p->inString || CFGetTypeID(p->inString) != CFStringGetTypeID()) return kAudio_ParamError;
    // An unknown id gives 0 and success, not an error.
    if (p->inParamID >= mDescription.parameterCount()) {
        p->outValue = 0.0f;
        return noErr;
    }
    const QSDParameterTableRow& row = mDescription.parameters[p->inParamID];
    float own = 0;
    const float value =
        row.parseValue && row.parseValue(p->inString, &own) ? own : float(CFStringGetDoubleValue(p->inString));
    p->outValue = qsd::storedForm(row, value);
    return noErr;
}
