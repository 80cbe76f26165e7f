// The decoded form of a configuration's images: for each PNG the configuration holds as base64
// text (label images, "base64," + data; the logo, plain base64), the pixels the editor's decoder
// makes of it, as a pixel file the editor maps instead of decoding (drawing/QSDDecodedImages.h).
#pragma once
#include <string>

// Writes "decoded-<key>.pixels" into `folder` for every PNG in the configuration at `configPath`
// and removes the decoded files of earlier runs that it no longer holds; answers the number of
// files written. Throws ArtworkError when the configuration cannot be read or a file written.
int writeDecodedImages(const std::string& configPath, const std::string& folder);
