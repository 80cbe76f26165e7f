// Label and logo images the build has already decoded.
//
// A view bundle's configuration holds its label images and logo as base64 PNG. For each PNG, the
// build writes the pixels the editor's own decoder makes of it into the bundle's Resources folder,
// as a pixel file named by the PNG's bytes ("decoded-<key>.pixels"), so that opening an editor maps
// them instead of decoding them. The configuration stays the source: a PNG without such a file,
// or whose file is not a readable image of the PNG's size, is decoded as before.
//
// Threads: any (plain functions of their arguments and the files they read).
#pragma once
#include <AppKit/NSImage.h>
#include <CoreFoundation/CFBundle.h>

#include <cstddef>
#include <string>

// The resource name (type "pixels") of the decoded form of the PNG `bytes`.
std::string QSDDecodedImageName(const void* bytes, size_t length);
// `data` as an image: the decoded form from `bundle`'s resources when it has one that fits,
// otherwise decoded from the data; null when the data is not an image.
Ref<NSImage> QSDImageWithDecodedForm(const NSData* data, CFBundleRef bundle);
