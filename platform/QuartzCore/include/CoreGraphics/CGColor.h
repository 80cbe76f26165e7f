// Colours: RGBA components (device RGB; the calibrated and generic spaces are the same here), or a
// pattern whose cell is drawn by a callback and tiled. Objects of the editor platform's ownership
// model: Create functions answer a Ref that owns the colour.
#pragma once
#include <CoreGraphics/CGAffineTransform.h>
#include <Foundation/NSObject.h>

#include <array>
#include <functional>

class CGContext;
typedef CGContext* CGContextRef;
class CGColor;
typedef CGColor* CGColorRef;

// Anything that can give a graphics colour (the AppKit colour does); attribute and layer code
// accept either.
class QSDCGColorConvertible {
public:
    virtual ~QSDCGColorConvertible() = default;
    virtual CGColorRef cgColorValue() const = 0;
};

// A tiled pattern cell: `draw` paints one cell of `bounds` size; cells repeat every xStep, yStep.
class CGPattern final : public NSObject {
public:
    CGPattern(CGRect bounds, CGAffineTransform matrix, CGFloat xStep, CGFloat yStep,
              std::function<void(CGContextRef)> draw)
        : bounds(bounds), matrix(matrix), xStep(xStep), yStep(yStep), draw(std::move(draw)) {}
    const CGRect bounds;
    const CGAffineTransform matrix;
    const CGFloat xStep, yStep;
    const std::function<void(CGContextRef)> draw;
    // The cell rendered at a device scale, cached (a cairo surface; QuartzCore internal).
    void* cachedCell(double scale) const;
    ~CGPattern() override;

private:
    mutable void* _cell = nullptr;
    mutable double _cellScale = 0;
};
typedef CGPattern* CGPatternRef;
enum CGPatternTiling {
    kCGPatternTilingNoDistortion,
    kCGPatternTilingConstantSpacingMinimalDistortion,
    kCGPatternTilingConstantSpacing
};

class CGColor final : public NSObject, public QSDCGColorConvertible {
public:
    CGColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) : _components{r, g, b, a} {}
    CGColor(Ref<CGPattern> pattern, CGFloat alpha) : _components{0, 0, 0, alpha}, _pattern(std::move(pattern)) {}
    const std::array<CGFloat, 4>& components() const { return _components; }
    CGFloat alpha() const { return _components[3]; }
    CGPattern* pattern() const { return _pattern.get(); }
    CGColorRef cgColorValue() const override { return const_cast<CGColor*>(this); }
    bool isEqual(const CGColor* other) const {
        return other && other->_components == _components && other->_pattern.get() == _pattern.get();
    }

private:
    std::array<CGFloat, 4> _components;
    Ref<CGPattern> _pattern;
};

Ref<CGColor> CGColorCreateGenericRGB(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
Ref<CGColor> CGColorCreateGenericGray(CGFloat white, CGFloat a);
Ref<CGColor> CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha);
Ref<CGColor> CGColorCreateWithPattern(CGPatternRef pattern, CGFloat alpha);
Ref<CGPattern> CGPatternCreate(CGRect bounds, CGAffineTransform matrix, CGFloat xStep, CGFloat yStep,
                               CGPatternTiling tiling, bool isColored, std::function<void(CGContextRef)> draw);
// The shared constant colours (not owned by the caller).
CGColorRef CGColorGetConstantColor(const char* name);
extern const char* const kCGColorClear;
extern const char* const kCGColorBlack;
extern const char* const kCGColorWhite;
inline CGFloat CGColorGetAlpha(CGColorRef color) { return color ? color->alpha() : 0; }
inline bool CGColorEqualToColor(CGColorRef a, CGColorRef b) { return a == b || (a && a->isEqual(b)); }
// Any colour-like object (CGColor, NSColor) as a CGColor, or null.
CGColorRef QSDCGColorFromObject(NSObject* object);
