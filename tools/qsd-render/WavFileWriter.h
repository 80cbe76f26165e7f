// Writes planar float blocks to a 32-bit float WAV file. The samples go to a temporary file beside
// the target, which replaces the target only when close() succeeds: a failed or interrupted render
// never leaves half a file, and nothing but a regular file is ever replaced. The target itself is
// never written through (a symbolic link, a device node or a FIFO at that name is refused).
#pragma once
#include "AudioStreams.h"

#include <memory>
#include <string>

typedef struct sf_private_tag SNDFILE;

namespace qsd::render {

class WavFileWriter final : public AudioSink {
public:
    ~WavFileWriter() override;  // discards what close() did not commit
    // Creates the temporary file for path; nullptr and an error line ("cannot write PATH: reason")
    // when it cannot, or when path names something other than a regular file.
    static std::unique_ptr<WavFileWriter> create(const std::string& path, uint32_t channels, double sampleRate,
                                                 std::string& error);

    bool write(const float* const* channels, size_t frames) override;
    std::string error() const override { return mError; }
    // Finishes the file and renames it over path; answers false (see error()) when the data could not
    // be written or path no longer names a regular file, and then removes the temporary file.
    bool close();
    // Removes the temporary file; path is left as it was.
    void discard();

private:
    WavFileWriter() = default;
    SNDFILE* mFile = nullptr;
    std::string mPath, mTempPath;
    uint32_t mChannels = 0;
    std::vector<float> mInterleaved;
    std::string mError;
};

// Empty when path does not exist or is a regular file (not a link to one); otherwise why qsd-render
// will not replace it.
std::string whyNotReplaceable(const std::string& path);

}  // namespace qsd::render
