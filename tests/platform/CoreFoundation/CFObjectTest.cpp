// Reference counting, constant strings, numbers, Booleans, data, arrays and dictionaries.
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Made during static initialisation, before main: CFSTR must work then.
static const CFStringRef gStaticConstant = CFSTR("qsd.static.init");

TEST(CFObject, CreateRuleCountsAndReleaseFreesAfterLastReference) {
    CFMutableArrayRef holder = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    CFStringRef s = CFStringCreateWithCString(nullptr, "counted", kCFStringEncodingUTF8);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFArrayAppendValue(holder, s);  // the array takes its own reference
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRetain(s);
    EXPECT_EQ(CFGetRetainCount(s), 3);
    CFRelease(s);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(holder, 0))), "counted");
    CFRelease(holder);  // frees the string too (checked by the sanitizer build)
}

TEST(CFObject, ConstantStringsAreInternedAndImmortal) {
    CFStringRef a = CFSTR("qsd.constant");
    CFStringRef b = CFSTR("qsd.constant");
    EXPECT_EQ(a, b);
    EXPECT_EQ(CFSTR("qsd.static.init"), gStaticConstant);
    EXPECT_NE(CFSTR("qsd.constant"), CFSTR("qsd.other"));

    const CFIndex count = CFGetRetainCount(a);
    for (int i = 0; i < 10; ++i) CFRelease(a);  // over-releasing a constant is harmless
    CFRetain(a);
    EXPECT_EQ(CFGetRetainCount(a), count);
    EXPECT_EQ(utf8(a), "qsd.constant");

    // Equal text made at run time is equal but not the constant object.
    CFOwned<CFStringRef> made = cfString("qsd.constant");
    EXPECT_NE(made.get(), a);
    EXPECT_TRUE(CFEqual(made, a));
    EXPECT_EQ(CFHash(made), CFHash(a));
    // A copy of a constant is the constant itself.
    CFOwned<CFStringRef> copy(CFStringCreateCopy(nullptr, a));
    EXPECT_EQ(copy.get(), a);
}

TEST(CFObject, EqualityAcrossTypes) {
    CFOwned<CFNumberRef> one = cfInt(1);
    CFOwned<CFNumberRef> oneDouble = cfDouble(1.0);
    CFOwned<CFNumberRef> half = cfDouble(0.5);
    CFOwned<CFStringRef> text = cfString("1");
    EXPECT_TRUE(CFEqual(one, oneDouble));
    EXPECT_EQ(CFHash(one), CFHash(oneDouble));
    EXPECT_FALSE(CFEqual(one, half));
    EXPECT_FALSE(CFEqual(one, text));
    EXPECT_FALSE(CFEqual(one, kCFBooleanTrue));
    EXPECT_NE(CFGetTypeID(one), CFGetTypeID(text));
    EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
    EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
    EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
}

TEST(CFObject, NumberConversionsSaturateAndReportLoss) {
    struct Case {
        const char* name;
        double stored;        // created as Float64
        CFNumberType asType;  // read back as
        long long expected;   // integer result
        bool exact;
    };
    const Case cases[] = {
        {"whole to SInt32", 42.0, kCFNumberSInt32Type, 42, true},
        {"fraction truncates", -2.75, kCFNumberSInt32Type, -2, false},
        {"above SInt8 saturates", 300.0, kCFNumberSInt8Type, 127, false},
        {"below SInt16 saturates", -1e9, kCFNumberSInt16Type, -32768, false},
        {"NaN gives 0", std::nan(""), kCFNumberIntType, 0, false},
        {"huge to SInt64 saturates", 1e300, kCFNumberSInt64Type, LLONG_MAX, false},
        {"SInt32 maximum exactly", 2147483647.0, kCFNumberSInt32Type, INT32_MAX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFOwned<CFNumberRef> n = cfDouble(c.stored);
        long long value = 0;
        bool exact = false;
        switch (c.asType) {
            case kCFNumberSInt8Type: {
                int8_t v;
                exact = CFNumberGetValue(n, c.asType, &v);
                value = v;
                break;
            }
            case kCFNumberSInt16Type: {
                int16_t v;
                exact = CFNumberGetValue(n, c.asType, &v);
                value = v;
                break;
            }
            case kCFNumberSInt64Type: {
                int64_t v;
                exact = CFNumberGetValue(n, c.asType, &v);
                value = v;
                break;
            }
            default: {
                int32_t v;
                exact = CFNumberGetValue(n, c.asType, &v);
                value = v;
                break;
            }
        }
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(exact, c.exact);
    }

    // Integers to floats: exact while representable.
    CFOwned<CFNumberRef> big = cfInt((1LL << 53) + 1);
    double d = 0;
    EXPECT_FALSE(CFNumberGetValue(big, kCFNumberFloat64Type, &d));
    CFOwned<CFNumberRef> small = cfInt(-12345);
    float f = 0;
    EXPECT_TRUE(CFNumberGetValue(small, kCFNumberFloat32Type, &f));
    EXPECT_EQ(f, -12345.0f);

    // Types report their sized form.
    const float f32 = 0.25f;
    CFOwned<CFNumberRef> fromFloat(CFNumberCreate(nullptr, kCFNumberFloatType, &f32));
    EXPECT_EQ(CFNumberGetType(fromFloat), kCFNumberFloat32Type);
    EXPECT_TRUE(CFNumberIsFloatType(fromFloat));
    EXPECT_EQ(CFNumberGetType(small), kCFNumberSInt64Type);
    EXPECT_FALSE(CFNumberIsFloatType(small));
    EXPECT_EQ(CFNumberCreate(nullptr, 99, &f32), nullptr);
}

TEST(CFObject, ArrayKeepsOrderAndRetainsItsValues) {
    CFOwned<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFOwned<CFStringRef> x = cfString("x"), y = cfString("y"), z = cfString("z");
    CFArrayAppendValue(a, x);
    CFArrayAppendValue(a, z);
    CFArrayInsertValueAtIndex(a, 1, y);
    CFArrayInsertValueAtIndex(a, 3, x);  // at the end
    ASSERT_EQ(CFArrayGetCount(a), 4);
    EXPECT_EQ(description(a), "(\n    x,\n    y,\n    z,\n    x\n)");
    EXPECT_EQ(CFGetRetainCount(x), 3);
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(a, CFRangeMake(1, 3), x), 3);
    EXPECT_EQ(CFArrayGetCountOfValue(a, CFRangeMake(0, 4), x), 2);
    CFArrayRemoveValueAtIndex(a, 0);
    EXPECT_EQ(CFGetRetainCount(x), 2);
    CFArraySetValueAtIndex(a, 0, z);
    EXPECT_EQ(CFGetRetainCount(y), 1);
    EXPECT_TRUE(CFArrayContainsValue(a, CFRangeMake(0, CFArrayGetCount(a)), cfString("z")));

    // An immutable copy of a mutable array does not follow later changes.
    CFOwned<CFArrayRef> snapshot(CFArrayCreateCopy(nullptr, a));
    CFArrayRemoveAllValues(a);
    EXPECT_EQ(CFArrayGetCount(snapshot), 3);
    EXPECT_EQ(CFGetRetainCount(x), 2);
}

TEST(CFObject, ArrayWithoutCallbacksHoldsPlainPointers) {
    // The form a parameter's value strings take: constant strings, not retained by the array.
    const void* names[] = {CFSTR("Off"), CFSTR("On")};
    CFOwned<CFArrayRef> a(CFArrayCreate(nullptr, names, 2, nullptr));
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), CFSTR("On"));
    static int marker[2];
    const void* plain[] = {&marker[0], &marker[1]};
    CFOwned<CFArrayRef> pointers(CFArrayCreate(nullptr, plain, 2, nullptr));
    EXPECT_EQ(CFArrayGetFirstIndexOfValue(pointers, CFRangeMake(0, 2), &marker[1]), 1);
}

TEST(CFObjectDeathTest, OutOfRangeIndexIsAContractFailure) {
    CFOwned<CFMutableArrayRef> a(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(a, CFSTR("only"));
    EXPECT_DEATH(CFArrayGetValueAtIndex(a, 1), "CFArrayGetValueAtIndex");
    EXPECT_DEATH(CFArrayGetValueAtIndex(a, -1), "CFArrayGetValueAtIndex");
    EXPECT_DEATH(CFArrayRemoveValueAtIndex(a, 1), "CFArrayRemoveValueAtIndex");
    EXPECT_DEATH(CFArrayInsertValueAtIndex(a, 3, CFSTR("x")), "CFArrayInsertValueAtIndex");
    CFOwned<CFArrayRef> immutable(CFArrayCreateCopy(nullptr, a));
    EXPECT_DEATH(CFArrayAppendValue(const_cast<CFMutableArrayRef>(immutable.get()), CFSTR("x")), "CFArrayAppendValue");
    EXPECT_DEATH(CFStringGetLength(reinterpret_cast<CFStringRef>(a.get())), "CFStringGetLength");
}

TEST(CFObject, DictionaryIteratesInInsertionOrder) {
    CFOwned<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    const char* keys[] = {"zeta", "alpha", "mid", "beta", "omega"};
    for (int i = 0; i < 5; ++i) CFDictionarySetValue(d, cfString(keys[i]), cfInt(i));
    CFDictionarySetValue(d, CFSTR("alpha"), cfInt(10));  // replacing keeps the place
    CFDictionaryRemoveValue(d, CFSTR("mid"));
    CFDictionaryAddValue(d, CFSTR("mid"), cfInt(20));        // re-added: goes to the end
    CFDictionaryAddValue(d, CFSTR("zeta"), cfInt(99));       // Add never replaces
    CFDictionaryReplaceValue(d, CFSTR("absent"), cfInt(1));  // Replace never adds

    ASSERT_EQ(CFDictionaryGetCount(d), 5);
    std::vector<const void*> k(5), v(5);
    CFDictionaryGetKeysAndValues(d, k.data(), v.data());
    std::vector<std::string> order;
    for (const void* key : k) order.push_back(utf8(static_cast<CFStringRef>(key)));
    EXPECT_EQ(order, (std::vector<std::string>{"zeta", "alpha", "beta", "omega", "mid"}));
    EXPECT_EQ(description(d), "{\n    zeta = 0;\n    alpha = 10;\n    beta = 3;\n    omega = 4;\n    mid = 20;\n}");

    // Keys compare by value: a run-time string finds a constant key and vice versa.
    const void* found = nullptr;
    EXPECT_TRUE(CFDictionaryGetValueIfPresent(d, cfString("omega"), &found));
    EXPECT_TRUE(CFEqual(found, cfInt(4)));
    EXPECT_FALSE(CFDictionaryContainsKey(d, CFSTR("absent")));
    EXPECT_EQ(CFDictionaryGetValue(d, CFSTR("absent")), nullptr);

    // Equality ignores order.
    const void* ks[] = {CFSTR("mid"), CFSTR("omega"), CFSTR("beta"), CFSTR("alpha"), CFSTR("zeta")};
    CFOwned<CFNumberRef> n20 = cfInt(20), n4 = cfInt(4), n3 = cfInt(3), n10 = cfInt(10), n0 = cfInt(0);
    const void* vs[] = {n20.get(), n4.get(), n3.get(), n10.get(), n0.get()};
    CFOwned<CFDictionaryRef> same(
        CFDictionaryCreate(nullptr, ks, vs, 5, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    EXPECT_TRUE(CFEqual(d, same));
}

TEST(CFObject, DictionaryLookupStaysRightThroughManyChanges) {
    // Enough entries to exercise the hash index across removals that shift positions.
    CFOwned<CFMutableDictionaryRef> d(
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    for (int i = 0; i < 200; ++i) CFDictionarySetValue(d, cfInt(i), cfString(std::to_string(i)));
    for (int i = 0; i < 200; i += 3) CFDictionaryRemoveValue(d, cfDouble(i));  // 3.0 finds the key 3
    EXPECT_EQ(CFDictionaryGetCount(d), 200 - 67);
    for (int i = 0; i < 200; ++i) {
        const void* v = CFDictionaryGetValue(d, cfInt(i));
        if (i % 3 == 0)
            EXPECT_EQ(v, nullptr) << i;
        else
            EXPECT_EQ(utf8(static_cast<CFStringRef>(v)), std::to_string(i));
    }
    CFOwned<CFMutableDictionaryRef> copy(CFDictionaryCreateMutableCopy(nullptr, 0, d));
    CFDictionaryRemoveAllValues(d);
    EXPECT_EQ(CFDictionaryGetCount(copy), 133);
}

TEST(CFObject, DataAppendsReplacesAndCopies) {
    const UInt8 bytes[] = {1, 2, 3, 4, 5};
    CFOwned<CFMutableDataRef> d(CFDataCreateMutable(nullptr, 0));
    EXPECT_EQ(CFDataGetLength(d), 0);
    EXPECT_NE(CFDataGetBytePtr(d), nullptr);
    CFDataAppendBytes(d, bytes, 5);
    CFDataReplaceBytes(d, CFRangeMake(1, 2), bytes + 4, 1);  // {1, 5, 4, 5}
    CFDataIncreaseLength(d, 2);                              // zero-filled
    const UInt8 expected[] = {1, 5, 4, 5, 0, 0};
    ASSERT_EQ(CFDataGetLength(d), 6);
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(d), expected, 6), 0);
    CFOwned<CFDataRef> copy(CFDataCreateCopy(nullptr, d));
    CFDataDeleteBytes(d, CFRangeMake(0, 3));
    EXPECT_EQ(CFDataGetLength(copy), 6);
    EXPECT_EQ(CFDataGetLength(d), 3);
    EXPECT_EQ(description(copy), "<01050405 0000>");
}
