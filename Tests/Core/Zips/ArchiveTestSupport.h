#pragma once
// Helpers for the archive tests: an independent reading of the bytes on disk
// (so the layout is checked without trusting the archive's own reader), an
// independent inflater (Python's zlib in a child process), and capture of
// what a test prints.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Framework/CommandLine.h"
#include "Core/Framework/FS/FsTestSupport.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Zips/Archive.h"
#include "Support/ChildProcess.h"

namespace ArchiveTest {

using FsTest::Exists;
using FsTest::OutputCapture;
using FsTest::ReadText;
using FsTest::TempFolder;
using FsTest::U16;
using FsTest::U8;
using FsTest::WriteText;

// Little-endian fields; reading past the end fails the test and gives 0.
inline uint64 LeField(const std::string& bytes, size_t offset, int size) {
  if (offset > bytes.size() || bytes.size() - offset < size_t(size)) {
    ADD_FAILURE() << "field at " << offset << " runs past the end of " << bytes.size() << " bytes";
    return 0;
  }
  uint64 value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | uint8(bytes[offset + size_t(i)]);
  return value;
}
inline uint32 Le32(const std::string& bytes, size_t offset) { return uint32(LeField(bytes, offset, 4)); }
inline uint64 Le64(const std::string& bytes, size_t offset) { return LeField(bytes, offset, 8); }
inline void PutLe32(std::string& bytes, size_t offset, uint32 value) {
  for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = char(value >> (8 * i));
}
inline void PutLe64(std::string& bytes, size_t offset, uint64 value) {
  for (int i = 0; i < 8; ++i) bytes[offset + size_t(i)] = char(value >> (8 * i));
}

struct RawEntry {
  size_t tocOffset = 0;  // where the entry's name length stands
  std::string name;
  uint64 blockOffset = 0;
  uint64 compressedSize = 0;
  uint64 uncompressedSize = 0;
};

struct RawArchive {
  uint32 magic = 0;
  uint32 version = 0;
  uint64 totalUncompressedSize = 0;
  uint64 reserved0 = 0;
  uint64 reserved1 = 0;
  std::string properties;
  size_t countOffset = 0;  // where the entry count stands
  std::vector<RawEntry> entries;
  size_t tocEnd = 0;
};

// Reads the layout with plain byte arithmetic.
inline RawArchive ParseRaw(const std::string& bytes) {
  RawArchive raw;
  if (bytes.size() < 40) {
    ADD_FAILURE() << "only " << bytes.size() << " bytes";
    return raw;
  }
  raw.magic = Le32(bytes, 0);
  raw.version = Le32(bytes, 4);
  raw.totalUncompressedSize = Le64(bytes, 8);
  raw.reserved0 = Le64(bytes, 16);
  raw.reserved1 = Le64(bytes, 24);
  uint32 propertyLength = Le32(bytes, 32);
  if (propertyLength > bytes.size() - 40) {
    ADD_FAILURE() << "property length " << propertyLength;
    return raw;
  }
  raw.properties = bytes.substr(36, propertyLength);
  size_t at = 36 + propertyLength;
  raw.countOffset = at;
  uint32 count = Le32(bytes, at);
  at += 4;
  for (uint32 i = 0; i < count; ++i) {
    RawEntry entry;
    entry.tocOffset = at;
    uint32 nameLength = Le32(bytes, at);
    if (at + 4 + nameLength + 24 > bytes.size()) {
      ADD_FAILURE() << "entry " << i << " runs past the end";
      return raw;
    }
    entry.name = bytes.substr(at + 4, nameLength);
    at += 4 + nameLength;
    entry.blockOffset = Le64(bytes, at);
    entry.compressedSize = Le64(bytes, at + 8);
    entry.uncompressedSize = Le64(bytes, at + 16);
    at += 24;
    raw.entries.push_back(entry);
  }
  raw.tocEnd = at;
  return raw;
}

// The layout rules every finished archive follows: blocks right after the
// table, in table order, without gaps, the file ending with the last one,
// each a zlib stream at the default level, and the total matching the sum.
inline void ExpectSoundLayout(const std::string& bytes, const RawArchive& raw) {
  EXPECT_EQ(raw.magic, 0x76786172u);
  EXPECT_EQ(bytes.substr(0, 4), "raxv");
  EXPECT_EQ(raw.version, 1u);
  EXPECT_EQ(raw.reserved0, 0u);
  EXPECT_EQ(raw.reserved1, 0u);
  uint64 next = raw.tocEnd;
  uint64 total = 0;
  for (const RawEntry& entry : raw.entries) {
    EXPECT_EQ(entry.blockOffset, next) << entry.name;
    ASSERT_LE(entry.blockOffset + entry.compressedSize, bytes.size()) << entry.name;
    ASSERT_GE(entry.compressedSize, 8u) << entry.name;
    EXPECT_EQ(uint8(bytes[entry.blockOffset]), 0x78) << entry.name;
    EXPECT_EQ(uint8(bytes[entry.blockOffset + 1]), 0x9C) << entry.name;
    next = entry.blockOffset + entry.compressedSize;
    total += entry.uncompressedSize;
  }
  EXPECT_EQ(next, bytes.size());
  EXPECT_EQ(raw.totalUncompressedSize, total);
}

// Blocks that Python's zlib, on its own, does not turn into exactly the
// content at the paired path (one child process for all of them). Empty when
// every block is a complete zlib stream of its content.
inline std::vector<size_t> NotIndependentlyInflated(
    const TempFolder& folder, const std::vector<std::pair<std::string, std::string>>& blocks) {
  std::vector<std::string> argv = {"/usr/bin/env", "python3", "-c",
                                   "import sys, zlib\n"
                                   "args = sys.argv[1:]\n"
                                   "for i in range(0, len(args), 2):\n"
                                   "    d = zlib.decompressobj()\n"
                                   "    out = d.decompress(open(args[i], 'rb').read())\n"
                                   "    if not d.eof or d.unused_data or out != open(args[i + 1], 'rb').read():\n"
                                   "        print(i // 2)\n"};
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::string blockPath = folder / ("block" + std::to_string(i) + ".z");
    WriteText(blockPath, blocks[i].first);
    argv.push_back(blockPath);
    argv.push_back(blocks[i].second);
  }
  TestSupport::ChildOutcome outcome = TestSupport::RunChild(argv);
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  std::vector<size_t> failed;
  size_t at = 0;
  while (at < outcome.output.size()) {
    size_t end = outcome.output.find('\n', at);
    if (end == std::string::npos) end = outcome.output.size();
    failed.push_back(size_t(std::stoul(outcome.output.substr(at, end - at))));
    at = end + 1;
  }
  return failed;
}

// The blocks of every entry of a raw archive against the sources of their
// names.
inline std::vector<size_t> NotIndependentlyInflated(const TempFolder& folder, const std::string& bytes,
                                                    const RawArchive& raw,
                                                    const std::vector<std::string>& sources) {
  std::vector<std::pair<std::string, std::string>> blocks;
  for (size_t i = 0; i < raw.entries.size() && i < sources.size(); ++i)
    blocks.emplace_back(bytes.substr(raw.entries[i].blockOffset, raw.entries[i].compressedSize),
                        sources[i]);
  return NotIndependentlyInflated(folder, blocks);
}

// The entry's bytes through the archive's reader, or "<failed>".
inline std::string ReadEntryBytes(Archive& archive, const std::string& name) {
  Stream_Memory output(Endian::kLittle, _("entry"));
  std::u16string wide = U16(name);
  if (!archive.ReadEntry(StringRef(wide.c_str(), int32(wide.size())), output))
    return "<failed>";
  return std::string(reinterpret_cast<const char*>(output.Data()), size_t(output.Tell()));
}

inline StringRef Ref(const std::u16string& text) {
  return StringRef(text.c_str(), int32(text.size()));
}

// Bytes that deflate a little but not to nothing, so compressed sizes and
// block boundaries are not trivial.
inline std::string SampleContent(size_t size, uint32 seed) {
  std::string content(size, '\0');
  uint32 state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    content[i] = char('a' + (state >> 16) % 16);
  }
  return content;
}

// The temporary folder of the test: scratch files go under it.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& path) {
    const char* old = getenv("TMPDIR");
    if (old) saved = old, hadOld = true;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTempDir() {
    if (hadOld)
      setenv("TMPDIR", saved.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::string saved;
  bool hadOld = false;
};

inline const std::string kStartupTempDir = [] {
  const char* folder = getenv("TMPDIR");
  return std::string(folder && *folder ? folder : "/tmp");
}();
// A source just above the scratch threshold, made once: repeats of one
// random block, so that deflating it is quick. It lives in the temporary
// folder the tests started with and is removed when the tests end.
inline const std::string& LargeSource() {
  static std::string path;
  if (path.empty()) {
    ScopedTempDir startupTempDir(kStartupTempDir);
    static TempFolder folder;
    std::string block = SampleContent(4096, 99);
    for (char& c : block) c = char(c * 7 + 3);
    std::string content;
    content.reserve(Archive::kScratchThreshold + 1);
    while (content.size() < Archive::kScratchThreshold + 1) content += block;
    content.resize(Archive::kScratchThreshold + 1);
    path = folder / "large.bin";
    WriteText(path, content);
  }
  return path;
}

// Runs the commands of a test with "-verbose" (or any other options) in the
// command-line store, which the archive reads at construction.
class CommandLineOptions {
 public:
  explicit CommandLineOptions(std::vector<std::u16string> options) : texts(std::move(options)) {
    argv.push_back(u"program");
    for (const std::u16string& text : texts) argv.push_back(text.c_str());
    CommandLine_Parse(Framework_GetCommandLine(), argv.data(), int32(argv.size()));
  }
  ~CommandLineOptions() { Framework_GetCommandLine().Clear(); }

 private:
  std::vector<std::u16string> texts;
  std::vector<const tchar*> argv;
};

}  // namespace ArchiveTest
