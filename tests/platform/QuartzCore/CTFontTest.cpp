// Fonts from files only, the system names mapped onto them, layout at one point per unit, and
// text drawn by text layers.
#include "QuartzTestSupport.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

namespace {

class FontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(QSDRegisterFontsInDirectory(QSD_FONTS_DIR), 5); }  // text faces and icons
    static Ref<NSAttributedString> text(const std::string& s, NSFont* font) {
        return NSAttributedString::stringWithAttributes(s, {{NSFontAttributeName, font}});
    }
};

TEST_F(FontTest, SystemNamesMapToTheShippedFacesAndUnknownNamesToNothing) {
    struct Case {
        const char* name;
        const char* family;
    } cases[] = {{"HelveticaNeue", "Nimbus Sans"},
                 {"HelveticaNeue-Medium", "Nimbus Sans"},
                 {"HelveticaNeue-Italic", "Nimbus Sans"},
                 {"HelveticaNeue-CondensedBold", "Nimbus Sans Narrow"},
                 {"NimbusSans-Bold", "Nimbus Sans"}};
    for (const Case& c : cases) {
        Ref<NSFont> font = NSFont::fontWithNameSize(c.name, 12);
        ASSERT_TRUE(font) << c.name;
        EXPECT_EQ(font->familyName(), c.family) << c.name;
        EXPECT_EQ(font->pointSize(), 12);
    }
    EXPECT_FALSE(NSFont::fontWithNameSize("NoSuchFont-Regular", 12));
    EXPECT_TRUE(CTFontManagerCreateFontDescriptorsFromURL("/nonexistent/font.otf").empty());
}

// Each file's faces are those of that file only (registration reads them back from the font
// configuration, which holds every file registered before), and a file that is no font is refused.
TEST_F(FontTest, AFileGivesItsOwnFacesAndAFileThatIsNoFontIsRefused) {
    const struct {
        const char* file;
        const char* face;
        int weight;
        bool italic, condensed;
    } cases[] = {{"NimbusSans-Regular.otf", "NimbusSans-Regular", 400, false, false},
                 {"NimbusSans-Bold.otf", "NimbusSans-Bold", 700, false, false},
                 {"NimbusSans-Italic.otf", "NimbusSans-Italic", 400, true, false},
                 {"NimbusSansNarrow-Bold.otf", "NimbusSansNarrow-Bold", 700, false, true},
                 {"QSD-Icons-Regular.otf", "QSD-Icons-Regular", 400, false, false}};
    for (const auto& c : cases) {
        const std::string path = std::string(QSD_FONTS_DIR) + "/" + c.file;
        const auto faces = CTFontManagerCreateFontDescriptorsFromURL(path);
        ASSERT_EQ(faces.size(), 1u) << c.file;
        EXPECT_EQ(faces[0]->postScriptName, c.face);
        EXPECT_EQ(faces[0]->file, path);
        EXPECT_EQ(faces[0]->weight, c.weight) << c.file;
        EXPECT_EQ(faces[0]->italic, c.italic) << c.file;
        EXPECT_EQ(faces[0]->condensed, c.condensed) << c.file;
        EXPECT_TRUE(NSFont::fontWithNameSize(c.face, 12)) << c.file;
    }
    EXPECT_FALSE(CTFontManagerRegisterFontsForURL(__FILE__));
    EXPECT_TRUE(CTFontManagerCreateFontDescriptorsFromURL(__FILE__).empty());
}

// A folder registered with a cache folder takes its faces from fontconfig's cache of it (written
// here as the build writes a view bundle's) while the folder is unchanged since the cache was
// made, and reads the files otherwise. To tell the two apart, the regular face's file is
// overwritten in place with the bold face after the cache was made: in place, the folder itself
// does not change, so a trusted cache still names the regular face.
TEST(FontCacheTest, AFolderTakesItsFacesFromItsCacheOnlyWhileTheCacheDescribesIt) {
    namespace fs = std::filesystem;
    const fs::path fonts = QSD_FONTS_DIR;
    const struct {
        const char* name;
        bool cacheFolderGiven;
        bool folderChangedSince;
        int registered;
        const char* regularFileFace;
    } cases[] = {{"cache trusted", true, false, 2, "NimbusSans-Regular"},
                 {"folder changed since", true, true, 3, "NimbusSans-Bold"},
                 {"no cache folder", false, false, 2, "NimbusSans-Bold"}};
    const fs::path root = fs::temp_directory_path() / ("qsd-fontcache-" + std::to_string(getpid()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / c.name / "Resources", cache = root / c.name / "FontCache";
        fs::create_directories(folder);
        fs::create_directories(cache);
        for (const char* file : {"NimbusSans-Regular.otf", "NimbusSans-Italic.otf"})
            fs::copy_file(fonts / file, folder / file);
        FcConfig* config = FcConfigCreate();
        const std::string xml = "<fontconfig><cachedir>" + cache.string() + "</cachedir></fontconfig>";
        ASSERT_TRUE(FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(xml.c_str()), FcTrue));
        // Scanning the folder anew writes its cache into the configuration's cache folder.
        FcCache* written = FcDirCacheRead(reinterpret_cast<const FcChar8*>(folder.c_str()), FcTrue, config);
        ASSERT_TRUE(written);
        FcDirCacheUnload(written);
        FcConfigDestroy(config);
        fs::copy_file(fonts / "NimbusSans-Bold.otf", folder / "NimbusSans-Regular.otf",
                      fs::copy_options::overwrite_existing);
        if (c.folderChangedSince) {
            fs::copy_file(fonts / "NimbusSansNarrow-Bold.otf", folder / "NimbusSansNarrow-Bold.otf");
            // A later time whatever the clock's grain, as any change after the build would leave.
            fs::last_write_time(folder, fs::last_write_time(folder) + std::chrono::seconds(10));
        }
        EXPECT_EQ(QSDRegisterFontsInDirectory(folder.string(), c.cacheFolderGiven ? cache.string() : ""), c.registered);
        const auto faces = CTFontManagerCreateFontDescriptorsFromURL((folder / "NimbusSans-Regular.otf").string());
        ASSERT_EQ(faces.size(), 1u);
        EXPECT_EQ(faces[0]->postScriptName, c.regularFileFace);
        EXPECT_EQ(faces[0]->file, (folder / "NimbusSans-Regular.otf").string());
        const auto italic = CTFontManagerCreateFontDescriptorsFromURL((folder / "NimbusSans-Italic.otf").string());
        ASSERT_EQ(italic.size(), 1u);
        EXPECT_TRUE(italic[0]->italic);
        EXPECT_EQ(italic[0]->weight, 400);
    }
    fs::remove_all(root);
}

// Ascender and descender belong to the font's description: the same for every font object made
// with it, and scaled with the size.
TEST_F(FontTest, AscenderAndDescenderFollowFaceAndSize) {
    for (const char* name :
         {"HelveticaNeue", "HelveticaNeue-Bold", "HelveticaNeue-CondensedBold", "QSD-Icons-Regular"}) {
        SCOPED_TRACE(name);
        Ref<NSFont> at10 = NSFont::fontWithNameSize(name, 10), again = NSFont::fontWithNameSize(name, 10);
        Ref<NSFont> at25 = NSFont::fontWithNameSize(name, 25);
        ASSERT_TRUE(at10 && again && at25);
        EXPECT_GT(at10->ascender(), 5);
        EXPECT_LT(at10->descender(), 0);
        EXPECT_EQ(again->ascender(), at10->ascender());
        EXPECT_EQ(again->descender(), at10->descender());
        EXPECT_NEAR(at25->ascender(), 2.5 * at10->ascender(), 0.05);
        EXPECT_NEAR(at25->descender(), 2.5 * at10->descender(), 0.05);
    }
}

// A font's ascent and descent come from its faces' extents instead of Pango's sample layouts, and
// must be Pango's to the unit: for each face, at whole and odd sizes, and for the icon face, whose
// sample sentence falls back on the text face.
TEST_F(FontTest, AscenderAndDescenderAreThoseOfPangosSampleLayout) {
    for (const char* name : {"HelveticaNeue", "HelveticaNeue-Bold", "HelveticaNeue-Italic",
                             "HelveticaNeue-CondensedBold", "QSD-Icons-Regular"})
        for (const double size : {9.375, 11.625, 12.0, 15.5, 31.0}) {
            SCOPED_TRACE(testing::Message() << name << " " << size);
            QSDTextMeasuresThroughPango(true);
            Ref<NSFont> pango = NSFont::fontWithNameSize(name, size);
            const CGFloat ascender = pango->ascender(), descender = pango->descender();
            QSDTextMeasuresThroughPango(false);
            Ref<NSFont> own = NSFont::fontWithNameSize(name, size);
            EXPECT_EQ(own->ascender(), ascender);
            EXPECT_EQ(own->descender(), descender);
        }
}

TEST_F(FontTest, OnePointIsOneUnitAndNarrowIsNarrower) {
    const CGSize at10 = NSAttributedStringSize(text("Settings 42", NSFont::systemFontOfSize(10)));
    const CGSize at20 = NSAttributedStringSize(text("Settings 42", NSFont::systemFontOfSize(20)));
    EXPECT_NEAR(at20.width, 2 * at10.width, 0.05);
    EXPECT_NEAR(at20.height, 2 * at10.height, 0.05);
    EXPECT_GE(at10.height, 9);  // ascent and descent of a 10-point face
    EXPECT_LE(at10.height, 14);
    const CGSize narrow =
        NSAttributedStringSize(text("Settings 42", NSFont::fontWithNameSize("HelveticaNeue-CondensedBold", 10)));
    EXPECT_LT(narrow.width, at10.width);
    EXPECT_EQ(NSAttributedStringSize(text("", NSFont::systemFontOfSize(10))).width, 0);
}

// Sizes are kept by what the text is set in: a font that differs from one measured before in any
// field, under the same name, measures as itself, as measured afresh.
TEST_F(FontTest, TextMeasuredAgainTakesTheSizeOfItsOwnFont) {
    auto font = [](const char* family, int weight, bool italic, CGFloat size) {
        return make<NSFont>("Same", family, weight, italic, std::string(family).ends_with("Narrow"), size);
    };
    const struct {
        const char* name;
        Ref<NSFont> font;
    } fonts[] = {{"regular", font("Nimbus Sans", 400, false, 12)},
                 {"bold", font("Nimbus Sans", 700, false, 12)},
                 {"italic", font("Nimbus Sans", 400, true, 12)},
                 {"narrow", font("Nimbus Sans Narrow", 700, false, 12)},
                 {"larger", font("Nimbus Sans", 400, false, 12.5)}};
    std::vector<CGSize> kept;
    for (const auto& f : fonts) kept.push_back(NSAttributedStringSize(text("Settings 42", f.font)));
    for (size_t i = 0; i < std::size(fonts); ++i) {
        SCOPED_TRACE(fonts[i].name);
        QSDTextUsesLineFaces(true);  // forgets every size
        const CGSize fresh = NSAttributedStringSize(text("Settings 42", fonts[i].font));
        EXPECT_EQ(kept[i].width, fresh.width);
        EXPECT_EQ(kept[i].height, fresh.height);
        if (i > 0) {
            EXPECT_NE(kept[i].width, kept[0].width);
        }
    }
}

// One-line text is measured and placed from its line alone (Pango's whole-layout extents cost a
// sample-sentence layout per font size). Sizes and pixels must be those of the whole layout, for
// every alignment, set width, mixed fonts and colours, fallback glyphs, right-to-left text and text
// that wraps onto more lines.
TEST_F(FontTest, OneLineTextMeasuresAndDrawsAsTheWholeLayout) {
    auto styled = [](const std::string& s, NSFont* font, NSTextAlignment alignment) {
        Ref<NSParagraphStyle> style = make<NSParagraphStyle>();
        style->setAlignment(alignment);
        return NSAttributedString::stringWithAttributes(
            s, {{NSFontAttributeName, font},
                {NSParagraphStyleAttributeName, style},
                {NSForegroundColorAttributeName, CGColorCreateGenericRGB(0.2, 0.4, 0.9, 0.8)}});
    };
    Ref<NSFont> small = NSFont::systemFontOfSize(9.375), bold = NSFont::boldSystemFontOfSize(15.5);
    Ref<NSFont> icons = NSFont::fontWithNameSize("QSD-Icons-Regular", 12.5);
    Ref<NSAttributedString> mixed = styled("Gain ", small, NSTextAlignmentCenter);
    mixed->appendAttributedString(styled("-12.5 dB", bold, NSTextAlignmentCenter));
    const struct {
        const char* name;
        Ref<NSAttributedString> text;
    } texts[] = {{"left", styled("Threshold", small, NSTextAlignmentLeft)},
                 {"centre", styled("1.25 kHz", bold, NSTextAlignmentCenter)},
                 {"right", styled("Wet/Dry 100 %", small, NSTextAlignmentRight)},
                 {"mixed fonts", mixed},
                 {"fallback glyphs", styled("Iconic Sample", icons, NSTextAlignmentCenter)},
                 {"right to left", styled("\u05e9\u05dc\u05d5\u05dd 12", bold, NSTextAlignmentLeft)},
                 {"two paragraphs", styled("Low\nShelf", bold, NSTextAlignmentCenter)},
                 {"wraps", styled("a long label that cannot fit on one line", small, NSTextAlignmentRight)}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        expectTextAlikeBothWays(t.text, [](bool fromLine) { QSDTextMeasuresThroughPango(!fromLine); });
    }
}

TEST_F(FontTest, TextLayersDrawTopAlignedCentredAndClipped) {
    Ref<CATextLayer> layer = CATextLayer::layer();
    layer->setBounds(CGRectMake(0, 0, 100, 40));
    layer->setPosition(CGPointMake(50, 20));
    layer->setAlignmentMode(kCAAlignmentCenter);
    layer->setString(text("II", NSFont::boldSystemFontOfSize(16)));
    Ref<CGImage> image = QSDRenderLayerToImage(layer, CGSizeMake(100, 40), 2);
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (size_t x = 0; x < 200; ++x)
        for (size_t y = 0; y < 80; ++y)
            if (alphaAt(image, x, y) > 128) {
                minX = std::min<int>(minX, x), maxX = std::max<int>(maxX, x);
                minY = std::min<int>(minY, y), maxY = std::max<int>(maxY, y);
            }
    ASSERT_GE(maxX, 0) << "something was drawn";
    EXPECT_NEAR((minX + maxX) / 2.0, 100, 3) << "centred";
    EXPECT_GT(maxY, 80 - 16) << "top-aligned: the glyphs reach near the top";
    EXPECT_GT(minY, 40) << "nothing in the lower half";
    // Clipped: a string taller than the layer leaves nothing below the bounds.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    layer->setBounds(CGRectMake(0, 0, 100, 4));
    CATransaction::commit();
    Ref<CGImage> clipped = QSDRenderLayerToImage(layer, CGSizeMake(100, 40), 1);
    int outside = 0;
    for (size_t x = 0; x < 100; ++x)
        for (size_t y = 0; y < 18; ++y) outside += alphaAt(clipped, x, y) > 0;
    EXPECT_EQ(outside, 0);
}

TEST_F(FontTest, StrokedTextUsesTheStrokeColourAroundTheFill) {
    Ref<NSFont> font = NSFont::boldSystemFontOfSize(30);
    Ref<NSAttributedString> s = NSAttributedString::stringWithAttributes(
        "O", {{NSFontAttributeName, font},
              {NSForegroundColorAttributeName, CGColorCreateGenericRGB(0, 0, 1, 1)},
              {NSStrokeColorAttributeName, CGColorCreateGenericRGB(1, 0, 0, 1)},
              {NSStrokeWidthAttributeName, NSNumber::numberWithDouble(-10)}});
    Ref<CGContext> c = QSDCGBitmapContextCreate(40, 40, 1);
    NSAttributedStringDrawInRect(s, CGRectMake(0, 0, 40, 40), c);
    Ref<CGImage> image = CGBitmapContextCreateImage(c);
    int red = 0, blue = 0;
    for (size_t x = 0; x < 40; ++x)
        for (size_t y = 0; y < 40; ++y) {
            const auto p = pixelAt(image, x, y);
            if (p[3] > 200 && p[0] > 200) ++red;
            if (p[3] > 200 && p[2] > 200) ++blue;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
}

// A text layer keeps its text as a picture once it was drawn twice unchanged, and draws it again
// when anything the picture depends on changes. After each change, and once kept again, it must
// look exactly as a new layer with the same settings drawing its text afresh.
TEST_F(FontTest, KeptTextPicturesLookAsTextDrawnAfreshAndFollowEveryChange) {
    QSDScopedManualClock clock;
    CATransaction::setDisableActions(true);
    struct Settings {
        std::string string = "Gain 12.5 dB";
        CGFloat r = 0.1;
        CGPoint position = CGPointMake(60, 20);
        CGFloat width = 100;
        float opacity = 1;
    };
    auto configure = [](CATextLayer* layer, const Settings& s) {
        layer->setBounds(CGRectMake(0, 0, s.width, 24));
        layer->setPosition(s.position);
        layer->setAlignmentMode(kCAAlignmentCenter);
        layer->setOpacity(s.opacity);
        layer->setString(NSAttributedString::stringWithAttributes(
            s.string, {{NSFontAttributeName, NSFont::fontWithNameSize("HelveticaNeue-Medium", 11)},
                       {NSForegroundColorAttributeName, CGColorCreateGenericRGB(s.r, 0.2, 0.3, 1)}}));
    };
    auto render = [](CATextLayer* layer) {
        Ref<CALayer> root = CALayer::layer();
        root->setFrame(CGRectMake(0, 0, 130, 40));
        root->setBackgroundColor(CGColorCreateGenericRGB(0.9, 0.9, 0.85, 1));
        root->addSublayer(layer);
        Ref<CGImage> image = QSDRenderLayerToImage(root, CGSizeMake(130, 40), 2);
        layer->removeFromSuperlayer();
        return image;
    };
    const struct {
        const char* change;
        std::function<void(Settings&)> apply;
    } changes[] = {
        {"nothing", [](Settings&) {}},
        {"the string", [](Settings& s) { s.string = "Gain 13.0 dB"; }},
        {"the colour", [](Settings& s) { s.r = 0.8; }},
        {"moved by a quarter pixel", [](Settings& s) { s.position.x += 0.125; }},
        {"moved by whole pixels", [](Settings& s) { s.position.x += 3; }},
        {"the width (the centred text moves)", [](Settings& s) { s.width = 90; }},
        {"the opacity", [](Settings& s) { s.opacity = 0.5f; }},
    };
    Settings settings;
    Ref<CATextLayer> kept = CATextLayer::layer();
    configure(kept, settings);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        c.apply(settings);
        configure(kept, settings);
        Ref<CATextLayer> fresh = CATextLayer::layer();
        configure(fresh, settings);
        Ref<CGImage> expected = render(fresh);
        // Kept, the text went through a bitmap of its own: a level of rounding at most.
        for (int time = 0; time < 3; ++time) {
            Ref<CGImage> shown = render(kept);
            int worst = 0;
            for (size_t y = 0; y < shown->height(); ++y)
                for (size_t x = 0; x < shown->width(); ++x) {
                    const auto a = shown->rgbaAt(x, y), b = expected->rgbaAt(x, y);
                    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(a[k] - b[k]));
                }
            EXPECT_LE(worst, 1) << "drawing " << time;
        }
    }
    CATransaction::setDisableActions(false);
}

}  // namespace
