// A layer that draws text: an attributed string, or a plain string in the layer's font, size and
// colour. The text starts at the top of the bounds, is aligned by `alignmentMode` within their
// width (natural keeps the string's paragraph style), wraps only when `wrapped` is set and is
// clipped to the bounds.
#pragma once
#include <CoreText/CTFont.h>
#include <QuartzCore/CALayer.h>

typedef std::string CATextLayerAlignmentMode;
extern const CATextLayerAlignmentMode kCAAlignmentNatural, kCAAlignmentLeft, kCAAlignmentRight, kCAAlignmentCenter,
    kCAAlignmentJustified;

class CATextLayer : public CALayer {
public:
    CATextLayer();
    static Ref<CATextLayer> layer() { return make<CATextLayer>(); }

    // The string as an attributed string (a plain string is wrapped in the layer's attributes).
    Ref<NSAttributedString> string() const;
    void setString(const NSAttributedString* string);
    void setString(const std::string& string);
    NSFont* font() const { return _font.get(); }
    void setFont(NSFont* font);
    CGFloat fontSize() const { return _fontSize; }
    void setFontSize(CGFloat size);
    CGColorRef foregroundColor() const { return _foregroundColor.get(); }
    void setForegroundColor(CGColorRef color);
    const CATextLayerAlignmentMode& alignmentMode() const { return _alignmentMode; }
    void setAlignmentMode(CATextLayerAlignmentMode mode);
    bool isWrapped() const { return _wrapped; }
    void setWrapped(bool wrapped);

    CAValue valueForKey(const std::string& key) const override;
    void setValueForKey(const CAValue& value, const std::string& key) override;
    void renderOwnContent(CGContextRef context) override;

private:
    Ref<NSAttributedString> _attributed;
    std::string _plain;
    Ref<NSFont> _font;
    CGFloat _fontSize = 36;
    Ref<CGColor> _foregroundColor;
    CATextLayerAlignmentMode _alignmentMode;
    bool _wrapped = false;
};
