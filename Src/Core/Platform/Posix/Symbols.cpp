// Symbols through elfutils' libdw, opened with dlopen and used only through
// entry points looked up by name: a machine without the library still runs
// the program, only without symbols. libdwfl reports the process's modules
// from /proc/self/maps and loads each module's symbol table and line table
// on first use; debug information comes from the module itself or from a
// separate debug file on the machine (by build id or .gnu_debuglink), and
// only with the symbol server also from debuginfod.
//
// libdwfl finds an address's symbol by a linear walk of the module's symbol
// table (tens of microseconds in a large program, for every frame), so each
// module's function symbols are sorted once, on its first lookup, and
// searched by address after that.
//
// A Dwfl session is not safe for concurrent use, so lookups take turns under
// one lock. Results are copied out before the lock is released, and nothing
// under it calls back into the framework.
#include "Core/Platform/Symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct LibDw {
  decltype(&dwfl_begin) begin;
  decltype(&dwfl_end) end;
  decltype(&dwfl_report_begin) reportBegin;
  decltype(&dwfl_report_end) reportEnd;
  decltype(&dwfl_linux_proc_report) procReport;
  decltype(&dwfl_linux_proc_find_elf) procFindElf;
  decltype(&dwfl_standard_find_debuginfo) standardFindDebuginfo;
  decltype(&dwfl_build_id_find_debuginfo) buildIdFindDebuginfo;
  decltype(&dwfl_addrmodule) addrModule;
  decltype(&dwfl_module_info) moduleInfo;
  decltype(&dwfl_module_getsymtab) moduleGetSymtab;
  decltype(&dwfl_module_getsym_info) moduleGetSymInfo;
  decltype(&dwfl_module_getsrc) moduleGetSrc;
  decltype(&dwfl_lineinfo) lineInfo;
};

std::mutex sessionLock;
void* library = nullptr;
LibDw libdw;
Dwfl_Callbacks callbacks;  // the session keeps a pointer to it
Dwfl* session = nullptr;
// The loader's counts of objects loaded and unloaded when the modules were
// last reported: when they move, a library may have come or gone (and
// another may sit where it was), so the modules are reported again.
unsigned long long reportedLoads = 0;
unsigned long long reportedUnloads = 0;

int ReadLoaderCounts(dl_phdr_info* info, size_t size, void* counts) {
  // Older loaders do not fill the counts in.
  if (size < offsetof(dl_phdr_info, dlpi_subs) + sizeof(info->dlpi_subs)) return 1;
  static_cast<unsigned long long*>(counts)[0] = info->dlpi_adds;
  static_cast<unsigned long long*>(counts)[1] = info->dlpi_subs;
  return 1;
}

bool LoadedObjectsChanged() {
  unsigned long long counts[2] = {0, 0};
  dl_iterate_phdr(&ReadLoaderCounts, counts);
  return counts[0] != reportedLoads || counts[1] != reportedUnloads;
}

struct FunctionSymbol {
  uint64 start;
  uint64 end;        // start for a symbol without size
  int32 preference;  // global before weak before local, among aliases
  const char* name;  // in the module's string table: lives with the session
};

struct ModuleSymbols {
  Dwfl_Module* module;
  std::vector<FunctionSymbol> functions;  // by start address
};

// Built on each module's first lookup; dropped whenever modules are reported
// again, since a module that went away takes its names with it.
std::vector<ModuleSymbols> symbolIndex;

int32 Preference(unsigned char info) {
  switch (GELF_ST_BIND(info)) {
    case STB_GLOBAL: return 0;
    case STB_WEAK: return 1;
    default: return 2;
  }
}

const ModuleSymbols& SymbolsOf(Dwfl_Module* module) {
  for (const ModuleSymbols& known : symbolIndex)
    if (known.module == module) return known;
  ModuleSymbols& added = symbolIndex.emplace_back();
  added.module = module;
  int count = libdw.moduleGetSymtab(module);
  for (int i = 1; i < count; ++i) {
    GElf_Sym symbol;
    GElf_Addr address = 0;
    GElf_Word section = 0;
    const char* name =
        libdw.moduleGetSymInfo(module, i, &symbol, &address, &section, nullptr, nullptr);
    int type = GELF_ST_TYPE(symbol.st_info);
    if (!name || !*name || section == SHN_UNDEF || (type != STT_FUNC && type != STT_GNU_IFUNC))
      continue;
    added.functions.push_back(
        {address, address + symbol.st_size, Preference(symbol.st_info), name});
  }
  std::sort(added.functions.begin(), added.functions.end(),
            [](const FunctionSymbol& a, const FunctionSymbol& b) {
              return a.start != b.start ? a.start < b.start : a.preference < b.preference;
            });
  return added;
}

// The function that holds `pc`: the closest symbol at or below it that
// covers it (a symbol without size covers up to the next one).
const char* FindFunction(const ModuleSymbols& symbols, uint64 pc) {
  const std::vector<FunctionSymbol>& functions = symbols.functions;
  auto above =
      std::upper_bound(functions.begin(), functions.end(), pc,
                       [](uint64 value, const FunctionSymbol& f) { return value < f.start; });
  if (above == functions.begin()) return nullptr;
  size_t closest = size_t(above - functions.begin()) - 1;
  // Aliases share a start and sort best first; a nested symbol may sit
  // inside a larger one just before it.
  constexpr size_t kLookBack = 16;
  size_t first = functions[closest].start;
  while (closest > 0 && functions[closest - 1].start == first) --closest;
  for (size_t i = closest, steps = 0; steps < kLookBack; --i, ++steps) {
    const FunctionSymbol& f = functions[i];
    if (pc < f.end || (f.end == f.start && f.start == first)) return f.name;
    if (i == 0) break;
  }
  return nullptr;
}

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
  found &= Find(libdw.buildIdFindDebuginfo, "dwfl_build_id_find_debuginfo");
  found &= Find(libdw.addrModule, "dwfl_addrmodule");
  found &= Find(libdw.moduleInfo, "dwfl_module_info");
  found &= Find(libdw.moduleGetSymtab, "dwfl_module_getsymtab");
  found &= Find(libdw.moduleGetSymInfo, "dwfl_module_getsym_info");
  found &= Find(libdw.moduleGetSrc, "dwfl_module_getsrc");
  found &= Find(libdw.lineInfo, "dwfl_lineinfo");
  return found;
}

// Whether the file behind `fd` has the CRC-32 that a .gnu_debuglink names
// (zlib's CRC, over the whole file).
bool HasDebuglinkCrc(int fd, GElf_Word expected) {
  uLong crc = crc32(0L, Z_NULL, 0);
  unsigned char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0) return false;
    if (got == 0) break;
    crc = crc32(crc, buffer, uInt(got));
  }
  return lseek(fd, 0, SEEK_SET) == 0 && GElf_Word(crc) == expected;
}

// Debug information on the machine only: by build id under /usr/lib/debug,
// else the file a module's .gnu_debuglink names, beside the module, in its
// .debug folder or under /usr/lib/debug, as the standard search looks.
int FindLocalDebuginfo(Dwfl_Module* module, void** userdata, const char* moduleName,
                       Dwarf_Addr base, const char* fileName, const char* debuglinkFile,
                       GElf_Word debuglinkCrc, char** debuginfoFileName) {
  int found = libdw.buildIdFindDebuginfo(module, userdata, moduleName, base, fileName,
                                         debuglinkFile, debuglinkCrc, debuginfoFileName);
  if (found >= 0 || !fileName || !debuglinkFile || !*debuglinkFile) return found;
  const char* slash = std::strrchr(fileName, '/');
  if (!slash) return -1;
  std::string folder(fileName, size_t(slash - fileName));
  const std::string candidates[] = {folder + "/" + debuglinkFile,
                                    folder + "/.debug/" + debuglinkFile,
                                    "/usr/lib/debug" + folder + "/" + debuglinkFile};
  for (const std::string& candidate : candidates) {
    if (candidate == fileName) continue;
    int fd = open(candidate.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (HasDebuglinkCrc(fd, debuglinkCrc)) {
      *debuginfoFileName = strdup(candidate.c_str());
      return fd;
    }
    close(fd);
  }
  return -1;
}

bool ReportModules() {
  symbolIndex.clear();
  unsigned long long counts[2] = {0, 0};
  dl_iterate_phdr(&ReadLoaderCounts, counts);
  reportedLoads = counts[0];
  reportedUnloads = counts[1];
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
    library = dlopen(options.libraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) return SymbolsStatus::kLibraryMissing;
  }
  if (!FindEntryPoints()) return SymbolsStatus::kEntryPointMissing;
  callbacks = Dwfl_Callbacks{};
  callbacks.find_elf = libdw.procFindElf;
  // The standard search ends with the debuginfod servers that
  // DEBUGINFOD_URLS names, which a user's login may set for other tools;
  // without the symbol server only the machine's own debug files are used,
  // so that a crash report never waits for a download it was not asked to
  // make.
  callbacks.find_debuginfo =
      options.useSymbolServer ? libdw.standardFindDebuginfo : &FindLocalDebuginfo;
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
  symbolIndex.clear();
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
  // A crash inside the library, reported from this thread's signal handler,
  // would wait for the lock it already holds: the report goes without
  // symbols instead.
  thread_local bool lookingUp = false;
  if (lookingUp) return false;
  std::lock_guard<std::mutex> hold(sessionLock);
  lookingUp = true;
  struct Done {
    ~Done() { lookingUp = false; }
  } done;
  if (!session) return false;
  Dwarf_Addr pc = exact || address == 0 ? address : address - 1;
  if (LoadedObjectsChanged()) ReportModules();
  Dwfl_Module* module = libdw.addrModule(session, pc);
  if (!module) return true;

  Dwarf_Addr start = 0;
  const char* name = libdw.moduleInfo(module, nullptr, &start, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  info.hasModule = name != nullptr;
  CopyText(info.modulePath, sizeof(info.modulePath), name);
  info.moduleBase = start;

  const char* function = FindFunction(SymbolsOf(module), pc);
  if (function) {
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
