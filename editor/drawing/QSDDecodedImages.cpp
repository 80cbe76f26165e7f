#include "drawing/QSDDecodedImages.h"

#include "drawing/QSDBundleResources.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t littleEndian32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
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

// The size a pixel file's header names ("QSDPIXEL", then width and height, little-endian), or 0 x 0
// when the file cannot be read or is no pixel file. The image reader checks the rest (its length).
Size pixelFileSize(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    uint8_t header[16];
    const bool read = pread(fd, header, sizeof header, 0) == (ssize_t)sizeof header;
    close(fd);
    if (!read || std::memcmp(header, "QSDPIXEL", 8) != 0) return {};
    return {littleEndian32(header + 8), littleEndian32(header + 12)};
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
        const Size decoded = pixelFileSize(path);
        if (decoded.width == size.width && decoded.height == size.height)
            if (Ref<NSImage> image = NSImage::imageWithContentsOfFile(path)) return image;
    }
    return NSImage::imageWithData(data);
}
