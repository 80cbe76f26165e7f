// Web addresses in the generic syntax (scheme, authority, path, query, fragment), and the query
// written as name=value items joined by "&".
//
// An address is strict: `URLWithString` answers null for text that holds a character an address
// may not hold (spaces and other white space, quotes, angle brackets, braces, "|", "\", "^", "`",
// control and non-ASCII characters), a "%" not followed by two hexadecimal digits, a second "#",
// square brackets outside an IPv6 host, or a port that is not digits. A text without a scheme is a
// relative address (a single word is one: its path is the word). Components are kept as written;
// `NSStringByRemovingPercentEncoding` decodes them.
//
// Threads: any (immutable values).
#pragma once
#include <Foundation/NSObject.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The characters a part of an address may hold unescaped.
class NSCharacterSet final : public NSObject {
public:
    static NSCharacterSet* URLQueryAllowedCharacterSet();  // unreserved, sub-delims, ":", "@", "/", "?"
    static NSCharacterSet* URLPathAllowedCharacterSet();   // unreserved, sub-delims but ";", ":", "@", "/"
    static NSCharacterSet* URLHostAllowedCharacterSet();   // unreserved, sub-delims, ":", "[", "]"
    bool characterIsMember(char c) const { return _members[(unsigned char)c]; }

    explicit NSCharacterSet(std::string_view members);

private:
    bool _members[256] = {};
};

// -[NSString stringByAddingPercentEncodingWithAllowedCharacters:]: every byte outside `allowed`
// becomes "%" and two upper-case hexadecimal digits.
std::string NSStringByAddingPercentEncodingWithAllowedCharacters(std::string_view text, const NSCharacterSet* allowed);
// -[NSString stringByRemovingPercentEncoding]: none when an escape is malformed or the bytes are not
// UTF-8. "+" stays "+".
std::optional<std::string> NSStringByRemovingPercentEncoding(std::string_view text);

class NSURL final : public NSObject {
public:
    // Null when the text is not an address (see above).
    static Ref<NSURL> URLWithString(std::string_view text);

    const std::string& absoluteString() const { return _string; }
    const std::optional<std::string>& scheme() const { return _scheme; }
    // The host as written (an IPv6 host without its brackets); none without an authority.
    const std::optional<std::string>& host() const { return _host; }
    const std::optional<int>& port() const { return _port; }
    // The path, percent escapes decoded ("" when there is none).
    std::string path() const;
    // The query as written, between "?" and "#" (an empty one when the address ends in "?"); none
    // without a "?".
    const std::optional<std::string>& query() const { return _query; }
    const std::optional<std::string>& fragment() const { return _fragment; }

    NSURL(std::string text, std::optional<std::string> scheme, std::optional<std::string> host, std::optional<int> port,
          std::string path, std::optional<std::string> query, std::optional<std::string> fragment);

private:
    std::string _string;
    std::optional<std::string> _scheme, _host;
    std::optional<int> _port;
    std::string _path;
    std::optional<std::string> _query, _fragment;
};

// One item of a query: a name and, when the item holds an "=", a value (both decoded).
class NSURLQueryItem final : public NSObject {
public:
    NSURLQueryItem(std::string name, std::optional<std::string> value)
        : _name(std::move(name)), _value(std::move(value)) {}
    static Ref<NSURLQueryItem> queryItemWithNameValue(std::string name, std::optional<std::string> value) {
        return make<NSURLQueryItem>(std::move(name), std::move(value));
    }
    const std::string& name() const { return _name; }
    const std::optional<std::string>& value() const { return _value; }

private:
    std::string _name;
    std::optional<std::string> _value;
};

// An address taken apart, and put together from its parts.
class NSURLComponents final : public NSObject {
public:
    // Null when the text is not an address.
    static Ref<NSURLComponents> componentsWithString(std::string_view text);
    NSURLComponents() = default;

    const std::optional<std::string>& scheme() const { return _scheme; }
    void setScheme(std::optional<std::string> scheme) { _scheme = std::move(scheme); }
    const std::optional<std::string>& host() const { return _host; }
    void setHost(std::optional<std::string> host) { _host = std::move(host); }
    const std::optional<int>& port() const { return _port; }
    void setPort(std::optional<int> port) { _port = port; }
    const std::string& path() const { return _path; }  // decoded
    void setPath(std::string path) { _path = std::move(path); }
    // The query as written; none without one.
    const std::optional<std::string>& percentEncodedQuery() const { return _query; }
    void setPercentEncodedQuery(std::optional<std::string> query) { _query = std::move(query); }
    // The query's items in order, split at "&" and at each item's first "=" and decoded; none
    // without a query, an empty list for an empty query. An item whose escapes are malformed
    // keeps its text as written.
    std::optional<std::vector<Ref<NSURLQueryItem>>> queryItems() const;
    // Writes the items as the query, escaping what the query may not hold and "&", "=" and "+".
    void setQueryItems(const std::vector<Ref<NSURLQueryItem>>& items);
    const std::optional<std::string>& fragment() const { return _fragment; }
    void setFragment(std::optional<std::string> fragment) { _fragment = std::move(fragment); }

    // The address the parts make ("scheme://host:port/path?query#fragment", each part where set).
    std::string string() const;
    Ref<NSURL> URL() const { return NSURL::URLWithString(string()); }

private:
    std::optional<std::string> _scheme, _host;
    std::optional<int> _port;
    std::string _path;
    std::optional<std::string> _query, _fragment;
};
