#include <QSDBlockLine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

double sample(std::uint64_t t, std::uint32_t c) { return double(t) + 0.25 * c + 1; }

// Writes blocks of every size up to the largest, many times round the rings, and after each block
// reads every channel back delayed by `delays` (the whole D + n run); a clear halfway makes the
// frames before it zeros again.
void runThrough(QSDBlockLine<double>& line, std::uint32_t channels, std::uint32_t maxFrames, std::uint32_t maxDelay,
                bool inPlace) {
    std::vector<double> in(maxFrames * channels);
    QSDAudioBuffer<double> x(channels);  // a view of `in`
    for (std::uint32_t c = 0; c < channels; ++c) x.mData[c] = in.data() + c * maxFrames;
    std::uint64_t written = 0, since = 0;  // frames written; where the last clear left the line
    for (std::uint32_t round = 0; round < 40; ++round) {
        if (round == 25) {
            line.clear();
            since = written;
        }
        for (std::uint32_t n : {1u, 16u, maxFrames, 7u, 255u}) {
            if (inPlace) {
                line.advance(n);
                for (std::uint32_t c = 0; c < channels; ++c)
                    for (std::uint32_t i = 0; i < n; ++i) line.block(c)[i] = sample(written + i, c);
            } else {
                for (std::uint32_t c = 0; c < channels; ++c)
                    for (std::uint32_t i = 0; i < n; ++i) x.mData[c][i] = sample(written + i, c);
                line.write(x, n);
            }
            // The look-ahead read (D = maxDelay) and the longest one a line allows (D + n = its length).
            for (std::uint32_t D : {maxDelay, maxDelay + maxFrames - n})
                for (std::uint32_t c = 0; c < channels; ++c)
                    for (std::uint32_t i = 0; i < D + n; ++i) {
                        const std::int64_t t = std::int64_t(written + i) - D;  // the frame d[i] holds
                        const double expected = t >= std::int64_t(since) ? sample(std::uint64_t(t), c) : 0.0;
                        ASSERT_EQ(line.delayed(c, D)[i], expected)
                            << "D " << D << " channel " << c << " at " << i << " round " << round;
                    }
            written += n;
        }
    }
}

}  // namespace

TEST(QSDBlockLine, EveryChannelReadsBackDelayedAcrossWrapsAndAClear) {
    const std::uint32_t maxFrames = 300;
    for (std::uint32_t maxDelay : {128u, 1000u, 3000u})
        for (bool inPlace : {true, false}) {
            QSDBlockLine<double> line;
            line.init(3, maxFrames, maxDelay);
            runThrough(line, 3, maxFrames, maxDelay, inPlace);
            line.cleanup();
        }
}
