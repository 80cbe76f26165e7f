// Plays an audio file through an effect as a host's audio thread would: on a thread of its own, in
// a loop, at real-time pace, in host-sized blocks. The editor meanwhile sees the effect's meter
// move, and its parameter changes (and HQ switches) reach the effect at the next block.
//
// Threads: load, start and stop on one thread (the main thread); the rendering thread touches only
// the player's own buffers and the target's render call.
#pragma once
#include "AudioStreams.h"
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
    uint64_t blocksRendered() const { return mBlocks.load(std::memory_order_relaxed); }
    // The status of the first failed render call (0 while none failed; rendering stops at it).
    OSStatus renderStatus() const { return mStatus.load(std::memory_order_relaxed); }

private:
    InputPlayer() = default;
    void run(render::RenderTarget* target, UInt32 block);

    render::PlanarAudio mAudio;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mBlocks{0};
    std::atomic<OSStatus> mStatus{0};
};

}  // namespace qsd::editortool
