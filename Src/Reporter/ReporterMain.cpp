#include "Reporter/ReporterMain.h"

#include <cfenv>

#include "Core/Framework/Framework.h"
#include "Core/Framework/TestRunner.h"
#include "Core/Lib/Serialization/JsonValue.h"

namespace {

// The first of these that the command line asks for runs.
int32 RunMode() {
  // With or without a value, and in any letter case: the store's lookup.
  if (Framework_GetCommandLine().Find(_("-attach"))) return SubmitCrashReport();
  String folder = GetString(_("-scanFolder"));
  if (!folder.IsEmpty()) return UploadPendingReports(folder);
  return Reporter_PrintBanner();
}

}  // namespace

int32 ReporterMain(int32 argc, const tchar* const* argv) {
  if (Reporter_HelpRequested(argc, argv)) return Reporter_PrintHelp();
  // The reporter needs neither symbols nor its own crash reports, and a run
  // without arguments prints the banner, not the help.
  Framework_PreInit(argv, argc, kFrameworkNoAutoHelp);
  Framework_Init(argv, argc);
  // Numeric code across the framework expects conversions to truncate.
  std::fesetround(FE_TOWARDZERO);
  // Nothing may have made the shared JSON values before this point.
  JsonValue::Init();
  TestRunner_Run(argc, argv);

  // Every run's log starts with its full option list.
  Framework_PrintOptions();
  Reporter_WaitForProcess();

  int32 exitCode = 1;
  if (Reporter_InstallCertificates()) exitCode = RunMode();

  // The shared JSON values live on the heaps that shutdown destroys.
  JsonValue::Shutdown();
  Framework_Shutdown();
  return exitCode;
}
