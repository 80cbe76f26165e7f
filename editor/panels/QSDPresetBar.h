// QSDPresetBar: the strip along the bottom of the editor. The preset chooser sits in the middle,
// undo and redo at the left, and a dashed line runs along its top edge. The bar only owns its
// controls: the controller wires them (the chooser to its preset handling, the buttons to undo and
// redo) and tells the bar when the values no longer match the chosen preset.
//
// The save and more buttons are made but never shown; the controller still gives them targets and
// uses more as the presets drawer's toggle.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSView.h>

#include "controls/QSDParameterControl.h"
#include "controls/QSDSymbolButton.h"
#include "model/QSDPresets.h"

class QSDPresetBar final : public NSView {
public:
    // Without presets there is no chooser; the buttons are made all the same.
    QSDPresetBar(NSRect frame, QSDPresets* presets);

    QSDParameterControl* presetControl() const { return _presetControl.get(); }
    QSDSymbolButton* undo() const { return _undo.get(); }
    QSDSymbolButton* redo() const { return _redo.get(); }
    QSDSymbolButton* save() const { return _save.get(); }
    QSDSymbolButton* more() const { return _more.get(); }

    // Shows the chosen preset's name as no longer exact (or exact again).
    bool dirty() const { return _dirty; }
    void setDirty(bool dirty);

    void drawRect(NSRect dirtyRect) override;

    // Glyphs of the icon font.
    static constexpr const char* kUndoGlyph = "\uE110";
    static constexpr const char* kRedoGlyph = "\uE111";
    static constexpr const char* kSaveGlyph = "\uE10D";
    static constexpr const char* kMoreGlyph = "\uE118";

private:
    Ref<QSDParameterControl> _presetControl;
    Ref<QSDSymbolButton> _undo, _redo, _save, _more;
    bool _dirty = false;
};
