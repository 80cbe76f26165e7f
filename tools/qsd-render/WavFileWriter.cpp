#include "WavFileWriter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qsd::render {

std::string whyNotReplaceable(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
    if (S_ISREG(st.st_mode)) return "";
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link; name the file itself";
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    return "it exists and is not a regular file";
}

WavFileWriter::~WavFileWriter() { discard(); }

std::unique_ptr<WavFileWriter> WavFileWriter::create(const std::string& path, uint32_t channels, double sampleRate,
                                                     std::string& error) {
    if (std::string why = whyNotReplaceable(path); !why.empty()) {
        error = "cannot write " + path + ": " + why;
        return nullptr;
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // mkstemp makes the file private; give it the mode a new file of this user would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info{};
    info.channels = static_cast<int>(channels);
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        ::close(fd);
        unlink(temp.c_str());
        return nullptr;
    }
    std::unique_ptr<WavFileWriter> writer(new WavFileWriter);
    writer->mFile = file;
    writer->mPath = path;
    writer->mTempPath = temp;
    writer->mChannels = channels;
    return writer;
}

bool WavFileWriter::write(const float* const* channels, size_t frames) {
    if (!mFile) return false;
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
    if (!mFile) return mError.empty() && mTempPath.empty();
    const int status = sf_close(mFile);
    mFile = nullptr;
    if (status != 0 && mError.empty()) mError = "cannot write " + mPath + ": " + sf_error_number(status);
    // The target may have changed while rendering: check again right before replacing it.
    if (std::string why = whyNotReplaceable(mPath); mError.empty() && !why.empty())
        mError = "cannot write " + mPath + ": " + why;
    if (mError.empty() && std::rename(mTempPath.c_str(), mPath.c_str()) != 0)
        mError = "cannot write " + mPath + ": " + std::strerror(errno);
    if (!mError.empty()) {
        discard();
        return false;
    }
    mTempPath.clear();
    return true;
}

void WavFileWriter::discard() {
    if (mFile) {
        sf_close(mFile);
        mFile = nullptr;
    }
    // Only the temporary file this writer made is ever removed.
    if (!mTempPath.empty()) unlink(mTempPath.c_str());
    mTempPath.clear();
}

}  // namespace qsd::render
