/*
 * Implements 3x3 and 4x4 float matrix arithmetic. Loops shared by both sizes are templates over
 * the matrix type and dimension, while determinants and inverses are written out as fixed
 * formulas. The 4x4 determinant and inverse both start from the twelve 2x2 minors of the row
 * pairs, so Inverse computes them once and reuses them for the determinant and the adjugate.
 */
#include "Core/Lib/Math/Matrix.h"

namespace {

// Below this a determinant is taken as zero: inverting would only amplify
// rounding noise.
constexpr float kSingularDeterminant = 1e-12f;

template <typename M, int N>
M TransposeOf(const M& a) {
  M t;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) t.m[r][c] = a.m[c][r];
  return t;
}

// This is the row-by-column product: cell (r, c) sums row r of a times column c of b. The result
// therefore applies b to a vector first, then a.
template <typename M, int N>
M Product(const M& a, const M& b) {
  M p;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < N; ++k) sum += a.m[r][k] * b.m[k][c];
      p.m[r][c] = sum;
    }
  return p;
}

template <typename M, int N>
M Scaled(const M& a, float s) {
  M out;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) out.m[r][c] = a.m[r][c] * s;
  return out;
}

template <typename M, int N>
bool AllNearlyEqual(const M& a, const M& b) {
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c)
      if (!NearlyEqual(a.m[r][c], b.m[r][c])) return false;
  return true;
}

// The 2x2 minors of the top two and of the bottom two rows of a 4x4 matrix;
// the determinant and the adjugate are built from them.
struct Minors4 {
  // s[i] are minors of rows 0 and 1, and c[i] are minors of rows 2 and 3. Both run over the column
  // pairs (0,1), (0,2), (0,3), (1,2), (1,3), (2,3) in that order.
  float s[6];
  float c[6];
};

Minors4 MinorsOf(const Mat4& m) {
  const float(*a)[4] = m.m;
  Minors4 n;
  n.s[0] = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  n.s[1] = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  n.s[2] = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  n.s[3] = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  n.s[4] = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  n.s[5] = a[0][2] * a[1][3] - a[1][2] * a[0][3];
  n.c[0] = a[2][0] * a[3][1] - a[3][0] * a[2][1];
  n.c[1] = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  n.c[2] = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  n.c[3] = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  n.c[4] = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  n.c[5] = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  return n;
}

// This is a Laplace expansion over the first two rows. Each minor of rows 0 and 1 is paired with
// the minor of rows 2 and 3 on the complementary columns, for example s[0] (columns 0,1) with c[5]
// (columns 2,3).
float DeterminantOf(const Minors4& n) {
  return n.s[0] * n.c[5] - n.s[1] * n.c[4] + n.s[2] * n.c[3] + n.s[3] * n.c[2] -
         n.s[4] * n.c[1] + n.s[5] * n.c[0];
}

}  // namespace

Mat3 Mat3_Identity() {
  Mat3 i;
  for (int d = 0; d < 3; ++d) i.m[d][d] = 1.0f;
  return i;
}

Mat3 Transpose(const Mat3& a) { return TransposeOf<Mat3, 3>(a); }
Mat3 Multiply(const Mat3& a, const Mat3& b) { return Product<Mat3, 3>(a, b); }
Mat3 Scale(const Mat3& a, float s) { return Scaled<Mat3, 3>(a, s); }

Vec3 Multiply(const Mat3& a, Vec3 v) {
  return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z,
          a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
          a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

// Cofactor expansion along the first row.
float Determinant(const Mat3& a) {
  const float(*m)[3] = a.m;
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The test compares the raw determinant, not one scaled to the entries. For example, 1e-5 times
// the identity has determinant 1e-15, which is below 1e-12, so it returns false.
bool Inverse(const Mat3& a, Mat3& out) {
  float det = Determinant(a);
  if (Absf(det) < kSingularDeterminant) return false;
  float k = 1.0f / det;
  const float(*m)[3] = a.m;
  Mat3 inv;
  // Each entry is the cofactor of the transposed position divided by the determinant. inv is
  // filled completely before out is assigned, so out may be the same object as a.
  inv.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
  inv.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
  inv.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
  inv.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * k;
  inv.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
  inv.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
  inv.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
  inv.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
  inv.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
  out = inv;
  return true;
}

Mat4 Mat4_Identity() {
  Mat4 i;
  for (int d = 0; d < 4; ++d) i.m[d][d] = 1.0f;
  return i;
}

// Offsets sit in column 3 because vectors are columns. A point's w component (w = 1) picks them
// up, while a direction (w = 0) is not moved.
Mat4 Mat4_Translation(Vec3 offset) {
  Mat4 t = Mat4_Identity();
  t.m[0][3] = offset.x;
  t.m[1][3] = offset.y;
  t.m[2][3] = offset.z;
  return t;
}

// The matrix starts all zero, so m[3][3] must be set to keep w.
Mat4 Mat4_Scaling(Vec3 factors) {
  Mat4 s;
  s.m[0][0] = factors.x;
  s.m[1][1] = factors.y;
  s.m[2][2] = factors.z;
  s.m[3][3] = 1.0f;
  return s;
}

// For radians = pi/2, c = 0 and s = 1, so (1, 0) maps to (0, 1).
Mat4 Mat4_RotationZ(float radians) {
  Mat4 r = Mat4_Identity();
  float c = std::cos(radians), s = std::sin(radians);
  r.m[0][0] = c;
  r.m[0][1] = -s;
  r.m[1][0] = s;
  r.m[1][1] = c;
  return r;
}

Mat4 Transpose(const Mat4& a) { return TransposeOf<Mat4, 4>(a); }
Mat4 Multiply(const Mat4& a, const Mat4& b) { return Product<Mat4, 4>(a, b); }
Mat4 Scale(const Mat4& a, float s) { return Scaled<Mat4, 4>(a, s); }

Vec4 Multiply(const Mat4& a, Vec4 v) {
  const float(*m)[4] = a.m;
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3] * v.w,
          m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3] * v.w,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3] * v.w,
          m[3][0] * v.x + m[3][1] * v.y + m[3][2] * v.z + m[3][3] * v.w};
}

float Determinant(const Mat4& a) { return DeterminantOf(MinorsOf(a)); }

// Entries from rows 0 and 1 of a pair with the c minors, and entries from rows 2 and 3 pair with
// the s minors. These are the same minors that gave det.
bool Inverse(const Mat4& a, Mat4& out) {
  Minors4 n = MinorsOf(a);
  float det = DeterminantOf(n);
  if (Absf(det) < kSingularDeterminant) return false;
  float k = 1.0f / det;
  const float(*m)[4] = a.m;
  const float* s = n.s;
  const float* c = n.c;
  Mat4 inv;
  inv.m[0][0] = (m[1][1] * c[5] - m[1][2] * c[4] + m[1][3] * c[3]) * k;
  inv.m[0][1] = (-m[0][1] * c[5] + m[0][2] * c[4] - m[0][3] * c[3]) * k;
  inv.m[0][2] = (m[3][1] * s[5] - m[3][2] * s[4] + m[3][3] * s[3]) * k;
  inv.m[0][3] = (-m[2][1] * s[5] + m[2][2] * s[4] - m[2][3] * s[3]) * k;
  inv.m[1][0] = (-m[1][0] * c[5] + m[1][2] * c[2] - m[1][3] * c[1]) * k;
  inv.m[1][1] = (m[0][0] * c[5] - m[0][2] * c[2] + m[0][3] * c[1]) * k;
  inv.m[1][2] = (-m[3][0] * s[5] + m[3][2] * s[2] - m[3][3] * s[1]) * k;
  inv.m[1][3] = (m[2][0] * s[5] - m[2][2] * s[2] + m[2][3] * s[1]) * k;
  inv.m[2][0] = (m[1][0] * c[4] - m[1][1] * c[2] + m[1][3] * c[0]) * k;
  inv.m[2][1] = (-m[0][0] * c[4] + m[0][1] * c[2] - m[0][3] * c[0]) * k;
  inv.m[2][2] = (m[3][0] * s[4] - m[3][1] * s[2] + m[3][3] * s[0]) * k;
  inv.m[2][3] = (-m[2][0] * s[4] + m[2][1] * s[2] - m[2][3] * s[0]) * k;
  inv.m[3][0] = (-m[1][0] * c[3] + m[1][1] * c[1] - m[1][2] * c[0]) * k;
  inv.m[3][1] = (m[0][0] * c[3] - m[0][1] * c[1] + m[0][2] * c[0]) * k;
  inv.m[3][2] = (-m[3][0] * s[3] + m[3][1] * s[1] - m[3][2] * s[0]) * k;
  inv.m[3][3] = (m[2][0] * s[3] - m[2][1] * s[1] + m[2][2] * s[0]) * k;
  out = inv;
  return true;
}

// Compares entry by entry with the scalar NearlyEqual; the first entry that differs ends the test.
bool NearlyEqual(const Mat3& a, const Mat3& b) { return AllNearlyEqual<Mat3, 3>(a, b); }
bool NearlyEqual(const Mat4& a, const Mat4& b) { return AllNearlyEqual<Mat4, 4>(a, b); }
