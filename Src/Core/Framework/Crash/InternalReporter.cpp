/*
 * Locates, installs and launches the external crash reporter that internal builds use. Its
 * settings come from environment variables, and the default location is joined onto HOME.
 * Crash_InstallReporter runs the install script and waits for it. Crash_StartBanner and
 * Crash_StartInternalReporter call it before they start the installed program. The banner handle
 * is shared between the two. Its process id goes into the reporter's command line before the
 * handle is closed, and the reporter never gets waited on.
 */
#include "Core/Framework/Crash/InternalReporter.h"

#include "Core/Framework/Crash/Crash.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Path.h"
#include "Core/Platform/Process.h"

namespace {

// Relative to HOME; Crash_InstalledReporterPath joins the two when no explicit path is configured.
constexpr tchar kInstalledReporter[] = u".local/share/Quillfen/Dropvane/Dropvane";

// An unset variable gives an empty string. The value is kept in the system name form, so bytes
// that are not UTF-8 still name the same file.
String FromEnvironment(const char* name) {
  const char* value = Platform::GetEnvironment(name);
  if (!value) return String();
  FromUtf8 text{NarrowStringRef(value), TextForm::kSystemName};
  return String(text.Ref());
}

}  // namespace

bool Crash_InstallReporter() {
  ProcessDesc script;
  script.executablePath = FromEnvironment("DROPVANE_INSTALL_SCRIPT");
  // Without a configured script nothing runs, and the install counts as failed.
  if (script.executablePath.IsEmpty()) return false;
  script.flags = kProcessNoWindow | kProcessKeepExitCode;
  // Starts non-zero, so success needs Process_Run both to succeed and to report exit code 0.
  int32 exitCode = 1;
  return Process_Run(script, exitCode) && exitCode == 0;
}

String Crash_InstalledReporterPath() {
  String configured = FromEnvironment("DROPVANE_INSTALLED_REPORTER");
  // An empty value counts as unset and falls back to the default.
  if (!configured.IsEmpty()) return configured;
  // For example, HOME=/home/u gives /home/u/.local/share/Quillfen/Dropvane/Dropvane.
  return String(Path::Combine(FromEnvironment("HOME"), kInstalledReporter));
}

bool Crash_StartBanner(ProcessHandle& banner) {
  if (Framework_IsUnattended()) return false;
  // A banner that already runs is reused without reinstalling.
  if (banner.IsValid()) return true;
  // The banner is the installed reporter itself, so it needs a successful install first; this
  // waits for the script on each call that gets here.
  if (!Crash_InstallReporter()) return false;
  Format arguments(_("-ShowBanner -Component {0}"));
  arguments << Crash_QuoteArgument(StringRef(Framework_GetComponent()));
  return Process_Start(kProcessNoWindow, arguments, Crash_InstalledReporterPath(), StringRef(),
                       banner);
}

void Crash_StartInternalReporter(const StringRef& dumpPath, ProcessHandle& banner) {
  // The result is ignored: the reporter is launched even when the install fails, using whatever is
  // already at the installed path.
  Crash_InstallReporter();
  const tchar* logPath = Output_GetLogPath();
  Format commandLine(
      _("{0} -submitCrashReport {1} -server {2} -database {3} -collection {4} -component {5} "
        "{6} -KillBanner {7} -attach {8}"));
  commandLine << Crash_QuoteArgument(Crash_InstalledReporterPath())
              << Crash_QuoteArgument(dumpPath)
              << Crash_QuoteArgument(StringRef(Framework_GetServer()))
              << Crash_QuoteArgument(StringRef(Framework_GetDatabase()))
              << Crash_QuoteArgument(StringRef(Framework_GetCollection()))
              << Crash_QuoteArgument(StringRef(Framework_GetComponent()))
              << (Framework_IsUnattended() ? _("-unattended") : _(""))
              << (banner.IsValid() ? banner.pi.processId : 0u)
              << Crash_QuoteArgument(StringRef(logPath ? logPath : u""));
  Output_Print(Format(_("Executing {0}\n")) << commandLine.ToString());
  // Closed after the "Executing" line, so that line is in the log file handed over through
  // "-attach".
  Output_CloseLogFile();
  // Only this handle is released; the banner process itself is ended by the reporter through
  // "-KillBanner".
  if (banner.IsValid()) Process_Close(banner);
  ProcessHandle reporter;
  // The handle is closed right away, without waiting for the reporter to exit.
  if (Process_Start(kProcessNoWindow, commandLine, StringRef(), StringRef(), reporter))
    Process_Close(reporter);
}
