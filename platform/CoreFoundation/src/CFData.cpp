// Byte buffers.
#include "CFRuntime.h"

#include <cstdlib>
#include <cstring>

struct __CFData final : qsdcf::CFObject {
    __CFData(std::vector<UInt8> bytes, bool isMutable) : bytes(std::move(bytes)), isMutable(isMutable) {
        // The reserve gives the vector storage even when no bytes were passed, so CFDataGetBytePtr
        // returns a non-null pointer for empty data.
        this->bytes.reserve(1);  // a valid byte pointer even when empty
    }
    CFTypeID typeID() const override { return qsdcf::kTypeData; }
    bool equals(const CFObject& other) const override { return bytes == static_cast<const __CFData&>(other).bytes; }
    CFHashCode hash() const override {
        // Only the first 80 bytes are hashed, with the length mixed in. Two 1000-byte buffers that
        // differ only after byte 80 therefore hash alike, and equals still tells them apart by
        // comparing every byte.
        return qsdcf::hashBytes(bytes.data(), std::min<size_t>(bytes.size(), 80)) ^ bytes.size();
    }
    std::string description() const override {
        static const char hex[] = "0123456789abcdef";
        std::string text = "<";
        for (size_t i = 0; i < bytes.size(); ++i) {
            // A space goes before every fourth byte after the first. For example, the bytes 01 02
            // 03 04 05 print as "<01020304 05>".
            if (i > 0 && i % 4 == 0) text += ' ';
            text += hex[bytes[i] >> 4];
            text += hex[bytes[i] & 15];
        }
        return text + ">";
    }

    std::vector<UInt8> bytes;
    // Fixed at construction. mutableData checks it, so immutable data passed to a mutating call
    // fails its QSDCheck.
    const bool isMutable;
};

namespace {

using namespace qsdcf;

__CFData* data(CFTypeRef d, const char* operation) { return as<__CFData>(d, kTypeData, operation); }

__CFData* mutableData(CFTypeRef d, const char* operation) {
    __CFData* object = data(d, operation);
    QSDCheck(operation, object->isMutable);
    return object;
}

// The location and length must both be non-negative and the range must end within the bytes. With
// 10 bytes, location 8 and length 2 pass, while location 8 and length 3 fail.
void checkRange(const __CFData* d, CFRange range, const char* operation) {
    QSDCheck(operation, range.location >= 0 && range.length >= 0 &&
                            static_cast<size_t>(range.location + range.length) <= d->bytes.size());
}

}  // namespace

extern "C" {

CFTypeID CFDataGetTypeID(void) { return kTypeData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    // A negative length, or a null pointer with a positive length, gives NULL. A null pointer with
    // length zero gives empty data.
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    return new __CFData(std::vector<UInt8>(bytes, bytes + length), false);
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator) {
    // The bytes are copied, so the returned object never refers to the caller's buffer.
    CFDataRef d = CFDataCreate(alloc, bytes, length);
    // The buffer is then released with std::free unless kCFAllocatorNull was passed. This happens
    // even when CFDataCreate returned NULL for a negative length.
    if (bytes && bytesDeallocator != kCFAllocatorNull) std::free(const_cast<UInt8*>(bytes));
    return d;
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef theData) {
    const __CFData* d = data(theData, "CFDataCreateCopy");
    // Immutable data cannot change, so the copy shares it by taking a retain instead of
    // duplicating the bytes.
    if (!d->isMutable) return static_cast<CFDataRef>(CFRetain(d));
    return new __CFData(d->bytes, false);
}

// The capacity argument is ignored and the data starts empty.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) { return new __CFData({}, true); }

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef theData) {
    return new __CFData(data(theData, "CFDataCreateMutableCopy")->bytes, true);
}

CFIndex CFDataGetLength(CFDataRef theData) {
    return static_cast<CFIndex>(data(theData, "CFDataGetLength")->bytes.size());
}

// The pointer refers to the vector's storage, so any later change of length on mutable data may
// move it.
const UInt8* CFDataGetBytePtr(CFDataRef theData) { return data(theData, "CFDataGetBytePtr")->bytes.data(); }

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData) {
    return mutableData(theData, "CFDataGetMutableBytePtr")->bytes.data();
}

void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer) {
    const __CFData* d = data(theData, "CFDataGetBytes");
    checkRange(d, range, "CFDataGetBytes");
    // Skipping memcpy for an empty range lets a caller pass a null buffer when it asks for zero
    // bytes.
    if (range.length > 0) std::memcpy(buffer, d->bytes.data() + range.location, static_cast<size_t>(range.length));
}

void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {
    QSDCheck("CFDataSetLength", length >= 0);
    // Growing fills the new tail with zero bytes, and shrinking drops the tail.
    mutableData(theData, "CFDataSetLength")->bytes.resize(static_cast<size_t>(length), 0);
}

void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength) {
    __CFData* d = mutableData(theData, "CFDataIncreaseLength");
    QSDCheck("CFDataIncreaseLength", extraLength >= 0);
    // The added bytes are zero. For example, 4 bytes increased by 3 gives 7 bytes, the last three
    // being 0.
    d->bytes.resize(d->bytes.size() + static_cast<size_t>(extraLength), 0);
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {
    __CFData* d = mutableData(theData, "CFDataAppendBytes");
    QSDCheck("CFDataAppendBytes", length >= 0 && (bytes || length == 0));
    d->bytes.insert(d->bytes.end(), bytes, bytes + length);
}

void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8* newBytes, CFIndex newLength) {
    __CFData* d = mutableData(theData, "CFDataReplaceBytes");
    checkRange(d, range, "CFDataReplaceBytes");
    QSDCheck("CFDataReplaceBytes", newLength >= 0 && (newBytes || newLength == 0));
    const std::vector<UInt8> replacement(newBytes, newBytes + newLength);  // newBytes may point into the data
    // Erase and then insert. For example, "abcdef" with range {1, 2} replaced by "XYZ" becomes
    // "aXYZdef".
    d->bytes.erase(d->bytes.begin() + range.location, d->bytes.begin() + range.location + range.length);
    d->bytes.insert(d->bytes.begin() + range.location, replacement.begin(), replacement.end());
}

// Deleting is a replacement with nothing, so it goes through the same range and mutability checks.
void CFDataDeleteBytes(CFMutableDataRef theData, CFRange range) { CFDataReplaceBytes(theData, range, nullptr, 0); }

}  // extern "C"
