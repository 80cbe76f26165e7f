// The artwork every built view bundle ships: a label image for every clump and every focusable
// parameter that fits where the editor draws it at its fixed frame, the logo, each of them also
// decoded, and the two background textures (the right size and tone, quiet, seamless when tiled).
#include <gtest/gtest.h>

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFURL.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "LabelPlaces.h"
#include "drawing/QSDDecodedImages.h"
#include "QSDHostViewDataLookup.h"
#include "QSDProcess.h"
#include "QSDTestBundles.h"

namespace {

namespace fs = std::filesystem;
using qsd::test::readFile;

struct ViewBundle {
    std::string code, path;
};

// Every view bundle of the build: <Effect>.component/Contents/Resources/QSD<code>_CocoaViewFactory.bundle.
std::vector<ViewBundle> viewBundles() {
    std::vector<ViewBundle> bundles;
    for (const auto& component : fs::directory_iterator(QSD_COMPONENTS_DIR)) {
        const fs::path resources = component.path() / "Contents/Resources";
        if (!fs::is_directory(resources)) continue;
        for (const auto& entry : fs::directory_iterator(resources)) {
            const std::string name = entry.path().filename().string();
            const std::string suffix = "_CocoaViewFactory.bundle";
            if (name.starts_with("QSD") && name.ends_with(suffix))
                bundles.push_back({name.substr(3, name.size() - 3 - suffix.size()), entry.path().string()});
        }
    }
    std::sort(bundles.begin(), bundles.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
    return bundles;
}

Ref<QSDConfig> loadConfig(const std::string& path) {
    return QSDConfig::configNamedFromBundle("config", qsd::test::bundleAtPath(path));
}

// A bundle's configuration with the host view of its code.
struct BundleEditor {
    Ref<QSDConfig> config;
    const QSDHostViewData* view;
};

BundleEditor editorOf(const ViewBundle& b) { return {loadConfig(b.path), QSDHostViewDataForCode(b.code)}; }

TEST(EditorArtwork, EveryLabelDecodesAndFitsWhereTheEditorDrawsIt) {
    const auto bundles = viewBundles();
    ASSERT_FALSE(bundles.empty());
    for (const ViewBundle& b : bundles) {
        SCOPED_TRACE(b.code);
        const auto [config, view] = editorOf(b);
        ASSERT_TRUE(config && view);
        // The frame the labels were sized for is the host view's.
        EXPECT_EQ(QSDDoubleValue(config->metadata()->dictionary()->objectForKey("width")), view->width);
        EXPECT_EQ(QSDDoubleValue(config->metadata()->dictionary()->objectForKey("height")), view->height);
        size_t parameters = 0;
        for (const auto& place : qsd::test::labelPlaces(*config, CGSizeMake(view->width, view->height))) {
            qsd::test::expectLabelFits(place);
            parameters += place.what.starts_with("parameter ");
        }
        EXPECT_EQ(parameters, (size_t)config->numParameters()) << "every parameter here is focusable";
    }
}

TEST(EditorArtwork, TheLogoIsAHundredPixelTileInTheEffectsColour) {
    for (const ViewBundle& b : viewBundles()) {
        SCOPED_TRACE(b.code);
        Ref<QSDConfig> config = loadConfig(b.path);
        ASSERT_TRUE(config && config->metadata()->logo());
        Ref<NSImage> logo = make<QSDBase64Decoder>(*config->metadata()->logo())->image();
        ASSERT_TRUE(logo);
        ASSERT_EQ(logo->size(), CGSizeMake(100, 100));
        const QSDConfigColour colour = config->metadata()->color();
        size_t opaque = 0, inColour = 0;
        for (size_t y = 0; y < 100; ++y)
            for (size_t x = 0; x < 100; ++x) {
                const auto p = logo->cgImage()->rgbaAt(x, y);
                opaque += p[3] == 255;
                inColour += p[3] == 255 && std::abs(p[0] - colour.red * 255) < 24 &&
                            std::abs(p[1] - colour.green * 255) < 24 && std::abs(p[2] - colour.blue * 255) < 24;
            }
        EXPECT_GT(opaque, 7000u) << "a tile, not a scatter";
        EXPECT_GT(inColour, 500u) << "the mark and edge in the effect's colour";
        EXPECT_LT(inColour, 4000u) << "on a light tile";
    }
}

// The PNG of a configuration's image text: a label's "base64," + data, or the logo's plain base64.
Ref<NSData> pngOfText(std::string text) {
    for (size_t at; (at = text.find("base64,")) != std::string::npos;) text.erase(at, 7);
    return make<QSDBase64Decoder>(text)->b64();
}

std::string pixelsOf(const CGImage& image) {
    std::string pixels;
    for (size_t y = 0; y < image.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(image.data() + y * image.bytesPerRow()), image.width() * 4);
    return pixels;
}

std::set<std::string> decodedFilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("decoded-")) names.insert(entry.path().filename().string());
    return names;
}

// Each label image and the logo ship decoded as well: a pixel file named by the PNG that holds what
// decoding the PNG gives, pixel for pixel, and no file for any other image.
TEST(EditorArtwork, EveryImageOfTheConfigurationShipsDecodedAndNothingElseDoes) {
    const auto bundles = viewBundles();
    ASSERT_FALSE(bundles.empty());
    for (const ViewBundle& b : bundles) {
        SCOPED_TRACE(b.code);
        const auto [config, view] = editorOf(b);
        ASSERT_TRUE(config && view && config->metadata()->logo());
        std::vector<std::string> texts{*config->metadata()->logo()};
        for (const auto& place : qsd::test::labelPlaces(*config, CGSizeMake(view->width, view->height)))
            if (place.text && place.text->starts_with("base64,")) texts.push_back(*place.text);
        const fs::path resources = fs::path(b.path) / "Contents/Resources";
        std::set<std::string> expected;
        for (const std::string& text : texts) {
            Ref<NSData> png = pngOfText(text);
            const std::string name = QSDDecodedImageName(png->bytes(), png->length()) + ".pixels";
            expected.insert(name);
            Ref<CGImage> shipped = QSDCGImageCreateWithContentsOfFile((resources / name).string());
            Ref<CGImage> decoded = QSDCGImageCreateWithData(png->bytes(), png->length());
            ASSERT_TRUE(shipped && decoded) << name;
            EXPECT_EQ(shipped->width(), decoded->width()) << name;
            EXPECT_EQ(shipped->height(), decoded->height()) << name;
            EXPECT_TRUE(pixelsOf(*shipped) == pixelsOf(*decoded)) << name;
        }
        EXPECT_GT(expected.size(), 5u);
        EXPECT_EQ(decodedFilesIn(resources), expected);
    }
}

// Made again into a folder, the decoded files are the same bytes; decoded files of images the
// configuration no longer holds go, and other files stay.
TEST(EditorArtwork, DecodingAgainGivesTheSameFilesAndRemovesOnlyStaleOnes) {
    const auto bundles = viewBundles();
    ASSERT_FALSE(bundles.empty());
    const fs::path resources = fs::path(bundles[0].path) / "Contents/Resources";
    qsd::test::TemporaryFolder out;
    std::ofstream(out / "decoded-0123456789abcdef.pixels") << "stale";
    std::ofstream(out / "noise_dark.pixels") << "kept";
    const auto result =
        qsd::test::runProcess({QSD_ARTWORK_TOOL, "decoded", (resources / "config.plist").string(), out.path.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::set<std::string> shipped = decodedFilesIn(resources);
    EXPECT_EQ(decodedFilesIn(out.path), shipped);
    for (const std::string& name : shipped) EXPECT_EQ(readFile(out / name), readFile(resources / name)) << name;
    EXPECT_EQ(readFile(out / "noise_dark.pixels"), "kept");
}

struct Tone {
    double mean, deviation, wrapStep, interiorStep;
};

// Mean and deviation of the grey levels, and the mean absolute step between neighbours across the
// wrap (right column to left, bottom row to top) and inside the tile.
Tone toneOf(const CGImage& image) {
    const size_t w = image.width(), h = image.height();
    auto grey = [&](size_t x, size_t y) {
        const auto p = image.rgbaAt(x % w, y % h);
        return (p[0] + p[1] + p[2]) / 3.0;
    };
    double sum = 0, squares = 0, wrap = 0, interior = 0;
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            const double g = grey(x, y);
            sum += g;
            squares += g * g;
            const double step = std::abs(grey(x + 1, y) - g) + std::abs(grey(x, y + 1) - g);
            (x == w - 1 || y == h - 1 ? wrap : interior) += step;
        }
    const double n = (double)w * h, mean = sum / n;
    const double edgePixels = (double)(w + h - 1);
    return {mean, std::sqrt(squares / n - mean * mean), wrap / edgePixels, interior / (n - edgePixels)};
}

TEST(EditorArtwork, TheBackgroundTexturesAreQuietSeamlessTiles) {
    struct Case {
        const char* file;
        double lowest, highest;  // the mean grey level's range
    } cases[] = {{"noised-ottoman.jpg", 225, 250}, {"noise_dark.png", 8, 32}};
    const auto bundles = viewBundles();
    ASSERT_FALSE(bundles.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string first = bundles[0].path + "/Contents/Resources/" + c.file;
        Ref<CGImage> image = QSDCGImageCreateWithContentsOfFile(first);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 256u);
        EXPECT_EQ(image->height(), 256u);
        const Tone t = toneOf(*image);
        EXPECT_GT(t.mean, c.lowest);
        EXPECT_LT(t.mean, c.highest);
        EXPECT_GT(t.deviation, 0.4) << "some texture";
        EXPECT_LT(t.deviation, 5) << "quiet enough for text";
        // Seamless: stepping across the wrap is like stepping between neighbours inside.
        EXPECT_GT(t.wrapStep, 0.75 * t.interiorStep);
        EXPECT_LT(t.wrapStep, 1.25 * t.interiorStep);
        for (const ViewBundle& b : bundles)
            EXPECT_EQ(readFile(b.path + "/Contents/Resources/" + c.file), readFile(first)) << b.code;
    }
}

}  // namespace
