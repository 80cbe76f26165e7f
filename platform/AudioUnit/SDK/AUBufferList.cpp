#include "AUBufferList.h"

#include <cstring>
#include <new>

namespace ausdk {

void AUBufferList::Allocate(UInt32 numBuffers, UInt32 maxFrames) {
    Deallocate();
    std::unique_ptr<Float32[]> samples;
    if (maxFrames > 0 && numBuffers > 0) samples.reset(new Float32[std::size_t(numBuffers) * maxFrames]());
    void* memory = ::operator new(ByteSizeFor(numBuffers));
    std::memset(memory, 0, ByteSizeFor(numBuffers));
    mList = static_cast<AudioBufferList*>(memory);
    mList->mNumberBuffers = numBuffers;
    mCapacity = numBuffers;
    mMaxFrames = maxFrames;
    mSamples = std::move(samples);
    if (mSamples) PrepareBuffer(maxFrames);
}

void AUBufferList::Deallocate() noexcept {
    ::operator delete(mList);
    mList = nullptr;
    mCapacity = 0;
    mMaxFrames = 0;
    mSamples.reset();
}

AudioBufferList& AUBufferList::PrepareBuffer(UInt32 frames) noexcept {
    mList->mNumberBuffers = mCapacity;
    for (UInt32 i = 0; i < mCapacity; ++i) {
        AudioBuffer& buffer = mList->mBuffers[i];
        buffer.mNumberChannels = 1;
        buffer.mDataByteSize = frames * UInt32(sizeof(Float32));
        buffer.mData = mSamples ? GetOwnChannel(i) : nullptr;
    }
    return *mList;
}

AudioBufferList& AUBufferList::SetToSlice(const AudioBufferList& source, UInt32 startFrame, UInt32 frames) noexcept {
    mList->mNumberBuffers = source.mNumberBuffers;
    for (UInt32 i = 0; i < source.mNumberBuffers; ++i) {
        const AudioBuffer& from = source.mBuffers[i];
        AudioBuffer& to = mList->mBuffers[i];
        to.mNumberChannels = from.mNumberChannels;
        to.mDataByteSize = frames * UInt32(sizeof(Float32));
        to.mData = from.mData ? static_cast<Float32*>(from.mData) + startFrame : nullptr;
    }
    return *mList;
}

}  // namespace ausdk
