// The light and dark themes, their fonts and background patterns, label inversion, and the theme
// following the effect's interface flag.
//
// The themes are process-wide singletons, so every test here shares one resource bundle: a fixture
// bundle made before the first theme is built, holding the text fonts, a stand-in icon font (a
// text font under the icon font's file name: the theme's font logic doesn't care what it draws)
// and two small background tiles of known colours.
#include <gtest/gtest.h>

#include <AppKit/NSGraphicsContext.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>

#include <filesystem>

#include "drawing/QSDInterfacePreference.h"
#include "drawing/QSDLabelDrawing.h"
#include "model/QSDProductAddress.h"
#include "model/QSDMetadata.h"
#include "QSDTestUnit.h"
#include "drawing/QSDUITheme.h"
#include "QSDTestBundles.h"

namespace fs = std::filesystem;

namespace {

const uint8_t kLightTile[4] = {200, 210, 220, 255};  // R G B A
const uint8_t kDarkTile[4] = {20, 25, 30, 255};

void writeTile(const uint8_t rgba[4], const fs::path& path) {
    auto image = make<CGImage>(4, 4);
    uint8_t* p = image->mutableData();
    for (size_t i = 0; i < 16; ++i) {
        p[i * 4 + 0] = rgba[2];
        p[i * 4 + 1] = rgba[1];
        p[i * 4 + 2] = rgba[0];
        p[i * 4 + 3] = rgba[3];
    }
    image->changed();
    ASSERT_TRUE(QSDCGImageWritePNG(image.get(), path.string()));
}

class ThemeBundle : public ::testing::Environment {
public:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("qsd-theme-" + std::to_string(getpid())) / "Editor.bundle";
        const fs::path resources = folder / "Contents" / "Resources";
        fs::create_directories(resources);
        for (const auto& font : fs::directory_iterator(QSD_FONTS_DIR))
            if (font.path().filename().string().starts_with("Nimbus"))
                fs::copy_file(font.path(), resources / font.path().filename(), fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(QSD_FONTS_DIR) / "NimbusSansNarrow-Bold.otf", resources / "QSD-Icons-Regular.otf",
                      fs::copy_options::overwrite_existing);
        // The decoder reads what the bytes are, not the name: a PNG tile stands in for the JPEG.
        writeTile(kLightTile, resources / "noised-ottoman.jpg");
        writeTile(kDarkTile, resources / "noise_dark.png");
        QSDUITheme::setResourceBundle(qsd::test::bundleAtPath(folder.string()));
    }
    void TearDown() override { fs::remove_all(folder.parent_path()); }
    fs::path folder;
};

const auto* const gThemeBundle = ::testing::AddGlobalTestEnvironment(new ThemeBundle);

CGFloat white(const NSColor* c) { return c->redComponent(); }

// Fills an 8 x 8 bitmap with a colour and answers the RGBA of pixel (1, 1).
std::array<uint8_t, 4> filledPixel(CGColorRef color) {
    Ref<CGContext> context = QSDCGBitmapContextCreate(8, 8, 1);
    CGContextSetFillColorWithColor(context.get(), color);
    CGContextFillRect(context.get(), CGRectMake(0, 0, 8, 8));
    return CGBitmapContextCreateImage(context.get())->rgbaAt(1, 1);
}

// Restores the light theme after a test that changes it.
struct LightAfterwards {
    ~LightAfterwards() { QSDUITheme::setCurrentThemeDarkForWindow(false, nullptr); }
};

}  // namespace

TEST(QSDUITheme, FreshProcessIsLight) {
    EXPECT_EQ(QSDUITheme::theme(), QSDUITheme::light());
    EXPECT_FLOAT_EQ(white(QSDUITheme::theme()->textColor()), 0.1);
}

TEST(QSDUITheme, EachThemeHasItsValues) {
    struct Case {
        QSDUITheme* theme;
        CGFloat text, symbol, background, border, borderAlpha;
        bool invert;
    } cases[] = {{QSDUITheme::light(), 0.1, 0.4, 1.0, 0.0, 0.2, false},
                 {QSDUITheme::dark(), 1.0, 0.5, 0.0, 1.0, 0.3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme->isDark() ? "dark" : "light");
        EXPECT_FLOAT_EQ(white(c.theme->textColor()), c.text);
        EXPECT_FLOAT_EQ(white(c.theme->symbolColor()), c.symbol);
        EXPECT_FLOAT_EQ(white(c.theme->backgroundColor()), c.background);
        EXPECT_FLOAT_EQ(white(c.theme->interiorBorderColor()), c.border);
        EXPECT_FLOAT_EQ(c.theme->interiorBorderColor()->alphaComponent(), c.borderAlpha);
        EXPECT_EQ(c.theme->invertLabels(), c.invert);
        // A control's text keeps its parameter's colour on the light ground; on the dark one it
        // takes the theme's text colour, so a dark parameter colour still reads.
        EXPECT_EQ(c.theme->useSpecifiedForeground(), !c.invert);
        Ref<NSColor> given = NSColor::colorWithCalibratedRedGreenBlueAlpha(0.3f, 0.1f, 0.1f, 1);
        EXPECT_EQ(c.theme->foregroundGivenSpecified(given), c.invert ? c.theme->textColor() : given.get());
        ASSERT_NE(c.theme->iconFont(), nullptr);
        EXPECT_EQ(c.theme->iconFont()->pointSize(), 22);
    }
    EXPECT_NE(QSDUITheme::light(), QSDUITheme::dark());
    EXPECT_EQ(QSDUITheme::light(), QSDUITheme::light());
}

TEST(QSDUITheme, ToggleSwapsAndPostsWithTheWindow) {
    LightAfterwards restore;
    std::vector<NSObject*> posted;
    Ref<NSObject> token = NSNotificationCenter::defaultCenter()->addObserverForNameObjectQueueUsingBlock(
        QSDUIThemeUpdatedNotification, nullptr, nullptr, [&](NSNotification* n) { posted.push_back(n->object()); });
    QSDUITheme::theme();
    EXPECT_EQ(QSDUITheme::toggleThemeForWindow(nullptr), QSDUITheme::dark());
    EXPECT_EQ(QSDUITheme::theme(), QSDUITheme::dark());
    EXPECT_EQ(QSDUITheme::toggleThemeForWindow(nullptr), QSDUITheme::light());
    EXPECT_EQ(QSDUITheme::theme(), QSDUITheme::light());
    EXPECT_EQ(posted.size(), 2u);

    // Setting the theme it already has posts nothing.
    QSDUITheme::setCurrentThemeDarkForWindow(false, nullptr);
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(QSDUITheme::setCurrentThemeDarkForWindow(true, nullptr), QSDUITheme::dark());
    EXPECT_EQ(posted.size(), 3u);
    NSNotificationCenter::defaultCenter()->removeObserver(token.get());
}

TEST(QSDUITheme, FontsForValuesAndIcons) {
    QSDUITheme* theme = QSDUITheme::theme();
    const std::string glyph = "\xEE\x84\x85";  // U+E105, the manual button's glyph

    Ref<NSFont> icon = theme->appropriateFontForValueSizeIconSize(glyph, 14, 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isEqual(ExternalFontNamed("QSD-Icons-Regular", 14).get()));
    EXPECT_EQ(icon->pointSize(), 14);
    EXPECT_EQ(theme->appropriateFontForValueSizeIconSize(glyph, 14, 18)->pointSize(), 18);

    // The value fonts of 10, 14 and 16 points are cached; other sizes are made anew.
    for (CGFloat size : {10.0, 14.0, 16.0}) {
        Ref<NSFont> a = theme->appropriateFontForValueSizeIconSize("12.5", size, 0);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a, theme->appropriateFontForValueSizeIconSize("-3 dB", size, 0)) << size;
        EXPECT_EQ(a->pointSize(), size);
    }
    Ref<NSFont> odd = theme->appropriateFontForValueSizeIconSize("1", 12, 0);
    ASSERT_NE(odd, nullptr);
    EXPECT_NE(odd, theme->appropriateFontForValueSizeIconSize("1", 12, 0));
    EXPECT_TRUE(odd->isEqual(NSFont::fontWithNameSize("HelveticaNeue-Medium", 12).get()));
    EXPECT_TRUE(theme->italicFontOfSize(11)->isEqual(NSFont::fontWithNameSize("HelveticaNeue-Italic", 11).get()));

    EXPECT_EQ(theme->iconFontOfSize(22).get(), theme->iconFont());
    Ref<NSFont> other = theme->iconFontOfSize(18);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other.get(), theme->iconFont());
    EXPECT_EQ(other->pointSize(), 18);
}

TEST(QSDUITheme, ExternalFontsComeFromTheBundleOnly) {
    Ref<NSFont> font = ExternalFontNamed("QSD-Icons-Regular", 12);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pointSize(), 12);
    EXPECT_EQ(ExternalFontNamed("QSD-Icons-Bold", 12), nullptr);
    EXPECT_EQ(ExternalFontNamed("../Resources/QSD-Icons-Regular", 12), nullptr);
}

TEST(QSDUITheme, BackgroundsTileTheBundleImages) {
    struct Case {
        QSDUITheme* theme;
        const uint8_t* tile;
    } cases[] = {{QSDUITheme::light(), kLightTile}, {QSDUITheme::dark(), kDarkTile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme->isDark() ? "dark" : "light");
        ASSERT_NE(c.theme->backgroundPattern()->cgColorValue()->pattern(), nullptr);
        const auto pixel = filledPixel(c.theme->backgroundPattern()->cgColorValue());
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(pixel[k], c.tile[k], 1) << k;
        // The new pattern is the light image whatever the theme.
        Ref<CGColor> fresh = c.theme->newBackgroundPattern();
        ASSERT_NE(fresh, nullptr);
        EXPECT_NEAR(filledPixel(fresh.get())[0], kLightTile[0], 1);
    }
    EXPECT_EQ(CreateCGColorWithPatternFromNSImage(nullptr), nullptr);
}

TEST(QSDUITheme, LabelsInvertInTheDarkThemeOnly) {
    LightAfterwards restore;
    // A black label on transparent, drawn over a mid-grey ground.
    auto label = make<CGImage>(8, 8);
    uint8_t* p = label->mutableData();
    for (size_t i = 0; i < 64; ++i) p[i * 4 + 3] = 255;
    label->changed();
    auto image = make<NSImage>(label);
    const auto drawn = [&] {
        Ref<CGContext> context = QSDCGBitmapContextCreate(8, 8, 1);
        CGContextSetFillColorWithColor(context.get(), CGColorCreateGenericGray(0.5, 1).get());
        CGContextFillRect(context.get(), CGRectMake(0, 0, 8, 8));
        Ref<NSGraphicsContext> graphics = NSGraphicsContext::graphicsContextWithCGContextFlipped(context.get(), false);
        NSGraphicsContext::saveGraphicsState();
        NSGraphicsContext::setCurrentContext(graphics.get());
        DrawLabelImage(image.get(), NSMakeRect(0, 0, 8, 8));
        NSGraphicsContext::restoreGraphicsState();
        return CGBitmapContextCreateImage(context.get())->rgbaAt(4, 4)[0];
    };
    QSDUITheme::setCurrentThemeDarkForWindow(false, nullptr);
    EXPECT_LT(drawn(), 60) << "dark text in the light theme";
    QSDUITheme::setCurrentThemeDarkForWindow(true, nullptr);
    EXPECT_GT(drawn(), 200) << "light text in the dark theme";
}

// The theme an editor opens in is the one the user last chose, kept by the effect; a toggle stores
// the new theme's darkness.
TEST(QSDUITheme, FollowsAndStoresTheInterfaceFlag) {
    LightAfterwards restore;
    qsd::test::TempHome home;
    {
        qsd::test::Unit unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
        ASSERT_NE(unit.au, nullptr);
        ASSERT_EQ(unit.initialize(), noErr);
        EXPECT_EQ(QSDUIThemeFollowInterfaceFlag(unit.au, nullptr), QSDUITheme::light());
        EXPECT_EQ(QSDUIThemeStoreInterfaceFlag(unit.au, QSDUITheme::toggleThemeForWindow(nullptr)), noErr);
    }
    QSDUITheme::setCurrentThemeDarkForWindow(false, nullptr);
    {
        // Another instance, as a newly opened editor sees it.
        qsd::test::Unit unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
        ASSERT_EQ(unit.initialize(), noErr);
        EXPECT_EQ(QSDUIThemeFollowInterfaceFlag(unit.au, nullptr), QSDUITheme::dark());
        EXPECT_EQ(QSDUIThemeStoreInterfaceFlag(unit.au, QSDUITheme::toggleThemeForWindow(nullptr)), noErr);
    }
    {
        qsd::test::Unit unit(QSD_COMPONENTS_DIR, "Px9c", "QSDe");
        ASSERT_EQ(unit.initialize(), noErr);
        QSDUITheme::setCurrentThemeDarkForWindow(true, nullptr);
        EXPECT_EQ(QSDUIThemeFollowInterfaceFlag(unit.au, nullptr), QSDUITheme::light());
    }
    // Without a unit the theme stays as it is.
    EXPECT_EQ(QSDUIThemeFollowInterfaceFlag(nullptr, nullptr), QSDUITheme::theme());
    EXPECT_NE(QSDUIThemeStoreInterfaceFlag(nullptr, QSDUITheme::light()), noErr);
}

TEST(QSDProductAddress, SiteSlugAndVersion) {
    EXPECT_EQ(QSDProductSiteAddress(), "https://qsd-effects.example");
    EXPECT_EQ(QSDMakerHomeAddress(), "https://qsd-effects.example");
    auto dictionary = make<NSDictionary>();
    dictionary->setObjectForKey(make<NSString>("pexmoor").get(), "pluginURLSlug");
    dictionary->setObjectForKey(make<NSString>("1.1.2").get(), "version");
    auto metadata = make<QSDMetadata>(dictionary.get());
    EXPECT_EQ(QSDProductAddressForMetadata(metadata.get()), "https://qsd-effects.example/pexmoor/1.1.2");
}
