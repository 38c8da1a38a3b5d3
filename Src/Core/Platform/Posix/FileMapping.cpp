/*
 * Maps an open file read-only into memory and unmaps it, with the mapping reset on failure or
 * after unmapping.
 */
#include "Core/Platform/FileMapping.h"

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>

namespace Platform {

Error MapFileReadOnly(FileHandle file, uint64 size, FileMapping& out) {
  out = FileMapping();
  // A zero-length mmap is refused by the kernel, and sizes above SIZE_MAX cannot be passed as
  // size_t.
  if (size == 0 || size > uint64(SIZE_MAX)) return Error{EINVAL, "mmap"};
  void* view = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, int(file), 0);
  if (view == MAP_FAILED) return LastError("mmap");
  out.data = view;
  out.size = size;
  return Error::Ok();
}

Error UnmapFile(FileMapping& mapping) {
  // An empty mapping skips munmap and is only reset.
  if (mapping.data) {
    if (::munmap(const_cast<void*>(mapping.data), size_t(mapping.size)) != 0)
      return LastError("munmap");
  }
  mapping = FileMapping();
  return Error::Ok();
}

}  // namespace Platform
