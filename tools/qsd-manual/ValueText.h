// How the manual writes a parameter's values: the texts the editor shows for them (value strings,
// the format and unit suffix, kilohertz on logarithmic frequency sliders, "Off" or "-∞" at the
// minimum), and the range, default and unit lines built from them.
#pragma once
#include <string>
#include <vector>

#include "EffectConfig.h"

namespace qsd::manual {

using namespace qsd::config;  // the configuration's parameters

// The parameter's named values in order (a switch labelled by its one value string reads Off, On);
// empty for a parameter shown as a number.
std::vector<std::string> choiceTexts(const ConfigParameter& p);

std::string valueText(const ConfigParameter& p, double value);  // "-12.0 dB", "2.50 kHz", "On"
std::string rangeText(const ConfigParameter& p);                // "-24.0 dB to 12.0 dB", "Off, On"
std::string unitName(const ConfigParameter& p);                 // "decibels", "choice", ...

}  // namespace qsd::manual
