#include "platform/math.h"

#include <algorithm>

namespace zeph {

namespace {

float Length(Quat q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

float QuatDot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

Quat Negated(Quat q) { return {-q.x, -q.y, -q.z, -q.w}; }

// Angles come out of atan2/asin in (-180, 180]; the rotation API reports [0, 360).
float To360(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    if (r < 0) r += 360.0f;
    // A tiny negative value plus 360 rounds up to 360 itself, which is outside the range.
    return r >= 360.0f ? 0.0f : r;
}

}  // namespace

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
    Vec3 n = axis.Normalized();
    // A zero axis has no direction to turn about; doing nothing is the safe answer.
    if (n == Vec3{}) return Identity();
    float half = degrees * kDeg2Rad * 0.5f;
    float s = std::sin(half);
    return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quat Quat::Euler(Vec3 degrees) {
    // z is applied first, then x, then y, so y ends up outermost in the product.
    return AngleAxis(degrees.y, {0, 1, 0}) * AngleAxis(degrees.x, {1, 0, 0}) *
           AngleAxis(degrees.z, {0, 0, 1});
}

Vec3 Quat::EulerAngles() const {
    Quat q = Normalized();
    // Matrix entries of the rotation, R = Ry * Rx * Rz. Row 1 column 2 holds -sin(x) alone.
    float r12 = 2.0f * (q.y * q.z - q.w * q.x);
    float sx = Clamp(-r12, -1.0f, 1.0f);
    float ex, ey, ez;
    if (std::fabs(sx) < 0.99999f) {
        ex = std::asin(sx);
        ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
        ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
    } else {
        // Pitched straight up or down: y and z turn about the same axis, so only their
        // sum is known. Put it all in y and report z as zero.
        ex = sx > 0 ? kPi * 0.5f : -kPi * 0.5f;
        ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
        ez = 0.0f;
    }
    return {To360(ex * kRad2Deg), To360(ey * kRad2Deg), To360(ez * kRad2Deg)};
}

float Quat::AngleZ() const {
    // Sprites face local +y, so the on-screen heading is where +y lands. When the body is
    // tipped so far that +y points along z, fall back to where +x lands.
    Vec3 up = *this * Vec3{0, 1, 0};
    if (up.xy().SqrMagnitude() > 1e-8f) return WrapAngle(RotationZFromDirection(up.xy()));
    Vec3 right = *this * Vec3{1, 0, 0};
    return WrapAngle(std::atan2(right.y, right.x) * kRad2Deg);
}

float Angle(Quat a, Quat b) {
    a = a.Normalized();
    b = b.Normalized();
    if (QuatDot(a, b) < 0) b = Negated(b);  // q and -q are the same rotation
    // The half-angle between the two as 4D unit vectors, by atan2 of their difference and
    // sum: exact zero for equal rotations and precise for tiny angles, where acos(dot) is not.
    Quat d{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
    Quat s{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
    return 4.0f * std::atan2(Length(d), Length(s)) * kRad2Deg;
}

float WrapAngle(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    // Both adjustments are exact in float: r and 360 are within a factor of two.
    if (r <= -180.0f) r += 360.0f;
    else if (r > 180.0f) r -= 360.0f;
    return r;
}

float DeltaAngle(float from, float to) { return WrapAngle(to - from); }

float RotateTowardsAngle(float current, float target, float maxDelta) {
    maxDelta = std::max(0.0f, maxDelta);
    float delta = DeltaAngle(current, target);
    // Landing exactly on the caller's target lets them test for arrival with ==.
    if (std::fabs(delta) <= maxDelta) return target;
    // Not wrapped: a heading that keeps turning stays continuous instead of jumping by 360.
    return current + (delta > 0 ? maxDelta : -maxDelta);
}

Quat RotateTowards(Quat from, Quat to, float maxDegrees) {
    float angle = Angle(from, to);
    if (angle <= 0.0f) return to;
    float t = std::min(1.0f, maxDegrees / angle);
    return Slerp(from, to, t);
}

Quat Slerp(Quat a, Quat b, float t) {
    t = Clamp01(t);
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    a = a.Normalized();
    b = b.Normalized();
    float dot = QuatDot(a, b);
    // q and -q are the same rotation; flipping one keeps us on the shorter arc.
    if (dot < 0) {
        b = Negated(b);
        dot = -dot;
    }
    float wa, wb;
    if (dot > 0.9995f) {
        // Nearly parallel: sin(theta) is too small to divide by, and a straight blend is
        // indistinguishable.
        wa = 1.0f - t;
        wb = t;
    } else {
        float theta = std::acos(dot);
        float s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    Quat r{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    return r.Normalized();
}

namespace {

// exp(-omega dt) by its cheap rational approximation, as the published spring has it.
float SpringDecay(float omega, float deltaTime) {
    float x = omega * deltaTime;
    return 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
}

}  // namespace

// Both SmoothDamp versions follow the critically damped spring from Game Programming Gems 4,
// with the decay exp(-x) replaced by its cheap rational approximation, then a guard that
// snaps to the goal if the step would carry past it.
Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float deltaTime,
                float maxSpeed) {
    if (!(deltaTime > 0.0f)) return current;
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float decay = SpringDecay(omega, deltaTime);

    Vec3 originalTarget = target;
    Vec3 change = current - target;
    float maxChange = maxSpeed * smoothTime;
    float sqrLen = change.SqrMagnitude();
    if (sqrLen > maxChange * maxChange) change = change * (maxChange / std::sqrt(sqrLen));
    target = current - change;

    Vec3 temp = (velocity + change * omega) * deltaTime;
    velocity = (velocity - temp * omega) * decay;
    Vec3 output = target + (change + temp) * decay;

    // Landing exactly on the goal counts as arriving too: rounding can put the crossing step
    // precisely on it with speed to spare, and from there the next step cannot tell which
    // side is "past", so the spring would sail on through.
    if (Dot(originalTarget - current, output - originalTarget) > 0.0f || output == originalTarget) {
        output = originalTarget;
        velocity = (output - originalTarget) / deltaTime;
    }
    return output;
}

float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime,
                 float maxSpeed) {
    if (!(deltaTime > 0.0f)) return current;
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float decay = SpringDecay(omega, deltaTime);

    float originalTarget = target;
    float maxChange = maxSpeed * smoothTime;
    float change = Clamp(current - target, -maxChange, maxChange);
    target = current - change;

    float temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;

    // Compare signs rather than multiplying: the product of two tiny gaps can underflow.
    float toGoal = originalTarget - current;
    float past = output - originalTarget;
    // Landing exactly on the goal stops too, as in the vector version.
    if ((toGoal > 0.0f && past > 0.0f) || (toGoal < 0.0f && past < 0.0f) || past == 0.0f) {
        output = originalTarget;
        velocity = (output - originalTarget) / deltaTime;
    }
    return output;
}

void Bounds::Encapsulate(Vec3 p) {
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

Bounds Bounds::Of(std::span<const Vec3> points) {
    if (points.empty()) return {};
    Bounds b{points[0], points[0]};
    for (Vec3 p : points.subspan(1)) b.Encapsulate(p);
    return b;
}

}  // namespace zeph
