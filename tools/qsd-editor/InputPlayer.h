// Plays an audio file through an effect as a host's audio thread would: in a loop, in host-sized
// blocks, either on a thread of its own at real-time pace (the editor in a window: its meters move
// and its parameter changes, HQ switches included, reach the effect at the next block), or on the
// caller's thread as fast as it can with the host clock run by hand (a snapshot: the same picture
// of the same audio on every run, whatever the machine's load).
//
// Threads: load, start, stop and renderOffline on one thread (the main thread); the rendering
// thread touches only the player's own buffers and the target's render call. A player renders one
// way or the other, never both.
#pragma once
#include "AudioStreams.h"
#include "ManualHostClock.h"
#include "RenderTarget.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qsd::editortool {

class InputPlayer {
public:
    // The whole file in memory; null and an error line when it cannot be read or holds no audio.
    static std::unique_ptr<InputPlayer> load(const std::string& path, std::string& error);
    ~InputPlayer() { stop(); }

    double sampleRate() const { return mAudio.sampleRate; }
    uint32_t channelCount() const { return (uint32_t)mAudio.channels.size(); }

    // Starts rendering `target` (prepared for this channel count and at least `block` frames) in
    // blocks of `block` frames, one block every block/rate seconds, from the file's start, looping.
    void start(render::RenderTarget& target, UInt32 block);
    // Stops the thread and waits for it; a stopped player does nothing more.
    void stop();

    // Renders on the calling thread, without waiting, the blocks of the loop that begin before
    // `seconds` of audio from the first block, each with `clock` set to the time its first frame
    // stands for; the next call carries on where this one stopped. Answers the status of a failed
    // render call (rendering stops at it), else 0.
    OSStatus renderOffline(render::RenderTarget& target, UInt32 block, double seconds, ManualHostClock& clock);

    uint64_t blocksRendered() const { return mBlocks.load(std::memory_order_relaxed); }
    // The status of the first failed render call (0 while none failed; rendering stops at it).
    OSStatus renderStatus() const { return mStatus.load(std::memory_order_relaxed); }

private:
    InputPlayer() = default;
    void run(render::RenderTarget* target);
    // Every buffer for blocks of `block` frames, made before the first block: rendering allocates nothing.
    void prepareBlocks(UInt32 block);
    // The next block of the file (wrapping to its start) through the target; false at a failed call.
    bool renderBlock(render::RenderTarget& target);

    render::PlanarAudio mAudio;
    UInt32 mBlock = 0;
    std::vector<std::vector<float>> mInput, mOutput;
    std::vector<const float*> mIn;
    std::vector<float*> mOut;
    size_t mPosition = 0;      // in the file
    uint64_t mFramesDone = 0;  // since the first block
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mBlocks{0};
    std::atomic<OSStatus> mStatus{0};
};

}  // namespace qsd::editortool
