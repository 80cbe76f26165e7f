// Property-list values as objects: strings, arrays and dictionaries (numbers are NSNumber,
// Booleans too, data NSData). Dictionaries keep their keys in the order they were read, as the
// configuration files list them. Made directly or read from an XML or binary property list.
#pragma once
#include <Foundation/NSValue.h>

#include <string>
#include <utility>
#include <vector>

class NSString final : public NSObject {
public:
    explicit NSString(std::string value) : _value(std::move(value)) {}
    static Ref<NSString> stringWithString(std::string value) { return make<NSString>(std::move(value)); }
    const std::string& string() const { return _value; }

private:
    std::string _value;
};

class NSArray final : public NSObject {
public:
    NSArray() = default;
    explicit NSArray(std::vector<Ref<NSObject>> objects) : _objects(std::move(objects)) {}
    NSUInteger count() const { return _objects.size(); }
    NSObject* objectAtIndex(NSUInteger index) const {
        return index < _objects.size() ? _objects[index].get() : nullptr;
    }
    const std::vector<Ref<NSObject>>& objects() const { return _objects; }
    void addObject(NSObject* object) { _objects.push_back(object); }

private:
    std::vector<Ref<NSObject>> _objects;
};

class NSDictionary final : public NSObject {
public:
    NSDictionary() = default;
    explicit NSDictionary(std::vector<std::pair<std::string, Ref<NSObject>>> entries) : _entries(std::move(entries)) {}
    NSUInteger count() const { return _entries.size(); }
    NSObject* objectForKey(const std::string& key) const;
    // Replaces the value of an existing key in place, or appends.
    void setObjectForKey(NSObject* object, const std::string& key);
    // In the order the keys were read.
    const std::vector<std::pair<std::string, Ref<NSObject>>>& entries() const { return _entries; }

    // The root dictionary of a property list file or data; null when unreadable or not a dictionary.
    static Ref<NSDictionary> dictionaryWithContentsOfFile(const std::string& path);
    static Ref<NSDictionary> dictionaryWithPropertyListData(const NSData* data);

private:
    std::vector<std::pair<std::string, Ref<NSObject>>> _entries;
};

// The platform's integerValue / doubleValue on any value: numbers convert (toward zero), strings
// are read as a leading number, anything else (an absent entry too) reads as 0.
long QSDIntegerValue(const NSObject* value);
double QSDDoubleValue(const NSObject* value);
