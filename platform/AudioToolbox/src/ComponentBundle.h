// Reading a component bundle's Info.plist into the descriptions of the units it holds.
#pragma once
#include <AudioUnit/AudioComponent.h>

#include <string>
#include <string_view>
#include <vector>

namespace qsd::toolbox {

struct ComponentEntry {
    AudioComponentDescription description{};
    std::string name;
    std::string factoryFunction;
    UInt32 version = 0;
};

struct BundleInfo {
    std::string executablePath;  // Contents/x86_64-linux/<CFBundleExecutable>.so; not checked to exist
    std::vector<ComponentEntry> components;
};

// Reads <bundlePath>/Contents/Info.plist (XML or binary, a regular file) through the CoreFoundation
// property-list reader. Answers an empty string and fills `out`,
// or the reason the bundle is unusable. A bundle with any malformed "AudioComponents" entry is
// unusable as a whole, so a half-broken bundle never shows up half-listed.
std::string readComponentBundle(const std::string& bundlePath, BundleInfo& out);
// The same for the bytes of an Info.plist, through the full property-list reader alone.
std::string readComponentInfo(std::string_view bytes, const std::string& bundlePath, BundleInfo& out);

// The platform subfolder of Contents that holds the binary.
inline constexpr const char* kBundleBinaryFolder = "x86_64-linux";

// Limits that keep one hostile bundle from costing the scan more than a moment (the reader's
// expansion bound grows with the file size): an Info.plist describes a few units in a few kilobytes.
inline constexpr long kMaxInfoPlistBytes = 64L << 10;
inline constexpr size_t kMaxComponentsPerBundle = 128;

}  // namespace qsd::toolbox
