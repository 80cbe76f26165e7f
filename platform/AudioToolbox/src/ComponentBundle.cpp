/*
 * Turns a bundle's Contents/Info.plist into a BundleInfo listing its executable and unit
 * descriptions. readComponentBundle loads the file through a size-capped reader and tries the
 * quick reader, falling back to readComponentInfo, which parses with CoreFoundation.
 * readComponentInfo checks CFBundleExecutable and the AudioComponents array, then reads each entry
 * with readEntry into a local result, and writes `out` only when every entry passes. Each failure
 * returns a sentence naming the problem, an empty string means success, and CFRef releases every
 * created CF object on every return path.
 */
#include "ComponentBundle.h"

#include "InfoPlistQuickRead.h"

#include <CoreFoundation/CoreFoundation.h>

#include <string_view>

namespace qsd::toolbox {
namespace {

// Owns one CF reference for the length of a read.
struct CFRef {
    // Null for a failed Create, which the destructor then skips. Copying is deleted, so each
    // reference is released once.
    CFTypeRef ref = nullptr;
    explicit CFRef(CFTypeRef r) : ref(r) {}
    CFRef(const CFRef&) = delete;
    CFRef& operator=(const CFRef&) = delete;
    ~CFRef() {
        if (ref) CFRelease(ref);
    }
};

// The returned value is borrowed from dict and lives as long as dict. Null when the key cannot be
// made or is absent.
CFTypeRef valueFor(CFDictionaryRef dict, const char* key) {
    CFRef cfKey(CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8));
    return cfKey.ref ? CFDictionaryGetValue(dict, cfKey.ref) : nullptr;
}

bool readString(CFTypeRef value, std::string& out) {
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return false;
    const auto text = static_cast<CFStringRef>(value);
    // Fast path: CF exposes its UTF-8 bytes directly, so no buffer is needed.
    if (const char* p = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) {
        out = p;
        return true;
    }
    // Otherwise a buffer of the worst-case UTF-8 size plus the terminator is filled.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::string buffer(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) return false;
    // Trims the buffer to the bytes actually written.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    out = std::move(buffer);
    return true;
}

bool readUInt32(CFTypeRef value, UInt32& out) {
    // Floats are refused even when whole, so 3.0 fails.
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID() || CFNumberIsFloatType(static_cast<CFNumberRef>(value)))
        return false;
    SInt64 number = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &number);
    // Reading as 64-bit lets the range be checked: -1 and 4294967296 fail, 4294967295 passes.
    if (number < 0 || number > 0xFFFFFFFFll) return false;
    out = static_cast<UInt32>(number);
    return true;
}

// A four-character code is written either as its four characters ("aufx") or as the number.
bool readFourCharCode(CFTypeRef value, OSType& out) {
    std::string text;
    if (readString(value, text)) {
        if (text.size() != 4) return false;
        out = 0;
        // The first character lands in the high byte, so the text "abcd" gives 0x61626364. The
        // size check counts UTF-8 bytes, so a non-ASCII character makes four characters too long.
        for (unsigned char c : text) out = (out << 8) | c;
        return true;
    }
    // Only reached for non-strings; a string of the wrong length has already failed.
    return readUInt32(value, out);
}

std::string readEntry(CFTypeRef value, ComponentEntry& entry) {
    // Fields are checked in a fixed order and the first failure is returned. An empty name passes,
    // but an empty factoryFunction does not.
    if (!value || CFGetTypeID(value) != CFDictionaryGetTypeID()) return "an AudioComponents entry is not a dictionary";
    const auto dict = static_cast<CFDictionaryRef>(value);
    if (!readFourCharCode(valueFor(dict, "type"), entry.description.componentType))
        return "missing or malformed \"type\"";
    if (!readFourCharCode(valueFor(dict, "subtype"), entry.description.componentSubType))
        return "missing or malformed \"subtype\"";
    if (!readFourCharCode(valueFor(dict, "manufacturer"), entry.description.componentManufacturer))
        return "missing or malformed \"manufacturer\"";
    if (!readString(valueFor(dict, "name"), entry.name)) return "missing \"name\"";
    if (!readString(valueFor(dict, "factoryFunction"), entry.factoryFunction) || entry.factoryFunction.empty())
        return "missing \"factoryFunction\"";
    CFTypeRef version = valueFor(dict, "version");
    // version is optional; when absent it keeps the entry's default of 0.
    if (version && !readUInt32(version, entry.version)) return "malformed \"version\"";
    return {};
}

std::string describe(CFErrorRef error) {
    if (!error) return "unreadable";
    CFRef text(CFErrorCopyDescription(error));
    std::string out;
    // Falls back to "unreadable" for a null error or an empty or non-string description.
    return readString(text.ref, out) && !out.empty() ? out : "unreadable";
}

}  // namespace

std::string readComponentInfo(std::string_view bytes, const std::string& bundlePath, BundleInfo& out) {
    // kCFAllocatorNull makes the CFData point at `bytes` without copying or freeing them, so
    // `bytes` must outlive `data`, as it does within this call.
    CFRef data(CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes.data()),
                                           static_cast<CFIndex>(bytes.size()), kCFAllocatorNull));
    if (!data.ref) return "cannot read Contents/Info.plist";
    CFErrorRef parseError = nullptr;
    CFRef root(CFPropertyListCreateWithData(kCFAllocatorDefault, static_cast<CFDataRef>(data.ref),
                                            kCFPropertyListImmutable, nullptr, &parseError));
    // Takes ownership of the error the parse may return. describe reads it in the return
    // expression below, before the destructors release it.
    CFRef parseErrorOwner(parseError);
    if (!root.ref) return "Contents/Info.plist is not a property list: " + describe(parseError);
    if (CFGetTypeID(root.ref) != CFDictionaryGetTypeID())
        return "Contents/Info.plist is not a property list dictionary";
    const auto info = static_cast<CFDictionaryRef>(root.ref);

    std::string executable;
    // Non-empty and free of '/', so the path built below stays inside the binary folder.
    if (!readString(valueFor(info, "CFBundleExecutable"), executable) || executable.empty() ||
        executable.find('/') != std::string::npos)
        return "missing or malformed CFBundleExecutable";

    CFTypeRef components = valueFor(info, "AudioComponents");
    if (!components || CFGetTypeID(components) != CFArrayGetTypeID() ||
        CFArrayGetCount(static_cast<CFArrayRef>(components)) == 0)
        return "no AudioComponents array";
    const auto list = static_cast<CFArrayRef>(components);
    const CFIndex count = CFArrayGetCount(list);
    // The cap is applied before any entry is read.
    if (count > static_cast<CFIndex>(kMaxComponentsPerBundle))
        return std::to_string(count) + " AudioComponents entries, more than the " +
               std::to_string(kMaxComponentsPerBundle) + " a bundle may hold";

    BundleInfo result;
    // Example: bundlePath "/x/Foo.component" with executable "Foo" gives
    // "/x/Foo.component/Contents/x86_64-linux/Foo.so".
    result.executablePath = bundlePath + "/Contents/" + kBundleBinaryFolder + "/" + executable + ".so";
    result.components.reserve(static_cast<size_t>(count));
    for (CFIndex i = 0; i < count; ++i) {
        ComponentEntry entry;
        std::string error = readEntry(CFArrayGetValueAtIndex(list, i), entry);
        // The index is zero-based: a third entry without a name gives "AudioComponents entry 2:
        // missing \"name\"".
        if (!error.empty()) return "AudioComponents entry " + std::to_string(i) + ": " + error;
        result.components.push_back(std::move(entry));
    }
    // Reached only when every entry passed, so `out` is never left half-filled by this reader.
    out = std::move(result);
    return {};
}

std::string readComponentBundle(const std::string& bundlePath, BundleInfo& out) {
    // The shared property-list reader bounds size, nesting and expansion, opens only regular files
    // and never blocks on a FIFO.
    const std::string plistPath = bundlePath + "/Contents/Info.plist";
    CFRef url(CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault,
                                                      reinterpret_cast<const UInt8*>(plistPath.data()),
                                                      static_cast<CFIndex>(plistPath.size()), false));
    if (!url.ref) return "cannot read Contents/Info.plist";
    CFErrorRef readError = nullptr;
    // The read is capped at kMaxInfoPlistBytes (65536 bytes). Errors come back in readError, which
    // is owned just below.
    CFRef data(QSDCFDataCreateWithContentsOfURLAtMost(kCFAllocatorDefault, static_cast<CFURLRef>(url.ref),
                                                      kMaxInfoPlistBytes, &readError));
    CFRef readErrorOwner(readError);
    if (!data.ref) return "cannot read Contents/Info.plist: " + describe(readError);
    const auto bytes = static_cast<CFDataRef>(data.ref);
    // A view into the CFData's bytes, valid while `data` lives; both readers finish before it is
    // released.
    const std::string_view text(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                                static_cast<size_t>(CFDataGetLength(bytes)));
    // A document as the build writes it is read quickly; every other one by the full reader.
    if (readComponentInfoQuickly(text, bundlePath, out)) return {};
    return readComponentInfo(text, bundlePath, out);
}

}  // namespace qsd::toolbox
