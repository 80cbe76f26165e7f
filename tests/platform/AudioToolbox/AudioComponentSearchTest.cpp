// Finding components: description matching, search-path order, registered bundles, bundles that
// cannot be used, and the errors of opening a unit whose binary is missing or unusable.
#include "TempBundles.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CFString.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using qsd::test::componentEntry;
using qsd::test::infoPlist;
using qsd::test::makeBundle;
using qsd::test::TempFolder;

namespace {

// Packs four characters big-endian into an OSType, so "aufx" becomes 0x61756678. The array
// reference accepts only a 4-character literal (plus its terminator), and the UInt8 casts keep
// characters above 127 from sign-extending.
constexpr OSType fourCC(const char (&code)[5]) {
    return (OSType(UInt8(code[0])) << 24) | (OSType(UInt8(code[1])) << 16) | (OSType(UInt8(code[2])) << 8) |
           OSType(UInt8(code[3]));
}

// Returns "<no name>" when copying fails or gives null. The copied string is owned by the caller
// and released here.
std::string nameOf(AudioComponent component) {
    CFStringRef name = nullptr;
    if (AudioComponentCopyName(component, &name) != noErr || !name) return "<no name>";
    char text[256] = {};
    CFStringGetCString(name, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(name);
    return text;
}

// Walks the search from null, passing each result back in; the names come out in search order,
// which several tests compare.
std::vector<std::string> namesFound(const AudioComponentDescription& desc) {
    std::vector<std::string> names;
    for (AudioComponent c = AudioComponentFindNext(nullptr, &desc); c; c = AudioComponentFindNext(c, &desc))
        names.push_back(nameOf(c));
    return names;
}

// Returns "" on any error so a comparison fails readably instead of reading an unset buffer.
std::string bundlePathOf(AudioComponent component) {
    char path[4096];
    return QSDAudioComponentCopyBundlePath(component, path, sizeof path) == noErr ? path : "";
}

// Restores an environment variable at the end of a test.
class ScopedEnv {
public:
    // Saves the old value, or nothing if the variable was unset, and overwrites it. The destructor
    // restores the old value or unsets the variable. `mName` is stored as a pointer, so the name
    // must outlive the object.
    ScopedEnv(const char* name, const std::string& value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (mOld)
            setenv(mName, mOld->c_str(), 1);
        else
            unsetenv(mName);
    }

private:
    const char* mName;
    std::optional<std::string> mOld;
};

class AudioComponentSearchTest : public ::testing::Test {
protected:
    // Each test points the search path at its own TempFolder; this resets the path after every
    // test.
    void TearDown() override { QSDAudioComponentSetSearchPath(""); }
    TempFolder folder;
};

TEST_F(AudioComponentSearchTest, MatchesDescriptionsWithZeroAsWildcard) {
    makeBundle(folder.path(), "Alpha",
               infoPlist(componentEntry("aufx", "aaa1", "QSDy", "Alpha One") +
                         componentEntry("aufx", "aaa2", "QSDy", "Alpha Two")));
    // Codes written as numbers: 'aumf', 'bbb1', 'QSDz'.
    makeBundle(
        folder.path(), "Beta",
        infoPlist("<dict><key>type</key><integer>1635085670</integer><key>subtype</key><integer>1650614833</integer>"
                  "<key>manufacturer</key><integer>1364411514</integer><key>name</key><string>Beta</string>"
                  "<key>factoryFunction</key><string>F</string></dict>"));
    QSDAudioComponentSetSearchPath(folder.path().c_str());

    struct Case {
        AudioComponentDescription desc;
        std::vector<std::string> expected;
    };
    // A zero field is a wildcard. For example, {aufx,0,0} matches both Alpha entries but not Beta,
    // whose type is 'aumf' (1635085670). The results come in bundle order, then entry order.
    // {aufx,bbb1} is empty because bbb1 exists only under 'aumf'.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {"Alpha One", "Alpha Two", "Beta"}},
        {{fourCC("aufx"), 0, 0, 0, 0}, {"Alpha One", "Alpha Two"}},
        {{fourCC("aufx"), fourCC("aaa2"), fourCC("QSDy"), 0, 0}, {"Alpha Two"}},
        {{0, 0, fourCC("QSDz"), 0, 0}, {"Beta"}},
        {{fourCC("aumf"), fourCC("bbb1"), fourCC("QSDz"), 0, 0}, {"Beta"}},
        {{fourCC("aufx"), fourCC("bbb1"), 0, 0, 0}, {}},
        {{fourCC("aufx"), 0, fourCC("QSDz"), 0, 0}, {}},
        // Flags: our units declare none, so asking for a set flag finds nothing.
        {{fourCC("aufx"), 0, 0, 1, 1}, {}},
        {{fourCC("aufx"), 0, 0, 1, 0}, {"Alpha One", "Alpha Two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.expected));
        EXPECT_EQ(namesFound(c.desc), c.expected);
        // The count must agree with the number of items the iteration gives.
        EXPECT_EQ(AudioComponentCount(&c.desc), c.expected.size());
    }
    EXPECT_EQ(AudioComponentFindNext(nullptr, nullptr), nullptr);
}

TEST_F(AudioComponentSearchTest, ReportsDescriptionVersionAndBundlePath) {
    const std::string bundle =
        makeBundle(folder.path(), "Alpha", infoPlist(componentEntry("aufx", "aaa1", "QSDy", "Alpha One", "F", 65794)));
    // The trailing "//" must not appear in the reported path, which has to equal the path
    // `makeBundle` returned.
    QSDAudioComponentSetSearchPath((folder.path() + "//").c_str());  // trailing slashes do not show in paths
    AudioComponentDescription any{};
    AudioComponent component = AudioComponentFindNext(nullptr, &any);
    ASSERT_NE(component, nullptr);

    AudioComponentDescription desc{};
    ASSERT_EQ(AudioComponentGetDescription(component, &desc), noErr);
    EXPECT_EQ(desc.componentType, fourCC("aufx"));
    EXPECT_EQ(desc.componentSubType, fourCC("aaa1"));
    EXPECT_EQ(desc.componentManufacturer, fourCC("QSDy"));
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(component, &version), noErr);
    EXPECT_EQ(version, 65794u);
    EXPECT_EQ(bundlePathOf(component), bundle);

    // A buffer too small for the path gives a parameter error and an empty string, not a truncated
    // path.
    char tooSmall[8] = "xxxxxxx";
    EXPECT_EQ(QSDAudioComponentCopyBundlePath(component, tooSmall, sizeof tooSmall), kAudio_ParamError);
    EXPECT_STREQ(tooSmall, "");
    EXPECT_EQ(AudioComponentGetDescription(nullptr, &desc), kAudio_ParamError);
    EXPECT_EQ(AudioComponentCopyName(nullptr, nullptr), kAudio_ParamError);

    // A new search finds the same handle.
    QSDAudioComponentSetSearchPath(folder.path().c_str());
    // Handles survive a change of search path: the same component gives the same pointer.
    EXPECT_EQ(AudioComponentFindNext(nullptr, &any), component);
}

TEST_F(AudioComponentSearchTest, SkipsUnusableBundlesWithOneLineEach) {
    const std::string good = componentEntry("aufx", "good", "QSDy", "Good");
    struct Case {
        const char* name;
        std::string plist;  // empty: no Info.plist at all
    };
    const Case broken[] = {
        {"NoInfoPlist", ""},
        {"NotAPlist", "this is not a property list"},
        {"RootIsArray", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"NoExecutable", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>AudioComponents</key><array>" +
                             good + "</array></dict></plist>"},
        {"NoComponents", infoPlist("")},
        {"ShortType", infoPlist(componentEntry("fx", "bad1", "QSDy", "Bad"))},
        {"NoFactory", infoPlist(componentEntry("aufx", "bad2", "QSDy", "Bad", ""))},
        {"EntryNotADict", infoPlist("<string>aufx</string>")},
        {"NegativeVersion",
         infoPlist("<dict><key>type</key><string>aufx</string><key>subtype</key><string>bad3</string>"
                   "<key>manufacturer</key><string>QSDy</string><key>name</key><string>Bad</string>"
                   "<key>factoryFunction</key><string>F</string><key>version</key><integer>-1</integer></dict>")},
        // One bad entry makes the whole bundle unusable, the good entry beside it included.
        {"HalfBroken",
         infoPlist(componentEntry("aufx", "half", "QSDy", "Half") + componentEntry("aufx", "bad4", "QSDy", "Bad", ""))},
    };
    // Ten broken bundles, one good one, a file named like a bundle and a folder with another
    // extension.
    for (const Case& c : broken) makeBundle(folder.path(), c.name, c.plist);
    makeBundle(folder.path(), "Good", infoPlist(good));
    // Not bundles at all: a file with the bundle extension and a folder without it.
    std::ofstream(folder / "Stray.component") << "not a folder";
    makeBundle(folder.path(), "Plain", infoPlist(componentEntry("aufx", "plai", "QSDy", "Plain")));
    std::filesystem::rename(folder / "Plain.component", folder / "Plain.bundle");

    QSDAudioComponentSetSearchPath(folder.path().c_str());
    // The skip lines appear in stderr captured only around the search itself.
    testing::internal::CaptureStderr();
    AudioComponentDescription any{};
    const std::vector<std::string> found = namesFound(any);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(found, std::vector<std::string>{"Good"});
    for (const Case& c : broken) {
        const std::string line = "skipping bundle " + (folder / c.name) + ".component:";
        const size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << c.name << "\n" << log;
        // Searching again from just after the first match shows the bundle was reported once, even
        // though the search walked the whole list.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << c.name << " logged twice";
    }
    // One line per broken bundle and none at all for Stray.component or Plain.bundle, so neither
    // of those is treated as a bundle.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::ssize(broken)) << log;
}

TEST_F(AudioComponentSearchTest, SearchPathOrderDecidesWhichDuplicateWins) {
    TempFolder second, home;
    const std::string homeComponents = home / ".local/lib/qsd/Components";
    makeBundle(folder.path(), "Dup", infoPlist(componentEntry("aufx", "dupl", "QSDy", "From first")));
    makeBundle(second.path(), "Dup",
               infoPlist(componentEntry("aufx", "dupl", "QSDy", "From second") +
                         componentEntry("aufx", "only", "QSDy", "Only in second")));
    makeBundle(homeComponents, "Home",
               infoPlist(componentEntry("aufx", "dupl", "QSDy", "From home") +
                         componentEntry("aufx", "home", "QSDy", "Home only")));
    TempFolder added;
    makeBundle(added.path(), "Added", infoPlist(componentEntry("aufx", "addd", "QSDy", "Added")));

    ScopedEnv path("QSD_COMPONENTS_PATH", folder.path() + "::" + second.path());
    ScopedEnv homeEnv("HOME", home.path());
    // With null, the path comes from QSD_COMPONENTS_PATH and HOME as they are at this call. The
    // order is the listed folders, then ~/.local/lib/qsd/Components, then added folders. Only the
    // first component with a given type, subtype and manufacturer is kept, so the copies of "dupl"
    // in second and home are dropped. The empty element from "::" adds nothing.
    QSDAudioComponentSetSearchPath(nullptr);  // the default path, read from the environment now
    QSDAudioComponentAddSearchFolder(added.path().c_str());
    AudioComponentDescription mine{0, 0, fourCC("QSDy"), 0, 0};
    EXPECT_EQ(namesFound(mine), (std::vector<std::string>{"From first", "Only in second", "Home only", "Added"}));

    // Reversing the folders makes the other copy win.
    QSDAudioComponentSetSearchPath((second.path() + ":" + folder.path()).c_str());
    EXPECT_EQ(namesFound(mine), (std::vector<std::string>{"From second", "Only in second"}));
    // Adding a folder already in the path changes nothing.
    QSDAudioComponentAddSearchFolder((folder.path() + "/").c_str());
    EXPECT_EQ(namesFound(mine), (std::vector<std::string>{"From second", "Only in second"}));
}

TEST_F(AudioComponentSearchTest, RegisteredBundleComesFirstAndIsRegisteredOnce) {
    TempFolder elsewhere;
    makeBundle(folder.path(), "Dup", infoPlist(componentEntry("aufx", "regi", "QSDy", "Scanned")));
    const std::string bundle =
        makeBundle(elsewhere.path(), "Given", infoPlist(componentEntry("aufx", "regi", "QSDy", "Given by path")));
    QSDAudioComponentSetSearchPath(folder.path().c_str());

    // Registering a path with and without its trailing slash gives one handle. The registered
    // component is found before the scanned duplicate, which it hides, so the count stays 1.
    AudioComponent registered = QSDAudioComponentRegisterBundle((bundle + "/").c_str());
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(nameOf(registered), "Given by path");
    EXPECT_EQ(QSDAudioComponentRegisterBundle(bundle.c_str()), registered);
    AudioComponentDescription desc{fourCC("aufx"), fourCC("regi"), fourCC("QSDy"), 0, 0};
    EXPECT_EQ(AudioComponentFindNext(nullptr, &desc), registered);
    EXPECT_EQ(AudioComponentCount(&desc), 1u);

    // Each failure returns null; the missing and the garbage bundles are also named on stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(QSDAudioComponentRegisterBundle((elsewhere / "Missing.component").c_str()), nullptr);
    const std::string bad = makeBundle(elsewhere.path(), "Bad", "garbage");
    EXPECT_EQ(QSDAudioComponentRegisterBundle(bad.c_str()), nullptr);
    EXPECT_EQ(QSDAudioComponentRegisterBundle(nullptr), nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Missing.component"), std::string::npos) << log;
    EXPECT_NE(log.find("Bad.component"), std::string::npos) << log;
}

TEST_F(AudioComponentSearchTest, OpeningAUnitWithoutUsableBinaryFailsCleanly) {
    // The toolbox library itself stands for a shared object that lacks the factory.
    const std::string notABinary = folder / "not-a-binary.so";
    std::ofstream(notABinary) << "plain text";
    struct Case {
        const char* name;
        const char* subtype;
        std::string binary;  // empty: no binary in the bundle
        OSStatus expected;
    };
    const Case cases[] = {
        {"NoBinary", "nobi", "", fnfErr},
        {"NoFactorySymbol", "nofa", QSD_TOOLBOX_LIBRARY, kAudioUnitErr_FailedInitialization},
        {"NotSharedObject", "noso", notABinary, kAudioUnitErr_FailedInitialization},
    };
    // All three share a type and manufacturer and name a factory that does not exist; only the
    // binary differs, so each case has to be found by name.
    for (const Case& c : cases)
        makeBundle(folder.path(), c.name, infoPlist(componentEntry("aufx", c.subtype, "QSDy", c.name, "NoSuchFactory")),
                   c.binary);
    QSDAudioComponentSetSearchPath(folder.path().c_str());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioComponentDescription desc{fourCC("aufx"), 0, fourCC("QSDy"), 0, 0};
        AudioComponent component = nullptr;
        for (AudioComponent it = AudioComponentFindNext(nullptr, &desc); it; it = AudioComponentFindNext(it, &desc))
            if (nameOf(it) == c.name) component = it;
        ASSERT_NE(component, nullptr);
        testing::internal::CaptureStderr();
        // The handle is preset to a non-null value, so the check below shows that a failed open
        // writes null.
        AudioComponentInstance instance = reinterpret_cast<AudioComponentInstance>(1);
        EXPECT_EQ(AudioComponentInstanceNew(component, &instance), c.expected);
        EXPECT_EQ(instance, nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        // Each failure must log the bundle's name.
        EXPECT_NE(log.find(c.name), std::string::npos) << log;
    }
}

}  // namespace
