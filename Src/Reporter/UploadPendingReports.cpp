// "-scanFolder": the reports earlier runs could not send.
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileClaim.h"
#include "Core/Framework/Net/S3Settings.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Path.h"
#include "Core/Zips/Archive.h"
#include "Reporter/ReporterMain.h"

namespace {

// Archives being written are named "*.vxarc.partial" and their writer holds
// a claim on them. One nobody claims was left by a writer that ended before
// it finished (killed, or the machine went down): its attachments are still
// where they were, so the half archive is only in the way.
void RemoveUnfinishedArchives(const StringRef& folder) {
  Array<String> unfinished;
  String pattern(_("*.vxarc"));
  pattern += StringRef(kArchivePartialSuffix);
  FS_Core::GetFileList(folder, pattern, unfinished, kRecursive);
  for (const String& path : unfinished) {
    FileClaim claim;
    if (claim.Claim(path) != FileClaim::Outcome::kClaimed) continue;
    if (FS_Core::RemoveFile(path, false))
      Output_Print(Format(_("Removed the unfinished archive {0}\n")) << Path::GetFileName(path));
  }
}

}  // namespace

int32 UploadPendingReports(const StringRef& folder) {
  RemoveUnfinishedArchives(folder);
  // Only finished archives match "*.vxarc".
  Array<String> archives;
  FS_Core::GetFileList(folder, _("*.vxarc"), archives, kRecursive);
  if (archives.Count() == 0) return 0;

  S3Settings settings;
  if (!Reporter_LoadUploadSettings(settings)) return 1;
  for (const String& path : archives) {
    String key(Path::GetFileName(path));
    key.Replace(_(" "), _("_"));
    // Another run (a submission, or a scan like this one) may be sending the
    // same archive: the one that claims it sends and deletes it, the other
    // leaves it alone. Gone means that other run has sent it already.
    FileClaim claim;
    FileClaim::Outcome outcome = claim.Claim(path);
    if (outcome == FileClaim::Outcome::kGone) continue;
    if (outcome == FileClaim::Outcome::kBusy) {
      Output_Print(Format(_("Skipping {0}: another run is sending it\n")) << key);
      continue;
    }
    // A failure prints its own diagnostics; the file waits for the next run.
    if (!Reporter_UploadArchive(settings, path, key)) continue;
    Output_Print(Format(_("Successfully reported {0}\n")) << key);
    FS_Core::RemoveFile(path, false);
  }
  return 0;
}
