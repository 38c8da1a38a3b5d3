// Checks of the scalar helpers. Floating-point results are compared with a
// tolerance: the suite also runs under round-toward-zero.
#include "Core/Lib/Math/MathSelfTest.h"
#include "Core/Lib/Math/ScalarMath.h"

// Each VX_TEST records one check in counters; exact == appears only where the result is an integer
// or a float value held exactly, and NearlyEqual elsewhere.
void Math_RunScalarSelfTest(TestCounters& counters) {
  VX_TEST(counters, Absi( -1 ) == 1);
  VX_TEST(counters, Absi( 1 ) == 1);
  VX_TEST(counters, Absi( 0 ) == 0);
  // The cast selects the int64 overload; five billion does not fit in 32 bits.
  VX_TEST(counters, Absi( int64( -5000000000 ) ) == 5000000000);
  VX_TEST(counters, Absf( -2.5f ) == 2.5f);

  VX_TEST(counters, Min( 3, -4 ) == -4);
  VX_TEST(counters, Max( 3, -4 ) == 3);
  VX_TEST(counters, Min( 1.5f, 1.25f ) == 1.25f);
  VX_TEST(counters, Clamp( 5, 0, 3 ) == 3);
  VX_TEST(counters, Clamp( -5, 0, 3 ) == 0);
  VX_TEST(counters, Clamp( 2, 0, 3 ) == 2);
  VX_TEST(counters, Square( -3 ) == 9);
  VX_TEST(counters, Sign( -0.5f ) == -1.0f);
  VX_TEST(counters, Sign( 0 ) == 0);
  VX_TEST(counters, Sign( 7 ) == 1);

  VX_TEST(counters, NearlyEqual( Lerp( 2.0f, 4.0f, 0.5f ), 3.0f ));
  VX_TEST(counters, NearlyEqual( Lerp( 2.0f, 4.0f, 0.0f ), 2.0f ));
  VX_TEST(counters, NearlyEqual( Lerp( 2.0f, 4.0f, 1.0f ), 4.0f ));
  VX_TEST(counters, NearlyEqual( Sqrtf( 16.0f ), 4.0f ));
  VX_TEST(counters, NearlyEqual( Sqrtf( 2.0f ) * Sqrtf( 2.0f ), 2.0f ));
  VX_TEST(counters, Sqrt( 1e10 ) > 99999.99 && Sqrt( 1e10 ) < 100000.01);
  VX_TEST(counters, NearlyEqual( InvSqrtf( 4.0f ), 0.5f ));
  VX_TEST(counters, NearlyEqual( DegToRad( 180.0f ), kPi ));
  VX_TEST(counters, NearlyEqual( RadToDeg( DegToRad( 45.0f ) ), 45.0f ));
  // The tolerance grows with magnitude: 1 against 1.001 allows a gap of about 0.00001, so 0.001
  // fails; 100000 against 100000.5 allows about 1.0, so 0.5 passes.
  VX_TEST(counters, !NearlyEqual( 1.0f, 1.001f ));
  VX_TEST(counters, NearlyEqual( 100000.0f, 100000.5f ));

  VX_TEST(counters, IsPowerOfTwo( 64 ));
  VX_TEST(counters, !IsPowerOfTwo( 0 ) && !IsPowerOfTwo( 96 ));
  // 13 + 7 = 20, and 20 masked with ~7 gives 16; 16 is already aligned and stays 16.
  VX_TEST(counters, AlignUp( 13, 8 ) == 16);
  VX_TEST(counters, AlignUp( 16, 8 ) == 16);
}
