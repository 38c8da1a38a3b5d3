#include "Core/Framework/Framework.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <atomic>

#include "Core/Framework/Crash/Callstack.h"
#include "Core/Framework/Crash/Crash.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Net/Certificates.h"
#include "Core/Framework/Net/GatewayAddress.h"
#include "Core/Framework/Net/Net_Core.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/SysInfo.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/Console.h"
#include "Core/Platform/PathSeparator.h"
#include "Core/Platform/Process.h"

namespace {

constexpr int32 kExecutablePathCapacity = 261;
// UTF-8 needs at most three bytes for each UTF-16 code unit kept.
constexpr size_t kExecutablePathBytes = kExecutablePathCapacity * 3;

uint32 frameworkFlags = 0;
bool helpRequested = false;
std::atomic<bool> unattended{false};
tchar executablePath[kExecutablePathCapacity];
tchar executableDir[kExecutablePathCapacity];

void CopyCut(tchar* target, const StringRef& text) {
  int32 count = text.Length() < kExecutablePathCapacity - 1 ? text.Length()
                                                             : kExecutablePathCapacity - 1;
  for (int32 i = 0; i < count; ++i) target[i] = text[i];
  target[count] = 0;
}

void ReadExecutablePaths() {
  char path[kExecutablePathBytes];
  if (Platform::ExecutablePath(path, sizeof(path)).Failed()) path[0] = 0;
  // Short enough for the converter's inline buffer: no allocation here. The
  // system's bytes, so that the path leads back to the very same file.
  FromUtf8 wide{NarrowStringRef(path), TextForm::kSystemName};
  CopyCut(executablePath, wide.Ref());
  CopyCut(executableDir, wide.Ref());
  int32 cut = String::FindLast(Platform::kPathSeparator, StringRef(executableDir));
  if (cut >= 0) executableDir[cut] = 0;
}

void WaitForEnterIfAsked(const tchar* const* argv, int32 argc) {
  for (int32 i = 1; i < argc; ++i) {
    if (String::Compare(StringRef(argv[i]), _("-pause")) == 0) {
      static const char kPrompt[] = "Press ENTER\n";
      Platform::WriteStd(Platform::StdStream::kOutput, kPrompt, sizeof(kPrompt) - 1);
      char ch = 0;
      Platform::ReadStdChar(ch);
      return;
    }
  }
}

void PrintHelp() {
  Output_WriteConsole(
      _("Framework:\n"
        "  -unattended = no user interaction\n"
        "  -runAsExternal = act as if executing outside the VX dev environment\n"
        "  -runAsInternal = act as if executing inside the VX dev environment\n"
        "\n"));
}

void InitTls() {
  // Registers every digest so that lookups by name (MD5, SHA1) succeed.
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                          OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                      nullptr);
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr);
}

// Read through a volatile pointer, so the compiler cannot see that the write
// below goes to address 0 and must emit it as written.
int* volatile crashTarget = nullptr;

// The write is the point: a sanitizer build must let it fault like any crash.
#if defined(__GNUC__)
__attribute__((no_sanitize("undefined"), noinline))
#endif
void CrashOnRequest() {
  *crashTarget = 0;
}

}  // namespace

void Framework_PreInit(const tchar* const* argv, int32 argc, uint32 flags) {
  frameworkFlags = flags;
  helpRequested = false;
  WaitForEnterIfAsked(argv, argc);
  ReadExecutablePaths();
  for (int32 i = 1; i < argc; ++i)
    if (String::ICompare(StringRef(argv[i]), _("-help")) == 0) helpRequested = true;
  ReportSettings_Read(argv, argc);
  if (argc <= 1 && !(flags & kFrameworkNoAutoHelp)) helpRequested = true;
}

void Framework_Init(const tchar* const* argv, int32 argc) {
  if (helpRequested) PrintHelp();
  Mem::Init(argc, argv);
  Net_Init();
  FS_Init(argc, argv);
  Sys_Init();
  InitTls();

  Format revision(_("Framework_Init: rev: {0} localMods: {1}\n"));
  revision << int32(VX_SOURCE_REVISION) << int32(VX_LOCAL_MODS);
  Output_Print(revision);

  CommandLine_Parse(Framework_GetCommandLine(), argv, argc);
  Output_Init(argc, argv);
  Gateway_Start();
  unattended.store(GetBool(_("-unattended"), false));
  // Loaded now rather than at the first capture, which may come from a
  // signal handler or from inside the memory event lock; after the command
  // line and output, so that the internal-build test and the error line of
  // a missing library both work.
  Callstack::Init();
  // As soon as "-nocrashreports" can be read.
  Crash_Install();
  if (GetBool(_("-crash"), false)) CrashOnRequest();
}

void Framework_Shutdown() {
  Framework_GetCommandLine().Clear();
  Framework_ReleaseCertificates();
  Mem::FlushEvents(true);
  Gateway_Stop();
  Sys_Shutdown();
  Output_Shutdown();
  FS_Shutdown();
  Net_Shutdown();
  Mem::Shutdown();
  Callstack::Shutdown();
}

uint32 Framework_GetFlags() { return frameworkFlags; }
bool Framework_IsHelpRequested() { return helpRequested; }
bool Framework_IsUnattended() { return unattended.load(); }
void Framework_SetUnattended(bool value) { unattended.store(value); }
const tchar* Framework_GetExecutablePath() { return executablePath; }
const tchar* Framework_GetExecutableDir() { return executableDir; }
