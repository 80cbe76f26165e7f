// An AudioBufferList with room for a fixed number of buffers, optionally owning Float32 sample
// memory for each of them. Allocated on host threads (Initialize); PrepareBuffer and the view
// helpers run on the render thread and never allocate.
#pragma once
#include <CoreAudioTypes/CoreAudioTypes.h>

#include <cstddef>
#include <memory>

namespace ausdk {

class AUBufferList {
public:
    AUBufferList() = default;
    ~AUBufferList() { Deallocate(); }
    AUBufferList(const AUBufferList&) = delete;
    AUBufferList& operator=(const AUBufferList&) = delete;

    // Room for numBuffers buffers; with maxFrames > 0 also zeroed sample memory of maxFrames
    // frames per buffer (maxFrames 0: a list of pointers into someone else's memory).
    void Allocate(UInt32 numBuffers, UInt32 maxFrames);
    void Deallocate() noexcept;

    bool IsAllocated() const noexcept { return mList != nullptr; }
    UInt32 GetCapacity() const noexcept { return mCapacity; }
    UInt32 GetMaxFrames() const noexcept { return mMaxFrames; }

    // Points every buffer at its own memory, sized for `frames` (which must not exceed the
    // allocated maximum) and answers the list.
    AudioBufferList& PrepareBuffer(UInt32 frames) noexcept;
    AudioBufferList& GetBufferList() noexcept { return *mList; }
    Float32* GetOwnChannel(UInt32 channel) noexcept { return mSamples.get() + std::size_t(channel) * mMaxFrames; }

    // Makes this list a view of `source` starting `startFrame` frames in, `frames` long. The
    // capacity must cover source.mNumberBuffers.
    AudioBufferList& SetToSlice(const AudioBufferList& source, UInt32 startFrame, UInt32 frames) noexcept;

    static std::size_t ByteSizeFor(UInt32 numBuffers) noexcept {
        return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (numBuffers ? numBuffers : 1);
    }

private:
    AudioBufferList* mList = nullptr;
    UInt32 mCapacity = 0;
    UInt32 mMaxFrames = 0;
    std::unique_ptr<Float32[]> mSamples;
};

}  // namespace ausdk
