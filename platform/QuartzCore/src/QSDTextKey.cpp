#include "QSDTextKey.h"

#include <CoreGraphics/CGColor.h>
#include <CoreText/CTFont.h>
#include <Foundation/NSValue.h>

#include <cstdint>
#include <cstring>
#include <pango/pango.h>

namespace qsd::quartz {

void appendNumber(std::string& key, double value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof bytes);
}

namespace {

// A string, its length first: keys built of several strings and numbers part the same way.
void appendString(std::string& key, const std::string& string) {
    appendNumber(key, (double)string.size());
    key += string;
}

}  // namespace

void appendText(std::string& key, const NSAttributedString* text) {
    appendString(key, text->string());
    for (const NSAttributedString::Run& run : text->runs()) {
        appendNumber(key, (double)run.range.location);
        appendNumber(key, (double)run.range.length);
        appendNumber(key, (double)run.attributes.size());
        for (const auto& [name, value] : run.attributes) {
            appendString(key, name);
            if (auto* font = dynamic_cast<NSFont*>(value.get())) {
                // Every field of the description text is set in.
                const auto* d = static_cast<const PangoFontDescription*>(font->pangoDescription());
                key += 'f';
                appendString(key, font->familyName());
                for (double field :
                     {(double)pango_font_description_get_weight(d), (double)pango_font_description_get_style(d),
                      (double)pango_font_description_get_stretch(d), font->pointSize()})
                    appendNumber(key, field);
            } else if (auto* number = dynamic_cast<NSNumber*>(value.get())) {
                key += 'n';
                appendNumber(key, number->doubleValue());
            } else if (auto* style = dynamic_cast<NSParagraphStyle*>(value.get())) {
                key += 'p';
                appendNumber(key, (double)style->alignment());
            } else if (CGColorRef color = QSDCGColorFromObject(value.get())) {
                key += 'c';
                appendNumber(key, (double)color->components().size());
                for (CGFloat k : color->components()) appendNumber(key, k);
            } else {
                key += 'o';
                appendNumber(key, (double)reinterpret_cast<uintptr_t>(value.get()));
            }
        }
    }
}

}  // namespace qsd::quartz
