/*
 * Builds and combines 4x4 transforms stored row by row. It also splits the 2D part of a transform
 * into translation, scale, rotation and shear, so two transforms can be blended or one part edited
 * by name. Points are row vectors, so Concat(a, b) applies a first, and Translate, Scale and
 * Rotate put the new step before the given transform. decompose and compose undo each other for
 * the upper-left 2x2, the x/y/z translation and m33, and interpolation and the part getter and
 * setter all go through that pair.
 */
#include <QuartzCore/CATransform3D.h>

#include <cmath>

// Plain matrix product a·b; with row vectors, a point sent through the result goes through a and
// then b.
CATransform3D CATransform3DConcat(const CATransform3D& a, const CATransform3D& b) {
    const CGFloat A[4][4] = {{a.m11, a.m12, a.m13, a.m14},
                             {a.m21, a.m22, a.m23, a.m24},
                             {a.m31, a.m32, a.m33, a.m34},
                             {a.m41, a.m42, a.m43, a.m44}};
    const CGFloat B[4][4] = {{b.m11, b.m12, b.m13, b.m14},
                             {b.m21, b.m22, b.m23, b.m24},
                             {b.m31, b.m32, b.m33, b.m34},
                             {b.m41, b.m42, b.m43, b.m44}};
    CGFloat R[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            R[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j] + A[i][3] * B[3][j];
    return {R[0][0], R[0][1], R[0][2], R[0][3], R[1][0], R[1][1], R[1][2], R[1][3],
            R[2][0], R[2][1], R[2][2], R[2][3], R[3][0], R[3][1], R[3][2], R[3][3]};
}

CATransform3D CATransform3DMakeTranslation(CGFloat tx, CGFloat ty, CGFloat tz) {
    CATransform3D t;
    t.m41 = tx, t.m42 = ty, t.m43 = tz;
    return t;
}

CATransform3D CATransform3DMakeScale(CGFloat sx, CGFloat sy, CGFloat sz) {
    CATransform3D t;
    t.m11 = sx, t.m22 = sy, t.m33 = sz;
    return t;
}

// The axis is normalised first, so its length does not matter, and a zero axis gives the identity.
// Example: angle π/2 about (0, 0, 1) gives c = 0, s = 1, so m11 = 0, m12 = 1, m21 = -1, m22 = 0,
// and the row point (1, 0) maps to (0, 1).
CATransform3D CATransform3DMakeRotation(CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    const CGFloat length = std::sqrt(x * x + y * y + z * z);
    if (length == 0) return CATransform3DIdentity;
    x /= length, y /= length, z /= length;
    const CGFloat c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    CATransform3D t;
    t.m11 = c + k * x * x, t.m12 = k * x * y + s * z, t.m13 = k * x * z - s * y;
    t.m21 = k * x * y - s * z, t.m22 = c + k * y * y, t.m23 = k * y * z + s * x;
    t.m31 = k * x * z + s * y, t.m32 = k * y * z - s * x, t.m33 = c + k * z * z;
    return t;
}

CATransform3D CATransform3DTranslate(const CATransform3D& t, CGFloat tx, CGFloat ty, CGFloat tz) {
    // The translation is on the left of the product, so it acts before t.
    return CATransform3DConcat(CATransform3DMakeTranslation(tx, ty, tz), t);
}
CATransform3D CATransform3DScale(const CATransform3D& t, CGFloat sx, CGFloat sy, CGFloat sz) {
    return CATransform3DConcat(CATransform3DMakeScale(sx, sy, sz), t);
}
CATransform3D CATransform3DRotate(const CATransform3D& t, CGFloat angle, CGFloat x, CGFloat y, CGFloat z) {
    return CATransform3DConcat(CATransform3DMakeRotation(angle, x, y, z), t);
}
bool CATransform3DIsIdentity(const CATransform3D& t) { return t == CATransform3DIdentity; }
bool CATransform3DEqualToTransform(const CATransform3D& a, const CATransform3D& b) { return a == b; }
// Only a 2D transform passes: every z and perspective entry must hold its identity value, while
// m41 and m42 stay free as the 2D translation.
bool CATransform3DIsAffine(const CATransform3D& t) {
    return t.m13 == 0 && t.m14 == 0 && t.m23 == 0 && t.m24 == 0 && t.m31 == 0 && t.m32 == 0 && t.m33 == 1 &&
           t.m34 == 0 && t.m43 == 0 && t.m44 == 1;
}
// z and perspective entries are dropped unchecked, so the result matches t only when
// CATransform3DIsAffine(t) holds.
CGAffineTransform CATransform3DGetAffineTransform(const CATransform3D& t) {
    return {t.m11, t.m12, t.m21, t.m22, t.m41, t.m42};
}
CATransform3D CATransform3DMakeAffineTransform(const CGAffineTransform& a) {
    CATransform3D t;
    t.m11 = a.a, t.m12 = a.b, t.m21 = a.c, t.m22 = a.d, t.m41 = a.tx, t.m42 = a.ty;
    return t;
}

namespace {
// Translation, x/y/z scale, z rotation in radians, and the shear of the y axis along the x axis.
struct Parts {
    CGFloat tx, ty, tz, sx, sy, sz, angle, shear;
};
// sx is the first row's length and never negative, so a mirror image shows up as a negative sy.
// Example: m11 = 2, m22 = -3, others zero gives sx = 2, angle 0, shear 0, v = (0, -3), cross
// product -3, so sy = -3. A zero first row has no angle, so 0 is used and sy is the second row's
// length with no shear.
Parts decompose(const CATransform3D& m) {
    Parts p{m.m41, m.m42, m.m43, std::hypot(m.m11, m.m12), 0, m.m33, std::atan2(m.m12, m.m11), 0};
    if (p.sx == 0) {
        p.angle = 0;
        p.sy = std::hypot(m.m21, m.m22);
        return p;
    }
    // The second row minus its part along the first is the y axis, scaled by sy (its sign keeps
    // mirror images).
    const CGFloat ux = m.m11 / p.sx, uy = m.m12 / p.sx;
    p.shear = (m.m21 * ux + m.m22 * uy);
    const CGFloat vx = m.m21 - p.shear * ux, vy = m.m22 - p.shear * uy;
    p.sy = (ux * vy - uy * vx) >= 0 ? std::hypot(vx, vy) : -std::hypot(vx, vy);
    return p;
}

// Inverse of decompose: row one is sx along the angle's direction, row two is shear along it plus
// sy along its perpendicular (-sin, cos).
CATransform3D compose(const Parts& p) {
    const CGFloat c = std::cos(p.angle), s = std::sin(p.angle);
    CATransform3D r;
    r.m11 = p.sx * c, r.m12 = p.sx * s;
    r.m21 = p.shear * c - p.sy * s, r.m22 = p.shear * s + p.sy * c;
    r.m33 = p.sz;
    r.m41 = p.tx, r.m42 = p.ty, r.m43 = p.tz;
    return r;
}
}  // namespace

CATransform3D QSDCATransform3DInterpolate(const CATransform3D& a, const CATransform3D& b, CGFloat t) {
    // Equal inputs skip the decompose/compose round trip and its rounding.
    if (a == b) return a;
    const Parts p = decompose(a), q = decompose(b);
    auto mix = [t](CGFloat x, CGFloat y) { return x + (y - x) * t; };
    // The difference is wrapped into [-π, π] so rotation takes the short way. Example: 170° to
    // -170° is a raw turn of -340°, wrapped to +20°, so t = 0.5 gives 180°.
    CGFloat turn = q.angle - p.angle;
    while (turn > M_PI) turn -= 2 * M_PI;
    while (turn < -M_PI) turn += 2 * M_PI;
    return compose({mix(p.tx, q.tx), mix(p.ty, q.ty), mix(p.tz, q.tz), mix(p.sx, q.sx), mix(p.sy, q.sy),
                    mix(p.sz, q.sz), p.angle + turn * t, mix(p.shear, q.shear)});
}

// Unknown part names return false and leave *value untouched.
bool QSDCATransform3DGetPart(const CATransform3D& t, const std::string& part, CGFloat* value) {
    const Parts p = decompose(t);
    // The mean of sx and the size of sy, ignoring a mirror: sx = 2, sy = -4 gives 3.
    if (part == "scale")
        *value = (p.sx + std::fabs(p.sy)) / 2;
    else if (part == "scale.x")
        *value = p.sx;
    else if (part == "scale.y")
        *value = p.sy;
    else if (part == "rotation" || part == "rotation.z")
        *value = p.angle;
    else if (part == "translation.x")
        *value = p.tx;
    else if (part == "translation.y")
        *value = p.ty;
    else
        return false;
    return true;
}

CATransform3D QSDCATransform3DSetPart(const CATransform3D& t, const std::string& part, CGFloat value) {
    Parts p = decompose(t);
    // The shear goes with the y scale, so a sheared layer keeps its slant when rescaled.
    auto setScaleY = [&p](CGFloat sy) {
        // With an old sy of 0 there is no ratio to apply, so the shear is kept as it is.
        if (p.sy != 0) p.shear *= sy / p.sy;
        p.sy = sy;
    };
    // "scale" sets x, y and z alike but keeps sy's sign, so a mirrored layer stays mirrored.
    if (part == "scale") {
        p.sx = value;
        setScaleY(p.sy < 0 ? -value : value);
        p.sz = value;
    } else if (part == "scale.x") {
        p.sx = value;
    } else if (part == "scale.y") {
        setScaleY(value);
    } else if (part == "rotation" || part == "rotation.z") {
        p.angle = value;
    } else if (part == "translation.x") {
        p.tx = value;
    } else if (part == "translation.y") {
        p.ty = value;
    } else {
        // An unknown part returns t itself, without a decompose/compose round trip.
        return t;
    }
    return compose(p);
}
