#include "drawing/QSDDecodedImages.h"

#include "drawing/QSDBundleResources.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

struct Size {
    uint32_t width = 0, height = 0;
};

// A PNG's size from its header chunk, which must come first; 0 x 0 for anything else.
Size pngSize(const uint8_t* bytes, size_t length) {
    if (length < 24 || std::memcmp(bytes, kPNGSignature, sizeof kPNGSignature) != 0) return {};
    if (bigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return {};
    return {bigEndian32(bytes + 16), bigEndian32(bytes + 20)};
}

}  // namespace

std::string QSDDecodedImageName(const void* bytes, size_t length) {
    // 64-bit FNV-1a: the name only has to tell a bundle's few dozen PNGs apart, and a file found
    // under it must also be an image of the PNG's size before it is used.
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    char name[32];
    std::snprintf(name, sizeof name, "decoded-%016llx", (unsigned long long)hash);
    return name;
}

Ref<NSImage> QSDImageWithDecodedForm(const NSData* data, CFBundleRef bundle) {
    if (!data) return nullptr;
    const Size size = pngSize(data->bytes(), data->length());
    const std::string folder = size.width > 0 ? QSDBundleResourcesFolderPath(bundle) : std::string();
    if (!folder.empty()) {
        const std::string path = folder + "/" + QSDDecodedImageName(data->bytes(), data->length()) + ".pixels";
        Ref<NSImage> image = NSImage::imageWithContentsOfFile(path);
        const CGImage* pixels = image ? image->cgImage() : nullptr;
        if (pixels && pixels->width() == size.width && pixels->height() == size.height) return image;
    }
    return NSImage::imageWithData(data);
}
