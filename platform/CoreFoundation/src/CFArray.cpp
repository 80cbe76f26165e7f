// Ordered arrays with value callbacks.
#include "CFRuntime.h"

#include <algorithm>
#include <cstdio>

namespace {

const void* retainType(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseType(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equalType(const void* a, const void* b) { return CFEqual(a, b); }

}  // namespace

extern "C" const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainType, releaseType, CFCopyDescription, equalType};

struct __CFArray final : qsdcf::CFObject {
    __CFArray(const CFArrayCallBacks* callBacks, bool isMutable)
        : callBacks(callBacks ? *callBacks : CFArrayCallBacks{}), isMutable(isMutable) {}
    ~__CFArray() override {
        for (const void* v : values) release(v);
    }
    CFTypeID typeID() const override { return qsdcf::kTypeArray; }
    bool equals(const CFObject& other) const override {
        const auto& o = static_cast<const __CFArray&>(other);
        if (values.size() != o.values.size()) return false;
        for (size_t i = 0; i < values.size(); ++i)
            if (!same(values[i], o.values[i])) return false;
        return true;
    }
    CFHashCode hash() const override { return values.size(); }
    std::string description() const override {
        std::string text = "(\n";
        for (size_t i = 0; i < values.size(); ++i) {
            text += "    " + qsdcf::indented(describeValue(values[i]));
            text += i + 1 < values.size() ? ",\n" : "\n";
        }
        return text + ")";
    }

    const void* retain(const void* v) const { return callBacks.retain ? callBacks.retain(nullptr, v) : v; }
    void release(const void* v) const {
        if (callBacks.release) callBacks.release(nullptr, v);
    }
    bool same(const void* a, const void* b) const { return a == b || (callBacks.equal && callBacks.equal(a, b)); }
    std::string describeValue(const void* v) const {
        if (!callBacks.copyDescription) {
            char text[32];
            std::snprintf(text, sizeof text, "<%p>", v);  // plain pointers are not objects
            return text;
        }
        CFStringRef d = callBacks.copyDescription(v);
        std::string text = d ? std::string(qsdcf::stringText(d)) : "(null)";
        if (d) CFRelease(d);
        return text;
    }

    const CFArrayCallBacks callBacks;
    std::vector<const void*> values;
    const bool isMutable;
};

namespace {

using namespace qsdcf;

__CFArray* array(CFTypeRef a, const char* operation) { return as<__CFArray>(a, kTypeArray, operation); }

__CFArray* mutableArray(CFTypeRef a, const char* operation) {
    __CFArray* object = array(a, operation);
    QSDCheck(operation, object->isMutable);
    return object;
}

void checkIndex(const __CFArray* a, CFIndex idx, bool endAllowed, const char* operation) {
    QSDCheck(operation, idx >= 0 && (static_cast<size_t>(idx) < a->values.size() ||
                                     (endAllowed && static_cast<size_t>(idx) == a->values.size())));
}

void checkRange(const __CFArray* a, CFRange range, const char* operation) {
    QSDCheck(operation, range.location >= 0 && range.length >= 0 &&
                            static_cast<size_t>(range.location + range.length) <= a->values.size());
}

}  // namespace

extern "C" {

CFTypeID CFArrayGetTypeID(void) { return kTypeArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks) {
    QSDCheck("CFArrayCreate", numValues >= 0 && (values || numValues == 0));
    auto* a = new __CFArray(callBacks, false);
    a->values.reserve(static_cast<size_t>(numValues));
    for (CFIndex i = 0; i < numValues; ++i) a->values.push_back(a->retain(values[i]));
    return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
    const __CFArray* source = array(theArray, "CFArrayCreateCopy");
    if (!source->isMutable) return static_cast<CFArrayRef>(CFRetain(source));
    auto* a = new __CFArray(&source->callBacks, false);
    for (const void* v : source->values) a->values.push_back(a->retain(v));
    return a;
}

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks) {
    return new __CFArray(callBacks, true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef theArray) {
    const __CFArray* source = array(theArray, "CFArrayCreateMutableCopy");
    auto* a = new __CFArray(&source->callBacks, true);
    for (const void* v : source->values) a->values.push_back(a->retain(v));
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    return static_cast<CFIndex>(array(theArray, "CFArrayGetCount")->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    const __CFArray* a = array(theArray, "CFArrayGetValueAtIndex");
    checkIndex(a, idx, false, "CFArrayGetValueAtIndex");
    return a->values[static_cast<size_t>(idx)];
}

void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values) {
    const __CFArray* a = array(theArray, "CFArrayGetValues");
    checkRange(a, range, "CFArrayGetValues");
    std::copy_n(a->values.begin() + range.location, range.length, values);
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value) {
    const __CFArray* a = array(theArray, "CFArrayGetFirstIndexOfValue");
    checkRange(a, range, "CFArrayGetFirstIndexOfValue");
    for (CFIndex i = range.location; i < range.location + range.length; ++i)
        if (a->same(a->values[static_cast<size_t>(i)], value)) return i;
    return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value) {
    return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

CFIndex CFArrayGetCountOfValue(CFArrayRef theArray, CFRange range, const void* value) {
    const __CFArray* a = array(theArray, "CFArrayGetCountOfValue");
    checkRange(a, range, "CFArrayGetCountOfValue");
    CFIndex count = 0;
    for (CFIndex i = range.location; i < range.location + range.length; ++i)
        if (a->same(a->values[static_cast<size_t>(i)], value)) ++count;
    return count;
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier, void* context) {
    const __CFArray* a = array(theArray, "CFArrayApplyFunction");
    checkRange(a, range, "CFArrayApplyFunction");
    for (CFIndex i = range.location; i < range.location + range.length; ++i)
        applier(a->values[static_cast<size_t>(i)], context);
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
    __CFArray* a = mutableArray(theArray, "CFArrayAppendValue");
    a->values.push_back(a->retain(value));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    __CFArray* a = mutableArray(theArray, "CFArrayInsertValueAtIndex");
    checkIndex(a, idx, true, "CFArrayInsertValueAtIndex");
    a->values.insert(a->values.begin() + idx, a->retain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    __CFArray* a = mutableArray(theArray, "CFArraySetValueAtIndex");
    checkIndex(a, idx, true, "CFArraySetValueAtIndex");
    const void* retained = a->retain(value);  // before releasing: value may be the one replaced
    if (static_cast<size_t>(idx) == a->values.size()) {
        a->values.push_back(retained);
    } else {
        a->release(a->values[static_cast<size_t>(idx)]);
        a->values[static_cast<size_t>(idx)] = retained;
    }
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
    __CFArray* a = mutableArray(theArray, "CFArrayRemoveValueAtIndex");
    checkIndex(a, idx, false, "CFArrayRemoveValueAtIndex");
    const void* removed = a->values[static_cast<size_t>(idx)];
    a->values.erase(a->values.begin() + idx);
    a->release(removed);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
    __CFArray* a = mutableArray(theArray, "CFArrayRemoveAllValues");
    std::vector<const void*> removed;
    removed.swap(a->values);
    for (const void* v : removed) a->release(v);
}

void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange) {
    __CFArray* a = mutableArray(theArray, "CFArrayAppendArray");
    const __CFArray* other = array(otherArray, "CFArrayAppendArray");
    checkRange(other, otherRange, "CFArrayAppendArray");
    const std::vector<const void*> added(other->values.begin() + otherRange.location,
                                         other->values.begin() + otherRange.location + otherRange.length);
    for (const void* v : added) a->values.push_back(a->retain(v));
}

void CFArrayExchangeValuesAtIndices(CFMutableArrayRef theArray, CFIndex idx1, CFIndex idx2) {
    __CFArray* a = mutableArray(theArray, "CFArrayExchangeValuesAtIndices");
    checkIndex(a, idx1, false, "CFArrayExchangeValuesAtIndices");
    checkIndex(a, idx2, false, "CFArrayExchangeValuesAtIndices");
    std::swap(a->values[static_cast<size_t>(idx1)], a->values[static_cast<size_t>(idx2)]);
}

}  // extern "C"
