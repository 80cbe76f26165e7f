// Bundles made to hurt a scanning host: each one is skipped with one line naming it, quickly, and
// the good bundle beside it stays findable.
#include "TempBundles.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using qsd::test::componentEntry;
using qsd::test::infoPlist;
using qsd::test::makeBundle;
using qsd::test::TempFolder;

namespace {

// One object of a binary property list: an array of references, or a true value.
struct BinaryObject {
    std::vector<uint32_t> refs;  // empty with isArray false: the value true
    bool isArray = true;
};

std::string bigEndian(uint64_t value, unsigned size) {
    std::string out;
    for (unsigned k = size; k-- > 0;) out += static_cast<char>(value >> (8 * k));
    return out;
}

// Serialises objects (object 0 on top) with references and offsets of `size` bytes.
std::string binaryPlist(const std::vector<BinaryObject>& objects, unsigned size) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const BinaryObject& o : objects) {
        offsets.push_back(out.size());
        if (!o.isArray) {
            out += '\x09';
            continue;
        }
        if (o.refs.size() < 15) {
            out += static_cast<char>(0xA0 | o.refs.size());
        } else {
            out += '\xAF';
            out += '\x12';
            out += bigEndian(o.refs.size(), 4);
        }
        for (uint32_t r : o.refs) out += bigEndian(r, size);
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets) out += bigEndian(offset, size);
    out += std::string(6, '\0');
    out += static_cast<char>(size);  // offset size
    out += static_cast<char>(size);  // reference size
    return out + bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
}

// [[[...[true]...]]]: libplist recurses once per level.
std::string nestedArrays(uint32_t depth) {
    std::vector<BinaryObject> objects(depth);
    for (uint32_t i = 0; i + 1 < depth; ++i) objects[i].refs = {i + 1};
    objects.back().isArray = false;
    return binaryPlist(objects, 4);
}

// Each level refers twice to the next: 2^levels leaves once references are copied.
std::string doublingChain(uint32_t levels) {
    std::vector<BinaryObject> objects(levels + 1);
    for (uint32_t i = 0; i < levels; ++i) objects[i].refs = {i + 1, i + 1};
    objects.back().isArray = false;
    return binaryPlist(objects, 1);
}

std::string entries(int count, const char* prefix) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        char subtype[8];
        std::snprintf(subtype, sizeof subtype, "%c%03d", prefix[0], i);
        list += componentEntry("aufx", subtype, "QSDy", std::string(prefix) + std::to_string(i));
    }
    return list;
}

class HostileBundleTest : public ::testing::Test {
protected:
    void TearDown() override { QSDAudioComponentSetSearchPath(""); }

    std::string infoPlistPath(const std::string& bundle) { return bundle + "/Contents/Info.plist"; }

    // Scans the folder; answers the names found and the log of the scan.
    std::vector<std::string> scan(std::string& log) {
        QSDAudioComponentSetSearchPath(folder.path().c_str());
        testing::internal::CaptureStderr();
        std::vector<std::string> names;
        const AudioComponentDescription any{};
        for (AudioComponent c = AudioComponentFindNext(nullptr, &any); c; c = AudioComponentFindNext(c, &any)) {
            CFStringRef name = nullptr;
            AudioComponentCopyName(c, &name);
            char text[256] = {};
            if (name) CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
            if (name) CFRelease(name);
            names.push_back(text);
        }
        log = testing::internal::GetCapturedStderr();
        return names;
    }

    TempFolder folder;
};

TEST_F(HostileBundleTest, EachHostileBundleIsSkippedWithOneLineAndTheGoodOneStays) {
    struct Case {
        const char* name;
        void (*make)(const std::string& infoPlist);
        const char* reason;  // a part of the logged reason
    };
    static const std::string deep = nestedArrays(100000);    // 900 KB
    static const std::string lessDeep = nestedArrays(5000);  // small enough to reach the parser's checks
    static const std::string chain = doublingChain(33);
    const Case cases[] = {
        {"Deep", [](const std::string& p) { std::ofstream(p, std::ios::binary) << deep; }, "too large"},
        {"LessDeep", [](const std::string& p) { std::ofstream(p, std::ios::binary) << lessDeep; }, "deeper"},
        {"Expanding", [](const std::string& p) { std::ofstream(p, std::ios::binary) << chain; }, "expands"},
        {"PlistIsFolder", [](const std::string& p) { std::filesystem::create_directory(p); }, "regular file"},
        {"PlistIsDevZero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "regular file"},
        {"PlistIsFIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "regular file"},
        {"TooLarge", [](const std::string& p) { std::ofstream(p) << infoPlist(std::string(2 << 20, ' ')); },
         "too large"},
        {"TooManyUnits", [](const std::string& p) { std::ofstream(p) << infoPlist(entries(129, "x")); }, "129"},
        {"NumberIsText",
         [](const std::string& p) {
             std::ofstream(p) << infoPlist(
                 "<dict><key>type</key><string>aufx</string><key>subtype</key><string>vers</string>"
                 "<key>manufacturer</key><string>QSDy</string><key>name</key><string>V</string>"
                 "<key>factoryFunction</key><string>F</string>"
                 "<key>version</key><integer>banana</integer></dict>");
         },
         "version"},
    };
    ASSERT_GT(deep.size(), 800000u);
    ASSERT_LT(chain.size(), 200u);
    // The large one is refused by the reader's pre-scan too, wherever it comes from.
    CFDataRef deepData =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(deep.data()), static_cast<CFIndex>(deep.size()));
    CFErrorRef deepError = nullptr;
    EXPECT_EQ(CFPropertyListCreateWithData(nullptr, deepData, 0, nullptr, &deepError), nullptr);
    ASSERT_NE(deepError, nullptr);
    CFRelease(deepError);
    CFRelease(deepData);
    for (const Case& c : cases) c.make(infoPlistPath(makeBundle(folder.path(), c.name, "")));
    makeBundle(folder.path(), "Good", infoPlist(componentEntry("aufx", "good", "QSDy", "Good")));

    std::string log;
    EXPECT_EQ(scan(log), std::vector<std::string>{"Good"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = "skipping bundle " + (folder / c.name) + ".component: ";
        const size_t at = log.find(prefix);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(prefix, at + 1), std::string::npos) << "named twice";
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::ssize(cases)) << log;

    // A lookup by description after the scan finds the good unit too.
    const AudioComponentDescription good{0x61756678 /* aufx */, 0x676F6F64 /* good */, 0x51534479 /* QSDy */, 0, 0};
    EXPECT_NE(AudioComponentFindNext(nullptr, &good), nullptr);
}

TEST_F(HostileBundleTest, ABundleUpToTheUnitLimitIsListedWhole) {
    makeBundle(folder.path(), "Many", infoPlist(entries(128, "m")));
    std::string log;
    const std::vector<std::string> names = scan(log);
    EXPECT_EQ(log, "");
    ASSERT_EQ(names.size(), 128u);
    EXPECT_EQ(names.front(), "m0");
    EXPECT_EQ(names.back(), "m127");
}

}  // namespace
