#include "AudioStreams.h"

#include <algorithm>

namespace qsd::render {

size_t BufferSource::read(float* const* channels, size_t frames) {
    const size_t n = std::min(frames, mBuffer.frameCount() - mPosition);
    for (size_t c = 0; c < mBuffer.channels.size(); ++c)
        std::copy_n(mBuffer.channels[c].begin() + static_cast<std::ptrdiff_t>(mPosition), n, channels[c]);
    mPosition += n;
    return n;
}

bool BufferSink::write(const float* const* channels, size_t frames) {
    for (size_t c = 0; c < mBuffer.channels.size(); ++c)
        mBuffer.channels[c].insert(mBuffer.channels[c].end(), channels[c], channels[c] + frames);
    return true;
}

}  // namespace qsd::render
