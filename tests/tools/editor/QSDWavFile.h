// A 32-bit float WAV file written byte by byte, for the tests of qsd-editor --input.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qsd::test {

// A 32-bit float WAV file of the channels given.
inline void writeWav(const std::string& path, const std::vector<std::vector<float>>& channels, uint32_t rate) {
    const uint32_t frames = channels.empty() ? 0 : (uint32_t)channels[0].size();
    const uint16_t count = (uint16_t)channels.size();
    const uint32_t bytes = frames * count * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + bytes);
    out << "WAVEfmt ";
    u32(16);
    u16(3);  // IEEE float
    u16(count);
    u32(rate);
    u32(rate * count * 4);
    u16((uint16_t)(count * 4));
    u16(32);
    out << "data";
    u32(bytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (const auto& c : channels) out.write(reinterpret_cast<const char*>(&c[i]), 4);
}

}  // namespace qsd::test
