#include "InfoPlistQuickRead.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qsd::toolbox {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kDocumentType =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
constexpr int kMaxDepth = 16;  // far inside the full reader's bound

// One value of the document. Containers keep their members' positions in the value list.
struct Value {
    enum Kind { kString, kInteger, kBoolean, kArray, kDict } kind;
    std::string_view text;               // kString
    std::uint64_t number = 0;            // kInteger
    std::vector<std::size_t> members;    // kArray: items; kDict: values, in the order of `keys`
    std::vector<std::string_view> keys;  // kDict
};

class Scanner {
public:
    explicit Scanner(std::string_view xml) : mText(xml) {}

    // The top value's position in values(), or nothing when the document is outside the language.
    std::optional<std::size_t> document() {
        skipSpace();
        if (!take(kDeclaration)) return {};
        skipSpace();
        if (!take(kDocumentType)) return {};
        skipSpace();
        if (!take("<plist version=\"1.0\">")) return {};
        skipSpace();
        const std::optional<std::size_t> top = value(0);
        if (!top) return {};
        skipSpace();
        if (!take("</plist>")) return {};
        skipSpace();
        if (mAt != mText.size()) return {};
        return top;
    }

    const std::vector<Value>& values() const { return mValues; }

private:
    bool take(std::string_view expected) {
        if (mText.substr(mAt, expected.size()) != expected) return false;
        mAt += expected.size();
        return true;
    }

    void skipSpace() {
        while (mAt < mText.size() &&
               (mText[mAt] == ' ' || mText[mAt] == '\t' || mText[mAt] == '\n' || mText[mAt] == '\r'))
            ++mAt;
    }

    // Text up to the closing tag: printable ASCII, no markup or entity, no white space at its ends
    // (whose handling differs between readers).
    std::optional<std::string_view> text(std::string_view closing) {
        const std::size_t begin = mAt;
        while (mAt < mText.size() && mText[mAt] != '<') {
            const unsigned char c = static_cast<unsigned char>(mText[mAt]);
            if (c < 0x20 || c > 0x7E || c == '&' || c == '>') return {};
            ++mAt;
        }
        const std::string_view inner = mText.substr(begin, mAt - begin);
        if (!inner.empty() && (inner.front() == ' ' || inner.back() == ' ')) return {};
        if (!take(closing)) return {};
        return inner;
    }

    std::optional<std::size_t> add(Value v) {
        mValues.push_back(std::move(v));
        return mValues.size() - 1;
    }

    std::optional<std::size_t> value(int depth) {
        if (depth > kMaxDepth) return {};
        if (take("<string>")) {
            const auto inner = text("</string>");
            if (!inner) return {};
            return add({Value::kString, *inner, 0, {}, {}});
        }
        if (take("<integer>")) {
            const auto inner = text("</integer>");
            // Decimal, no sign, no leading zero, within 32 bits: all a bundle's numbers need.
            if (!inner || inner->empty() || inner->size() > 10 || (inner->size() > 1 && inner->front() == '0'))
                return {};
            std::uint64_t number = 0;
            for (const char c : *inner) {
                if (c < '0' || c > '9') return {};
                number = number * 10 + std::uint64_t(c - '0');
            }
            if (number > 0xFFFFFFFFull) return {};
            return add({Value::kInteger, {}, number, {}, {}});
        }
        if (take("<true/>")) return add({Value::kBoolean, {}, 1, {}, {}});
        if (take("<false/>")) return add({Value::kBoolean, {}, 0, {}, {}});
        if (take("<array/>")) return add({Value::kArray, {}, 0, {}, {}});
        if (take("<dict/>")) return add({Value::kDict, {}, 0, {}, {}});
        if (take("<array>")) {
            Value array{Value::kArray, {}, 0, {}, {}};
            for (skipSpace(); !take("</array>"); skipSpace()) {
                const auto item = value(depth + 1);
                if (!item) return {};
                array.members.push_back(*item);
            }
            return add(std::move(array));
        }
        if (take("<dict>")) {
            Value dict{Value::kDict, {}, 0, {}, {}};
            for (skipSpace(); !take("</dict>"); skipSpace()) {
                if (!take("<key>")) return {};
                const auto key = text("</key>");
                if (!key) return {};
                for (const std::string_view seen : dict.keys)
                    if (seen == *key) return {};  // which of the two counts is the full reader's to say
                skipSpace();
                const auto member = value(depth + 1);
                if (!member) return {};
                dict.keys.push_back(*key);
                dict.members.push_back(*member);
            }
            return add(std::move(dict));
        }
        return {};
    }

    std::string_view mText;
    std::size_t mAt = 0;
    std::vector<Value> mValues;
};

const Value* member(const std::vector<Value>& values, const Value& dict, std::string_view key) {
    for (std::size_t i = 0; i < dict.keys.size(); ++i)
        if (dict.keys[i] == key) return &values[dict.members[i]];
    return nullptr;
}

bool readString(const Value* v, std::string& out) {
    if (!v || v->kind != Value::kString) return false;
    out = v->text;
    return true;
}

// A four-character code is written either as its four characters or as the number.
bool readFourCharCode(const Value* v, OSType& out) {
    if (v && v->kind == Value::kString && v->text.size() == 4) {
        out = 0;
        for (const char c : v->text) out = (out << 8) | static_cast<unsigned char>(c);
        return true;
    }
    if (!v || v->kind != Value::kInteger) return false;
    out = static_cast<OSType>(v->number);
    return true;
}

bool readEntry(const std::vector<Value>& values, const Value& entry, ComponentEntry& out) {
    if (entry.kind != Value::kDict) return false;
    if (!readFourCharCode(member(values, entry, "type"), out.description.componentType) ||
        !readFourCharCode(member(values, entry, "subtype"), out.description.componentSubType) ||
        !readFourCharCode(member(values, entry, "manufacturer"), out.description.componentManufacturer) ||
        !readString(member(values, entry, "name"), out.name) ||
        !readString(member(values, entry, "factoryFunction"), out.factoryFunction) || out.factoryFunction.empty())
        return false;
    if (const Value* version = member(values, entry, "version")) {
        if (version->kind != Value::kInteger) return false;
        out.version = static_cast<UInt32>(version->number);
    }
    return true;
}

}  // namespace

bool readComponentInfoQuickly(std::string_view xml, const std::string& bundlePath, BundleInfo& out) {
    Scanner scanner(xml);
    const std::optional<std::size_t> top = scanner.document();
    if (!top) return false;
    const std::vector<Value>& values = scanner.values();
    const Value& info = values[*top];
    if (info.kind != Value::kDict) return false;
    std::string executable;
    if (!readString(member(values, info, "CFBundleExecutable"), executable) || executable.empty() ||
        executable.find('/') != std::string::npos)
        return false;
    const Value* components = member(values, info, "AudioComponents");
    if (!components || components->kind != Value::kArray || components->members.empty() ||
        components->members.size() > kMaxComponentsPerBundle)
        return false;
    BundleInfo result;
    result.executablePath = bundlePath + "/Contents/" + kBundleBinaryFolder + "/" + executable + ".so";
    result.components.reserve(components->members.size());
    for (const std::size_t at : components->members) {
        ComponentEntry entry;
        if (!readEntry(values, values[at], entry)) return false;
        result.components.push_back(std::move(entry));
    }
    out = std::move(result);
    return true;
}

}  // namespace qsd::toolbox
