/*
 * Shows one clump's parameter controls, labels and interior hairlines. setUp builds the grid
 * layout over the inset bounds and makes one control per parameter; it adds as subviews only the
 * controls that are not displaced, and keeps all of them for the controller. Dimming keeps a set
 * of priority holds and passes each request on, staggered, to the control subviews. Drawing reads
 * the layout's labeled frames and edges, and the view redraws on theme notifications.
 */
#include "panels/QSDClumpView.h"

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSGraphicsContext.h>

#include <cmath>

#include "drawing/QSDBase64Decoder.h"
#include "drawing/QSDLabelDrawing.h"
#include "drawing/QSDUITheme.h"
#include "panels/QSDClumpsView.h"

namespace {

int64_t insetOf(const QSDClump* clump, const char* key) {
    // A null clump, or one without an inset, insets that axis by zero.
    return clump && clump->inset() ? QSDReadInteger(clump->inset(), key) : 0;
}

void drawLabel(const std::string& text, NSRect rect) {
    // A label text that does not decode to an image draws nothing.
    if (Ref<NSImage> image = QSDImageFromBase64String(text)) DrawLabelImage(image.get(), rect);
}

}  // namespace

Ref<QSDClumpView> QSDClumpView::clumpViewWithFrameClump(NSRect frame, QSDClump* clump) {
    Ref<QSDClumpView> view = make<QSDClumpView>(frame, clump);
    view->setUp();
    return view;
}

QSDClumpView::QSDClumpView(NSRect frame, QSDClump* clump) : NSView(frame), _clump(clump) {
    // Controls and labels may reach past the view's bounds without being clipped.
    layer()->setMasksToBounds(false);
}

// Removes the theme observer that setUp registered.
QSDClumpView::~QSDClumpView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void QSDClumpView::setUp() {
    // The flag turns a second call into a no-op, so the controls and the observer are never made
    // twice.
    if (_setUp) return;
    _setUp = true;
    _layout = layoutForClumpInRect(_clump.get(), useableRect());
    _edges = _layout->edges();
    if (_clump) {
        for (const Ref<QSDParameter>& parameter : _clump->parameters()) {
            const bool displaced = parameter->displacedFrame().has_value();
            // Displaced controls are placed elsewhere by the controller.
            const NSRect frame = displaced ? parameter->displacedRect() : frameForParameter(parameter.get());
            // Every control is made and listed for the controller; only the ones that are not
            // displaced become subviews here.
            Ref<QSDParameterControl> control = make<QSDParameterControl>(frame, NSZeroRect, parameter.get());
            control->setClumpView(this);
            if (!displaced) addSubview(control.get());
            _parameterControls.push_back(control);
        }
    }
    NSNotificationCenter::defaultCenter()->addObserverSelectorNameObject(this, QSD_SELECTOR(QSDClumpView, themeUpdated),
                                                                         QSDUIThemeUpdatedNotification, nullptr);
}

void QSDClumpView::themeUpdated(NSNotification*) { setNeedsDisplay(true); }

NSRect QSDClumpView::frameForParameter(const QSDParameter* parameter) const {
    if (!_layout || !parameter) return NSZeroRect;
    // The frame comes from the parameter's index in its clump, not from its place in the parameter
    // list.
    return _layout->frameForIndex(parameter->indexInClump());
}

NSRect QSDClumpView::useableRect() const { return useableRectForClumpInBounds(_clump.get(), bounds()); }

NSRect QSDClumpView::useableRectForClumpInBounds(const QSDClump* clump, NSRect bounds) {
    return NSInsetRect(bounds, (CGFloat)insetOf(clump, "x"), (CGFloat)insetOf(clump, "y"));
}

Ref<QSDPluginLayout> QSDClumpView::layoutForClumpInRect(const QSDClump* clump, NSRect useable) {
    // Without a clump, the layout gets no layout description, a count of zero and no constraints.
    const int64_t count = clump ? (int64_t)clump->parameters().size() : 0;
    return QSDPluginLayout::layoutForLayoutBoundsCountConstraints(clump ? clump->computedLayout() : nullptr, useable,
                                                                  count, clump ? clump->layoutConstraints() : nullptr);
}

void QSDClumpView::dimControl(QSDParameterControl* control, bool dimmed, double delay, uint32_t priority) {
    control->setDimmedDelayPriority(dimmed, delay, priority);
}

void QSDClumpView::setDimmedDelayPriority(bool dimmed, double delay, uint32_t priority) {
    if (dimmed)
        _dimHolds.insert(priority);
    else
        _dimHolds.erase(priority);
    // Holds form a set, so two dims at one priority are undone by a single undim; holds {1, 2}
    // minus 1 leave {2}, and the view stays dimmed.
    _dimmed = !_dimHolds.empty();
    // The controls keep their own holds, so every request reaches them.
    double controlDelay = delay;
    // The loop runs over a copy of the subview list, so subview changes during dimming do not
    // disturb it.
    for (const Ref<NSView>& subview : std::vector<Ref<NSView>>(subviews())) {
        auto* control = dynamic_cast<QSDParameterControl*>(subview.get());
        if (!control) continue;
        // With a delay of 0.1, the first three controls start at 0.1, 0.12 and 0.14 s. Controls
        // that are not subviews of this view are not reached.
        dimControl(control, dimmed, controlDelay, priority);
        controlDelay += kDimmingStagger;
    }
    // The alpha is set through the animator on every call, whether the request dims or undims.
    animator()->setAlphaValue(_dimmed ? kDimmedAlpha : 1.0);
}

void QSDClumpView::drawLabels(CGContextRef context) {
    // The main label uses the layout's frame tagged "x"; without a layout, every label goes to the
    // zero rectangle.
    const NSRect label = _layout ? _layout->frameLabeled("x") : NSZeroRect;
    if (_clump->label()) drawLabel(*_clump->label(), label);
    CGContextSetFillColorWithColor(context, QSDCGColor(QSDUITheme::theme()->interiorBorderColor()));
    if (const auto& border = _clump->labelBorder()) {
        // The border spec is copied into a vector of long for the border drawer.
        const std::vector<long> edges(border->begin(), border->end());
        QSDBorderRectWithBorderSpec(context, &edges, label);
    }
    if (NSDictionary* tagged = _clump->taggedLabels())
        for (const auto& [tag, text] : tagged->entries())
            if (const auto* string = dynamic_cast<const NSString*>(text.get()))
                drawLabel(string->string(), _layout ? _layout->frameLabeled(tag) : NSZeroRect);
}

void QSDClumpView::drawRect(NSRect) {
    if (!_clump) return;
    CGContextRef context = NSGraphicsContext::currentContext()->CGContext();
    drawLabels(context);
    // Labels are drawn even when interior borders are off; the hairlines also need the edges from
    // setUp.
    if (!_clump->showInteriorBorders() || !_edges) return;
    // The edges were laid out in the usable rectangle: they move by half the clump's insets.
    const NSRect u = useableRect();
    // With bounds at the origin and insets of 8 and 6, the usable rectangle starts at (8, 6), so
    // the hairlines move by (4, -3).
    const CGFloat hx = u.origin.x * 0.5, hy = u.origin.y * 0.5;
    // The color is read from the current theme on each draw, so a theme change shows after
    // themeUpdated asks for a redraw.
    Ref<NSColor> lines = QSDUITheme::theme()->textColor()->colorWithAlphaComponent(0.2);
    CGContextSetFillColorWithColor(context, QSDCGColor(lines.get()));
    QSDFillEdges(context, _edges.get(), hx, -hy);
}
