#pragma once
// What the request tests share: capture of this thread's output, and files
// in a temporary folder that is removed afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Core/Framework/FrameworkTestUtil.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Conversions.h"
#include "Support/TempFolder.h"

namespace NetTest {

// Everything printed on this thread while it lives, as UTF-8.
class OutputCapture {
 public:
  OutputCapture() : savedFlags(Output_GetThreadFlags()) {
    Text().clear();
    Output_SetThreadFlags(0);
    Output_SetThreadHook(&Collect, 0);
  }
  ~OutputCapture() {
    Output_SetThreadHook(nullptr, 0);
    Output_SetThreadFlags(savedFlags);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  static std::string& Text() {
    static std::string text;
    return text;
  }

 private:
  static void Collect(const StringRef& text, uint32) {
    ToUtf8 utf8(text);
    Text().append(utf8.Data(), size_t(utf8.Length()));
  }
  uint32 savedFlags;
};

inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// A temporary folder (removed with all it holds) that writes test files.
class TempFolder : public TestSupport::TempFolder {
 public:
  TempFolder() : TestSupport::TempFolder("vxnet_") {}

  // Writes the file and returns its path.
  std::string Write(const std::string& name, const std::string& content) {
    std::string file = *this / name;
    std::ofstream out(file, std::ios::binary);
    out << content;
    return file;
  }
  // A file of `size` bytes of a repeating pattern, written in pieces.
  std::string WriteLarge(const std::string& name, uint64 size) {
    std::string file = *this / name;
    std::ofstream out(file, std::ios::binary);
    std::string piece(1 << 20, 0);
    for (size_t i = 0; i < piece.size(); ++i) piece[i] = char(i * 131 + 7);
    for (uint64 left = size; left > 0;) {
      size_t n = size_t(left < piece.size() ? left : piece.size());
      out.write(piece.data(), std::streamsize(n));
      left -= n;
    }
    return file;
  }
};

}  // namespace NetTest
