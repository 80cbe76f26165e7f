// Dictionaries kept in insertion order, with a hash index for lookups.
#include "CFRuntime.h"

#include <unordered_map>

namespace {

const void* retainType(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseType(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equalType(const void* a, const void* b) { return CFEqual(a, b); }
CFHashCode hashType(const void* value) { return CFHash(value); }
// String keys are stored as a copy made by CFStringCreateCopy, so later changes to a mutable
// string used as a key do not change the stored key. Other keys are only retained.
const void* copyStringKey(CFAllocatorRef, const void* value) {
    return qsdcf::isType(value, qsdcf::kTypeString) ? CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value))
                                                    : CFRetain(value);
}

}  // namespace

extern "C" {
// The fields are version 0, retain, release, copyDescription, equal and hash. Keys are retained on
// insertion and compared and hashed through CFEqual and CFHash.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0,         retainType, releaseType, CFCopyDescription,
                                                                equalType, hashType};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {
    0, copyStringKey, releaseType, CFCopyDescription, equalType, hashType};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainType, releaseType, CFCopyDescription,
                                                                    equalType};
}

// The entries keep insertion order, and the index maps each cached hash to a position in entries.
// Every entry must appear in the index under its stored hash at its current position; add appends
// one pair and remove rebuilds the whole index.
struct __CFDictionary final : qsdcf::CFObject {
    struct Entry {
        const void* key;
        const void* value;
        // The hash is cached at insertion, so rebuilding the index never calls the hash callback
        // again.
        CFHashCode hash;
    };

    // A null callbacks pointer gives a zeroed struct. Keys are then compared by pointer and hashed
    // by address, and nothing is retained or released.
    __CFDictionary(const CFDictionaryKeyCallBacks* keyCallBacks, const CFDictionaryValueCallBacks* valueCallBacks,
                   bool isMutable)
        : keyCallBacks(keyCallBacks ? *keyCallBacks : CFDictionaryKeyCallBacks{}),
          valueCallBacks(valueCallBacks ? *valueCallBacks : CFDictionaryValueCallBacks{}),
          isMutable(isMutable) {}
    ~__CFDictionary() override {
        for (const Entry& e : entries) {
            releaseKey(e.key);
            releaseValue(e.value);
        }
    }
    CFTypeID typeID() const override { return qsdcf::kTypeDictionary; }
    // Equal when both hold equal values for the same keys, whatever the order.
    bool equals(const CFObject& other) const override {
        const auto& o = static_cast<const __CFDictionary&>(other);
        // A different count decides at once. Otherwise each key must be found in the other
        // dictionary, through that dictionary's own key callbacks, with a value that sameValue
        // accepts.
        if (entries.size() != o.entries.size()) return false;
        for (const Entry& e : entries) {
            const Entry* match = o.find(e.key);
            if (!match || !sameValue(e.value, match->value)) return false;
        }
        return true;
    }
    // The count alone is consistent with equals, which ignores order, but every dictionary of the
    // same size hashes alike.
    CFHashCode hash() const override { return entries.size(); }
    std::string description() const override {
        std::string text = "{\n";
        for (const Entry& e : entries)
            text += "    " + describe(e.key, keyCallBacks.copyDescription) + " = " +
                    qsdcf::indented(describe(e.value, valueCallBacks.copyDescription)) + ";\n";
        return text + "}";
    }

    static std::string describe(const void* v, CFDictionaryCopyDescriptionCallBack copyDescription) {
        // Without a description callback the entry is printed as its address.
        if (!copyDescription) {
            char text[32];
            std::snprintf(text, sizeof text, "<%p>", v);  // plain pointers are not objects
            return text;
        }
        CFStringRef d = copyDescription(v);
        std::string text = d ? std::string(qsdcf::stringText(d)) : "(null)";
        if (d) CFRelease(d);
        return text;
    }

    CFHashCode hashKey(const void* key) const {
        return keyCallBacks.hash ? keyCallBacks.hash(key)
                                 : static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(key) >> 3);
    }
    bool sameKey(const void* a, const void* b) const {
        // Identical pointers match without calling the equal callback.
        return a == b || (keyCallBacks.equal && keyCallBacks.equal(a, b));
    }
    bool sameValue(const void* a, const void* b) const {
        return a == b || (valueCallBacks.equal && valueCallBacks.equal(a, b));
    }
    // The retain and release callbacks are always given a null allocator.
    const void* retainKey(const void* k) const { return keyCallBacks.retain ? keyCallBacks.retain(nullptr, k) : k; }
    const void* retainValue(const void* v) const {
        return valueCallBacks.retain ? valueCallBacks.retain(nullptr, v) : v;
    }
    void releaseKey(const void* k) const {
        if (keyCallBacks.release) keyCallBacks.release(nullptr, k);
    }
    void releaseValue(const void* v) const {
        if (valueCallBacks.release) valueCallBacks.release(nullptr, v);
    }

    // All entries whose stored hash equals the key's hash are tried in turn, so hash collisions
    // only cost extra comparisons. The returned pointer points into entries and becomes invalid
    // after add or remove.
    const Entry* find(const void* key) const {
        const CFHashCode h = hashKey(key);
        auto [first, last] = index.equal_range(h);
        for (auto it = first; it != last; ++it)
            if (sameKey(entries[it->second].key, key)) return &entries[it->second];
        return nullptr;
    }
    Entry* find(const void* key) { return const_cast<Entry*>(static_cast<const __CFDictionary*>(this)->find(key)); }

    // No duplicate check is done here. Every caller runs find first, and the hash is taken from
    // the caller's key before retainKey may copy it.
    void add(const void* key, const void* value) {
        const CFHashCode h = hashKey(key);
        entries.push_back({retainKey(key), retainValue(value), h});
        index.emplace(h, entries.size() - 1);
    }
    void replace(Entry& e, const void* value) {
        const void* old = e.value;
        // The new value is retained before the old one is released, so replacing a value with
        // itself never drops it to zero references.
        e.value = retainValue(value);
        releaseValue(old);
    }
    void remove(const Entry* e) {
        // The entry is copied first because erase invalidates e.
        const Entry removed = *e;
        entries.erase(entries.begin() + (e - entries.data()));
        // The positions after the erased entry shift down by one, so the index is rebuilt from the
        // cached hashes. The releases run only after entries and index agree again.
        index.clear();
        for (size_t i = 0; i < entries.size(); ++i) index.emplace(entries[i].hash, i);
        releaseKey(removed.key);
        releaseValue(removed.value);
    }

    const CFDictionaryKeyCallBacks keyCallBacks;
    const CFDictionaryValueCallBacks valueCallBacks;
    std::vector<Entry> entries;                         // insertion order
    std::unordered_multimap<CFHashCode, size_t> index;  // hash -> position in entries
    const bool isMutable;
};

namespace {

using namespace qsdcf;

__CFDictionary* dict(CFTypeRef d, const char* operation) { return as<__CFDictionary>(d, kTypeDictionary, operation); }

__CFDictionary* mutableDict(CFTypeRef d, const char* operation) {
    __CFDictionary* object = dict(d, operation);
    QSDCheck(operation, object->isMutable);
    return object;
}

__CFDictionary* copyOf(const __CFDictionary* source, bool isMutable) {
    // The copy uses the same callbacks and goes through add. Each key and value is therefore
    // retained again, and with kCFCopyStringDictionaryKeyCallBacks the string keys are copied
    // again.
    auto* d = new __CFDictionary(&source->keyCallBacks, &source->valueCallBacks, isMutable);
    d->entries.reserve(source->entries.size());
    for (const auto& e : source->entries) d->add(e.key, e.value);
    return d;
}

}  // namespace

extern "C" {

CFTypeID CFDictionaryGetTypeID(void) { return kTypeDictionary; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
    // A negative count, or a null keys or values array with a positive count, fails the QSDCheck.
    QSDCheck("CFDictionaryCreate", numValues >= 0 && ((keys && values) || numValues == 0));
    auto* d = new __CFDictionary(keyCallBacks, valueCallBacks, false);
    for (CFIndex i = 0; i < numValues; ++i) {
        // When the input repeats a key, the first key and its position are kept and the later
        // value replaces the earlier one.
        if (auto* e = d->find(keys[i]))
            d->replace(*e, values[i]);
        else
            d->add(keys[i], values[i]);
    }
    return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
    const __CFDictionary* source = dict(theDict, "CFDictionaryCreateCopy");
    // An immutable dictionary is shared by taking a retain.
    if (!source->isMutable) return static_cast<CFDictionaryRef>(CFRetain(source));
    return copyOf(source, false);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
    // The capacity argument is ignored.
    return new __CFDictionary(keyCallBacks, valueCallBacks, true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
    return copyOf(dict(theDict, "CFDictionaryCreateMutableCopy"), true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
    return static_cast<CFIndex>(dict(theDict, "CFDictionaryGetCount")->entries.size());
}

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    const auto* e = dict(theDict, "CFDictionaryGetValue")->find(key);
    // A missing key gives NULL, which cannot be told apart from a stored NULL value.
    // CFDictionaryGetValueIfPresent tells the two apart.
    return e ? e->value : nullptr;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value) {
    const auto* e = dict(theDict, "CFDictionaryGetValueIfPresent")->find(key);
    if (e && value) *value = e->value;
    return e != nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
    return dict(theDict, "CFDictionaryContainsKey")->find(key) != nullptr;
}

// A linear scan over all entries, using the value equal callback or pointer identity.
Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void* value) {
    const __CFDictionary* d = dict(theDict, "CFDictionaryContainsValue");
    for (const auto& e : d->entries)
        if (d->sameValue(e.value, value)) return true;
    return false;
}

// Each non-null array must have room for CFDictionaryGetCount entries, and they are filled in
// insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
    const __CFDictionary* d = dict(theDict, "CFDictionaryGetKeysAndValues");
    for (size_t i = 0; i < d->entries.size(); ++i) {
        if (keys) keys[i] = d->entries[i].key;
        if (values) values[i] = d->entries[i].value;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context) {
    const __CFDictionary* d = dict(theDict, "CFDictionaryApplyFunction");
    // A snapshot, so an applier that changes the dictionary does not break the walk.
    const std::vector<__CFDictionary::Entry> entries = d->entries;
    for (const auto& e : entries) applier(e.key, e.value, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    __CFDictionary* d = mutableDict(theDict, "CFDictionaryAddValue");
    // An existing value is left as it is, while CFDictionaryReplaceValue changes only existing
    // keys and CFDictionarySetValue does either.
    if (!d->find(key)) d->add(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    __CFDictionary* d = mutableDict(theDict, "CFDictionaryReplaceValue");
    if (auto* e = d->find(key)) d->replace(*e, value);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    __CFDictionary* d = mutableDict(theDict, "CFDictionarySetValue");
    if (auto* e = d->find(key))
        d->replace(*e, value);
    else
        d->add(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
    __CFDictionary* d = mutableDict(theDict, "CFDictionaryRemoveValue");
    if (const auto* e = d->find(key)) d->remove(e);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
    __CFDictionary* d = mutableDict(theDict, "CFDictionaryRemoveAllValues");
    std::vector<__CFDictionary::Entry> removed;
    // The entries are swapped out first, so the dictionary is already empty while the release
    // callbacks run.
    removed.swap(d->entries);
    d->index.clear();
    for (const auto& e : removed) {
        d->releaseKey(e.key);
        d->releaseValue(e.value);
    }
}

}  // extern "C"
