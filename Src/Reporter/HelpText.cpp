// "--help": what the reporter does, every option and setting it reads, and
// its exit codes. Printed before the framework starts, so asking for help
// writes no log file and touches no folder.
#include "Core/Platform/Console.h"
#include "Reporter/ReporterMain.h"

namespace {

// One array built from adjacent string literals, each line ending in its own newline. The modes
// appear in the order RunMode tests them: -attach first, then -scanFolder, then the banner. The
// exit codes 0 and 1 here match what ReporterMain and SubmitCrashReport return, so a change to
// either side has to be mirrored by hand in this text.
const char kHelp[] =
    "Usage: S3Dropvane [OPTION...]\n"
    "Packs crash reports into a .vxarc archive, uploads it to an S3 bucket with a\n"
    "signed PUT and deletes what the bucket confirmed. Programs built on the\n"
    "framework start it when they crash; it can also be run by hand.\n"
    "\n"
    "Modes (the first that applies runs):\n"
    "  -attach PATH         pack this file or folder into a new\n"
    "                       CrashReports/<uuid>.vxarc and upload it (repeatable);\n"
    "                       a .json attachment first gets \"date\" and \"system\"\n"
    "  -scanFolder FOLDER   upload every *.vxarc archive waiting in FOLDER\n"
    "  (neither)            print the product name and copyright\n"
    "\n"
    "Reporter options:\n"
    "  -waitFor PID         first wait for this process to end\n"
    "  -waitDuration SECS   how long to wait (default 5), then end it\n"
    "  -collection NAME     the archive's \"collection\" property (default Unknown)\n"
    "  --help               show this text and exit\n"
    "\n"
    "Framework options:\n"
    "  -unattended          never wait for a person (no dialogs)\n"
    "  -logFile NAME        the log file (default output.log)\n"
    "  -noLogToDisk         write no log file\n"
    "  -basePath FOLDER     the folder relative paths are resolved against\n"
    "  -fsRedirectFrom PREFIX, -fsRedirectTo PREFIX\n"
    "                       paths starting with the first prefix use the second\n"
    "  -fsVerbose           print every file operation\n"
    "  -host NAME, -port N  send the output to an IPC listener there\n"
    "  -ipcPrefix TEXT      the prefix of the IPC data\n"
    "  -progressId N        the id of IPC progress updates\n"
    "  -globalProxy URL     the proxy of every HTTP request\n"
    "  -component NAME, -server TEXT, -database NAME\n"
    "                       the report settings of crash-database records\n"
    "  -logMemory           record memory events in the crash database\n"
    "  -verbose             trace the archive code\n"
    "  -testLib             run the framework's self-tests first\n"
    "  -runAsExternal, -runAsInternal\n"
    "                       act as outside or inside the development environment\n"
    "  -nocrashreports      no crash capture for this run\n"
    "  -crash               crash on purpose after start-up\n"
    "  -pause               wait for ENTER before starting\n"
    "  -help                list the framework's options as each part starts\n"
    "Options are matched without regard to letter case; a value cannot begin\n"
    "with '-'.\n"
    "\n"
    "Settings (environment variables; each one not set is read from the member\n"
    "of the same name in the settings file S3Dropvane.json):\n"
    "  AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN\n"
    "                       the credentials\n"
    "  AWS_PROFILE          the profile of the shared credentials file used when\n"
    "                       neither key is set (default \"default\")\n"
    "  AWS_SHARED_CREDENTIALS_FILE\n"
    "                       the shared credentials file (default\n"
    "                       ~/.aws/credentials)\n"
    "  AWS_REGION, AWS_DEFAULT_REGION\n"
    "                       the bucket's region (default us-east-1)\n"
    "  AWS_ENDPOINT_URL_S3, AWS_ENDPOINT_URL\n"
    "                       another S3-compatible server, e.g.\n"
    "                       http://127.0.0.1:4568 (default: Amazon S3, HTTPS)\n"
    "  AWS_CA_BUNDLE        a PEM file of further trusted certificate authorities\n"
    "  DROPVANE_BUCKET      the bucket that receives the reports\n"
    "  DROPVANE_ADDRESSING  virtual or path (default path with an endpoint URL,\n"
    "                       else virtual)\n"
    "  DROPVANE_SIGNATURE   v4 (default) or v2\n"
    "  DROPVANE_CONNECT_TIMEOUT\n"
    "                       seconds to connect (default 15)\n"
    "  DROPVANE_LOW_SPEED_LIMIT, DROPVANE_LOW_SPEED_TIME\n"
    "                       a transfer slower than this many bytes per second for\n"
    "                       this many seconds fails (defaults 1024 and 30)\n"
    "  DROPVANE_REPLY_TIMEOUT\n"
    "                       seconds the server's whole reply may take once the\n"
    "                       archive is sent (default 120, 0 for no cap)\n"
    "  DROPVANE_GATEWAY     the crash-database gateway's URL (unset: none)\n"
    "  DROPVANE_STOP_AT     for tests: name[#N] stops the reporter (SIGSTOP) the\n"
    "                       Nth time it reaches that step, so a test can kill it\n"
    "Read by the crash capture of programs on the framework:\n"
    "  DROPVANE_REPORTER    this program's path when it is neither beside the\n"
    "                       crashing program nor on PATH\n"
    "  DROPVANE_INSTALL_SCRIPT, DROPVANE_INSTALLED_REPORTER\n"
    "                       development builds: the script that installs their\n"
    "                       reporter, and where it puts it\n"
    "Secrets are never printed.\n"
    "\n"
    "The settings file is the first that exists of:\n"
    "  S3Dropvane.json beside the program\n"
    "  $XDG_CONFIG_HOME/S3Dropvane/S3Dropvane.json (default ~/.config/...)\n"
    "  <prefix>/etc/S3Dropvane.json for a program in <prefix>/bin (/etc for /usr)\n"
    "  /etc/S3Dropvane.json\n"
    "\n"
    "Exit status: 0 report sent or nothing to do, 1 upload failed or settings\n"
    "missing (the files stay for a later -scanFolder run) or unusable\n"
    "certificates, 3 fatal error.\n";

// An exact, case-sensitive match against "--help", unlike the framework's option lookup, which
// ignores letter case. So "--HELP", "--help=x" and the single-dash "-help" all return false. The
// last one stays a framework option, as the text above lists it.
bool IsHelp(const tchar* argument) {
  // A UTF-16 literal, so that its units compare directly with the converted arguments; its
  // terminating zero is what ends the loop below.
  static const tchar kOption[] = u"--help";
  // Walks both texts together, and the argument must be NUL-terminated. The loop always stops by
  // index 6: a longer argument such as "--helpx" differs there, because 'x' is not zero. A shorter
  // one such as "--hel" differs at index 5, where its zero meets 'p'.
  for (int32 i = 0;; ++i) {
    if (argument[i] != kOption[i]) return false;
    if (argument[i] == 0) return true;
  }
}

}  // namespace

// Index 0, the program name, is skipped. So "--help" anywhere after it wins over every other
// option, and a program whose own name is "--help" does not trigger it.
bool Reporter_HelpRequested(int32 argc, const tchar* const* argv) {
  // A null entry is passed over rather than read, so a table with a null before argc does not
  // crash the scan.
  for (int32 i = 1; i < argc; ++i)
    if (argv[i] && IsHelp(argv[i])) return true;
  return false;
}

// Runs before the framework starts, so the text goes through the platform's direct write to
// standard output rather than the framework's output and log.
int32 Reporter_PrintHelp() {
  // sizeof counts the array's terminating zero, and the minus one keeps that zero out of the
  // written bytes.
  Platform::WriteStd(Platform::StdStream::kOutput, kHelp, sizeof(kHelp) - 1);
  // Asking for help counts as a successful run: exit code 0, even though no mode ran.
  return 0;
}
