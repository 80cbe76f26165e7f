// The shadow blur: three box passes each way, worked only where the mask can hold anything, with
// the box division done by a reciprocal, and masks blurred before given their remembered blur.
// Every result must equal, byte for byte, the plain passes over the whole mask.
#include "QSDAlphaBlur.h"

#include <Accelerate/QSDKernelDispatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// The plain form: each pass over every row and column of the mask, dividing each box sum.
void plainBlur(std::vector<uint8_t>& mask, int w, int h, int stride, double sigma) {
    if (sigma <= 0.3) return;
    const int radius = std::max(1, (int)std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
    const int window = 2 * radius + 1;
    std::vector<uint8_t> line(std::max(w, h));
    auto pass = [&](uint8_t* start, int count, int step) {
        for (int i = 0; i < count; ++i) line[i] = start[i * step];
        for (int i = 0; i < count; ++i) {
            int sum = 0;
            for (int k = i - radius; k <= i + radius; ++k) sum += k >= 0 && k < count ? line[k] : 0;
            start[i * step] = (uint8_t)((sum + window / 2) / window);
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(mask.data() + y * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(mask.data() + x, h, stride);
    }
}

struct Mask {
    int w, h, stride;
    std::vector<uint8_t> bytes;
};

// A mask with a drawn part (`x0`..`x1`, `y0`..`y1`) of random levels, some full and some empty, and
// padding bytes after each row that the blur must leave alone.
Mask drawnMask(int w, int h, int x0, int y0, int x1, int y1, unsigned seed) {
    Mask m{w, h, w + 3, std::vector<uint8_t>((size_t)(w + 3) * h, 0)};
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = x0; x < x1 && y >= y0 && y < y1; ++x) {
            const unsigned r = random() % 4;
            m.bytes[(size_t)y * m.stride + x] = (uint8_t)(r == 0 ? 0 : r == 1 ? 255 : random() % 256);
        }
        for (int p = w; p < m.stride; ++p) m.bytes[(size_t)y * m.stride + p] = 0x5a;
    }
    return m;
}

TEST(QSDAlphaBlur, EqualsThePlainPassesOverTheWholeMask) {
    const struct {
        const char* name;
        int w, h, x0, y0, x1, y1;
    } shapes[] = {
        {"a shape in the middle", 60, 40, 20, 12, 38, 30},
        {"a shape touching every edge", 30, 20, 0, 0, 30, 20},
        {"a shape in a corner", 50, 50, 44, 0, 50, 3},
        {"one pixel", 25, 25, 12, 12, 13, 13},
        {"one row", 40, 1, 5, 0, 30, 1},
        {"one column", 1, 40, 0, 3, 1, 39},
        {"wider than its box reaches", 300, 9, 100, 2, 140, 7},
    };
    // Both builds of the box kernels; each mask differs, so none is a remembered blur.
    unsigned seed = 1;
    for (const bool wide : {false, true}) {
        if (wide && !qsd::processorHasWideKernels()) continue;
        qsd::forceBaselineKernels(!wide);
        for (const double sigma : {0.5, 1.0, 2.0, 3.0, 4.0, 7.5, 20.0})
            for (const auto& s : shapes) {
                SCOPED_TRACE(std::string(s.name) + ", sigma " + std::to_string(sigma) + (wide ? ", wide" : ""));
                Mask mask = drawnMask(s.w, s.h, s.x0, s.y0, s.x1, s.y1, seed++);
                std::vector<uint8_t> expected = mask.bytes;
                plainBlur(expected, s.w, s.h, mask.stride, sigma);
                QSDBlurAlpha8(mask.bytes.data(), s.w, s.h, mask.stride, sigma);
                EXPECT_EQ(mask.bytes, expected);
            }
    }
    qsd::forceBaselineKernels(false);
}

// Boxes of 256 pixels and more divide instead of multiplying by a reciprocal; the largest sums of
// both (every level full) round exactly too.
TEST(QSDAlphaBlur, WideBoxesAndFullMasksRoundExactly) {
    for (const double sigma : {60.0, 127.0, 128.5, 200.0}) {
        SCOPED_TRACE("sigma " + std::to_string(sigma));
        Mask mask = drawnMask(90, 70, 10, 5, 80, 65, 7);
        for (int y = 20; y < 40; ++y) std::fill_n(mask.bytes.begin() + y * mask.stride, 90, 255);
        std::vector<uint8_t> expected = mask.bytes;
        plainBlur(expected, 90, 70, mask.stride, sigma);
        QSDBlurAlpha8(mask.bytes.data(), 90, 70, mask.stride, sigma);
        EXPECT_EQ(mask.bytes, expected);
    }
}

// A mask blurred before is given its remembered blur, and only the same mask: one level changed,
// another size or another blur is blurred on its own.
TEST(QSDAlphaBlur, OnlyTheSameMaskGetsTheRememberedBlur) {
    const Mask knob = drawnMask(40, 30, 8, 6, 32, 24, 99);
    Mask changed = knob;
    changed.bytes[(size_t)15 * knob.stride + 20] ^= 0x40;
    const Mask larger = drawnMask(41, 30, 8, 6, 32, 24, 99);
    // The same levels in rows with more padding after them (of other bytes, left as they are).
    Mask wider{knob.w, knob.h, knob.stride + 9, std::vector<uint8_t>((size_t)(knob.stride + 9) * knob.h, 0xc3)};
    for (int y = 0; y < knob.h; ++y)
        std::copy_n(knob.bytes.begin() + y * knob.stride, knob.w, wider.bytes.begin() + y * wider.stride);
    const struct {
        const char* name;
        const Mask& mask;
        double sigma;
    } cases[] = {{"the knob", knob, 3},
                 {"the knob again", knob, 3},
                 {"one level changed", changed, 3},
                 {"another size", larger, 3},
                 {"another blur", knob, 2},
                 {"the knob once more", knob, 3},
                 {"the knob in wider rows", wider, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mask mask = c.mask;
        std::vector<uint8_t> expected = mask.bytes;
        plainBlur(expected, mask.w, mask.h, mask.stride, c.sigma);
        QSDBlurAlpha8(mask.bytes.data(), mask.w, mask.h, mask.stride, c.sigma);
        EXPECT_EQ(mask.bytes, expected);
    }
}

// Masks forgotten to keep the memory bounded (by their number, then by their bytes) are blurred
// again, right, when they come back; so are the ones remembered last.
TEST(QSDAlphaBlur, ForgottenMasksAreBlurredAgainRight) {
    auto blurredRight = [](const Mask& drawn, double sigma) {
        Mask mask = drawn;
        std::vector<uint8_t> expected = mask.bytes;
        plainBlur(expected, mask.w, mask.h, mask.stride, sigma);
        QSDBlurAlpha8(mask.bytes.data(), mask.w, mask.h, mask.stride, sigma);
        return mask.bytes == expected;
    };
    const Mask first = drawnMask(36, 28, 6, 5, 30, 22, 1234);
    EXPECT_TRUE(blurredRight(first, 2.5));
    // Many small masks, then large ones each holding a small drawn part (the blur works only there).
    for (unsigned i = 0; i < 80; ++i) {
        Mask small = drawnMask(20, 20, 5, 5, 15, 15, 5000 + i);
        QSDBlurAlpha8(small.bytes.data(), small.w, small.h, small.stride, 1.5);
    }
    Mask large = drawnMask(500, 500, 240, 240, 250, 250, 77);
    for (int i = 1; i <= 20; ++i) {
        large.bytes[(size_t)245 * large.stride + 245] = (uint8_t)i;
        Mask copy = large;
        QSDBlurAlpha8(copy.bytes.data(), copy.w, copy.h, copy.stride, 1.5);
    }
    EXPECT_TRUE(blurredRight(first, 2.5)) << "forgotten";
    EXPECT_TRUE(blurredRight(large, 1.5)) << "remembered last";
}

}  // namespace
