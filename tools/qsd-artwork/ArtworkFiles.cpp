#include "ArtworkFiles.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreText/CTFont.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

std::string temporaryBeside(const std::string& path) { return path + ".tmp" + std::to_string(getpid()); }

// Creating the temporary file first gives the system's reason for an unwritable destination.
void checkWritable(const std::string& temporary, const std::string& path) {
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) throw ArtworkError("cannot write " + path + ": " + std::strerror(errno));
    std::fclose(f);
}

void moveIntoPlace(const std::string& temporary, const std::string& path) {
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        throw ArtworkError("cannot write " + path + ": " + std::strerror(error));
    }
}

template <class Write>
void writeThroughTemporary(const std::string& path, Write write) {
    const std::string temporary = temporaryBeside(path);
    checkWritable(temporary, path);
    if (!write(temporary)) {
        std::remove(temporary.c_str());
        throw ArtworkError("cannot write " + path);
    }
    moveIntoPlace(temporary, path);
}

}  // namespace

void writePNG(CGImageRef image, const std::string& path) {
    writeThroughTemporary(path, [&](const std::string& temporary) { return QSDCGImageWritePNG(image, temporary); });
}

void writePixels(CGImageRef image, const std::string& path) {
    writeThroughTemporary(path, [&](const std::string& temporary) { return QSDCGImageWritePixels(image, temporary); });
}

void writeBytes(const std::vector<uint8_t>& bytes, const std::string& path) {
    const std::string file = std::filesystem::absolute(path).string();
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(file.data()),
                                                           static_cast<CFIndex>(file.size()), false);
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
    CFErrorRef error = nullptr;
    const bool written = QSDCFDataWriteToURLAtomically(data, url, &error);
    CFRelease(data);
    CFRelease(url);
    if (written) return;
    std::string reason = "write failed";
    if (error) {
        CFStringRef description = CFErrorCopyDescription(error);
        if (const char* text = CFStringGetCStringPtr(description, kCFStringEncodingUTF8)) reason = text;
        CFRelease(description);
        CFRelease(error);
    }
    throw ArtworkError("cannot write " + path + ": " + reason);
}

void registerArtworkFonts(const std::string& folder) {
    // Only the two faces labels and logos use: registering a file costs a scan of its tables.
    for (const char* face : {"NimbusSans-Bold", "NimbusSansNarrow-Bold"}) {
        const std::string file = folder + "/" + face + ".otf";
        if (!CTFontManagerRegisterFontsForURL(file) || !NSFont::fontWithNameSize(face, 10))
            throw ArtworkError("no font " + std::string(face) + ".otf in " + folder);
    }
}
