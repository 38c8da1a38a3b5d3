// Adding a whole folder: the files are spread over one worker per logical
// processor, balanced by size, and each worker adds its share with AddFile.
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Framework/Thread/Thread.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Zips/Archive.h"

namespace {

// One thread group can wait for one thread less than this.
constexpr int32 kMaxWorkers = kMaxWaitableThreads - 1;

struct FolderBatch {
  Archive* archive = nullptr;
  Array<String> sources;
  Array<String> names;
  uint64 totalSize = 0;
  bool failed = false;
};

uint32 AddBatch(void* argument) {
  FolderBatch& batch = *static_cast<FolderBatch*>(argument);
  for (int32 i = 0; i < batch.sources.Count(); ++i) {
    if (!batch.archive->AddFile(batch.sources[i], batch.names[i])) {
      batch.failed = true;
      break;
    }
  }
  return 0;
}

// The batch with the least work so far; the later batch wins a tie.
int32 LightestBatch(const FolderBatch* batches, int32 count) {
  int32 lightest = 0;
  for (int32 i = 1; i < count; ++i)
    if (batches[i].totalSize <= batches[lightest].totalSize) lightest = i;
  return lightest;
}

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

int32 Archive::WorkersForFolder() const {
  int64 count = workerCount > 0 ? workerCount : int64(Sys_GetInfo().numLogicalProcessors);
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

  int32 workers = WorkersForFolder();
  FolderBatch batches[kMaxWorkers];
  if (verbose) Output_Print(Format(_("Gathering {0} files...\n")) << files.Count());

  // The listing holds full paths, so names are cut against a full path too,
  // also when the folder was given relative to the base path.
  String root = FS_Core::MakeAbsolutePath(basePath.IsEmpty() ? folder : basePath);
  for (const String& path : files) {
    uint64 size = 0;
    if (!FS_Core::GetFileSizeInBytes(path, size)) return false;
    FolderBatch& batch = batches[LightestBatch(batches, workers)];
    batch.sources.Add(path);
    batch.names.Add(FS_Core::MakeRelativePath(path, root));
    batch.totalSize += size;
  }

  ThreadData threads[kMaxWorkers];
  for (int32 i = 0; i < workers; ++i) {
    batches[i].archive = this;
    NarrowFormat name(_n("AddFile {0}"));
    name << i;
    Thread_Create(name.Data(), &AddBatch, kThreadPriorityNormal, &batches[i], threads[i]);
  }
  Thread_RunAll(threads, workers);

  bool allAdded = true;
  for (int32 i = 0; i < workers; ++i) allAdded = allAdded && !batches[i].failed;
  return allAdded;
}
