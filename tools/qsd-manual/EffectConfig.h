// What a manual needs from an editor configuration ("config.plist" of a view bundle): the
// metadata, every parameter in display order (clump by clump) and the factory presets with their
// sections. Read with the CoreFoundation property-list reader, either encoding.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace qsd::manual {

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
    std::string section;                   // "" outside the sections
    std::map<std::string, double> values;  // by codename; wildcard parameters absent
};

struct EffectConfig {
    std::string classPrefix, version, pluginName, pluginLongName;
    std::vector<ConfigClump> clumps;
    std::vector<ConfigPreset> presets;  // in drawer order: unsectioned first, then by section

    const ConfigParameter* parameter(const std::string& codename) const;
};

// Reads the configuration at path; on failure answers false and a one-line reason in error.
bool readEffectConfig(const std::string& path, EffectConfig& config, std::string& error);

}  // namespace qsd::manual
