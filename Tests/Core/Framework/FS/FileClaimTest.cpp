// Claims between processes: the holder alone may send or delete a file.
// flock locks belong to each open of a file, so a second claim from this same
// process competes exactly as another process's would.
#include "Core/Framework/FS/FileClaim.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Platform/FileLock.h"
#include "FsTestSupport.h"

using namespace FsTest;

namespace {

class FileClaimTest : public ::testing::Test {
 protected:
  TempFolder temp;
  Settings settings{"-basePath", temp.Path()};
};

TEST_F(FileClaimTest, OneHolderAtATimeAndGoneFilesAreNoFailure) {
  WriteText(temp / "a.vxarc", "archive");
  FileClaim first;
  FileClaim second;
  ASSERT_EQ(first.Claim(_("a.vxarc")), FileClaim::Outcome::kClaimed);
  EXPECT_TRUE(first.IsHeld());
  EXPECT_EQ(second.Claim(_("a.vxarc")), FileClaim::Outcome::kBusy);
  EXPECT_FALSE(second.IsHeld());

  // The holder sent and deleted it; a run that opened it before the delete
  // and gets the claim after it finds it gone, as does one that comes later.
  FileClaim late;
  WriteText(temp / "b.vxarc", "another");
  ASSERT_EQ(first.Claim(_("b.vxarc")), FileClaim::Outcome::kClaimed);  // drops a.vxarc
  EXPECT_EQ(second.Claim(_("a.vxarc")), FileClaim::Outcome::kClaimed);
  ASSERT_TRUE(FS_Core::RemoveFile(_("a.vxarc"), false));
  second.Release();
  EXPECT_EQ(late.Claim(_("a.vxarc")), FileClaim::Outcome::kGone);

  OutputCapture output;
  EXPECT_EQ(late.Claim(_("missing.vxarc")), FileClaim::Outcome::kGone);
  EXPECT_EQ(output.Text(), "");
}

TEST_F(FileClaimTest, AWriterHoldsItsFileUntilItCloses) {
  // What a writer holds is released with its handle, as at its process's end.
  File* written = FS_Core::OpenFileWrite(_("x.partial"));
  ASSERT_NE(written, nullptr);
  ASSERT_FALSE(Platform::LockFile(written->platform.file, Platform::FileLockKind::kExclusive).Failed());
  FileClaim claim;
  EXPECT_EQ(claim.Claim(_("x.partial")), FileClaim::Outcome::kBusy);
  FS_Core::CloseFile(written);
  EXPECT_EQ(claim.Claim(_("x.partial")), FileClaim::Outcome::kClaimed);
}

}  // namespace
