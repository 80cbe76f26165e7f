// The controller's drawers: which one may be open, the drawer that waits for the presets drawer to
// close, and the presets drawer's own animation (the clumps view and the advanced drawer shrink to
// miniatures beside the preset list and grow back).
#include <AppKit/NSWindow.h>
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CATransaction.h>

#include "controller/QSDGenericUI.h"
#include "panels/QSDTransformAnimation.h"

namespace {

// Builds one transform step: the operation's name followed by its two operands as numbers, the
// form the lists below hand to QSDTransformFromArray and QSDAnimateViewToFromDuration.
Ref<NSArray> step(const char* name, double x, double y) {
    return make<NSArray>(
        std::vector<Ref<NSObject>>{make<NSString>(name), NSNumber::numberWithDouble(x), NSNumber::numberWithDouble(y)});
}

// The clumps view at half size in the upper-right quarter of the body.
const NSArray* mainMiniature() {
    // Built on the first call and held by the static Ref, so every call returns the same list and
    // the pointer stays valid.
    static const Ref<NSArray> steps =
        make<NSArray>(std::vector<Ref<NSObject>>{step("translate", 0.5, 0.5), step("scale", 0.5, 0.5)});
    return steps.get();
}

// The advanced drawer at half size in the lower-right quarter.
const NSArray* advancedMiniature() {
    static const Ref<NSArray> steps =
        make<NSArray>(std::vector<Ref<NSObject>>{step("translate", 0.5, 0), step("scale", 0.5, 0.5)});
    return steps.get();
}

const NSArray* identitySteps() {
    static const Ref<NSArray> steps = make<NSArray>(
        std::vector<Ref<NSObject>>{make<NSArray>(std::vector<Ref<NSObject>>{make<NSString>("identity")})});
    return steps.get();
}

// Sets the layer's transform directly; the callers do this inside a transaction with actions
// disabled, so the view jumps there. A null view is ignored.
void setTransformAtOnce(NSView* view, const NSArray* steps) {
    if (view) view->layer()->setTransform(QSDTransformFromArray(steps, view->layer()));
}

}  // namespace

// Animates the presentation only: when the fade ends the layer shows its own opacity again, so
// each caller sets that end value itself.
Ref<CABasicAnimation> QSDGenericUI::fadeAnimationFadingIn(bool fadingIn, NSTimeInterval duration) {
    Ref<CABasicAnimation> fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->fromValue = fadingIn ? 0.0 : 1.0;
    fade->toValue = fadingIn ? 1.0 : 0.0;
    fade->duration = duration;
    fade->timingFunction = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    return fade;
}

bool QSDGenericUI::toggleAdvancedDrawer() {
    if (!_advDrawer) return false;
    toggleDrawerForce(_advDrawer.get(), false);
    return true;
}

// Guarded by the preset bar, not the drawer: with a bar and no drawer, toggleDrawerForce gets
// null, falls to hideVisibleDrawersPresenting(nullptr), closes an open advanced drawer, and this
// still answers true.
bool QSDGenericUI::togglePresetsDrawer() {
    if (!_presetBar) return false;
    toggleDrawerForce(_presetDrawer.get(), false);
    return true;
}

// Three cases: an open drawer closes; a closed drawer other than the presets drawer, asked for
// while the presets drawer is open, waits for its fade-out to end; anything else opens once the
// others close. togglePresetsDrawer re-enters here with the visible presets drawer and takes the
// first branch.
void QSDGenericUI::toggleDrawerForce(QSDDrawerView* drawer, bool) {
    QSDDrawerView* presets = _presetDrawer.get();
    if (drawer && drawer->visible()) {
        drawer->toggleVisibility();
    } else if (drawer && drawer != presets && presets && presets->visible()) {
        // It opens once the presets drawer has finished closing.
        _waitingDrawer = drawer;
        togglePresetsDrawer();
    } else {
        hideVisibleDrawersPresenting(drawer);
    }
}

bool QSDGenericUI::hideAllDrawers() { return hideVisibleDrawersPresenting(nullptr); }

bool QSDGenericUI::hideVisibleDrawersPresenting(QSDDrawerView* drawer) {
    // The || stops at the first drawer closed, so the presets drawer is looked at only when the
    // advanced drawer was not closed.
    const bool hid =
        hideViewIfNotEqualToView(_advDrawer.get(), drawer) || hideViewIfNotEqualToView(_presetDrawer.get(), drawer);
    if (drawer && !drawer->visible()) {
        bringParameterControlIntoFocus(nullptr);
        drawer->toggleVisibility();
    }
    return hid;
}

bool QSDGenericUI::hideViewIfNotEqualToView(QSDDrawerView* view, QSDDrawerView* presenting) {
    // Opening the presets drawer turns an open advanced drawer into a miniature rather than closing it.
    if (!view || view == presenting || !view->visible()) return false;
    if (presenting && presenting == _presetDrawer.get() && view == _advDrawer.get()) return false;
    view->toggleVisibility();
    return true;
}

// Answering false stops the presets drawer's own change; its visibility is set by
// showPresetsDrawer and hidePresetsDrawer instead.
bool QSDGenericUI::canDrawerViewToggleVisibilityToVisibility(QSDDrawerView* drawer, bool visibility) {
    if (!drawer || drawer != _presetDrawer.get()) return true;
    if (visibility)
        showPresetsDrawer();
    else
        hidePresetsDrawer();
    return false;
}

void QSDGenericUI::showPresetsDrawer() {
    QSDPresetsDrawer* presets = _presetDrawer.get();
    QSDDrawerView* advanced = _advDrawer.get();
    // Removing pending animations ends a fade-out still running from hidePresetsDrawer; its
    // delegate call then reports unfinished and changes nothing.
    if (advanced) advanced->layer()->removeAllAnimations();
    presets->layer()->removeAllAnimations();
    // A fade-out cut short leaves the drawer transparent: showing starts from a clean slate, and
    // a drawer that waited for the old close no longer opens.
    _waitingDrawer = nullptr;
    presets->setVisible(true);
    // Rasterized while they move; animationDidStopFinished turns this off once the presets drawer
    // has closed.
    if (_clumpsView) _clumpsView->layer()->setShouldRasterize(true);
    if (_advClumpsView) _advClumpsView->layer()->setShouldRasterize(true);
    presets->shiftIntoView();
    if (advanced) advanced->shiftIntoView();

    // With actions disabled, the opacities and instant transforms below apply at once, and the
    // explicit animations added here start together.
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    presets->layer()->setOpacity(1);
    if (_clumpsView) _clumpsView->layer()->setOpacity(1);
    if (advanced) advanced->layer()->setOpacity(1);
    // An open advanced drawer animates from where it is to its miniature while the clumps view
    // jumps to its own and fades in; the drawer is then marked hidden and its toggle deselected.
    // Otherwise the clumps view animates and the closed advanced drawer appears as a miniature by
    // fading in.
    if (advanced && advanced->visible()) {
        QSDAnimateViewToFromDuration(advanced, advancedMiniature(), nullptr, kMiniatureDuration);
        if (_clumpsView) {
            setTransformAtOnce(_clumpsView.get(), mainMiniature());
            _clumpsView->layer()->addAnimationForKey(fadeAnimationFadingIn(true, kFadeInDuration).get(), "fadeIn");
        }
        advanced->setVisible(false);
        if (advanced->toggle()) advanced->toggle()->setSelected(false);
    } else {
        if (_clumpsView) QSDAnimateViewToFromDuration(_clumpsView.get(), mainMiniature(), nullptr, kMiniatureDuration);
        if (advanced) {
            setTransformAtOnce(advanced, advancedMiniature());
            advanced->layer()->addAnimationForKey(fadeAnimationFadingIn(true, kFadeInDuration).get(), "fadeIn");
        }
    }
    presets->layer()->addAnimationForKey(fadeAnimationFadingIn(true, kFadeInDuration).get(), "fadeIn");
    CATransaction::commit();
}

// One view grows back while the other fades out with the presets drawer. Normally the clumps view
// grows and the advanced drawer fades; when the advanced drawer waits to open, the roles swap, so
// it returns to full size and the clumps view fades.
void QSDGenericUI::hidePresetsDrawer() {
    QSDPresetsDrawer* presets = _presetDrawer.get();
    QSDDrawerView* advanced = _advDrawer.get();
    if (advanced) advanced->layer()->removeAllAnimations();
    presets->layer()->removeAllAnimations();
    presets->setVisible(false);
    NSView* moving = _clumpsView.get();
    NSView* fading = advanced;
    if (advanced && _waitingDrawer.get() == advanced) std::swap(moving, fading);
    if (moving) QSDAnimateViewToFromDuration(moving, identitySteps(), nullptr, kBackDuration);

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    Ref<CABasicAnimation> fadeOut = fadeAnimationFadingIn(false, kFadeOutDuration);
    // The same fade goes on up to two layers, so animationDidStopFinished may run twice; the first
    // run sets the presets drawer's opacity back to 1, and the check there stops the second.
    fadeOut->setDelegate(this);
    for (NSView* view : {fading, static_cast<NSView*>(presets)}) {
        if (!view) continue;
        // Set to 0 before the fade so the views stay invisible once it ends;
        // animationDidStopFinished restores 1.
        view->layer()->setOpacity(0);
        view->layer()->addAnimationForKey(fadeOut.get(), "fadeOut");
    }
    CATransaction::commit();
    // Keys go back to the controller's keyDown and performKeyEquivalent once the drawer closes.
    if (NSWindow* w = window()) w->makeFirstResponder(this);
}

void QSDGenericUI::animationDidStopFinished(CAAnimation*, bool finished) {
    QSDPresetsDrawer* presets = _presetDrawer.get();
    // A fade cut short (the drawer shown again, the editor closing) leaves everything as it is.
    if (!finished || !presets || _tornDown) return;
    // The drawer has been shown again, or an earlier run has already restored it.
    if (presets->layer()->opacity() > 0 || presets->visible()) return;
    QSDDrawerView* advanced = _advDrawer.get();
    QSDDrawerView* waiting = _waitingDrawer.get();
    // A waiting advanced drawer stays in view because it opens next.
    if (advanced && waiting != advanced) advanced->shiftOutOfView();
    presets->shiftOutOfView();
    if (_clumpsView) _clumpsView->layer()->setShouldRasterize(false);
    if (_advClumpsView) _advClumpsView->layer()->setShouldRasterize(false);

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    for (NSView* view :
         {static_cast<NSView*>(advanced), static_cast<NSView*>(_clumpsView.get()), static_cast<NSView*>(presets)}) {
        if (!view) continue;
        view->layer()->setTransform(CATransform3DIdentity);
        view->layer()->setOpacity(1);
    }
    CATransaction::commit();
    if (waiting) {
        // Cleared before the call so it cannot be made to wait again; with the presets drawer now
        // hidden, toggleDrawerForce opens it through hideVisibleDrawersPresenting.
        _waitingDrawer = nullptr;
        toggleDrawerForce(waiting, false);
    }
}

void QSDGenericUI::drawerDidTapMiniature(QSDDrawerView*, QSDMiniatureTap which) {
    if (which == QSDMiniatureTapMain)
        hideAllDrawers();
    else if (which == QSDMiniatureTapAdvanced)
        toggleAdvancedDrawer();
}
