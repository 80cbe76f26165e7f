/*
 * Parses and builds URLs from ASCII text. URLWithString checks characters and escapes, then peels
 * off the fragment, query, scheme, authority (through parseAuthority) and path in that order,
 * keeping path, query and fragment percent-encoded; NSURL::path decodes on request.
 * NSURLComponents is built from a parsed NSURL with its path decoded, splits and rebuilds its
 * query through queryItems and setQueryItems, and re-encodes path and fragment in string(). The
 * character sets are built once from members and live for the process.
 */
#include <Foundation/NSURL.h>

#include <charconv>

namespace {

constexpr std::string_view alphaNumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view unreservedMarks = "-._~";
constexpr std::string_view subDelims = "!$&'()*+,;=";

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || unreservedMarks.find(c) != std::string_view::npos; }
bool isSubDelim(char c) { return subDelims.find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or an escape (checked before).
bool allCharactersIn(std::string_view part, std::string_view extra) {
    for (char c : part)
        if (!isUnreserved(c) && !isSubDelim(c) && c != '%' && extra.find(c) == std::string_view::npos) return false;
    return true;
}

// Every '%' must be followed by two hex digits: "a%41" passes, while "a%4" and "%zz" fail.
bool validEscapes(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            return false;
    return true;
}

// The lead byte sets the length, the following bytes must be continuation bytes, and lead bytes C0
// and C1 are refused. A sequence cut off at the end fails.
bool validUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = (unsigned char)s[i];
        const size_t length = c < 0x80             ? 1
                              : (c & 0xE0) == 0xC0 ? 2
                              : (c & 0xF0) == 0xE0 ? 3
                              : (c & 0xF8) == 0xF0 ? 4
                                                   : 0;
        if (length == 0 || i + length > s.size() || (length == 2 && c < 0xC2)) return false;
        for (size_t k = 1; k < length; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// alphaNumeric and unreservedMarks are in every set, and extra adds the delimiters that one URL
// part may keep unescaped.
std::string members(std::string_view extra) {
    return std::string(alphaNumeric) + std::string(unreservedMarks) + std::string(extra);
}

// The authority "userinfo@host:port" taken apart; false when it is malformed.
bool parseAuthority(std::string_view authority, std::string* host, std::optional<int>* port) {
    // The last '@' ends the userinfo, which may hold ':' and escapes and is then discarded.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        if (!allCharactersIn(authority.substr(0, at), ":")) return false;
        authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    // A bracketed host is an address literal made only of hex digits, ':' and '.', and it is
    // stored without the brackets. After ']', only ":port" may follow.
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view address = authority.substr(1, close - 1);
        if (address.empty()) return false;
        for (char c : address)
            if (hexValue(c) < 0 && c != ':' && c != '.') return false;
        *host = std::string(address);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) return false;
        if (!after.empty()) portText = after.substr(1);
    } else {
        const size_t colon = authority.rfind(':');
        const std::string_view name = authority.substr(0, colon);
        if (!allCharactersIn(name, "")) return false;
        *host = std::string(name);
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    // An empty port, as in "host:", leaves the port unset.
    if (portText.empty()) return true;
    for (char c : portText)
        if (!isDigit(c)) return false;
    int value = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // from_chars fails on digit strings too long for int, and anything above 65535 is refused:
    // "h:65535" passes, "h:65536" does not.
    if (error != std::errc() || value > 65535) return false;
    *port = value;
    return true;
}

}  // namespace

NSCharacterSet::NSCharacterSet(std::string_view set) {
    // Indexed by the unsigned byte value, so membership is per byte, not per character.
    for (char c : set) _members[(unsigned char)c] = true;
}

NSCharacterSet* NSCharacterSet::URLQueryAllowedCharacterSet() {
    // Built once and never freed, so the returned pointer stays valid for the whole process.
    static NSCharacterSet* set = make<NSCharacterSet>(members("!$&'()*+,;=:@/?")).leak();
    return set;
}

NSCharacterSet* NSCharacterSet::URLPathAllowedCharacterSet() {
    static NSCharacterSet* set = make<NSCharacterSet>(members("!$&'()*+,=:@/")).leak();
    return set;
}

NSCharacterSet* NSCharacterSet::URLHostAllowedCharacterSet() {
    static NSCharacterSet* set = make<NSCharacterSet>(members("!$&'()*+,;=:[]")).leak();
    return set;
}

// Every byte outside allowed becomes %XX in upper-case hex, and so does every byte when allowed is
// null. A space gives "%20", and a two-byte UTF-8 character gives two escapes.
std::string NSStringByAddingPercentEncodingWithAllowedCharacters(std::string_view text, const NSCharacterSet* allowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (allowed && allowed->characterIsMember(c)) {
            out += c;
        } else {
            out += '%';
            out += hex[(unsigned char)c >> 4];
            out += hex[(unsigned char)c & 15];
        }
    }
    return out;
}

std::optional<std::string> NSStringByRemovingPercentEncoding(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' without two hex digits after it fails the whole decode, not just that escape.
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) return std::nullopt;
        out += (char)(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    // The decoded bytes must form UTF-8: "%41" gives "A", but a lone "%FF" gives nullopt.
    if (!validUTF8(out)) return std::nullopt;
    return out;
}

NSURL::NSURL(std::string text, std::optional<std::string> scheme, std::optional<std::string> host,
             std::optional<int> port, std::string path, std::optional<std::string> query,
             std::optional<std::string> fragment)
    : _string(std::move(text)),
      _scheme(std::move(scheme)),
      _host(std::move(host)),
      _port(port),
      _path(std::move(path)),
      _query(std::move(query)),
      _fragment(std::move(fragment)) {}

Ref<NSURL> NSURL::URLWithString(std::string_view text) {
    if (text.empty()) return nullptr;
    for (char c : text) {
        const auto u = (unsigned char)c;
        // Refuses control bytes, space, DEL, every non-ASCII byte, and the listed characters that
        // may never appear unescaped.
        if (u <= 0x20 || u >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return nullptr;
    }
    if (!validEscapes(text)) return nullptr;
    std::string_view rest = text;
    std::optional<std::string> fragment, query, scheme, host;
    std::optional<int> port;
    // The first '#' starts the fragment, so any later '#' fails the fragment check. The first '?'
    // before it starts the query.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view f = rest.substr(hash + 1);
        if (!allCharactersIn(f, ":@/?")) return nullptr;
        fragment = std::string(f);
        rest = rest.substr(0, hash);
    }
    if (const size_t mark = rest.find('?'); mark != std::string_view::npos) {
        const std::string_view q = rest.substr(mark + 1);
        if (!allCharactersIn(q, ":@/?")) return nullptr;
        query = std::string(q);
        rest = rest.substr(0, mark);
    }
    // A scheme is a letter followed by letters, digits, '+', '-' or '.', ending at ':'. Without
    // one, rest stays whole.
    if (!rest.empty() && isAlpha(rest[0])) {
        size_t i = 1;
        while (i < rest.size() &&
               (isAlpha(rest[i]) || isDigit(rest[i]) || rest[i] == '+' || rest[i] == '-' || rest[i] == '.'))
            ++i;
        if (i < rest.size() && rest[i] == ':') {
            scheme = std::string(rest.substr(0, i));
            rest.remove_prefix(i + 1);
        }
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        std::string name;
        if (!parseAuthority(rest.substr(0, slash), &name, &port)) return nullptr;
        host = std::move(name);
        // With no '/' after the authority, the path is empty.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!allCharactersIn(rest, ":@/")) return nullptr;
    // Without a scheme, a colon in the first segment would read as one.
    if (!scheme && rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) return nullptr;
    return make<NSURL>(std::string(text), std::move(scheme), std::move(host), port, std::string(rest), std::move(query),
                       std::move(fragment));
}

// Falls back to the encoded text when decoding fails.
std::string NSURL::path() const { return NSStringByRemovingPercentEncoding(_path).value_or(_path); }

Ref<NSURLComponents> NSURLComponents::componentsWithString(std::string_view text) {
    Ref<NSURL> url = NSURL::URLWithString(text);
    if (!url) return nullptr;
    Ref<NSURLComponents> parts = make<NSURLComponents>();
    parts->_scheme = url->scheme();
    parts->_host = url->host();
    parts->_port = url->port();
    // This path is already decoded, so string() must encode it again.
    parts->_path = url->path();
    parts->_query = url->query();
    parts->_fragment = url->fragment();
    return parts;
}

std::optional<std::vector<Ref<NSURLQueryItem>>> NSURLComponents::queryItems() const {
    // No query gives nullopt, and an empty query gives an empty list.
    if (!_query) return std::nullopt;
    std::vector<Ref<NSURLQueryItem>> items;
    if (_query->empty()) return items;
    const auto decoded = [](std::string_view s) {
        return NSStringByRemovingPercentEncoding(s).value_or(std::string(s));
    };
    std::string_view rest = *_query;
    for (;;) {
        const size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const size_t equals = item.find('=');
        // A part without '=' gets no value, unlike "b=", which has an empty one. For example,
        // "a=1&b&c=%41" gives a=1, b without a value, and c=A. Text that cannot be decoded is kept
        // as written.
        items.push_back(make<NSURLQueryItem>(
            decoded(item.substr(0, equals)),
            equals == std::string_view::npos ? std::nullopt : std::optional(decoded(item.substr(equals + 1)))));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

void NSURLComponents::setQueryItems(const std::vector<Ref<NSURLQueryItem>>& items) {
    // The set leaves out '&', '=', '+' and '#', so these are escaped inside names and values. For
    // example, name "a b" with value "x&y" gives "a%20b=x%26y".
    static NSCharacterSet* allowed = make<NSCharacterSet>(members("!$'()*,;:@/?")).leak();
    std::string query;
    for (size_t i = 0; i < items.size(); ++i) {
        const Ref<NSURLQueryItem>& item = items[i];
        if (i > 0) query += '&';
        query += NSStringByAddingPercentEncodingWithAllowedCharacters(item->name(), allowed);
        // An item with no value writes only its name, so it reads back without one.
        if (item->value()) query += "=" + NSStringByAddingPercentEncodingWithAllowedCharacters(*item->value(), allowed);
    }
    _query = std::move(query);
}

std::string NSURLComponents::string() const {
    std::string s;
    if (_scheme) s += *_scheme + ":";
    if (_host) {
        s += "//";
        // A host containing ':' is an address literal and gets its brackets back.
        s += _host->find(':') != std::string::npos ? "[" + *_host + "]" : *_host;
        if (_port) s += ":" + std::to_string(*_port);
        // A path after an authority must start with '/', so one is added.
        if (!_path.empty() && !_path.starts_with('/')) s += '/';
    }
    s += NSStringByAddingPercentEncodingWithAllowedCharacters(_path, NSCharacterSet::URLPathAllowedCharacterSet());
    // The query is appended as stored, already encoded.
    if (_query) s += "?" + *_query;
    if (_fragment)
        s += "#" + NSStringByAddingPercentEncodingWithAllowedCharacters(*_fragment,
                                                                        NSCharacterSet::URLQueryAllowedCharacterSet());
    return s;
}
