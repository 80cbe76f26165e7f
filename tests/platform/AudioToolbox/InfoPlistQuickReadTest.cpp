// The quick Info.plist reader reads the build's documents, and whatever it accepts the full
// property-list reader reads to the same bundle: the six effects' Info.plists, a richer sample, and
// every cut, deletion and change of one byte of that sample. What it declines, a bundle scan still
// reads (through the full reader).
#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ComponentBundle.h"
#include "InfoPlistQuickRead.h"
#include "TempBundles.h"

namespace {

using qsd::toolbox::BundleInfo;
using qsd::toolbox::readComponentBundle;
using qsd::toolbox::readComponentInfo;
using qsd::toolbox::readComponentInfoQuickly;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every field a bundle scan takes from the document, for comparing two reads.
std::string describe(const BundleInfo& info) {
    std::ostringstream out;
    out << info.executablePath;
    for (const auto& e : info.components) {
        const auto& d = e.description;
        out << '|' << d.componentType << ',' << d.componentSubType << ',' << d.componentManufacturer << ','
            << d.componentFlags << ',' << d.componentFlagsMask << ',' << e.name << ',' << e.factoryFunction << ','
            << e.version;
    }
    return out.str();
}

// Two units, a code written as a number, a unit without a version, and keys the scan skips over
// (nested containers, Booleans, an empty string and an empty key among them).
const std::string kSample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleExecutable</key>\n\t<string>Fx</string>\n"
    "\t<key>Extra</key>\n\t<dict><key>a</key><array><true/><false/><integer>0</integer><dict/><array/></array>"
    "<key></key><string></string></dict>\n"
    "\t<key>AudioComponents</key>\n\t<array>\n"
    "\t\t<dict><key>type</key><string>aufx</string><key>subtype</key><integer>1148350060</integer>"
    "<key>manufacturer</key><string>QSDe</string><key>name</key><string>QSD: Fx One</string>"
    "<key>factoryFunction</key><string>F1</string><key>version</key><integer>65794</integer></dict>\n"
    "\t\t<dict><key>type</key><string>aufx</string><key>subtype</key><string>Fx02</string>"
    "<key>manufacturer</key><string>QSDe</string><key>name</key><string>Two</string>"
    "<key>factoryFunction</key><string>F2</string></dict>\n"
    "\t</array>\n</dict>\n</plist>\n";

TEST(InfoPlistQuickRead, ReadsTheBuiltBundlesAndTheSampleAsTheFullReaderDoes) {
    std::vector<std::pair<std::string, std::string>> documents{{"sample", kSample}};
    for (const auto& entry : std::filesystem::directory_iterator(QSD_COMPONENTS_DIR)) {
        const std::string plist = entry.path().string() + "/Contents/Info.plist";
        if (std::filesystem::exists(plist)) documents.emplace_back(plist, readFile(plist));
    }
    ASSERT_GE(documents.size(), 7u) << "the six effects' bundles";
    for (const auto& [name, text] : documents) {
        SCOPED_TRACE(name);
        BundleInfo quick, full;
        ASSERT_TRUE(readComponentInfoQuickly(text, "/b", quick));
        ASSERT_EQ(readComponentInfo(text, "/b", full), "");
        EXPECT_EQ(describe(quick), describe(full));
        EXPECT_FALSE(quick.components.empty());
    }
}

// The quick reader never accepts what the full reader refuses or reads differently: one byte cut,
// deleted or changed anywhere in the sample.
TEST(InfoPlistQuickRead, WhatItAcceptsOfEveryOneByteChangeTheFullReaderReadsTheSame) {
    std::vector<std::string> variants;
    for (std::size_t at = 0; at < kSample.size(); ++at) {
        variants.push_back(kSample.substr(0, at));
        variants.push_back(kSample.substr(0, at) + kSample.substr(at + 1));
        for (const char c : {'<', '>', '&', '/', ' ', '\n', 'x', '0', '-', '"', '\0', '\xC3'}) {
            std::string changed = kSample;
            changed[at] = c;
            variants.push_back(changed);
        }
    }
    std::size_t accepted = 0;
    for (const std::string& text : variants) {
        BundleInfo quick;
        if (!readComponentInfoQuickly(text, "/b", quick)) continue;
        ++accepted;
        BundleInfo full;
        ASSERT_EQ(readComponentInfo(text, "/b", full), "") << text;
        ASSERT_EQ(describe(quick), describe(full)) << text;
    }
    EXPECT_GT(accepted, variants.size() / 20) << "the changes inside texts and numbers are read quickly";
}

// Documents outside the quick reader's language still make a bundle scan find the same units (or
// refuse the bundle for the same reason) as the full reader: the scan falls back to it.
TEST(InfoPlistQuickRead, WhatItDeclinesABundleScanReadsThroughTheFullReader) {
    const std::string entry = qsd::test::componentEntry("aufx", "Dcln", "QSDy", "Declined &amp; read");
    const std::string cases[] = {
        qsd::test::infoPlist(entry),  // an entity
        "\xEF\xBB\xBF" + qsd::test::infoPlist(qsd::test::componentEntry("aufx", "Bom1", "QSDy", "BOM")),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>Fixture</string>"
        "<!-- a comment --><key>AudioComponents</key><array>" +
            qsd::test::componentEntry("aufx", "Cmnt", "QSDy", "Comment") + "</array></dict></plist>",
        qsd::test::infoPlist(qsd::test::componentEntry("aufx", " Sp ", "QSDy", "Spaced")),
        qsd::test::infoPlist(qsd::test::componentEntry("aufx", "Real", "QSDy", "R") +
                             "<dict><key>x</key><real>1.5</real></dict>"),  // refused: an entry is incomplete
        qsd::test::infoPlist("<dict><key>type</key><string>aufx</string><key>type</key><string>aufy</string>"
                             "<key>subtype</key><string>Dupl</string><key>manufacturer</key><string>QSDy</string>"
                             "<key>name</key><string>Dup</string><key>factoryFunction</key><string>F</string></dict>"),
        qsd::test::infoPlist(qsd::test::componentEntry("aufx", "Ver9", "QSDy", "V", "F", 4294967295u)),
    };
    qsd::test::TempFolder folder;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        const std::string bundle = qsd::test::makeBundle(folder.path(), "Case", text);
        BundleInfo quick, scanned, full;
        const std::string error = readComponentBundle(bundle, scanned);
        EXPECT_EQ(error, readComponentInfo(text, bundle, full));
        if (error.empty()) {
            EXPECT_EQ(describe(scanned), describe(full));
        }
        if (readComponentInfoQuickly(text, bundle, quick)) {
            EXPECT_EQ(describe(quick), describe(full));
        }
        std::filesystem::remove_all(bundle);
    }
}

}  // namespace
