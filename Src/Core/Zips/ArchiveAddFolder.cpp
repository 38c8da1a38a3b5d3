// Adding a whole folder: its files go to the packing engine, which spreads
// them over one worker per logical processor.
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/Thread/Thread.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/SystemQuery.h"
#include "Core/Zips/Archive.h"

namespace {

// One thread group can wait for one thread less than this.
constexpr int32 kMaxWorkers = kMaxWaitableThreads - 1;

// The listing never follows links, so it names links to folders, dangling
// links and links to FIFOs among the files; none of them has content to
// pack, and they are skipped with a line saying so. Links to regular files
// are packed with their target's content.
void ListFilesToAdd(const StringRef& folder, Array<String>& files) {
  Array<String> listed;
  FS_Core::GetFileList(folder, _("*"), listed, kRecursive);
  for (const String& path : listed) {
    if (FS_Core::IsFile(path)) {
      files.Add(path);
    } else if (FS_Core::IsFolder(path)) {
      Output_Warning(Format(_("skipping '{0}': a symbolic link to a folder")) << FS_ShownName(path));
    } else {
      Output_Warning(Format(_("skipping '{0}': not a regular file (a dangling link, or a link to a "
                              "FIFO, socket or device)"))
                     << FS_ShownName(path));
    }
  }
}

}  // namespace

int32 Archive::Workers() const {
  int64 count = workerCount;
  if (count <= 0) {
    // Asked of the system each time: AddFile may run before the framework's
    // system information has started.
    uint64 cores = 0;
    uint64 logical = 0;
    if (!Platform::ProcessorCounts(cores, logical).Failed()) count = int64(logical);
  }
  if (count < 1) count = 1;
  if (count > kMaxWorkers) count = kMaxWorkers;
  return int32(count);
}

bool Archive::AddFolder(const StringRef& folder, const StringRef& basePath) {
  if (!IsValid()) return false;
  if (verbose) Output_Print(Format(_("Adding folder {0}...\n")) << folder);

  Array<String> files;
  ListFilesToAdd(folder, files);
  if (files.IsEmpty()) {
    Output_Error(Format(_("path '{0}' is empty")) << folder);
    return false;
  }

  if (verbose) Output_Print(Format(_("Gathering {0} files...\n")) << files.Count());

  // The listing holds full paths, so names are cut against a full path too,
  // also when the folder was given relative to the base path.
  String root = FS_Core::MakeAbsolutePath(basePath.IsEmpty() ? folder : basePath);
  Array<ArchivePackItem> items;
  items.Preallocate(files.Count());
  for (const String& path : files) {
    ArchivePackItem* item = items.AddSlot();
    if (!FS_Core::GetFileSizeInBytes(path, item->size)) return false;
    item->source = path;
    item->name = FS_Core::MakeRelativePath(path, root);
  }
  return AddFiles(items);
}
