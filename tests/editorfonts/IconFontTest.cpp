// The built icon font as the editor uses it: registered from its file, found by its PostScript
// name, and every glyph the editor shows drawn as distinct ink inside its line box.
#include <CoreText/CTFont.h>
#include <QuartzCore/QuartzCore.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr CGFloat kScale = 2;  // pixels per point: edges measured to half a point
constexpr CGFloat kIconSize = 22;

struct Icon {
    const char* utf8;
    const char* what;
};
const Icon kIcons[] = {
    {"\uE105", "book"},         {"\uE10F", "logo"},
    {"\uE118", "gear"},         {"\uE10D", "save"},
    {"\uE110", "undo"},         {"\uE111", "redo"},
    {"\uE112", "increment up"}, {"\uE113", "decrement down"},
    {"\uE114", "next / right"}, {"\uE115", "previous / left"},
};
const char* const kMissing = "\uE000";  // a private-use character the font does not have

// The ink (alpha) of a picture, with the width in pixels.
struct Ink {
    size_t width = 0, height = 0;
    std::vector<int> alpha;
    int at(size_t x, size_t y) const { return alpha[y * width + x]; }  // row 0 at the bottom
    size_t pixels(int threshold = 128) const {
        return std::count_if(alpha.begin(), alpha.end(), [&](int a) { return a >= threshold; });
    }
};

Ink inkOf(CGContextRef context) {
    Ref<CGImage> image = CGBitmapContextCreateImage(context);
    Ink ink{image->width(), image->height(), {}};
    for (size_t y = 0; y < ink.height; ++y)
        for (size_t x = 0; x < ink.width; ++x) ink.alpha.push_back(image->rgbaAt(x, ink.height - 1 - y)[3]);
    return ink;
}

class IconFontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        descriptors = CTFontManagerCreateFontDescriptorsFromURL(QSD_ICON_FONT);
        ASSERT_EQ(descriptors.size(), 1u) << QSD_ICON_FONT;
    }
    static void TearDownTestSuite() { descriptors.clear(); }

    static Ref<NSAttributedString> text(const std::string& s) {
        return NSAttributedString::stringWithAttributes(
            s, {{NSFontAttributeName, NSFont::fontWithNameSize("QSD-Icons-Regular", kIconSize)}});
    }
    // One line of text drawn at the top of a `box`-point square, centred across it.
    static Ink draw(const std::string& s, CGFloat box) {
        Ref<CGContext> context = QSDCGBitmapContextCreate(box * kScale, box * kScale, kScale);
        QSDAttributedStringDrawInRect(text(s), CGRectMake(0, 0, box, box), context, false, NSTextAlignmentCenter);
        return inkOf(context);
    }

    static inline std::vector<Ref<CTFontDescriptor>> descriptors;
};

TEST_F(IconFontTest, RegistersUnderItsPostScriptName) {
    const CTFontDescriptor* face = descriptors[0];
    EXPECT_EQ(face->postScriptName, "QSD-Icons-Regular");
    EXPECT_EQ(face->family, "QSD Icons");
    EXPECT_EQ(face->weight, 400);
    EXPECT_FALSE(face->italic);
    Ref<NSFont> font = NSFont::fontWithNameSize("QSD-Icons-Regular", kIconSize);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->familyName(), "QSD Icons");
    EXPECT_EQ(font->pointSize(), kIconSize);
    // The line box is one em, the baseline a little above its bottom.
    EXPECT_NEAR(font->ascender() - font->descender(), kIconSize, 0.5);
    EXPECT_GT(font->descender(), -0.25 * kIconSize);
    EXPECT_LT(font->descender(), 0);
}

TEST_F(IconFontTest, EveryIconIsInkCentredInsideItsLineBox) {
    // The icon is drawn on the second line, so ink reaching above its own line box lands on the
    // first (empty) line and is seen instead of clipped.
    constexpr CGFloat box = 60;
    for (const Icon& icon : kIcons) {
        SCOPED_TRACE(icon.what);
        const CGSize line = NSAttributedStringSize(text(icon.utf8));
        EXPECT_NEAR(line.height, kIconSize, 0.5);
        EXPECT_NEAR(line.width, kIconSize, 0.5) << "advance of one em";
        const Ink ink = draw(std::string("\n") + icon.utf8, box);
        // The glyph's line box in pixels: centred across, second line from the top.
        const double left = (box - line.width) / 2 * kScale, right = left + line.width * kScale;
        const double top = (box - line.height) * kScale, bottom = top - line.height * kScale;
        size_t outside = 0, inked = 0;
        double minX = 1e9, maxX = -1, minY = 1e9, maxY = -1;
        for (size_t y = 0; y < ink.height; ++y)
            for (size_t x = 0; x < ink.width; ++x) {
                if (ink.at(x, y) == 0) continue;
                if (x + 1 < left || x > right || y + 1 < bottom || y > top) ++outside;
                if (ink.at(x, y) < 128) continue;
                ++inked;
                minX = std::min<double>(minX, x), maxX = std::max<double>(maxX, x + 1);
                minY = std::min<double>(minY, y), maxY = std::max<double>(maxY, y + 1);
            }
        EXPECT_EQ(outside, 0u) << "ink outside the line box would be clipped";
        const double area = line.width * line.height * kScale * kScale;
        EXPECT_GT(inked, 0.08 * area) << "visible ink";
        EXPECT_NEAR((minX + maxX) / 2, (left + right) / 2, 1.0 * kScale) << "centred across";
        EXPECT_NEAR((minY + maxY) / 2, (top + bottom) / 2, 1.0 * kScale) << "centred in the line";
        EXPECT_GT(maxY - minY, 0.25 * line.height * kScale) << "readable height";
    }
}

TEST_F(IconFontTest, IconsDifferFromEachOtherAndFromTheMissingCharacterBox) {
    constexpr CGFloat box = 30;
    std::vector<Ink> inks;
    for (const Icon& icon : kIcons) inks.push_back(draw(icon.utf8, box));
    inks.push_back(draw(kMissing, box));
    const Ink& missing = inks.back();
    ASSERT_GT(missing.pixels(1), 0u) << "a missing character is drawn as a box";
    // Pixels clearly inked in one picture and clearly blank in the other.
    const auto differing = [](const Ink& a, const Ink& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.alpha.size(); ++i) n += std::abs(a.alpha[i] - b.alpha[i]) > 160;
        return n;
    };
    const size_t enough = 0.04 * box * box * kScale * kScale;
    for (size_t i = 0; i < inks.size(); ++i)
        for (size_t j = i + 1; j < inks.size(); ++j)
            EXPECT_GT(differing(inks[i], inks[j]), enough)
                << kIcons[i].what << " and " << (j < std::size(kIcons) ? kIcons[j].what : "the missing box");
}

}  // namespace
