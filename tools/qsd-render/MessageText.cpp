#include "MessageText.h"

#include <cctype>
#include <cstdio>

namespace qsd::render {
namespace {

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else
            out += c;
    }
    return out;
}

}  // namespace

std::string quote(std::string_view text) {
    // Appended rather than "'" + ..., which GCC 12 misreads as an overlapping copy (-Wrestrict).
    std::string out = "'";
    out.append(escaped(text)).append("'");
    return out;
}

std::string reasonText(std::string_view text) {
    // libsndfile prefixes the system's own message.
    for (std::string_view prefix : {"System error : ", "System error: "})
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    while (!text.empty() && (text.back() == '.' || std::isspace(static_cast<unsigned char>(text.back()))))
        text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    std::string out = escaped(text);
    // "No such file" -> "no such file", but "FLAC ..." and "AU ..." keep their capitals.
    if (out.size() > 1 && std::isupper(static_cast<unsigned char>(out[0])) &&
        std::islower(static_cast<unsigned char>(out[1])))
        out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace qsd::render
