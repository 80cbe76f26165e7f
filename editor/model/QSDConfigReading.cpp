/*
 * Reads typed values out of configuration dictionaries. Object reads go through
 * QSDFetchFromDictionary, which turns an absent dictionary, an absent key, an empty string and an
 * empty array alike into null. The typed fetchers then cast that result and give null or nullopt
 * when the type differs. Flag, integer, real and enumerated reads look the key up directly, so the
 * empty-value rule does not apply to them. Colours are parsed from hexadecimal text, and no
 * function keeps state between calls.
 */
#include "model/QSDConfigReading.h"

#include <cctype>

NSObject* QSDFetchFromDictionary(const NSDictionary* dictionary, const std::string& key) {
    if (!dictionary) return nullptr;
    NSObject* value = dictionary->objectForKey(key);
    // An empty string and an empty array are folded into null, so every typed fetcher below
    // reports them as absent rather than as an empty value.
    if (auto* text = dynamic_cast<const NSString*>(value); text && text->string().empty()) return nullptr;
    if (auto* array = dynamic_cast<const NSArray*>(value); array && array->count() == 0) return nullptr;
    return value;
}

std::optional<std::string> QSDFetchString(const NSDictionary* dictionary, const std::string& key) {
    if (auto* text = dynamic_cast<const NSString*>(QSDFetchFromDictionary(dictionary, key))) return text->string();
    return std::nullopt;
}

NSArray* QSDFetchArray(const NSDictionary* dictionary, const std::string& key) {
    return dynamic_cast<NSArray*>(QSDFetchFromDictionary(dictionary, key));
}

NSDictionary* QSDFetchDictionary(const NSDictionary* dictionary, const std::string& key) {
    return dynamic_cast<NSDictionary*>(QSDFetchFromDictionary(dictionary, key));
}

std::optional<std::vector<std::string>> QSDFetchStrings(const NSDictionary* dictionary, const std::string& key) {
    const NSArray* array = QSDFetchArray(dictionary, key);
    if (!array) return std::nullopt;
    std::vector<std::string> strings;
    // Elements that are not strings are dropped, so ["a", 3, "b"] gives {"a", "b"}. An array that
    // holds no strings at all still gives an empty vector rather than nullopt.
    for (const auto& element : array->objects())
        if (auto* text = dynamic_cast<const NSString*>(element.get())) strings.push_back(text->string());
    return strings;
}

std::optional<std::vector<float>> QSDFetchNumbers(const NSDictionary* dictionary, const std::string& key) {
    const NSArray* array = QSDFetchArray(dictionary, key);
    if (!array) return std::nullopt;
    std::vector<float> numbers;
    // Every element is kept so that positions line up with the array. Each one is converted
    // through QSDDoubleValue and narrowed to float.
    for (const auto& element : array->objects()) numbers.push_back((float)QSDDoubleValue(element.get()));
    return numbers;
}

QSDConfigColour QSDColourFromHexText(const std::string& text) {
    // At most one leading '#' is skipped, and scanning stops at the first character that is not a
    // hexadecimal digit.
    size_t i = (!text.empty() && text[0] == '#') ? 1 : 0;
    uint64_t rgb = 0;
    for (; i < text.size() && std::isxdigit((unsigned char)text[i]); ++i) {
        const char c = (char)std::tolower((unsigned char)text[i]);
        // Each digit shifts the value left by four bits. The mask keeps only the last eight
        // digits, and the colour uses the low 24 bits of them.
        rgb = ((rgb << 4) | (uint64_t)(c <= '9' ? c - '0' : c - 'a' + 10)) & 0xFFFFFFFFull;
    }
    // Example: "#FF8000" gives rgb 0xFF8000, which is red 1.0, green 128/255 ≈ 0.502 and blue 0.
    // Text with no hexadecimal digits gives black, and alpha is always 1.
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f};
}

QSDConfigColour QSDFetchColour(const NSDictionary* dictionary, const std::string& key) {
    // An absent or non-string value becomes empty text, which parses to opaque black.
    return QSDColourFromHexText(QSDFetchString(dictionary, key).value_or(""));
}

bool QSDReadFlag(const NSDictionary* dictionary, const std::string& key) {
    const NSObject* value = dictionary ? dictionary->objectForKey(key) : nullptr;
    if (auto* text = dynamic_cast<const NSString*>(value)) {
        // The platform's boolValue of text: Y, y, T, t or a non-zero digit after leading blanks.
        for (char c : text->string()) {
            // Example: " -0y" skips the blank, the sign and the zero, reaches 'y' and gives true.
            // "no" stops at 'n' and gives false. "000" runs out of characters and gives false.
            if (c == ' ' || c == '\t' || c == '+' || c == '-' || c == '0') continue;
            return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
        }
        return false;
    }
    // Any value that is not a string is read as a number, and any non-zero number is true.
    return QSDDoubleValue(value) != 0;
}

int64_t QSDReadInteger(const NSDictionary* dictionary, const std::string& key) {
    return QSDIntegerValue(dictionary ? dictionary->objectForKey(key) : nullptr);
}

float QSDReadReal(const NSDictionary* dictionary, const std::string& key) {
    return (float)QSDDoubleValue(dictionary ? dictionary->objectForKey(key) : nullptr);
}

int32_t QSDReadEnumerated(const NSDictionary* dictionary, const std::string& key,
                          std::initializer_list<const char*> members) {
    // Only a string value can match. Another type, an absent key or text outside the list all give
    // 0. Matching is exact and case-sensitive, so with members {"a", "b"} the text "b" gives 1 and
    // "B" gives 0.
    const auto* text = dynamic_cast<const NSString*>(dictionary ? dictionary->objectForKey(key) : nullptr);
    if (!text) return 0;
    int32_t index = 0;
    for (const char* member : members) {
        if (text->string() == member) return index;
        ++index;
    }
    return 0;
}
