#include "drawing/QSDBase64Decoder.h"

#include "drawing/QSDDecodedImages.h"
#include "drawing/QSDUITheme.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

unsigned char* NewBase64Decode(const char* input, long length, size_t* outputLength) {
    if (length < 0) length = input ? (long)std::strlen(input) : 0;
    const size_t capacity = ((size_t)length + 3) / 4 * 3;
    auto* output = static_cast<unsigned char*>(std::malloc(capacity > 0 ? capacity : 1));
    size_t produced = 0;
    int group[4];
    int filled = 0;
    for (long i = 0; i < length; ++i) {
        const int value = sextet((unsigned char)input[i]);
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
    bool ascii = true;
    for (unsigned char c : base64) ascii = ascii && c < 0x80;
    if (!ascii) {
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
