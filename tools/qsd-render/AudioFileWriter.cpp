#include "AudioFileWriter.h"

#include "MessageText.h"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace qsd::render {
namespace {

// Ogg streams carry a serial number that libsndfile draws from the clock. Every page gets this one
// instead (and its checksum anew), so that two renders of the same audio are the same file.
constexpr uint32_t kOggSerial = 0x51534452;  // "QSDR"

bool fixOggSerial(int fd) {
    std::string bytes;
    char chunk[65536];
    off_t at = 0;
    for (ssize_t n; (n = pread(fd, chunk, sizeof chunk, at)) != 0; at += n) {
        if (n < 0) return false;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    for (size_t pos = 0; pos < bytes.size();) {
        if (bytes.size() - pos < 27 || std::memcmp(data + pos, "OggS", 4) != 0) return false;
        const size_t segments = data[pos + 26];
        const size_t headerLength = 27 + segments;
        if (bytes.size() - pos < headerLength) return false;
        size_t bodyLength = 0;
        for (size_t s = 0; s < segments; ++s) bodyLength += data[pos + 27 + s];
        if (bytes.size() - pos - headerLength < bodyLength) return false;
        for (int k = 0; k < 4; ++k) data[pos + 14 + k] = static_cast<unsigned char>(kOggSerial >> (8 * k));
        ogg_page page{data + pos, static_cast<long>(headerLength), data + pos + headerLength,
                      static_cast<long>(bodyLength)};
        ogg_page_checksum_set(&page);
        pos += headerLength + bodyLength;
    }
    return pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

int outputFormatFor(std::string_view path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return 0;
    std::string extension;
    for (char c : path.substr(dot + 1)) extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "wav") return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (extension == "aif" || extension == "aiff") return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    if (extension == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (extension == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return 0;
}

std::string AudioFileWriter::failure(const std::string& reason) const {
    return "cannot write " + quote(mTarget ? mTarget->path() : std::string()) + ": " + reason;
}

AudioFileWriter::~AudioFileWriter() { discard(); }

std::unique_ptr<AudioFileWriter> AudioFileWriter::create(const std::string& path, uint32_t channels, double sampleRate,
                                                         std::string& error) {
    const int format = outputFormatFor(path);
    if (!format) {
        error =
            "cannot write " + quote(path) + ": the file type is not known by its name (use " + kOutputExtensions + ")";
        return nullptr;
    }
    std::unique_ptr<AudioFileWriter> writer(new AudioFileWriter);
    writer->mTarget = ReplacingFile::create(path, error);
    if (!writer->mTarget) return nullptr;

    SF_INFO info{};
    info.channels = static_cast<int>(channels);
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.format = format;
    if (!sf_format_check(&info)) {
        error = writer->failure("this file type cannot hold " + std::to_string(channels) + " channels at " +
                                std::to_string(info.samplerate) + " Hz");
        return nullptr;
    }
    SNDFILE* file = sf_open_fd(writer->mTarget->descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        error = writer->failure(reasonText(sf_strerror(nullptr)));
        return nullptr;
    }
    // The PEAK chunk carries a time stamp: without it, the same render gives the same file.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Integer files clip what lies beyond full scale instead of wrapping it round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    writer->mFile = file;
    writer->mFormat = format;
    writer->mChannels = channels;
    return writer;
}

bool AudioFileWriter::write(const float* const* channels, size_t frames) {
    if (!mFile) return false;
    mInterleaved.resize(frames * mChannels);
    for (size_t c = 0; c < mChannels; ++c)
        for (size_t i = 0; i < frames; ++i) mInterleaved[i * mChannels + c] = channels[c][i];
    const sf_count_t put = sf_writef_float(mFile, mInterleaved.data(), static_cast<sf_count_t>(frames));
    if (put != static_cast<sf_count_t>(frames)) {
        mError = failure(reasonText(sf_strerror(mFile)));
        return false;
    }
    return true;
}

bool AudioFileWriter::finish() {
    if (!mFile) return mError.empty() && mTarget;
    const int status = sf_close(mFile);
    mFile = nullptr;
    if (status != 0 && mError.empty()) mError = failure(reasonText(sf_error_number(status)));
    if (mError.empty() && (mFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && !fixOggSerial(mTarget->descriptor()))
        mError = failure("the Ogg stream could not be completed");
    if (!mError.empty()) discard();
    return mError.empty();
}

bool AudioFileWriter::close() {
    if (!finish()) return false;
    if (std::string e = mTarget->commit(); !e.empty()) mError = e;
    mTarget.reset();
    return mError.empty();
}

void AudioFileWriter::discard() {
    if (mFile) {
        sf_close(mFile);
        mFile = nullptr;
    }
    mTarget.reset();
}

}  // namespace qsd::render
