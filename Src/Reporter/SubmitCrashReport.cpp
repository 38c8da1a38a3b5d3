// "-attach": one crash report, from the files the crash capture left, to one
// object in the bucket.
#include "Core/Framework/Checkpoint.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Net/S3Settings.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Path.h"
#include "Core/Platform/Time.h"
#include "Core/Platform/Uuid.h"
#include "Core/Zips/Archive.h"
#include "Reporter/ReporterMain.h"

namespace {

constexpr tchar kReportFolder[] = u"CrashReports";
constexpr tchar kAttachPrefix[] = u"-attach";

// Adds what the crash capture cannot know, or may have left out, to the
// crash description: when it was reported and the machine it came from. A
// file that is not a JSON object is packed as it is.
void CompleteDescription(const StringRef& path) {
  JsonDocument description;
  if (!description.ParseFromFile(path)) return;
  if (!description.Contains(_("date")))
    description.SetTime(_("date"), Platform::CurrentTimeSeconds());
  if (!description.Contains(_("system"))) {
    JsonDocument system;
    Sys_WriteSystemJson(system);
    description.Set(_("system"), system);
  }
  description.WriteToFile(path);
}

// The entry name for an attached file. A reader finds one entry per name,
// so a file whose name an earlier attachment already took (letter case
// aside, as the reader compares them) is stored as "name (2).ext", "name
// (3).ext", ... and nothing attached is hidden in the archive.
String EntryNameFor(const StringRef& path, Dictionary<String, int32>& usedNames) {
  String name(Path::GetFileName(path));
  if (usedNames.Find(name)) {
    String stem(Path::GetFileNameWithoutExtension(name));
    String extension(Path::GetExtension(name));
    String candidate;
    int32 number = 2;
    do {
      candidate = String(Format(_("{0} ({1})")) << stem << number++);
      if (!extension.IsEmpty()) candidate += String(Format(_(".{0}")) << extension);
    } while (usedNames.Find(candidate));
    Output_Warning(Format(_("An earlier attachment is named {0} too: {1} is stored as {2}"))
                   << name << path << candidate);
    name = candidate;
  }
  usedNames.Set(name, 1);
  return name;
}

// "<uuid>.vxarc": the archive's file name and its key in the bucket.
bool NewArchiveName(String& name) {
  char uuid[Platform::kUuidTextSize];
  Platform::Error error = Platform::CreateRandomUuid(uuid);
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), "result");
    return false;
  }
  name = String(Path::ChangeExtension(String(NarrowStringRef(uuid)), _("vxarc")));
  return true;
}

}  // namespace

int32 SubmitCrashReport() {
  String archiveName;
  // Without a name there is no report to make; the crash files stay.
  if (!NewArchiveName(archiveName)) return 1;
  String archivePath(Path::Combine(kReportFolder, archiveName));

  Archive* archive = VX_NEW(Mem::kHeapArchive, Archive);
  // When this fails, every addition fails with its own error line and the
  // upload finds no file: the report is not sent and nothing is deleted.
  archive->Create(archivePath);
  archive->GetProperties().Set(_("collection"), StringRef(Framework_GetCollection()));

  Array<String> sentFiles;
  Dictionary<String, int32> usedNames;
  int32 attachmentCount = 0;
  // The store keeps a repeated option as "-attach", "-attach1", ... in
  // command-line order.
  for (const CommandLine::Entry& option : Framework_GetCommandLine()) {
    if (option.key.Length() < 7 || String::NCompare(option.key, kAttachPrefix, 7) != 0) continue;
    const String& value = option.value;
    if (value.IsEmpty()) continue;
    ++attachmentCount;
    if (FS_Core::IsFolder(value)) {
      // Packed, but not the crash capture's to lose: never deleted.
      archive->AddFolder(value, String::EmptyStr);
      continue;
    }
    if (Path::HasExtension(value, _("json"))) CompleteDescription(value);
    if (archive->AddFile(value, EntryNameFor(value, usedNames))) sentFiles.Add(value);
    Framework_Checkpoint("attachment-added");
  }

  // The committed archive stays locked while this run owns it, so that a
  // "-scanFolder" run at the same time leaves it to this one.
  archive->Close(true);

  if (attachmentCount == 0) {
    Output_Print(_("No attachments specified"));
    FS_Core::RemoveFile(archivePath, false);
    VX_DELETE(Mem::kHeapArchive, archive);
    return 0;
  }

  S3Settings settings;
  bool sent = Reporter_LoadUploadSettings(settings) &&
              Reporter_UploadArchive(settings, archivePath, archiveName);
  if (!sent) {
    Output_Print(Format(_("Failed to report {0}\n")) << archiveName);
    VX_DELETE(Mem::kHeapArchive, archive);
    return 1;
  }
  Output_Print(Format(_("Successfully reported {0}\n")) << archiveName);
  FS_Core::RemoveFile(archivePath, false);
  Framework_Checkpoint("archive-deleted");
  for (const String& file : sentFiles) {
    FS_Core::RemoveFile(file, false);
    Framework_Checkpoint("attachment-deleted");
  }
  VX_DELETE(Mem::kHeapArchive, archive);
  return 0;
}
