#pragma once
// The math library's self-test suites, run by the test runner with "-testLib".
#include "Core/Framework/TestRunner.h"

void Math_RunScalarSelfTest(TestCounters& counters);
void Math_RunVectorSelfTest(TestCounters& counters);
