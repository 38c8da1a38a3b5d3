/*
 * Claim drops any earlier claim, opens the file for reading and tries an exclusive lock without
 * waiting; the locked handle is the claim, kept until Release closes it.
 */
#include "Core/Framework/FS/FileClaim.h"

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Assert.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/ErrorCodes.h"
#include "Core/Platform/FileLock.h"

FileClaim::Outcome FileClaim::Claim(const StringRef& path) {
  Release();
  String name = FS_Core::MakeAbsolutePath(path);
  Platform::FileHandle opened;
  Platform::Error error =
      Platform::OpenFile(SystemPath(name).CStr(), Platform::FileOpenMode::kRead, opened);
  // A missing file is an expected outcome, not reported.
  if (error.code == Platform::kErrorNotFound) return Outcome::kGone;
  if (error.Failed()) {
    NarrowFormat text(_n("CreateFile('{0}')"));
    text << FS_ShownName(name);
    Framework_ReportWin32Error(uint32(error.code), text.Data());
    return Outcome::kFailed;
  }
  bool taken = false;
  bool deleted = false;
  // Lock failure gives kFailed, a lock held elsewhere gives kBusy, and a lock won on a deleted
  // file gives kGone.
  error = Platform::TryLockFile(opened, Platform::FileLockKind::kExclusive, taken);
  // The last holder may have deleted the file after this open found it.
  if (!error.Failed() && taken) error = Platform::IsFileDeleted(opened, deleted);
  if (error.Failed()) Framework_ReportWin32Error(uint32(error.code), error.call);
  if (error.Failed() || !taken || deleted) {
    Platform::CloseFile(opened);
    if (error.Failed()) return Outcome::kFailed;
    return taken ? Outcome::kGone : Outcome::kBusy;
  }
  handle = opened;
  return Outcome::kClaimed;
}

void FileClaim::Release() {
  if (handle == Platform::kInvalidFile) return;
  Platform::CloseFile(handle);
  handle = Platform::kInvalidFile;
}
