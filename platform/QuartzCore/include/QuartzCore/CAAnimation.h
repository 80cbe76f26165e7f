// Animations of layer properties: timing curves, basic animations (from, to, duration,
// autoreverse, repeat, fill, removal on completion, a stop delegate) and the values they carry.
#pragma once
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGPath.h>
#include <QuartzCore/CATransform3D.h>

#include <cmath>
#include <string>
#include <variant>

// An animatable value: a number, point, size, rectangle, transform, colour or path. Two values of
// the same kind interpolate; anything else jumps at the end.
using CAValue = std::variant<std::monostate, double, CGPoint, CGSize, CGRect, CATransform3D, Ref<CGColor>, Ref<CGPath>>;
CAValue QSDCAValueInterpolate(const CAValue& from, const CAValue& to, double t);
// Whether QSDCAValueInterpolate blends the two values (rather than jumping at the end).
bool QSDCAValueCanInterpolate(const CAValue& from, const CAValue& to);

typedef std::string CAMediaTimingFunctionName;
extern const CAMediaTimingFunctionName kCAMediaTimingFunctionLinear;
extern const CAMediaTimingFunctionName kCAMediaTimingFunctionEaseIn;
extern const CAMediaTimingFunctionName kCAMediaTimingFunctionEaseOut;
extern const CAMediaTimingFunctionName kCAMediaTimingFunctionEaseInEaseOut;
extern const CAMediaTimingFunctionName kCAMediaTimingFunctionDefault;

// A cubic Bézier from (0, 0) to (1, 1) with two control points, mapping time to progress.
class CAMediaTimingFunction final : public NSObject {
public:
    CAMediaTimingFunction(float c1x, float c1y, float c2x, float c2y) : _c{c1x, c1y, c2x, c2y} {}
    static Ref<CAMediaTimingFunction> functionWithName(const CAMediaTimingFunctionName& name);
    static Ref<CAMediaTimingFunction> functionWithControlPoints(float c1x, float c1y, float c2x, float c2y) {
        return make<CAMediaTimingFunction>(c1x, c1y, c2x, c2y);
    }
    // Progress (0..1) at the fraction `t` of the duration.
    double progressAtTime(double t) const;

private:
    float _c[4];
};

class CAAnimation;
class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStart(CAAnimation*) {}
    // `finished` is false when the animation was removed (or replaced) before its end.
    virtual void animationDidStopFinished(CAAnimation*, bool finished) { (void)finished; }
};

typedef std::string CAMediaTimingFillMode;
extern const CAMediaTimingFillMode kCAFillModeRemoved;
extern const CAMediaTimingFillMode kCAFillModeForwards;
extern const CAMediaTimingFillMode kCAFillModeBackwards;
extern const CAMediaTimingFillMode kCAFillModeBoth;

class CAAnimation : public NSObject {
public:
    static constexpr float HUGE_VALF_REPEAT = INFINITY;  // repeatCount for "repeat forever"

    // Timing. beginTime 0 means "when added to a layer"; otherwise a time of the clock.
    NSTimeInterval beginTime = 0;
    NSTimeInterval duration = 0;  // 0: the transaction's duration when added (0.25 s by default)
    bool autoreverses = false;
    float repeatCount = 0;  // 0 and 1 both play once
    bool removedOnCompletion = true;
    CAMediaTimingFillMode fillMode = kCAFillModeRemoved;
    Ref<CAMediaTimingFunction> timingFunction;  // null: linear

    // Weak, as every delegate of this platform layer.
    Weak<NSObject> delegate;
    void setDelegate(NSObject* object) { delegate = object; }

    // Where the animation stands at `now`: before its start, running (with eased progress), or
    // past its end.
    enum class Phase { Before, Active, After };
    Phase phaseAt(NSTimeInterval now, double* progress) const;
    NSTimeInterval endTime() const;
    // A copy with the same settings (layers keep a copy of what is added to them).
    virtual Ref<CAAnimation> copy() const = 0;

protected:
    void copyTimingTo(CAAnimation* other) const;
};

class CAPropertyAnimation : public CAAnimation {
public:
    std::string keyPath;
};

class CABasicAnimation final : public CAPropertyAnimation {
public:
    static Ref<CABasicAnimation> animationWithKeyPath(const std::string& keyPath) {
        Ref<CABasicAnimation> animation = make<CABasicAnimation>();
        animation->keyPath = keyPath;
        return animation;
    }
    // Empty values mean the presentation value when added (from) and the model value (to).
    CAValue fromValue, toValue;
    Ref<CAAnimation> copy() const override;
};
