// The settings text: an editor's current settings as one line in the form of a web address on the
// plug-in's page, so it can be pasted back into the editor or shared as a link:
//
//   <product address>/?<name>:<value>/<name>:<value>...
//
// Each item is a parameter's short name (else its codename; any byte but letters, digits and
// "-._~" percent-escaped), ":" and its value in the shortest text that reads back to the same float. Pasting also takes
// the query written name=value&...; a query with any ":" is read in the first form only. The value "x" keeps that
// parameter as it is.
//
// Threads: any (plain functions of their arguments).
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct QSDSettingsItem {
    std::string name;
    float value;
};

// The product address, "/?" and the items; items with a value that is not finite are left out (no
// text reads back to them).
std::string QSDSettingsTextWithItems(const std::string& productAddress, const std::vector<QSDSettingsItem>& items);

// What a pasted settings text holds: a value per name, or none for the keep marker "x". A later
// item of the same name replaces an earlier one.
using QSDPastedSettings = std::map<std::string, std::optional<float>>;

// None when the text (without surrounding white space) is not a web address. An address without a
// query (a single word is one) holds no item. Items with fewer than two parts, with a value that
// is not a decimal number, or whose value is beyond a float's range are skipped; parts after the
// second are ignored. Names and values are percent-decoded (a link that passed through a browser
// may have its ":" escaped).
std::optional<QSDPastedSettings> QSDPastedSettingsFromText(std::string_view text);
