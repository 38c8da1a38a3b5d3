// vxarc create: gathers the files, hands them to the archive's packing
// engine and commits the archive only when every file went in.
#include <algorithm>
#include <cstdio>

#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Utf8.h"
#include "Core/Zips/Archive.h"
#include "SourceFiles.h"
#include "ToolCommands.h"
#include "ToolConsole.h"
#include "ToolPaths.h"

namespace {

// Routes the output of the packing threads and moves the progress line.
class PackObserver final : public ArchivePackObserver {
 public:
  PackObserver(ToolProgress& progress, bool verbose) : progress(progress), verbose(verbose) {}
  void OnWorkerStart() override { ToolConsole::RouteThreadOutput(verbose); }
  void OnBytesPacked(uint64 bytes) override { progress.Advance(bytes); }

 private:
  ToolProgress& progress;
  bool verbose;
};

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

bool PackAll(Archive& archive, const Array<SourceFile>& files, bool verbose) {
  if (files.IsEmpty()) return true;
  Array<ArchivePackItem> items;
  items.Preallocate(files.Count());
  uint64 totalBytes = 0;
  for (const SourceFile& file : files) {
    ArchivePackItem* item = items.AddSlot();
    item->source = file.path;
    item->name = file.name;
    item->size = file.size;
    totalBytes += file.size;
  }
  ToolProgress progress("Packing", totalBytes);
  PackObserver observer(progress, verbose);
  return archive.AddFiles(items, &observer);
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
