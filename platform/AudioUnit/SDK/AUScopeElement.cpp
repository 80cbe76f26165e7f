#include "AUScopeElement.h"

#include "AUBase.h"

// The host library's render call, used only to pull from a connected unit. Weak, so a bundle or
// test without the host library still links; the host process provides it when it loads a bundle.
extern "C" OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                                    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                                    AudioBufferList* ioData) __attribute__((weak));

AUElement::~AUElement() = default;

void AUElement::UseIndexedParameters(UInt32 numberOfParameters) {
    auto parameters = std::make_unique<std::atomic<AudioUnitParameterValue>[]>(numberOfParameters);
    for (UInt32 i = 0; i < numberOfParameters; ++i) parameters[i].store(0.0f, std::memory_order_relaxed);
    mParameters = std::move(parameters);
    mNumberOfParameters = numberOfParameters;
}

void AUElement::GetParameterList(AudioUnitParameterID* outList) const noexcept {
    for (UInt32 i = 0; i < mNumberOfParameters; ++i) outList[i] = i;
}

AUIOElement::AUIOElement(AUBase& audioUnit)
    : AUElement(audioUnit), mStreamFormat(AUBase::kDefaultSampleRate, AUBase::kDefaultNumChannels) {}

void AUInputElement::SetInputCallback(AURenderCallback proc, void* refCon) noexcept {
    AUInputSource source = {};
    if (proc) {
        source.kind = AUInputSource::kCallback;
        source.callback.inputProc = proc;
        source.callback.inputProcRefCon = refCon;
    }
    mSource.Store(source);
}

void AUInputElement::SetConnection(const AudioUnitConnection& connection) noexcept {
    AUInputSource source = {};
    if (connection.sourceAudioUnit) {
        source.kind = AUInputSource::kConnection;
        source.connection = connection;
    }
    mSource.Store(source);
}

AudioUnitConnection AUInputElement::GetConnection() const noexcept {
    AUInputSource source = {};
    if (mSource.TryLoad(source) && source.kind == AUInputSource::kConnection) return source.connection;
    return AudioUnitConnection{};
}

bool AUInputElement::IsActive() const noexcept {
    AUInputSource source = {};
    return mSource.TryLoad(source) && source.kind != AUInputSource::kNone;
}

OSStatus AUInputElement::PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                                   AudioUnitElement inElement, UInt32 frames, AudioBufferList& ioData) noexcept {
    AUInputSource source = {};
    if (!mSource.TryLoad(source)) return kAudioUnitErr_NoConnection;  // changed while rendering
    switch (source.kind) {
        case AUInputSource::kCallback:
            return source.callback.inputProc(source.callback.inputProcRefCon, &ioActionFlags, &inTimeStamp, inElement,
                                             frames, &ioData);
        case AUInputSource::kConnection:
            if (!AudioUnitRender) return kAudioUnitErr_NoConnection;
            return AudioUnitRender(source.connection.sourceAudioUnit, &ioActionFlags, &inTimeStamp,
                                   source.connection.sourceOutputNumber, frames, &ioData);
        case AUInputSource::kNone:
            break;
    }
    return kAudioUnitErr_NoConnection;
}

void AUScope::Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numElements) {
    mScope = scope;
    mElements.clear();
    for (UInt32 i = 0; i < numElements; ++i) {
        switch (scope) {
            case kAudioUnitScope_Input:
                mElements.push_back(std::make_unique<AUInputElement>(*audioUnit));
                break;
            case kAudioUnitScope_Output:
                mElements.push_back(std::make_unique<AUOutputElement>(*audioUnit));
                break;
            default:
                mElements.push_back(std::make_unique<AUElement>(*audioUnit));
                break;
        }
    }
}

AUIOElement* AUScope::GetIOElement(UInt32 index) const noexcept {
    if (mScope != kAudioUnitScope_Input && mScope != kAudioUnitScope_Output) return nullptr;
    return static_cast<AUIOElement*>(GetElement(index));
}
