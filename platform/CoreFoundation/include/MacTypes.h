// Basic fixed-width types and status codes shared by every stand-in framework.
#pragma once
#include <stdint.h>

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef UInt8 Byte;
typedef SInt32 OSStatus;
typedef SInt16 OSErr;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef long ComponentResult;
typedef UInt16 UniChar;
typedef UInt32 UTF32Char;

enum {
    noErr = 0,
    unimpErr = -4,
    fnfErr = -43,
    paramErr = -50,
    memFullErr = -108,
};
