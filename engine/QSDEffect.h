// The Audio Unit effect class shared by the six plug-ins: one implementation, instantiated per
// plug-in with its QSDPluginDescription. It publishes the parameter table, owns the engine and the
// interface-flag store, hands every render call to the engine, answers the custom properties and
// adds named parameter values and the last preset name to the saved state.
//
// Threads: construction, Initialize, Cleanup, Reset, parameter and property access and state
// save/restore on host threads; ProcessBufferLists on the render thread.
#pragma once
#include <AUEffectBase.h>
#include <AUPlugInDispatch.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <QSDCheck.h>

#include "QSDHostIO.h"
#include "QSDPluginDescription.h"
#include "QSDPublicDSP.h"

template <const QSDPluginDescription& D>
class QSDEffect : public AUEffectBase {
public:
    static constexpr UInt32 kVersion = 0x10102;  // 1.1.2
    static constexpr UInt32 kMaxParameters = 64;

    // Holds a pointer to its unit and nothing else: the class processes whole buffer lists.
    class Kernel : public AUKernelBase {
    public:
        explicit Kernel(AUEffectBase* inAudioUnit) : AUKernelBase(inAudioUnit) {}
    };

    explicit QSDEffect(AudioComponentInstance inInstance) : AUEffectBase(inInstance, true) {
        QSDCheck("QSDEffect", D.parameterCount <= kMaxParameters);
        CreateElements();
        Globals()->UseIndexedParameters(D.parameterCount);
        mLastPresetName = CFSTR("Default");
        ResetDefaultValues();
    }
    ~QSDEffect() override {
        if (mLastPresetName) CFRelease(mLastPresetName);
    }

    // ----- Lifecycle -----

    OSStatus Initialize() override {
        mHostIO = std::make_unique<QSDHostIO>();
        mHostIO->loadInterfaceSettings();
        const OSStatus status = AUEffectBase::Initialize();
        if (status != noErr) return status;  // nothing of ours was built yet
        const UInt32 inChannels = Input(0).NumberChannels();
        const UInt32 outChannels = Output(0).NumberChannels();
        if (!supportsPair(inChannels, outChannels)) {
            AUEffectBase::Cleanup();
            return kAudioUnitErr_FormatNotSupported;
        }
        QSDEngineConfig config;
        config.hq = D.hqParameter >= 0;
        config.hqParameter = D.hqParameter >= 0 ? UInt32(D.hqParameter) : 0;
        config.hqFactorFourUpTo = D.hqFactorFourUpTo;
        config.makeProcessor = D.makeProcessor;
        config.callback = &PropertyChangeCallback;
        config.callbackData = this;
        auto engine = std::make_unique<QSDPublicDSP>(config);
        const OSStatus engineStatus = engine->init(GetMaxFramesPerSlice(), GetSampleRate(), inChannels, outChannels);
        if (engineStatus != noErr) {
            engine->cleanup();
            AUEffectBase::Cleanup();
            return engineStatus;
        }
        mEngine = std::move(engine);
        return noErr;
    }

    void Cleanup() override {
        AUEffectBase::Cleanup();
        if (mEngine) {
            mEngine->cleanup();
            mEngine.reset();
        }
    }

    OSStatus Reset(AudioUnitScope, AudioUnitElement) override {
        if (IsInitialized() && mEngine) mEngine->reset();
        return noErr;
    }

    Float64 GetLatency() override { return IsInitialized() && mEngine ? mEngine->getLatencyInSecs() : 0.0; }
    bool SupportsTail() override { return false; }
    OSStatus Version() override { return OSStatus(kVersion); }

    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override {
        if (outInfo) *outInfo = D.channels;
        return D.channelCount;
    }

    AUKernelBase* NewKernel() override { return new Kernel(this); }

    // ----- Parameters -----

    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inID,
                              AudioUnitParameterInfo& outInfo) override {
        outInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidParameter;
        return ParameterLookup(inID, outInfo);
    }

    // Fills the info of one row: -10878 for an id of N or more.
    static OSStatus ParameterLookup(AudioUnitParameterID inID, AudioUnitParameterInfo& info) {
        if (inID >= D.parameterCount) return kAudioUnitErr_InvalidParameter;
        const QSDParameterTableRow& row = D.rows[inID];
        info.cfNameString = row.name;
        info.flags |= kAudioUnitParameterFlag_HasCFNameString;
        CFStringGetCString(row.name, info.name, sizeof info.name, kCFStringEncodingUTF8);
        info.unit = row.unit;
        info.minValue = row.minValue;
        info.maxValue = row.maxValue;
        info.defaultValue = row.defaultValue;
        if (inID == 0) {
            info.clumpID = D.masterClumpID;  // without HasClump: the master switch sits in no clump
        } else if (row.clumpID) {
            info.clumpID = row.clumpID;
            info.flags |= kAudioUnitParameterFlag_HasClump;
        }
        if (row.valueStringCount && D.flagValueStrings) info.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
        return noErr;
    }

    OSStatus GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID inID, CFArrayRef* outStrings) override {
        if (inID >= D.parameterCount || D.rows[inID].valueStringCount == 0) return kAudioUnitErr_InvalidProperty;
        if (outStrings) {
            const QSDParameterTableRow& row = D.rows[inID];
            *outStrings = CFArrayCreate(kCFAllocatorDefault, const_cast<const void**>(reinterpret_cast<const void* const*>(row.valueStrings)),
                                        CFIndex(row.valueStringCount), &kCFTypeArrayCallBacks);
        }
        return noErr;
    }

    OSStatus CopyClumpName(AudioUnitScope, UInt32 inClumpID, UInt32, CFStringRef* outClumpName) override {
        if (inClumpID < 1 || inClumpID > D.clumpCount || !outClumpName) return kAudioUnitErr_InvalidProperty;
        *outClumpName = static_cast<CFStringRef>(CFRetain(D.clumpNames[inClumpID - 1]));
        return noErr;
    }

    // Stores, then (initialised, HQ row, value accepted) hands the value to the engine at once.
    OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames) override {
        const OSStatus status = AUEffectBase::SetParameter(inID, inScope, inElement, inValue, inBufferOffsetInFrames);
        if (status == noErr) forwardHQ(inID, inValue);
        return status;
    }
    void SetParameter(AudioUnitParameterID inID, AudioUnitParameterValue inValue) {
        if (inID >= D.parameterCount) return;
        AUEffectBase::SetParameter(inID, inValue);
        forwardHQ(inID, inValue);
    }
    using AUEffectBase::GetParameter;

    void ResetDefaultValues() {
        for (UInt32 id = 0; id < D.parameterCount; ++id) SetParameter(id, D.rows[id].defaultValue);
    }

    // ----- Render -----

    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                AudioBufferList& outBuffer, UInt32 inFramesToProcess) override {
        if (!mEngine) return kAudioUnitErr_Uninitialized;
        if (D.transportQuery) {
            Boolean playing = false;
            if (CallHostTransportState(&playing) == noErr) mEngine->setIsPlaying(playing);
        }
        std::array<float, kMaxParameters> values;
        for (UInt32 id = 0; id < D.parameterCount; ++id) values[id] = GetParameter(id);
        mEngine->render(&inBuffer, &outBuffer, inFramesToProcess, values.data(), D.parameterCount);
        return noErr;
    }

    // ----- Properties -----

    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override {
        if (inScope == kAudioUnitScope_Global) {
            switch (inID) {
                case kAudioUnitProperty_CocoaUI: outDataSize = sizeof(AudioUnitCocoaViewInfo); outWritable = false; return noErr;
                case kAudioUnitProperty_ParameterStringFromValue: outDataSize = sizeof(AudioUnitParameterStringFromValue); outWritable = true; return noErr;
                case kAudioUnitProperty_ParameterValueFromString: outDataSize = sizeof(AudioUnitParameterValueFromString); outWritable = true; return noErr;
                case kQSDProperty_UserInterfaceSettings: outDataSize = sizeof(QSDUserInterfaceSettings); outWritable = true; return noErr;
                case kQSDProperty_LastPreset: outDataSize = sizeof(QSDLastPreset); outWritable = true; return noErr;
                case kQSDProperty_ChannelsIn:
                case kQSDProperty_ChannelsOut: outDataSize = sizeof(UInt32); outWritable = true; return noErr;
                case kQSDProperty_MeteringResult:
                    if (!D.metered) break;
                    outDataSize = sizeof(QSDMeteringResult);
                    outWritable = true;
                    return noErr;
            }
        }
        return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
    }

    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override {
        if (inScope == kAudioUnitScope_Global) {
            switch (inID) {
                case kAudioUnitProperty_CocoaUI: return copyCocoaViewInfo(static_cast<AudioUnitCocoaViewInfo*>(outData));
                case kAudioUnitProperty_ParameterStringFromValue:
                    return stringFromValue(static_cast<AudioUnitParameterStringFromValue*>(outData));
                case kAudioUnitProperty_ParameterValueFromString:
                    return valueFromString(static_cast<AudioUnitParameterValueFromString*>(outData));
                case kQSDProperty_UserInterfaceSettings:
                    static_cast<QSDUserInterfaceSettings*>(outData)->mDark = mHostIO ? mHostIO->ui().mDark : 0;
                    return noErr;
                case kQSDProperty_LastPreset:
                    static_cast<QSDLastPreset*>(outData)->mPresetName = mLastPresetName;
                    return noErr;
                case kQSDProperty_ChannelsIn: *static_cast<UInt32*>(outData) = Input(0).NumberChannels(); return noErr;
                case kQSDProperty_ChannelsOut: *static_cast<UInt32*>(outData) = Output(0).NumberChannels(); return noErr;
                case kQSDProperty_MeteringResult:
                    if (!D.metered) break;
                    if (!IsInitialized() || !mEngine) return kAudioUnitErr_Uninitialized;
                    *static_cast<QSDMeteringResult*>(outData) = mEngine->getMeteringResult();
                    return noErr;
            }
        }
        return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
    }

    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, UInt32 inDataSize) override {
        if (inScope == kAudioUnitScope_Global) {
            if (inID == kQSDProperty_UserInterfaceSettings) {
                if (!inData || inDataSize < sizeof(QSDUserInterfaceSettings)) return kAudio_ParamError;
                if (mHostIO) mHostIO->updateWithDarkness(static_cast<const QSDUserInterfaceSettings*>(inData)->mDark);
                return noErr;
            }
            if (inID == kQSDProperty_LastPreset) {
                if (!inData || inDataSize < sizeof(QSDLastPreset)) return kAudio_ParamError;
                CFStringRef name = static_cast<const QSDLastPreset*>(inData)->mPresetName;
                if (!name || CFGetTypeID(name) != CFStringGetTypeID()) return kAudio_ParamError;
                keepPresetName(name);
                return noErr;
            }
        }
        return AUEffectBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
    }

    // ----- Saved state -----

    OSStatus SaveState(CFPropertyListRef* outData) override {
        const OSStatus status = AUEffectBase::SaveState(outData);
        if (status != noErr) return status;
        auto dict = (CFMutableDictionaryRef)(*outData);
        CFMutableDictionaryRef named = CFDictionaryCreateMutable(kCFAllocatorDefault, D.parameterCount,
                                                                 &kCFTypeDictionaryKeyCallBacks,
                                                                 &kCFTypeDictionaryValueCallBacks);
        for (UInt32 id = 0; id < D.parameterCount; ++id) {
            const float value = qsd::displayForm(D.rows[id], GetParameter(id));
            CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &value);
            CFDictionarySetValue(named, codenames()[id], number);
            CFRelease(number);
        }
        CFDictionarySetValue(dict, CFSTR("QSDSavedNamedParameters"), named);
        CFRelease(named);
        CFDictionarySetValue(dict, CFSTR("QSDSavedLastPreset"), mLastPresetName);
        return noErr;
    }

    OSStatus RestoreState(CFPropertyListRef inData) override {
        const OSStatus status = AUEffectBase::RestoreState(inData);
        if (status != noErr) return status;
        auto dict = static_cast<CFDictionaryRef>(inData);
        CFTypeRef named = CFDictionaryGetValue(dict, CFSTR("QSDSavedNamedParameters"));
        if (named && CFGetTypeID(named) == CFDictionaryGetTypeID()) {
            // Settle every final value first and store each once: a render push or an HQ forward
            // never sees the defaults in between (no HQ off-and-on for a state saved with HQ on).
            std::array<float, kMaxParameters> values;
            for (UInt32 id = 0; id < D.parameterCount; ++id) values[id] = D.rows[id].defaultValue;
            const auto* namedDict = static_cast<CFDictionaryRef>(named);
            const CFIndex count = CFDictionaryGetCount(namedDict);
            std::vector<const void*> keys(static_cast<size_t>(count)), numbers(static_cast<size_t>(count));
            CFDictionaryGetKeysAndValues(namedDict, keys.data(), numbers.data());
            for (CFIndex i = 0; i < count; ++i) {
                const int id = idOfCodename(static_cast<CFTypeRef>(keys[size_t(i)]));
                CFTypeRef number = static_cast<CFTypeRef>(numbers[size_t(i)]);
                if (id < 0 || !number || CFGetTypeID(number) != CFNumberGetTypeID()) continue;
                float value = 0;
                CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberFloat32Type, &value);
                values[size_t(id)] = qsd::storedForm(D.rows[id], value);
            }
            for (UInt32 id = 0; id < D.parameterCount; ++id) AUEffectBase::SetParameter(id, values[id]);
            if (D.hqParameter >= 0) forwardHQ(UInt32(D.hqParameter), values[size_t(D.hqParameter)]);
        }
        CFTypeRef preset = CFDictionaryGetValue(dict, CFSTR("QSDSavedLastPreset"));
        if (preset && CFGetTypeID(preset) == CFStringGetTypeID()) keepPresetName(static_cast<CFStringRef>(preset));
        return noErr;
    }

    QSDPublicDSP* engine() const { return mEngine.get(); }

    static const std::vector<CFStringRef>& codenames() {
        // Made once and kept for the life of the bundle (which is never unloaded).
        static const std::vector<CFStringRef>* names = [] {
            auto* v = new std::vector<CFStringRef>;
            for (UInt32 id = 0; id < D.parameterCount; ++id) v->push_back(qsd::copyCodename(D.rows[id].name));
            return v;
        }();
        return *names;
    }

private:
    static void PropertyChangeCallback(void* data, AudioUnitPropertyID property) {
        static_cast<QSDEffect*>(data)->PropertyChanged(property, kAudioUnitScope_Global, 0);
    }

    static bool supportsPair(UInt32 in, UInt32 out) {
        for (UInt32 i = 0; i < D.channelCount; ++i)
            if (UInt32(D.channels[i].inChannels) == in && UInt32(D.channels[i].outChannels) == out) return true;
        return false;
    }

    void forwardHQ(UInt32 id, float value) {
        if (D.hqParameter >= 0 && id == UInt32(D.hqParameter) && IsInitialized() && mEngine) mEngine->requestHQ(value);
    }

    int idOfCodename(CFTypeRef key) const {
        if (!key || CFGetTypeID(key) != CFStringGetTypeID()) return -1;
        const auto& names = codenames();
        for (UInt32 id = 0; id < D.parameterCount; ++id)
            if (names[id] && CFStringCompare(names[id], static_cast<CFStringRef>(key), 0) == kCFCompareEqualTo)
                return int(id);
        return -1;
    }

    // Takes its own reference before dropping the old one (the two may be the same string).
    void keepPresetName(CFStringRef name) {
        CFRetain(name);
        if (mLastPresetName) CFRelease(mLastPresetName);
        mLastPresetName = name;
    }

    OSStatus copyCocoaViewInfo(AudioUnitCocoaViewInfo* info) {
        CFStringRef identifier =
            CFStringCreateWithCString(kCFAllocatorDefault, D.bundleIdentifier, kCFStringEncodingUTF8);
        CFBundleRef bundle = CFBundleGetBundleWithIdentifier(identifier);
        CFRelease(identifier);
        if (!bundle) return fnfErr;
        CFStringRef className = CFStringCreateWithCString(kCFAllocatorDefault, D.viewFactoryClass, kCFStringEncodingUTF8);
        CFURLRef url = CFBundleCopyResourceURL(bundle, className, CFSTR("bundle"), nullptr);
        if (!url) {
            CFRelease(className);
            return fnfErr;
        }
        info->mCocoaAUViewBundleLocation = url;
        info->mCocoaAUViewClass[0] = className;
        return noErr;
    }

    OSStatus stringFromValue(AudioUnitParameterStringFromValue* p) {
        if (!p || !p->inValue) return kAudio_ParamError;
        float value = 0, lo = 0, hi = 0;
        if (p->inParamID < D.parameterCount) {
            const QSDParameterTableRow& row = D.rows[p->inParamID];
            value = qsd::displayForm(row, *p->inValue);
            lo = qsd::isMappedRow(row) ? row.physicalMin : row.minValue;
            hi = qsd::isMappedRow(row) ? row.physicalMax : row.maxValue;
        }
        value = std::isnan(value) ? lo : std::clamp(value, lo, hi);
        char text[64];
        qsd::formatParameterValue(value, text, sizeof text);
        p->outString = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
        return noErr;
    }

    OSStatus valueFromString(AudioUnitParameterValueFromString* p) {
        if (!p || !p->inString || CFGetTypeID(p->inString) != CFStringGetTypeID()) return kAudio_ParamError;
        const double value = CFStringGetDoubleValue(p->inString);
        p->outValue = p->inParamID < D.parameterCount ? qsd::storedForm(D.rows[p->inParamID], float(value)) : 0.0f;
        return noErr;
    }

    std::unique_ptr<QSDPublicDSP> mEngine;
    std::unique_ptr<QSDHostIO> mHostIO;
    CFStringRef mLastPresetName = nullptr;
};

// The two exports of an effect bundle: the Audio Component factory and the Component Manager entry.
#define QSD_EFFECT_EXPORTS(Class) QSD_EFFECT_EXPORTS_(Class)
#define QSD_EFFECT_EXPORTS_(Class)                                                                         \
    extern "C" __attribute__((visibility("default"))) AudioComponentPlugInInterface* Class##Factory(    \
        const AudioComponentDescription* inDesc) {                                                      \
        return AUBaseFactory<Class>::Factory(inDesc);                                                   \
    }                                                                                                   \
    extern "C" __attribute__((visibility("default"))) OSStatus Class##Entry(ComponentParameters* params, \
                                                                            Class* obj) {               \
        return ComponentEntryPoint<Class>::Dispatch(params, obj);                                       \
    }
