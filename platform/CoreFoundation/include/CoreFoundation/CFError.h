// Errors: a domain, a code and a user-info dictionary.
#pragma once
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

CF_EXPORT const CFStringRef kCFErrorDomainPOSIX;
CF_EXPORT const CFStringRef kCFErrorDomainOSStatus;
CF_EXPORT const CFStringRef kCFErrorDomainCocoa;
CF_EXPORT const CFStringRef kCFErrorLocalizedDescriptionKey;
CF_EXPORT const CFStringRef kCFErrorDescriptionKey;
CF_EXPORT const CFStringRef kCFErrorUnderlyingErrorKey;
CF_EXPORT const CFStringRef kCFErrorFilePathKey;

// Codes of kCFErrorDomainCocoa used by property lists and file access.
enum {
    kCFFileReadNoSuchFileError = 260,
    kCFFileReadUnknownError = 256,
    kCFFileReadTooLargeError = 263,
    kCFFileWriteUnknownError = 512,
    kCFPropertyListReadCorruptError = 3840,
    kCFPropertyListReadUnknownVersionError = 3841,
    kCFPropertyListReadStreamError = 3842,
    kCFPropertyListWriteStreamError = 3851,
};

CF_EXPORT CFTypeID CFErrorGetTypeID(void);
// userInfo is copied; it may be NULL.
CF_EXPORT CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFStringRef domain, CFIndex code,
                                   CFDictionaryRef userInfo);
CF_EXPORT CFStringRef CFErrorGetDomain(CFErrorRef err);
CF_EXPORT CFIndex CFErrorGetCode(CFErrorRef err);
// Never NULL (Create rule); an empty dictionary when the error has no user info.
CF_EXPORT CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err);
// The localized description from the user info, else the description, else a text made of the
// domain and the code ("The operation couldn't be completed. (NSPOSIXErrorDomain error 2 - ...)").
CF_EXPORT CFStringRef CFErrorCopyDescription(CFErrorRef err);

CF_EXTERN_C_END
