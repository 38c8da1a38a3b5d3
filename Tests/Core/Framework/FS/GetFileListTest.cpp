// Folder listings against a real tree.

#include <algorithm>
#include <cstdio>

#include "Core/Framework/FS/FS_Core.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

typedef std::vector<std::string> Names;

class GetFileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // root/
    //   b.vxarc  a.txt  noext  .dotfile
    //   sub/        c.vxarc  inner/ d.vxarc
    //   old.vxarc/  e.vxarc               (a folder whose name matches)
    //   .hidden/    f.vxarc               (never entered)
    MakeFolder(root);
    for (const char* folder : {"sub", "sub/inner", "old.vxarc", ".hidden"}) MakeFolder(root + "/" + folder);
    for (const char* file : {"b.vxarc", "a.txt", "noext", ".dotfile", "sub/c.vxarc",
                             "sub/inner/d.vxarc", "old.vxarc/e.vxarc", ".hidden/f.vxarc"})
      WriteText(root + "/" + file, file);
  }

  Names List(const StringRef& pattern, uint32 flags) {
    Array<String> list;
    FS_Core::GetFileList(_("root"), pattern, list, flags);
    return ToStrings(list);
  }
  std::string P(const std::string& name) { return root + "/" + name; }

  TempFolder temp;
  Settings settings{"-basePath", temp.Path()};
  std::string root = temp / "root";
};

TEST_F(GetFileListTest, PatternsInOneFolder) {
  EXPECT_EQ(List(_("*.vxarc"), 0), (Names{P("b.vxarc")}));
  // "*.*" is every file, dotted or not; folders are not listed without kFolders.
  EXPECT_EQ(List(_("*.*"), 0), (Names{P(".dotfile"), P("a.txt"), P("b.vxarc"), P("noext")}));
  EXPECT_EQ(List(_("*"), 0), List(_("*.*"), 0));
  EXPECT_EQ(List(_("no*match"), 0), Names{});
}

TEST_F(GetFileListTest, RecursiveListsFilesOfEverySubFolderButDotFolders) {
  EXPECT_EQ(List(_("*"), kRecursive),
            (Names{P(".dotfile"), P("a.txt"), P("b.vxarc"), P("noext"), P("old.vxarc/e.vxarc"),
                   P("sub/c.vxarc"), P("sub/inner/d.vxarc")}));
}

TEST_F(GetFileListTest, RecursivePatternAlsoFiltersFolderNames) {
  // "sub" does not match "*.vxarc", so its archives stay unseen.
  EXPECT_EQ(List(_("*.vxarc"), kRecursive), (Names{P("b.vxarc"), P("old.vxarc/e.vxarc")}));
}

TEST_F(GetFileListTest, FoldersComeAfterTheirContents) {
  EXPECT_EQ(List(_("*"), kRecursive | kFolders),
            (Names{P(".dotfile"), P("a.txt"), P("b.vxarc"), P("noext"), P("old.vxarc/e.vxarc"),
                   P("old.vxarc"), P("sub/c.vxarc"), P("sub/inner/d.vxarc"), P("sub/inner"),
                   P("sub")}));
  EXPECT_EQ(List(_("*"), kFolders),
            (Names{P(".dotfile"), P("a.txt"), P("b.vxarc"), P("noext"), P("old.vxarc"), P("sub")}));
}

TEST_F(GetFileListTest, TrailingSeparatorAndAppending) {
  Array<String> list;
  list.Add(String(_("kept")));
  FS_Core::GetFileList(_("root\\sub\\"), _("*"), list, 0);
  EXPECT_EQ(ToStrings(list), (Names{"kept", P("sub/c.vxarc")}));
  FS_Core::GetFileList(_("missing"), _("*"), list, kRecursive);
  EXPECT_EQ(list.Count(), 2);
}

// A folder of many files, created in an order unlike the names', comes back
// complete and in name order, with every folder's files before the next one's.
TEST_F(GetFileListTest, ManyFilesComeBackInNameOrder) {
  constexpr int kCount = 20000;
  MakeFolder(temp / "many");
  MakeFolder(temp / "many/z");
  Names expected;
  for (int i = 0; i < kCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "n%05d", (i * 7919) % kCount);  // 7919 is prime: a permutation
    WriteText(temp / ("many/" + std::string(name)), "");
    expected.push_back(temp / ("many/" + std::string(name)));
  }
  WriteText(temp / "many/z/last", "");
  std::sort(expected.begin(), expected.end());
  expected.push_back(temp / "many/z/last");
  Array<String> list;
  FS_Core::GetFileList(_("many"), _("*"), list, kRecursive);
  EXPECT_TRUE(ToStrings(list) == expected) << list.Count() << " listed";
}

}  // namespace
