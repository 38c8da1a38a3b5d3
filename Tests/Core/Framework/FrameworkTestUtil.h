#pragma once
// Argument vectors, scratch folders and file reading for the framework tests.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Lib/Text/Conversions.h"
#include "Core/Lib/Text/String.h"
#include "Core/Platform/Process.h"

namespace FrameworkTest {

// An argument vector as a program's entry hands it over: UTF-16 texts with
// the program name first.
class Args {
 public:
  Args(std::initializer_list<std::u16string> arguments) {
    storage.push_back(u"program");
    for (const std::u16string& argument : arguments) storage.push_back(argument);
    for (const std::u16string& argument : storage) pointers.push_back(argument.c_str());
  }
  const tchar* const* Argv() const { return pointers.data(); }
  int32 Argc() const { return int32(pointers.size()); }

 private:
  std::vector<std::u16string> storage;
  std::vector<const tchar*> pointers;
};

inline std::u16string Utf16(const std::string& utf8) {
  FromUtf8 converted{NarrowStringRef(utf8.c_str(), int32(utf8.size()))};
  return std::u16string(converted.Data(), size_t(converted.Length()));
}

inline std::string Utf8(const StringRef& text) {
  ToUtf8 converted(text);
  return std::string(converted.Data(), size_t(converted.Length()));
}

// A fresh folder under the system's temporary folder, removed afterwards. Its
// name comes from the test alone, so that a death test's child process, which
// runs the test body again, works in the same folder as its parent.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "vx_framework_";
    if (test) name += std::string(test->test_suite_name()) + "_" + test->name();
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    path = base / name;
    std::filesystem::remove_all(path, error);
    std::filesystem::create_directories(path, error);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  std::string Path(const std::string& name = std::string()) const {
    return name.empty() ? path.string() : (path / name).string();
  }

 private:
  std::filesystem::path path;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

inline int CountOccurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

}  // namespace FrameworkTest

// Inside a child process: a failed check ends the child with exit code 1 and
// names the check on standard error, where the death test's matcher sees it.
#define CHILD_CHECK(condition)                                         \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "child check failed: %s\n", #condition);    \
      std::fflush(stderr);                                             \
      std::_Exit(1);                                                   \
    }                                                                  \
  } while (0)
