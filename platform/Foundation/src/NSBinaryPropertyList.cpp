/*
 * Reads a binary property list ("bplist00") into numbers, data, strings, arrays and dictionaries.
 * readTrailer first takes the sizes, the object count, the top object and the offset table from
 * the last 32 bytes. Objects are then read from the top down, each reference going through the
 * offset table. A budget bounds how much shared references may expand, a per-object path flag
 * rejects cycles, and a depth limit stops deep nesting. Any fault answers null with a reason.
 */
#include "NSBinaryPropertyList.h"

#include <CoreFoundation/CFPropertyList.h>
#include <CoreFoundation/QSDUTF8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace qsdns {
namespace {

// The bound on what shared references may expand to, as the CoreFoundation reader counts it: a
// weight per object made plus its payload bytes, growing with the file between 1 and 64 MB.
constexpr size_t kObjectWeight = 64;
// Worked budget: a 1000-byte file gives 256,000 bytes, raised to the 1 MB floor; a 100 KB file
// gives 25.6 MB; any file over 256 KB gets the 64 MB ceiling.
constexpr size_t kMinExpansion = size_t(1) << 20;
constexpr size_t kMaxExpansion = size_t(64) << 20;
constexpr size_t kExpansionPerFileByte = 256;

class Reader {
public:
    explicit Reader(std::string_view bytes) : _bytes(bytes) {
        // Comparing against 64 MB / 256 before multiplying keeps size * 256 from overflowing.
        const size_t scaled =
            bytes.size() > kMaxExpansion / kExpansionPerFileByte ? kMaxExpansion : bytes.size() * kExpansionPerFileByte;
        _budget = std::clamp(scaled, kMinExpansion, kMaxExpansion);
    }

    Ref<NSObject> read(std::string& reason) {
        Ref<NSObject> top;
        if (readTrailer(reason)) top = object(_top, 0, reason);
        return top;
    }

private:
    std::string_view _bytes;
    unsigned _refSize = 0, _offsetSize = 0;
    uint64_t _count = 0, _top = 0, _table = 0;
    size_t _objectsEnd = 0;     // objects lie in [8, _objectsEnd)
    std::vector<bool> _onPath;  // objects being read above the current one
    size_t _budget = 0;         // expansion left

    // Big-endian and unchecked: every caller bounds `at + size` first.
    uint64_t readBE(size_t at, unsigned size) const {
        uint64_t v = 0;
        for (unsigned k = 0; k < size; ++k) v = (v << 8) | (uint8_t)_bytes[at + k];
        return v;
    }

    static bool fail(std::string& reason, const char* why) {
        reason = why;
        return false;
    }

    bool spend(size_t amount, std::string& reason) {
        if (amount > _budget) return fail(reason, "the property list expands beyond its size limit");
        _budget -= amount;
        return true;
    }

    bool readTrailer(std::string& reason) {
        // 41 bytes at least: the 8-byte header, one object byte and the 32-byte trailer.
        if (_bytes.size() < 8 + 1 + 32 || _bytes.substr(0, 8) != "bplist00")
            return fail(reason, "too short for a binary property list");
        const size_t trailer = _bytes.size() - 32;
        // Trailer bytes 6 and 7 hold the offset and reference widths; bytes 8, 16 and 24 start the
        // 8-byte count, top index and offset-table position.
        _offsetSize = (uint8_t)_bytes[trailer + 6];
        _refSize = (uint8_t)_bytes[trailer + 7];
        _count = readBE(trailer + 8, 8);
        _top = readBE(trailer + 16, 8);
        _table = readBE(trailer + 24, 8);
        if (_offsetSize < 1 || _offsetSize > 8 || _refSize < 1 || _refSize > 8)
            return fail(reason, "malformed trailer");
        // The table must start after the header and one object, and end before the trailer.
        // Dividing instead of multiplying count * offsetSize avoids overflow.
        if (_count == 0 || _top >= _count || _table < 9 || _table > trailer ||
            _count > (trailer - _table) / _offsetSize)
            return fail(reason, "offset table outside the file");
        // Objects must lie before the offset table, so every later bound is checked against the
        // table's start.
        _objectsEnd = (size_t)_table;
        _onPath.assign(_count, false);
        return true;
    }

    // The length of the object whose marker is at `at`, and where its content starts.
    bool length(size_t at, uint64_t& count, size_t& payload, std::string& reason) const {
        // A low nibble below 0xF is the count itself. 0xF means an integer object follows with the
        // count, for example 0x5F 0x10 0x20 gives a count of 32 and a payload at at+3.
        const unsigned info = (uint8_t)_bytes[at] & 0x0F;
        payload = at + 1;
        if (info != 0x0F) {
            count = info;
            return true;
        }
        if (payload >= _objectsEnd) return fail(reason, "object length outside the file");
        const auto marker = (uint8_t)_bytes[payload];
        const unsigned size = 1u << (marker & 0x0F);
        // Only integer markers 0x10 to 0x13 (1 to 8 bytes) are taken as lengths.
        if ((marker & 0xF0) != 0x10 || size > 8 || payload + 1 + size > _objectsEnd)
            return fail(reason, "malformed object length");
        count = readBE(payload + 1, size);
        payload += 1 + size;
        return true;
    }

    // The payload of `count` units of `unit` bytes, inside the objects.
    bool span(size_t payload, uint64_t count, unsigned unit, std::string_view& out, std::string& reason) const {
        // Bounding count first keeps count * unit (unit is 1 or 2) from overflowing.
        if (count > _objectsEnd || count * unit > _objectsEnd - payload)
            return fail(reason, "object content outside the file");
        out = _bytes.substr(payload, (size_t)count * unit);
        return true;
    }

    // Text of a string object (ASCII or UTF-16), checked as the platform's strings are.
    bool text(size_t at, std::string& out, std::string& reason) {
        const unsigned type = (uint8_t)_bytes[at] >> 4;
        uint64_t count;
        size_t payload;
        std::string_view raw;
        // Type 0x6 counts UTF-16 code units, so each unit is two bytes.
        if (!length(at, count, payload, reason) || !span(payload, count, type == 0x6 ? 2 : 1, raw, reason))
            return false;
        // Spent before decoding, so a string read many times through shared references uses up the
        // budget each time.
        if (!spend(kObjectWeight + raw.size(), reason)) return false;
        if (type == 0x5) {
            if (raw.find('\0') != std::string_view::npos) return fail(reason, "a string contains a NUL character");
            out.assign(raw);
        } else {
            out.clear();
            out.reserve(raw.size());
            for (size_t k = 0; k < raw.size(); k += 2) {
                uint32_t unit = ((uint8_t)raw[k] << 8) | (uint8_t)raw[k + 1];
                if (unit == 0) return fail(reason, "a string contains a NUL character");
                // A high surrogate joins a following low one, so 0xD83D 0xDE00 becomes 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600.
                if (unit >= 0xD800 && unit <= 0xDBFF && k + 3 < raw.size()) {
                    const uint32_t low = ((uint8_t)raw[k + 2] << 8) | (uint8_t)raw[k + 3];
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        k += 2;
                    }
                }
                if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // a lone surrogate is dropped
                qsd::utf8::append(out, unit);
            }
        }
        // Type 0x5 bytes are copied as they are, so bytes above 0x7F must still form valid UTF-8
        // to pass.
        if (!qsd::utf8::isValid(out)) return fail(reason, "a string is not valid UTF-8 text");
        return true;
    }

    // The offset of object `index`, checked.
    bool offsetOf(uint64_t index, size_t& at, std::string& reason) const {
        if (index >= _count) return fail(reason, "reference to a missing object");
        // readTrailer made sure every index below _count has its whole entry inside the table.
        const uint64_t offset = readBE((size_t)_table + (size_t)index * _offsetSize, _offsetSize);
        // An offset must point past the header and before the table.
        if (offset < 8 || offset >= _objectsEnd) return fail(reason, "object offset outside the file");
        at = (size_t)offset;
        return true;
    }

    // Object `index` at container level `level`; null with a reason on any fault. A date reads as
    // no object but succeeds, so `ok` tells the two apart.
    Ref<NSObject> object(uint64_t index, int level, std::string& reason, bool* ok = nullptr) {
        bool fine = false;
        Ref<NSObject> result = readObject(index, level, reason, fine);
        if (ok) *ok = fine;
        return result;
    }

    Ref<NSObject> readObject(uint64_t index, int level, std::string& reason, bool& ok) {
        ok = false;
        size_t at;
        if (!offsetOf(index, at, reason)) return nullptr;
        const auto marker = (uint8_t)_bytes[at];
        const unsigned type = marker >> 4, info = marker & 0x0F;
        switch (type) {
            case 0x0:
                // Only false (0x08) and true (0x09) are read; other singletons fall through as
                // unsupported.
                if (info != 0x8 && info != 0x9) break;
                if (!spend(kObjectWeight, reason)) return nullptr;
                ok = true;
                return NSNumber::numberWithBool(info == 0x9);
            case 0x1: {  // 1, 2 and 4 bytes unsigned, 8 signed, 16 the low 8 bytes
                const unsigned size = 1u << info;
                if (size > 16 || at + 1 + size > _objectsEnd) {
                    reason = "malformed integer";
                    return nullptr;
                }
                if (!spend(kObjectWeight, reason)) return nullptr;
                // Sizes are 1, 2, 4, 8 or 16 bytes. A 16-byte integer keeps its low 8 bytes at
                // at+9, and only the 8-byte form can come out negative after the signed cast.
                const uint64_t raw = readBE(at + 1 + (size == 16 ? 8 : 0), size == 16 ? 8 : size);
                ok = true;
                return NSNumber::numberWithDouble((double)(int64_t)raw);
            }
            case 0x2: {
                if ((info != 2 && info != 3) || at + 1 + (1u << info) > _objectsEnd) {
                    reason = "malformed real";
                    return nullptr;
                }
                if (!spend(kObjectWeight, reason)) return nullptr;
                ok = true;
                if (info == 2) {
                    // The float or double bits are copied through memcpy to reinterpret them
                    // without breaking aliasing rules.
                    const auto bits = (uint32_t)readBE(at + 1, 4);
                    float value;
                    std::memcpy(&value, &bits, 4);
                    return NSNumber::numberWithDouble(value);
                }
                const uint64_t bits = readBE(at + 1, 8);
                double value;
                std::memcpy(&value, &bits, 8);
                return NSNumber::numberWithDouble(value);
            }
            case 0x3:
                if (marker != 0x33 || at + 9 > _objectsEnd) {
                    reason = "malformed date";
                    return nullptr;
                }
                // A date succeeds with no object, so its container stores a null item in its
                // place.
                ok = spend(kObjectWeight, reason);
                return nullptr;  // dates are not read into objects
            case 0x4: {
                uint64_t count;
                size_t payload;
                std::string_view raw;
                if (!length(at, count, payload, reason) || !span(payload, count, 1, raw, reason) ||
                    !spend(kObjectWeight + raw.size(), reason))
                    return nullptr;
                ok = true;
                return make<NSData>(raw.data(), raw.size());
            }
            case 0x5:
            case 0x6: {
                std::string value;
                if (!text(at, value, reason)) return nullptr;
                ok = true;
                return make<NSString>(std::move(value));
            }
            case 0xA:
            case 0xC:  // a set reads as an array
            case 0xD:
                // Sets become arrays, so their order and any repeated members are kept.
                return container(index, at, level, reason, ok);
            default:
                break;
        }
        reason = "unsupported value type (UID or other kind)";
        return nullptr;
    }

    Ref<NSObject> container(uint64_t index, size_t at, int level, std::string& reason, bool& ok) {
        if (level >= kQSDCFPropertyListMaxDepth) {
            reason = "containers nested deeper than " + std::to_string(kQSDCFPropertyListMaxDepth) + " levels";
            return nullptr;
        }
        // Only objects on the current path are flagged, so an object shared by siblings may be
        // read again; only one that contains itself is refused.
        if (_onPath[index]) {
            reason = "an object contains itself";
            return nullptr;
        }
        const bool dictionary = ((uint8_t)_bytes[at] >> 4) == 0xD;
        uint64_t count;
        size_t refs;
        if (!length(at, count, refs, reason)) return nullptr;
        // A dictionary lists all its key references first and then all its value references.
        const uint64_t refCount = dictionary ? 2 * count : count;
        // Bounding count keeps refCount * _refSize (at most 16 * count) from overflowing.
        if (count > _objectsEnd || refCount * _refSize > _objectsEnd - refs) {
            reason = "container references outside the file";
            return nullptr;
        }
        if (!spend(kObjectWeight, reason)) return nullptr;
        _onPath[index] = true;
        Ref<NSObject> result =
            dictionary ? readDictionary(refs, count, level, reason) : readArray(refs, count, level, reason);
        // Cleared after the children are read, so later siblings may refer to this object again.
        _onPath[index] = false;
        // The array and dictionary readers answer null only on failure, so a non-null result means
        // success.
        ok = result != nullptr;
        return result;
    }

    Ref<NSObject> readArray(size_t refs, uint64_t count, int level, std::string& reason) {
        std::vector<Ref<NSObject>> items;
        items.reserve((size_t)count);
        for (uint64_t k = 0; k < count; ++k) {
            bool ok;
            Ref<NSObject> item = object(readBE(refs + (size_t)k * _refSize, _refSize), level + 1, reason, &ok);
            // One bad item fails the whole array.
            if (!ok) return nullptr;
            items.push_back(std::move(item));
        }
        return make<NSArray>(std::move(items));
    }

    Ref<NSObject> readDictionary(size_t refs, uint64_t count, int level, std::string& reason) {
        std::vector<std::pair<std::string, Ref<NSObject>>> entries;
        entries.reserve((size_t)count);
        // A repeated key keeps its first place and takes the last value. Small dictionaries (nearly
        // all) look for a repeat among the keys read so far; larger ones keep an index.
        const bool indexed = count > 16;
        std::unordered_map<std::string, size_t> places;
        for (uint64_t k = 0; k < count; ++k) {
            size_t keyAt;
            if (!offsetOf(readBE(refs + (size_t)k * _refSize, _refSize), keyAt, reason)) return nullptr;
            const unsigned keyType = (uint8_t)_bytes[keyAt] >> 4;
            // The key's type is checked before text(), which would otherwise accept only its own
            // two types.
            if (keyType != 0x5 && keyType != 0x6) {
                reason = "a dictionary key is not a string";
                return nullptr;
            }
            std::string key;
            if (!text(keyAt, key, reason)) return nullptr;
            bool ok;
            Ref<NSObject> value =
                object(readBE(refs + (size_t)(count + k) * _refSize, _refSize), level + 1, reason, &ok);
            if (!ok) return nullptr;
            size_t place = entries.size();
            if (indexed) {
                // emplace keeps the first place for a repeated key. For example, keys a, b, a with
                // values 1, 2, 3 give a:3 then b:2.
                place = places.emplace(key, entries.size()).first->second;
            } else {
                for (size_t e = 0; e < entries.size(); ++e)
                    if (entries[e].first == key) {
                        place = e;
                        break;
                    }
            }
            if (place == entries.size())
                entries.emplace_back(std::move(key), std::move(value));
            else
                entries[place].second = std::move(value);
        }
        return make<NSDictionary>(std::move(entries));
    }
};

}  // namespace

Ref<NSObject> readBinaryPropertyList(std::string_view bytes, std::string& reason) {
    // A fresh Reader each call, so the budget and path flags start over.
    Reader reader(bytes);
    return reader.read(reason);
}

}  // namespace qsdns
