// Property lists: trees of CFDictionary (string keys), CFArray, CFString, CFNumber, CFBoolean,
// CFData and CFDate, read and written in the XML and binary encodings (through libplist).
// Reading is safe on hostile input: malformed, truncated or oversized data, nesting deeper than
// kQSDCFPropertyListMaxDepth, non-string dictionary keys, unsupported node types (UID), text that is
// not valid UTF-8 and binary strings holding a NUL character answer
// NULL and an error of kCFErrorDomainCocoa, code kCFPropertyListReadCorruptError. Dictionary
// order of the input is kept. Integers are signed 64-bit; unsigned values above 2^63-1 are not
// representable and read as negative numbers.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFError.h>

CF_EXTERN_C_BEGIN

typedef CFIndex CFPropertyListFormat;
enum {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};

typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1 << 0,
    kCFPropertyListMutableContainersAndLeaves = 1 << 1,
};

// Deepest nesting of containers accepted when reading, writing or validating.
#define kQSDCFPropertyListMaxDepth 256

// format and error may be NULL; on success *format tells the encoding that was read.
CF_EXPORT CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data,
                                                         CFOptionFlags options, CFPropertyListFormat* format,
                                                         CFErrorRef* error);
// Only the XML and binary formats can be written; options must be 0.
CF_EXPORT CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                             CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error);
CF_EXPORT Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);
CF_EXPORT CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                                         CFOptionFlags mutabilityOption);

// File helpers of this stand-in (the original platform reads files through streams).
// Reads a whole file (a file URL) of at most kQSDCFMaxFileSize bytes; NULL and an error of
// kCFErrorDomainCocoa (kCFFileReadNoSuchFileError, kCFFileReadTooLargeError,
// kCFFileReadUnknownError) otherwise.
#define kQSDCFMaxFileSize (256L * 1024 * 1024)
// Only regular files are read (a FIFO, a device or a folder fails at once, without blocking).
CF_EXPORT CFDataRef QSDCFDataCreateWithContentsOfURL(CFAllocatorRef allocator, CFURLRef fileURL, CFErrorRef* error);
// The same with a lower size limit of the caller's (at most kQSDCFMaxFileSize), for files that are
// always small, such as a bundle's Info.plist.
CF_EXPORT CFDataRef QSDCFDataCreateWithContentsOfURLAtMost(CFAllocatorRef allocator, CFURLRef fileURL, CFIndex maxBytes,
                                                           CFErrorRef* error);
// Writes the bytes to a temporary file beside the target and renames it over the target, so
// readers see the old or the new content, never a part. The folder must exist.
CF_EXPORT Boolean QSDCFDataWriteToURLAtomically(CFDataRef data, CFURLRef fileURL, CFErrorRef* error);
// Reads a property-list file (either encoding).
CF_EXPORT CFPropertyListRef QSDCFPropertyListCreateWithContentsOfURL(CFAllocatorRef allocator, CFURLRef fileURL,
                                                                     CFOptionFlags options,
                                                                     CFPropertyListFormat* format, CFErrorRef* error);

CF_EXTERN_C_END
