// One installed effect as qsd-render lists and finds it, and the rules by which a name on the command
// line picks it.
#pragma once
#include <AudioUnit/AudioComponent.h>

#include <string>
#include <string_view>
#include <vector>

namespace qsd::render {

struct EffectRecord {
    AudioComponent component = nullptr;
    AudioComponentDescription description{};
    std::string name;              // the AudioComponents "name", e.g. "QSD: Pexmoor"
    std::string codeName;          // Info.plist code name, else the executable name
    std::string executable;        // CFBundleExecutable
    std::string bundleIdentifier;  // CFBundleIdentifier
    std::string bundlePath;        // the .component folder
};

// The code name a tool shows and looks the effect's files up by: the Info.plist code name, else the
// executable's name.
inline std::string codeOf(const EffectRecord& e) { return !e.codeName.empty() ? e.codeName : e.executable; }

// The product part of a component name: "QSD: Pexmoor" gives "Pexmoor"; a name without a maker
// prefix stands as it is.
std::string productName(std::string_view componentName);

// Whether query names the effect: its whole component name or product name, its code name, its
// executable, its bundle folder name (with or without ".component") or the last component of its
// bundle identifier (with or without "qsd-"). Case is ignored.
bool effectMatches(const EffectRecord& effect, std::string_view query);

// The first effect in search order that query names; nullptr when none.
const EffectRecord* findEffect(const std::vector<EffectRecord>& effects, std::string_view query);

// The code name in a factory function's name: "QSDPX9Factory" gives "PX9"; other shapes give "".
std::string codeNameFromFactoryFunction(const std::string& factory);

// A four-character code as text ('aufx' gives "aufx"; unprintable bytes as hex).
std::string fourCharCode(OSType code);

}  // namespace qsd::render
