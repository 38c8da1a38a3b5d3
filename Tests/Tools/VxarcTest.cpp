// vxarc as its users run it: a real child process over real files. Round
// trips must keep every byte (empty files, a file past the in-memory limit,
// non-ASCII names, names differing only in non-ASCII case), damaged archives must end
// with exit code 1 and a clear error, extraction must never write outside its
// folder, FIFOs must never block it, and wrong usage must end with exit code 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Core/Framework/FS/FsTestSupport.h"
#include "Core/Zips/Archive.h"
#include "Support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using FsTest::ReadText;
using FsTest::TempFolder;
using FsTest::U16;
using FsTest::WriteText;

typedef std::map<std::string, std::string> Tree;  // relative path -> content

TestSupport::ChildOutcome Vxarc(std::vector<std::string> arguments, const std::string& cwd = "") {
  arguments.insert(arguments.begin(), VX_TEST_BINARY_DIR "/bin/vxarc");
  return TestSupport::RunChild(arguments, cwd);
}

// Text-like lines mixed with runs of noise, as real reports are.
std::string MixedContent(size_t size, uint32 seed) {
  std::string bytes;
  bytes.reserve(size);
  uint32 state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1664525u + 1013904223u;
    if (state & 0x100) {
      bytes += "frame " + std::to_string(state % 977) + " in module_" + std::to_string(state % 13) + "\n";
    } else {
      for (int i = 0; i < 64; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes += char(state >> 24);
      }
    }
  }
  bytes.resize(size);
  return bytes;
}

void WriteTree(const std::string& root, const Tree& tree) {
  for (const auto& [name, content] : tree) {
    fs::create_directories(fs::path(root + "/" + name).parent_path());
    WriteText(root + "/" + name, content);
  }
}

// Every regular file below root, links not followed.
Tree ReadTree(const std::string& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_symlink() || !item.is_regular_file()) continue;
    tree[fs::relative(item.path(), root).string()] = ReadText(item.path().string());
  }
  return tree;
}

// An archive written with the archive API: names that the tool would never
// produce can be made by patching these bytes afterwards.
std::string MakeArchive(const TempFolder& folder, const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string path = folder / "made.vxarc";
  Archive archive;
  EXPECT_TRUE(archive.Create(U16(path).c_str()));
  int index = 0;
  for (const auto& [name, content] : entries) {
    std::string source = folder / ("source" + std::to_string(index++));
    WriteText(source, content);
    EXPECT_TRUE(archive.AddFile(U16(source).c_str(), U16(name).c_str())) << name;
    fs::remove(source);
  }
  EXPECT_TRUE(archive.Close(true));
  return path;
}

void Patch(const std::string& path, const std::string& from, const std::string& to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = ReadText(path);
  size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at, from.size(), to);
  WriteText(path, bytes);
}

TEST(VxarcTest, RoundTripKeepsEveryByte) {
  TempFolder folder;
  const Tree report = {
      {"empty.log", ""},
      {"sub/deeper/empty", ""},
      {"big.bin", MixedContent(Archive::kScratchThreshold + 1, 7)},
      {"notes.txt", MixedContent(300000, 3)},
      {"\xC3\x9C" "ber/na\xC3\xAF" "ve \xE2\x82\xAC.txt", "euro\n"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "nihongo\n"},
      // Only ASCII letter case is ignored in names: these two are different.
      {"\xC3\x89t\xC3\xA9.txt", "upper case E acute\n"},
      {"\xC3\xA9t\xC3\xA9.txt", "lower case e acute\n"},
      {".hidden/settings", "dot folder\n"}};
  WriteTree(folder / "report", report);
  WriteText(folder / "single.txt", "a file given by itself\n");

  TestSupport::ChildOutcome created =
      Vxarc({"create", "out.vxarc", "report", "single.txt", "--property", "collection=crashes",
             "--property=owner=me"},
            folder.Path());
  ASSERT_EQ(created.exitCode, 0) << created.output;
  EXPECT_NE(created.output.find("packed 10 files"), std::string::npos) << created.output;

  TestSupport::ChildOutcome extracted = Vxarc({"extract", "out.vxarc", "-C", "into/new"}, folder.Path());
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  Tree expected;
  for (const auto& [name, content] : report) expected["report/" + name] = content;
  expected["single.txt"] = ReadText(folder / "single.txt");
  EXPECT_TRUE(ReadTree(folder / "into/new") == expected);

  TestSupport::ChildOutcome listed = Vxarc({"list", "out.vxarc"}, folder.Path());
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  for (const auto& [name, content] : expected)
    EXPECT_NE(listed.output.find("  " + name + "\n"), std::string::npos) << name;
  EXPECT_NE(listed.output.find("      67108865 "), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("  0.0%  report/empty.log\n"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("10 entries\n"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("Properties:\n  collection: \"crashes\"\n  owner: \"me\"\n"),
            std::string::npos)
      << listed.output;

  TestSupport::ChildOutcome tested = Vxarc({"test", "out.vxarc"}, folder.Path());
  EXPECT_EQ(tested.exitCode, 0) << tested.output;
  EXPECT_NE(tested.output.find("out.vxarc: OK, 10 entries"), std::string::npos) << tested.output;

  // Chosen entries: a folder name takes everything below it.
  TestSupport::ChildOutcome some =
      Vxarc({"extract", "out.vxarc", "-C", "some", "report/\xC3\x9C" "ber", "single.txt"}, folder.Path());
  EXPECT_EQ(some.exitCode, 0) << some.output;
  EXPECT_TRUE(ReadTree(folder / "some") ==
              (Tree{{"report/\xC3\x9C" "ber/na\xC3\xAF" "ve \xE2\x82\xAC.txt", "euro\n"},
                    {"single.txt", expected["single.txt"]}}));
  TestSupport::ChildOutcome missing = Vxarc({"extract", "out.vxarc", "-C", "none", "nothing"}, folder.Path());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("'nothing' is not in the archive"), std::string::npos) << missing.output;
}

// Name -> (size, block bytes) of every entry of an archive on disk.
std::map<std::string, std::pair<uint64, std::string>> Blocks(const std::string& path) {
  std::map<std::string, std::pair<uint64, std::string>> blocks;
  std::string bytes = ReadText(path);
  Archive archive;
  EXPECT_TRUE(archive.LoadFile(U16(path).c_str())) << path;
  for (int32 i = 0; i < archive.GetEntryCount(); ++i) {
    const ArchiveTOCEntry& entry = archive.GetEntry(i);
    blocks[entry.name.Data()] = {entry.uncompressedSize,
                                 bytes.substr(size_t(entry.blockOffset), size_t(entry.compressedSize))};
  }
  return blocks;
}

// One engine packs for both: vxarc create and AddFolder store the same
// entries in the same blocks, entries deflated whole and in pieces alike,
// and the strict check passes on both archives.
TEST(VxarcTest, CreateAndAddFolderPackTheSame) {
  TempFolder folder;
  WriteTree(folder / "report", {{"small.log", MixedContent(5000, 1)},
                                {"sub/empty.bin", ""},
                                {"sub/pieces.dmp", MixedContent(3 * kArchivePieceSize + 777, 2)},
                                {"whole.bin", MixedContent(kArchivePieceSize, 3)},
                                {"two.bin", MixedContent(2 * kArchivePieceSize, 4)}});
  TestSupport::ChildOutcome created = Vxarc({"create", "tool.vxarc", "report"}, folder.Path());
  ASSERT_EQ(created.exitCode, 0) << created.output;
  {
    Archive archive;
    ASSERT_TRUE(archive.Create(U16(folder / "api.vxarc").c_str()));
    ASSERT_TRUE(archive.AddFolder(U16(folder / "report").c_str(), U16(folder.Path()).c_str()));
    ASSERT_TRUE(archive.Close(true));
  }
  auto fromTool = Blocks(folder / "tool.vxarc");
  EXPECT_EQ(fromTool.size(), 5u);
  EXPECT_TRUE(fromTool == Blocks(folder / "api.vxarc"));
  for (const char* archive : {"tool.vxarc", "api.vxarc"}) {
    TestSupport::ChildOutcome tested = Vxarc({"test", archive}, folder.Path());
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
  }
}

TEST(VxarcTest, CreateRefusesWhatItCannotPackAndNeverPacksItself) {
  TempFolder folder;
  WriteTree(folder / "a", {{"same.txt", "one\n"}});
  WriteTree(folder / "b", {{"same.txt", "two\n"}});

  TestSupport::ChildOutcome absent = Vxarc({"create", "x.vxarc", "a", "no-such-file"}, folder.Path());
  EXPECT_EQ(absent.exitCode, 1) << absent.output;
  EXPECT_NE(absent.output.find("cannot read 'no-such-file'"), std::string::npos) << absent.output;
  TestSupport::ChildOutcome twice =
      Vxarc({"create", "x.vxarc", "a/same.txt", "b/same.txt"}, folder.Path());
  EXPECT_EQ(twice.exitCode, 1) << twice.output;
  EXPECT_NE(twice.output.find("would both be stored as 'same.txt'"), std::string::npos) << twice.output;
  EXPECT_FALSE(FsTest::Exists(folder / "x.vxarc"));
  EXPECT_FALSE(FsTest::Exists(folder / "x.vxarc.partial"));
  // Readers find names without regard to ASCII case: twins are refused, both
  // named, whether they sit in one folder or come from two operands.
  WriteTree(folder / "twins", {{"sub/Readme", "one\n"}, {"sub/README", "two\n"}, {"other", "\n"}});
  WriteText(folder / "OTHER", "three\n");
  const std::vector<std::vector<std::string>> twinCases = {{"twins"}, {"twins/other", "OTHER"}};
  for (const std::vector<std::string>& operands : twinCases) {
    std::vector<std::string> arguments = {"create", "x.vxarc"};
    arguments.insert(arguments.end(), operands.begin(), operands.end());
    TestSupport::ChildOutcome twins = Vxarc(arguments, folder.Path());
    EXPECT_EQ(twins.exitCode, 1) << twins.output;
    bool inFolder = operands.size() == 1;
    EXPECT_NE(twins.output.find(inFolder ? "('twins/sub/README', 'twins/sub/Readme')"
                                         : "('OTHER', 'other')"),
              std::string::npos)
        << twins.output;
    EXPECT_NE(twins.output.find("differ only in letter case"), std::string::npos) << twins.output;
    EXPECT_FALSE(FsTest::Exists(folder / "x.vxarc"));
    EXPECT_FALSE(FsTest::Exists(folder / "x.vxarc.partial"));
  }
  // A backslash in a file name is stored as a separator.
  WriteTree(folder / "c", {{"d\\e", "one\n"}, {"d/e", "two\n"}});
  TestSupport::ChildOutcome slashes = Vxarc({"create", "x.vxarc", "c"}, folder.Path());
  EXPECT_EQ(slashes.exitCode, 1) << slashes.output;
  EXPECT_NE(slashes.output.find("would both be stored as 'c/d/e'"), std::string::npos) << slashes.output;
  EXPECT_FALSE(FsTest::Exists(folder / "x.vxarc"));

  // An archive written into the folder being packed, replacing an older one.
  WriteText(folder / "a/inside.vxarc", "an older archive");
  TestSupport::ChildOutcome inside = Vxarc({"create", "a/inside.vxarc", "a/."}, folder.Path());
  ASSERT_EQ(inside.exitCode, 0) << inside.output;
  TestSupport::ChildOutcome listed = Vxarc({"list", "a/inside.vxarc"}, folder.Path());
  EXPECT_NE(listed.output.find("  same.txt\n"), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find("inside.vxarc"), std::string::npos) << listed.output;
}

TEST(VxarcTest, DamagedArchivesFailWithAnErrorAndNoCrash) {
  TempFolder folder;
  std::string sound = ReadText(MakeArchive(folder, {{"first.txt", MixedContent(20000, 1)},
                                                    {"second.txt", MixedContent(20000, 2)}}));
  ASSERT_GT(sound.size(), 1000u);
  auto flipped = [&sound](size_t at) {
    std::string bytes = sound;
    for (size_t i = at; i < at + 4; ++i) bytes[i] = char(bytes[i] ^ 0xA5);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool tableReadable;  // list still works: only a block is hurt
  };
  const std::vector<Case> cases = {
      {"empty file", "", false},
      {"cut in the header", sound.substr(0, 10), false},
      {"cut in the table", sound.substr(0, 50), false},
      {"cut in a block", sound.substr(0, sound.size() / 2), false},
      {"last byte missing", sound.substr(0, sound.size() - 1), false},
      {"flipped magic", flipped(0), false},
      {"flipped block offset", flipped(38 + 4 + 4 + 10 + 4), false},
      {"flipped bytes in the first block", flipped(sound.size() / 4), true},
      {"flipped checksum at the end", flipped(sound.size() - 4), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteText(folder / "damaged.vxarc", c.bytes);
    TestSupport::ChildOutcome listed = Vxarc({"list", "damaged.vxarc"}, folder.Path());
    TestSupport::ChildOutcome tested = Vxarc({"test", "damaged.vxarc"}, folder.Path());
    TestSupport::ChildOutcome extracted = Vxarc({"extract", "damaged.vxarc", "-C", "out"}, folder.Path());
    EXPECT_EQ(listed.exitCode, c.tableReadable ? 0 : 1) << listed.output;
    for (const TestSupport::ChildOutcome* outcome : {&tested, &extracted}) {
      EXPECT_EQ(outcome->signal, 0);
      EXPECT_EQ(outcome->exitCode, 1) << outcome->output;
      EXPECT_NE(outcome->output.find("## ERROR: "), std::string::npos) << outcome->output;
    }
    if (!c.tableReadable) {
      EXPECT_NE(listed.output.find("is not a valid archive"), std::string::npos) << listed.output;
    } else {
      EXPECT_NE(tested.output.find("is damaged"), std::string::npos) << tested.output;
    }
    // A damaged entry leaves no half-written file behind.
    for (const auto& [name, content] : ReadTree(folder / "out"))
      EXPECT_EQ(content, MixedContent(20000, name == "first.txt" ? 1 : 2)) << name;
    fs::remove_all(folder / "out");
  }
}

// Stray bytes that no block accounts for: the entries still read, but the
// file is not what the writer makes.
TEST(VxarcTest, TestFindsBytesOutsideTheBlocks) {
  TempFolder folder;
  std::string one = ReadText(MakeArchive(folder, {{"a", "hello"}}));
  std::string none = ReadText(MakeArchive(folder, {}));
  // Table of `one`: 32 + 4 + 2 ("{}") + 4, then 4 + 1 + 24 for "a".
  const size_t tableEnd = 71;
  const size_t blockOffsetField = tableEnd - 24;
  ASSERT_EQ(one.size() - tableEnd, 13u);  // "hello" deflated
  std::string gap = one;
  gap.insert(tableEnd, "JUNK");
  gap[blockOffsetField] = char(tableEnd + 4);
  const std::pair<const char*, std::string> cases[] = {
      {"a gap before the first block", gap},
      {"bytes after an empty table", none + "JUNK"},
      {"bytes after the last block", one + "JUNK"}};
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteText(folder / "odd.vxarc", bytes);
    TestSupport::ChildOutcome tested = Vxarc({"test", "odd.vxarc"}, folder.Path());
    EXPECT_EQ(tested.exitCode, 1) << tested.output;
    EXPECT_NE(tested.output.find("## ERROR: "), std::string::npos) << tested.output;
  }
  WriteText(folder / "odd.vxarc", one);
  EXPECT_EQ(Vxarc({"test", "odd.vxarc"}, folder.Path()).exitCode, 0);
}

// Blocks that still inflate to the right bytes but are not the one
// default-level zlib stream the format stores.
TEST(VxarcTest, TestRefusesBlocksTheWriterNeverMakes) {
  TempFolder folder;
  std::string one = ReadText(MakeArchive(folder, {{"a", "hello"}}));
  const size_t tableEnd = 71;  // as above: one entry named "a"
  const size_t compressedSizeField = tableEnd - 16;
  ASSERT_EQ(one.substr(tableEnd, 2), "\x78\x9C");
  // Junk inside the block after the stream's end, counted in its size.
  std::string junk = one + "JUNK";
  junk[compressedSizeField] = char(one.size() - tableEnd + 4);
  // The same deflate data under the header of the fastest level (0x78 0x01
  // is a valid zlib header: its check bits hold).
  std::string fastest = one;
  fastest[tableEnd + 1] = '\x01';
  // A second, complete stream after the first.
  std::string twoStreams = one + one.substr(tableEnd);
  twoStreams[compressedSizeField] = char(2 * (one.size() - tableEnd));
  const std::pair<const char*, std::string> cases[] = {
      {"junk after the stream", junk},
      {"another compression level", fastest},
      {"two streams in one block", twoStreams}};
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    WriteText(folder / "odd.vxarc", bytes);
    // The content itself is intact: extracting still works.
    TestSupport::ChildOutcome extracted = Vxarc({"extract", "odd.vxarc", "-C", "out"}, folder.Path());
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(ReadText(folder / "out/a"), "hello");
    fs::remove_all(folder / "out");
    TestSupport::ChildOutcome tested = Vxarc({"test", "odd.vxarc"}, folder.Path());
    EXPECT_EQ(tested.exitCode, 1) << tested.output;
    EXPECT_NE(tested.output.find("## ERROR: the block of 'a' "), std::string::npos) << tested.output;
    EXPECT_NE(tested.output.find("'a' is damaged"), std::string::npos) << tested.output;
  }
}

TEST(VxarcTest, ExtractRefusesNamesThatLeaveItsFolder) {
  TempFolder folder;
  std::string absolute = folder / "abs-target";
  std::string placeholder(absolute.size(), 'p');
  std::string path = MakeArchive(folder, {{"good.txt", "good\n"},
                                          {"xx/evil", "evil\n"},
                                          {"a/xx/xx/evil2", "evil2\n"},
                                          {"xx_evil3", "evil3\n"},
                                          {"x/dot", "dot\n"},
                                          {"Cxevil", "drive\n"},
                                          {placeholder, "absolute\n"}});
  Patch(path, "xx/evil", "../evil");
  Patch(path, "a/xx/xx/evil2", "a/../../evil2");
  Patch(path, "xx_evil3", "..\\evil3");
  Patch(path, "x/dot", "./dot");
  Patch(path, "Cxevil", "C:evil");
  Patch(path, placeholder, absolute);
  fs::create_directories(folder / "dest");

  TestSupport::ChildOutcome extracted = Vxarc({"extract", path, "-C", "dest"}, folder.Path());
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  for (const std::string& name : {std::string("../evil"), std::string("a/../../evil2"),
                                  std::string("..\\evil3"), std::string("./dot"),
                                  std::string("C:evil"), absolute})
    EXPECT_NE(extracted.output.find("refusing to extract '" + name + "'"), std::string::npos) << name;
  EXPECT_TRUE(ReadTree(folder / "dest") == (Tree{{"good.txt", "good\n"}}));
  // Nothing appeared beside the destination, nor at the absolute name.
  std::vector<std::string> beside;
  for (const auto& item : fs::directory_iterator(folder.Path()))
    beside.push_back(item.path().filename().string());
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"dest", "made.vxarc"}));
}

TEST(VxarcTest, ExtractNeverFollowsPlantedLinks) {
  TempFolder folder;
  std::string path = MakeArchive(folder, {{"linkdir/file.txt", "through a folder link\n"},
                                          {"linkfile", "replaces the link\n"},
                                          {"plain.txt", "plain\n"}});
  fs::create_directories(folder / "outside");
  WriteText(folder / "outside/victim.txt", "original\n");
  fs::create_directories(folder / "dest");
  fs::create_directory_symlink(folder / "outside", folder / "dest/linkdir");
  fs::create_symlink(folder / "outside/victim.txt", folder / "dest/linkfile");

  TestSupport::ChildOutcome extracted = Vxarc({"extract", path, "-C", "dest"}, folder.Path());
  EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
  EXPECT_NE(extracted.output.find("cannot extract 'linkdir/file.txt'"), std::string::npos)
      << extracted.output;
  EXPECT_TRUE(ReadTree(folder / "outside") == (Tree{{"victim.txt", "original\n"}}));
  // The file link itself was replaced by the entry, its target left alone.
  EXPECT_FALSE(fs::is_symlink(folder / "dest/linkfile"));
  EXPECT_EQ(ReadText(folder / "dest/linkfile"), "replaces the link\n");
  EXPECT_EQ(ReadText(folder / "dest/plain.txt"), "plain\n");
}

// Names as a Linux disk holds them: a backslash is part of a name, on the
// command line as in a folder; a Latin-1 archive name is kept byte for byte.
TEST(VxarcTest, BackslashesAndLatin1InPathsKeepTheirMeaning) {
  TempFolder folder;
  WriteTree(folder / "d", {{"back\\slash", "backslash\n"}, {"plain.txt", "plain\n"}});
  const std::string archive = "r\xe9sum\xe9.vxarc";
  TestSupport::ChildOutcome created = Vxarc({"create", archive, "d"}, folder.Path());
  ASSERT_EQ(created.exitCode, 0) << created.output;
  EXPECT_TRUE(FsTest::Exists(folder / archive));
  TestSupport::ChildOutcome listed = Vxarc({"list", archive}, folder.Path());
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("  d/back/slash\n"), std::string::npos) << listed.output;
  EXPECT_EQ(Vxarc({"test", archive}, folder.Path()).exitCode, 0);
  // "-C x\y" is one folder named so, not x/y.
  TestSupport::ChildOutcome extracted = Vxarc({"extract", archive, "-C", "x\\y"}, folder.Path());
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_TRUE(ReadTree(folder / "x\\y") == (Tree{{"d/back/slash", "backslash\n"}, {"d/plain.txt", "plain\n"}}));
  EXPECT_FALSE(fs::exists(folder / "x/y"));
}

// Names that cannot be stored as they stand end the run with exit code 1 and
// a line naming them: never a silent drop, never the file they seem to name.
TEST(VxarcTest, CreateRefusesNamesItCannotStore) {
  TempFolder folder;
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"..\\secret.txt", "## ERROR: 'in/..\\secret.txt' cannot be stored: its '..' would lead out"},
      {"caf\xe9.txt", "## ERROR: 'in/caf\\xE9.txt' cannot be stored: the name is not UTF-8"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string root = folder / ("case" + std::to_string(index++));
    WriteTree(root, {{"secret.txt", "outside\n"}, {std::string("in/") + c.name, "inside\n"}});
    TestSupport::ChildOutcome created = Vxarc({"create", "out.vxarc", "in"}, root);
    EXPECT_EQ(created.exitCode, 1) << created.output;
    EXPECT_NE(created.output.find(c.error), std::string::npos) << created.output;
    EXPECT_FALSE(FsTest::Exists(root + "/out.vxarc"));
  }
}

// FIFOs and sockets are no files: packing a folder skips them (and links to
// folders) with a warning, naming one is an error, and an "archive" that is
// a FIFO is refused by every command. None of it may block: each run is
// killed should it hang, which the exit code would show.
TEST(VxarcTest, SpecialFilesAreNeverOpened) {
  TempFolder folder;
  auto guarded = [&folder](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/timeout", "-s", "KILL", "120", VX_TEST_BINARY_DIR "/bin/vxarc"});
    return TestSupport::RunChild(arguments, folder.Path());
  };
  WriteTree(folder / "f", {{"plain.txt", "plain\n"}});
  WriteTree(folder / "outside", {{"secret.txt", "outside\n"}});
  FsTest::MakeFifo(folder / "f/fifo");
  FsTest::MakeSocket(folder / "f/sock");
  FsTest::MakeLink(folder / "outside", folder / "f/linkdir");

  TestSupport::ChildOutcome created = guarded({"create", "out.vxarc", "f"});
  ASSERT_EQ(created.exitCode, 0) << created.output;
  for (const char* skipped : {"f/fifo'", "f/sock'", "f/linkdir': a symbolic link to a folder"})
    EXPECT_NE(created.output.find("# warning: skipping '" + folder.Path() + "/" + skipped), std::string::npos)
        << skipped << "\n" << created.output;
  EXPECT_NE(created.output.find("packed 1 file,"), std::string::npos) << created.output;

  TestSupport::ChildOutcome named = guarded({"create", "x.vxarc", "f/fifo"});
  EXPECT_EQ(named.exitCode, 1) << named.output;
  EXPECT_NE(named.output.find("'f/fifo' is not a regular file"), std::string::npos) << named.output;

  FsTest::MakeFifo(folder / "fifo.vxarc");
  for (std::vector<std::string> command : {std::vector<std::string>{"list"}, {"test"}, {"extract", "-C", "out"}}) {
    command.insert(command.begin() + 1, "fifo.vxarc");
    SCOPED_TRACE(command[0]);
    TestSupport::ChildOutcome outcome = guarded(command);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("fifo.vxarc' is not a regular file"), std::string::npos) << outcome.output;
  }
}

TEST(VxarcTest, WrongUsageEndsWithExitCodeTwo) {
  TempFolder folder;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"pack", "x.vxarc"},
      {"list"},
      {"create", "x.vxarc"},
      {"list", "x.vxarc", "extra"},
      {"test", "x.vxarc", "--frobnicate"},
      {"create", "x.vxarc", "a", "--property", "novalue"},
      {"create", "x.vxarc", "a", "--property"},
      {"extract", "x.vxarc", "-C"},
      {"list", "x.vxarc", "-C", "dir"}};
  for (const std::vector<std::string>& arguments : cases) {
    std::string shown;
    for (const std::string& argument : arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    TestSupport::ChildOutcome outcome = Vxarc(arguments, folder.Path());
    EXPECT_EQ(outcome.exitCode, 2) << outcome.output;
    EXPECT_NE(outcome.output.find("Try 'vxarc --help'"), std::string::npos) << outcome.output;
  }
  TestSupport::ChildOutcome help = Vxarc({"--help"}, folder.Path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("Usage: vxarc COMMAND ARCHIVE"), std::string::npos) << help.output;
  // No log file is dropped into the user's folder.
  EXPECT_TRUE(fs::is_empty(folder.Path()));
}

}  // namespace

// A folder of many small files: a case twin or a duplicate stored name among
// them is still found and refused, the rest round-trips whole, and chosen
// entries are found by name or folder in any ASCII case.
TEST(VxarcTest, ManyFilesKeepTheirNamesAndTheirChecks) {
  TempFolder folder;
  constexpr int kCount = 20000;
  for (int sub = 0; sub < 4; ++sub) fs::create_directories(folder / ("many/sub" + std::to_string(sub)));
  for (int i = 0; i < kCount; ++i)
    WriteText(folder / ("many/sub" + std::to_string(i % 4) + "/n" + std::to_string(i)), std::to_string(i));

  const std::pair<const char*, const char*> clashes[] = {
      {"many/sub3/N7", "differ only in letter case"},
      {"many/sub2\\n6", "would both be stored as 'many/sub2/n6'"}};
  for (const auto& [extra, why] : clashes) {
    WriteText(folder / extra, "clash");
    TestSupport::ChildOutcome refused = Vxarc({"create", "out.vxarc", "many"}, folder.Path());
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find(why), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(folder / "out.vxarc"));
    fs::remove(folder / extra);
  }

  TestSupport::ChildOutcome created = Vxarc({"create", "out.vxarc", "many"}, folder.Path());
  ASSERT_EQ(created.exitCode, 0) << created.output;
  EXPECT_NE(created.output.find("packed 20000 files"), std::string::npos) << created.output;
  TestSupport::ChildOutcome extracted = Vxarc({"extract", "out.vxarc", "-C", "all"}, folder.Path());
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_TRUE(ReadTree(folder / "all/many") == ReadTree(folder / "many"));

  TestSupport::ChildOutcome some = Vxarc(
      {"extract", "out.vxarc", "-C", "some", "MANY/Sub1", "many/sub2/N6", "Many/SUB2/n6/"}, folder.Path());
  ASSERT_EQ(some.exitCode, 0) << some.output;
  Tree wanted = {{"many/sub2/n6", "6"}};
  for (int i = 1; i < kCount; i += 4) wanted["many/sub1/n" + std::to_string(i)] = std::to_string(i);
  EXPECT_TRUE(ReadTree(folder / "some") == wanted);
}
