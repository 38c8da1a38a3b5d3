// The frame rules are the same on every platform: the signal handler's
// frames are left out, the C runtime's start-up frames and everything
// outside them end the stack, source paths start at the project's "Src/"
// folder and modules are named by their file name alone.
#include "Core/Framework/Crash/Callstack.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Path.h"
#include "Core/Platform/Symbols.h"

namespace {

// Init's remembered result. Read without a lock, so that a capture from a
// signal handler never waits; the first attempt itself is serialised.
std::atomic<bool> attempted{false};
std::atomic<bool> initialized{false};
std::mutex initLock;
// Set while this thread loads the library: what loading allocates is logged
// by the memory system, whose capture must not come back into Init.
thread_local bool initializing = false;
const char* libraryName = nullptr;
std::atomic<Callstack::SymbolLookup> symbolLookup{&Platform::LookupSymbol};

// "0x" and the address in hex: what a frame shows for what has no name.
String HexAddress(uint64 address) {
  Format text(_("0x{0}"));
  text << Format_Hex(address);
  return text.ToString();
}

// Functions that run before main: their frames and everything outside them
// never appear.
bool IsStartupFunction(const StringRef& name) {
  static const tchar* const kContained[] = {u"mainCRT", u"WinMain"};
  static const tchar* const kExact[] = {u"__libc_start_main", u"__libc_start_call_main",
                                         u"_start"};
  for (const tchar* part : kContained)
    if (String::FindFirst(StringRef(part), name) >= 0) return true;
  for (const tchar* whole : kExact)
    if (String::Compare(StringRef(whole), name) == 0) return true;
  return false;
}

// Compiler-generated helpers that only add noise to a stack.
bool IsHiddenFunction(const StringRef& name) {
  return String::FindFirst(_("_eh vector destructor iterator_"), name) >= 0;
}

void ResolveSlots(const uint64* slots, int32 count, int32 interruptedFrame,
                  Array<CallstackFrame>& frames) {
  frames.Clear();
  if (!Callstack::Init()) return;
  Callstack::SymbolLookup lookup = symbolLookup.load();
  // The frames before the interrupted one are the signal handler's and the
  // trampoline's.
  int32 start = interruptedFrame >= 0 && interruptedFrame < count ? interruptedFrame : 0;
  // Image paths of the innermost unnamed frames seen last: a start-up
  // function's module may lack the names of its local helpers
  // (__libc_start_call_main without the C library's debug information), and
  // those frames belong to the start-up too.
  Array<String> unnamedModules;
  Platform::SymbolInfo info;
  for (int32 i = start; i < count; ++i) {
    CallstackFrame& frame = frames[frames.Add(CallstackFrame())];
    frame.function = HexAddress(slots[i]);

    if (!lookup(slots[i], i == interruptedFrame, info)) continue;
    if (!info.hasFunction) {
      unnamedModules.Add(info.hasModule ? String{NarrowStringRef(info.modulePath)} : String());
      continue;
    }
    String function{NarrowStringRef(info.function)};
    if (IsHiddenFunction(function)) {
      frames.RemoveAt(frames.Count() - 1);
      continue;
    }
    if (IsStartupFunction(function)) {
      frames.RemoveAt(frames.Count() - 1);
      String startupModule{NarrowStringRef(info.hasModule ? info.modulePath : "")};
      for (int32 k = unnamedModules.Count() - 1; k >= 0; --k) {
        if (!info.hasModule || String::Compare(unnamedModules[k], startupModule) != 0) break;
        frames.RemoveAt(frames.Count() - 1);
      }
      break;
    }
    unnamedModules.Clear();
    if (info.hasModule) {
      frame.module = Callstack::ModuleName(String{NarrowStringRef(info.modulePath)});
    } else {
      frame.module = HexAddress(info.moduleBase);
    }
    frame.function = function;
    if (info.hasLine) {
      frame.file = Callstack::TrimSourcePath(String{NarrowStringRef(info.file)});
      frame.line = info.line;
    }
  }
}

// Where `folder` (as "/src/", any case) first starts in `path`, or -1.
int32 FindFolder(const StringRef& path, const StringRef& folder) {
  return String::FindFirst(folder, path, StringCompare::kCaseInsensitive);
}

}  // namespace

namespace Callstack {

bool Init() {
  if (!(Framework_GetFlags() & kFrameworkCallstackSymbols)) return false;
  if (attempted.load(std::memory_order_acquire)) return initialized.load();
  if (initializing) return false;
  std::lock_guard<std::mutex> hold(initLock);
  if (attempted.load()) return initialized.load();
  initializing = true;

  Platform::SymbolsOptions options{libraryName ? libraryName : Platform::kSymbolLibraryName,
                                   Framework_IsInternalBuild()};
  switch (Platform::OpenSymbols(options)) {
    case Platform::SymbolsStatus::kReady:
      initialized.store(true);
      break;
    case Platform::SymbolsStatus::kLibraryMissing:
      Output_Error(_("Callstack::Init: LoadLibrary(dbghelp.dll) failed"));
      break;
    case Platform::SymbolsStatus::kEntryPointMissing:
      Output_Error(_("Callstack::Init: GetProcAddress failed"));
      break;
    case Platform::SymbolsStatus::kSessionFailed:
      Output_Error(_("SymInitialize failed"));
      break;
  }
  attempted.store(true, std::memory_order_release);
  initializing = false;
  return initialized.load();
}

void Shutdown() {
  std::lock_guard<std::mutex> hold(initLock);
  if (!attempted.load()) return;
  Platform::Error unloaded = Platform::CloseSymbols();
  initialized.store(false);
  attempted.store(false);
  if (unloaded.Failed())
    Framework_ReportWin32Error(uint32(unloaded.code), "FreeLibrary(dbghelpDll)");
}

VX_NOINLINE int32 Capture(CallstackAddresses& addresses, const void* signalContext, int32 skip,
                          uint64* hash) {
  addresses.count = 0;
  addresses.interruptedFrame = -1;
  std::memset(addresses.slots, 0, sizeof(uint64) * kCallstackMaxFrames);
  if (hash) *hash = 0;
  if (!Init()) return 0;
  if (signalContext) {
    addresses.count = Platform::CaptureSignalStack(signalContext, addresses.slots,
                                                   kCallstackMaxFrames, addresses.interruptedFrame);
    return addresses.count;
  }
  addresses.count = Platform::CaptureStack(addresses.slots, kCallstackMaxFrames, skip + 1,
                                           addresses.interruptedFrame);
  if (hash) *hash = HashAddresses(addresses.slots, addresses.count);
  return addresses.count;
}

VX_NOINLINE int32 CaptureReturnAddresses(uint64* slots, int32 capacity, int32 skip) {
  if (!Init()) return 0;
  int32 interruptedFrame = -1;
  int32 count = Platform::CaptureStack(slots, capacity, skip + 1, interruptedFrame);
  return count;
}

void Resolve(const CallstackAddresses& addresses, Array<CallstackFrame>& frames) {
  ResolveSlots(addresses.slots, addresses.count, addresses.interruptedFrame, frames);
}

void Resolve(const uint64* slots, int32 count, Array<CallstackFrame>& frames) {
  ResolveSlots(slots, count, -1, frames);
}

NarrowString FormatFrame(const CallstackFrame& frame) {
  NarrowFormat text("{0} ({1}): {2}!{3}");
  text << frame.file << frame.line << frame.module << frame.function;
  return NarrowString(text.ToString());
}

uint64 HashAddresses(const uint64* slots, int32 count) {
  uint64 hash = 0xcbf29ce484222325ull;
  for (int32 i = 0; i < count; ++i) {
    for (int32 byte = 0; byte < 8; ++byte) {
      hash ^= (slots[i] >> (byte * 8)) & 0xff;
      hash *= 0x100000001b3ull;
    }
  }
  return hash;
}

String TrimSourcePath(const StringRef& path) {
  String trimmed(path);
  for (int32 i = 0; i < trimmed.Length(); ++i)
    if (trimmed[i] == u'\\') trimmed[i] = u'/';
  // Test programs live beside the sources, under "Tests/".
  int32 cut = FindFolder(trimmed, _("/src/"));
  if (cut < 0) cut = FindFolder(trimmed, _("/tests/"));
  if (cut >= 0) trimmed.Remove(0, cut + 1);
  return trimmed;
}

String ModuleName(const StringRef& imagePath) {
  String name(Path::GetFileName(imagePath));
  // A shared object's extension is ".so" with its version after it
  // ("libc.so.6"); anything else loses its last extension.
  int32 cut = -1;
  for (int32 i = 0; i + 3 <= name.Length(); ++i) {
    if (name[i] == u'.' && name[i + 1] == u's' && name[i + 2] == u'o' &&
        (i + 3 == name.Length() || name[i + 3] == u'.')) {
      cut = i;
      break;
    }
  }
  if (cut < 0) cut = String::FindLast(u'.', name);
  if (cut > 0) name.Resize(cut);
  for (int32 i = 0; i < name.Length(); ++i)
    if (name[i] == u'-') name[i] = u'_';
  return name;
}

void SetLibraryName(const char* name) { libraryName = name; }

void SetSymbolLookup(SymbolLookup lookup) {
  symbolLookup.store(lookup ? lookup : &Platform::LookupSymbol);
}

}  // namespace Callstack
