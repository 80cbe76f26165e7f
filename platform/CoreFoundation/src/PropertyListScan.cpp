// Pre-parse scans of property-list bytes (see PropertyListScan.h).
#include "PropertyListScan.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace qsdcf {
namespace {

// Opening tags match by prefix ("<arrayx" counts too: over-counting only makes the bound safer);
// closing tags only as the exact name followed by whitespace or '>'.
bool namesContainer(std::string_view tag, bool close) {
    // Skips "</" for a closing tag and "<" for an opening one, so the name is compared right after
    // the markup, e.g. "</dict>" compares "dict" starting at index 2.
    const size_t start = close ? 2 : 1;
    for (std::string_view name : {std::string_view("array"), std::string_view("dict")}) {
        if (tag.substr(start, name.size()) != name) continue;
        if (!close) return true;
        // A closing tag needs a character after the name, so "</dict" cut off at a following '<'
        // and "</dicts>" are not counted as closing a container.
        const size_t after = start + name.size();
        if (after < tag.size() &&
            (tag[after] == '>' || tag[after] == ' ' || tag[after] == '\t' || tag[after] == '\n' || tag[after] == '\r'))
            return true;
    }
    // Neither "array" nor "dict" matched at the expected position.
    return false;
}

}  // namespace

bool scanXMLPropertyList(std::string_view xml, const PropertyListLimits& limits, std::string& reason) {
    // Tokens run from each '<' to the next '>'. When the document holds constructs where another
    // parser could see tags differently (comments, CDATA, markup declarations with internal
    // subsets, quotes left open inside a tag, '<' inside a tag), closing tags are no longer
    // trusted: the bound becomes the number of opening container tags.
    bool trustCloses = true;
    int depth = 0, maxDepth = 0;
    long opens = 0;
    size_t i = 0;
    // Each pass handles one token; the loop ends when no '<' remains or a token runs to the end of
    // the input.
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        // A tag ends at the next '>', unless another '<' comes first (then it is cut there, so
        // every byte is looked at a bounded number of times).
        const size_t stop = xml.find_first_of("<>", i + 1);
        const bool closed = stop != std::string_view::npos && xml[stop] == '>';
        const std::string_view tag =
            xml.substr(i, stop == std::string_view::npos ? std::string_view::npos : stop - i + (closed ? 1 : 0));
        if (!closed) trustCloses = false;
        if (tag.starts_with("<!--") || tag.starts_with("<![")) trustCloses = false;
        // A markup declaration with '[' marks an internal subset, e.g. "<!DOCTYPE plist [", where
        // '>' may not end the declaration.
        if (tag.starts_with("<!") && tag.find('[') != std::string_view::npos) trustCloses = false;
        size_t quotes = 0, apostrophes = 0;
        for (char c : tag) quotes += c == '"', apostrophes += c == '\'';
        // An odd count means a quote opened in this token is not closed inside it.
        if (quotes % 2 || apostrophes % 2) trustCloses = false;

        if (tag.starts_with("</")) {
            // The depth > 0 guard keeps stray closing tags from pushing depth below zero, which
            // would let later opens go uncounted.
            if (namesContainer(tag, true) && depth > 0) --depth;
        } else if (namesContainer(tag, false) && !(closed && tag.size() >= 2 && tag[tag.size() - 2] == '/')) {
            ++opens;
            maxDepth = std::max(maxDepth, ++depth);
        }
        if (stop == std::string_view::npos) break;
        // A token cut at '<' resumes on that '<', so it starts the next token instead of being
        // skipped.
        i = closed ? stop + 1 : stop;
    }
    // For "<array><array></array></array><array></array>" trusted closes give 2, while untrusted
    // ones fall back to 3 opens, which is never below the true depth.
    const long bound = trustCloses ? maxDepth : opens;
    // A bound equal to maxDepth passes; only a larger one fails.
    if (bound > limits.maxDepth) {
        reason = "containers nested deeper than " + std::to_string(limits.maxDepth) + " levels";
        return false;
    }
    return true;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]? digits, within what a signed or unsigned 64-bit integer holds.
bool isDecimalInteger(std::string_view t) {
    // The sign is recorded before it is stripped, because the allowed magnitude depends on it.
    const bool negative = t.starts_with('-');
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    if (t.empty() || !std::all_of(t.begin(), t.end(), isDigit)) return false;
    uint64_t magnitude = 0;
    // from_chars reports an error on overflow, so "18446744073709551616" is rejected; the digits
    // were checked first, so end is always the end of the text.
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
    // Negative magnitudes may reach 2^63: "-9223372036854775808" passes, "-9223372036854775809"
    // fails; positive values may reach 2^64 - 1.
    return error == std::errc() && end == t.data() + t.size() && (!negative || magnitude <= (uint64_t{1} << 63));
}

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool isDecimalReal(std::string_view t) {
    // Only these exact spellings count; "inf", "NaN" and "+nan" fall through to the digit rules
    // and fail.
    if (t == "nan" || t == "+infinity" || t == "-infinity") return true;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    }
    // digits counts both sides of the point, so "5." and ".5" pass while ".", "+" and "" fail.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < t.size() && isDigit(t[i])) ++i, ++exponent;
        // An exponent marker needs digits, so "1e" and "1e+" fail.
        if (exponent == 0) return false;
    }
    // Any text left over fails, e.g. "5abc" stops at 'a'.
    return i == t.size();
}

std::string_view trimmedXMLSpace(std::string_view t) {
    const char* space = " \t\r\n";
    const size_t first = t.find_first_not_of(space);
    // Text that is all white space gives an empty view, which both number checks reject.
    if (first == std::string_view::npos) return {};
    return t.substr(first, t.find_last_not_of(space) - first + 1);
}

}  // namespace

bool rewriteMalformedXMLNumbers(std::string& xml, std::string& reason) {
    // Checked once on the input, since rewrites only add <string> elements and no CDATA.
    const bool hasCDATA = xml.find("<![CDATA[") != std::string::npos;
    std::string out;
    size_t copied = 0;  // xml[0, copied) is already in out (only used once a rewrite happened)
    bool rewritten = false;
    for (size_t i = xml.find('<'); i != std::string::npos; i = xml.find('<', i + 1)) {
        std::string_view name;
        size_t contentStart = 0;
        bool empty = false;
        // Only a bare name followed by ">" or "/>" matches; "<realm>" and "<real attr>" are
        // skipped and left untouched.
        for (std::string_view candidate : {std::string_view("real"), std::string_view("integer")}) {
            const std::string_view rest = std::string_view(xml).substr(i + 1);
            if (!rest.starts_with(candidate)) continue;
            const std::string_view after = rest.substr(candidate.size());
            if (after.starts_with(">")) {
                name = candidate;
                contentStart = i + 1 + candidate.size() + 1;
            } else if (after.starts_with("/>")) {
                name = candidate;
                empty = true;
                contentStart = i + 1 + candidate.size() + 2;
            }
        }
        if (name.empty()) continue;
        size_t end = contentStart;  // one past the element
        std::string_view text;
        if (!empty) {
            // The content must run straight to the exact closing tag; "<real>1<!--x--></real>" or
            // "</real >" fail.
            const size_t close = xml.find('<', contentStart);
            const std::string closing = "</" + std::string(name) + ">";
            if (close == std::string::npos || xml.compare(close, closing.size(), closing) != 0) {
                reason = "a <" + std::string(name) + "> element holds markup";
                return false;
            }
            text = std::string_view(xml).substr(contentStart, close - contentStart);
            end = close + closing.size();
            const std::string_view number = trimmedXMLSpace(text);
            // A valid number keeps the element as it is, and the search resumes after its '<'.
            if (name == "real" ? isDecimalReal(number) : isDecimalInteger(number)) continue;
        }
        // Empty elements always reach this point, since they hold no number.
        if (hasCDATA) {
            reason = "a <" + std::string(name) + "> element is not a decimal number";
            return false;
        }
        // Copies the unchanged bytes between the previous rewrite and this element.
        out.append(xml, copied, i - copied);
        // The text is kept byte for byte, white space included: "<integer>0x10</integer>" becomes
        // "<string>0x10</string>", "<real/>" becomes "<string/>".
        out += empty ? "<string/>" : "<string>" + std::string(text) + "</string>";
        copied = end;
        rewritten = true;
        // The loop's find starts at i + 1, which is end, so the search resumes after the replaced
        // element's closing tag.
        i = end - 1;
    }
    // Without any rewrite, xml is left exactly as given.
    if (rewritten) {
        out.append(xml, copied, std::string::npos);
        xml = std::move(out);
    }
    return true;
}

namespace {

// Trailer fields plus one memo entry per object, filled by a depth-first walk from the top object.
struct BinaryScan {
    BinaryScan(std::string_view bytes, const PropertyListLimits& limits) : bytes(bytes), limits(limits) {}
    std::string_view bytes;
    const PropertyListLimits& limits;
    unsigned refSize = 0;
    uint64_t objectCount = 0;
    uint64_t tableOffset = 0;
    unsigned offsetSize = 0;
    size_t objectsEnd = 0;            // objects lie in [8, objectsEnd)
    std::vector<uint8_t> state;       // 0 new, 1 on the current path, 2 done
    std::vector<uint64_t> expansion;  // per object, when done
    std::vector<int> depth;           // container levels at and below the object, when done
    std::string reason;

    // Big-endian read with no bounds check; callers keep at + size inside bytes, e.g. bytes 01 02
    // with size 2 give 258.
    uint64_t readBE(size_t at, unsigned size) const {
        uint64_t v = 0;
        for (unsigned k = 0; k < size; ++k) v = (v << 8) | static_cast<uint8_t>(bytes[at + k]);
        return v;
    }

    bool fail(const std::string& why) {
        reason = why;
        return false;
    }

    // Length field of an object whose marker is at `at`; sets `payload` to where its content starts.
    bool readCount(size_t at, uint64_t& count, size_t& payload) {
        // A low nibble of 0x0F means the length follows as a separate integer object.
        const unsigned info = static_cast<uint8_t>(bytes[at]) & 0x0F;
        payload = at + 1;
        if (info != 0x0F) {
            count = info;
            return true;
        }
        if (payload >= objectsEnd) return fail("object length outside the file");
        const auto marker = static_cast<uint8_t>(bytes[payload]);
        // Only integer markers (high nibble 1) of 1, 2, 4 or 8 bytes are accepted, e.g. 0x11 gives
        // a 2-byte length.
        const unsigned size = 1u << (marker & 0x0F);
        if ((marker & 0xF0) != 0x10 || size > 8 || payload + 1 + size > objectsEnd)
            return fail("malformed object length");
        count = readBE(payload + 1, size);
        payload += 1 + size;
        return true;
    }

    // level: containers above the object.
    bool visit(uint64_t object, int level) {
        auto tooDeep = [this] {
            return "containers nested deeper than " + std::to_string(limits.maxDepth) + " levels";
        };
        // A finished object is not walked again: its depth is checked against this new level, and
        // the caller adds its expansion once per reference, so sharing counts like copying.
        if (state[object] == 2) return level + depth[object] <= limits.maxDepth || fail(tooDeep());
        // State 1 means the object is on the current recursion path, so reaching it again is a
        // cycle.
        if (state[object] == 1) return fail("an object contains itself");
        // The entry lies before the trailer, because the trailer check limits objectCount to the
        // entries that fit there.
        const uint64_t offset = readBE(tableOffset + object * offsetSize, offsetSize);
        if (offset < 8 || offset >= objectsEnd) return fail("object offset outside the file");
        const auto at = static_cast<size_t>(offset);
        const unsigned type = static_cast<uint8_t>(bytes[at]) >> 4;
        uint64_t weight = limits.objectWeight;
        int levels = 0;
        if (type == 0xA || type == 0xC || type == 0xD) {
            // This container would sit at level + 1; refusing here also bounds the recursion of
            // visit itself to maxDepth calls.
            if (level >= limits.maxDepth) return fail(tooDeep());
            uint64_t count;
            size_t refs;
            if (!readCount(at, count, refs)) return false;
            // A dictionary lists count key references followed by count value references.
            const uint64_t refCount = type == 0xD ? 2 * count : count;
            // Keeping count within objectsEnd keeps refCount * refSize from wrapping before it is
            // compared with the space left.
            if (count > objectsEnd || refCount * refSize > objectsEnd - refs)
                return fail("container references outside the file");
            // Marked as on the path before descending, so a reference back to it is caught as a
            // cycle.
            state[object] = 1;
            for (uint64_t k = 0; k < refCount; ++k) {
                const uint64_t child = readBE(refs + k * refSize, refSize);
                if (child >= objectCount) return fail("reference to a missing object");
                if (!visit(child, level + 1)) return false;
                weight += expansion[child];
                levels = std::max(levels, depth[child]);
                // Checked per child, so a wide or heavily shared container stops as soon as it
                // exceeds the limit.
                if (weight > limits.maxExpansion) return fail("the property list expands beyond its size limit");
            }
            // One more than the deepest child; an empty container counts as 1.
            ++levels;
        } else if (type == 0x4 || type == 0x5 || type == 0x6 || type == 0x7) {
            // Data, ASCII, UTF-16 and UTF-8 strings: the payload counts toward the expansion.
            uint64_t count;
            size_t payload;
            if (!readCount(at, count, payload)) return false;
            // UTF-16 lengths count 2-byte units.
            const uint64_t length = type == 0x6 ? count * 2 : count;
            if (count > objectsEnd || length > objectsEnd - payload) return fail("object content outside the file");
            // libplist stops the process on a string with a NUL character: refuse those here.
            if (type == 0x5 || type == 0x7) {
                if (bytes.substr(payload, length).find('\0') != std::string_view::npos)
                    return fail("a string contains a NUL character");
            } else if (type == 0x6) {
                // Checks aligned 2-byte units; a unit of two zero bytes is a NUL character.
                for (size_t k = payload; k + 1 < payload + length; k += 2)
                    if (bytes[k] == 0 && bytes[k + 1] == 0) return fail("a string contains a NUL character");
            }
            weight += length;
        }
        // Also reached by objects that are neither containers nor strings, which weigh
        // objectWeight alone.
        if (weight > limits.maxExpansion) return fail("the property list expands beyond its size limit");
        state[object] = 2;
        expansion[object] = weight;
        depth[object] = levels;
        return true;
    }
};

}  // namespace

bool scanBinaryPropertyList(std::string_view bytes, const PropertyListLimits& limits, std::string& reason) {
    BinaryScan scan(bytes, limits);
    // Needs the 8-byte header, at least one object byte and the 32-byte trailer, so 41 bytes at
    // least.
    if (bytes.size() < 8 + 1 + 32 || bytes.substr(0, 6) != "bplist") {
        reason = "too short for a binary property list";
        return false;
    }
    // Trailer bytes 6 and 7 hold the offset and reference sizes; 8, 16 and 24 start the object
    // count, top object and offset table position.
    const size_t trailer = bytes.size() - 32;
    scan.offsetSize = static_cast<uint8_t>(bytes[trailer + 6]);
    scan.refSize = static_cast<uint8_t>(bytes[trailer + 7]);
    scan.objectCount = scan.readBE(trailer + 8, 8);
    const uint64_t top = scan.readBE(trailer + 16, 8);
    scan.tableOffset = scan.readBE(trailer + 24, 8);
    if (scan.offsetSize < 1 || scan.offsetSize > 8 || scan.refSize < 1 || scan.refSize > 8) {
        reason = "malformed trailer";
        return false;
    }
    // The offset table must fit between the objects and the trailer, e.g. trailer at 100, table at
    // 90 and 2-byte offsets allow at most 5 objects.
    if (scan.objectCount == 0 || top >= scan.objectCount || scan.tableOffset < 9 || scan.tableOffset > trailer ||
        scan.objectCount > (trailer - scan.tableOffset) / scan.offsetSize) {
        reason = "offset table outside the file";
        return false;
    }
    scan.objectsEnd = static_cast<size_t>(scan.tableOffset);
    scan.state.assign(scan.objectCount, 0);
    scan.expansion.assign(scan.objectCount, 0);
    scan.depth.assign(scan.objectCount, 0);
    // Only objects reachable from the top object are checked; expansion and depth are measured
    // from there.
    if (!scan.visit(top, 0)) {
        reason = scan.reason;
        return false;
    }
    return true;
}

}  // namespace qsdcf
