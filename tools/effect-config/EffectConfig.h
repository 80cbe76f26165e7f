// What the tools read from an editor configuration ("config.plist" of a view bundle): the
// metadata, every parameter in display order (clump by clump) and the factory presets with their
// sections. Read with the CoreFoundation property-list reader, either encoding. qsd-manual reads
// all of it; qsd-render reads only the presets.
#pragma once
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>

#include <string>
#include <utility>
#include <vector>

namespace qsd::config {

struct ConfigParameter {
    long pid = 0;
    std::string codename;  // codesafeName
    std::string name;
    std::string unit = "Percent";  // the configuration's unit name; absent means Percent
    std::string unitSymbol;
    std::string formatString;
    std::vector<std::string> stringValues;
    double minValue = 0, maxValue = 0, initialValue = 0;
    bool logarithmic = false;
    bool substituteOffForMinimum = false;
    bool showsNegativeInfinity = false;
};

struct ConfigClump {
    std::string name;
    std::string clumpType;  // "Normal", "Advanced" or "PowerBox"
    std::vector<ConfigParameter> parameters;
};

struct ConfigPreset {
    std::string name;
    std::string section;                                 // "" outside the sections
    std::vector<std::pair<std::string, double>> values;  // codename, value in the configuration's order;
                                                         // wildcard parameters absent
    long id = 0;                                         // the preset number: its place in the preset table

    const double* value(const std::string& codename) const;  // nullptr when the preset leaves it
};

struct EffectConfig {
    std::string classPrefix, version, pluginName, pluginLongName;
    std::vector<ConfigClump> clumps;
    std::vector<ConfigPreset> presets;  // in drawer order: unsectioned first, then by section

    const ConfigParameter* parameter(const std::string& codename) const;
};

// Reads the configuration at path; on failure answers false and a one-line reason in error.
bool readEffectConfig(const std::string& path, EffectConfig& config, std::string& error);

// The property list at path, or null with why in reason (the reader's description; "" when it
// gave none).
CFOwned<CFPropertyListRef> readConfigPropertyList(const std::string& path, std::string& reason);

// The factory presets of a configuration (the root of its property list) in drawer order; false
// when its preset names and value sets differ in number. No presets when it has none.
bool readConfigPresets(CFPropertyListRef config, std::vector<ConfigPreset>& presets);

}  // namespace qsd::config
