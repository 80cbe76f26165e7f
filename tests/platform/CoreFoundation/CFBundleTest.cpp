// Bundles: Info.plist, executable and resource URLs, path-escape rejection, and finding a bundle
// by identifier from code loaded out of it.
#include "CFTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const char* const kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>com.qsd.test.qsd-Probe</string>
  <key>CFBundleExecutable</key><string>Probe</string>
  <key>CFBundleVersion</key><string>1.1.2</string>
</dict>
</plist>
)";

std::string fsPath(CFURLRef url) {
    char buffer[PATH_MAX];
    if (!url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buffer), sizeof buffer))
        return "<none>";
    return buffer;
}

class CFBundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qsdcf-bundle-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = fs::canonical(pattern);
    }
    void TearDown() override { fs::remove_all(root); }

    // Folder/Contents/{Info.plist, x86_64-linux/<exe>.so, Resources/...}
    fs::path makeBundle(const std::string& name, const char* info, bool withProbe) {
        const fs::path folder = root / name;
        fs::create_directories(folder / "Contents" / "x86_64-linux");
        fs::create_directories(folder / "Contents" / "Resources" / "sub");
        fs::create_directories(folder / "Contents" / "Resources" / "QSDX_CocoaViewFactory.bundle");
        if (info) std::ofstream(folder / "Contents" / "Info.plist") << info;
        std::ofstream(folder / "Contents" / "Resources" / "config.plist") << "<plist><dict/></plist>";
        std::ofstream(folder / "Contents" / "Resources" / "sub" / "font.ttf") << "font";
        std::ofstream(root / "secret.txt") << "outside the bundle";
        if (withProbe) fs::copy_file(QSD_CF_BUNDLE_PROBE, folder / "Contents" / "x86_64-linux" / "Probe.so");
        return folder;
    }

    CFBundleRef open(const fs::path& folder) {
        CFOwned<CFURLRef> url(
            CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(folder.c_str()),
                                                    static_cast<CFIndex>(folder.string().size()), true));
        return CFBundleCreate(nullptr, url);
    }

    fs::path root;
};

}  // namespace

TEST_F(CFBundleTest, InfoDictionaryAndStandardURLs) {
    const fs::path folder = makeBundle("Probe.component", kInfoPlist, true);
    CFBundleRef bundle = open(folder);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(open(folder / "Contents" / ".."), bundle);  // one object per folder
    EXPECT_EQ(utf8(CFBundleGetIdentifier(bundle)), "com.qsd.test.qsd-Probe");
    EXPECT_EQ(utf8(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleVersionKey))),
              "1.1.2");
    EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle)), 3);

    CFOwned<CFURLRef> bundleURL(CFBundleCopyBundleURL(bundle));
    EXPECT_EQ(fsPath(bundleURL), folder.string());
    CFOwned<CFURLRef> executable(CFBundleCopyExecutableURL(bundle));
    EXPECT_EQ(fsPath(executable), (folder / "Contents/x86_64-linux/Probe.so").string());
    CFOwned<CFURLRef> resources(CFBundleCopyResourcesDirectoryURL(bundle));
    EXPECT_EQ(fsPath(resources), (folder / "Contents/Resources").string());

    EXPECT_EQ(open(root / "missing.component"), nullptr);
}

TEST_F(CFBundleTest, ResourceLookupStaysInsideResources) {
    const fs::path folder = makeBundle("Res.component", kInfoPlist, false);
    CFBundleRef bundle = open(folder);
    ASSERT_NE(bundle, nullptr);
    struct Case {
        const char* name;
        const char* type;
        const char* sub;
        const char* expected;  // relative to Contents/Resources; nullptr: not found or rejected
    };
    const Case cases[] = {
        {"config", "plist", nullptr, "config.plist"},
        {"config", ".plist", nullptr, "config.plist"},
        {"config.plist", nullptr, nullptr, "config.plist"},
        {"QSDX_CocoaViewFactory", "bundle", nullptr, "QSDX_CocoaViewFactory.bundle"},
        {"font", "ttf", "sub", "sub/font.ttf"},
        {"font", "ttf", "sub/", "sub/font.ttf"},
        {"missing", "plist", nullptr, nullptr},
        {"config", "json", nullptr, nullptr},
        {"", "plist", nullptr, nullptr},
        // Escapes: each would reach root/secret.txt or Info.plist if joined naively.
        {"../../../secret", "txt", nullptr, nullptr},
        {"secret", "txt", "../../..", nullptr},
        {"secret", "txt", "sub/../../../..", nullptr},
        {"Info", "plist", "..", nullptr},
        {"..", nullptr, nullptr, nullptr},
        {"x", "/../../Info.plist", nullptr, nullptr},
        {"secret", "txt", "/tmp", nullptr},
        {"sub/font", "ttf", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.type ? c.type : "-") + " " + (c.sub ? c.sub : "-"));
        CFOwned<CFStringRef> name = cfString(c.name);
        CFOwned<CFStringRef> type, sub;
        if (c.type) type = cfString(c.type);
        if (c.sub) sub = cfString(c.sub);
        CFOwned<CFURLRef> url(CFBundleCopyResourceURL(bundle, name, type, sub));
        if (!c.expected) {
            EXPECT_FALSE(url) << fsPath(url);
            continue;
        }
        EXPECT_EQ(fsPath(url), (folder / "Contents/Resources" / c.expected).string());
    }
    CFOwned<CFURLRef> view(CFBundleCopyResourceURL(bundle, CFSTR("QSDX_CocoaViewFactory"), CFSTR("bundle"), nullptr));
    EXPECT_TRUE(CFURLHasDirectoryPath(view));
}

TEST_F(CFBundleTest, MissingOrMalformedInfoPlistGivesAnEmptyDictionary) {
    const std::pair<const char*, const char*> cases[] = {
        {"NoInfo.component", nullptr},
        {"Garbage.component", "<plist><dict><key>CFBundleIdentifier</key>"},
        {"Array.component", "<plist><array><string>x</string></array></plist>"},
        {"WrongType.component",
         "<plist><dict><key>CFBundleIdentifier</key><integer>3</integer>"
         "<key>CFBundleExecutable</key><string>../../evil</string></dict></plist>"},
    };
    for (const auto& [name, info] : cases) {
        SCOPED_TRACE(name);
        CFBundleRef bundle = open(makeBundle(name, info, false));
        ASSERT_NE(bundle, nullptr);
        EXPECT_EQ(CFBundleGetIdentifier(bundle), nullptr);
        EXPECT_EQ(CFBundleCopyExecutableURL(bundle), nullptr);
        EXPECT_FALSE(CFBundleLoadExecutable(bundle));
    }
}

TEST_F(CFBundleTest, CodeInsideABundleFindsItsBundleByIdentifier) {
    const fs::path folder = makeBundle("Probe.component", kInfoPlist, true);
    // A second copy with the same identifier that is never loaded must not be the answer.
    const fs::path decoy = makeBundle("Decoy.component", kInfoPlist, true);
    ASSERT_NE(open(decoy), nullptr);

    const fs::path so = folder / "Contents/x86_64-linux/Probe.so";
    void* handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto find = reinterpret_cast<CFBundleRef (*)(const char*)>(dlsym(handle, "QSDCFProbeFindBundle"));
    auto constant = reinterpret_cast<CFStringRef (*)()>(dlsym(handle, "QSDCFProbeConstant"));
    ASSERT_NE(find, nullptr);
    ASSERT_NE(constant, nullptr);

    CFBundleRef found = find("com.qsd.test.qsd-Probe");
    ASSERT_NE(found, nullptr);
    CFOwned<CFURLRef> url(CFBundleCopyBundleURL(found));
    EXPECT_EQ(fsPath(url), folder.string());
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.qsd.test.qsd-Probe")), found);
    EXPECT_EQ(find("com.qsd.test.unknown"), nullptr);

    // Objects cross the bundle boundary: one constant-string table per process.
    EXPECT_EQ(constant(), CFSTR("qsd.probe.constant"));

    // The bundle's own code, found by address, is in that bundle and not in the decoy.
    EXPECT_EQ(QSDCFBundleGetBundleContainingAddress(reinterpret_cast<const void*>(find)), found);
    EXPECT_EQ(QSDCFBundleGetBundleContainingAddress(reinterpret_cast<const void*>(&CFBundleCreate)), nullptr)
        << "a library outside any bundle";
    EXPECT_EQ(QSDCFBundleGetBundleContainingAddress(nullptr), nullptr);

    // The bundle API loads the same code and finds its exports.
    EXPECT_TRUE(CFBundleLoadExecutable(found));
    EXPECT_TRUE(CFBundleIsExecutableLoaded(found));
    EXPECT_EQ(CFBundleGetFunctionPointerForName(found, CFSTR("QSDCFProbeFindBundle")), reinterpret_cast<void*>(find));
    EXPECT_EQ(CFBundleGetFunctionPointerForName(found, CFSTR("NoSuchSymbol")), nullptr);
    CFBundleUnloadExecutable(found);
    EXPECT_FALSE(CFBundleIsExecutableLoaded(found));
    dlclose(handle);
}

// A host may reach a bundle through a link to its folder: its code finds the bundle at its real
// folder all the same.
TEST_F(CFBundleTest, CodeLoadedThroughALinkedFolderFindsItsRealBundle) {
    std::string info = kInfoPlist;
    info.replace(info.find("qsd-Probe"), 9, "qsd-Linked");
    const fs::path folder = makeBundle("Linked.component", info.c_str(), true);
    fs::create_directory_symlink(folder, root / "Link.component");
    void* handle = dlopen((root / "Link.component/Contents/x86_64-linux/Probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto find = reinterpret_cast<CFBundleRef (*)(const char*)>(dlsym(handle, "QSDCFProbeFindBundle"));
    ASSERT_NE(find, nullptr);
    CFBundleRef found = find("com.qsd.test.qsd-Linked");
    ASSERT_NE(found, nullptr);
    CFOwned<CFURLRef> url(CFBundleCopyBundleURL(found));
    EXPECT_EQ(fsPath(url), folder.string());
    dlclose(handle);
}

TEST_F(CFBundleTest, MainBundleIsTheExecutablesFolder) {
    CFBundleRef main = CFBundleGetMainBundle();
    ASSERT_NE(main, nullptr);
    CFOwned<CFURLRef> url(CFBundleCopyBundleURL(main));
    EXPECT_EQ(fsPath(url), fs::canonical("/proc/self/exe").parent_path().string());
    static const int ownData = 0;
    EXPECT_EQ(QSDCFBundleGetBundleContainingAddress(&ownData), main);
}
