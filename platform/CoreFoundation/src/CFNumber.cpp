// Numbers (64-bit integer or double storage) and the two Boolean constants.
#include "CFRuntime.h"

#include <cmath>
#include <cstring>
#include <limits>

struct __CFNumber final : qsdcf::CFObject {
    // Integer values live in i and floating values in d, with isFloat choosing which one is
    // meaningful.
    __CFNumber(CFNumberType type, bool isFloat, int64_t i, double d) : type(type), isFloat(isFloat), i(i), d(d) {}
    CFTypeID typeID() const override { return qsdcf::kTypeNumber; }
    bool equals(const CFObject& other) const override;
    CFHashCode hash() const override;
    std::string description() const override;

    // This is always the sized type that sizedType returned for the creation type, never a
    // creation type such as kCFNumberIntType.
    const CFNumberType type;  // sized type (kCFNumberSInt8Type ... kCFNumberFloat64Type)
    const bool isFloat;
    const int64_t i;
    const double d;
};

struct __CFBoolean final : qsdcf::CFObject {
    explicit constexpr __CFBoolean(bool value) : CFObject(true), value(value) {}
    CFTypeID typeID() const override { return qsdcf::kTypeBoolean; }
    std::string description() const override { return value ? "true" : "false"; }
    const bool value;
};

namespace {

using namespace qsdcf;

const __CFNumber* num(CFTypeRef n, const char* operation) { return as<const __CFNumber>(n, kTypeNumber, operation); }

// The sized type of a creation type; 0 when unknown.
CFNumberType sizedType(CFNumberType type) {
    switch (type) {
        case kCFNumberSInt8Type:
        case kCFNumberCharType:
            return kCFNumberSInt8Type;
        case kCFNumberSInt16Type:
        case kCFNumberShortType:
            return kCFNumberSInt16Type;
        case kCFNumberSInt32Type:
        case kCFNumberIntType:
            return kCFNumberSInt32Type;
        case kCFNumberSInt64Type:
        case kCFNumberLongType:
        case kCFNumberLongLongType:
        case kCFNumberCFIndexType:
        case kCFNumberNSIntegerType:
            return kCFNumberSInt64Type;
        case kCFNumberFloat32Type:
        case kCFNumberFloatType:
            return kCFNumberFloat32Type;
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType:
        case kCFNumberCGFloatType:
            return kCFNumberFloat64Type;
        default:
            return 0;
    }
}

// Any other sized type, meaning SInt64 and Float64, takes 8 bytes.
int byteSize(CFNumberType sized) {
    switch (sized) {
        case kCFNumberSInt8Type:
            return 1;
        case kCFNumberSInt16Type:
            return 2;
        case kCFNumberSInt32Type:
        case kCFNumberFloat32Type:
            return 4;
        default:
            return 8;
    }
}

// Whole value of a double within int64, for equality and hashing across storage kinds.
bool integralValue(double d, int64_t& out) {
    // The comparison is negated so that NaN fails it too. The upper bound 2^63 is excluded because
    // it does not fit in int64. For example, 3.0 gives 3, while 3.5 and 1e19 return false.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return false;
    out = static_cast<int64_t>(d);
    return true;
}

int compareNumbers(const __CFNumber& a, const __CFNumber& b) {
    // Two integers compare exactly. Otherwise both are widened to long double, so integer 3 and
    // double 3.0 compare equal.
    if (!a.isFloat && !b.isFloat) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    const long double x = a.isFloat ? a.d : a.i, y = b.isFloat ? b.d : b.i;
    // NaN equals NaN and sorts below every other number, so dictionaries keyed by numbers stay consistent.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y) ? 0 : std::isnan(x) ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;
}

template <typename T>
bool storeInteger(const __CFNumber& n, void* valuePtr) {
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    T value;
    bool exact;
    // Floating values are clamped to the limits before the cast, so the cast only ever sees a
    // value inside the target's range.
    if (n.isFloat) {
        if (std::isnan(n.d)) {
            value = 0, exact = false;
        } else if (n.d <= static_cast<double>(lo)) {
            value = lo, exact = n.d == static_cast<double>(lo);
        } else if (n.d >= static_cast<double>(hi)) {
            // For int64, static_cast<double>(hi) rounds up to 2^63, past hi: saturate, inexact.
            value = hi, exact = sizeof(T) < 8 && n.d == static_cast<double>(hi);
        } else {
            value = static_cast<T>(n.d);  // toward zero
            exact = static_cast<double>(value) == n.d;
        }
    } else {
        value = n.i < lo ? lo : n.i > hi ? hi : static_cast<T>(n.i);
        exact = static_cast<int64_t>(value) == n.i;
    }
    std::memcpy(valuePtr, &value, sizeof value);
    return exact;
}

template <typename T>
bool storeFloat(const __CFNumber& n, void* valuePtr) {
    // The value is stored even when inexact. A NaN counts as exact.
    const T value = n.isFloat ? static_cast<T>(n.d) : static_cast<T>(n.i);
    std::memcpy(valuePtr, &value, sizeof value);
    if (n.isFloat) return std::isnan(n.d) || static_cast<double>(value) == n.d;
    int64_t back;
    // An integer is exact only if the stored floating value converts back to the same integer. For
    // example, 2^53 + 1 stored as a double becomes 2^53, so the result is false.
    return integralValue(static_cast<double>(value), back) && back == n.i;
}

// The two Boolean objects are statics initialized at compile time, and kCFBooleanTrue and
// kCFBooleanFalse point at them.
constinit __CFBoolean trueObject{true};
constinit __CFBoolean falseObject{false};

}  // namespace

bool __CFNumber::equals(const CFObject& other) const {
    return compareNumbers(*this, static_cast<const __CFNumber&>(other)) == 0;
}

CFHashCode __CFNumber::hash() const {
    int64_t whole = i;
    // A whole floating value hashes like the equal integer, so 3 and 3.0 agree just as equals
    // does. Every NaN gets one constant because all NaNs compare equal, and other fractions hash
    // their bytes.
    if (isFloat && !integralValue(d, whole)) {
        if (std::isnan(d)) return 0x7ff8;
        return hashBytes(&d, sizeof d);
    }
    return static_cast<CFHashCode>(whole) * 2654435761u;
}

std::string __CFNumber::description() const {
    if (!isFloat) return std::to_string(i);
    // The C locale keeps '.' as the decimal point whatever the process locale.
    CLocaleScope cLocale;
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", type == kCFNumberFloat32Type ? 9 : 17, d);
    // Prefer the shortest text that reads back to the same value.
    for (int digits = 1; digits <= 17; ++digits) {
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, d);
        const double back = std::strtod(shorter, nullptr);
        // A float32 number is compared after rounding to float, so it stops at fewer digits. For
        // example, the double 0.1 stops at one digit and prints "0.1".
        if (type == kCFNumberFloat32Type ? static_cast<float>(back) == static_cast<float>(d) : back == d) {
            return shorter;
        }
    }
    // This is reached only when no digit count reads back equal, as with NaN, which never compares
    // equal to itself.
    return text;
}

extern "C" {

const CFBooleanRef kCFBooleanTrue = &trueObject;
const CFBooleanRef kCFBooleanFalse = &falseObject;

CFTypeID CFNumberGetTypeID(void) { return kTypeNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    const CFNumberType sized = sizedType(theType);
    // An unknown type or a null pointer gives NULL.
    if (sized == 0 || !valuePtr) return nullptr;
    // Creation types name C types whose sizes match the sized types on this platform.
    switch (theType) {
        case kCFNumberSInt8Type:
        case kCFNumberCharType: {
            int8_t v;
            // memcpy reads the value, so the caller's pointer need not be aligned for the type.
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(sized, false, v, 0);
        }
        case kCFNumberSInt16Type:
        case kCFNumberShortType: {
            int16_t v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(sized, false, v, 0);
        }
        case kCFNumberSInt32Type:
        case kCFNumberIntType: {
            int32_t v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(sized, false, v, 0);
        }
        case kCFNumberFloat32Type:
        case kCFNumberFloatType: {
            float v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(sized, true, 0, v);
        }
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType:
        case kCFNumberCGFloatType: {
            double v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(sized, true, 0, v);
        }
        // sizedType has already rejected unknown types, so the types left here are the 64-bit
        // integer kinds, read as int64.
        default: {
            int64_t v;
            std::memcpy(&v, valuePtr, sizeof v);
            return new __CFNumber(sized, false, v, 0);
        }
    }
}

CFNumberType CFNumberGetType(CFNumberRef number) { return num(number, "CFNumberGetType")->type; }

// The size comes from the stored sized type. For example, a number created with kCFNumberIntType
// reports 4.
CFIndex CFNumberGetByteSize(CFNumberRef number) { return byteSize(num(number, "CFNumberGetByteSize")->type); }

Boolean CFNumberIsFloatType(CFNumberRef number) { return num(number, "CFNumberIsFloatType")->isFloat; }

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const __CFNumber& n = *num(number, "CFNumberGetValue");
    // Nothing is written for an unknown type or a null pointer.
    if (!valuePtr || sizedType(theType) == 0) return false;
    switch (theType) {
        case kCFNumberSInt8Type:
        case kCFNumberCharType:
            return storeInteger<int8_t>(n, valuePtr);
        case kCFNumberSInt16Type:
        case kCFNumberShortType:
            return storeInteger<int16_t>(n, valuePtr);
        case kCFNumberSInt32Type:
        case kCFNumberIntType:
            return storeInteger<int32_t>(n, valuePtr);
        case kCFNumberFloat32Type:
        case kCFNumberFloatType:
            return storeFloat<float>(n, valuePtr);
        case kCFNumberFloat64Type:
        case kCFNumberDoubleType:
        case kCFNumberCGFloatType:
            return storeFloat<double>(n, valuePtr);
        default:
            // Only the 64-bit integer kinds reach this branch.
            return storeInteger<int64_t>(n, valuePtr);
    }
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void*) {
    const int c = compareNumbers(*num(number, "CFNumberCompare"), *num(otherNumber, "CFNumberCompare"));
    return c < 0 ? kCFCompareLessThan : c > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

CFTypeID CFBooleanGetTypeID(void) { return kTypeBoolean; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    return as<const __CFBoolean>(boolean, kTypeBoolean, "CFBooleanGetValue")->value;
}

}  // extern "C"
