// vxarc extract: writes entries below one folder and nowhere else. Names are
// checked before anything is created, and the files are created through the
// platform's confined walk, which never follows a symbolic link.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/FileInfo.h"
#include "EntryNames.h"
#include "LoadedArchive.h"
#include "ToolCommands.h"
#include "ToolConsole.h"
#include "ToolStreams.h"

namespace {

// The NAME operands as stored names: UTF-8, '/' separators, no trailing '/'.
Array<NarrowString> WantedNames(const Array<String>& operands) {
  Array<NarrowString> names;
  for (const String& operand : operands) {
    ToUtf8 utf8(operand);
    NarrowString name(utf8.Ref());
    for (int32 i = 0; i < name.Length(); ++i)
      if (name[i] == '\\') name[i] = '/';
    while (name.Length() > 1 && name[name.Length() - 1] == '/') name.Resize(name.Length() - 1);
    names.Add(name);
  }
  return names;
}

// NAME operands by their ASCII-folded text, for lookups that cost the same
// however many there are.
typedef std::unordered_map<std::string, std::vector<int32>> NameIndex;

std::string FoldedAscii(const char* text, int32 length) {
  std::string folded(text, size_t(length));
  for (char& ch : folded)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return folded;
}

NameIndex IndexNames(const Array<NarrowString>& names) {
  NameIndex index;
  for (int32 i = 0; i < names.Count(); ++i) index[FoldedAscii(names[i].Data(), names[i].Length())].push_back(i);
  return index;
}

// An entry is wanted when it is a NAME or lies below one; names compare
// without ASCII case, as the archive's own lookup does. The entry's own name
// and every folder above it (each prefix that a '/' ends) are looked up.
bool IsWanted(const NarrowString& entry, const NameIndex& names, Array<bool>& matched) {
  if (names.empty()) return true;
  bool wanted = false;
  std::string folded = FoldedAscii(entry.Data(), entry.Length());
  for (size_t end = folded.size(); end > 0; --end) {
    if (end < folded.size() && folded[end] != '/') continue;
    auto found = names.find(folded.substr(0, end));
    if (found == names.end()) continue;
    for (int32 i : found->second) matched[i] = true;
    wanted = true;
  }
  return wanted;
}

bool PrepareFolder(const String& folder) {
  FS_Core::CreateFolder(folder);
  Platform::PathInfo info;
  Platform::Error error = Platform::QueryPathInfo(SystemPath(folder).CStr(), info);
  if (error.Failed() || !info.isFolder) {
    if (error.Failed()) Framework_ReportWin32Error(uint32(error.code), error.call);
    Output_Error(Format(_("'{0}' is not a folder that can be written to")) << FS_ShownName(folder));
    return false;
  }
  return true;
}

bool ExtractEntry(Archive& archive, int32 position, const char* root, ToolProgress& progress) {
  const ArchiveTOCEntry& entry = archive.GetEntry(position);
  if (const char* refusal = EntryName_Refusal(entry.name)) {
    Output_Error(Format(_("refusing to extract '{0}': {1}")) << entry.name << refusal);
    return false;
  }
  Platform::ConfinedFile file;
  Platform::Error error = Platform::CreateConfinedFile(root, entry.name.Data(), file);
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), error.call);
    Output_Error(Format(_("cannot extract '{0}': a folder on its way cannot be created or opened "
                          "(symbolic links are never followed)"))
                 << entry.name);
    return false;
  }
  Stream_ExtractedFile output(String(entry.name.ToRef()), file, progress);
  if (!archive.ReadEntryAt(position, output)) {
    Platform::AbandonConfinedFile(file);
    Output_Error(Format(_("cannot extract '{0}': the entry is damaged or could not be written"))
                 << entry.name);
    return false;
  }
  error = Platform::CommitConfinedFile(file);
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), error.call);
    Output_Error(Format(_("cannot extract '{0}'")) << entry.name);
    return false;
  }
  return true;
}

}  // namespace

int32 ToolExtract(const ToolOptions& options) {
  LoadedArchive archive;
  if (!archive.Load(options.archive)) return kToolFailure;
  String folder = ToolPath_Absolute(options.directory.IsEmpty() ? _(".") : options.directory.ToRef());
  if (!PrepareFolder(folder)) return kToolFailure;
  SystemPath root(folder);

  Array<NarrowString> names = WantedNames(options.operands);
  NameIndex nameIndex = IndexNames(names);
  Array<bool> matched;
  for (int32 i = 0; i < names.Count(); ++i) matched.Add(false);
  Array<int32> selected;
  uint64 selectedBytes = 0;
  for (int32 i = 0; i < archive->GetEntryCount(); ++i) {
    if (!IsWanted(archive->GetEntry(i).name, nameIndex, matched)) continue;
    selected.Add(i);
    selectedBytes += archive->GetEntry(i).uncompressedSize;
  }

  int32 failures = 0;
  for (int32 i = 0; i < names.Count(); ++i) {
    if (matched[i]) continue;
    Output_Error(Format(_("'{0}' is not in the archive")) << names[i]);
    ++failures;
  }

  ToolProgress progress("Extracting", selectedBytes);
  int32 extracted = 0;
  for (int32 position : selected) {
    if (!ExtractEntry(*archive, position, root.CStr(), progress)) {
      ++failures;
      continue;
    }
    ++extracted;
    if (options.verbose) {
      NarrowString line(ToolConsole::Printable(archive->GetEntry(position).name));
      line.Append('\n');
      ToolConsole::Out(line);
    }
  }
  progress.Finish();

  char summary[96];
  std::snprintf(summary, sizeof(summary), "extracted %d of %d entries", int(extracted),
                int(selected.Count()));
  NarrowString text(summary);
  if (failures) {
    std::snprintf(summary, sizeof(summary), ", %d failed\n", int(failures));
    text.Append(summary);
    ToolConsole::Err(text);
    return kToolFailure;
  }
  text.Append('\n');
  ToolConsole::Out(text);
  return kToolSuccess;
}
