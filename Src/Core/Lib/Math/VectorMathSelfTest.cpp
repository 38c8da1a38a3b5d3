// Checks of the vector and matrix library. Floating-point results are compared
// with a tolerance: the suite also runs under round-toward-zero.
#include "Core/Lib/Math/MathSelfTest.h"
#include "Core/Lib/Math/Matrix.h"

namespace {

// Checks componentwise arithmetic, dot and cross products, lengths and normalization against
// values worked out by hand.
void CheckVectors(TestCounters& counters) {
  Vec2 a2{1.0f, 2.0f}, b2{3.0f, -4.0f};
  VX_TEST(counters, NearlyEqual( a2 + b2, Vec2{ 4.0f, -2.0f } ));
  VX_TEST(counters, NearlyEqual( Dot( a2, b2 ), -5.0f ));
  // {3, -4} forms a 3-4-5 triangle, so its length is exactly 5.
  VX_TEST(counters, NearlyEqual( Length( b2 ), 5.0f ));

  Vec3 x{1.0f, 0.0f, 0.0f}, y{0.0f, 1.0f, 0.0f}, z{0.0f, 0.0f, 1.0f};
  VX_TEST(counters, NearlyEqual( Cross( x, y ), z ));
  VX_TEST(counters, NearlyEqual( Cross( y, x ), -z ));
  VX_TEST(counters, NearlyEqual( Dot( x, y ), 0.0f ));
  Vec3 v{3.0f, 4.0f, 12.0f};
  VX_TEST(counters, NearlyEqual( Length( v ), 13.0f ));
  VX_TEST(counters, NearlyEqual( LengthSquared( v ), 169.0f ));
  VX_TEST(counters, NearlyEqual( Length( Normalize( v ) ), 1.0f ));
  // v has length 13, so scaling its unit vector by 13 must give v back.
  VX_TEST(counters, NearlyEqual( Normalize( v ) * 13.0f, v ));
  VX_TEST(counters, NearlyEqual( Normalize( Vec3{} ), Vec3{} ));
  VX_TEST(counters, NearlyEqual( v - v, Vec3{} ));
  // A cross product is perpendicular to both operands, so its dot with v is zero.
  VX_TEST(counters, NearlyEqual( Dot( Cross( v, x ), v ), 0.0f ));

  Vec4 p{1.0f, 2.0f, 3.0f, 4.0f};
  VX_TEST(counters, NearlyEqual( p * 0.5f + p * 0.5f, p ));
  VX_TEST(counters, NearlyEqual( Dot( p, p ), 30.0f ));
  VX_TEST(counters, NearlyEqual( Length( Normalize( p ) ), 1.0f ));
}

void CheckMat3(TestCounters& counters) {
  Mat3 identity = Mat3_Identity();
  Mat3 a;
  // Expanding along the first row: 2·(3·2 − 2·1) − 0 + 1·(1·1 − 3·1) = 8 − 2 = 6, which is
  // nonzero, so an inverse exists.
  const float values[3][3] = {{2.0f, 0.0f, 1.0f}, {1.0f, 3.0f, 2.0f}, {1.0f, 1.0f, 2.0f}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a.m[r][c] = values[r][c];
  Mat3 inverse;
  bool inverted = Inverse( a, inverse );
  VX_TEST(counters, inverted);
  VX_TEST(counters, NearlyEqual( Determinant( a ), 6.0f ));
  VX_TEST(counters, NearlyEqual( Multiply( a, inverse ), identity ));
  VX_TEST(counters, NearlyEqual( Multiply( inverse, a ), identity ));
  VX_TEST(counters, NearlyEqual( Multiply( a, identity ), a ));
  VX_TEST(counters, NearlyEqual( Transpose( Transpose( a ) ), a ));
  VX_TEST(counters, Transpose( a ).m[0][1] == a.m[1][0]);
  // Multiplying by the all-ones column sums each row: 2+0+1, 1+3+2 and 1+1+2.
  VX_TEST(counters, NearlyEqual( Multiply( a, Vec3{ 1.0f, 1.0f, 1.0f } ), Vec3{ 3.0f, 6.0f, 4.0f } ));
  VX_TEST(counters, NearlyEqual( Determinant( Scale( identity, 2.0f ) ), 8.0f ));

  Mat3 singular;
  // The second row is twice the first, so the determinant is zero and Inverse must report failure.
  const float flat[3][3] = {{1.0f, 2.0f, 3.0f}, {2.0f, 4.0f, 6.0f}, {0.0f, 1.0f, 1.0f}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) singular.m[r][c] = flat[r][c];
  VX_TEST(counters, !Inverse( singular, inverse ));
}

void CheckMat4(TestCounters& counters) {
  Mat4 identity = Mat4_Identity();
  Mat4 move = Mat4_Translation(Vec3{1.0f, 2.0f, 3.0f});
  Mat4 turn = Mat4_RotationZ(DegToRad(90.0f));
  Mat4 grow = Mat4_Scaling(Vec3{2.0f, 2.0f, 2.0f});
  Vec4 point{1.0f, 0.0f, 0.0f, 1.0f};

  // The point's w of 1 picks up the translation, adding (1, 2, 3) to (1, 0, 0).
  VX_TEST(counters, NearlyEqual( Multiply( move, point ), Vec4{ 2.0f, 2.0f, 3.0f, 1.0f } ));
  VX_TEST(counters, NearlyEqual( Multiply( turn, point ), Vec4{ 0.0f, 1.0f, 0.0f, 1.0f } ));
  // The right-hand matrix acts first: the turn takes (1, 0, 0) to (0, 1, 0), and the move then
  // adds (1, 2, 3).
  VX_TEST(counters, NearlyEqual( Multiply( Multiply( move, turn ), point ), Vec4{ 1.0f, 3.0f, 3.0f, 1.0f } ));
  // A rotation is orthonormal, so its transpose is its inverse.
  VX_TEST(counters, NearlyEqual( Multiply( Transpose( turn ), turn ), identity ));
  // Three axes scaled by 2 give 2·2·2 = 8, so the w entry is not scaled.
  VX_TEST(counters, NearlyEqual( Determinant( grow ), 8.0f ));
  VX_TEST(counters, NearlyEqual( Determinant( turn ), 1.0f ));

  // Scale first, then rotate, then translate; each factor is invertible, so the product is as
  // well.
  Mat4 transform = Multiply(Multiply(move, turn), grow);
  Mat4 inverse;
  bool inverted = Inverse( transform, inverse );
  VX_TEST(counters, inverted);
  VX_TEST(counters, NearlyEqual( Multiply( transform, inverse ), identity ));
  VX_TEST(counters, NearlyEqual( Multiply( inverse, transform ), identity ));
  VX_TEST(counters, NearlyEqual( Multiply( inverse, Multiply( transform, point ) ), point ));

  // A matrix without zeros exercises every term of the inverse.
  Mat4 dense;
  const float values[4][4] = {
      {4.0f, 7.0f, 2.0f, 3.0f}, {1.0f, 5.0f, 6.0f, 8.0f}, {9.0f, 2.0f, 3.0f, 4.0f}, {2.0f, 6.0f, 1.0f, 7.0f}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) dense.m[r][c] = values[r][c];
  bool denseInverted = Inverse( dense, inverse );
  VX_TEST(counters, denseInverted);
  VX_TEST(counters, NearlyEqual( Multiply( dense, inverse ), identity ));
  VX_TEST(counters, NearlyEqual( Determinant( Transpose( dense ) ), Determinant( dense ) ));
  // Scale multiplies every entry, m[3][3] included: 2 · 7 = 14, unlike Mat4_Scaling.
  VX_TEST(counters, NearlyEqual( Scale( dense, 2.0f ).m[3][3], 14.0f ));

  // Scaling by zero leaves an all-zero matrix, which has no inverse.
  Mat4 singular = Scale(identity, 0.0f);
  VX_TEST(counters, !Inverse( singular, inverse ));
}

}  // namespace

// Runs the vector group, then the 3×3 and 4×4 groups, all into the same counters.
void Math_RunVectorSelfTest(TestCounters& counters) {
  CheckVectors(counters);
  CheckMat3(counters);
  CheckMat4(counters);
}
