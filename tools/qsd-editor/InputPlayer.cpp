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
    if (audio.frameCount() == 0) {
        error = "cannot play " + path + ": it holds no audio";
        return nullptr;
    }
    return player;
}

void InputPlayer::start(render::RenderTarget& target, UInt32 block) {
    stop();
    mStop.store(false);
    mThread = std::thread([this, &target, block] { run(&target, std::max<UInt32>(block, 1)); });
}

void InputPlayer::stop() {
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
}

void InputPlayer::run(render::RenderTarget* target, UInt32 block) {
    using Clock = std::chrono::steady_clock;
    const size_t channels = mAudio.channels.size(), length = mAudio.frameCount();
    // Every buffer is made before the first block: the loop allocates nothing.
    std::vector<std::vector<float>> input(channels, std::vector<float>(block)), output = input;
    std::vector<const float*> in;
    std::vector<float*> out;
    for (size_t c = 0; c < channels; ++c) {
        in.push_back(input[c].data());
        out.push_back(output[c].data());
    }
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(block / sampleRate()));
    size_t position = 0;
    auto due = Clock::now();
    while (!mStop.load(std::memory_order_relaxed)) {
        // The next block of the file, wrapping to its start.
        for (size_t c = 0; c < channels; ++c)
            for (UInt32 i = 0; i < block; ++i) input[c][i] = mAudio.channels[c][(position + i) % length];
        position = (position + block) % length;
        const OSStatus status = target->render(in.data(), out.data(), block);
        if (status != 0) {
            mStatus.store(status, std::memory_order_relaxed);
            return;
        }
        mBlocks.fetch_add(1, std::memory_order_relaxed);
        due += period;
        const auto now = Clock::now();
        // Far behind (the machine was busy): carry on from now rather than rush to catch up.
        if (now - due > std::chrono::milliseconds(250)) due = now;
        std::this_thread::sleep_until(due);
    }
}

}  // namespace qsd::editortool
