// Reads any file libsndfile understands as planar float blocks.
#pragma once
#include "AudioStreams.h"

#include <memory>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace qsd::render {

class AudioFileReader final : public AudioSource {
public:
    ~AudioFileReader() override;
    // Opens path; nullptr and an error line ("cannot read PATH: reason") when it cannot be read.
    static std::unique_ptr<AudioFileReader> open(const std::string& path, std::string& error);

    uint32_t channelCount() const override { return mChannels; }
    double sampleRate() const override { return mSampleRate; }
    std::optional<uint64_t> frameCount() const override { return mFrames; }
    size_t read(float* const* channels, size_t frames) override;
    std::string error() const override { return mError; }

private:
    AudioFileReader() = default;
    SNDFILE* mFile = nullptr;
    std::string mPath;
    uint32_t mChannels = 0;
    double mSampleRate = 0;
    std::optional<uint64_t> mFrames;
    std::vector<float> mInterleaved;
    std::string mError;
};

}  // namespace qsd::render
