// Text with attributes over ranges. Text is UTF-8; ranges count bytes of it (the editor's
// attributed texts carry one set of attributes over the whole string).
//
// Attribute values are objects: the font (an NSFont), colours (NSColor or a CGColor), the stroke
// width (an NSNumber: percent of the font size; negative fills and strokes, positive strokes
// only) and the paragraph style (alignment).
#pragma once
#include <Foundation/NSValue.h>

#include <map>
#include <string>
#include <vector>

typedef std::string NSAttributedStringKey;
extern const NSAttributedStringKey NSFontAttributeName;
extern const NSAttributedStringKey NSForegroundColorAttributeName;
extern const NSAttributedStringKey NSStrokeColorAttributeName;
extern const NSAttributedStringKey NSStrokeWidthAttributeName;
extern const NSAttributedStringKey NSParagraphStyleAttributeName;

typedef std::map<NSAttributedStringKey, Ref<NSObject>> NSAttributes;

struct NSRange {
    NSUInteger location = 0, length = 0;
    friend bool operator==(const NSRange&, const NSRange&) = default;
};
inline NSRange NSMakeRange(NSUInteger location, NSUInteger length) { return {location, length}; }

enum NSTextAlignment : NSInteger { NSTextAlignmentLeft = 0, NSTextAlignmentCenter = 1, NSTextAlignmentRight = 2 };

class NSParagraphStyle : public NSObject {
public:
    static Ref<NSParagraphStyle> centeredParagraphStyle();
    NSTextAlignment alignment() const { return _alignment; }
    void setAlignment(NSTextAlignment alignment) { _alignment = alignment; }

private:
    NSTextAlignment _alignment = NSTextAlignmentLeft;
};
using NSMutableParagraphStyle = NSParagraphStyle;

class NSAttributedString : public NSObject {
public:
    struct Run {
        NSRange range;
        NSAttributes attributes;
    };

    NSAttributedString() = default;
    explicit NSAttributedString(std::string string, NSAttributes attributes = {});
    static Ref<NSAttributedString> stringWithAttributes(std::string string, NSAttributes attributes = {}) {
        return make<NSAttributedString>(std::move(string), std::move(attributes));
    }

    const std::string& string() const { return _string; }
    NSUInteger length() const { return _string.size(); }
    const std::vector<Run>& runs() const { return _runs; }
    // The attributes at a byte index (empty past the end).
    const NSAttributes& attributesAtIndex(NSUInteger index) const;
    NSObject* attributeAtIndex(const NSAttributedStringKey& key, NSUInteger index) const;

    void appendAttributedString(const NSAttributedString* other);
    // Sets (adds or replaces) attributes over a range.
    void addAttributesRange(const NSAttributes& attributes, NSRange range);
    bool isEqualToAttributedString(const NSAttributedString* other) const;

private:
    void normalise();
    std::string _string;
    std::vector<Run> _runs;  // cover the string without gaps
};
using NSMutableAttributedString = NSAttributedString;
