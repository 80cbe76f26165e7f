/*
 * Loads a whole audio file into planar memory and loops it through a render target in fixed
 * blocks. prepareBlocks sizes every buffer before rendering starts, and renderBlock fills one
 * block from the file, renders it and counts it. start drives renderBlock on a thread paced by the
 * steady clock, while renderOffline drives it on the caller's thread with a clock set by hand.
 */
#include "InputPlayer.h"

#include "AudioFileReader.h"

#include <algorithm>
#include <chrono>

namespace qsd::editortool {

std::unique_ptr<InputPlayer> InputPlayer::load(const std::string& path, std::string& error) {
    std::unique_ptr<render::AudioFileReader> reader = render::AudioFileReader::open(path, error);
    if (!reader) return nullptr;
    std::unique_ptr<InputPlayer> player(new InputPlayer);
    render::PlanarAudio& audio = player->mAudio;
    audio.sampleRate = reader->sampleRate();
    audio.channels.assign(reader->channelCount(), {});
    constexpr size_t kChunk = 65536;
    std::vector<std::vector<float>> chunk(reader->channelCount(), std::vector<float>(kChunk));
    std::vector<float*> pointers;
    for (auto& c : chunk) pointers.push_back(c.data());
    for (;;) {
        const size_t n = reader->read(pointers.data(), kChunk);
        for (size_t c = 0; c < chunk.size(); ++c)
            audio.channels[c].insert(audio.channels[c].end(), chunk[c].begin(), chunk[c].begin() + n);
        if (n < kChunk) break;
    }
    if (!reader->error().empty()) {
        error = reader->error();
        return nullptr;
    }
    // Refusing an empty file also keeps renderBlock's modulo by the frame count from dividing by
    // zero.
    if (audio.frameCount() == 0) {
        error = "cannot play " + path + ": it holds no audio";
        return nullptr;
    }
    return player;
}

void InputPlayer::start(render::RenderTarget& target, UInt32 block) {
    stop();
    mStop.store(false);
    prepareBlocks(std::max<UInt32>(block, 1));
    // The thread holds target by reference, so the target must outlive the next stop.
    mThread = std::thread([this, &target] { run(&target); });
}

void InputPlayer::stop() {
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
}

OSStatus InputPlayer::renderOffline(render::RenderTarget& target, UInt32 block, double seconds,
                                    ManualHostClock& clock) {
    block = std::max<UInt32>(block, 1);
    if (block != mBlock) prepareBlocks(block);
    const double rate = sampleRate();
    // Blocks run while their start lies before seconds*rate. At 48000 Hz, with 512 frames and 2
    // seconds, that is 188 blocks, the last starting at frame 95744; a stored failure ends the
    // loop at once.
    while (mStatus.load(std::memory_order_relaxed) == 0 && double(mFramesDone) < seconds * rate) {
        clock.setSeconds(double(mFramesDone) / rate);
        if (!renderBlock(target)) break;
    }
    return mStatus.load(std::memory_order_relaxed);
}

void InputPlayer::prepareBlocks(UInt32 block) {
    const size_t channels = mAudio.channels.size();
    mBlock = block;
    mInput.assign(channels, std::vector<float>(block));
    mOutput = mInput;
    mIn.clear();
    mOut.clear();
    for (size_t c = 0; c < channels; ++c) {
        mIn.push_back(mInput[c].data());
        mOut.push_back(mOutput[c].data());
    }
}

bool InputPlayer::renderBlock(render::RenderTarget& target) {
    const size_t length = mAudio.frameCount();
    for (size_t c = 0; c < mInput.size(); ++c)
        for (UInt32 i = 0; i < mBlock; ++i) mInput[c][i] = mAudio.channels[c][(mPosition + i) % length];
    mPosition = (mPosition + mBlock) % length;
    const OSStatus status = target.render(mIn.data(), mOut.data(), mBlock);
    if (status != 0) {
        mStatus.store(status, std::memory_order_relaxed);
        return false;
    }
    mFramesDone += mBlock;
    mBlocks.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void InputPlayer::run(render::RenderTarget* target) {
    using Clock = std::chrono::steady_clock;
    // Deadlines advance by this fixed period, about 10.7 ms for 512 frames at 48000 Hz, so the
    // pace does not drift from sleep overshoot.
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(mBlock / sampleRate()));
    auto due = Clock::now();
    while (!mStop.load(std::memory_order_relaxed)) {
        if (!renderBlock(*target)) return;
        due += period;
        const auto now = Clock::now();
        // Far behind (the machine was busy): carry on from now rather than rush to catch up.
        if (now - due > std::chrono::milliseconds(250)) due = now;
        std::this_thread::sleep_until(due);
    }
}

}  // namespace qsd::editortool
