/*
 * Plain float vectors of two, three and four components, zero-filled by default, with
 * componentwise arithmetic, dot products and a Vec3 cross product. Length, LengthSquared and
 * Normalize are templates built only on Dot and scalar multiplication, so they serve all three
 * types. The NearlyEqual overloads compare component by component with the scalar tolerance and
 * fail on the first component that differs.
 */
#pragma once
// Two-, three- and four-component float vectors.
#include "Core/Lib/Math/ScalarMath.h"

struct Vec2 {
  float x = 0, y = 0;
};
struct Vec3 {
  float x = 0, y = 0, z = 0;
};
struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 operator*(Vec2 v, float s) { return {v.x * s, v.y * s}; }
constexpr Vec2 operator-(Vec2 v) { return {-v.x, -v.y}; }
constexpr float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator*(Vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }
constexpr Vec3 operator-(Vec3 v) { return {-v.x, -v.y, -v.z}; }
constexpr float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 Cross(Vec3 a, Vec3 b) {
  // Right-handed: x cross y gives z, and swapping the operands negates the result.
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr Vec4 operator+(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr Vec4 operator-(Vec4 a, Vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
constexpr Vec4 operator*(Vec4 v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
constexpr Vec4 operator-(Vec4 v) { return {-v.x, -v.y, -v.z, -v.w}; }
constexpr float Dot(Vec4 a, Vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

template <typename V>
float LengthSquared(V v) { return Dot(v, v); }
template <typename V>
float Length(V v) { return Sqrtf(Dot(v, v)); }
// The vector scaled to length 1; a zero vector stays zero rather than
// turning into NaNs.
template <typename V>
V Normalize(V v) {
  float length = Length(v);
  // Example: {3, 4, 0} has length 5 and is multiplied by 0.2, giving {0.6, 0.8, 0}; one division
  // yields the reciprocal, which scales every component.
  return length > 0.0f ? v * (1.0f / length) : v;
}

inline bool NearlyEqual(Vec2 a, Vec2 b) { return NearlyEqual(a.x, b.x) && NearlyEqual(a.y, b.y); }
inline bool NearlyEqual(Vec3 a, Vec3 b) {
  return NearlyEqual(a.x, b.x) && NearlyEqual(a.y, b.y) && NearlyEqual(a.z, b.z);
}
inline bool NearlyEqual(Vec4 a, Vec4 b) {
  return NearlyEqual(a.x, b.x) && NearlyEqual(a.y, b.y) && NearlyEqual(a.z, b.z) &&
         NearlyEqual(a.w, b.w);
}
