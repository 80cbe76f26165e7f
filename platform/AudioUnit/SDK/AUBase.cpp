#include "AUBase.h"

#include <CoreFoundation/CFData.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFNumber.h>
#include <CoreFoundation/CFString.h>
#include <QSDDenormals.h>

#include <algorithm>
#include <cstring>

// Saved-state "data" layout: the global element's parameters as consecutive 8-byte records, each a
// parameter id (UInt32) and the value's IEEE bits (Float32), both big-endian. A trailing partial
// record is ignored; ids the unit does not have are skipped.
namespace {

constexpr SInt32 kSavedStateVersion = 0;
constexpr std::size_t kStateRecordSize = 8;

void PutBigEndian32(UInt8* out, UInt32 value) {
    out[0] = UInt8(value >> 24);
    out[1] = UInt8(value >> 16);
    out[2] = UInt8(value >> 8);
    out[3] = UInt8(value);
}

UInt32 GetBigEndian32(const UInt8* in) {
    return (UInt32(in[0]) << 24) | (UInt32(in[1]) << 16) | (UInt32(in[2]) << 8) | UInt32(in[3]);
}

// Owns one CF reference.
class CFHolder {
public:
    explicit CFHolder(CFTypeRef ref = nullptr) noexcept : mRef(ref) {}
    ~CFHolder() {
        if (mRef) CFRelease(mRef);
    }
    CFHolder(const CFHolder&) = delete;
    CFHolder& operator=(const CFHolder&) = delete;
    CFTypeRef get() const noexcept { return mRef; }
    CFTypeRef release() noexcept { return std::exchange(mRef, nullptr); }

private:
    CFTypeRef mRef;
};

bool SetNumber(CFMutableDictionaryRef dict, const char* key, SInt32 value) {
    CFHolder number(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
    CFHolder keyString(CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8));
    if (!number.get() || !keyString.get()) return false;
    CFDictionarySetValue(dict, keyString.get(), number.get());
    return true;
}

// Looks a key up. Absent: NULL and true. Present with another type: false.
bool FindTyped(CFDictionaryRef dict, const char* key, CFTypeID type, CFTypeRef& outValue) {
    CFHolder keyString(CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8));
    if (!keyString.get()) throw OSStatus{memFullErr};
    outValue = CFDictionaryGetValue(dict, keyString.get());
    return !outValue || CFGetTypeID(outValue) == type;
}

// A number read as a 64-bit integer; false when it is not a whole number in range.
bool GetInteger(CFTypeRef number, SInt64& outValue) {
    SInt64 value = 0;
    if (!CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &value)) return false;
    outValue = value;
    return true;
}

template <class T>
bool SizeFits(UInt32 inDataSize) {
    return inDataSize >= sizeof(T);
}

}  // namespace

AUBase::AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
               UInt32 numGroupElements)
    : ComponentBase(inInstance) {
    mGlobalScope.Initialize(this, kAudioUnitScope_Global, 1);
    mInputScope.Initialize(this, kAudioUnitScope_Input, numInputElements);
    mOutputScope.Initialize(this, kAudioUnitScope_Output, numOutputElements);
    mGroupScope.Initialize(this, kAudioUnitScope_Group, numGroupElements);
}

AUBase::~AUBase() {
    if (mPresentPresetName) CFRelease(mPresentPresetName);
}

void AUBase::PostConstructor() { CreateElements(); }

// Cleanup must run while the derived object is whole, so it happens here and not in ~AUBase.
void AUBase::PreDestructor() { DoCleanup(); }

// ----- Lifecycle -----

OSStatus AUBase::DoInitialize() {
    if (IsInitialized()) return noErr;
    const AUIOElement* input = GetIOElement(kAudioUnitScope_Input, 0);
    const AUIOElement* output = GetIOElement(kAudioUnitScope_Output, 0);
    if (input && output) {
        const SInt32 numIn = SInt32(input->NumberChannels());
        const SInt32 numOut = SInt32(output->NumberChannels());
        const AUChannelInfo* table = nullptr;
        const UInt32 count = SupportedNumChannels(&table);
        if (count > 0 && table) {
            bool found = false;
            for (UInt32 i = 0; i < count && !found; ++i) {
                const SInt32 in = table[i].inChannels;
                const SInt32 out = table[i].outChannels;
                if (in == -1 && out == -1)
                    found = numIn == numOut;
                else
                    found = (in < 0 || in == numIn) && (out < 0 || out == numOut);
            }
            if (!found) return kAudioUnitErr_FormatNotSupported;
        }
        // One rate throughout: the effects of this family do not convert rates.
        if (input->GetStreamFormat().mSampleRate != output->GetStreamFormat().mSampleRate)
            return kAudioUnitErr_FormatNotSupported;
    }
    const OSStatus status = Initialize();
    if (status == noErr) mInitialized.store(true, std::memory_order_release);
    return status;
}

void AUBase::DoCleanup() {
    if (!IsInitialized()) return;
    Cleanup();
    mInitialized.store(false, std::memory_order_release);
}

OSStatus AUBase::DoReset(AudioUnitScope inScope, AudioUnitElement inElement) { return Reset(inScope, inElement); }

OSStatus AUBase::Reset(AudioUnitScope, AudioUnitElement) { return noErr; }

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* inTimeStamp,
                          UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    if (!IsInitialized()) return kAudioUnitErr_Uninitialized;
    if (inNumberFrames > GetMaxFramesPerSlice()) return kAudioUnitErr_TooManyFramesToProcess;
    if (!ioData) return kAudio_ParamError;
    if (!GetOutput(inBusNumber)) return kAudioUnitErr_InvalidElement;
    static const AudioTimeStamp kNoTime = {};
    const qsd::ScopedFlushDenormals flushDenormals;
    return AUCallCatching([&] {
        return RenderBus(ioActionFlags, inTimeStamp ? *inTimeStamp : kNoTime, inBusNumber, inNumberFrames, *ioData);
    });
}

OSStatus AUBase::RenderBus(AudioUnitRenderActionFlags&, const AudioTimeStamp&, UInt32, UInt32, AudioBufferList&) {
    return unimpErr;
}

// ----- Scopes and elements -----

AUScope* AUBase::FindScope(AudioUnitScope inScope) noexcept {
    switch (inScope) {
        case kAudioUnitScope_Global:
            return &mGlobalScope;
        case kAudioUnitScope_Input:
            return &mInputScope;
        case kAudioUnitScope_Output:
            return &mOutputScope;
        case kAudioUnitScope_Group:
            return &mGroupScope;
        default:
            return nullptr;
    }
}

AUScope& AUBase::GetScope(AudioUnitScope inScope) {
    if (AUScope* scope = FindScope(inScope)) return *scope;
    throw OSStatus{kAudioUnitErr_InvalidScope};
}

AUElement* AUBase::GetElement(AudioUnitScope inScope, AudioUnitElement inElement) noexcept {
    AUScope* scope = FindScope(inScope);
    return scope ? scope->GetElement(inElement) : nullptr;
}

AUIOElement* AUBase::GetIOElement(AudioUnitScope inScope, AudioUnitElement inElement) noexcept {
    AUScope* scope = FindScope(inScope);
    return scope ? scope->GetIOElement(inElement) : nullptr;
}

AUInputElement* AUBase::GetInput(UInt32 inElement) noexcept {
    return static_cast<AUInputElement*>(mInputScope.GetElement(inElement));
}

AUOutputElement* AUBase::GetOutput(UInt32 inElement) noexcept {
    return static_cast<AUOutputElement*>(mOutputScope.GetElement(inElement));
}

AUInputElement& AUBase::Input(UInt32 inElement) {
    if (AUInputElement* element = GetInput(inElement)) return *element;
    throw OSStatus{kAudioUnitErr_InvalidElement};
}

AUOutputElement& AUBase::Output(UInt32 inElement) {
    if (AUOutputElement* element = GetOutput(inElement)) return *element;
    throw OSStatus{kAudioUnitErr_InvalidElement};
}

Float64 AUBase::GetSampleRate() const noexcept {
    const AUIOElement* output = mOutputScope.GetIOElement(0);
    return output ? output->GetStreamFormat().mSampleRate : kDefaultSampleRate;
}

void AUBase::SetMaxFramesPerSlice(UInt32 inMaxFrames) {
    mMaxFramesPerSlice.store(inMaxFrames, std::memory_order_relaxed);
    PropertyChanged(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
}

// ----- Parameters -----

OSStatus AUBase::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue& outValue) {
    AUScope* scope = FindScope(inScope);
    if (!scope) return kAudioUnitErr_InvalidScope;
    AUElement* element = scope->GetElement(inElement);
    if (!element) return kAudioUnitErr_InvalidElement;
    if (!element->HasParameterID(inID)) return kAudioUnitErr_InvalidParameter;
    outValue = element->GetParameter(inID);
    return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue inValue, UInt32) {
    AUScope* scope = FindScope(inScope);
    if (!scope) return kAudioUnitErr_InvalidScope;
    AUElement* element = scope->GetElement(inElement);
    if (!element) return kAudioUnitErr_InvalidElement;
    if (!element->HasParameterID(inID)) return kAudioUnitErr_InvalidParameter;
    element->SetParameter(inID, inValue);
    return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::CopyClumpName(AudioUnitScope, UInt32, UInt32, CFStringRef*) { return kAudioUnitErr_InvalidProperty; }

UInt32 AUBase::SupportedNumChannels(const AUChannelInfo**) { return 0; }

// ----- Scheduled parameters -----

OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents) {
    if (!inEvents && inNumEvents > 0) return kAudio_ParamError;
    // Check every event before keeping any, so a bad list changes nothing.
    for (UInt32 i = 0; i < inNumEvents; ++i) {
        const AudioUnitParameterEvent& event = inEvents[i];
        const AUElement* element = GetElement(event.scope, event.element);
        if (!element || !element->HasParameterID(event.parameter)) return kAudioUnitErr_InvalidParameter;
        if (event.eventType != kParameterEvent_Immediate && event.eventType != kParameterEvent_Ramped)
            return kAudio_ParamError;
    }
    for (UInt32 i = 0; i < inNumEvents; ++i) {
        const AudioUnitParameterEvent& in = inEvents[i];
        ScheduledEvent event = {0, in.scope, in.element, in.parameter, 0.0f};
        if (in.eventType == kParameterEvent_Immediate) {
            event.offset = in.eventValues.immediate.bufferOffset;
            event.value = in.eventValues.immediate.value;
        } else {
            // Ramps are approximated by their start value from their start on.
            event.offset = UInt32(std::max<SInt32>(in.eventValues.ramp.startBufferOffset, 0));
            event.value = in.eventValues.ramp.startValue;
        }
        if (mNumScheduledEvents == kMaxScheduledEvents) {
            ApplyEvent(event);
            continue;
        }
        // Keep the list ordered by offset; events of equal offset keep their order.
        UInt32 at = mNumScheduledEvents;
        while (at > 0 && mScheduledEvents[at - 1].offset > event.offset) {
            mScheduledEvents[at] = mScheduledEvents[at - 1];
            --at;
        }
        mScheduledEvents[at] = event;
        ++mNumScheduledEvents;
    }
    return noErr;
}

void AUBase::ApplyEvent(const ScheduledEvent& event) noexcept {
    if (AUElement* element = GetElement(event.scope, event.element))
        element->SetParameter(event.parameter, event.value);
}

OSStatus AUBase::ProcessForScheduledParams(UInt32 inFramesToProcess, void* inUserData) {
    const UInt32 count = mNumScheduledEvents;
    UInt32 next = 0;
    UInt32 start = 0;
    OSStatus status = noErr;
    do {
        while (next < count && mScheduledEvents[next].offset <= start) ApplyEvent(mScheduledEvents[next++]);
        const UInt32 end = (next < count && mScheduledEvents[next].offset < inFramesToProcess)
                               ? mScheduledEvents[next].offset
                               : inFramesToProcess;
        if (end > start) status = ProcessScheduledSlice(inUserData, start, end - start, inFramesToProcess);
        start = end;
    } while (status == noErr && start < inFramesToProcess);
    // Events at or beyond the end of this buffer (and those left after an error) still take effect.
    while (next < count) ApplyEvent(mScheduledEvents[next++]);
    mNumScheduledEvents = 0;
    return status;
}

OSStatus AUBase::ProcessScheduledSlice(void*, UInt32, UInt32, UInt32) { return unimpErr; }

// ----- Property listeners -----

OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inUserData) {
    if (!inProc) return kAudio_ParamError;
    const std::lock_guard<std::mutex> lock(mHostMutex);
    const UInt32 inUse = mListenerSlotsInUse.load(std::memory_order_relaxed);
    UInt32 slot = inUse;
    for (UInt32 i = 0; i < inUse; ++i) {
        ListenerEntry entry{};
        if (mListeners[i].TryLoad(entry) && !entry.proc) {
            slot = i;
            break;
        }
    }
    if (slot == kMaxPropertyListeners) return memFullErr;
    mListeners[slot].Store(ListenerEntry{inID, inProc, inUserData});
    // The entry is complete before the render thread can see the slot.
    if (slot == inUse) mListenerSlotsInUse.store(inUse + 1, std::memory_order_release);
    return noErr;
}

OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                        void* inUserData, bool matchUserData) {
    const std::lock_guard<std::mutex> lock(mHostMutex);
    const UInt32 inUse = mListenerSlotsInUse.load(std::memory_order_relaxed);
    for (UInt32 i = 0; i < inUse; ++i) {
        ListenerEntry entry{};
        if (!mListeners[i].TryLoad(entry) || !entry.proc) continue;
        if (entry.id == inID && entry.proc == inProc && (!matchUserData || entry.userData == inUserData))
            mListeners[i].Store(ListenerEntry{});
    }
    return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement) {
    const UInt32 inUse = mListenerSlotsInUse.load(std::memory_order_acquire);
    for (UInt32 i = 0; i < inUse; ++i) {
        ListenerEntry entry{};
        if (mListeners[i].TryLoad(entry) && entry.proc && entry.id == inID)
            entry.proc(entry.userData, GetComponentInstance(), inID, inScope, inElement);
    }
}

// ----- Host callbacks -----

OSStatus AUBase::CallHostTransportState(Boolean* outIsPlaying, Boolean* outTransportStateChanged,
                                        Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                        Float64* outCycleStartBeat, Float64* outCycleEndBeat) {
    HostCallbackInfo info{};
    if (!mHostCallbacks.TryLoad(info) || !info.transportStateProc) return -1;
    return info.transportStateProc(info.hostUserData, outIsPlaying, outTransportStateChanged,
                                   outCurrentSampleInTimeLine, outIsCycling, outCycleStartBeat, outCycleEndBeat);
}

OSStatus AUBase::CallHostBeatAndTempo(Float64* outCurrentBeat, Float64* outCurrentTempo) {
    HostCallbackInfo info{};
    if (!mHostCallbacks.TryLoad(info) || !info.beatAndTempoProc) return -1;
    return info.beatAndTempoProc(info.hostUserData, outCurrentBeat, outCurrentTempo);
}

// ----- Preset name -----

CFStringRef AUBase::CopyPresentPresetName() const {
    const std::lock_guard<std::mutex> lock(mHostMutex);
    CFStringRef name = mPresentPresetName ? mPresentPresetName : CFSTR("Untitled");
    CFRetain(name);
    return name;
}

void AUBase::SetPresentPresetName(CFStringRef inName) {
    if (inName) CFRetain(inName);
    CFStringRef previous = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mHostMutex);
        previous = std::exchange(mPresentPresetName, inName);
    }
    if (previous) CFRelease(previous);
}

// ----- Saved state -----

OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    if (!outData) return kAudio_ParamError;
    CFHolder dict(CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                            &kCFTypeDictionaryValueCallBacks));
    if (!dict.get()) return memFullErr;
    auto* mutableDict = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(dict.get()));
    const AudioComponentDescription& desc = GetComponentDescription();
    if (!SetNumber(mutableDict, kAUPresetVersionKey, kSavedStateVersion) ||
        !SetNumber(mutableDict, kAUPresetTypeKey, SInt32(desc.componentType)) ||
        !SetNumber(mutableDict, kAUPresetSubtypeKey, SInt32(desc.componentSubType)) ||
        !SetNumber(mutableDict, kAUPresetManufacturerKey, SInt32(desc.componentManufacturer)))
        return memFullErr;

    const AUElement* globals = Globals();
    const UInt32 count = globals->GetNumberOfParameters();
    CFHolder data(CFDataCreateMutable(kCFAllocatorDefault, 0));
    if (!data.get()) return memFullErr;
    auto* mutableData = const_cast<CFMutableDataRef>(static_cast<CFDataRef>(data.get()));
    CFDataSetLength(mutableData, CFIndex(count * kStateRecordSize));
    UInt8* bytes = CFDataGetMutableBytePtr(mutableData);
    for (UInt32 id = 0; id < count; ++id) {
        const Float32 value = globals->GetParameter(id);
        UInt32 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        PutBigEndian32(bytes + id * kStateRecordSize, id);
        PutBigEndian32(bytes + id * kStateRecordSize + 4, bits);
    }
    CFDictionarySetValue(mutableDict, CFSTR(kAUPresetDataKey), data.get());

    CFHolder name(CopyPresentPresetName());
    CFDictionarySetValue(mutableDict, CFSTR(kAUPresetNameKey), name.get());

    *outData = dict.release();
    return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef inData) {
    if (!inData || CFGetTypeID(inData) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    const auto dict = static_cast<CFDictionaryRef>(inData);

    // Validate everything before changing anything.
    CFTypeRef version = nullptr;
    if (!FindTyped(dict, kAUPresetVersionKey, CFNumberGetTypeID(), version) || !version)
        return kAudioUnitErr_InvalidPropertyValue;
    SInt64 versionValue = 0;
    if (!GetInteger(version, versionValue) || versionValue != kSavedStateVersion)
        return kAudioUnitErr_InvalidPropertyValue;

    const AudioComponentDescription& desc = GetComponentDescription();
    const struct {
        const char* key;
        OSType expected;
    } identity[] = {{kAUPresetTypeKey, desc.componentType},
                    {kAUPresetSubtypeKey, desc.componentSubType},
                    {kAUPresetManufacturerKey, desc.componentManufacturer}};
    for (const auto& field : identity) {
        CFTypeRef number = nullptr;
        SInt64 value = 0;
        if (!FindTyped(dict, field.key, CFNumberGetTypeID(), number) || !number || !GetInteger(number, value))
            return kAudioUnitErr_InvalidPropertyValue;
        // Codes are written as signed 32-bit numbers; accept their unsigned spelling too.
        if (UInt32(value) != field.expected || value < INT32_MIN || value > SInt64(UINT32_MAX))
            return kAudioUnitErr_InvalidPropertyValue;
    }

    CFTypeRef data = nullptr;
    CFTypeRef name = nullptr;
    if (!FindTyped(dict, kAUPresetDataKey, CFDataGetTypeID(), data) ||
        !FindTyped(dict, kAUPresetNameKey, CFStringGetTypeID(), name))
        return kAudioUnitErr_InvalidPropertyValue;

    if (data) {
        const auto blob = static_cast<CFDataRef>(data);
        const std::size_t records = std::size_t(CFDataGetLength(blob)) / kStateRecordSize;
        const UInt8* bytes = CFDataGetBytePtr(blob);
        for (std::size_t i = 0; i < records; ++i) {
            const UInt32 id = GetBigEndian32(bytes + i * kStateRecordSize);
            const UInt32 bits = GetBigEndian32(bytes + i * kStateRecordSize + 4);
            Float32 value = 0.0f;
            std::memcpy(&value, &bits, sizeof value);
            if (Globals()->HasParameterID(id)) SetParameter(id, kAudioUnitScope_Global, 0, value, 0);
        }
    }
    if (name) SetPresentPresetName(static_cast<CFStringRef>(name));
    return noErr;
}

// ----- Stream formats -----

bool AUBase::ValidFormat(AudioUnitScope, AudioUnitElement, const CAStreamBasicDescription& inNewFormat) {
    return inNewFormat.IsCanonicalNonInterleavedFloat(kMaxChannels);
}

OSStatus AUBase::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement, const CAStreamBasicDescription&,
                                    const CAStreamBasicDescription& inNewFormat) {
    AUIOElement* element = GetIOElement(inScope, inElement);
    if (!element) return kAudioUnitErr_InvalidElement;
    element->SetStreamFormat(inNewFormat);
    return noErr;
}

OSStatus AUBase::SetStreamFormatOf(AudioUnitScope inScope, AudioUnitElement inElement,
                                   const CAStreamBasicDescription& inFormat) {
    AUIOElement* element = GetIOElement(inScope, inElement);
    if (!element) return kAudioUnitErr_InvalidElement;
    if (IsInitialized()) return kAudioUnitErr_Initialized;
    if (!ValidFormat(inScope, inElement, inFormat)) return kAudioUnitErr_FormatNotSupported;
    const CAStreamBasicDescription previous = element->GetStreamFormat();
    if (OSStatus status = ChangeStreamFormat(inScope, inElement, previous, inFormat)) return status;
    PropertyChanged(kAudioUnitProperty_StreamFormat, inScope, inElement);
    return noErr;
}

// ----- Properties -----

OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::BuiltInPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     UInt32& outDataSize, Boolean& outWritable, bool& outHandled) {
    outHandled = true;
    auto globalOnly = [&](UInt32 size, bool writable) -> OSStatus {
        if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
        outDataSize = size;
        outWritable = writable;
        return noErr;
    };
    auto ioElement = [&](UInt32 size, bool writable, bool inputOnly) -> OSStatus {
        if (inScope != kAudioUnitScope_Input && (inputOnly || inScope != kAudioUnitScope_Output))
            return kAudioUnitErr_InvalidScope;
        if (!GetIOElement(inScope, inElement)) return kAudioUnitErr_InvalidElement;
        outDataSize = size;
        outWritable = writable;
        return noErr;
    };
    switch (inID) {
        case kAudioUnitProperty_ClassInfo:
            return globalOnly(sizeof(CFPropertyListRef), true);
        case kAudioUnitProperty_MakeConnection:
            return ioElement(sizeof(AudioUnitConnection), true, true);
        case kAudioUnitProperty_SampleRate:
            return ioElement(sizeof(Float64), true, false);
        case kAudioUnitProperty_StreamFormat:
            return ioElement(sizeof(AudioStreamBasicDescription), true, false);
        case kAudioUnitProperty_SetRenderCallback:
            return ioElement(sizeof(AURenderCallbackStruct), true, true);
        case kAudioUnitProperty_ParameterList: {
            AUScope* scope = FindScope(inScope);
            if (!scope) return kAudioUnitErr_InvalidScope;
            const AUElement* element = scope->GetElement(inElement);
            if (!element) return kAudioUnitErr_InvalidElement;
            outDataSize = element->GetNumberOfParameters() * UInt32(sizeof(AudioUnitParameterID));
            outWritable = false;
            return noErr;
        }
        case kAudioUnitProperty_ParameterInfo:
            if (!FindScope(inScope)) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof(AudioUnitParameterInfo);
            outWritable = false;
            return noErr;
        case kAudioUnitProperty_ElementCount:
            if (!FindScope(inScope)) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof(UInt32);
            outWritable = false;
            return noErr;
        case kAudioUnitProperty_Latency:
            return globalOnly(sizeof(Float64), false);
        case kAudioUnitProperty_SupportedNumChannels: {
            const UInt32 count = SupportedNumChannels(nullptr);
            if (count == 0) return kAudioUnitErr_InvalidProperty;
            return globalOnly(count * UInt32(sizeof(AUChannelInfo)), false);
        }
        case kAudioUnitProperty_MaximumFramesPerSlice:
            return globalOnly(sizeof(UInt32), true);
        case kAudioUnitProperty_ParameterValueStrings: {
            if (OSStatus status = GetParameterValueStrings(inScope, inElement, nullptr)) return status;
            outDataSize = sizeof(CFArrayRef);
            outWritable = false;
            return noErr;
        }
        case kAudioUnitProperty_TailTime:
            if (!SupportsTail()) return kAudioUnitErr_InvalidProperty;
            return globalOnly(sizeof(Float64), false);
        case kAudioUnitProperty_HostCallbacks:
            return globalOnly(sizeof(HostCallbackInfo), true);
        case kAudioUnitProperty_ParameterClumpName:
            outDataSize = sizeof(AudioUnitParameterNameInfo);
            outWritable = false;
            return noErr;
        case kAudioUnitProperty_PresentPreset:
            return globalOnly(sizeof(AUPreset), true);
        default:
            outHandled = false;
            return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                         UInt32& outDataSize, Boolean& outWritable) {
    outDataSize = 0;
    outWritable = false;
    bool handled = false;
    const OSStatus status = BuiltInPropertyInfo(inID, inScope, inElement, outDataSize, outWritable, handled);
    if (handled) return status;
    return GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUBase::BuiltInGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                    void* outData) {
    switch (inID) {
        case kAudioUnitProperty_ClassInfo:
            return SaveState(static_cast<CFPropertyListRef*>(outData));
        case kAudioUnitProperty_MakeConnection: {
            const AudioUnitConnection connection = Input(inElement).GetConnection();
            std::memcpy(outData, &connection, sizeof connection);
            return noErr;
        }
        case kAudioUnitProperty_SampleRate: {
            const Float64 rate = GetIOElement(inScope, inElement)->GetStreamFormat().mSampleRate;
            std::memcpy(outData, &rate, sizeof rate);
            return noErr;
        }
        case kAudioUnitProperty_StreamFormat: {
            const AudioStreamBasicDescription& format = GetIOElement(inScope, inElement)->GetStreamFormat();
            std::memcpy(outData, &format, sizeof format);
            return noErr;
        }
        case kAudioUnitProperty_SetRenderCallback:
            return kAudioUnitErr_InvalidProperty;  // write-only
        case kAudioUnitProperty_ParameterList:
            GetElement(inScope, inElement)->GetParameterList(static_cast<AudioUnitParameterID*>(outData));
            return noErr;
        case kAudioUnitProperty_ParameterInfo: {
            AudioUnitParameterInfo info;
            std::memset(&info, 0, sizeof info);
            if (OSStatus status = GetParameterInfo(inScope, inElement, info)) return status;
            std::memcpy(outData, &info, sizeof info);
            return noErr;
        }
        case kAudioUnitProperty_ElementCount: {
            const UInt32 count = GetScope(inScope).GetNumberOfElements();
            std::memcpy(outData, &count, sizeof count);
            return noErr;
        }
        case kAudioUnitProperty_Latency: {
            const Float64 latency = GetLatency();
            std::memcpy(outData, &latency, sizeof latency);
            return noErr;
        }
        case kAudioUnitProperty_SupportedNumChannels: {
            const AUChannelInfo* table = nullptr;
            const UInt32 count = SupportedNumChannels(&table);
            if (!table) return kAudioUnitErr_InvalidProperty;
            std::memcpy(outData, table, count * sizeof(AUChannelInfo));
            return noErr;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice: {
            const UInt32 frames = GetMaxFramesPerSlice();
            std::memcpy(outData, &frames, sizeof frames);
            return noErr;
        }
        case kAudioUnitProperty_ParameterValueStrings: {
            CFArrayRef strings = nullptr;
            if (OSStatus status = GetParameterValueStrings(inScope, inElement, &strings)) return status;
            std::memcpy(outData, &strings, sizeof strings);
            return noErr;
        }
        case kAudioUnitProperty_TailTime: {
            const Float64 tail = GetTailTime();
            std::memcpy(outData, &tail, sizeof tail);
            return noErr;
        }
        case kAudioUnitProperty_HostCallbacks: {
            HostCallbackInfo info{};
            mHostCallbacks.TryLoad(info);
            std::memcpy(outData, &info, sizeof info);
            return noErr;
        }
        case kAudioUnitProperty_ParameterClumpName: {
            auto* nameInfo = static_cast<AudioUnitParameterNameInfo*>(outData);
            nameInfo->outName = nullptr;
            return CopyClumpName(inScope, nameInfo->inID, UInt32(nameInfo->inDesiredLength), &nameInfo->outName);
        }
        case kAudioUnitProperty_PresentPreset: {
            AUPreset preset{};
            {
                const std::lock_guard<std::mutex> lock(mHostMutex);
                preset.presetNumber = mPresentPresetNumber;
            }
            preset.presetName = CopyPresentPresetName();  // the caller releases it
            std::memcpy(outData, &preset, sizeof preset);
            return noErr;
        }
        default:
            return GetProperty(inID, inScope, inElement, outData);
    }
}

OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     void* outData, UInt32* ioDataSize) {
    if (!ioDataSize) return kAudio_ParamError;
    UInt32 size = 0;
    Boolean writable = false;
    if (OSStatus status = DispatchGetPropertyInfo(inID, inScope, inElement, size, writable)) return status;
    if (!outData) {
        *ioDataSize = size;
        return noErr;
    }
    if (*ioDataSize < size) return kAudio_ParamError;
    bool handled = false;
    UInt32 ignoredSize = 0;
    Boolean ignoredWritable = false;
    BuiltInPropertyInfo(inID, inScope, inElement, ignoredSize, ignoredWritable, handled);
    const OSStatus status = handled ? BuiltInGetProperty(inID, inScope, inElement, outData)
                                    : GetProperty(inID, inScope, inElement, outData);
    if (status == noErr) *ioDataSize = size;
    return status;
}

OSStatus AUBase::BuiltInSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                    const void* inData, UInt32 inDataSize, bool& outHandled) {
    outHandled = true;
    UInt32 size = 0;
    Boolean writable = false;
    bool known = false;
    const OSStatus infoStatus = BuiltInPropertyInfo(inID, inScope, inElement, size, writable, known);
    if (!known) {
        outHandled = false;
        return kAudioUnitErr_InvalidProperty;
    }
    if (infoStatus) return infoStatus;
    if (!writable) return kAudioUnitErr_PropertyNotWritable;

    switch (inID) {
        case kAudioUnitProperty_ClassInfo: {
            if (!inData || !SizeFits<CFPropertyListRef>(inDataSize)) return kAudio_ParamError;
            CFPropertyListRef state = nullptr;
            std::memcpy(&state, inData, sizeof state);
            if (OSStatus status = RestoreState(state)) return status;
            PropertyChanged(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0);
            PropertyChanged(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
            return noErr;
        }
        case kAudioUnitProperty_MakeConnection: {
            if (!inData || !SizeFits<AudioUnitConnection>(inDataSize)) return kAudio_ParamError;
            AudioUnitConnection connection{};
            std::memcpy(&connection, inData, sizeof connection);
            {
                const std::lock_guard<std::mutex> lock(mHostMutex);
                Input(inElement).SetConnection(connection);
            }
            PropertyChanged(inID, inScope, inElement);
            return noErr;
        }
        case kAudioUnitProperty_SetRenderCallback: {
            AURenderCallbackStruct callback{};
            if (inData) {  // NULL clears the callback
                if (!SizeFits<AURenderCallbackStruct>(inDataSize)) return kAudio_ParamError;
                std::memcpy(&callback, inData, sizeof callback);
            }
            {
                const std::lock_guard<std::mutex> lock(mHostMutex);
                Input(inElement).SetInputCallback(callback.inputProc, callback.inputProcRefCon);
            }
            PropertyChanged(inID, inScope, inElement);
            return noErr;
        }
        case kAudioUnitProperty_SampleRate: {
            if (!inData || !SizeFits<Float64>(inDataSize)) return kAudio_ParamError;
            CAStreamBasicDescription format = GetIOElement(inScope, inElement)->GetStreamFormat();
            std::memcpy(&format.mSampleRate, inData, sizeof(Float64));
            return SetStreamFormatOf(inScope, inElement, format);
        }
        case kAudioUnitProperty_StreamFormat: {
            if (!inData || !SizeFits<AudioStreamBasicDescription>(inDataSize)) return kAudio_ParamError;
            AudioStreamBasicDescription format;
            std::memcpy(&format, inData, sizeof format);
            return SetStreamFormatOf(inScope, inElement, CAStreamBasicDescription(format));
        }
        case kAudioUnitProperty_MaximumFramesPerSlice: {
            if (!inData || !SizeFits<UInt32>(inDataSize)) return kAudio_ParamError;
            if (IsInitialized()) return kAudioUnitErr_Initialized;
            UInt32 frames = 0;
            std::memcpy(&frames, inData, sizeof frames);
            if (frames == 0) return kAudioUnitErr_InvalidPropertyValue;
            SetMaxFramesPerSlice(frames);
            return noErr;
        }
        case kAudioUnitProperty_HostCallbacks: {
            // Older hosts pass a shorter structure: the missing callbacks are NULL.
            HostCallbackInfo info{};
            if (inData) std::memcpy(&info, inData, std::min<std::size_t>(inDataSize, sizeof info));
            const std::lock_guard<std::mutex> lock(mHostMutex);
            mHostCallbacks.Store(info);
            return noErr;
        }
        case kAudioUnitProperty_PresentPreset: {
            if (!inData || !SizeFits<AUPreset>(inDataSize)) return kAudio_ParamError;
            AUPreset preset{};
            std::memcpy(&preset, inData, sizeof preset);
            if (!preset.presetName || CFGetTypeID(preset.presetName) != CFStringGetTypeID())
                return kAudioUnitErr_InvalidPropertyValue;
            SetPresentPresetName(preset.presetName);
            {
                const std::lock_guard<std::mutex> lock(mHostMutex);
                mPresentPresetNumber = preset.presetNumber;
            }
            PropertyChanged(inID, inScope, inElement);
            return noErr;
        }
        default:
            return kAudioUnitErr_PropertyNotWritable;
    }
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     const void* inData, UInt32 inDataSize) {
    bool handled = false;
    const OSStatus status = BuiltInSetProperty(inID, inScope, inElement, inData, inDataSize, handled);
    if (handled) return status;
    return SetProperty(inID, inScope, inElement, inData, inDataSize);
}
