/*
 * Writes an editor's settings as one line shaped like a web address, and reads such a line back
 * into a map of names to values. Writing appends each finite item to "/?" as an escaped name, a
 * colon and its shortest float text. Reading trims white space, parses the text as a URL, splits
 * its query into items and items into name and value, and decodes both. Whether the query holds a
 * colon decides the separators for the whole query.
 */
#include "model/QSDSettingsText.h"

#include <Foundation/NSNumberFormatter.h>
#include <Foundation/NSURL.h>

#include <cmath>

std::string QSDSettingsTextWithItems(const std::string& productAddress, const std::vector<QSDSettingsItem>& items) {
    std::string text = productAddress + "/?";
    bool first = true;
    for (const QSDSettingsItem& item : items) {
        // The skip comes before the separator, so a left-out item never leaves a doubled "/" or a
        // leading one.
        if (!std::isfinite(item.value)) continue;
        if (!first) text += '/';
        first = false;
        // Names are codenames (letters and digits); escaping everything else keeps any other name
        // one item whole, separators ("/", ":", "&", "=") included.
        static NSCharacterSet* const nameCharacters =
            make<NSCharacterSet>("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~").leak();
        text += NSStringByAddingPercentEncodingWithAllowedCharacters(item.name, nameCharacters);
        text += ':' + QSDShortestFloatText(item.value);
    }
    return text;
}

namespace {

// There is always at least one part: an empty text gives one empty part, and "a/b/" gives "a", "b"
// and an empty last part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::string decoded(std::string_view part) {
    // When decoding gives no result, the part is kept as written rather than dropped.
    return NSStringByRemovingPercentEncoding(part).value_or(std::string(part));
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<QSDPastedSettings> QSDPastedSettingsFromText(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    Ref<NSURL> url = NSURL::URLWithString(text);
    if (!url) return std::nullopt;
    QSDPastedSettings settings;
    if (!url->query()) return settings;
    const std::string& query = *url->query();
    // One colon anywhere picks the "/" and ":" form, so "a=1&b:2" is a single item with name
    // "a=1&b" and value "2".
    const bool colons = query.find(':') != std::string::npos;
    for (std::string_view item : split(query, colons ? '/' : '&')) {
        const std::vector<std::string_view> parts = split(item, colons ? ':' : '=');
        if (parts.size() < 2) continue;
        const std::string name = decoded(parts[0]), value = decoded(parts[1]);
        if (value == "x") {
            settings[name] = std::nullopt;
            continue;
        }
        double number = 0;
        // The range check is made on the float: 1e39 fits a double but becomes infinite as a
        // float, so it is skipped.
        if (!QSDReadDecimal(value, &number) || !std::isfinite((float)number)) continue;
        settings[name] = (float)number;
    }
    return settings;
}
