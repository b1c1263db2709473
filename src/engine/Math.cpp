// Quaternion arithmetic and the Euler-angle conversions (z, then x, then y).
#include "engine/Math.h"

#include <algorithm>

namespace engine {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979f;

// Brings an angle into [0, 360). std::fmod keeps the sign of its input, so -90 stays -90 and the
// add makes it 270. Values within 1e-4 of either end become exactly 0, so rounding noise such as
// -0.00001 reads as 0 and not as almost 360.
float wrapDegrees(float deg) {
  float d = std::fmod(deg, 360.0f);
  if (d < 0) d += 360.0f;
  // fmod of a value a hair below 360 after the add can land on 360 itself.
  if (d >= 360.0f - 1e-4f) d = 0;
  if (std::fabs(d) < 1e-4f) d = 0;
  return d;
}
}  // namespace

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  float hx = xDeg * kDegToRad * 0.5f, hy = yDeg * kDegToRad * 0.5f, hz = zDeg * kDegToRad * 0.5f;
  Quaternion qx{std::sin(hx), 0, 0, std::cos(hx)};
  Quaternion qy{0, std::sin(hy), 0, std::cos(hy)};
  Quaternion qz{0, 0, std::sin(hz), std::cos(hz)};
  // The rightmost factor acts first, which gives the order z, x, y. Euler(0, 90, 0) turns forward
  // (0, 0, 1) into right (1, 0, 0).
  return qy * qx * qz;
}

Quaternion Quaternion::AngleAxis(float deg, Vector3 axis) {
  Vector3 n = axis.normalized();
  // normalized() returns an exact zero for a very short axis, so comparing with 0 is enough.
  // Without this exit the result would be (0, 0, 0, cos h), which is not a unit quaternion.
  if (n.sqrMagnitude() == 0) return identity();
  float h = deg * kDegToRad * 0.5f;
  float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

namespace {

// The rotation of the orthonormal basis (right, up, forward) as its columns.
Quaternion fromBasis(Vector3 r, Vector3 u, Vector3 f) {
  const float m00 = r.x, m10 = r.y, m20 = r.z;
  const float m01 = u.x, m11 = u.y, m21 = u.z;
  const float m02 = f.x, m12 = f.y, m22 = f.z;
  const float trace = m00 + m11 + m22;
  Quaternion q;
  // The trace equals 4w² - 1, so a positive one means w is large enough to divide by. Otherwise
  // the largest diagonal entry picks the largest of x, y and z as divisor. For half a turn about y
  // the diagonal is -1, 1, -1: the m11 case gives s = 4 and y = 1.
  if (trace > 0) {
    const float s = 0.5f / std::sqrt(trace + 1);
    q = {(m21 - m12) * s, (m02 - m20) * s, (m10 - m01) * s, 0.25f / s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = 2 * std::sqrt(1 + m00 - m11 - m22);
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    const float s = 2 * std::sqrt(1 + m11 - m00 - m22);
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    const float s = 2 * std::sqrt(1 + m22 - m00 - m11);
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.normalized();
}

}  // namespace

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  const Vector3 a = from.normalized(), b = to.normalized();
  if (a.sqrMagnitude() == 0 || b.sqrMagnitude() == 0) return identity();
  // Rounding can push the dot product of two unit vectors slightly past 1, where std::acos would
  // return NaN.
  const float d = std::clamp(Vector3::Dot(a, b), -1.0f, 1.0f);
  Vector3 axis = Vector3::Cross(a, b);
  if (axis.sqrMagnitude() < 1e-12f) {
    if (d > 0) return identity();
    // Opposite directions: half a turn about any axis across them.
    axis = Vector3::Cross(a, Vector3::right());
    // If a itself lies along x, the cross product with right vanishes too, and up is then certain
    // to be across it.
    if (axis.sqrMagnitude() < 1e-12f) axis = Vector3::Cross(a, Vector3::up());
  }
  return AngleAxis(std::acos(d) * kRadToDeg, axis);
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  const Vector3 f = forward.normalized();
  if (f.sqrMagnitude() == 0) return identity();
  const Vector3 r = Vector3::Cross(up, f);
  // With forward along up, or a zero up, the cross product gives no usable right direction.
  if (r.sqrMagnitude() < 1e-12f) return FromToRotation(Vector3::forward(), f);
  const Vector3 right = r.normalized();
  // f and right are perpendicular unit vectors, so their cross product already has unit length.
  return fromBasis(right, Vector3::Cross(f, right), f);
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  float d = Dot(a, b);
  // q and -q are the same rotation; flipping b when the dot is negative makes the blend take the
  // shorter arc.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Close to d = 1 the sine below nears 0 and the weights would become unstable. At this threshold
  // theta is about 1.8 degrees, where a straight blend is practically the same.
  if (d > 0.9995f) return Lerp(a, b, t);
  const float theta = std::acos(std::min(d, 1.0f));
  const float s = std::sin(theta);
  const float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
  return Quaternion{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.normalized();
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (Dot(a, b) < 0) b = {-b.x, -b.y, -b.z, -b.w};
  // A straight line between two unit quaternions passes inside the unit sphere, so the result has
  // to be scaled back to length 1.
  return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
      .normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  // The dot is the cosine of half the angle between the rotations, hence the doubling: 90 degrees
  // apart gives 0.7071, acos 45, result 90. The absolute value treats q and -q alike, and the
  // cut-off below matches operator==, so equal rotations measure 0.
  float d = std::min(std::fabs(Dot(a, b)), 1.0f);
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRadToDeg;
}

Quaternion Quaternion::normalized() const {
  float m = std::sqrt(Dot(*this, *this));
  if (m < 1e-8f) return identity();
  return {x / m, y / m, z / m, w / m};
}

Quaternion Quaternion::operator*(Quaternion o) const {
  return {w * o.x + x * o.w + y * o.z - z * o.y,
          w * o.y - x * o.z + y * o.w + z * o.x,
          w * o.z + x * o.y - y * o.x + z * o.w,
          w * o.w - x * o.x - y * o.y - z * o.z};
}

// The formula holds for unit quaternions only, and nothing is normalised here.
Vector3 Quaternion::operator*(Vector3 v) const {
  // v' = v + 2w(q x v) + 2 q x (q x v)
  Vector3 q{x, y, z};
  Vector3 t = Vector3::Cross(q, v) * 2.0f;
  return v + t * w + Vector3::Cross(q, t);
}

// Reads the angles back from the matrix, where r12 is -sin x. Since asin yields x within -90 to
// 90, the numbers can differ from those given to Euler while the rotation is the same: Euler(120,
// 0, 0) comes back as (60, 180, 180).
Vector3 Quaternion::eulerAngles() const {
  Quaternion q = normalized();
  // Rotation matrix entries needed for R = Ry * Rx * Rz.
  float r02 = 2 * (q.x * q.z + q.w * q.y);
  float r12 = 2 * (q.y * q.z - q.w * q.x);
  float r22 = 1 - 2 * (q.x * q.x + q.y * q.y);
  float r10 = 2 * (q.x * q.y + q.w * q.z);
  float r11 = 1 - 2 * (q.x * q.x + q.z * q.z);
  float r00 = 1 - 2 * (q.y * q.y + q.z * q.z);
  float r20 = 2 * (q.x * q.z - q.w * q.y);

  float sx = std::clamp(-r12, -1.0f, 1.0f);
  float ex = std::asin(sx);
  float ey, ez;
  // r02, r22, r10 and r11 all carry a factor cos x, which cancels inside atan2 but fades to
  // nothing as x nears 90 degrees.
  if (std::fabs(sx) < 0.99999f) {
    ey = std::atan2(r02, r22);
    ez = std::atan2(r10, r11);
  } else {
    // Gimbal lock: y and z turn about the same axis; put it all in y.
    ey = std::atan2(-r20, r00);
    // At x = 90 only y - z can be recovered, so Euler(90, 50, 20) reads back as (90, 30, 0).
    ez = 0;
  }
  return {wrapDegrees(ex * kRadToDeg), wrapDegrees(ey * kRadToDeg), wrapDegrees(ez * kRadToDeg)};
}

}  // namespace engine
