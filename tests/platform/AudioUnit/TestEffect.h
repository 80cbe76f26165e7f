// A small effect on the SDK for the tests: three global parameters (0 gain, 1 on/off, 2 mode),
// channel pairs (1,1) (1,2) (2,2), a property that throws on request, and a record of every
// ProcessBufferLists call (fixed storage, so the render path stays free of allocation).
// TestUnit opens one through the standard factory and calls it only through the plug-in
// interface's Lookup methods, as a host would.
#pragma once
#include <AUEffectBase.h>
#include <AUPlugInDispatch.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace autest {

constexpr OSType kTestSubType = 0x74657374;       // 'test'
constexpr OSType kTestManufacturer = 0x51534454;  // 'QSDT'
inline const AudioComponentDescription kTestDescription = {kAudioUnitType_Effect, kTestSubType, kTestManufacturer, 0,
                                                           0};

// Custom properties of the test effect.
enum : AudioUnitPropertyID {
    kTestProperty_Counter = 64100,  // UInt32, read-only
    kTestProperty_Throws = 64101,   // GetProperty throws what `throwKind` says
};
enum class ThrowKind { None, Runtime, Status, BadAlloc };

struct ProcessCall {
    UInt32 frames;
    UInt32 inBuffers;
    UInt32 outBuffers;
    const void* in0;
    void* out0;
    const void* in1;
    void* out1;
    Float32 gain;  // parameter 0 as seen during the call
    bool flushToZero;
};

// Counts the base-class calls that must happen on the whole derived object.
struct LifecycleCounts {
    int initialize = 0;
    int cleanup = 0;
    int reset = 0;
    int destroyed = 0;
};
inline LifecycleCounts gCounts;

class TestEffect : public AUEffectBase {
public:
    static constexpr UInt32 kNumParameters = 3;
    static inline bool sThrowInConstructor = false;

    explicit TestEffect(AudioComponentInstance instance) : AUEffectBase(instance, true) {
        if (sThrowInConstructor) throw std::runtime_error("constructor refused");
        CreateElements();
        Globals()->UseIndexedParameters(kNumParameters);
        for (AudioUnitParameterID id = 0; id < kNumParameters; ++id) {
            AudioUnitParameterInfo info{};
            GetParameterInfo(kAudioUnitScope_Global, id, info);
            SetParameter(id, info.defaultValue);
        }
    }
    ~TestEffect() override { ++gCounts.destroyed; }

    OSStatus Version() override { return 0x10102; }
    OSStatus Initialize() override {
        ++gCounts.initialize;
        return AUEffectBase::Initialize();
    }
    void Cleanup() override {
        ++gCounts.cleanup;
        AUEffectBase::Cleanup();
    }
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override {
        ++gCounts.reset;
        return AUEffectBase::Reset(scope, element);
    }
    Float64 GetLatency() override { return 0.01; }
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override {
        static const AUChannelInfo kChannels[] = {{1, 1}, {1, 2}, {2, 2}};
        if (outInfo) *outInfo = kChannels;
        return 3;
    }
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) override {
        if (scope != kAudioUnitScope_Global || id >= kNumParameters) return kAudioUnitErr_InvalidParameter;
        static const struct {
            const char* name;
            AudioUnitParameterUnit unit;
            Float32 min, max, def;
        } kRows[] = {{"Gain", kAudioUnitParameterUnit_LinearGain, 0, 4, 1},
                     {"On/Off", kAudioUnitParameterUnit_Boolean, 0, 1, 1},
                     {"Mode", kAudioUnitParameterUnit_Indexed, 0, 2, 0}};
        std::strncpy(info.name, kRows[id].name, sizeof info.name - 1);
        info.unit = kRows[id].unit;
        info.minValue = kRows[id].min;
        info.maxValue = kRows[id].max;
        info.defaultValue = kRows[id].def;
        info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        if (id == 2) info.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
        return noErr;
    }
    OSStatus GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID id, CFArrayRef* outStrings) override {
        if (id != 2) return kAudioUnitErr_InvalidProperty;
        if (outStrings) {
            const void* names[] = {CFSTR("Soft"), CFSTR("Medium"), CFSTR("Hard")};
            *outStrings = CFArrayCreate(kCFAllocatorDefault, names, 3, &kCFTypeArrayCallBacks);
        }
        return noErr;
    }
    OSStatus CopyClumpName(AudioUnitScope, UInt32 clumpID, UInt32, CFStringRef* outName) override {
        if (clumpID != 1) return kAudioUnitErr_InvalidProperty;
        *outName = CFSTR("Main");
        CFRetain(*outName);
        return noErr;
    }
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32& size,
                             Boolean& writable) override {
        if (scope == kAudioUnitScope_Global && (id == kTestProperty_Counter || id == kTestProperty_Throws)) {
            size = sizeof(UInt32);
            writable = false;
            return noErr;
        }
        return AUEffectBase::GetPropertyInfo(id, scope, element, size, writable);
    }
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data) override {
        if (scope == kAudioUnitScope_Global && id == kTestProperty_Counter) {
            *static_cast<UInt32*>(data) = 0xC0FFEE;
            return noErr;
        }
        if (scope == kAudioUnitScope_Global && id == kTestProperty_Throws) {
            switch (throwKind) {
                case ThrowKind::Runtime:
                    throw std::runtime_error("property failed");
                case ThrowKind::Status:
                    throw OSStatus{-12345};
                case ThrowKind::BadAlloc:
                    throw std::bad_alloc();
                case ThrowKind::None:
                    break;
            }
            *static_cast<UInt32*>(data) = 1;
            return noErr;
        }
        return AUEffectBase::GetProperty(id, scope, element, data);
    }

    // Output channel i = input channel min(i, inputs - 1) times the gain parameter.
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& in, AudioBufferList& out,
                                UInt32 frames) override {
        const Float32 gain = GetParameter(0);
        if (notifyLatencyInRender) PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        if (numCalls < calls.size()) {
            ProcessCall& call = calls[numCalls];
            call.frames = frames;
            call.inBuffers = in.mNumberBuffers;
            call.outBuffers = out.mNumberBuffers;
            call.in0 = in.mBuffers[0].mData;
            call.out0 = out.mBuffers[0].mData;
            call.in1 = in.mNumberBuffers > 1 ? in.mBuffers[1].mData : nullptr;
            call.out1 = out.mNumberBuffers > 1 ? out.mBuffers[1].mData : nullptr;
            call.gain = gain;
#if defined(__x86_64__)
            call.flushToZero = (_mm_getcsr() & 0x8040) == 0x8040;
#else
            call.flushToZero = true;
#endif
        }
        ++numCalls;
        for (UInt32 ch = 0; ch < out.mNumberBuffers; ++ch) {
            const auto* src = static_cast<const Float32*>(in.mBuffers[std::min(ch, in.mNumberBuffers - 1)].mData);
            auto* dst = static_cast<Float32*>(out.mBuffers[ch].mData);
            for (UInt32 i = 0; i < frames; ++i) dst[i] = src[i] * gain;
        }
        return noErr;
    }

    std::array<ProcessCall, 64> calls{};
    size_t numCalls = 0;
    ThrowKind throwKind = ThrowKind::None;
    bool notifyLatencyInRender = false;  // as an engine reporting a latency change from the render thread
};

// A host's view of one unit: the record from the factory and its Lookup methods.
class TestUnit {
public:
    explicit TestUnit(const AudioComponentDescription& desc = kTestDescription) {
        plugin = AUBaseFactory<TestEffect>::Factory(&desc);
        instance = reinterpret_cast<AudioComponentInstance>(&instanceToken);
        openStatus = plugin->Open(plugin, instance);
    }
    ~TestUnit() {
        if (plugin) plugin->Close(plugin);
    }
    TestUnit(const TestUnit&) = delete;
    TestUnit& operator=(const TestUnit&) = delete;

    TestEffect& effect() { return *static_cast<TestEffect*>(ComponentBase::ObjectOfRecord(plugin)); }
    template <class Proc>
    Proc method(SInt16 selector) {
        auto proc = reinterpret_cast<Proc>(plugin->Lookup(selector));
        EXPECT_NE(proc, nullptr) << "selector " << selector;
        return proc;
    }

    OSStatus Initialize() { return method<AudioUnitInitializeProc>(kAudioUnitInitializeSelect)(plugin); }
    OSStatus Uninitialize() { return method<AudioUnitUninitializeProc>(kAudioUnitUninitializeSelect)(plugin); }
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* size,
                             Boolean* writable) {
        return method<AudioUnitGetPropertyInfoProc>(kAudioUnitGetPropertyInfoSelect)(plugin, id, scope, element, size,
                                                                                     writable);
    }
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                         UInt32* size) {
        return method<AudioUnitGetPropertyProc>(kAudioUnitGetPropertySelect)(plugin, id, scope, element, data, size);
    }
    template <class T>
    OSStatus Get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, T& value) {
        UInt32 size = sizeof(T);
        return GetProperty(id, scope, element, &value, &size);
    }
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 size) {
        return method<AudioUnitSetPropertyProc>(kAudioUnitSetPropertySelect)(plugin, id, scope, element, data, size);
    }
    template <class T>
    OSStatus Set(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const T& value) {
        return SetProperty(id, scope, element, &value, sizeof(T));
    }
    OSStatus SetParameter(AudioUnitParameterID id, Float32 value, AudioUnitScope scope = kAudioUnitScope_Global) {
        return method<AudioUnitSetParameterProc>(kAudioUnitSetParameterSelect)(plugin, id, scope, 0, value, 0);
    }
    OSStatus GetParameter(AudioUnitParameterID id, Float32& value, AudioUnitScope scope = kAudioUnitScope_Global) {
        return method<AudioUnitGetParameterProc>(kAudioUnitGetParameterSelect)(plugin, id, scope, 0, &value);
    }
    OSStatus Schedule(const std::vector<AudioUnitParameterEvent>& events) {
        return method<AudioUnitScheduleParametersProc>(kAudioUnitScheduleParametersSelect)(plugin, events.data(),
                                                                                           UInt32(events.size()));
    }
    OSStatus Render(AudioUnitRenderActionFlags* flags, UInt32 frames, AudioBufferList* io) {
        AudioTimeStamp time{};
        time.mFlags = kAudioTimeStampSampleTimeValid;
        return method<AudioUnitRenderProc>(kAudioUnitRenderSelect)(plugin, flags, &time, 0, frames, io);
    }
    OSStatus Reset() { return method<AudioUnitResetProc>(kAudioUnitResetSelect)(plugin, kAudioUnitScope_Global, 0); }

    OSStatus SetChannels(UInt32 inputs, UInt32 outputs, Float64 rate = 44100.0) {
        const CAStreamBasicDescription in(rate, inputs);
        const CAStreamBasicDescription out(rate, outputs);
        if (OSStatus status = Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                  static_cast<const AudioStreamBasicDescription&>(in)))
            return status;
        return Set(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                   static_cast<const AudioStreamBasicDescription&>(out));
    }

    AudioComponentPlugInInterface* plugin = nullptr;
    AudioComponentInstance instance = nullptr;
    OSStatus openStatus = noErr;

private:
    int instanceToken = 0;
};

// Host-side buffers: an AudioBufferList of `channels` buffers, with memory or with mData NULL.
class HostBuffers {
public:
    HostBuffers(UInt32 channels, UInt32 frames, bool withMemory)
        : mStorage(channels + 1),  // the list's header fits in the first element
          mSamples(withMemory ? channels * frames : 0, 0.0f) {
        list()->mNumberBuffers = channels;
        for (UInt32 ch = 0; ch < channels; ++ch) {
            list()->mBuffers[ch].mNumberChannels = 1;
            list()->mBuffers[ch].mDataByteSize = withMemory ? frames * sizeof(Float32) : 0;
            list()->mBuffers[ch].mData = withMemory ? &mSamples[ch * frames] : nullptr;
        }
    }
    AudioBufferList* list() { return reinterpret_cast<AudioBufferList*>(mStorage.data()); }
    const Float32* channel(UInt32 ch) { return static_cast<const Float32*>(list()->mBuffers[ch].mData); }

private:
    std::vector<AudioBuffer> mStorage;  // AudioBuffer-aligned room for the list
    std::vector<Float32> mSamples;
};

// A render callback source: channel c, frame i holds (c + 1) * 1000 + i + sampleOffset.
struct RampSource {
    UInt32 pulls = 0;
    Float32 sampleOffset = 0;
    void* lastBuffer0 = nullptr;

    static OSStatus Render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                           AudioBufferList* io) {
        auto* self = static_cast<RampSource*>(refCon);
        ++self->pulls;
        self->lastBuffer0 = io->mBuffers[0].mData;
        for (UInt32 ch = 0; ch < io->mNumberBuffers; ++ch) {
            auto* data = static_cast<Float32*>(io->mBuffers[ch].mData);
            for (UInt32 i = 0; i < frames; ++i) data[i] = Float32((ch + 1) * 1000 + i) + self->sampleOffset;
        }
        return noErr;
    }
    static Float32 Expected(UInt32 ch, UInt32 i) { return Float32((ch + 1) * 1000 + i); }

    OSStatus AttachTo(TestUnit& unit) {
        const AURenderCallbackStruct callback = {&RampSource::Render, this};
        return unit.Set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, callback);
    }
};

}  // namespace autest
