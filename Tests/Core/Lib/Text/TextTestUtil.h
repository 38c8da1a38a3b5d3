#pragma once
// Helpers shared by the text tests: readable comparisons of framework text and
// fatal-error checks that see what the report printed.
#include <gtest/gtest.h>

#include <string>

#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Lib/Text/String.h"
#include "Core/Platform/Console.h"

namespace TextTest {

inline std::u16string U(const StringRef& text) {
  return std::u16string(text.Data(), size_t(text.Length()));
}
inline std::string N(const NarrowStringRef& text) {
  return std::string(text.Data(), size_t(text.Length()));
}

// The framework prints to standard output; death tests match standard error.
inline void CopyOutputToStderr(const StringRef& text, uint32) {
  ToUtf8 utf8(text);
  Platform::WriteStd(Platform::StdStream::kError, utf8.Data(), size_t(utf8.Length()));
}
inline void RouteOutputToStderr() { Output_SetThreadHook(&CopyOutputToStderr, 0); }

}  // namespace TextTest

// The statement must end the process through the fatal-error path (exit code
// 3) with a report matching `pattern`.
#define EXPECT_FATAL(statement, pattern)                                                   \
  EXPECT_EXIT(                                                                             \
      {                                                                                    \
        ::TextTest::RouteOutputToStderr();                                                 \
        statement;                                                                         \
      },                                                                                   \
      ::testing::ExitedWithCode(3), pattern)
