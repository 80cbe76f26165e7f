// The editor's tiled background textures: quiet grey noise near white (light theme) or near black
// (dark theme) on a faint horizontal rib, like a woven fabric. Every component repeats with the
// tile's size, so the tile is seamless; a fixed seed makes every run give the same pixels.
#pragma once
#include <cstdint>
#include <vector>

struct NoiseTextureSpec {
    int size;      // pixels a side; a multiple of 32
    double level;  // mean grey, 0..255
    double grain;  // standard deviation of the per-pixel noise, in grey levels
    double cloud;  // amplitude of the slow periodic variation, in grey levels
    double rib;    // amplitude of the rib, in grey levels
    uint64_t seed;
};

extern const NoiseTextureSpec kLightTexture;  // "noised-ottoman.jpg"
extern const NoiseTextureSpec kDarkTexture;   // "noise_dark.png"

// Grey levels, row by row from the top.
std::vector<uint8_t> makeNoiseTexture(const NoiseTextureSpec& spec);
// A baseline greyscale JPEG of those levels (fixed quality, optimised Huffman tables).
std::vector<uint8_t> encodeGreyJPEG(const std::vector<uint8_t>& grey, int width, int height, int quality);
