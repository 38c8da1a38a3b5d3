#pragma once
// Scalar helpers shared by the vector and matrix code and their users.
#include <cmath>

#include "Core/Lib/Types.h"

constexpr float kPi = 3.14159265358979323846f;
// The tolerance of NearlyEqual: numeric code may run with any rounding mode
// (the reporter truncates), so results are compared, never matched bit for bit.
constexpr float kMathEpsilon = 1e-5f;

constexpr int32 Absi(int32 value) { return value < 0 ? -value : value; }
constexpr int64 Absi(int64 value) { return value < 0 ? -value : value; }
inline float Absf(float value) { return std::fabs(value); }

template <typename T>
constexpr T Min(T a, T b) { return b < a ? b : a; }
template <typename T>
constexpr T Max(T a, T b) { return a < b ? b : a; }
// `value` limited to [low, high].
template <typename T>
constexpr T Clamp(T value, T low, T high) { return value < low ? low : (high < value ? high : value); }
template <typename T>
constexpr T Square(T value) { return value * value; }
// -1, 0 or 1.
template <typename T>
constexpr T Sign(T value) { return value < T(0) ? T(-1) : (T(0) < value ? T(1) : T(0)); }

// a at t = 0, b at t = 1.
constexpr float Lerp(float a, float b, float t) { return a + (b - a) * t; }

inline float Sqrtf(float value) { return std::sqrt(value); }
inline double Sqrt(double value) { return std::sqrt(value); }
// 1 / sqrt(value); the caller keeps value above 0.
inline float InvSqrtf(float value) { return 1.0f / std::sqrt(value); }

constexpr float DegToRad(float degrees) { return degrees * (kPi / 180.0f); }
constexpr float RadToDeg(float radians) { return radians * (180.0f / kPi); }

// Equal within kMathEpsilon, relative to the larger magnitude above 1.
inline bool NearlyEqual(float a, float b, float epsilon = kMathEpsilon) {
  float scale = Max(1.0f, Max(Absf(a), Absf(b)));
  return Absf(a - b) <= epsilon * scale;
}

constexpr bool IsPowerOfTwo(uint32 value) { return value != 0 && (value & (value - 1)) == 0; }
// The smallest multiple of `alignment` (a power of two) not below value.
constexpr uint32 AlignUp(uint32 value, uint32 alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}
