// QSDSymbolButton: the editor's small round icon button. One glyph of the icon font on a clear
// ground, with a dark circle behind it (the spotlight) that marks the selected state (an open
// drawer) and can flash briefly to draw attention. It sends its action on the press, with a short
// swell of the glyph; a disabled button shows a faint glyph and ignores presses.
//
// A button made without a colour sits on the editor's own ground: its glyph takes the theme's
// text colour and its spotlight a shade that stands out in that theme, and both follow a theme
// change. A button made with a colour (on a ground of its creator's, as in the power box) keeps
// it, on the dark spotlight.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSColor.h>
#include <AppKit/NSControl.h>
#include <QuartzCore/CATextLayer.h>

class NSNotification;

class QSDSymbolButton final : public NSControl {
public:
    QSDSymbolButton(NSRect frame, const std::string& glyph, CGFloat size, NSColor* color);
    ~QSDSymbolButton() override;

    // Shows `glyph` in `color`, or in the button's own colour when none is given (the given one
    // is not kept).
    void resetGlyphColor(const std::string& glyph, NSColor* color);

    bool enabled() const { return isEnabled(); }
    void setEnabled(bool enabled) override;
    bool selected() const { return _selected; }
    void setSelected(bool selected);
    // Shows the spotlight for a quarter of a second (a selected button blinks); a second flash
    // restarts it.
    void flash();
    static constexpr const char* kFlashKey = "flash";

    bool acceptsFirstMouse(NSEvent*) override { return true; }
    void mouseDown(NSEvent* event) override;

    CATextLayer* glyph() const { return _glyph.get(); }
    CALayer* spotlight() const { return _spotlight.get(); }
    CGFloat size() const { return _size; }

    void themeDidChange(NSNotification* notification);

private:
    Ref<NSColor> glyphColour() const;
    void colourSpotlight();

    CGFloat _size;
    Ref<NSColor> _color;  // null: the theme's
    bool _selected = false;
    std::string _shown;  // the glyph shown now
    Ref<CATextLayer> _glyph;
    Ref<CALayer> _spotlight;
};
