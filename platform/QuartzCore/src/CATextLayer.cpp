#include <QuartzCore/CATextLayer.h>

#include "CairoSupport.h"

using qsd::quartz::as;

const CATextLayerAlignmentMode kCAAlignmentNatural = "natural", kCAAlignmentLeft = "left", kCAAlignmentRight = "right",
                               kCAAlignmentCenter = "center", kCAAlignmentJustified = "justified";

CATextLayer::CATextLayer()
    : _foregroundColor(CGColorCreateGenericRGB(1, 1, 1, 1)), _alignmentMode(kCAAlignmentNatural) {}

Ref<NSAttributedString> CATextLayer::string() const {
    if (_attributed) return _attributed;
    if (_plain.empty()) return nullptr;
    NSAttributes attributes;
    attributes[NSFontAttributeName] =
        _font ? NSFont::fontWithNameSize(_font->fontName(), _fontSize) : NSFont::systemFontOfSize(_fontSize);
    if (!attributes[NSFontAttributeName]) attributes.erase(NSFontAttributeName);
    if (_foregroundColor) attributes[NSForegroundColorAttributeName] = _foregroundColor;
    return NSAttributedString::stringWithAttributes(_plain, attributes);
}

void CATextLayer::setString(const NSAttributedString* string) {
    CAValue old;
    propertyWillChange("string", &old);
    _attributed = const_cast<NSAttributedString*>(string);
    _plain.clear();
    propertyDidChange("string", old);
}

void CATextLayer::setString(const std::string& string) {
    CAValue old;
    propertyWillChange("string", &old);
    _attributed = nullptr;
    _plain = string;
    propertyDidChange("string", old);
}

void CATextLayer::setFont(NSFont* font) { change("font", _font, Ref<NSFont>(font)); }
void CATextLayer::setFontSize(CGFloat size) {
    if (_fontSize != size) change("fontSize", _fontSize, size);
}
void CATextLayer::setForegroundColor(CGColorRef color) {
    if (!CGColorEqualToColor(_foregroundColor, color)) change("foregroundColor", _foregroundColor, Ref<CGColor>(color));
}
void CATextLayer::setAlignmentMode(CATextLayerAlignmentMode mode) {
    if (_alignmentMode != mode) change("alignmentMode", _alignmentMode, std::move(mode));
}
void CATextLayer::setWrapped(bool wrapped) {
    if (_wrapped != wrapped) change("wrapped", _wrapped, wrapped);
}

CAValue CATextLayer::valueForKey(const std::string& key) const {
    if (key == "fontSize") return _fontSize;
    if (key == "foregroundColor") return _foregroundColor;
    return CALayer::valueForKey(key);
}

void CATextLayer::setValueForKey(const CAValue& value, const std::string& key) {
    if (key == "fontSize")
        setFontSize(as(value, _fontSize));
    else if (key == "foregroundColor")
        setForegroundColor(as(value, _foregroundColor));
    else
        CALayer::setValueForKey(value, key);
}

void CATextLayer::renderOwnContent(CGContextRef context) {
    Ref<NSAttributedString> text = string();
    if (!text) return;
    int alignment = -1;  // natural: the string's own paragraph style
    if (_alignmentMode == kCAAlignmentCenter) alignment = NSTextAlignmentCenter;
    if (_alignmentMode == kCAAlignmentRight) alignment = NSTextAlignmentRight;
    if (_alignmentMode == kCAAlignmentLeft) alignment = NSTextAlignmentLeft;
    QSDAttributedStringDrawInRect(text, bounds(), context, _wrapped, alignment);
}
