// Fonts and text, laid out by Pango on Cairo at one point per unit.
//
// Only fonts registered from files are ever used: the text system has a private font
// configuration, so what the editor draws never depends on the fonts installed on the machine.
// The view bundles ship their fonts and register them (CTFontManagerRegisterFontsForURL).
//
// The platform's system font names map onto the free fonts shipped with the editor:
//   HelveticaNeue, Helvetica, the system font      Nimbus Sans Regular
//   HelveticaNeue-Medium, -Bold, the bold system font   Nimbus Sans Bold (it has no medium cut)
//   HelveticaNeue-Italic                           Nimbus Sans Italic
//   HelveticaNeue-CondensedBold                    Nimbus Sans Narrow Bold
// Any other name is a PostScript name of a registered face ("QSD-Icons-Regular").
//
// The font class is the AppKit font (the two are one type on the platform), so it is named NSFont
// here; CTFontRef is a plain pointer to it.
#pragma once
#include <CoreGraphics/CGContext.h>
#include <Foundation/NSAttributedString.h>

#include <string>
#include <vector>

class NSFont final : public NSObject {
public:
    // The font of that name at `size` points, or null when no registered face has that name.
    static Ref<NSFont> fontWithNameSize(const std::string& name, CGFloat size);
    static Ref<NSFont> systemFontOfSize(CGFloat size);
    static Ref<NSFont> boldSystemFontOfSize(CGFloat size);

    NSFont(std::string name, std::string family, int weight, bool italic, bool condensed, CGFloat size);
    const std::string& fontName() const { return _name; }
    const std::string& familyName() const { return _family; }
    CGFloat pointSize() const { return _size; }
    CGFloat ascender() const;
    CGFloat descender() const;  // negative, below the baseline
    bool isEqual(const NSFont* other) const;
    void* pangoDescription() const { return _description; }  // QuartzCore internal
    ~NSFont() override;

private:
    void measure() const;
    std::string _name, _family;
    CGFloat _size;
    void* _description;
    mutable CGFloat _ascender = 0, _descender = 0;
    mutable bool _measured = false;
};
typedef NSFont* CTFontRef;

// One face of a font file.
class CTFontDescriptor final : public NSObject {
public:
    std::string postScriptName, family, file;
    int weight = 400;
    bool italic = false;
    bool condensed = false;
};

// Makes the faces of a font file usable; false when the file holds no font. Registering a file
// twice does nothing more.
bool CTFontManagerRegisterFontsForURL(const std::string& path);
// Registers every .otf and .ttf file of a folder; answers how many files were registered. With a
// `cacheFolder` holding fontconfig's cache of the folder (made by fc-cache when the folder was
// built) the faces come from the cache while it still describes the folder, without reading the
// files; otherwise the files are read.
int QSDRegisterFontsInDirectory(const std::string& path, const std::string& cacheFolder = {});
// The faces of a font file (registered on the way); empty when the file is missing or not a font.
// The descriptors are those found when the file was registered, shared by every caller: read only.
std::vector<Ref<CTFontDescriptor>> CTFontManagerCreateFontDescriptorsFromURL(const std::string& path);
Ref<NSFont> CTFontCreateWithFontDescriptor(CTFontDescriptor* descriptor, CGFloat size);

// Text measured and drawn (the string-drawing additions of the platform, as free functions).
// The size of the laid-out text in points: widest line by the lines' height, unwrapped.
CGSize NSAttributedStringSize(const NSAttributedString* string);
// Draws the text top-aligned in `rect` (wrapped at its width, aligned by the paragraph style,
// clipped to it). Text without a font attribute is set in the 12-point system font; without a
// colour, in black.
void NSAttributedStringDrawInRect(const NSAttributedString* string, CGRect rect, CGContextRef context);
// The same with the choice of wrapping; `alignment` overrides the paragraph style unless negative.
void QSDAttributedStringDrawInRect(const NSAttributedString* string, CGRect rect, CGContextRef context, bool wrapped,
                                   int alignment);
// One-line text is measured and placed from its line alone, and a font's ascent and descent come
// from its faces' extents; true asks Pango for both as a whole (tests compare the two).
void QSDTextMeasuresThroughPango(bool pango);
// One-line text in one font and colour, and fonts' ascent and descent, are set in faces chosen and
// shaped here as Pango would, without Pango's fontsets; false leaves all of it to Pango (tests
// compare the two).
void QSDTextUsesLineFaces(bool own);
