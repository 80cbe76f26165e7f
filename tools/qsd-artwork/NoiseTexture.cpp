/*
 * Makes a seamless greyscale noise tile and encodes greyscale pixels as JPEG through libjpeg.
 * makeNoiseTexture draws every random value from one SplitMix stream seeded by the spec. It takes
 * the whole lattice first, then four uniforms per pixel row by row, so changing that order changes
 * every pixel. encodeGreyJPEG stands apart: it turns libjpeg's fatal errors into a longjmp back
 * into itself, so it can free its memory and throw.
 */
#include "NoiseTexture.h"

#include "ArtworkFiles.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

const NoiseTextureSpec kLightTexture = {256, 241, 2.2, 1.6, 0.8, 0x5eed0001};
const NoiseTextureSpec kDarkTexture = {256, 20, 2.0, 1.4, 0.7, 0x5eed0002};

namespace {

// SplitMix64: a small generator whose output is fixed by its definition on every platform.
struct SplitMix {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits, scaled so every result is exactly representable and below 1.
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
    // Near-Gaussian of unit deviation: the sum of four uniforms, scaled.
    double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0); }
};

// Smoothstep: 0 gives 0 and 1 gives 1, with zero slope at both ends, so neighbouring cells join
// without a crease.
double smooth(double t) { return t * t * (3 - 2 * t); }

}  // namespace

std::vector<uint8_t> makeNoiseTexture(const NoiseTextureSpec& spec) {
    // With size 256 each of the 8 cells is 32 pixels; a size not divisible by 8 would leave a
    // strip outside the lattice.
    const int n = spec.size, cells = 8, cell = n / cells;
    SplitMix random{spec.seed};
    // Slow variation: value noise on a lattice that wraps at the tile's edges.
    std::vector<double> lattice(cells * cells);
    for (double& v : lattice) v = random.uniform() * 2 - 1;
    // The modulo wraps index 8 back to 0, so the last cell blends into the first and the tile's
    // edges meet.
    auto at = [&](int i, int j) { return lattice[(j % cells) * cells + (i % cells)]; };
    std::vector<uint8_t> grey((size_t)n * n);
    for (int y = 0; y < n; ++y) {
        const int j = y / cell;
        // Pixel centres: y = 0 in a 32-pixel cell samples at 0.5 / 32, never at the lattice point
        // itself.
        const double fy = smooth((y % cell + 0.5) / cell);
        // The rib: four pixels a period, a whole number of periods a tile.
        const double rib = spec.rib * std::sin(2 * M_PI * y / 4.0);
        for (int x = 0; x < n; ++x) {
            const int i = x / cell;
            const double fx = smooth((x % cell + 0.5) / cell);
            const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
            const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
            const double cloud = spec.cloud * (top + (bottom - top) * fy);
            const double v = spec.level + cloud + rib + spec.grain * random.normal();
            // Rounds to the nearest grey level and clamps to 0..255, so large grain near white or
            // black saturates instead of wrapping.
            grey[(size_t)y * n + x] = (uint8_t)std::clamp(std::lround(v), 0l, 255l);
        }
    }
    return grey;
}

namespace {

// The manager comes first, so the err pointer libjpeg hands back can be cast to the whole struct.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process.
void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }

}  // namespace

std::vector<uint8_t> encodeGreyJPEG(const std::vector<uint8_t>& grey, int width, int height, int quality) {
    jpeg_compress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    unsigned char* buffer = nullptr;  // declared before the jump point: nothing is skipped
    unsigned long length = 0;
    // After a longjmp, setjmp returns nonzero: the compressor and any output buffer are freed
    // before throwing.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw ArtworkError("the JPEG encoder failed");
    }
    jpeg_create_compress(&info);
    // libjpeg allocates and grows the output buffer itself, hence std::free.
    jpeg_mem_dest(&info, &buffer, &length);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // Defaults are chosen from in_color_space, so it must be set before this call.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Each row is width bytes, so grey must hold width × height levels.
        JSAMPROW row = const_cast<JSAMPROW>(grey.data() + (size_t)info.next_scanline * width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Copied out before the buffer is freed.
    std::vector<uint8_t> bytes(buffer, buffer + length);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}
