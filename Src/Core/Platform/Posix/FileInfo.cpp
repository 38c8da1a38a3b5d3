/*
 * Wraps the POSIX stat family to fill PathInfo, and also changes write permission, deletes files
 * and renames paths. Every function returns Error::Ok() on success, or LastError with the errno
 * and the name of the call that failed. QueryPathInfo follows symbolic links, QueryEntryInfo does
 * not, and QueryPathInfoIn resolves a name against an open FolderListing's directory. Each query
 * resets info first, so a failure leaves default fields.
 */
#include "Core/Platform/FileInfo.h"
#include "Core/Platform/Folder.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

void FillInfo(const struct stat& st, PathInfo& info) {
  info.isFolder = S_ISDIR(st.st_mode);
  info.isRegularFile = S_ISREG(st.st_mode);
  // Read-only means no write bit for owner, group or others: 0444 gives true, 0644 gives false.
  info.isReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.size = uint64(st.st_size);
}

}  // namespace

Error QueryPathInfo(const char* path, PathInfo& info) {
  info = PathInfo();
  struct stat st;
  if (::stat(path, &st) != 0) return LastError("stat");
  FillInfo(st, info);
  return Error::Ok();
}

Error QueryPathInfoIn(const FolderListing& listing, const char* name, PathInfo& info) {
  info = PathInfo();
  DIR* dir = static_cast<DIR*>(listing.handle);
  // A closed or never-opened listing has a null handle and gets EBADF without a system call.
  if (!dir) return Error{EBADF, "fstatat"};
  struct stat st;
  if (::fstatat(::dirfd(dir), name, &st, 0) != 0) return LastError("fstatat");
  FillInfo(st, info);
  return Error::Ok();
}

Error QueryEntryInfo(const char* path, PathInfo& info) {
  info = PathInfo();
  struct stat st;
  if (::lstat(path, &st) != 0) return LastError("lstat");
  // A link's own mode bits are meaningless (always all allowed), so a link is
  // never read-only itself.
  if (S_ISLNK(st.st_mode)) return Error::Ok();
  FillInfo(st, info);
  return Error::Ok();
}

Error SetPathReadOnly(const char* path, bool readOnly) {
  struct stat st;
  if (::stat(path, &st) != 0) return LastError("stat");
  // Keeps the permission, setuid, setgid and sticky bits but drops the file-type bits that chmod
  // does not take.
  mode_t mode = st.st_mode & 07777;
  // Read-only clears all three write bits, but the reverse restores only the owner's: 0664 becomes
  // 0444, then 0644.
  mode = readOnly ? (mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  if (::chmod(path, mode) != 0) return LastError("chmod");
  return Error::Ok();
}

Error EraseFile(const char* path) {
  if (::unlink(path) != 0) return LastError("unlink");
  return Error::Ok();
}

Error RenamePath(const char* from, const char* to) {
  if (::rename(from, to) != 0) return LastError("rename");
  return Error::Ok();
}

}  // namespace Platform
