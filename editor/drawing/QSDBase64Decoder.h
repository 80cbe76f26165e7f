// Base64 decoding of the configuration's label images, and label text to image.
//
// Threads: main thread (the decoder is a plain function and may run anywhere).
#pragma once
#include <AppKit/NSImage.h>

#include <cstddef>
#include <string>

// Decodes the standard alphabet (A-Z, a-z, 0-9, "+", "/"). Every other byte, "=" fill, line
// breaks and spaces included, is skipped wherever it occurs. Groups of four characters give three
// bytes; a final group of three gives two, of two one, of one nothing. `length` -1 means the
// input ends at its first zero byte. Answers a buffer of ((length + 3) / 4) * 3 bytes (at least
// one) that the caller frees with free(); `outputLength`, when given, receives the bytes made.
unsigned char* NewBase64Decode(const char* input, long length, size_t* outputLength);

class QSDBase64Decoder : public NSObject {
public:
    // Text that is not plain ASCII decodes to no bytes.
    explicit QSDBase64Decoder(const std::string& base64);
    NSData* b64() const { return _b64.get(); }
    // A new image of the decoded data on each call, or null when it is not an image.
    Ref<NSImage> image() const;

private:
    Ref<NSData> _b64;
};

// A label text "base64,<data>" as an image (every "base64," removed before decoding); null for any
// other text or data that is not an image. The same text gives the same image, decoded once: draw
// it, never change it.
Ref<NSImage> QSDImageFromBase64String(const std::string& text);
