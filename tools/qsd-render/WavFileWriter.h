// Writes planar float blocks to a 32-bit float WAV file.
#pragma once
#include "AudioStreams.h"

#include <memory>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace qsd::render {

class WavFileWriter final : public AudioSink {
public:
    ~WavFileWriter() override;
    // Creates path; nullptr and an error line ("cannot write PATH: reason") when it cannot.
    static std::unique_ptr<WavFileWriter> create(const std::string& path, uint32_t channels, double sampleRate,
                                                 std::string& error);

    bool write(const float* const* channels, size_t frames) override;
    std::string error() const override { return mError; }
    // Closes the file; answers false (see error()) when the last data could not be written.
    bool close();
    // Closes and removes the file: a failed render leaves no half-written output behind.
    void discard();

private:
    WavFileWriter() = default;
    SNDFILE* mFile = nullptr;
    std::string mPath;
    uint32_t mChannels = 0;
    std::vector<float> mInterleaved;
    std::string mError;
};

}  // namespace qsd::render
