// "-scanFolder": the reports earlier runs could not send.
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Net/S3Settings.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Path.h"
#include "Reporter/ReporterMain.h"

int32 UploadPendingReports(const StringRef& folder) {
  // Archives still being written are named "*.vxarc.partial" and never match.
  Array<String> archives;
  FS_Core::GetFileList(folder, _("*.vxarc"), archives, kRecursive);
  if (archives.Count() == 0) return 0;

  S3Settings settings;
  if (!Reporter_LoadUploadSettings(settings)) return 1;
  for (const String& path : archives) {
    String key(Path::GetFileName(path));
    key.Replace(_(" "), _("_"));
    // A failure prints its own diagnostics; the file waits for the next run.
    if (!Reporter_UploadArchive(settings, path, key)) continue;
    Output_Print(Format(_("Successfully reported {0}\n")) << key);
    FS_Core::RemoveFile(path, false);
  }
  return 0;
}
