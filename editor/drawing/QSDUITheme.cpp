/*
 * Builds the two appearance singletons and keeps track of the one that is current. Each theme's
 * constructor first registers the resource bundle's fonts, once per process. It then derives every
 * colour and flag from its single dark flag and loads its background tile and icon font from the
 * resource bundle. theme() picks the light theme on first use and fills the shared value-font
 * cache from it. toggling swaps the shared current pointer and posts the update notification.
 * Every resource lookup goes through resourceBundle(), so a bundle set after the first theme is
 * built does not change fonts that are already registered.
 */
#include "drawing/QSDUITheme.h"

#include "drawing/QSDBundleResources.h"

#include <AppKit/NSWindow.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>

const NSNotificationName QSDUIThemeUpdatedNotification = "QSDUIThemeUpdatedNotification";

namespace {

constexpr const char* kIconFontName = "QSD-Icons-Regular";
constexpr CGFloat kIconFontSize = 22;
constexpr std::array<CGFloat, 3> kValueFontSizes = {10, 14, 16};

std::atomic<CFBundleRef> gResourceBundle{nullptr};
QSDUITheme* gCurrent = nullptr;
std::array<Ref<NSFont>, 3> gValueFonts;

// The build leaves each texture decoded beside it as a pixel file: read without decoding, the same
// pixels. A bundle without one has its texture decoded.
Ref<NSImage> bundleImage(const char* name, const char* type) {
    // Tries the resource of kind "pixels" first and then the one of the given type, skipping any
    // kind whose path is empty. The first image that loads wins; with neither, the result is null.
    for (const char* kind : {"pixels", type}) {
        const std::string path = QSDBundleResourcePath(QSDUITheme::resourceBundle(), name, kind);
        if (Ref<NSImage> image = path.empty() ? nullptr : NSImage::imageWithContentsOfFile(path)) return image;
    }
    return nullptr;
}

// The text system uses only registered font files: the view bundle's fonts (the Helvetica Neue
// stand-ins and the icon font) are registered once, before any theme asks for a font. The build
// leaves fontconfig's cache of the Resources folder in the bundle's "FontCache" folder, beside
// Resources, so the files need not be read while the cache holds.
void registerBundleFonts() {
    static std::once_flag once;
    // The once flag is spent even when the folder is empty, because the lambda returns normally. A
    // later setResourceBundle therefore never registers fonts.
    std::call_once(once, [] {
        const std::string folder = QSDBundleResourcesFolderPath(QSDUITheme::resourceBundle());
        if (folder.empty()) return;
        // The cache folder is the sibling of the resources folder: for ".../Resources" it is
        // ".../FontCache".
        QSDRegisterFontsInDirectory(folder, (std::filesystem::path(folder).parent_path() / "FontCache").string());
    });
}

// Any byte of 0x80 or above makes the text non-ASCII, so every byte of a multi-byte UTF-8 glyph
// counts. Empty text counts as ASCII.
bool isASCII(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

const int kCodeAnchor = 0;  // an address inside this code, to find the bundle that holds it

}  // namespace

CFBundleRef QSDUITheme::resourceBundle() {
    // A bundle set explicitly wins on every call. Otherwise the bundle holding kCodeAnchor is
    // looked up once, on first need, and kept.
    if (CFBundleRef set = gResourceBundle.load()) return set;
    static CFBundleRef const own = QSDCFBundleGetBundleContainingAddress(&kCodeAnchor);
    return own;
}

void QSDUITheme::setResourceBundle(CFBundleRef bundle) { gResourceBundle.store(bundle); }

// Dark inverts labels and drops specified foregrounds; light does neither.
QSDUITheme::QSDUITheme(bool dark) : _dark(dark), _invertLabels(dark), _useSpecifiedForeground(!dark) {
    registerBundleFonts();
    _textColor = NSColor::colorWithCalibratedWhiteAlpha(dark ? 1.0 : 0.1, 1);
    _symbolColor = NSColor::colorWithCalibratedWhiteAlpha(dark ? 0.5 : 0.4, 1);
    _backgroundColor = NSColor::colorWithCalibratedWhiteAlpha(dark ? 0.0 : 1.0, 1);
    _interiorBorderColor =
        dark ? NSColor::colorWithCalibratedWhiteAlpha(1.0, 0.3) : NSColor::colorWithCalibratedWhiteAlpha(0.0, 0.2);
    _backgroundTile = dark ? bundleImage("noise_dark", "png") : bundleImage("noised-ottoman", "jpg");
    // Without a tile, the pattern falls back to the plain background colour, so backgroundPattern
    // is never left unset by a missing image.
    _backgroundPattern = _backgroundTile ? NSColor::colorWithPatternImage(_backgroundTile.get()) : _backgroundColor;
    _iconFont = iconFontOfSizeNew(kIconFontSize);
}

QSDUITheme* QSDUITheme::light() {
    // Built on the first call through a function-local static, which C++ initialises once even
    // with concurrent callers.
    static QSDUITheme* const theme = make<QSDUITheme>(false).leak();
    return theme;
}

QSDUITheme* QSDUITheme::dark() {
    static QSDUITheme* const theme = make<QSDUITheme>(true).leak();
    return theme;
}

QSDUITheme* QSDUITheme::theme() {
    if (!gCurrent) {
        gCurrent = light();
        // While this loop runs, gValueFonts is still empty, so each lookup of the ASCII text "1"
        // falls through to the named font. For 14, HelveticaNeue-Medium at 14 is cached. This
        // happens only once, because gCurrent never becomes null again.
        for (size_t i = 0; i < kValueFontSizes.size(); ++i)
            gValueFonts[i] = gCurrent->appropriateFontForValueSizeIconSize("1", kValueFontSizes[i], 0);
    }
    return gCurrent;
}

QSDUITheme* QSDUITheme::toggleThemeForWindow(NSWindow* window) {
    // Calling theme() first makes sure the current theme and the font cache exist. The comparison
    // is by pointer with the dark singleton.
    QSDUITheme* next = theme() == dark() ? light() : dark();
    gCurrent = next;
    NSNotificationCenter::defaultCenter()->postNotificationNameObject(QSDUIThemeUpdatedNotification, window);
    return next;
}

QSDUITheme* QSDUITheme::setCurrentThemeDarkForWindow(bool isDark, NSWindow* window) {
    // When the current theme already matches, nothing is posted.
    if (theme()->isDark() != isDark) return toggleThemeForWindow(window);
    return gCurrent;
}

Ref<NSFont> QSDUITheme::iconFontOfSizeNew(CGFloat size) { return ExternalFontNamed(kIconFontName, size); }

Ref<NSFont> QSDUITheme::iconFontOfSize(CGFloat size) const {
    // Only an exact point-size match reuses the theme's font: 22 reuses it, 21 loads a new one.
    if (_iconFont && _iconFont->pointSize() == size) return _iconFont;
    return iconFontOfSizeNew(size);
}

Ref<NSFont> QSDUITheme::appropriateFontForValueSizeIconSize(const std::string& value, CGFloat size,
                                                            CGFloat iconSize) const {
    // An iconSize of 0 means "use size": non-ASCII text at size 14 with iconSize 0 gets the icon
    // font at 14.
    if (!isASCII(value)) return iconFontOfSize(iconSize != 0 ? iconSize : size);
    // Only exact sizes 10, 14 and 16 hit the cache; size 12 gets a new font.
    for (size_t i = 0; i < kValueFontSizes.size(); ++i)
        if (size == kValueFontSizes[i] && gValueFonts[i]) return gValueFonts[i];
    return NSFont::fontWithNameSize("HelveticaNeue-Medium", size);
}

Ref<NSFont> QSDUITheme::italicFontOfSize(CGFloat size) const {
    return NSFont::fontWithNameSize("HelveticaNeue-Italic", size);
}

NSColor* QSDUITheme::foregroundGivenSpecified(NSColor* color) const {
    // The dark theme ignores the argument and answers its own text colour.
    return _useSpecifiedForeground ? color : _textColor.get();
}

Ref<CGColor> QSDUITheme::newBackgroundPattern() const {
    // The light theme's tile, decoded once with that theme.
    return CreateCGColorWithPatternFromNSImage(light()->_backgroundTile.get());
}

Ref<NSFont> ExternalFontNamed(const std::string& name, CGFloat size) {
    const std::string path = QSDBundleResourcePath(QSDUITheme::resourceBundle(), name, "otf");
    if (path.empty()) return nullptr;
    // Only the first descriptor in the file is used.
    auto descriptors = CTFontManagerCreateFontDescriptorsFromURL(path);
    if (descriptors.empty() || !descriptors.front()) return nullptr;
    return CTFontCreateWithFontDescriptor(descriptors.front().get(), size);
}

Ref<CGColor> CreateCGColorWithPatternFromNSImage(const NSImage* image) {
    if (!image) return nullptr;
    // The const is cast away only because the pattern-colour call takes a mutable image.
    Ref<NSColor> pattern = NSColor::colorWithPatternImage(const_cast<NSImage*>(image));
    return pattern ? Ref<CGColor>(pattern->cgColorValue()) : nullptr;
}
