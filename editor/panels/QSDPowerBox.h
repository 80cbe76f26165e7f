// QSDPowerBox: the narrow panel at the editor's right edge, filled with the plug-in's colour. The
// power switch and any other parameter of global scope sit in a strip above a column of icon
// buttons (advanced controls, manual, logo) near the bottom; the clump's other controls follow
// its own layout; the plug-in's logo stamp sits at the very top, and the controller places the
// plug-in's sketch between the power strip and the logo. A secondary click anywhere offers the
// logo's "About" menu.
//
// A clump view with its own usable area, control frames and drawing: made in two phases like its
// base (powerBoxWithFrameClumpHasAdvanced does both), so the base's setUp already places the
// controls of global scope in the power strip.
//
// Ownership: the metadata is weak (the configuration keeps it); the buttons and the logo stamp
// are subviews.
//
// Threads: main thread only.
#pragma once
#include "controls/QSDLogoStamp.h"
#include "controls/QSDSymbolButton.h"
#include "model/QSDMetadata.h"
#include "panels/QSDClumpView.h"

// The part of a power box's bounds that holds controls: 4 points in from either side, the lowest
// 198 points (164 without advanced controls, never more than there is), made whole and lifted by 8.
NSRect QSDPowerBoxUseableRect(NSRect rect, bool hasAdvanced);

// A shadowed separator line along one side of `rect` (edge codes as the platform's rectangle
// edges: 0 left/min x, 1 bottom/min y, 2 right/max x, 3 top/max y).
void QSDFillGenericHeaderFooterOnEdge(CGContextRef context, int edge, CGRect rect);

class QSDPowerBox : public QSDClumpView {
public:
    static constexpr const char* kGearGlyph = "\uE118";  // shows or hides the advanced drawer
    static constexpr const char* kBookGlyph = "\uE105";  // opens the manual
    static constexpr const char* kLogoGlyph = "\uE10F";  // the maker's home page
    static constexpr CGFloat kPowerStripHeight = 62;

    // Both phases.
    static Ref<QSDPowerBox> powerBoxWithFrameClumpHasAdvanced(NSRect frame, QSDClump* clump, bool hasAdvanced);

    // The first phase: the usable area and the power strip; setUp() must follow.
    QSDPowerBox(NSRect frame, QSDClump* clump, bool hasAdvanced);
    ~QSDPowerBox() override;
    // The clump view's set-up, then the button column.
    void setUp() override;

    // Stores the metadata and redraws in its colour; the first call also makes the logo stamp.
    void setMetadata(QSDMetadata* metadata);
    QSDMetadata* metadata() const { return _metadata.get(); }

    // The power strip for a parameter of global scope, else the clump's layout.
    NSRect frameForParameter(const QSDParameter* parameter) const override;
    NSRect useableRect() const override;
    void themeUpdated(NSNotification* notification) override;
    void drawRect(NSRect dirtyRect) override;
    NSMenu* menuForEvent(NSEvent* event) override;

    // A new symbol button (22-point glyph, white at 0.9), added as a subview.
    Ref<QSDSymbolButton> btnWithFrameGlyph(NSRect frame, const std::string& glyph);
    // The logo's place: a square at the top as wide as the panel, inset by 6, lifted by 2.
    NSRect rPluginLogo() const;
    NSRect rPower() const { return _rPower; }
    bool hasAdvanced() const { return _hasAdvanced; }

    QSDSymbolButton* gear() const { return _gear.get(); }  // none without advanced controls
    QSDSymbolButton* book() const { return _book.get(); }
    QSDSymbolButton* logo() const { return _logo.get(); }
    QSDLogoStamp* logoStamp() const { return _logoStamp.get(); }

private:
    NSRect _rPower{};
    NSRect _buttonArea{};  // the usable area below the power strip
    bool _hasAdvanced;
    Weak<QSDMetadata> _metadata;
    Ref<QSDSymbolButton> _gear, _book, _logo;
    Ref<QSDLogoStamp> _logoStamp;
    Ref<NSMenu> _aboutMenu;  // the menu last handed out, kept while it shows
};
