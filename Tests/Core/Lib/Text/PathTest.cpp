/*
 * Checks the Path helpers: joining two parts, telling rooted paths apart, splitting a path into
 * file name, directory and extension, and changing or testing an extension. Expected paths are
 * written with '\' and passed through Native, so one table holds on a platform with either
 * separator. Fatal cases go through EXPECT_FATAL, which needs the process to exit through the
 * fatal-error report. Table cases report only the lengths of their inputs on failure, not the
 * text.
 */
#include <gtest/gtest.h>

#include "Core/Lib/Text/Path.h"
#include "Core/Platform/PathSeparator.h"
#include "TextTestUtil.h"

using TextTest::U;

namespace {

// Expected texts are written with '\' and compared in the native form.
std::u16string Native(const char16_t* text) {
  // Copies the text so the caller's literal is never written to.
  std::u16string result(text);
  // Each '\' becomes the native separator, so u"a\\b" reads "a/b" where that separator is '/';
  // where it is '\' the text is left as it is.
  for (char16_t& ch : result)
    if (ch == u'\\') ch = Platform::kPathSeparator;
  return result;
}

// Native assumes the two separators are '/' and '\' in one order or the other; any other pair
// would make every converted expectation wrong.
TEST(Path, NativeSeparatorIsOneOfTheTwo) {
  EXPECT_TRUE((Platform::kPathSeparator == u'/' && Platform::kOtherPathSeparator == u'\\') ||
              (Platform::kPathSeparator == u'\\' && Platform::kOtherPathSeparator == u'/'));
}

// Either separator is accepted in both parts and every one comes out native: "x/y\\z" + "pq/r"
// gives x\y\z\pq\r. A trailing separator on the first part is not doubled, an empty part gives the
// other unchanged, and a trailing separator on the second part is kept.
TEST(Path, Combine) {
  struct Case {
    const char16_t* first;
    const char16_t* second;
    const char16_t* expected;
  } cases[] = {
      {u"Folder", u"FileName", u"Folder\\FileName"},
      {u"a\\", u"b", u"a\\b"},
      {u"a", u"b", u"a\\b"},
      {u"a/", u"b", u"a\\b"},
      {u"", u"b", u"b"},
      {u"a", u"", u"a"},
      {u"x/y\\z", u"pq/r", u"x\\y\\z\\pq\\r"},
      {u"", u"", u""},
      {u"a", u"bc/", u"a\\bc\\"},
  };
  // The failure message carries only the two input lengths, for example "1+1".
  for (const Case& c : cases)
    EXPECT_EQ(U(Path::Combine(StringRef(c.first), StringRef(c.second))), Native(c.expected))
        << U(StringRef(c.first)).size() << "+" << U(StringRef(c.second)).size();
}

TEST(PathDeathTest, CombineWithRootedSecondIsFatal) {
  // The regex doubles the backslash so that it matches the single '\' the report quotes.
  EXPECT_FATAL(Path::Combine(_("a"), _("\\b")), "Cannot combine 'a' with rooted path '\\\\b'");
  EXPECT_FATAL(Path::Combine(_("a"), _("/b")), "Cannot combine 'a' with rooted path '/b'");
  // A drive letter with a colon counts as rooted; the pattern ends at "c:" because the report only
  // has to contain that much.
  EXPECT_FATAL(Path::Combine(_("base"), _("c:\\x")), "Cannot combine 'base' with rooted path 'c:");
}

// 255 units, a separator and "abc" make 259, which is accepted; "abcd" makes 260 and ends with the
// same report a PathString gives for its 260th unit.
TEST(PathDeathTest, ResultPast259UnitsIsFatal) {
  String longFirst;
  for (int i = 0; i < 255; ++i) longFirst.Append(_c('f'));
  EXPECT_EQ(Path::Combine(longFirst, _("abc")).Length(), 259);
  EXPECT_FATAL(Path::Combine(longFirst, _("abcd")), "Cannot reallocate this string");
}

// A leading separator of either kind, two leading separators, or the colon forms shown count as
// rooted; a separator inside a relative path does not.
TEST(Path, IsPathRooted) {
  struct Case {
    const char16_t* path;
    bool rooted;
  } cases[] = {
      {u"", false},           {u":", true},
      {u"c:\\", true},        {u"\\\\", true},
      {u"UI\\", false},       {u"Folder\\FileName.ext", false},
      {u"\\Folder\\FileName.ext", true}, {u"\\\\Folder\\FileName.ext", true},
      {u"/usr", true},        {u"a/b", false},  {u"a\\b", false},
      {u"ab/c", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Path::IsPathRooted(StringRef(c.path)), c.rooted) << U(StringRef(c.path)).size();
}

// The directory is everything before the last separator, in native form. The extension is the text
// after the file name's last dot, without the dot. A dot in a folder is never taken: "dir.d\file"
// has no extension. "name." keeps its dot in the file name but has an empty extension, and
// ".profile" has extension "profile" with an empty base name.
TEST(Path, TakingApart) {
  struct Case {
    const char16_t* path;
    const char16_t* fileName;
    const char16_t* directory;  // in '\' form
    const char16_t* extension;
    const char16_t* withoutExtension;
  } cases[] = {
      {u"Folder\\FileName.ext", u"FileName.ext", u"Folder", u"ext", u"FileName"},
      {u"Folder/FileName.ext", u"FileName.ext", u"Folder", u"ext", u"FileName"},
      {u"\\\\Folder\\FileName.ext", u"FileName.ext", u"\\\\Folder", u"ext", u"FileName"},
      {u"FileName.ext", u"FileName.ext", u"", u"ext", u"FileName"},
      {u"path\\filename", u"filename", u"path", u"", u"filename"},
      {u"Folder\\", u"", u"Folder", u"", u""},
      {u"archive.tar.gz", u"archive.tar.gz", u"", u"gz", u"archive.tar"},
      {u"dir.d\\file", u"file", u"dir.d", u"", u"file"},
      {u"dir.d/sub/file", u"file", u"dir.d\\sub", u"", u"file"},
      {u"name.", u"name.", u"", u"", u"name"},
      {u".profile", u".profile", u"", u"profile", u""},
      {u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    StringRef path(c.path);
    // Every failure of the four checks below is tagged with the path's length.
    SCOPED_TRACE(testing::Message() << "path of " << path.Length() << " units");
    EXPECT_EQ(U(Path::GetFileName(path)), c.fileName);
    // Only the directory can hold separators, so only its expectation goes through Native.
    EXPECT_EQ(U(Path::GetDirectory(path)), Native(c.directory));
    EXPECT_EQ(U(Path::GetExtension(path)), c.extension);
    EXPECT_EQ(U(Path::GetFileNameWithoutExtension(path)), c.withoutExtension);
  }
}

// A leading dot on the new extension is optional, only the last extension is replaced, and an
// empty one removes it. A folder's dot is never mistaken for an extension. The result keeps the
// input's own separators, which is why these expectations skip Native.
TEST(Path, ChangeAndTestExtension) {
  struct Case {
    const char16_t* path;
    const char16_t* extension;
    const char16_t* expected;
  } cases[] = {
      {u"Folder\\FileName", u".ext", u"Folder\\FileName.ext"},
      {u"file", u"txt", u"file.txt"},
      {u"file", u".txt", u"file.txt"},
      {u"file.dmp", u"json", u"file.json"},
      {u"file.dmp", u"", u"file"},
      {u"a.b.c", u"d", u"a.b.d"},
      {u"dir.d\\file", u"txt", u"dir.d\\file.txt"},   // a folder's dot is kept
      {u"dir.d/file", u"", u"dir.d/file"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(U(Path::ChangeExtension(StringRef(c.path), StringRef(c.extension))), c.expected)
        << U(StringRef(c.path)).size();

  // The comparison ignores case and takes the extension without its dot. A name with no extension
  // does not match even an empty one.
  EXPECT_TRUE(Path::HasExtension(_("report.VXARC"), _("vxarc")));
  EXPECT_TRUE(Path::HasExtension(_("dir/report.vxarc"), _("VxArc")));
  EXPECT_FALSE(Path::HasExtension(_("report.vxarc"), _("zip")));
  EXPECT_FALSE(Path::HasExtension(_("report"), _("")));
  EXPECT_FALSE(Path::HasExtension(_("report.vxarc"), _(".vxarc")));
}

}  // namespace
