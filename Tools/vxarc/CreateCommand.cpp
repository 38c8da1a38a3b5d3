// vxarc create: gathers the files, spreads them over one worker per logical
// processor (largest first, so no worker is left with a big file at the end)
// and commits the archive only when every file went in.
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "Core/Framework/Output.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Framework/Thread/Thread.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Utf8.h"
#include "Core/Zips/Archive.h"
#include "SourceFiles.h"
#include "ToolCommands.h"
#include "ToolConsole.h"
#include "ToolPaths.h"

namespace {

struct PackWork {
  Archive* archive = nullptr;
  const Array<SourceFile>* files = nullptr;
  const Array<int32>* order = nullptr;
  ToolProgress* progress = nullptr;
  bool verbose = false;
  std::atomic<int32> next{0};
  std::atomic<bool> failed{false};
};

uint32 PackFiles(void* argument) {
  PackWork& work = *static_cast<PackWork*>(argument);
  ToolConsole::RouteThreadOutput(work.verbose);
  while (!work.failed.load()) {
    int32 index = work.next.fetch_add(1);
    if (index >= work.order->Count()) break;
    const SourceFile& file = (*work.files)[(*work.order)[index]];
    if (!work.archive->AddFile(file.path, file.name)) {
      work.failed.store(true);
      break;
    }
    work.progress->Advance(file.size);
  }
  return 0;
}

// Drops the archive being written (and its partial file) from the sources,
// should it lie inside a folder being packed.
void ExcludeArchive(const StringRef& archivePath, Array<SourceFile>& files) {
  String archive = ToolPath_Normalized(archivePath);
  String partial(archive);
  partial += StringRef(kArchivePartialSuffix);
  for (int32 i = files.Count() - 1; i >= 0; --i) {
    String path = ToolPath_Normalized(files[i].path);
    if (path == archive || path == partial) files.RemoveAt(i);
  }
}

// The name as the archive stores it: the writer turns every backslash (an
// ordinary character in a file name here) into a separator.
String StoredName(const String& name) {
  String stored(name);
  for (int32 i = 0; i < stored.Length(); ++i)
    if (stored[i] == u'\\' || stored[i] == Utf8::kEscapedBackslash) stored[i] = u'/';
  return stored;
}

// The archive finds entries without regard to ASCII letter case, so names
// that differ only in it ("Readme", "README") are one name to a reader: it
// would find one of them only, and extracting would overwrite one with the
// other. Non-ASCII letters are compared as they are.
tchar FoldAsciiCase(tchar unit) { return unit >= u'A' && unit <= u'Z' ? tchar(unit - u'A' + u'a') : unit; }

int32 CompareFolded(const String& a, const String& b) {
  int32 common = a.Length() < b.Length() ? a.Length() : b.Length();
  for (int32 i = 0; i < common; ++i) {
    tchar x = FoldAsciiCase(a[i]);
    tchar y = FoldAsciiCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.Length() == b.Length() ? 0 : (a.Length() < b.Length() ? -1 : 1);
}

// Refuses two sources under one stored name, or under names only letter case
// tells apart, naming both.
bool CheckUniqueNames(const Array<SourceFile>& files) {
  Array<String> stored;
  Array<int32> byName;
  for (int32 i = 0; i < files.Count(); ++i) {
    stored.Add(StoredName(files[i].name));
    byName.Add(i);
  }
  std::sort(byName.begin(), byName.end(), [&stored](int32 a, int32 b) {
    int32 folded = CompareFolded(stored[a], stored[b]);
    return folded != 0 ? folded < 0 : String::Compare(stored[a], stored[b]) < 0;
  });
  for (int32 i = 1; i < byName.Count(); ++i) {
    int32 first = byName[i - 1];
    int32 second = byName[i];
    if (CompareFolded(stored[first], stored[second]) != 0) continue;
    if (stored[first] == stored[second]) {
      Output_Error(Format(_("'{0}' and '{1}' would both be stored as '{2}'"))
                   << files[first].path << files[second].path << stored[first]);
    } else {
      Output_Error(Format(_("'{0}' and '{1}' differ only in letter case, which archive names "
                            "do not tell apart ('{2}', '{3}')"))
                   << files[first].path << files[second].path << stored[first] << stored[second]);
    }
    return false;
  }
  return true;
}

int32 WorkerCount(int32 fileCount) {
  int64 count = int64(Sys_GetInfo().numLogicalProcessors);
  if (count > kMaxWaitableThreads - 1) count = kMaxWaitableThreads - 1;
  if (count > fileCount) count = fileCount;
  return count < 1 ? 1 : int32(count);
}

bool PackAll(Archive& archive, const Array<SourceFile>& files, bool verbose) {
  if (files.IsEmpty()) return true;
  Array<int32> order;
  uint64 totalBytes = 0;
  for (int32 i = 0; i < files.Count(); ++i) {
    order.Add(i);
    totalBytes += files[i].size;
  }
  std::sort(order.begin(), order.end(),
            [&files](int32 a, int32 b) { return files[a].size > files[b].size; });

  ToolProgress progress("Packing", totalBytes);
  PackWork work;
  work.archive = &archive;
  work.files = &files;
  work.order = &order;
  work.progress = &progress;
  work.verbose = verbose;
  int32 workers = WorkerCount(files.Count());
  ThreadData threads[kMaxWaitableThreads];
  for (int32 i = 0; i < workers; ++i) {
    char name[32];  // thread names are cut to 15 bytes where they are set
    std::snprintf(name, sizeof(name), "vxarc pack %d", int(i));
    Thread_Create(name, &PackFiles, kThreadPriorityNormal, &work, threads[i]);
  }
  Thread_RunAll(threads, workers);
  return !work.failed.load();
}

void PrintSummary(const Archive& archive, const StringRef& archivePath) {
  uint64 compressed = 0;
  for (int32 i = 0; i < archive.GetEntryCount(); ++i) compressed += archive.GetEntry(i).compressedSize;
  uint64 size = archive.GetHeader().totalUncompressedSize;
  ToUtf8 path(archivePath, TextForm::kSystemName);
  NarrowString text(ToolConsole::Printable(path.Ref()));
  char line[128];
  std::snprintf(line, sizeof(line), ": packed %d file%s, %llu bytes into %llu bytes (%.1f%%)\n",
                int(archive.GetEntryCount()), archive.GetEntryCount() == 1 ? "" : "s",
                (unsigned long long)size,
                (unsigned long long)compressed,
                size ? double(compressed) * 100.0 / double(size) : 0.0);
  text.Append(line);
  ToolConsole::Out(text);
}

}  // namespace

int32 ToolCreate(const ToolOptions& options) {
  Array<SourceFile> files;
  for (const String& operand : options.operands)
    if (!SourceFiles_Gather(operand, files)) return kToolFailure;
  String archivePath = ToolPath_Absolute(options.archive);
  ExcludeArchive(archivePath, files);
  if (!CheckUniqueNames(files)) return kToolFailure;

  Archive* archive = VX_NEW(Mem::kHeapArchive, Archive);
  if (!archive->Create(archivePath)) {
    Output_Error(Format(_("cannot create '{0}'")) << options.archive);
    VX_DELETE(Mem::kHeapArchive, archive);
    return kToolFailure;
  }
  for (int32 i = 0; i < options.propertyNames.Count(); ++i)
    archive->GetProperties().Set(options.propertyNames[i], options.propertyValues[i]);

  bool packed = PackAll(*archive, files, options.verbose);
  bool committed = packed && archive->Close(true);
  if (!packed) archive->Close(false);
  if (committed) PrintSummary(*archive, options.archive);
  else Output_Error(Format(_("'{0}' was not written")) << options.archive);
  VX_DELETE(Mem::kHeapArchive, archive);
  return committed ? kToolSuccess : kToolFailure;
}
