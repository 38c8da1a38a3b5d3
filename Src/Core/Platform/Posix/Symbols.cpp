// Symbols through elfutils' libdw, opened with dlopen and used only through
// entry points looked up by name: a machine without the library still runs
// the program, only without symbols. libdwfl reports the process's modules
// from /proc/self/maps and loads each module's symbol table and line table
// on first use; debug information comes from the module itself or from the
// usual separate places (/usr/lib/debug, build ids).
//
// A Dwfl session is not safe for concurrent use, so lookups take turns under
// one lock. Results are copied out before the lock is released, and nothing
// under it calls back into the framework.
#include "Core/Platform/Symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// libdwfl's own switch for its debuginfod client, read when the library loads.
constexpr const char* kSymbolServerVariable = "DEBUGINFOD_URLS";

struct LibDw {
  decltype(&dwfl_begin) begin;
  decltype(&dwfl_end) end;
  decltype(&dwfl_report_begin) reportBegin;
  decltype(&dwfl_report_end) reportEnd;
  decltype(&dwfl_linux_proc_report) procReport;
  decltype(&dwfl_linux_proc_find_elf) procFindElf;
  decltype(&dwfl_standard_find_debuginfo) standardFindDebuginfo;
  decltype(&dwfl_addrmodule) addrModule;
  decltype(&dwfl_module_info) moduleInfo;
  decltype(&dwfl_module_addrinfo) moduleAddrInfo;
  decltype(&dwfl_module_getsrc) moduleGetSrc;
  decltype(&dwfl_lineinfo) lineInfo;
};

std::mutex sessionLock;
void* library = nullptr;
LibDw libdw;
Dwfl_Callbacks callbacks;  // the session keeps a pointer to it
Dwfl* session = nullptr;

template <typename F>
bool Find(F& entry, const char* name) {
  entry = reinterpret_cast<F>(dlsym(library, name));
  return entry != nullptr;
}

bool FindEntryPoints() {
  // Every lookup runs, so that the table is complete whenever this succeeds.
  bool found = true;
  found &= Find(libdw.begin, "dwfl_begin");
  found &= Find(libdw.end, "dwfl_end");
  found &= Find(libdw.reportBegin, "dwfl_report_begin");
  found &= Find(libdw.reportEnd, "dwfl_report_end");
  found &= Find(libdw.procReport, "dwfl_linux_proc_report");
  found &= Find(libdw.procFindElf, "dwfl_linux_proc_find_elf");
  found &= Find(libdw.standardFindDebuginfo, "dwfl_standard_find_debuginfo");
  found &= Find(libdw.addrModule, "dwfl_addrmodule");
  found &= Find(libdw.moduleInfo, "dwfl_module_info");
  found &= Find(libdw.moduleAddrInfo, "dwfl_module_addrinfo");
  found &= Find(libdw.moduleGetSrc, "dwfl_module_getsrc");
  found &= Find(libdw.lineInfo, "dwfl_lineinfo");
  return found;
}

// Loads the library. Without the symbol server the variable that turns
// libdwfl's debuginfod client on is hidden while it loads, so that a crash
// report never waits for a download it was not asked to make; it is put
// back at once for the rest of the process.
void* LoadLibrary(const char* name, bool useSymbolServer) {
  const char* servers = useSymbolServer ? nullptr : getenv(kSymbolServerVariable);
  if (!servers) return dlopen(name, RTLD_NOW | RTLD_LOCAL);
  char saved[4096];
  bool restore = std::snprintf(saved, sizeof(saved), "%s", servers) < int(sizeof(saved));
  unsetenv(kSymbolServerVariable);
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (restore) setenv(kSymbolServerVariable, saved, 1);
  return handle;
}

bool ReportModules() {
  libdw.reportBegin(session);
  int reported = libdw.procReport(session, getpid());
  return libdw.reportEnd(session, nullptr, nullptr) == 0 && reported == 0;
}

void CopyText(char* target, size_t capacity, const char* text) {
  std::snprintf(target, capacity, "%s", text ? text : "");
}

// Names from the dynamic symbol table may carry their symbol version
// ("__libc_start_main@@GLIBC_2.34"), which is not part of the function's name.
void CopyFunctionName(char* target, size_t capacity, const char* versionedName) {
  char name[Platform::kSymbolNameCapacity];
  CopyText(name, sizeof(name), versionedName);
  if (char* version = std::strchr(name, '@')) *version = 0;
  if (name[0] == '_' && name[1] == 'Z') {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
      CopyText(target, capacity, demangled);
      std::free(demangled);
      return;
    }
    std::free(demangled);
  }
  CopyText(target, capacity, name);
}

}  // namespace

namespace Platform {

const char* const kSymbolLibraryName = "libdw.so.1";

SymbolsStatus OpenSymbols(const SymbolsOptions& options) {
  std::lock_guard<std::mutex> hold(sessionLock);
  if (session) return SymbolsStatus::kReady;
  if (!library) {
    library = LoadLibrary(options.libraryName, options.useSymbolServer);
    if (!library) return SymbolsStatus::kLibraryMissing;
  }
  if (!FindEntryPoints()) return SymbolsStatus::kEntryPointMissing;
  callbacks = Dwfl_Callbacks{};
  callbacks.find_elf = libdw.procFindElf;
  callbacks.find_debuginfo = libdw.standardFindDebuginfo;
  session = libdw.begin(&callbacks);
  if (!session) return SymbolsStatus::kSessionFailed;
  if (!ReportModules()) {
    libdw.end(session);
    session = nullptr;
    return SymbolsStatus::kSessionFailed;
  }
  return SymbolsStatus::kReady;
}

Error CloseSymbols() {
  std::lock_guard<std::mutex> hold(sessionLock);
  if (session) libdw.end(session);
  session = nullptr;
  libdw = LibDw{};
  if (!library) return Error::Ok();
  int closed = dlclose(library);
  library = nullptr;
  // dlclose sets no errno; its failure is that the library stays mapped.
  if (closed != 0) return Error{errno != 0 ? errno : EINVAL, "dlclose"};
  return Error::Ok();
}

bool LookupSymbol(uint64 address, bool exact, SymbolInfo& info) {
  info = SymbolInfo{};
  std::lock_guard<std::mutex> hold(sessionLock);
  if (!session) return false;
  Dwarf_Addr pc = exact || address == 0 ? address : address - 1;
  Dwfl_Module* module = libdw.addrModule(session, pc);
  if (!module) {
    // A library loaded since the modules were last reported.
    ReportModules();
    module = libdw.addrModule(session, pc);
  }
  if (!module) return true;

  Dwarf_Addr start = 0;
  const char* name = libdw.moduleInfo(module, nullptr, &start, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  info.hasModule = name != nullptr;
  CopyText(info.modulePath, sizeof(info.modulePath), name);
  info.moduleBase = start;

  GElf_Off offset = 0;
  GElf_Sym symbol;
  const char* function = libdw.moduleAddrInfo(module, pc, &offset, &symbol, nullptr, nullptr,
                                              nullptr);
  if (function && *function) {
    info.hasFunction = true;
    CopyFunctionName(info.function, sizeof(info.function), function);
  }

  if (Dwfl_Line* line = libdw.moduleGetSrc(module, pc)) {
    int lineNumber = 0;
    const char* file = libdw.lineInfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
    if (file) {
      info.hasLine = true;
      CopyText(info.file, sizeof(info.file), file);
      info.line = int32(lineNumber);
    }
  }
  return true;
}

}  // namespace Platform
