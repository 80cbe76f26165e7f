// QSDClumpView: one clump (a named group of parameters). It makes one parameter control per
// parameter, places each by the clump's own grid layout, draws the clump's label with its border,
// any tagged labels and, if the clump asks, hairlines along the interior edges of its layout. It
// dims itself and its controls when a side-effect rule or the power switch says so.
//
// Two-phase construction: make the view, then call setUp(), which builds the layout and the
// controls through useableRect() and frameForParameter(), so a subclass's versions (the power
// box's) take effect. clumpViewWithFrameClump() does both.
//
// Dimming keeps one hold per priority: the view stays dimmed while any reason to dim it remains,
// so a clump switch that is on never undims a view that the power switch keeps dimmed. Each
// control keeps its own holds as well.
//
// Ownership: the view keeps its clump and, until the controller takes them over, its controls;
// a control's link back to its clump view is weak.
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSView.h>
#include <Foundation/NSNotificationCenter.h>

#include <set>

#include "controls/QSDParameterControl.h"
#include "drawing/QSDPluginLayout.h"
#include "model/QSDClump.h"
#include "model/QSDParameter.h"

class QSDClumpView : public NSView {
public:
    // Dimmed views fade to this alpha.
    static constexpr CGFloat kDimmedAlpha = 0.5;
    // Each following control starts dimming this much later.
    static constexpr double kDimmingStagger = 0.02;

    // Both phases: the view, then its layout and controls.
    static Ref<QSDClumpView> clumpViewWithFrameClump(NSRect frame, QSDClump* clump);

    // The first phase only: stores the clump; setUp() must follow.
    QSDClumpView(NSRect frame, QSDClump* clump);
    ~QSDClumpView() override;
    // The second phase: the layout over useableRect(), one control per parameter at
    // frameForParameter() (or its displaced frame), and the theme observer. Runs once.
    virtual void setUp();

    virtual void themeUpdated(NSNotification* notification);
    // The layout's frame of the parameter's index in the clump; the zero rectangle without a layout.
    virtual NSRect frameForParameter(const QSDParameter* parameter) const;
    // The bounds inset by the clump's inset ("x" horizontally, "y" vertically; 0 when absent).
    virtual NSRect useableRect() const;
    // The same for any clump and bounds, and the clump's grid over such a rectangle for its
    // parameter count (the default grid without a clump): what setUp() lays the controls out with.
    static NSRect useableRectForClumpInBounds(const QSDClump* clump, NSRect bounds);
    static Ref<QSDPluginLayout> layoutForClumpInRect(const QSDClump* clump, NSRect useable);
    void drawRect(NSRect dirtyRect) override;

    // Dims (or undims) the view and every parameter control among its subviews, the controls one
    // after another from `delay` in steps of 0.02 s. The view stays dimmed while any priority
    // still holds it.
    void setDimmedDelayPriority(bool dimmed, double delay, uint32_t priority);
    bool dimmed() const { return _dimmed; }
    // Only stores the flag (nothing changes on screen).
    void setDimmed(bool dimmed) { _dimmed = dimmed; }
    const std::set<uint32_t>& dimHolds() const { return _dimHolds; }

    QSDClump* clump() const { return _clump.get(); }
    // The controls made for the clump, in parameter order; the controller takes them over and
    // empties the list.
    std::vector<Ref<QSDParameterControl>>& parameterControls() { return _parameterControls; }
    NSArray* edges() const { return _edges.get(); }
    QSDPluginLayout* layout() const { return _layout.get(); }

protected:
    // One control's share of a dimming request (a seam for tests of the staggered delays).
    virtual void dimControl(QSDParameterControl* control, bool dimmed, double delay, uint32_t priority);
    // The clump's label, its border and the tagged labels.
    void drawLabels(CGContextRef context);

private:
    bool _dimmed = false;
    bool _setUp = false;
    std::set<uint32_t> _dimHolds;
    Ref<QSDClump> _clump;
    std::vector<Ref<QSDParameterControl>> _parameterControls;
    Ref<NSArray> _edges;
    Ref<QSDPluginLayout> _layout;
};
