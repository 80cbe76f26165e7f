// Base class of an Audio Unit: the host-facing operations behind the plug-in interface (Do...
// and Dispatch... members, called by AUPlugInDispatch), the standard properties, parameters,
// saved state, property listeners and scheduled parameters. Subclasses override the virtual
// members below; AUEffectBase adds the effect render path.
//
// Threads. Construction, Initialize/Cleanup, Reset, properties, state and listener registration
// run on host threads; DoRender, ScheduleParameters and everything they call run on the render
// thread. The host must not render while it initialises, uninitialises or disposes the unit, and
// calls ScheduleParameters on the render thread just before Render (as hosts do). Parameters may
// be set from any thread at any time. The render path allocates nothing, takes no lock and makes
// no system call; host-side writers of values the render thread reads (input source, host
// callbacks, listeners) are serialised by a host-only mutex and published without locks.
#pragma once
#include <AudioUnit/AUComponent.h>
#include <AudioUnit/AudioUnitProperties.h>
#include <CoreFoundation/CFBase.h>

#include "AUScopeElement.h"
#include "AUSeqLocked.h"
#include "CAStreamBasicDescription.h"
#include "ComponentBase.h"

#include <atomic>
#include <mutex>

class AUBase : public ComponentBase {
public:
    static constexpr Float64 kDefaultSampleRate = 44100.0;
    static constexpr UInt32 kDefaultNumChannels = 2;
    static constexpr UInt32 kDefaultMaxFramesPerSlice = 1156;
    static constexpr UInt32 kMaxChannels = 64;          // largest channel count of a stream format
    static constexpr UInt32 kMaxScheduledEvents = 256;  // events kept per render; more apply at once
    static constexpr UInt32 kMaxPropertyListeners = 128;

    AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
           UInt32 numGroupElements = 0);
    ~AUBase() override;

    // ----- Host operations (called through the plug-in interface; they never throw) -----

    // Checks the channel pair against SupportedNumChannels (-10868) and equal input and output
    // rates (-10868), then Initialize; the unit counts as initialised only when that succeeds.
    // Initialising an initialised unit answers noErr and does nothing.
    OSStatus DoInitialize();
    // Cleanup, only when initialised.
    void DoCleanup();
    OSStatus DoReset(AudioUnitScope inScope, AudioUnitElement inElement);
    // Render thread. -10867 uninitialised, -10874 more frames than the maximum, -10877 another bus.
    // Flushes denormals for the span of the call.
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                      UInt32 inNumberFrames, AudioBufferList* ioData);
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     UInt32& outDataSize, Boolean& outWritable);
    // *ioDataSize: the caller's buffer size in, the size written out. outData NULL: answers only
    // the size. A buffer smaller than the property: kAudio_ParamError, nothing written.
    OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData, UInt32* ioDataSize);
    OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);
    OSStatus AddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inUserData);
    // With matchUserData false every listener with this id and proc goes.
    OSStatus RemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inUserData,
                                    bool matchUserData);
    // Render thread (see above). Immediate events are kept with their buffer offset; a ramped event
    // is kept as its start value at max(start offset, 0). At the next render the buffer is split at
    // the offsets and each value is stored just before its slice.
    OSStatus ScheduleParameter(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents);

    // ----- Overridable operations -----

    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement);

    // The unit's own properties. The standard properties (0, 1, 2, 3, 4, 8, 11, 12, 13, 14, 16, 20,
    // 23, 27, 35, 36) are answered by the dispatch and never reach these; any other id does. The
    // base answers kAudioUnitErr_InvalidProperty.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                     UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 const void* inData, UInt32 inDataSize);

    // Parameter values in the element stores. Unknown scope: -10866; unknown element: -10877;
    // unknown id: -10878. The buffer offset is not used: a set takes effect at once.
    virtual OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                  AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                  AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);

    // Property 4 (the info arrives zeroed; element = parameter id), 16 (outStrings may be NULL:
    // then only say whether the id has strings; the caller releases the array) and 35 (the caller
    // releases the name, so hand out a retained reference). Bases: -10878, -10879, -10879.
    virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                      AudioUnitParameterInfo& outParameterInfo);
    virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                              CFArrayRef* outStrings);
    virtual OSStatus CopyClumpName(AudioUnitScope inScope, UInt32 inClumpID, UInt32 inDesiredNameLength,
                                   CFStringRef* outClumpName);

    // Property 0. SaveState answers a new mutable dictionary (a subclass may add its own keys) that
    // the caller releases: "version" 0, "type", "subtype", "manufacturer" (the description's codes
    // as numbers), "data" (the global parameters, see AUBase.cpp for the layout) and "name" (the
    // present preset's name). RestoreState checks that it is a dictionary, the version, the
    // identity and the types of the keys it reads (-10851 and no change otherwise), then applies
    // "data" through SetParameter and takes "name"; other keys are left to the subclass.
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    virtual OSStatus RestoreState(CFPropertyListRef inData);

    virtual Float64 GetLatency() { return 0.0; }   // seconds
    virtual Float64 GetTailTime() { return 0.0; }  // seconds, asked only when SupportsTail
    virtual bool SupportsTail() { return false; }
    // The supported (input, output) channel pairs; answers their count and, when outInfo is given,
    // a pointer to a table that outlives the call. 0: any pair. A -1 count stands for any count
    // (both -1: any, but equal on both sides).
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);
    // Whether a stream format may be set on this element. Base: every format of
    // CAStreamBasicDescription::IsCanonicalNonInterleavedFloat.
    virtual bool ValidFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                             const CAStreamBasicDescription& inNewFormat);
    virtual OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                        const CAStreamBasicDescription& inPrevFormat,
                                        const CAStreamBasicDescription& inNewFormat);
    // Elements are made by the constructor; kept for subclasses that call it.
    virtual void CreateElements() {}

    void PostConstructor() override;
    void PreDestructor() override;

    // ----- Services for subclasses -----

    // Calls every listener registered for inID, synchronously on the calling thread (the render
    // thread included): no allocation, no lock. A listener removed while a notification runs on
    // another thread may still receive that notification.
    void PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement);

    bool IsInitialized() const noexcept { return mInitialized.load(std::memory_order_acquire); }
    Float64 GetSampleRate() const noexcept;  // of output element 0
    UInt32 GetMaxFramesPerSlice() const noexcept { return mMaxFramesPerSlice.load(std::memory_order_relaxed); }
    // Host thread, while uninitialised (the property refuses it while initialised; this call does
    // not check); also notifies listeners of property 14.
    void SetMaxFramesPerSlice(UInt32 inMaxFrames);

    AUScope& GetScope(AudioUnitScope inScope);  // throws kAudioUnitErr_InvalidScope
    AUScope* FindScope(AudioUnitScope inScope) noexcept;
    AUElement* Globals() noexcept { return mGlobalScope.GetElement(0); }
    AUElement* GetElement(AudioUnitScope inScope, AudioUnitElement inElement) noexcept;
    AUIOElement* GetIOElement(AudioUnitScope inScope, AudioUnitElement inElement) noexcept;
    AUInputElement* GetInput(UInt32 inElement) noexcept;
    AUOutputElement* GetOutput(UInt32 inElement) noexcept;
    AUInputElement& Input(UInt32 inElement);    // throws kAudioUnitErr_InvalidElement
    AUOutputElement& Output(UInt32 inElement);  // throws kAudioUnitErr_InvalidElement

    // Asks the host's transport-state callback (property 27). Any out pointer may be NULL.
    // Answers -1 when the host gave no callback, else the callback's status.
    OSStatus CallHostTransportState(Boolean* outIsPlaying, Boolean* outTransportStateChanged = nullptr,
                                    Float64* outCurrentSampleInTimeLine = nullptr, Boolean* outIsCycling = nullptr,
                                    Float64* outCycleStartBeat = nullptr, Float64* outCycleEndBeat = nullptr);
    OSStatus CallHostBeatAndTempo(Float64* outCurrentBeat, Float64* outCurrentTempo);

    // The present preset (property 36): a new reference the caller releases.
    CFStringRef CopyPresentPresetName() const;
    void SetPresentPresetName(CFStringRef inName);

protected:
    // The render of a bus after the checks of DoRender, inside its denormal guard. The base
    // answers unimpErr; AUEffectBase pulls, processes and hands out the buffers.
    virtual OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                               UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData);

    // Splits inFramesToProcess at the scheduled events' offsets: stores each event's value, then
    // calls ProcessScheduledSlice for the frames up to the next offset. Consumes the events.
    OSStatus ProcessForScheduledParams(UInt32 inFramesToProcess, void* inUserData);
    virtual OSStatus ProcessScheduledSlice(void* inUserData, UInt32 inStartFrameInBuffer, UInt32 inSliceFramesToProcess,
                                           UInt32 inTotalBufferFrames);
    bool HasScheduledParameters() const noexcept { return mNumScheduledEvents > 0; }

private:
    struct ScheduledEvent {
        UInt32 offset;
        AudioUnitScope scope;
        AudioUnitElement element;
        AudioUnitParameterID parameter;
        AudioUnitParameterValue value;
    };
    struct ListenerEntry {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;  // NULL: free slot
        void* userData;
    };

    OSStatus BuiltInPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 UInt32& outDataSize, Boolean& outWritable, bool& outHandled);
    OSStatus BuiltInGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                void* outData);
    OSStatus BuiltInSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                const void* inData, UInt32 inDataSize, bool& outHandled);
    OSStatus SetStreamFormatOf(AudioUnitScope inScope, AudioUnitElement inElement,
                               const CAStreamBasicDescription& inFormat);
    void ApplyEvent(const ScheduledEvent& event) noexcept;

    AUScope mGlobalScope;
    AUScope mInputScope;
    AUScope mOutputScope;
    AUScope mGroupScope;

    std::atomic<bool> mInitialized{false};
    std::atomic<UInt32> mMaxFramesPerSlice{kDefaultMaxFramesPerSlice};

    // Serialises host-thread writers of the values below; never taken on the render thread.
    mutable std::mutex mHostMutex;
    ausdk::AUSeqLocked<HostCallbackInfo> mHostCallbacks;
    ausdk::AUSeqLocked<ListenerEntry> mListeners[kMaxPropertyListeners];
    std::atomic<UInt32> mListenerSlotsInUse{0};  // slots [0, n) may hold listeners
    CFStringRef mPresentPresetName = nullptr;    // guarded by mHostMutex
    SInt32 mPresentPresetNumber = -1;            // guarded by mHostMutex

    // Render thread only.
    ScheduledEvent mScheduledEvents[kMaxScheduledEvents];
    UInt32 mNumScheduledEvents = 0;
};
