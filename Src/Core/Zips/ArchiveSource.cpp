/*
 * Gives the packer its file-backed sources. The opener resolves the path to an absolute one, opens
 * it for reading, reads its size once and wraps the handle in a FileSource allocated on the
 * archive heap. That source closes the handle when it is destroyed. Its reads lock a mutex so that
 * several threads can share one handle.
 */
#include "Core/Zips/ArchiveSource.h"

#include <mutex>

#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/ErrorCodes.h"
#include "Core/Platform/File.h"

namespace {

class FileSource final : public ArchiveSource {
 public:
  FileSource(Platform::FileHandle handle, uint64 size, String&& name)
      : handle(handle), size(size), name(static_cast<String&&>(name)) {}
  ~FileSource() override { Platform::CloseFile(handle); }

  uint64 Size() const override { return size; }

  bool ReadAt(uint64 offset, uint8* buffer, uint64 count) override {
    // One position per handle: a seek and its read go together.
    std::lock_guard<std::mutex> guard(lock);
    uint64 position = 0;
    // A failed seek skips the read, and the failure from either call is reported under the
    // ReadFile text.
    Platform::Error error = Platform::SeekFile(handle, int64(offset), Platform::SeekFrom::kBegin, position);
    size_t done = 0;
    if (!error.Failed()) error = Platform::ReadFile(handle, buffer, size_t(count), done);
    if (error.Failed()) {
      NarrowFormat text(_n("ReadFile({0}, {1} bytes)"));
      text << FS_ShownName(name) << count;
      Framework_ReportWin32Error(uint32(error.code), text.Data());
      return false;
    }
    // A short read without an error: the file was cut while being packed.
    return done == count;
  }

 private:
  Platform::FileHandle handle;
  uint64 size;
  String name;
  std::mutex lock;
};

class FileSourceOpener final : public ArchiveSourceOpener {
 public:
  ArchiveSource* Open(const StringRef& path) override {
    String name = FS_Core::MakeAbsolutePath(path);
    Platform::FileHandle handle;
    Platform::Error error =
        Platform::OpenFile(SystemPath(name).CStr(), Platform::FileOpenMode::kRead, handle);
    if (error.Failed()) {
      // Every other failure returns null without a message.
      if (error.code == Platform::kErrorNotRegularFile) FS_ReportNotRegularFile(name);
      return nullptr;
    }
    uint64 size = 0;
    // No FileSource owns the handle yet, so it is closed here.
    if (Platform::GetFileSize(handle, size).Failed()) {
      Platform::CloseFile(handle);
      return nullptr;
    }
    // From here the handle belongs to the FileSource, whose destructor closes it.
    return VX_NEW(Mem::kHeapArchive, FileSource, handle, size, static_cast<String&&>(name));
  }
};

}  // namespace

ArchiveSourceOpener& Archive_FileSourceOpener() {
  // A function-local static is built once, even when several threads call this at once.
  static FileSourceOpener opener;
  return opener;
}
