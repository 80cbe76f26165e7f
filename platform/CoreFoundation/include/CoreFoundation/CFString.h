// Immutable and mutable strings. Text is stored as UTF-8; lengths, ranges and indices count UTF-16
// code units, as on the original platform, so a character outside the Basic Multilingual Plane
// counts 2. Immutable strings may be shared between threads; a mutable string needs outside locking.
#pragma once
#include <CoreFoundation/CFBase.h>
#include <stdarg.h>

CF_EXTERN_C_BEGIN

typedef UInt32 CFStringEncoding;
enum {
    kCFStringEncodingMacRoman = 0,
    kCFStringEncodingWindowsLatin1 = 0x0500,
    kCFStringEncodingISOLatin1 = 0x0201,
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};
#define kCFStringEncodingInvalidId ((CFStringEncoding)0xffffffffU)

typedef CFOptionFlags CFStringCompareFlags;
enum {
    kCFCompareCaseInsensitive = 1,
    kCFCompareBackwards = 4,
    kCFCompareAnchored = 8,
    kCFCompareNonliteral = 16,
    kCFCompareLocalized = 32,
    kCFCompareNumerically = 64,
};

// Constant strings. CFSTR("text") answers an immortal, interned string: the same object for the
// same text everywhere in the process (all bundles share this library), never freed, and
// CFRetain/CFRelease on it do nothing. Usable at any time, static initialisation included; each use
// site caches its object after the first call.
CF_EXPORT CFStringRef __CFStringMakeConstantString(const char* cStr);
#ifdef __cplusplus
#define CFSTR(cStr)                                                                            \
    ([]() -> CFStringRef {                                                                     \
        static const CFStringRef qsdConstantString = __CFStringMakeConstantString("" cStr ""); \
        return qsdConstantString;                                                              \
    }())
#else
#define CFSTR(cStr)                                                                      \
    ({                                                                                   \
        static CFStringRef qsdConstantString_;                                           \
        CFStringRef qsdString_ = __atomic_load_n(&qsdConstantString_, __ATOMIC_ACQUIRE); \
        if (!qsdString_) {                                                               \
            qsdString_ = __CFStringMakeConstantString("" cStr "");                       \
            __atomic_store_n(&qsdConstantString_, qsdString_, __ATOMIC_RELEASE);         \
        }                                                                                \
        qsdString_;                                                                      \
    })
#endif

CF_EXPORT CFTypeID CFStringGetTypeID(void);

// Creation (Create rule: the caller owns the result). Bytes that are not valid in the given
// encoding answer NULL. Supported encodings: UTF-8, ASCII, ISO Latin 1, Windows Latin 1 (as ISO
// Latin 1) and Mac Roman.
CF_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding);
CF_EXPORT CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding,
                                                      CFAllocatorRef contentsDeallocator);
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                              CFStringEncoding encoding, Boolean isExternalRepresentation);
CF_EXPORT CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars);
CF_EXPORT CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
CF_EXPORT CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);

// Formatting: the printf conversions (flags, width, precision, *, length modifiers hh h l ll q j z t L)
// plus %@, which inserts the description of an object (for a string its text, for a number its
// value, "(null)" for NULL). Positional arguments (%1$d) are not supported. Numbers are always
// formatted in the C locale. formatOptions is ignored.
CF_EXPORT CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format,
                                               ...);
CF_EXPORT CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                           CFStringRef format, va_list arguments);

// Access.
CF_EXPORT CFIndex CFStringGetLength(CFStringRef theString);
CF_EXPORT UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
CF_EXPORT void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer);
// Copies the text with a terminating NUL; false when the buffer is too small or the text cannot be
// represented in the encoding.
CF_EXPORT Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding);
// The inner NUL-terminated text for UTF-8 (and for ASCII when the text is pure ASCII), else NULL.
// Valid while the string lives and, for a mutable string, until it changes.
CF_EXPORT const char* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// Converts a range of the string; returns the number of UTF-16 units converted and the bytes used.
CF_EXPORT CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                                   Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                                   CFIndex* usedBufLen);

// Numbers from text, always in the C locale ('.' as the decimal mark): leading whitespace is
// skipped, and text that does not start with a number gives 0.
CF_EXPORT double CFStringGetDoubleValue(CFStringRef str);
CF_EXPORT SInt32 CFStringGetIntValue(CFStringRef str);

// Comparison. Case-insensitive comparison folds ASCII and Latin-1 letters; ordering is by Unicode
// code point. kCFCompareNumerically compares runs of digits by value.
CF_EXPORT CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                             CFStringCompareFlags compareOptions);
CF_EXPORT CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2,
                                                        CFRange rangeToCompare, CFStringCompareFlags compareOptions);
CF_EXPORT Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix);
CF_EXPORT Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix);
// The UTF-16 range of the first (or with kCFCompareBackwards the last) occurrence, {kCFNotFound, 0} if none.
CF_EXPORT CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions);

// Splitting and joining (arrays with kCFTypeArrayCallBacks).
CF_EXPORT CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef alloc, CFStringRef theString,
                                                            CFStringRef separatorString);
CF_EXPORT CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef alloc, CFArrayRef theArray,
                                                       CFStringRef separatorString);

// Mutable strings. maxLength is a hint (0 = unlimited) and is not enforced.
CF_EXPORT CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);
CF_EXPORT CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc, CFIndex maxLength, CFStringRef theString);
CF_EXPORT void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
CF_EXPORT void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding);
CF_EXPORT void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar* chars, CFIndex numChars);
CF_EXPORT void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format,
                                    ...);
CF_EXPORT void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef formatOptions,
                                                CFStringRef format, va_list arguments);
CF_EXPORT void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr);
CF_EXPORT void CFStringDelete(CFMutableStringRef theString, CFRange range);
CF_EXPORT void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement);
CF_EXPORT void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement);
// Case mapping of ASCII and Latin-1 letters; locale is ignored.
CF_EXPORT void CFStringLowercase(CFMutableStringRef theString, const void* locale);
CF_EXPORT void CFStringUppercase(CFMutableStringRef theString, const void* locale);
// Removes leading and trailing whitespace and newlines.
CF_EXPORT void CFStringTrimWhitespace(CFMutableStringRef theString);

CF_EXTERN_C_END
