#include "drawing/QSDBase64Decoder.h"

#include "drawing/QSDDecodedImages.h"
#include "drawing/QSDUITheme.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Each byte's value in the alphabet, -1 for bytes outside it.
struct Sextets {
    signed char of[256];
    constexpr Sextets() : of{} {
        for (int c = 0; c < 256; ++c) of[c] = -1;
        for (int v = 0; v < 26; ++v) of['A' + v] = (signed char)v, of['a' + v] = (signed char)(26 + v);
        for (int v = 0; v < 10; ++v) of['0' + v] = (signed char)(52 + v);
        of['+'] = 62;
        of['/'] = 63;
    }
};
constexpr Sextets kSextets;

}  // namespace

unsigned char* NewBase64Decode(const char* input, long length, size_t* outputLength) {
    if (length < 0) length = input ? (long)std::strlen(input) : 0;
    const size_t capacity = ((size_t)length + 3) / 4 * 3;
    auto* output = static_cast<unsigned char*>(std::malloc(capacity > 0 ? capacity : 1));
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    size_t produced = 0;
    int group[4];
    int filled = 0;
    for (long i = 0; i < length; ++i) {
        // Between groups, four alphabet characters in a row (nearly all of any text) give their
        // three bytes at once; anything else goes one character at a time.
        while (filled == 0 && i + 4 <= length) {
            const int a = kSextets.of[in[i]], b = kSextets.of[in[i + 1]], c = kSextets.of[in[i + 2]],
                      d = kSextets.of[in[i + 3]];
            if ((a | b | c | d) < 0) break;
            const uint32_t bits = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
            output[produced++] = (unsigned char)(bits >> 16);
            output[produced++] = (unsigned char)(bits >> 8);
            output[produced++] = (unsigned char)bits;
            i += 4;
        }
        if (i == length) break;
        const int value = kSextets.of[in[i]];
        if (value < 0) continue;
        group[filled++] = value;
        if (filled == 4) {
            output[produced++] = (unsigned char)((group[0] << 2) | (group[1] >> 4));
            output[produced++] = (unsigned char)((group[1] << 4) | (group[2] >> 2));
            output[produced++] = (unsigned char)((group[2] << 6) | group[3]);
            filled = 0;
        }
    }
    if (filled >= 2) output[produced++] = (unsigned char)((group[0] << 2) | (group[1] >> 4));
    if (filled == 3) output[produced++] = (unsigned char)((group[1] << 4) | (group[2] >> 2));
    if (outputLength) *outputLength = produced;
    return output;
}

QSDBase64Decoder::QSDBase64Decoder(const std::string& base64) {
    unsigned char any = 0;  // the bits of every byte: the high one set by any byte beyond ASCII
    for (unsigned char c : base64) any |= c;
    if (any & 0x80) {
        _b64 = make<NSData>();
        return;
    }
    size_t length = 0;
    unsigned char* bytes = NewBase64Decode(base64.data(), (long)base64.size(), &length);
    _b64 = make<NSData>(bytes, length);
    std::free(bytes);
}

// The build leaves the editor's PNGs decoded in its bundle: the same pixels, without decoding.
Ref<NSImage> QSDBase64Decoder::image() const { return QSDImageWithDecodedForm(_b64, QSDUITheme::resourceBundle()); }

namespace {
// Label images by their text. An editor shows the same few labels on many controls, and a clump
// draws its labels from their text on every redraw: each text is decoded once. Images are never
// changed once made, so one can be shared. The texts come from the view bundle's configuration, a
// bounded set; beyond the limit, texts are decoded as before but not kept.
constexpr size_t kMostKeptLabels = 512;
std::mutex gLabelsLock;
std::unordered_map<std::string, Ref<NSImage>>& keptLabels() {
    static auto* labels = new std::unordered_map<std::string, Ref<NSImage>>();  // lives for the process
    return *labels;
}
}  // namespace

Ref<NSImage> QSDImageFromBase64String(const std::string& text) {
    static const std::string prefix = "base64,";
    if (text.compare(0, prefix.size(), prefix) != 0) return nullptr;
    {
        std::lock_guard<std::mutex> guard(gLabelsLock);
        auto kept = keptLabels().find(text);
        if (kept != keptLabels().end()) return kept->second;
    }
    std::string rest = text;
    for (size_t at; (at = rest.find(prefix)) != std::string::npos;) rest.erase(at, prefix.size());
    Ref<NSImage> image = make<QSDBase64Decoder>(rest)->image();
    std::lock_guard<std::mutex> guard(gLabelsLock);
    if (keptLabels().size() < kMostKeptLabels) keptLabels().emplace(text, image);
    return image;
}
