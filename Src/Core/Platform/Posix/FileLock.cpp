#include "Core/Platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// flock locks belong to the open file description: two opens of one file
// conflict even within one process, and a child never inherits them (every
// file is opened close-on-exec).
int Operation(FileLockKind kind) { return kind == FileLockKind::kExclusive ? LOCK_EX : LOCK_SH; }

}  // namespace

Error TryLockFile(FileHandle file, FileLockKind kind, bool& taken) {
  taken = false;
  int result;
  do {
    result = ::flock(int(file), Operation(kind) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    taken = true;
    return Error::Ok();
  }
  if (errno == EWOULDBLOCK) return Error::Ok();
  return LastError("flock");
}

Error LockFile(FileHandle file, FileLockKind kind) {
  int result;
  do {
    result = ::flock(int(file), Operation(kind));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? Error::Ok() : LastError("flock");
}

Error IsFileDeleted(FileHandle file, bool& deleted) {
  deleted = false;
  struct stat info;
  if (::fstat(int(file), &info) != 0) return LastError("fstat");
  deleted = info.st_nlink == 0;
  return Error::Ok();
}

Error FlushFolder(const char* path) {
  int folder;
  do {
    folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (folder < 0 && errno == EINTR);
  if (folder < 0) return LastError("open");
  Error error = Error::Ok();
  // Some file systems cannot sync a folder; they keep no entries to push.
  if (::fsync(folder) != 0 && errno != EINVAL && errno != EROFS) error = LastError("fsync");
  ::close(folder);
  return error;
}

}  // namespace Platform
