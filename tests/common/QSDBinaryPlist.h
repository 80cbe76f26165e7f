// Binary property lists built object by object, for tests of the readers: two-byte references and
// offsets, the top object and the object count settable to make malformed files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qsd::test {

inline std::string binaryPlist(const std::vector<std::string>& objects, uint64_t top = 0, uint64_t countOverride = 0) {
    std::string out = "bplist00";
    std::vector<size_t> offsets;
    for (const std::string& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const size_t table = out.size();
    for (size_t off : offsets) {
        out += static_cast<char>(off >> 8);
        out += static_cast<char>(off & 0xFF);
    }
    std::string trailer(32, '\0');
    trailer[6] = 2;  // offset size
    trailer[7] = 2;  // reference size
    const uint64_t count = countOverride ? countOverride : objects.size();
    for (int k = 0; k < 8; ++k) {
        trailer[8 + k] = static_cast<char>(count >> (56 - 8 * k));
        trailer[16 + k] = static_cast<char>(top >> (56 - 8 * k));
        trailer[24 + k] = static_cast<char>(static_cast<uint64_t>(table) >> (56 - 8 * k));
    }
    return out + trailer;
}

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A two-byte object reference.
inline std::string ref(int index) { return bytes({index >> 8, index & 0xFF}); }

// Objects 0..levels-1 each an array holding the next, the last a Boolean: nesting `levels` deep.
inline std::vector<std::string> nestedArrays(int levels) {
    std::vector<std::string> objects;
    for (int i = 0; i < levels; ++i) objects.push_back(bytes({0xA1}) + ref(i + 1));
    objects.push_back(bytes({0x08}));
    return objects;
}

// Object i is [i+1, i+1]: 2^links leaves once references are expanded.
inline std::vector<std::string> doublingChain(int links) {
    std::vector<std::string> objects;
    for (int i = 0; i < links; ++i) objects.push_back(bytes({0xA2}) + ref(i + 1) + ref(i + 1));
    objects.push_back(bytes({0x09}));
    return objects;
}

}  // namespace qsd::test
