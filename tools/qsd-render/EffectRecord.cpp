/*
 * Decides which installed effect a command-line name picks, and turns a record's names and codes
 * into text. effectMatches builds eight candidate names from an EffectRecord and compares each
 * with the query, ignoring case byte by byte. findEffect answers the first match in the vector's
 * order, so the earlier of two effects with the same name wins. The helpers return views into the
 * record's strings and the query, which must outlive them.
 */
#include "EffectRecord.h"

#include <cctype>
#include <cstdio>

namespace qsd::render {
namespace {

// Bytes are folded one at a time with std::tolower, so a letter encoded in several bytes is
// compared unchanged.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view withoutSuffix(std::string_view s, std::string_view suffix) {
    // The strict ">" keeps a name that is only the suffix from becoming empty; withoutPrefix does
    // the same.
    if (s.size() > suffix.size() && sameIgnoringCase(s.substr(s.size() - suffix.size()), suffix))
        s.remove_suffix(suffix.size());
    return s;
}

std::string_view withoutPrefix(std::string_view s, std::string_view prefix) {
    if (s.size() > prefix.size() && sameIgnoringCase(s.substr(0, prefix.size()), prefix))
        s.remove_prefix(prefix.size());
    return s;
}

}  // namespace

std::string productName(std::string_view componentName) {
    // Splits at the first ": ", so "QSD: Pexmoor: Mk2" gives "Pexmoor: Mk2".
    const auto colon = componentName.find(": ");
    if (colon == std::string_view::npos) return std::string(componentName);
    return std::string(componentName.substr(colon + 2));
}

bool effectMatches(const EffectRecord& e, std::string_view query) {
    // An empty query never matches, and empty candidates are skipped, so fields a record lacks
    // cannot match.
    if (query.empty()) return false;
    const std::string_view bundleFolder = lastPathComponent(e.bundlePath);
    const auto dot = e.bundleIdentifier.rfind('.');
    // Without a dot, the whole identifier counts as its last component.
    const std::string_view idLast = dot == std::string::npos ? std::string_view(e.bundleIdentifier)
                                                             : std::string_view(e.bundleIdentifier).substr(dot + 1);
    const std::string product = productName(e.name);
    const std::string_view candidates[] = {e.name,       product,
                                           e.codeName,   e.executable,
                                           bundleFolder, withoutSuffix(bundleFolder, ".component"),
                                           idLast,       withoutPrefix(idLast, "qsd-")};
    for (std::string_view c : candidates)
        if (!c.empty() && sameIgnoringCase(c, query)) return true;
    return false;
}

const EffectRecord* findEffect(const std::vector<EffectRecord>& effects, std::string_view query) {
    // The pointer points into effects and is valid only while that vector is unchanged.
    for (const auto& e : effects)
        if (effectMatches(e, query)) return &e;
    return nullptr;
}

std::string codeNameFromFactoryFunction(const std::string& factory) {
    const std::string prefix = "QSD", suffix = "Factory";
    // Case-sensitive, and at least one character must lie between the affixes, so "QSDFactory"
    // gives "".
    if (factory.size() <= prefix.size() + suffix.size() || !factory.starts_with(prefix) || !factory.ends_with(suffix))
        return "";
    return factory.substr(prefix.size(), factory.size() - prefix.size() - suffix.size());
}

std::string fourCharCode(OSType code) {
    std::string text;
    bool printable = true;
    // The most significant byte comes first, so 'aufx' reads as "aufx".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        printable = printable && std::isprint(static_cast<unsigned char>(c));
        text += c;
    }
    // If any byte is unprintable, the whole code is shown as hex, for example "0x00000001".
    if (printable) return text;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", code);
    return buf;
}

}  // namespace qsd::render
