#pragma once
// The string type's self-test suite, run by the test runner with "-testLib".
#include "Core/Framework/TestRunner.h"

void String_RunSelfTest(TestCounters& counters);
