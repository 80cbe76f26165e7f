// Where the render loop takes its input from and puts its output: planar float blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qsd::render {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    virtual uint32_t channelCount() const = 0;
    virtual double sampleRate() const = 0;
    virtual std::optional<uint64_t> frameCount() const = 0;  // empty when not known in advance
    // Reads up to frames frames into channels[0 .. channelCount-1]; answers the frames read, fewer
    // only at the end. A read error is reported through error() after a short read.
    virtual size_t read(float* const* channels, size_t frames) = 0;
    virtual std::string error() const { return ""; }
};

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Writes frames frames of channels[0 .. channelCount-1]; answers false on failure (see error()).
    virtual bool write(const float* const* channels, size_t frames) = 0;
    virtual std::string error() const { return ""; }
};

// Planar audio held in memory.
struct PlanarAudio {
    double sampleRate = 48000.0;
    std::vector<std::vector<float>> channels;
    size_t frameCount() const { return channels.empty() ? 0 : channels.front().size(); }
};

class BufferSource final : public AudioSource {
public:
    explicit BufferSource(const PlanarAudio& buffer) : mBuffer(buffer) {}
    uint32_t channelCount() const override { return static_cast<uint32_t>(mBuffer.channels.size()); }
    double sampleRate() const override { return mBuffer.sampleRate; }
    std::optional<uint64_t> frameCount() const override { return mBuffer.frameCount(); }
    size_t read(float* const* channels, size_t frames) override;

private:
    const PlanarAudio& mBuffer;
    size_t mPosition = 0;
};

class BufferSink final : public AudioSink {
public:
    explicit BufferSink(uint32_t channelCount, double sampleRate) {
        mBuffer.sampleRate = sampleRate;
        mBuffer.channels.resize(channelCount);
    }
    bool write(const float* const* channels, size_t frames) override;
    const PlanarAudio& buffer() const { return mBuffer; }

private:
    PlanarAudio mBuffer;
};

}  // namespace qsd::render
