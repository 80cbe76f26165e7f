// QSDToggleControl: every value of a parameter side by side as a short word, the selected one
// boxed. Pressing on a word selects it; a two-valued toggle also flips with a quick click
// anywhere on it, and a press held for 0.2 s selects the word pressed on.
//
// A toggle with a single word (a switch named by its function: "Mono", "Dim") shows that word as
// the whole control: boxed and clear while the switch is on, plain and faded while it is off. Any
// click flips it, and the word is never clipped, however narrow the control.
//
// Threads: main thread only.
#pragma once
#include <QuartzCore/CATextLayer.h>

#include <vector>

#include "controls/QSDFloatControl.h"

class QSDUITheme;

class QSDToggleControl final : public QSDFloatControl {
public:
    QSDToggleControl(NSRect frame, QSDParameter* parameter);
    ~QSDToggleControl() override;

    // Selects (boxes) the word of a whole-number value.
    void setFloatValue(float value) override;
    void setHighlit(bool highlit) override;

    void handleMouseDownWithEventGranularities(NSEvent* event, QSDGranularities granularities) override;
    void handleMouseDraggedWithEventGranularities(NSEvent* event, QSDGranularities granularities) override;
    void handleMouseUpWithEventGranularities(NSEvent* event, QSDGranularities granularities) override;
    // Selects the word under the pointer's x (its height does not matter).
    void toggleDraggedToPointFromEvent(NSEvent* event);

    const std::vector<Ref<CATextLayer>>& values() const { return _values; }
    CALayer* selected() const { return _selected.get(); }
    // The toggle shows one word that stands for "on".
    bool isSingleWord() const { return _values.size() == 1; }

    // How long a press on a two-valued toggle waits before it selects the word under it.
    static constexpr NSTimeInterval kHoldDelay = 0.2;

private:
    void layOut();
    // Writes the words in the current theme's colour for them (once per theme).
    void colourWords();
    void placeSelectionAround(CGRect cell);

    std::vector<Ref<CATextLayer>> _values;
    bool _didDrag = false;
    bool _caughtUp = false;
    Ref<CALayer> _selected;
    const QSDUITheme* _wordsTheme = nullptr;  // the theme the words were last coloured for
};
