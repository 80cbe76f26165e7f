/*
 * Turns step lists into 3D transforms scaled to a layer's size and animates a view's layer between
 * two of them. QSDTransformFromArray folds the steps in order onto the identity;
 * QSDAnimateViewToFromDuration builds both ends before committing the target as the model value.
 */
#include "panels/QSDTransformAnimation.h"

#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CATransaction.h>

#include <cmath>

namespace {

double numberAt(const NSArray* step, NSUInteger index) {
    const auto* number = dynamic_cast<const NSNumber*>(step->objectAtIndex(index));
    // A non-number entry counts as 0.
    return number ? number->doubleValue() : 0;
}

}  // namespace

CATransform3D QSDTransformFromArray(const NSArray* steps, const CALayer* layer) {
    if (!steps) return layer ? layer->transform() : CATransform3D{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const CGSize size = layer ? layer->bounds().size : CGSize{0, 0};
    CATransform3D t = CATransform3DIdentity;
    for (const Ref<NSObject>& object : steps->objects()) {
        const auto* step = dynamic_cast<const NSArray*>(object.get());
        const auto* name = step ? dynamic_cast<const NSString*>(step->objectAtIndex(0)) : nullptr;
        // Steps that are not arrays or lack a string name are skipped.
        if (!name) continue;
        if (name->string() == "translate") {
            // The product in double precision, whole points taken in single precision.
            const float tx = std::floor((float)(numberAt(step, 1) * size.width));
            // floor rounds toward negative infinity: fx −0.25 with width 301 gives −75.25, hence
            // −76; fx 0.5 gives 150.
            const float ty = std::floor((float)(numberAt(step, 2) * size.height));
            t = CATransform3DTranslate(t, tx, ty, 0);
        } else if (name->string() == "scale") {
            t = CATransform3DScale(t, numberAt(step, 1), numberAt(step, 2), 1);
        }
    }
    return t;
}

void QSDAnimateViewToFromDuration(NSView* view, const NSArray* target, const NSArray* start, NSTimeInterval duration) {
    if (!view) return;
    CALayer* layer = view->layer();
    // Both ends first: no start steps means where the layer stands now.
    const CATransform3D to = QSDTransformFromArray(target, layer);
    // `from` must be computed before the model value is set; otherwise a missing start would read
    // the target rather than the previous transform.
    const CATransform3D from = QSDTransformFromArray(start, layer);
    CATransaction::begin();
    // Disabling actions stops the layer from starting its own implicit animation on top of the
    // explicit one.
    CATransaction::setDisableActions(true);
    layer->setTransform(to);
    CATransaction::commit();
    Ref<CABasicAnimation> animation = CABasicAnimation::animationWithKeyPath("transform");
    animation->duration = duration;
    animation->fromValue = from;
    animation->toValue = to;
    animation->timingFunction = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    animation->removedOnCompletion = true;
    // Using the "transform" key replaces any transform animation still running on the layer.
    layer->addAnimationForKey(animation.get(), "transform");
}
