// Writing the artwork files: each goes to a temporary name beside its destination and is renamed
// into place once complete, so a failed run leaves no half-written file behind.
#pragma once
#include <CoreGraphics/CGImage.h>

#include <stdexcept>
#include <string>
#include <vector>

// A failure the command reports on one line and exits non-zero for.
struct ArtworkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the image as PNG at `path`; throws ArtworkError naming the path and the reason.
void writePNG(CGImageRef image, const std::string& path);
// Writes the image's pixels as a pixel file at `path`; throws ArtworkError naming the path.
void writePixels(CGImageRef image, const std::string& path);
// Writes the bytes at `path`; throws ArtworkError naming the path and the reason.
void writeBytes(const std::vector<uint8_t>& bytes, const std::string& path);
// The text faces of labels and logos (Nimbus Sans Bold and Nimbus Sans Narrow Bold), registered
// from `folder`; throws when one is missing.
void registerArtworkFonts(const std::string& folder);
