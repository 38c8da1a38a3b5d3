#include "Core/Platform/FileInfo.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

Error QueryPathInfo(const char* path, PathInfo& info) {
  info = PathInfo();
  struct stat st;
  if (::stat(path, &st) != 0) return LastError("stat");
  info.isFolder = S_ISDIR(st.st_mode);
  info.isReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info.size = uint64(st.st_size);
  return Error::Ok();
}

Error SetPathReadOnly(const char* path, bool readOnly) {
  struct stat st;
  if (::stat(path, &st) != 0) return LastError("stat");
  mode_t mode = st.st_mode & 07777;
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
