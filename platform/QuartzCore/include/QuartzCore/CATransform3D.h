// 3-D transforms as 4 x 4 matrices acting on row vectors (p' = p M), the platform's layout:
// Concat(a, b) applies a first, and Translate/Scale/Rotate(t, ...) put the new step before t (it
// acts on points first). Layers are drawn in two dimensions: perspective and depth are ignored.
#pragma once
#include <CoreGraphics/CGAffineTransform.h>

#include <string>

struct CATransform3D {
    CGFloat m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    CGFloat m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    CGFloat m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    CGFloat m41 = 0, m42 = 0, m43 = 0, m44 = 1;
    friend bool operator==(const CATransform3D&, const CATransform3D&) = default;
};

inline constexpr CATransform3D CATransform3DIdentity{};

CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b);
CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz);
// Rotation by `angle` radians about the axis (x, y, z); counter-clockwise about +z.
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z);
CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz);
CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz);
CATransform3D CATransform3DRotate(const CATransform3D& t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z);
bool CATransform3DIsIdentity(const CATransform3D& t);
bool CATransform3DEqualToTransform(const CATransform3D& a, const CATransform3D& b);
bool CATransform3DIsAffine(const CATransform3D& t);
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t);
CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& t);
// The transform a fraction `t` of the way from `a` to `b`: translation, scale and rotation about z
// interpolated separately (so a turn takes the short way), as animations show it.
CATransform3D QSDCATransform3DInterpolate(const CATransform3D& a, const CATransform3D& b, CGFloat t);

// The parts of a transform that the key paths "transform.<part>" name, read and replaced one at a
// time: "scale" (the mean of the x and y scales; setting it scales x, y and z alike), "scale.x",
// "scale.y", "rotation" and "rotation.z" (radians, counter-clockwise), "translation.x",
// "translation.y". Replacing one part keeps the others. Unknown parts read false / change nothing.
bool QSDCATransform3DGetPart(const CATransform3D& t, const std::string& part, CGFloat* value);
CATransform3D QSDCATransform3DSetPart(const CATransform3D& t, const std::string& part, CGFloat value);
