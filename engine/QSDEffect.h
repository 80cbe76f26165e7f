// The Audio Unit effect class shared by the six plug-ins. Each plug-in is a subclass that hands its
// QSDPluginDescription to the constructor and nothing else. The class publishes the parameter table,
// owns the engine and the interface-flag store, hands every render call to the engine, answers the
// custom properties and adds named parameter values and the last preset name to the saved state.
//
// Threads: construction, Initialize, Cleanup, Reset, parameter and property access and state
// save/restore on host threads; ProcessBufferLists on the render thread.
#pragma once
#include <AUEffectBase.h>
#include <AUPlugInDispatch.h>

#include <memory>

#include "QSDHostIO.h"
#include "QSDPluginDescription.h"
#include "QSDPublicDSP.h"

class QSDEffect : public AUEffectBase {
public:
    static constexpr UInt32 kVersion = 0x10102;  // 1.1.2
    static constexpr UInt32 kMaxParameters = 64;

    // Holds a pointer to its unit and nothing else: the class processes whole buffer lists.
    class Kernel : public AUKernelBase {
    public:
        explicit Kernel(AUEffectBase* inAudioUnit) : AUKernelBase(inAudioUnit) {}
    };

    // The description must outlive the instance (plug-ins pass a static one). A faulty description
    // (see qsd::descriptionFault) is a programming error and stops here.
    QSDEffect(AudioComponentInstance inInstance, const QSDPluginDescription& description);
    ~QSDEffect() override;

    // ----- Lifecycle -----
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope, AudioUnitElement) override;
    Float64 GetLatency() override;
    bool SupportsTail() override { return false; }
    OSStatus Version() override { return OSStatus(kVersion); }
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    AUKernelBase* NewKernel() override { return new Kernel(this); }

    // ----- Parameters -----
    OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inID,
                              AudioUnitParameterInfo& outInfo) override;
    // Fills the info of one row: -10878 for an id of N or more.
    static OSStatus ParameterLookup(const QSDPluginDescription& description, AudioUnitParameterID inID,
                                    AudioUnitParameterInfo& info);
    OSStatus GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID inID, CFArrayRef* outStrings) override;
    OSStatus CopyClumpName(AudioUnitScope, UInt32 inClumpID, UInt32, CFStringRef* outClumpName) override;
    // Stores, then (initialised, HQ row, value accepted) hands the value to the engine at once.
    OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                          AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames) override;
    void SetParameter(AudioUnitParameterID inID, AudioUnitParameterValue inValue);
    using AUEffectBase::GetParameter;
    void ResetDefaultValues();

    // ----- Render -----
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& inBuffer,
                                AudioBufferList& outBuffer, UInt32 inFramesToProcess) override;

    // ----- Properties -----
    OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                         const void* inData, UInt32 inDataSize) override;

    // ----- Saved state -----
    OSStatus SaveState(CFPropertyListRef* outData) override;
    OSStatus RestoreState(CFPropertyListRef inData) override;

    const QSDPluginDescription& description() const { return mDescription; }
    QSDPublicDSP* engine() const { return mEngine.get(); }

private:
    static void PropertyChangeCallback(void* data, AudioUnitPropertyID property);
    bool supportsPair(UInt32 in, UInt32 out) const;
    void forwardHQ(UInt32 id, float value);
    int idOfCodename(CFTypeRef key) const;
    void keepPresetName(CFStringRef name);
    OSStatus copyCocoaViewInfo(AudioUnitCocoaViewInfo* info);
    OSStatus stringFromValue(AudioUnitParameterStringFromValue* p);
    OSStatus valueFromString(AudioUnitParameterValueFromString* p);

    const QSDPluginDescription& mDescription;
    std::unique_ptr<QSDPublicDSP> mEngine;
    std::unique_ptr<QSDHostIO> mHostIO;
    CFStringRef mLastPresetName = nullptr;
    bool mRestoringState = false;
};
