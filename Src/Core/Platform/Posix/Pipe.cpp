#include "Core/Platform/Pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Platform {

Error CreatePipe(PipeHandle& readEnd, PipeHandle& writeEnd) {
  readEnd = writeEnd = kInvalidPipe;
  int ends[2];
  // Close-on-exec on both ends: a child that should get one is given it
  // explicitly, and no other child keeps a write end open by accident (which
  // would keep the reader from ever seeing the end of the output).
  if (::pipe2(ends, O_CLOEXEC) != 0) return LastError("pipe2");
  readEnd = ends[0];
  writeEnd = ends[1];
  return Error::Ok();
}

Error ReadPipe(PipeHandle pipe, void* buffer, size_t size, size_t& done) {
  done = 0;
  ssize_t got;
  do {
    got = ::read(int(pipe), buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return LastError("read");
  done = size_t(got);
  return Error::Ok();
}

Error ClosePipe(PipeHandle pipe) {
  if (pipe < 0) return Error{EBADF, "close"};
  // The descriptor is gone even when close reports EINTR; never retry.
  if (::close(int(pipe)) != 0 && errno != EINTR) return LastError("close");
  return Error::Ok();
}

}  // namespace Platform
