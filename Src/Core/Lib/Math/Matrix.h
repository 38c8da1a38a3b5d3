#pragma once
// 3x3 and 4x4 float matrices, row-major: m[row][column]. Vectors are columns,
// so Multiply(a, b) applied to v is a(b(v)).
#include "Core/Lib/Math/Vector.h"

struct Mat3 {
  float m[3][3] = {};
};
struct Mat4 {
  float m[4][4] = {};
};

Mat3 Mat3_Identity();
Mat3 Transpose(const Mat3& a);
Mat3 Multiply(const Mat3& a, const Mat3& b);
Vec3 Multiply(const Mat3& a, Vec3 v);
Mat3 Scale(const Mat3& a, float s);
float Determinant(const Mat3& a);
// False (and `out` untouched) when the matrix is singular.
bool Inverse(const Mat3& a, Mat3& out);

Mat4 Mat4_Identity();
Mat4 Mat4_Translation(Vec3 offset);
Mat4 Mat4_Scaling(Vec3 factors);
// Rotation by `radians` about the z axis (x towards y).
Mat4 Mat4_RotationZ(float radians);
Mat4 Transpose(const Mat4& a);
Mat4 Multiply(const Mat4& a, const Mat4& b);
Vec4 Multiply(const Mat4& a, Vec4 v);
Mat4 Scale(const Mat4& a, float s);
float Determinant(const Mat4& a);
// False (and `out` untouched) when the matrix is singular.
bool Inverse(const Mat4& a, Mat4& out);

bool NearlyEqual(const Mat3& a, const Mat3& b);
bool NearlyEqual(const Mat4& a, const Mat4& b);
