#include "Core/Platform/File.h"

#include "Core/Platform/ErrorCodes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

int OpenFlags(FileOpenMode mode) {
  switch (mode) {
    case FileOpenMode::kRead: return O_RDONLY;
    case FileOpenMode::kWrite: return O_WRONLY | O_CREAT | O_TRUNC;
    case FileOpenMode::kReadWrite: return O_RDWR | O_CREAT;
    case FileOpenMode::kAppend: return O_WRONLY | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

int ToWhence(SeekFrom from) {
  switch (from) {
    case SeekFrom::kBegin: return SEEK_SET;
    case SeekFrom::kCurrent: return SEEK_CUR;
    case SeekFrom::kEnd: return SEEK_END;
  }
  return SEEK_SET;
}

}  // namespace

Error OpenFile(const char* path, FileOpenMode mode, FileHandle& out) {
  out = kInvalidFile;
  bool reading = mode == FileOpenMode::kRead;
  // Opening a FIFO for reading waits for a writer, and a device's open may
  // wait too: without O_NONBLOCK the open itself could hang before the check
  // below sees what the path is.
  int flags = OpenFlags(mode) | O_CLOEXEC | (reading ? O_NONBLOCK : 0);
  int fd;
  do {
    // 0644: the owner writes, everyone may read (a log tailed by another user).
    fd = ::open(path, flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Error error = LastError("open");
    // A socket cannot be opened at all; say what it is rather than "no such
    // device".
    struct stat info;
    if (reading && error.code == ENXIO && ::stat(path, &info) == 0 && !S_ISREG(info.st_mode))
      error.code = kErrorNotRegularFile;
    return error;
  }
  if (reading) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      Error error = LastError("fstat");
      ::close(fd);
      return error;
    }
    // A folder opens for reading here but nowhere else; a FIFO, socket or
    // device would block or never end. Only regular files are files to read.
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return Error{S_ISDIR(info.st_mode) ? EISDIR : kErrorNotRegularFile, "open"};
    }
    // Reads of a regular file never block; the flag goes for tidiness.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
      Error error = LastError("fcntl");
      ::close(fd);
      return error;
    }
  }
  out = fd;
  return Error::Ok();
}

Error ReadFile(FileHandle file, void* buffer, size_t size, size_t& done) {
  done = 0;
  char* cursor = static_cast<char*>(buffer);
  while (done < size) {
    ssize_t got = ::read(int(file), cursor + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return LastError("read");
    }
    if (got == 0) break;  // end of file
    done += size_t(got);
  }
  return Error::Ok();
}

Error WriteFile(FileHandle file, const void* buffer, size_t size, size_t& done) {
  done = 0;
  const char* cursor = static_cast<const char*>(buffer);
  while (done < size) {
    ssize_t put = ::write(int(file), cursor + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return LastError("write");
    }
    // write() moving nothing without an error would loop forever.
    if (put == 0) return Error{EIO, "write"};
    done += size_t(put);
  }
  return Error::Ok();
}

Error FlushFile(FileHandle file) {
  if (::fdatasync(int(file)) != 0) {
    // Pipes, terminals and some special files cannot be synced; there is
    // nothing buffered in the process for them, so that is not a failure.
    if (errno == EINVAL || errno == EROFS) return Error::Ok();
    return LastError("fdatasync");
  }
  return Error::Ok();
}

Error CloseFile(FileHandle file) {
  // close() must not be retried on EINTR: the descriptor is gone either way.
  if (::close(int(file)) != 0 && errno != EINTR) return LastError("close");
  return Error::Ok();
}

Error SeekFile(FileHandle file, int64 offset, SeekFrom from, uint64& position) {
  off_t result = ::lseek(int(file), off_t(offset), ToWhence(from));
  if (result < 0) return LastError("lseek");
  position = uint64(result);
  return Error::Ok();
}

Error GetFileSize(FileHandle file, uint64& size) {
  struct stat info;
  if (::fstat(int(file), &info) != 0) return LastError("fstat");
  size = uint64(info.st_size);
  return Error::Ok();
}

Error SetFileSize(FileHandle file, uint64 size) {
  if (::ftruncate(int(file), off_t(size)) != 0) return LastError("ftruncate");
  return Error::Ok();
}

Error AdviseFileAccess(FileHandle file, FileAccessHint hint) {
  int fd = int(file);
  if (hint == FileAccessHint::kDropCached) {
    // Dirty pages cannot be dropped: write them out first.
    if (::fdatasync(fd) != 0) return LastError("fdatasync");
  }
  int advice = hint == FileAccessHint::kSequential ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_DONTNEED;
  // posix_fadvise returns the error number instead of setting errno.
  int result = ::posix_fadvise(fd, 0, 0, advice);
  if (result != 0) return Error{result, "posix_fadvise"};
  return Error::Ok();
}

}  // namespace Platform
