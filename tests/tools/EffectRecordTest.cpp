/*
 * Tests of how a typed name finds an effect record: by code name, executable, display name, bundle
 * file name or the identifier's last part, in any case, and only as a whole match. When several
 * records match, the first in search order wins. The tests also cover deriving product names, code
 * names from factory symbols, and four-character codes.
 */
#include "EffectRecord.h"

#include <gtest/gtest.h>

using namespace qsd::render;

namespace {

EffectRecord pexmoor() {
    EffectRecord e;
    e.name = "QSD: Pexmoor";
    e.codeName = "PX9";
    e.executable = "Pexmoor";
    e.bundleIdentifier = "com.example.audiounit.qsd-Pexmoor";
    e.bundlePath = "/usr/local/lib/qsd/Components/Pexmoor.component";
    return e;
}

}  // namespace

TEST(EffectRecord, NamesThatFindAnEffect) {
    const EffectRecord e = pexmoor();
    for (const char* q :
         {"PX9", "px9", "Pexmoor", "PEXMOOR", "QSD: Pexmoor", "qsd: pexmoor", "Pexmoor.component", "qsd-Pexmoor"})
        EXPECT_TRUE(effectMatches(e, q)) << q;
    // Prefixes, a longer name, the identifier's leading part, the display name without its space
    // and the empty string all miss.
    for (const char* q : {"", "PX", "Pexmoor2", "QSD", "Dorrel", "com.example.audiounit", "QSD:Pexmoor"})
        EXPECT_FALSE(effectMatches(e, q)) << q;
}

TEST(EffectRecord, WithoutCodeNameTheIdentifierAndExecutableStillFind) {
    EffectRecord e;
    e.name = "QSD: Test Effect";
    e.executable = "QSDTestEffect";
    e.bundleIdentifier = "org.qsd.qsd-TestEffect";
    // The trailing slash on the bundle path must not stop "qsdtesteffect.component" from matching.
    e.bundlePath = "/build/Components/QSDTestEffect.component/";
    for (const char* q : {"Test Effect", "QSDTestEffect", "TestEffect", "qsd-testeffect", "qsdtesteffect.component"})
        EXPECT_TRUE(effectMatches(e, q)) << q;
}

TEST(EffectRecord, FirstInSearchOrderWins) {
    EffectRecord user = pexmoor();
    user.bundlePath = "/home/u/.local/lib/qsd/Components/Pexmoor.component";
    const std::vector<EffectRecord> effects = {user, pexmoor()};
    ASSERT_NE(findEffect(effects, "px9"), nullptr);
    EXPECT_EQ(findEffect(effects, "px9")->bundlePath, user.bundlePath);
    EXPECT_EQ(findEffect(effects, "Okrel"), nullptr);
}

TEST(EffectRecord, ProductNamesAndCodes) {
    EXPECT_EQ(productName("QSD: Pexmoor"), "Pexmoor");
    EXPECT_EQ(productName("Plain"), "Plain");
    // The code name is the text between a leading QSD and a trailing Factory. It is empty when
    // either is missing or nothing lies between them.
    EXPECT_EQ(codeNameFromFactoryFunction("QSDPX9Factory"), "PX9");
    EXPECT_EQ(codeNameFromFactoryFunction("QSDNW4Factory"), "NW4");
    EXPECT_EQ(codeNameFromFactoryFunction("QSDFactory"), "");
    EXPECT_EQ(codeNameFromFactoryFunction("PX9Factory"), "");
    EXPECT_EQ(codeNameFromFactoryFunction("QSDPX9Entry"), "");
    // A code whose bytes are printable reads as four characters. Any other code reads as 0x
    // followed by eight hex digits.
    EXPECT_EQ(fourCharCode(0x61756678), "aufx");
    EXPECT_EQ(fourCharCode(0x00000001), "0x00000001");
}
