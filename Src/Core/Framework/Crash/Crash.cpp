#include "Core/Framework/Crash/Crash.h"

#include <atomic>

#include "Core/Framework/Crash/Callstack.h"
#include "Core/Framework/Crash/CallstackJson.h"
#include "Core/Framework/Crash/InternalReporter.h"
#include "Core/Framework/Crash/UncaughtException.h"
#include "Core/Framework/Crash/Minidump.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/FS/Stream_FileOnDisk.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/Process/Process.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonWriter.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Path.h"
#include "Core/Platform/CrashHandler.h"
#include "Core/Platform/Process.h"
#include "Core/Platform/Thread.h"
#include "Core/Platform/Time.h"

namespace {

// The reporter: DROPVANE_REPORTER names it where it is installed apart from
// the program; otherwise the one beside the program, then the one on PATH.
constexpr tchar kReporterName[] = u"S3Dropvane";
constexpr char kReporterSetting[] = "DROPVANE_REPORTER";
// Writing the dump and the description; a helper stuck on a lock that the
// crashed process held gives up after this. The reporter's own run is not
// limited: it has timeouts of its own.
constexpr uint32 kCaptureSeconds = 120;

// Filled on the crashed thread inside the signal handler, read by the
// helper, which is a copy of the process made after it.
CallstackAddresses crashStack;
bool fullReports = false;

void CaptureStack(const Platform::CrashEvent& event) {
  Callstack::Capture(crashStack, event.context, 0, nullptr);
}

CrashInfo ToCrashInfo(const Platform::CrashEvent& event) {
  CrashInfo info;
  info.signal = event.signal;
  info.code = event.code;
  info.faultAddress = event.faultAddress;
  info.threadId = event.threadId;
  info.contextAddress = uint64(reinterpret_cast<uintptr_t>(event.context));
  return info;
}

// Writes the dump under `name`; the resolved path, or empty when no
// complete dump was written.
String WriteDump(const StringRef& name, const Platform::CrashEvent& event) {
  String path = FS_Core::MakeAbsolutePath(name);
  FS_Core::CreateFolder(FS_Core::GetParentFolder(path));
  ToUtf8 nativePath(path.ToRef(), TextForm::kSystemName);
  if (!Crash_WriteMinidump(event.processId, ToCrashInfo(event), nativePath.Data())) return String();
  return path;
}

// Writes the description beside the dump; its resolved path, or the
// unresolved name when the file could not be created.
String WriteDescription(const StringRef& name, const Platform::CrashEvent& event) {
  File* file = FS_Core::OpenFileWrite(name);
  if (!file) return String(name);
  JsonDocument document;
  document.SetTime(_("date"), Platform::CurrentTimeSeconds());
  Sys_WriteJson(document);
  Array<CallstackFrame> frames;
  Callstack::Resolve(crashStack, frames);
  Array<JsonValue> values;
  Callstack::FramesToJson(frames, values);
  document.Set(_("callstack"), values);
  document.Set(_("message"), Crash_Message(Platform::CrashExceptionCode(event, Crash_InUncaughtException())));
  document.Set(_("signal"), Platform::CrashSignalName(event.signal));
  String path = file->name;
  {
    Stream_FileOnDisk stream(file, Endian::kLittle);
    if (!Json_WriteDocument(stream, document, JsonWriteOptions::Compact(), false))
      Output_Error(Format(_("Crash_Capture: could not write {0}")) << path);
  }
  FS_Core::CloseFile(file);
  return path;
}

// The reporter as the command line names it: the quoted path of the
// configured one, or the bare name that the process start looks for.
String ReporterCommand() {
  const char* configured = Platform::GetEnvironment(kReporterSetting);
  if (!configured || configured[0] == 0) return String(StringRef(kReporterName));
  FromUtf8 path{NarrowStringRef(configured), TextForm::kSystemName};
  return Crash_QuoteArgument(path.Ref());
}

bool StartReporter(const StringRef& command, const StringRef& arguments, ProcessHandle& reporter) {
  if (Framework_IsInternalBuild()) return false;
  Format commandLine(_("{0} -unattended -logFile \"reporter.log\" {1}"));
  commandLine << command << arguments;
  return Process_Start(kProcessNoWindow | kProcessKeepExitCode, commandLine, StringRef(),
                       StringRef(), reporter);
}

void LaunchReporter(const StringRef& dumpPath, const StringRef& jsonPath) {
  const tchar* logPath = Output_GetLogPath();
  Format arguments(_("-attach {0} -attach {1} -attach {2} -collection {3}"));
  arguments << Crash_QuoteArgument(jsonPath) << Crash_QuoteArgument(dumpPath)
            << Crash_QuoteArgument(StringRef(logPath ? logPath : u""))
            << Crash_QuoteArgument(StringRef(Framework_GetCollection()));
  String command = ReporterCommand();
  Output_Print(Format(_("Executing {0} {1}\n")) << command << arguments.ToString());
  Output_CloseLogFile();

  ProcessHandle reporter;
  if (!StartReporter(command, arguments.ToString(), reporter)) return;
  int32 exitCode = 1;
  Process_Wait(reporter, exitCode);
  Process_Close(reporter);
  if (exitCode != 0) return;
  // The reporter deletes what it sent; what it left is ours to delete.
  if (FS_Core::IsFile(jsonPath)) FS_Core::RemoveFile(jsonPath, false);
  if (!dumpPath.IsEmpty() && FS_Core::IsFile(dumpPath)) FS_Core::RemoveFile(dumpPath, false);
}

// In the helper process.
void Capture(const Platform::CrashEvent& event) {
  Platform::SetCrashHelperDeadline(kCaptureSeconds);
  // The banner tells the user at once that a report is on its way.
  ProcessHandle banner;
  if (fullReports && Framework_IsInternalBuild()) Crash_StartBanner(banner);
  String dumpName = Crash_MakeDumpName(event.processId);
  String dumpPath = WriteDump(dumpName, event);
  if (!fullReports) return;
  String jsonPath = WriteDescription(Path::ChangeExtension(dumpName, _(".json")), event);
  Platform::SetCrashHelperDeadline(0);
  if (Framework_IsInternalBuild())
    Crash_StartInternalReporter(dumpPath, banner);
  else
    LaunchReporter(dumpPath, jsonPath);
}

}  // namespace

void Crash_Install() {
  uint32 flags = Framework_GetFlags();
  if (!(flags & (kFrameworkCallstackSymbols | kFrameworkCrashReporting))) return;
  fullReports = (flags & kFrameworkCrashReporting) != 0;
  bool noCrashReports = GetBool(_("-nocrashreports"), false);
  Platform::EnsureAltSignalStack();
  Platform::CrashRoutines routines;
  routines.inHandler = CaptureStack;
  // "-nocrashreports" turns off full reports only: a program without them
  // still writes its local dump.
  if (!fullReports || !noCrashReports) routines.inHelper = Capture;
  Platform::Error error = Platform::InstallCrashHandlers(routines);
  if (error.Failed())
    Output_Error(Format(_("Crash_Install: {0} failed ({1})")) << error.call << error.code);
  Crash_InstallTerminateHandler();
}

String Crash_MakeDumpName(int64 processId) {
  for (int32 n = 0;; ++n) {
    Format name(_("CrashReports/Crash_{0}_{1}_{2}.dmp"));
    name << int32(VX_SOURCE_REVISION) << n << processId;
    if (!FS_Core::IsFile(name.ToString())) return String(name.ToString());
  }
}

String Crash_Message(uint32 exceptionCode) {
  Format message(_("Unhandled exception 0x{0}"));
  message << Format_Hex(exceptionCode);
  return String(message.ToString());
}

String Crash_QuoteArgument(const StringRef& argument) {
  String quoted(_("\""));
  int32 backslashes = 0;
  for (int32 i = 0; i < argument.Length(); ++i) {
    tchar ch = argument[i];
    if (ch == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    int32 copies = ch == u'"' ? backslashes * 2 + 1 : backslashes;
    for (int32 k = 0; k < copies; ++k) quoted += u'\\';
    backslashes = 0;
    quoted += ch;
  }
  // The closing quote must not be escaped by trailing backslashes.
  for (int32 k = 0; k < backslashes * 2; ++k) quoted += u'\\';
  quoted += u'"';
  return quoted;
}
