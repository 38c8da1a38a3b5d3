#pragma once
// Helpers for the file-system tests: a real temporary folder that is removed
// with everything in it, the layer's settings from a made-up command line, and
// capture of what the layer reports.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Conversions.h"
#include "Support/TempFolder.h"

namespace FsTest {

using TestSupport::TempFolder;

inline std::u16string U16(const std::string& text) {
  FromUtf8 converted{NarrowStringRef(text.c_str(), int32(text.size()))};
  return std::u16string(converted.Data(), size_t(converted.Length()));
}
inline std::string U8(const StringRef& text) {
  ToUtf8 converted(text);
  return std::string(converted.Data(), size_t(converted.Length()));
}

inline void MakeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }
inline void WriteText(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Entries that are no regular files: a FIFO nobody writes to (opening it
// for reading the ordinary way waits for ever) and a socket (bound and
// closed: the entry stays).
inline void MakeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }
inline void MakeSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(address.sun_path)) << path;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << path;
  close(fd);
}
inline void MakeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The layer's settings made from a command line, undone on destruction.
class Settings {
 public:
  Settings(std::initializer_list<std::string> arguments) {
    texts.push_back(u"program");
    for (const std::string& argument : arguments) texts.push_back(U16(argument));
    for (const std::u16string& text : texts) argv.push_back(text.c_str());
    FS_Init(int32(argv.size()), argv.data());
  }
  ~Settings() { FS_Shutdown(); }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

 private:
  std::vector<std::u16string> texts;
  std::vector<const tchar*> argv;
};

// Collects what the calling thread prints while it lives.
class OutputCapture {
 public:
  OutputCapture() { Output_SetThreadHook(&OutputCapture::Collect, 0); }
  ~OutputCapture() {
    Output_SetThreadHook(nullptr, 0);
    Text().clear();
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  static std::string& Text() {
    static std::string text;
    return text;
  }

 private:
  static void Collect(const StringRef& text, uint32) { Text() += U8(text); }
};

inline std::vector<std::string> ToStrings(const Array<String>& list) {
  std::vector<std::string> result;
  for (const String& entry : list) result.push_back(U8(entry));
  return result;
}

}  // namespace FsTest
