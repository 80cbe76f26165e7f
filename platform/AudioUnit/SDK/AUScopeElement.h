// Elements (parameter stores, and for input and output the stream format, buffer and input source)
// and scopes (the elements of one AudioUnitScope).
//
// Parameters are indexed: ids 0..n-1 of an element, each stored as an atomic float so host threads
// may set values while the render thread reads them (relaxed order: each value stands alone).
// UseIndexedParameters allocates and belongs to construction, before any render.
#pragma once
#include <AudioUnit/AUComponent.h>
#include <AudioUnit/AudioUnitProperties.h>

#include "AUBufferList.h"
#include "AUSeqLocked.h"
#include "CAStreamBasicDescription.h"

#include <atomic>
#include <memory>
#include <vector>

class AUBase;

class AUElement {
public:
    explicit AUElement(AUBase& audioUnit) noexcept : mAudioUnit(audioUnit) {}
    virtual ~AUElement();
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    AUBase& GetAudioUnit() const noexcept { return mAudioUnit; }

    // Host thread, before rendering: makes ids 0..n-1 valid, all 0.
    void UseIndexedParameters(UInt32 numberOfParameters);
    UInt32 GetNumberOfParameters() const noexcept { return mNumberOfParameters; }
    bool HasParameterID(AudioUnitParameterID paramID) const noexcept { return paramID < mNumberOfParameters; }
    void GetParameterList(AudioUnitParameterID* outList) const noexcept;

    // Any thread, no allocation. An unknown id reads 0 and is not stored.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID paramID) const noexcept {
        return HasParameterID(paramID) ? mParameters[paramID].load(std::memory_order_relaxed) : 0.0f;
    }
    void SetParameter(AudioUnitParameterID paramID, AudioUnitParameterValue value) noexcept {
        if (HasParameterID(paramID)) mParameters[paramID].store(value, std::memory_order_relaxed);
    }

private:
    AUBase& mAudioUnit;
    std::unique_ptr<std::atomic<AudioUnitParameterValue>[]> mParameters;
    UInt32 mNumberOfParameters = 0;
};

// An input or output element: its stream format and a buffer for the unit's own use.
// The format changes only on host threads while the unit is not initialised.
class AUIOElement : public AUElement {
public:
    explicit AUIOElement(AUBase& audioUnit);

    const CAStreamBasicDescription& GetStreamFormat() const noexcept { return mStreamFormat; }
    virtual void SetStreamFormat(const CAStreamBasicDescription& format) noexcept { mStreamFormat = format; }
    UInt32 NumberChannels() const noexcept { return mStreamFormat.NumberChannels(); }

    // Host thread (Initialize): one buffer of maxFrames per channel of the present format.
    void AllocateBuffer(UInt32 maxFrames) { mIOBuffer.Allocate(NumberChannels(), maxFrames); }
    void DeallocateBuffer() noexcept { mIOBuffer.Deallocate(); }
    ausdk::AUBufferList& GetIOBuffer() noexcept { return mIOBuffer; }

private:
    CAStreamBasicDescription mStreamFormat;
    ausdk::AUBufferList mIOBuffer;
};

// Where an input element gets its audio: a render callback (property 23) or a connection to
// another unit's output (property 1). Setting one replaces the other.
struct AUInputSource {
    enum Kind : UInt32 { kNone = 0, kCallback = 1, kConnection = 2 };
    Kind kind;
    AURenderCallbackStruct callback;
    AudioUnitConnection connection;
};

class AUInputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;

    // Host threads; the caller serialises writers (AUBase does).
    void SetInputCallback(AURenderCallback proc, void* refCon) noexcept;
    void SetConnection(const AudioUnitConnection& connection) noexcept;
    AudioUnitConnection GetConnection() const noexcept;
    bool IsActive() const noexcept;

    // Render thread. Fills `ioData` (whose buffers point where the input should land, sized for
    // `frames`) from the source. kAudioUnitErr_NoConnection without a source, or for a
    // connection when the host library's AudioUnitRender is not in the process.
    OSStatus PullInput(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                       AudioUnitElement inElement, UInt32 frames, AudioBufferList& ioData) noexcept;

private:
    ausdk::AUSeqLocked<AUInputSource> mSource;
};

class AUOutputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;
};

class AUScope {
public:
    AUScope() = default;
    void Initialize(AUBase* audioUnit, AudioUnitScope scope, UInt32 numElements);
    AudioUnitScope GetScope() const noexcept { return mScope; }
    UInt32 GetNumberOfElements() const noexcept { return UInt32(mElements.size()); }
    AUElement* GetElement(UInt32 index) const noexcept {
        return index < mElements.size() ? mElements[index].get() : nullptr;
    }
    AUIOElement* GetIOElement(UInt32 index) const noexcept;

private:
    AudioUnitScope mScope = kAudioUnitScope_Global;
    std::vector<std::unique_ptr<AUElement>> mElements;
};
