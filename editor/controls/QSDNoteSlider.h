// QSDNoteSlider: the value control of the NoteSlider type. It lays out the parameter's cue symbols
// (icon glyphs, for instance note values) at the relative places given by "cueSymbolPositions" (a
// row, a staircase) and lets the user pick one; the value is the picked symbol's index. The chosen
// symbol is tinted and fully opaque, the others faded; the focus outline encloses its column.
//
// A press selects the symbol under the pointer; a drag selects whatever symbol it passes over,
// or with the fine key (Command, Control on Linux) whichever column the pointer is in, whatever its
// height. A value beyond the symbols shows the nearest one; a parameter without symbols shows
// nothing and ignores the pointer.
//
// Threads: main thread only.
#pragma once
#include <QuartzCore/CATextLayer.h>

#include <vector>

#include "controls/QSDFloatControl.h"

class QSDNoteSlider : public QSDFloatControl {
public:
    QSDNoteSlider(NSRect frame, QSDParameter* parameter);

    // The bounds less 6 points left and right and 40 at the top and bottom, moved 2 to the right.
    CGRect availableRect() const;
    void setFloatValue(float value) override;
    void setHighlit(bool highlit) override;
    // Moves the selection frame and the focus outline to the column of the symbol frame `r`.
    void positionSelectionWithReferenceFrame(CGRect r);
    // Selects the symbol under the pointer (with `columnOnly`, in the pointer's column).
    void selectIndexFromEvent(NSEvent* event, bool columnOnly = false);

    void handleMouseDownWithEventGranularities(NSEvent* event, QSDGranularities g) override;
    void handleMouseDraggedWithEventGranularities(NSEvent* event, QSDGranularities g) override;
    void viewDidChangeBackingProperties() override;

    const std::vector<Ref<CATextLayer>>& symbols() const { return _symbols; }
    CALayer* selection() const { return _selection.get(); }
    // The index the value shows (clamped to the symbols), or -1 without symbols.
    int selectedIndex() const;

private:
    std::vector<Ref<CATextLayer>> _symbols;
    Ref<CALayer> _selection;
};
