/*
 * Keeps a dictionary as a vector of key–value pairs that is searched linearly, so keys stay in
 * insertion order and setting an existing key replaces its value in place.
 * dictionaryWithPropertyListData sends binary lists to readBinaryPropertyList and every other
 * format through CoreFoundation, whose result convert walks into Foundation objects. On either
 * path, a top object that is not a dictionary gives null. QSDIntegerValue and QSDDoubleValue read
 * a number from either an NSNumber or a string.
 */
#include <Foundation/NSDictionary.h>

#include <CoreFoundation/CoreFoundation.h>

#include <cstdlib>

#include "CFText.h"
#include "NSBinaryPropertyList.h"

NSObject* NSDictionary::objectForKey(const std::string& key) const {
    for (const auto& [k, value] : _entries)
        if (k == key) return value.get();
    return nullptr;
}

void NSDictionary::setObjectForKey(NSObject* object, const std::string& key) {
    for (auto& [k, value] : _entries)
        if (k == key) {
            value = object;
            return;
        }
    _entries.emplace_back(key, object);
}

namespace {

// Recursively turns a CoreFoundation value into Foundation objects. Every CFNumber, integer or
// not, is read as a double, and a kind with no branch here gives null.
Ref<NSObject> convert(CFTypeRef value) {
    if (!value) return nullptr;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) return make<NSString>(QSDTextOfCFString((CFStringRef)value));
    if (type == CFBooleanGetTypeID()) return NSNumber::numberWithBool(CFBooleanGetValue((CFBooleanRef)value));
    if (type == CFNumberGetTypeID()) {
        double number = 0;
        CFNumberGetValue((CFNumberRef)value, kCFNumberDoubleType, &number);
        return NSNumber::numberWithDouble(number);
    }
    if (type == CFDataGetTypeID())
        return make<NSData>(CFDataGetBytePtr((CFDataRef)value), (size_t)CFDataGetLength((CFDataRef)value));
    if (type == CFArrayGetTypeID()) {
        Ref<NSArray> array = make<NSArray>();
        const CFIndex count = CFArrayGetCount((CFArrayRef)value);
        // Elements that convert to null, such as dates, are still passed to addObject as null.
        for (CFIndex i = 0; i < count; ++i) array->addObject(convert(CFArrayGetValueAtIndex((CFArrayRef)value, i)));
        return array;
    }
    if (type == CFDictionaryGetTypeID()) {
        const CFIndex count = CFDictionaryGetCount((CFDictionaryRef)value);
        std::vector<const void*> keys((size_t)count), values((size_t)count);
        CFDictionaryGetKeysAndValues((CFDictionaryRef)value, keys.data(), values.data());
        Ref<NSDictionary> dictionary = make<NSDictionary>();
        // Entries with non-string keys are skipped. The pairs keep whatever order
        // CFDictionaryGetKeysAndValues returns, and that becomes the entry order.
        for (CFIndex i = 0; i < count; ++i)
            if (CFGetTypeID(keys[(size_t)i]) == CFStringGetTypeID())
                dictionary->setObjectForKey(convert(values[(size_t)i]),
                                            QSDTextOfCFString((CFStringRef)keys[(size_t)i]));
        return dictionary;
    }
    return nullptr;  // dates and other kinds are not used by the editor
}

}  // namespace

Ref<NSDictionary> NSDictionary::dictionaryWithPropertyListData(const NSData* data) {
    if (!data) return nullptr;
    std::string_view view(reinterpret_cast<const char*>(data->bytes()), data->length());
    // A leading UTF-8 byte-order mark is skipped only to recognise the binary form; the
    // CoreFoundation path below still receives the full original bytes.
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    if (view.starts_with("bplist")) {
        // Binary lists (the built configurations) are read straight into objects.
        std::string reason;
        // The refusal reason is dropped, so callers see only null.
        Ref<NSObject> list = qsdns::readBinaryPropertyList(view, reason);
        return Ref<NSDictionary>(dynamic_cast<NSDictionary*>(list.get()));
    }
    CFDataRef bytes = CFDataCreate(nullptr, data->bytes(), (CFIndex)data->length());
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, bytes, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(bytes);
    if (!list) return nullptr;
    Ref<NSObject> converted = convert(list);
    CFRelease(list);
    return Ref<NSDictionary>(dynamic_cast<NSDictionary*>(converted.get()));
}

Ref<NSDictionary> NSDictionary::dictionaryWithContentsOfFile(const std::string& path) {
    return dictionaryWithPropertyListData(NSData::dataWithContentsOfFile(path));
}

long QSDIntegerValue(const NSObject* value) {
    if (auto* number = dynamic_cast<const NSNumber*>(value)) return number->integerValue();
    // strtol reads a leading base-10 integer. "42px" gives 42, and text with no leading digits
    // gives 0.
    if (auto* string = dynamic_cast<const NSString*>(value)) return std::strtol(string->string().c_str(), nullptr, 10);
    // Any other kind, and null, gives 0.
    return 0;
}

double QSDDoubleValue(const NSObject* value) {
    if (auto* number = dynamic_cast<const NSNumber*>(value)) return number->doubleValue();
    if (auto* string = dynamic_cast<const NSString*>(value)) return std::strtod(string->string().c_str(), nullptr);
    return 0;
}
