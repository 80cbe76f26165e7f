#include "AudioFileReader.h"

#include "MessageText.h"

#include <sndfile.h>

#include <algorithm>

namespace qsd::render {

AudioFileReader::~AudioFileReader() {
    if (mFile) sf_close(mFile);
}

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path, std::string& error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        error = "cannot read " + quote(path) + ": " + reasonText(sf_strerror(nullptr));
        return nullptr;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        sf_close(file);
        error = "cannot read " + quote(path) + ": no audio channels or no sample rate";
        return nullptr;
    }
    std::unique_ptr<AudioFileReader> reader(new AudioFileReader);
    reader->mFile = file;
    reader->mPath = path;
    reader->mChannels = static_cast<uint32_t>(info.channels);
    reader->mSampleRate = info.samplerate;
    // Streams that cannot seek report no length; the render loop then runs to the end of data.
    if (info.seekable && info.frames >= 0) reader->mFrames = static_cast<uint64_t>(info.frames);
    return reader;
}

size_t AudioFileReader::read(float* const* channels, size_t frames) {
    mInterleaved.resize(frames * mChannels);
    const sf_count_t got = sf_readf_float(mFile, mInterleaved.data(), static_cast<sf_count_t>(frames));
    if (got < 0 || (static_cast<size_t>(got) < frames && sf_error(mFile) != SF_ERR_NO_ERROR)) {
        mError = "cannot read " + quote(mPath) + ": " + reasonText(sf_strerror(mFile));
        return got < 0 ? 0 : static_cast<size_t>(got);
    }
    const size_t n = static_cast<size_t>(got);
    for (size_t c = 0; c < mChannels; ++c)
        for (size_t i = 0; i < n; ++i) channels[c][i] = mInterleaved[i * mChannels + c];
    return n;
}

}  // namespace qsd::render
