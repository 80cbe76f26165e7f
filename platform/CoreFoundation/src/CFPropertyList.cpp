// Property lists through libplist, and the file helpers.
#include "CFRuntime.h"
#include "PropertyListScan.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qsdcf;

// What a parsed property list may expand to, in bytes of payload plus a weight per object (shared
// binary references are copied by libplist, and each copy costs a node and a CF object, about a
// microsecond and a hundred bytes). The bound grows with the file, so that a few hundred bytes
// naming one object millions of times are refused at once, while ordinary files (which share little
// beyond repeated keys) stay far below it.
constexpr size_t kObjectWeight = 64;
constexpr size_t kMinExpansion = 1u << 20;
constexpr size_t kMaxExpansion = 64u << 20;
constexpr size_t kExpansionPerFileByte = 256;

// The payload bound is 256 bytes per file byte, held between 1 MiB and 64 MiB. For example, a
// 1000-byte file gets 1 MiB, a 100 KiB file gets 25 MiB, and files over 256 KiB get 64 MiB. The
// comparison runs before the multiplication so the product cannot overflow.
PropertyListLimits limitsFor(size_t fileBytes) {
    const size_t scaled =
        fileBytes > kMaxExpansion / kExpansionPerFileByte ? kMaxExpansion : fileBytes * kExpansionPerFileByte;
    return {kQSDCFPropertyListMaxDepth, std::clamp(scaled, kMinExpansion, kMaxExpansion), kObjectWeight};
}

// Plist owns a libplist tree and frees it with plist_free.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Frees the keys and dictionary iterators that libplist hands out as malloc'ed memory.
struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

// A CF object owned by the caller until released.
struct Owned {
    CFTypeRef object = nullptr;
    Owned() = default;
    explicit Owned(CFTypeRef o) : object(o) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (object) CFRelease(object);
    }
    // Hands the object to the caller without releasing it.
    CFTypeRef release() {
        CFTypeRef o = object;
        object = nullptr;
        return o;
    }
};

// Returns false so that callers can record the reason and return nullptr in one comma expression.
bool corrupt(std::string& error, const std::string& why) {
    error = why;
    return false;
}

CFTypeRef toCF(plist_t node, int depth, CFOptionFlags options, std::string& error);

// Items are appended to a mutable array owned by Owned, so a failing item releases everything
// built so far. The error text comes from the deeper toCF call.
CFTypeRef arrayToCF(plist_t node, int depth, CFOptionFlags options, std::string& error) {
    const uint32_t count = plist_array_get_size(node);
    Owned result(CFArrayCreateMutable(nullptr, count, &kCFTypeArrayCallBacks));
    for (uint32_t i = 0; i < count; ++i) {
        Owned item(toCF(plist_array_get_item(node, i), depth + 1, options, error));
        if (!item.object) return nullptr;
        CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(result.object)), item.object);
    }
    if (options & (kCFPropertyListMutableContainers | kCFPropertyListMutableContainersAndLeaves))
        return result.release();
    // Without a mutable-containers option, an immutable copy is returned and the mutable array is
    // released by Owned.
    return CFArrayCreateCopy(nullptr, static_cast<CFArrayRef>(result.object));
}

CFTypeRef dictToCF(plist_t node, int depth, CFOptionFlags options, std::string& error) {
    Owned result(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    auto* dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(result.object));
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    // The iterator is freed on every exit path.
    std::unique_ptr<void, MallocFree> iterOwner(iter);
    while (true) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &rawKey, &value);
        std::unique_ptr<char, MallocFree> key(rawKey);
        // A null value marks the end of the dictionary. The key for that final call is still freed
        // by the unique_ptr.
        if (!value) break;
        if (!key || !isValidUTF8(key.get())) return corrupt(error, "a dictionary key is not valid UTF-8 text"), nullptr;
        Owned cfKey(CFStringCreateWithCString(nullptr, key.get(), kCFStringEncodingUTF8));
        Owned cfValue(toCF(value, depth + 1, options, error));
        if (!cfValue.object) return nullptr;
        // SetValue means a later duplicate key replaces an earlier one.
        CFDictionarySetValue(dict, cfKey.object, cfValue.object);
    }
    if (options & (kCFPropertyListMutableContainers | kCFPropertyListMutableContainersAndLeaves))
        return result.release();
    return CFDictionaryCreateCopy(nullptr, dict);
}

CFTypeRef toCF(plist_t node, int depth, CFOptionFlags options, std::string& error) {
    const bool mutableLeaves = options & kCFPropertyListMutableContainersAndLeaves;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value ? kCFBooleanTrue : kCFBooleanFalse;
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            const auto signedValue =
                static_cast<int64_t>(value);  // libplist keeps negative integers in two's complement
            return CFNumberCreate(nullptr, kCFNumberSInt64Type, &signedValue);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return CFNumberCreate(nullptr, kCFNumberFloat64Type, &value);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The view uses the length libplist reports instead of scanning for a NUL.
            const std::string_view view(text ? text : "", text ? static_cast<size_t>(length) : 0);
            if (!text || !isValidUTF8(view)) return corrupt(error, "a string is not valid UTF-8 text"), nullptr;
            CFStringRef s = makeString(std::string(view));
            if (!mutableLeaves) return s;
            CFMutableStringRef m = CFStringCreateMutableCopy(nullptr, 0, s);
            CFRelease(s);
            return m;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            // A null pointer with zero length is accepted and gives empty data.
            if (!bytes && length > 0) return corrupt(error, "unreadable data"), nullptr;
            CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes), static_cast<CFIndex>(length));
            if (!mutableLeaves) return d;
            CFMutableDataRef m = CFDataCreateMutableCopy(nullptr, 0, d);
            CFRelease(d);
            return m;
        }
        case PLIST_DATE: {
            int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);  // since 2001-01-01, like CFAbsoluteTime
            // For example, 10 seconds and 500000 microseconds give 10.5.
            return CFDateCreate(nullptr, seconds + microseconds * 1e-6);
        }
        case PLIST_ARRAY:
        case PLIST_DICT:
            // The root is at depth 0. A container found at depth kQSDCFPropertyListMaxDepth is
            // refused before anything below it is read.
            if (depth >= kQSDCFPropertyListMaxDepth)
                return corrupt(error, "containers nested deeper than " + std::to_string(kQSDCFPropertyListMaxDepth) +
                                          " levels"),
                       nullptr;
            return plist_get_node_type(node) == PLIST_ARRAY ? arrayToCF(node, depth, options, error)
                                                            : dictToCF(node, depth, options, error);
        default:
            return corrupt(error, "unsupported value type (UID or key outside a dictionary)"), nullptr;
    }
}

// CF to libplist; NULL (with a reason) for objects a property list cannot hold.
plist_t toPlist(CFTypeRef object, int depth, std::string& error);

// CFDictionaryApplyFunction hands its applier only a void pointer, so the target node, the depth
// and the error travel in this struct.
struct DictWriter {
    plist_t node;
    int depth;
    std::string* error;
    bool ok;
};

void writeDictEntry(const void* key, const void* value, void* context) {
    auto* w = static_cast<DictWriter*>(context);
    // After the first failure, the remaining entries are skipped.
    if (!w->ok) return;
    if (!isType(key, kTypeString)) {
        *w->error = "a dictionary key is not a string";
        w->ok = false;
        return;
    }
    plist_t item = toPlist(value, w->depth + 1, *w->error);
    if (!item) {
        w->ok = false;
        return;
    }
    // The key text is copied into a std::string for a NUL-terminated pointer, and the dictionary
    // node takes the item.
    plist_dict_set_item(w->node, std::string(stringText(static_cast<CFStringRef>(key))).c_str(), item);
}

plist_t toPlist(CFTypeRef object, int depth, std::string& error) {
    if (!object) {
        error = "NULL is not a property-list value";
        return nullptr;
    }
    switch (CFGetTypeID(object)) {
        case kTypeString:
            return plist_new_string(std::string(stringText(static_cast<CFStringRef>(object))).c_str());
        case kTypeBoolean:
            return plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(object)));
        case kTypeNumber: {
            auto n = static_cast<CFNumberRef>(object);
            if (CFNumberIsFloatType(n)) {
                double value = 0;
                CFNumberGetValue(n, kCFNumberFloat64Type, &value);
                return plist_new_real(value);
            }
            int64_t value = 0;
            CFNumberGetValue(n, kCFNumberSInt64Type, &value);
            // Negative integers are written as their two's-complement bit pattern, the mirror of
            // the conversion in toCF.
            return plist_new_uint(static_cast<uint64_t>(value));
        }
        case kTypeData: {
            auto d = static_cast<CFDataRef>(object);
            return plist_new_data(reinterpret_cast<const char*>(CFDataGetBytePtr(d)),
                                  static_cast<uint64_t>(CFDataGetLength(d)));
        }
        case kTypeDate: {
            const double at = CFDateGetAbsoluteTime(static_cast<CFDateRef>(object));
            const double seconds = std::floor(at);
            // The negated test also rejects NaN. Seconds must fit in int32, as plist_new_date
            // takes.
            if (!(seconds >= INT32_MIN && seconds <= INT32_MAX)) {
                error = "a date outside the years 1933 to 2069 cannot be written";
                return nullptr;
            }
            return plist_new_date(static_cast<int32_t>(seconds),
                                  static_cast<int32_t>(std::lround((at - seconds) * 1e6) % 1000000));
        }
        case kTypeArray:
        case kTypeDictionary: {
            if (depth >= kQSDCFPropertyListMaxDepth) {
                error = "containers nested deeper than " + std::to_string(kQSDCFPropertyListMaxDepth) + " levels";
                return nullptr;
            }
            if (CFGetTypeID(object) == kTypeArray) {
                Plist node(plist_new_array());
                auto a = static_cast<CFArrayRef>(object);
                for (CFIndex i = 0, n = CFArrayGetCount(a); i < n; ++i) {
                    plist_t item = toPlist(CFArrayGetValueAtIndex(a, i), depth + 1, error);
                    // On failure the node's owner frees the partly built array, and the error text
                    // is already set.
                    if (!item) return nullptr;
                    plist_array_append_item(node.get(), item);
                }
                return node.release();
            }
            Plist node(plist_new_dict());
            DictWriter writer{node.get(), depth, &error, true};
            CFDictionaryApplyFunction(static_cast<CFDictionaryRef>(object), writeDictEntry, &writer);
            // A failed entry leaves writer.ok false, and the partial node is then freed by its
            // owner.
            return writer.ok ? node.release() : nullptr;
        }
        default:
            error = "a value of a type property lists cannot hold";
            return nullptr;
    }
}

// Strings and data are copied, mutable when leaves are asked for, while numbers, Booleans and
// dates are shared by retain. NULL comes back for a null object, depth beyond
// kQSDCFPropertyListMaxDepth, a non-string key or any other type.
CFTypeRef deepCopy(CFTypeRef object, CFOptionFlags options, int depth) {
    if (!object || depth > kQSDCFPropertyListMaxDepth) return nullptr;
    const bool mutableContainers =
        options & (kCFPropertyListMutableContainers | kCFPropertyListMutableContainersAndLeaves);
    const bool mutableLeaves = options & kCFPropertyListMutableContainersAndLeaves;
    switch (CFGetTypeID(object)) {
        case kTypeString:
            return mutableLeaves ? CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(object))
                                 : CFStringCreateCopy(nullptr, static_cast<CFStringRef>(object));
        case kTypeData:
            return mutableLeaves ? CFDataCreateMutableCopy(nullptr, 0, static_cast<CFDataRef>(object))
                                 : CFDataCreateCopy(nullptr, static_cast<CFDataRef>(object));
        case kTypeNumber:
        case kTypeBoolean:
        case kTypeDate:
            return CFRetain(object);
        case kTypeArray: {
            auto a = static_cast<CFArrayRef>(object);
            Owned copy(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
            for (CFIndex i = 0, n = CFArrayGetCount(a); i < n; ++i) {
                Owned item(deepCopy(CFArrayGetValueAtIndex(a, i), options, depth + 1));
                if (!item.object) return nullptr;
                CFArrayAppendValue(static_cast<CFMutableArrayRef>(const_cast<void*>(copy.object)), item.object);
            }
            return mutableContainers ? copy.release()
                                     : CFArrayCreateCopy(nullptr, static_cast<CFArrayRef>(copy.object));
        }
        case kTypeDictionary: {
            auto d = static_cast<CFDictionaryRef>(object);
            const CFIndex n = CFDictionaryGetCount(d);
            std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
            CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
            Owned copy(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks));
            for (CFIndex i = 0; i < n; ++i) {
                if (!isType(keys[static_cast<size_t>(i)], kTypeString)) return nullptr;
                Owned key(CFStringCreateCopy(nullptr, static_cast<CFStringRef>(keys[static_cast<size_t>(i)])));
                Owned value(deepCopy(values[static_cast<size_t>(i)], options, depth + 1));
                if (!value.object) return nullptr;
                CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(copy.object)), key.object,
                                     value.object);
            }
            return mutableContainers ? copy.release()
                                     : CFDictionaryCreateCopy(nullptr, static_cast<CFDictionaryRef>(copy.object));
        }
        default:
            return nullptr;
    }
}

// The result is empty when the argument is not a URL or the conversion fails. The buffer is then
// trimmed at the first NUL.
std::string filePath(CFURLRef url) {
    std::string path(PATH_MAX + 1, '\0');
    if (!url || !isType(url, kTypeURL) ||
        !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(path.data()),
                                          static_cast<CFIndex>(path.size())))
        return {};
    path.resize(std::strlen(path.c_str()));
    return path;
}

}  // namespace

extern "C" {

// A leading UTF-8 byte order mark is stripped, and empty or oversized input is refused. The format
// is chosen by the "bplist" prefix, and the bytes are scanned against the expansion limits before
// libplist parses them. The tree is then converted to CF objects.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
    if (error) *error = nullptr;
    std::string reason;
    auto fail = [&](const std::string& why) -> CFPropertyListRef {
        setError(error, kCFErrorDomainCocoa, kCFPropertyListReadCorruptError,
                 "The data couldn\u2019t be read: " + why + ".");
        return nullptr;
    };
    if (!isType(data, kTypeData)) return fail("no data");
    std::string_view bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                           static_cast<size_t>(CFDataGetLength(data)));
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.empty()) return fail("the data is empty");
    // libplist takes a 32-bit length, so larger input is refused before the casts below.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return fail("the data is too large");

    const bool binary = bytes.starts_with("bplist");
    const PropertyListLimits limits = limitsFor(bytes.size());
    // Scanning first refuses input that would expand past the limits before libplist builds any
    // copies.
    if (binary ? !scanBinaryPropertyList(bytes, limits, reason) : !scanXMLPropertyList(bytes, limits, reason))
        return fail(reason);

    plist_t root = nullptr;
    {
        CLocaleScope cLocale;  // libplist reads reals with the C library
        if (binary) {
            plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        } else {
            std::string text(bytes);  // NUL-terminated for the parser
            if (!rewriteMalformedXMLNumbers(text, reason)) return fail(reason);
            plist_from_xml(text.c_str(), static_cast<uint32_t>(text.size()), &root);
        }
    }
    // The tree is freed on every path once the CF objects, which do not refer to it, are built.
    Plist owner(root);
    if (!root)
        return fail(binary ? "the binary property list is malformed" : "the text is not a valid XML property list");
    CFTypeRef result = toCF(root, 0, options, reason);
    if (!result) return fail(reason);
    // The format is reported only on success.
    if (format) *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
    return result;
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags, CFErrorRef* error) {
    if (error) *error = nullptr;
    auto fail = [&](const std::string& why) -> CFDataRef {
        setError(error, kCFErrorDomainCocoa, kCFPropertyListWriteStreamError,
                 "The property list couldn\u2019t be written: " + why + ".");
        return nullptr;
    };
    if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0)
        return fail("unsupported format");
    std::string reason;
    // Any null value or unsupported type anywhere in the tree fails the whole conversion with its
    // reason.
    Plist root(toPlist(propertyList, 0, reason));
    if (!root) return fail(reason);
    char* out = nullptr;
    uint32_t length = 0;
    {
        CLocaleScope cLocale;  // reals are written with '.' whatever the process locale
        if (format == kCFPropertyListXMLFormat_v1_0)
            plist_to_xml(root.get(), &out, &length);
        else
            plist_to_bin(root.get(), &out, &length);
    }
    if (!out) return fail("the encoder failed");
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(out), length);
    // Each buffer is freed with the free function that matches the encoder that made it.
    if (format == kCFPropertyListXMLFormat_v1_0)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    return data;
}

// The check converts the whole tree and discards it, so any value or depth that creation would
// refuse makes it false.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
    if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) return false;
    std::string reason;
    Plist root(toPlist(plist, 0, reason));
    return root != nullptr;
}

CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption) {
    return deepCopy(propertyList, mutabilityOption, 0);
}

CFDataRef QSDCFDataCreateWithContentsOfURL(CFAllocatorRef allocator, CFURLRef fileURL, CFErrorRef* error) {
    return QSDCFDataCreateWithContentsOfURLAtMost(allocator, fileURL, kQSDCFMaxFileSize, error);
}

CFDataRef QSDCFDataCreateWithContentsOfURLAtMost(CFAllocatorRef, CFURLRef fileURL, CFIndex maxBytes,
                                                 CFErrorRef* error) {
    if (error) *error = nullptr;
    // The requested limit is held between 0 and kQSDCFMaxFileSize.
    const auto maxSize = static_cast<size_t>(std::clamp<CFIndex>(maxBytes, 0, kQSDCFMaxFileSize));
    const std::string path = filePath(fileURL);
    if (path.empty()) {
        setError(error, kCFErrorDomainCocoa, kCFFileReadUnknownError, "The URL is not a file URL.");
        return nullptr;
    }
    // Non-blocking, so that a FIFO or a device answers at once instead of stalling the caller; only
    // regular files are read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        setError(error, kCFErrorDomainCocoa, e == ENOENT ? kCFFileReadNoSuchFileError : kCFFileReadUnknownError,
                 "The file \u201c" + path + "\u201d couldn\u2019t be opened: " + std::strerror(e) + ".");
        return nullptr;
    }
    struct stat info {};
    std::vector<UInt8> bytes;
    // Anything but a regular file leaves ok false and reports "not a regular file".
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && static_cast<size_t>(info.st_size) > maxSize) {
        close(fd);
        setError(error, kCFErrorDomainCocoa, kCFFileReadTooLargeError,
                 "The file \u201c" + path + "\u201d is too large.");
        return nullptr;
    }
    if (ok) {
        // Read to the end rather than trusting the size, which may change while reading.
        bytes.resize(static_cast<size_t>(info.st_size) + 1);
        size_t used = 0;
        while (ok) {
            if (used == bytes.size()) {
                if (bytes.size() > maxSize) break;
                bytes.resize(bytes.size() * 2);
            }
            const ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            used += static_cast<size_t>(n);
        }
        bytes.resize(used);
    }
    // errno is captured before close can change it.
    const int e = errno;
    close(fd);
    if (!ok) {
        setError(error, kCFErrorDomainCocoa, kCFFileReadUnknownError,
                 "The file \u201c" + path + "\u201d couldn\u2019t be read: " +
                     (S_ISREG(info.st_mode) ? std::strerror(e) : "not a regular file") + ".");
        return nullptr;
    }
    if (bytes.size() > maxSize) {
        setError(error, kCFErrorDomainCocoa, kCFFileReadTooLargeError,
                 "The file \u201c" + path + "\u201d is too large.");
        return nullptr;
    }
    return CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()));
}

Boolean QSDCFDataWriteToURLAtomically(CFDataRef data, CFURLRef fileURL, CFErrorRef* error) {
    if (error) *error = nullptr;
    const std::string path = filePath(fileURL);
    auto fail = [&](const std::string& why) {
        setError(error, kCFErrorDomainCocoa, kCFFileWriteUnknownError,
                 "The file \u201c" + path + "\u201d couldn\u2019t be saved: " + why + ".");
        return false;
    };
    if (path.empty()) return fail("not a file URL");
    if (!isType(data, kTypeData)) return fail("no data");
    // The temporary file sits next to the target, so rename replaces the target within one file
    // system.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return fail(std::strerror(errno));
    // mkstemp creates the file with mode 0600, so the permissions are widened to 0644 before the
    // file takes the target's name.
    fchmod(fd, 0644);
    const UInt8* p = CFDataGetBytePtr(data);
    size_t left = static_cast<size_t>(CFDataGetLength(data));
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = errno;
            close(fd);
            unlink(temp.c_str());
            return fail(std::strerror(e));
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data reaches the disk before rename makes the target name point at it. On any failure
    // the temporary file is removed and the target is untouched.
    const bool synced = fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!synced || !closed || rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        unlink(temp.c_str());
        return fail(std::strerror(e));
    }
    return true;
}

CFPropertyListRef QSDCFPropertyListCreateWithContentsOfURL(CFAllocatorRef allocator, CFURLRef fileURL,
                                                           CFOptionFlags options, CFPropertyListFormat* format,
                                                           CFErrorRef* error) {
    // The read is capped at kQSDCFMaxFileSize, and the read error, if any, is passed on unchanged.
    CFDataRef data = QSDCFDataCreateWithContentsOfURL(allocator, fileURL, error);
    if (!data) return nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(allocator, data, options, format, error);
    CFRelease(data);
    return plist;
}

}  // extern "C"
