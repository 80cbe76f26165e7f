// URLs: a scheme and authority prefix, a decoded path and an undecoded query/fragment suffix.
#include "CFRuntime.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

struct __CFURL final : qsdcf::CFObject {
    CFTypeID typeID() const override { return qsdcf::kTypeURL; }
    bool equals(const CFObject& other) const override { return text() == static_cast<const __CFURL&>(other).text(); }
    CFHashCode hash() const override {
        const std::string t = text();
        return qsdcf::hashBytes(t.data(), t.size());
    }
    std::string description() const override { return text(); }

    std::string text() const;
    bool isFile() const { return scheme == "file"; }

    std::string scheme;     // lower case
    std::string authority;  // "//host" part without the slashes; empty for file URLs
    bool hasAuthority = false;
    std::string path;    // decoded; for file URLs absolute, with a trailing "/" for directories
    std::string suffix;  // "?query#fragment", as written
    // Filled lazily by CFURLGetString and released by the destructor; mutable so a const URL can
    // fill it.
    mutable CFStringRef cachedString = nullptr;
    ~__CFURL() override {
        if (cachedString) CFRelease(cachedString);
    }
};

namespace {

using namespace qsdcf;

// Type-checked downcast; the operation name is passed to as<> along with the expected type.
const __CFURL* url(CFTypeRef u, const char* operation) { return as<const __CFURL>(u, kTypeURL, operation); }

// Bytes that percentEncode keeps literal; '/' is included so path separators survive encoding.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("-._~/!$&'()*+,;=:@", c);
}

std::string percentEncode(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        // strchr also matches the string's terminator when asked for 0, so a NUL byte is tested
        // for first to make sure it gets escaped.
        if (c != 0 && isUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns -1 for a non-hex character so percentDecode can reject the escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XY escapes; false for a malformed escape or an encoded NUL.
bool percentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%', so a trailing "%4" fails.
        if (i + 2 >= text.size()) return false;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        // E.g. "%2f" decodes to '/', while "%00" is rejected.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Falls back to "/" when getcwd fails; the buffer is then cut to the length of the string getcwd
// wrote.
std::string currentDirectory() {
    std::string buffer(PATH_MAX, '\0');
    if (!getcwd(buffer.data(), buffer.size())) return "/";
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

// "/a/b/" -> "/a/b"; "/" stays.
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Makes an absolute file URL: a relative path is joined to the current directory, a trailing '/'
// forces directory status, repeated trailing slashes collapse, and a directory ends in exactly one
// '/'. Example: "docs//" in /home/x gives the path "/home/x/docs/". An empty path returns null.
__CFURL* makeFileURL(std::string path, bool isDirectory) {
    if (path.empty()) return nullptr;
    if (path.front() != '/') path = withoutTrailingSlash(currentDirectory()) + "/" + path;
    if (path.back() == '/') isDirectory = true;
    path = withoutTrailingSlash(path);
    if (isDirectory && path != "/") path += '/';
    auto* u = new __CFURL;
    u->scheme = "file";
    u->hasAuthority = true;
    u->path = std::move(path);
    return u;
}

// Copies every part except the path, and never the cached string, so the new URL builds its own
// text.
__CFURL* copyWithPath(const __CFURL* source, std::string path) {
    auto* u = new __CFURL;
    u->scheme = source->scheme;
    u->authority = source->authority;
    u->hasAuthority = source->hasAuthority;
    u->path = std::move(path);
    u->suffix = source->suffix;
    return u;
}

// Start and end of the last path component, ignoring a trailing "/".
std::pair<size_t, size_t> lastComponent(const std::string& path) {
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    // The search starts at end - 1, so only slashes before the stripped trailing ones count;
    // "/a/b/" gives begin 3, end 4, which is "b".
    const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    // For "/" the trailing-slash loop stops at end 1 and begin would be 1 as well, so the range is
    // empty; min keeps begin from passing end.
    return {std::min(begin, end), end};
}

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Parses only absolute URLs, returning null on any failure, with ownership passing to the caller.
// Spaces, controls, non-ASCII and the listed delimiters must already be percent-encoded. The
// scheme is lower-cased, the authority after "//" runs to the next '/', '?' or '#', and the rest
// splits into a decoded path and a raw suffix. A file URL needs an empty or "localhost" authority
// and a path that starts with '/'.
__CFURL* parseAbsolute(std::string_view text) {
    // Characters a URL may not contain unescaped.
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            return nullptr;
    }
    const size_t colon = text.find(':');
    // A colon at index 0 would mean an empty scheme.
    if (colon == std::string_view::npos || colon == 0) return nullptr;
    for (size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0)) return nullptr;
    auto* u = new __CFURL;
    for (size_t i = 0; i < colon; ++i)
        u->scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    std::string_view rest = text.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const size_t end = rest.find_first_of("/?#");
        u->authority = std::string(rest.substr(0, end));
        u->hasAuthority = true;
        // With nothing after the authority, the rest is empty and the path decodes to "".
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    const size_t suffixStart = rest.find_first_of("?#");
    u->suffix = suffixStart == std::string_view::npos ? "" : std::string(rest.substr(suffixStart));
    // With no '?' or '#', suffixStart is npos and the whole rest is decoded as the path.
    if (!percentDecode(rest.substr(0, suffixStart), u->path) ||
        (u->isFile() && (!u->authority.empty() && u->authority != "localhost")) ||
        (u->isFile() && (u->path.empty() || u->path.front() != '/'))) {
        delete u;
        return nullptr;
    }
    if (u->isFile()) u->authority.clear();
    return u;
}

}  // namespace

std::string __CFURL::text() const {
    std::string t = scheme + ":";
    if (hasAuthority) t += "//" + authority;
    return t + percentEncode(path) + suffix;
}

using namespace qsdcf;

extern "C" {

CFTypeID CFURLGetTypeID(void) { return kTypeURL; }

CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
    // Only POSIX-style paths given as strings are accepted; anything else returns null.
    if (pathStyle != kCFURLPOSIXPathStyle || !isType(filePath, kTypeString)) return nullptr;
    return makeFileURL(std::string(stringText(filePath)), isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory) {
    if (!buffer || bufLen <= 0) return nullptr;
    std::string path(reinterpret_cast<const char*>(buffer), static_cast<size_t>(bufLen));
    // bufLen need not count a terminator; the path is cut at the first NUL, if any.
    path.resize(std::strlen(path.c_str()));  // a NUL ends the path
    return makeFileURL(std::move(path), isDirectory);
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
    if (!isType(URLString, kTypeString)) return nullptr;
    const std::string_view text = stringText(URLString);
    // The text is tried as an absolute URL first; the base is used only when that fails.
    if (__CFURL* u = parseAbsolute(text)) return u;
    if (!baseURL || text.empty()) return nullptr;
    // Relative reference against a base: an absolute path replaces the base path, a relative one
    // replaces the base's last component. "." and ".." are kept as written.
    const __CFURL* base = url(baseURL, "CFURLCreateWithString");
    const size_t suffixStart = text.find_first_of("?#");
    std::string path;
    if (!percentDecode(text.substr(0, suffixStart), path)) return nullptr;
    // E.g. base path "/a/b.html" with "c.html" gives "/a/c.html". When the base path has no '/',
    // npos + 1 wraps to 0 and only the reference remains.
    if (path.empty() || path.front() != '/') path = base->path.substr(0, base->path.rfind('/') + 1) + path;
    __CFURL* u = copyWithPath(base, std::move(path));
    // The reference's query or fragment replaces the base's; without one, the result has none.
    u->suffix = suffixStart == std::string_view::npos ? "" : std::string(text.substr(suffixStart));
    // The joined text must itself be a valid URL.
    __CFURL* check = parseAbsolute(u->text());
    delete u;
    return check;
}

CFURLRef CFURLCreateWithBytes(CFAllocatorRef alloc, const UInt8* URLBytes, CFIndex length, UInt32 encoding,
                              CFURLRef baseURL) {
    // The bytes are decoded with the given encoding first; undecodable bytes give a null result.
    CFStringRef s = CFStringCreateWithBytes(alloc, URLBytes, length, encoding, false);
    if (!s) return nullptr;
    CFURLRef u = CFURLCreateWithString(alloc, s, baseURL);
    CFRelease(s);
    return u;
}

// Returns a string owned by the URL; the caller does not release it.
CFStringRef CFURLGetString(CFURLRef anURL) {
    const __CFURL* u = url(anURL, "CFURLGetString");
    // Immutable after creation; the cached text is made once, racing callers agree on the content.
    if (!__atomic_load_n(&u->cachedString, __ATOMIC_ACQUIRE)) {
        CFStringRef s = makeString(u->text());
        CFStringRef expected = nullptr;
        // A caller that loses the race releases its own copy, so only one string is stored and
        // later released by the destructor.
        if (!__atomic_compare_exchange_n(&u->cachedString, &expected, s, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            CFRelease(s);
    }
    return u->cachedString;
}

CFURLRef CFURLGetBaseURL(CFURLRef anURL) {
    // CFURLCreateWithString merges the base into a standalone URL, so no base is kept; the call
    // only checks the type.
    url(anURL, "CFURLGetBaseURL");
    return nullptr;
}

CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) {
    // URLs here are already absolute, so the same object is retained and returned.
    return static_cast<CFURLRef>(CFRetain(url(relativeURL, "CFURLCopyAbsoluteURL")));
}

CFStringRef CFURLCopyScheme(CFURLRef anURL) { return makeString(url(anURL, "CFURLCopyScheme")->scheme); }

Boolean CFURLHasDirectoryPath(CFURLRef anURL) {
    const std::string& path = url(anURL, "CFURLHasDirectoryPath")->path;
    return !path.empty() && path.back() == '/';
}

// The unnamed Boolean is not read. The path is written without a trailing slash and
// NUL-terminated, so "/tmp/" needs maxBufLen >= 5; a non-file URL or a short buffer returns false.
Boolean CFURLGetFileSystemRepresentation(CFURLRef anURL, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    const __CFURL* u = url(anURL, "CFURLGetFileSystemRepresentation");
    if (!u->isFile() || !buffer) return false;
    const std::string path = withoutTrailingSlash(u->path);
    if (static_cast<CFIndex>(path.size()) + 1 > maxBufLen) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
    const __CFURL* u = url(anURL, "CFURLCopyFileSystemPath");
    if (!u->isFile() || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
    // The decoded path may hold bytes from escapes that are not valid UTF-8, hence sanitizeUTF8.
    return makeString(sanitizeUTF8(withoutTrailingSlash(u->path)));
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef anURL) {
    const __CFURL* u = url(anURL, "CFURLCopyLastPathComponent");
    // Root is handled first because lastComponent returns an empty range for "/".
    if (u->path == "/") return makeString("/");
    const auto [begin, end] = lastComponent(u->path);
    return makeString(sanitizeUTF8(u->path.substr(begin, end - begin)));
}

CFStringRef CFURLCopyPathExtension(CFURLRef anURL) {
    const __CFURL* u = url(anURL, "CFURLCopyPathExtension");
    const auto [begin, end] = lastComponent(u->path);
    const std::string name = u->path.substr(begin, end - begin);
    const size_t dot = name.rfind('.');
    // No extension is reported for a name without a dot, one with a leading dot (".profile"), or
    // one ending in a dot ("a.").
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return nullptr;
    return makeString(sanitizeUTF8(name.substr(dot + 1)));
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef anURL, CFStringRef pathComponent,
                                               Boolean isDirectory) {
    const __CFURL* u = url(anURL, "CFURLCreateCopyAppendingPathComponent");
    if (!isType(pathComponent, kTypeString)) return nullptr;
    std::string path = u->path;
    // Exactly one separator joins the parts, and leading slashes of the component are dropped, so
    // "/a" plus "/b" gives "/a/b".
    if (path.empty() || path.back() != '/') path += '/';
    std::string_view component = stringText(pathComponent);
    while (component.starts_with('/')) component.remove_prefix(1);
    path += component;
    // Trailing slashes from the component are removed, so only isDirectory decides whether the
    // result ends in '/'.
    path = withoutTrailingSlash(path);
    if (isDirectory && path.back() != '/') path += '/';
    return copyWithPath(u, std::move(path));
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef anURL) {
    const __CFURL* u = url(anURL, "CFURLCreateCopyDeletingLastPathComponent");
    // Root and empty paths are copied unchanged.
    if (u->path == "/" || u->path.empty()) return copyWithPath(u, u->path);
    const auto [begin, end] = lastComponent(u->path);
    (void)end;
    // Keeps everything through the slash before the last component, e.g. "/a/b/" gives "/a/";
    // begin is 0 only for a path without a slash, which becomes "/".
    return copyWithPath(u, begin == 0 ? std::string("/") : u->path.substr(0, begin));
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef anURL, CFStringRef extension) {
    const __CFURL* u = url(anURL, "CFURLCreateCopyAppendingPathExtension");
    if (!isType(extension, kTypeString)) return nullptr;
    // A directory's trailing slash is removed and restored around the extension, so "/a/b/" with
    // "txt" gives "/a/b.txt/"; root is not treated as a directory, so "/" gives "/.txt".
    const bool directory = !u->path.empty() && u->path.back() == '/' && u->path != "/";
    std::string path = directory ? withoutTrailingSlash(u->path) : u->path;
    path += '.';
    path.append(stringText(extension));
    if (directory) path += '/';
    return copyWithPath(u, std::move(path));
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef anURL) {
    const __CFURL* u = url(anURL, "CFURLCreateCopyDeletingPathExtension");
    const auto [begin, end] = lastComponent(u->path);
    const size_t dot = u->path.rfind('.', end == 0 ? 0 : end - 1);
    // The dot must lie in the last component after its first character: "/a.b/c" and "/.profile"
    // stay unchanged, while "/x/a.tar.gz" gives "/x/a.tar".
    if (dot == std::string::npos || dot <= begin || dot >= end) return copyWithPath(u, u->path);
    // substr(end) keeps a trailing slash, so "/d.app/" gives "/d/".
    return copyWithPath(u, u->path.substr(0, dot) + u->path.substr(end));
}

Boolean CFURLResourceIsReachable(CFURLRef anURL, CFErrorRef* error) {
    // Only file URLs can be reachable; any other scheme, or a failed stat of the path, reports a
    // no-such-file error through error.
    const __CFURL* u = url(anURL, "CFURLResourceIsReachable");
    struct stat info {};
    if (u->isFile() && stat(withoutTrailingSlash(u->path).c_str(), &info) == 0) return true;
    setError(error, kCFErrorDomainCocoa, kCFFileReadNoSuchFileError,
             "The file \u201c" + u->path + "\u201d does not exist.");
    return false;
}

}  // extern "C"
