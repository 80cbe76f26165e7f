// Writes planar float blocks to an audio file whose type its name's extension gives: .wav and
// .aif/.aiff as 32-bit float, .flac as 24-bit, .ogg as Vorbis. The file is made under a temporary
// name beside the target (ReplacingFile) and replaces the target only when committed: a failed or
// interrupted render never leaves half a file. The same samples always give the same bytes (no
// time stamps, a fixed Ogg stream serial number).
#pragma once
#include "AudioStreams.h"
#include "ReplacingFile.h"

#include <memory>
#include <string>
#include <string_view>

typedef struct sf_private_tag SNDFILE;

namespace qsd::render {

// The libsndfile format (major type and encoding) that path's extension names, ignoring case; 0
// when qsd-render does not write that kind of file.
int outputFormatFor(std::string_view path);
// The extensions outputFormatFor knows, for messages.
inline constexpr const char* kOutputExtensions = ".wav, .aif, .aiff, .flac or .ogg";

class AudioFileWriter final : public AudioSink {
public:
    ~AudioFileWriter() override;  // discards what was not committed
    // Creates the temporary file for path; nullptr and an error line when it cannot, when the
    // extension names no type written here, or when path names something other than a regular file.
    static std::unique_ptr<AudioFileWriter> create(const std::string& path, uint32_t channels, double sampleRate,
                                                   std::string& error);

    bool write(const float* const* channels, size_t frames) override;
    std::string error() const override { return mError; }
    // Completes the file under its temporary name; false (see error()) when it could not be written.
    bool finish();
    // Finishes the file if needed and renames it over path; false (see error()) when that fails, and
    // then the temporary file is removed.
    bool close();
    // Removes the temporary file; path is left as it was.
    void discard();

private:
    AudioFileWriter() = default;
    std::string failure(const std::string& reason) const;
    SNDFILE* mFile = nullptr;
    std::unique_ptr<ReplacingFile> mTarget;
    int mFormat = 0;
    uint32_t mChannels = 0;
    std::vector<float> mInterleaved;
    std::string mError;
};

}  // namespace qsd::render
