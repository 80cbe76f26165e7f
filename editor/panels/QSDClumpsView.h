// QSDClumpsView: the background of a group of clumps. It fills its area with the theme's
// background pattern, draws hairlines along the interior edges of its layout and, for the advanced
// controls, a dashed outer border that bends around the HQ switch in its lower-left corner. The
// clump views are its subviews.
//
// The creator sets the layout, inset and border flag before the view is first shown; setting them
// does not redraw. The configuration is held weakly (the controller keeps it).
//
// Threads: main thread only.
#pragma once
#include <AppKit/NSView.h>
#include <Foundation/NSNotificationCenter.h>

#include "drawing/QSDPluginLayout.h"
#include "model/QSDConfig.h"

// Fills every segment of a layout's edge list as a half-point line moved by (dx, dy): a
// horizontal segment as a rectangle 0.5 high from its start, a vertical one 0.5 wide.
void QSDFillEdges(CGContextRef context, const NSArray* edges, CGFloat dx, CGFloat dy);

class QSDClumpsView : public NSView {
public:
    QSDClumpsView(NSRect frame, QSDConfig* config);
    ~QSDClumpsView() override;

    QSDConfig* config() const { return _config.get(); }
    void setConfig(QSDConfig* config) { _config = config; }
    QSDPluginLayout* layout() const { return _layout.get(); }
    void setLayout(QSDPluginLayout* layout) { _layout = layout; }
    CGFloat inset() const { return _inset; }
    void setInset(CGFloat inset) { _inset = inset; }
    bool drawOutsideBorder() const { return _drawOutsideBorder; }
    void setDrawOutsideBorder(bool draw) { _drawOutsideBorder = draw; }

    void themeUpdated(NSNotification* notification);
    void drawRect(NSRect dirtyRect) override;

    // The geometry of the outer border, in the view's coordinates (what drawRect strokes).
    // The border's rectangle: the bounds inset by half the inset, made whole, one point lower.
    NSRect outsideBorderRect() const;
    // The clear patch around the HQ switch: the circle the notch follows (k), and the ellipse
    // that is filled with the background (k grown by 10). Zero rectangles without HQ mode.
    NSRect notchCircleRect() const;
    // The dashed outline: the rectangle, or with HQ mode the rectangle notched around the switch.
    Ref<CGPath> outsideBorderPath() const;

private:
    bool _drawOutsideBorder = false;
    Weak<QSDConfig> _config;
    Ref<QSDPluginLayout> _layout;
    CGFloat _inset = 0;
};
