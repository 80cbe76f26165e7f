// The light and dark themes as an editor sees them: resources from the PX9 view bundle of the
// build, the labels of its shipped configuration. One process per test (the themes are
// process-wide), each pointed at the bundle before the first theme is built.
#include <gtest/gtest.h>

#include <AppKit/NSGraphicsContext.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/QSDCFOwned.h>
#include <CoreText/CTFont.h>

#include <cmath>
#include <cstdlib>

#include "drawing/QSDBase64Decoder.h"
#include "model/QSDConfig.h"
#include "drawing/QSDLabelDrawing.h"
#include "QSDReferenceImages.h"
#include "drawing/QSDUITheme.h"
#include "QSDTestBundles.h"

namespace {

constexpr const char* kViewBundle =
    QSD_COMPONENTS_DIR "/Pexmoor.component/Contents/Resources/QSDPX9_CocoaViewFactory.bundle";

CFBundleRef viewBundle() { return qsd::test::bundleAtPath(kViewBundle); }

class ThemeViewBundle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CFBundleRef bundle = viewBundle();
        ASSERT_NE(bundle, nullptr) << kViewBundle;
        QSDUITheme::setResourceBundle(bundle);
    }
};

// The mean grey level and the spread of a theme's background over 96 x 96 points.
std::pair<double, double> backgroundLevels(const QSDUITheme* theme) {
    Ref<CGContext> context = QSDCGBitmapContextCreate(96, 96, 1);
    CGContextSetFillColorWithColor(context.get(), theme->backgroundPattern()->cgColorValue());
    CGContextFillRect(context.get(), CGRectMake(0, 0, 96, 96));
    Ref<CGImage> image = CGBitmapContextCreateImage(context.get());
    double sum = 0, squares = 0;
    for (size_t y = 0; y < 96; ++y)
        for (size_t x = 0; x < 96; ++x) {
            const double v = image->rgbaAt(x, y)[1];
            sum += v;
            squares += v * v;
        }
    const double n = 96.0 * 96.0, mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

void drawText(const std::string& text, NSFont* font, NSColor* colour, CGRect rect, CGContextRef context) {
    auto string = NSAttributedString::stringWithAttributes(
        text, {{NSFontAttributeName, Ref<NSObject>(font)}, {NSForegroundColorAttributeName, Ref<NSObject>(colour)}});
    NSAttributedStringDrawInRect(string.get(), rect, context);
}

// One theme's half of the swatch: its background, a clump label and a control label of the PX9
// configuration, the icon glyphs in the symbol colour and a value in the text colour.
void drawSwatch(QSDUITheme* theme, const QSDConfig* config, CGContextRef context, CGFloat x) {
    QSDUITheme::setCurrentThemeDarkForWindow(theme->isDark(), nullptr);
    CGContextSaveGState(context);
    CGContextClipToRect(context, CGRectMake(x, 0, 160, 120));
    CGContextSetFillColorWithColor(context, theme->backgroundPattern()->cgColorValue());
    CGContextFillRect(context, CGRectMake(x, 0, 160, 120));
    QSDClump* clump = config->clumps().at(1).get();
    DrawLabelImage(QSDImageFromBase64String(clump->label().value_or("")).get(), NSMakeRect(x, 92, 160, 24));
    DrawLabelImage(QSDImageFromBase64String(clump->parameters().at(1)->label().value_or("")).get(),
                   NSMakeRect(x, 70, 160, 20));
    drawText("\xEE\x84\x85 \xEE\x84\x8F \xEE\x84\x98 \xEE\x84\x90 \xEE\x84\x91", theme->iconFontOfSize(18).get(),
             theme->symbolColor(), CGRectMake(x + 14, 36, 150, 30), context);
    drawText("12.5 dB", theme->appropriateFontForValueSizeIconSize("12.5 dB", 14, 0).get(), theme->textColor(),
             CGRectMake(x + 14, 8, 140, 20), context);
    CGContextRestoreGState(context);
}

}  // namespace

TEST_F(ThemeViewBundle, IconFontIsTheBundles) {
    QSDUITheme* theme = QSDUITheme::theme();
    ASSERT_NE(theme->iconFont(), nullptr);
    EXPECT_EQ(theme->iconFont()->fontName(), "QSD-Icons-Regular");
    EXPECT_EQ(theme->iconFont()->pointSize(), 22);
    EXPECT_EQ(QSDUITheme::dark()->iconFont()->fontName(), "QSD-Icons-Regular");
    // The bundle's text fonts were registered with it: the value font is the bold text face.
    EXPECT_EQ(theme->appropriateFontForValueSizeIconSize("1", 14, 0)->familyName(), "Nimbus Sans");
}

TEST_F(ThemeViewBundle, BackgroundsAreQuietTexturesOfTheirTheme) {
    const auto [lightMean, lightSpread] = backgroundLevels(QSDUITheme::light());
    const auto [darkMean, darkSpread] = backgroundLevels(QSDUITheme::dark());
    EXPECT_GT(lightMean, 225);
    EXPECT_LT(darkMean, 40);
    for (double spread : {lightSpread, darkSpread}) {
        EXPECT_GT(spread, 0.3) << "a texture, not a flat colour";
        EXPECT_LT(spread, 12) << "quiet enough for text on it";
    }
}

TEST_F(ThemeViewBundle, SwatchMatchesTheCommittedImage) {
    Ref<QSDConfig> config = QSDConfig::configNamedFromBundle("config", viewBundle());
    ASSERT_TRUE(config);
    Ref<CGContext> context = QSDCGBitmapContextCreate(640, 240, 2);
    {
        QSDCurrentContextScope scope(context.get());
        drawSwatch(QSDUITheme::light(), config.get(), context.get(), 0);
        drawSwatch(QSDUITheme::dark(), config.get(), context.get(), 160);
    }
    Ref<CGImage> image = CGBitmapContextCreateImage(context.get());
    if (!qsd::test::expectMatchesReference(image.get(), std::string(QSD_REFERENCE_DIR) + "/themes@2x.png", 10, 0.002,
                                           "themes-actual@2x.png"))
        GTEST_SKIP() << "rewrote the reference image";
}
