// Small value objects: data bytes, numbers and the null marker (an explicit "none" inside a
// collection, such as an action dictionary entry that turns an animation off).
#pragma once
#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <string>
#include <vector>

class NSData final : public NSObject {
public:
    NSData() = default;
    explicit NSData(std::vector<uint8_t> bytes) : _bytes(std::move(bytes)) {}
    NSData(const void* bytes, size_t length)
        : _bytes(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length) {}
    static Ref<NSData> dataWithBytesLength(const void* bytes, size_t length) { return make<NSData>(bytes, length); }
    // The contents of a regular file of at most kQSDCFMaxFileSize bytes, or null, with the reason
    // in *error when given: a missing file, a folder, a device, a FIFO or a file too large. Never
    // blocks on what is not a regular file.
    static Ref<NSData> dataWithContentsOfFile(const std::string& path, std::string* error = nullptr);

    const uint8_t* bytes() const { return _bytes.data(); }
    size_t length() const { return _bytes.size(); }
    const std::vector<uint8_t>& vector() const { return _bytes; }
    bool isEqualToData(const NSData* other) const { return other && other->_bytes == _bytes; }

private:
    std::vector<uint8_t> _bytes;
};

class NSNumber final : public NSObject {
public:
    explicit NSNumber(double value) : _value(value) {}
    static Ref<NSNumber> numberWithDouble(double value) { return make<NSNumber>(value); }
    static Ref<NSNumber> numberWithFloat(float value) { return make<NSNumber>(value); }
    static Ref<NSNumber> numberWithInteger(long value) { return make<NSNumber>((double)value); }
    static Ref<NSNumber> numberWithBool(bool value) { return make<NSNumber>(value ? 1.0 : 0.0); }
    double doubleValue() const { return _value; }
    float floatValue() const { return (float)_value; }
    long integerValue() const { return (long)_value; }  // toward zero
    bool boolValue() const { return _value != 0; }

private:
    double _value;
};

// A point or rectangle as an object (frames stored in dictionaries).
class NSValue final : public NSObject {
public:
    explicit NSValue(NSRect rect) : _rect(rect) {}
    static Ref<NSValue> valueWithRect(NSRect rect) { return make<NSValue>(rect); }
    static Ref<NSValue> valueWithPoint(NSPoint point) { return make<NSValue>(NSRect{point, {}}); }
    NSRect rectValue() const { return _rect; }
    NSPoint pointValue() const { return _rect.origin; }

private:
    NSRect _rect;
};

class NSNull final : public NSObject {
public:
    static NSNull* null();
};
