// The one reading rule of every configuration record: object keys through QSDFetchFromDictionary
// ("" and [] count as absent), scalar keys as numbers (absent or "" read as NO, 0, 0.0), enumerated
// keys by exact, case-sensitive match with their member names (anything else gives member 0).
//
// Threads: main thread (plain functions of their arguments).
#pragma once
#include <Foundation/NSDictionary.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// A device RGB colour as the configuration writes it ("RRGGBB", optional leading "#").
struct QSDConfigColour {
    float red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const QSDConfigColour&, const QSDConfigColour&) = default;
};

// dictionary[key], or null for an absent dictionary, an absent key, "" or an empty array.
NSObject* QSDFetchFromDictionary(const NSDictionary* dictionary, const std::string& key);
// Typed object keys: null or nothing when absent or of another type.
std::optional<std::string> QSDFetchString(const NSDictionary* dictionary, const std::string& key);
NSArray* QSDFetchArray(const NSDictionary* dictionary, const std::string& key);
NSDictionary* QSDFetchDictionary(const NSDictionary* dictionary, const std::string& key);
// An array of strings (other elements skipped); nothing when absent.
std::optional<std::vector<std::string>> QSDFetchStrings(const NSDictionary* dictionary, const std::string& key);
// An array of numbers (other elements read as 0); nothing when absent.
std::optional<std::vector<float>> QSDFetchNumbers(const NSDictionary* dictionary, const std::string& key);
// Text scanned as hexadecimal after one optional "#", up to the first other character; absent
// text gives opaque black.
QSDConfigColour QSDFetchColour(const NSDictionary* dictionary, const std::string& key);
QSDConfigColour QSDColourFromHexText(const std::string& text);

bool QSDReadFlag(const NSDictionary* dictionary, const std::string& key);
int64_t QSDReadInteger(const NSDictionary* dictionary, const std::string& key);
float QSDReadReal(const NSDictionary* dictionary, const std::string& key);
// The position of the key's string among `members`, or 0.
int32_t QSDReadEnumerated(const NSDictionary* dictionary, const std::string& key,
                          std::initializer_list<const char*> members);
