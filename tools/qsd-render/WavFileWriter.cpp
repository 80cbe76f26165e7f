#include "WavFileWriter.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>

namespace qsd::render {

WavFileWriter::~WavFileWriter() { close(); }

std::unique_ptr<WavFileWriter> WavFileWriter::create(const std::string& path, uint32_t channels, double sampleRate,
                                                     std::string& error) {
    SF_INFO info{};
    info.channels = static_cast<int>(channels);
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    std::unique_ptr<WavFileWriter> writer(new WavFileWriter);
    writer->mFile = file;
    writer->mPath = path;
    writer->mChannels = channels;
    return writer;
}

bool WavFileWriter::write(const float* const* channels, size_t frames) {
    mInterleaved.resize(frames * mChannels);
    for (size_t c = 0; c < mChannels; ++c)
        for (size_t i = 0; i < frames; ++i) mInterleaved[i * mChannels + c] = channels[c][i];
    const sf_count_t put = sf_writef_float(mFile, mInterleaved.data(), static_cast<sf_count_t>(frames));
    if (put != static_cast<sf_count_t>(frames)) {
        mError = "cannot write " + mPath + ": " + sf_strerror(mFile);
        return false;
    }
    return true;
}

bool WavFileWriter::close() {
    if (!mFile) return mError.empty();
    const int status = sf_close(mFile);
    mFile = nullptr;
    if (status != 0 && mError.empty()) mError = "cannot write " + mPath + ": " + sf_error_number(status);
    return mError.empty();
}

void WavFileWriter::discard() {
    if (mFile) {
        sf_close(mFile);
        mFile = nullptr;
    }
    std::remove(mPath.c_str());
}

}  // namespace qsd::render
