// QSDUITheme: the editor's appearance (text, symbol and background colours, the tiled background,
// interior borders, the icon font, whether label images are drawn inverted), plus the font
// operations and the pattern colour used for tiled backgrounds.
//
// There are two themes, light and dark, each a process-wide singleton, and one current theme
// shared by every editor in the process. Toggling swaps the current theme and posts
// "QSDUIThemeUpdatedNotification" (object: the window), on which the views redraw. The current
// theme also follows the user's stored interface choice (the effect's interface flag): see
// QSDInterfacePreference.h.
//
// Resources (the icon font "QSD-Icons-Regular.otf", the text fonts, the background images
// "noised-ottoman.jpg" and "noise_dark.png") come from the bundle that holds this code: the view
// bundle. Its fonts are registered when the first theme is built.
//
// Threads: the singletons are built once under a one-time guard; everything else runs on the main
// thread.
#pragma once
#include <AppKit/NSColor.h>
#include <AppKit/NSImage.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreText/CTFont.h>
#include <Foundation/NSNotificationCenter.h>

#include <string>

class NSWindow;

extern const NSNotificationName QSDUIThemeUpdatedNotification;

class QSDUITheme final : public NSObject {
public:
    static QSDUITheme* light();
    static QSDUITheme* dark();
    // The current theme; the light one until something changes it. The first call caches the
    // value-text fonts of 10, 14 and 16 points.
    static QSDUITheme* theme();
    // Dark when the current theme is light, else light; posts the update notification with the
    // window as object and answers the new current theme.
    static QSDUITheme* toggleThemeForWindow(NSWindow* window);
    // Makes the light or dark theme current; posts the update notification (object: the window)
    // only when that changes the current theme. Answers the current theme.
    static QSDUITheme* setCurrentThemeDarkForWindow(bool dark, NSWindow* window);
    // The icon font at `size`, loaded anew; null when the view bundle has no icon font.
    static Ref<NSFont> iconFontOfSizeNew(CGFloat size);

    // The bundle the resources come from: by default the bundle whose executable holds this code
    // (the view bundle; the main bundle when the editor is linked into a program). A program that
    // links the editor directly, as the tests do, points it at a view bundle before the first
    // theme is built.
    static CFBundleRef resourceBundle();
    static void setResourceBundle(CFBundleRef bundle);

    bool isDark() const { return _dark; }
    bool invertLabels() const { return _invertLabels; }
    // Whether a control's text keeps the colour its parameter gives (foregroundGivenSpecified):
    // the light theme keeps it; the dark theme writes control texts in its own text colour, as it
    // inverts the dark label images, since a parameter's colour is chosen to read on a light ground.
    bool useSpecifiedForeground() const { return _useSpecifiedForeground; }
    NSColor* textColor() const { return _textColor.get(); }
    NSColor* symbolColor() const { return _symbolColor.get(); }
    NSColor* backgroundColor() const { return _backgroundColor.get(); }
    // The tiled background image's pattern colour; the plain background colour when the bundle
    // lacks the image.
    NSColor* backgroundPattern() const { return _backgroundPattern.get(); }
    NSColor* interiorBorderColor() const { return _interiorBorderColor.get(); }
    // The icon font at 22 points; null when the view bundle has no icon font.
    NSFont* iconFont() const { return _iconFont.get(); }

    // The theme's own icon font when `size` is its size, else a new one of that size.
    Ref<NSFont> iconFontOfSize(CGFloat size) const;
    // Text holding anything beyond ASCII is an icon glyph: the icon font at `iconSize` (at `size`
    // when `iconSize` is 0). Otherwise the cached value-text font of that size, else
    // "HelveticaNeue-Medium" at `size`.
    Ref<NSFont> appropriateFontForValueSizeIconSize(const std::string& value, CGFloat size, CGFloat iconSize) const;
    Ref<NSFont> italicFontOfSize(CGFloat size) const;
    // The given colour when the theme uses specified foregrounds (both themes do), else textColor.
    NSColor* foregroundGivenSpecified(NSColor* color) const;
    // A new pattern colour tiled from "noised-ottoman.jpg", whatever the theme; null without the
    // image.
    Ref<CGColor> newBackgroundPattern() const;

    explicit QSDUITheme(bool dark);

private:
    bool _dark;
    bool _invertLabels;
    bool _useSpecifiedForeground;
    Ref<NSImage> _backgroundTile;  // the image the background pattern tiles; null without it
    Ref<NSColor> _textColor, _symbolColor, _backgroundColor, _backgroundPattern, _interiorBorderColor;
    Ref<NSFont> _iconFont;
};

// The font `name`.otf of the view bundle's resources at `size` (its first face); null when the
// file or a face is missing.
Ref<NSFont> ExternalFontNamed(const std::string& name, CGFloat size);

// A coloured pattern whose cell is the image's bitmap at its pixel size, tiled at constant spacing
// with steps of the image's width and height, at alpha 1; null without an image.
Ref<CGColor> CreateCGColorWithPatternFromNSImage(const NSImage* image);
