#include "LogoArtwork.h"

#include "ArtworkFiles.h"

#include <CoreGraphics/CGContext.h>
#include <CoreText/CTFont.h>

#include <cctype>

namespace {

constexpr double kSide = 50;  // points; two pixels each

struct RGB {
    double r, g, b;
};

RGB parseColor(const std::string& text) {
    const std::string hex = text.starts_with("#") ? text.substr(1) : text;
    if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); }))
        throw ArtworkError("colour \"" + text + "\" is not RRGGBB");
    auto channel = [&](int i) { return std::stoi(hex.substr(i * 2, 2), nullptr, 16) / 255.0; };
    return {channel(0), channel(1), channel(2)};
}

void addRoundedRect(CGContextRef c, CGRect r, double radius) {
    const double x0 = CGRectGetMinX(r), y0 = CGRectGetMinY(r), x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    CGContextMoveToPoint(c, x0 + radius, y0);
    CGContextAddArcToPoint(c, x1, y0, x1, y0 + radius, radius);
    CGContextAddArcToPoint(c, x1, y1, x1 - radius, y1, radius);
    CGContextAddArcToPoint(c, x0, y1, x0, y1 - radius, radius);
    CGContextAddArcToPoint(c, x0, y0, x0 + radius, y0, radius);
    CGContextClosePath(c);
}

}  // namespace

Ref<CGImage> renderLogo(const std::string& color, const std::string& mark) {
    const RGB ink = parseColor(color);
    if (mark.empty()) throw ArtworkError("the logo mark is empty");
    Ref<CGContext> c = QSDCGBitmapContextCreate((size_t)(kSide * 2), (size_t)(kSide * 2), 2);

    // The tile, with a soft edge line in the effect's colour so it keeps its shape on light hosts.
    const CGRect tile = CGRectMake(2, 2, kSide - 4, kSide - 4);
    addRoundedRect(c, tile, 9);
    CGContextSetRGBFillColor(c, 0.97, 0.97, 0.96, 1);
    CGContextFillPath(c);
    addRoundedRect(c, CGRectInset(tile, 0.75, 0.75), 8.25);
    CGContextSetRGBStrokeColor(c, ink.r, ink.g, ink.b, 1);
    CGContextSetLineWidth(c, 1.5);
    CGContextStrokePath(c);

    // The mark: the largest bold (or narrow bold) size up to 20 points that leaves a margin.
    const double room = kSide - 16;
    Ref<NSFont> font;
    CGSize size{};
    for (double points = 20; points >= 7; points -= 0.5) {
        for (const char* face : {"NimbusSans-Bold", "NimbusSansNarrow-Bold"}) {
            font = NSFont::fontWithNameSize(face, points);
            size =
                NSAttributedStringSize(NSAttributedString::stringWithAttributes(mark, {{NSFontAttributeName, font}}));
            if (size.width <= room) break;
        }
        if (size.width <= room) break;
    }
    if (size.width > room) throw ArtworkError("the logo mark \"" + mark + "\" is too long");
    Ref<NSAttributedString> text = NSAttributedString::stringWithAttributes(
        mark, {{NSFontAttributeName, font},
               {NSForegroundColorAttributeName, CGColorCreateGenericRGB(ink.r, ink.g, ink.b, 1)}});
    // The capitals centred a little above the middle, over the accent bar (Nimbus Sans capitals
    // are 0.72 of the point size; text is placed by the top of its line, the ascender above the baseline).
    const double baseline = kSide / 2 + 3 - font->pointSize() * 0.72 / 2;
    const double top = baseline + font->ascender();
    QSDAttributedStringDrawInRect(text,
                                  CGRectMake((kSide - size.width) / 2, top - size.height, size.width + 1, size.height),
                                  c, false, NSTextAlignmentLeft);

    // An accent bar under the mark.
    CGContextSetRGBFillColor(c, ink.r, ink.g, ink.b, 1);
    CGContextFillRect(c, CGRectMake(kSide / 2 - 8, 11, 16, 2.5));
    return CGBitmapContextCreateImage(c);
}
