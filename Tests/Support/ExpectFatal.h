#pragma once
// Checks that a statement ends the process through the fatal-error path
// (exit code 3) with a report matching a regular expression. The framework
// prints its reports to standard output, which death tests do not see, so the
// child echoes this thread's output to standard error first.
#include <gtest/gtest.h>

#include <cstdio>

#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Conversions.h"

namespace TestSupport {

inline void EchoOutputToStderr(const StringRef& text, uint32) {
  ToUtf8 utf8(text);
  std::fwrite(utf8.Data(), 1, size_t(utf8.Length()), stderr);
  std::fflush(stderr);
}

}  // namespace TestSupport

#define VX_EXPECT_FATAL(statement, regex)                                   \
  EXPECT_EXIT(                                                              \
      {                                                                     \
        Output_SetThreadHook(&TestSupport::EchoOutputToStderr, 0);          \
        statement;                                                          \
      },                                                                    \
      ::testing::ExitedWithCode(3), regex)
