#pragma once
// Symbols of the running process: the function, source line and module of a
// code address, read by a debug-information library that is loaded at run
// time ("libdw.so.1" here), so that a program runs without it. One session
// serves the whole process; lookups from several threads take turns.
#include "Core/Platform/PlatformError.h"

namespace Platform {

// The library loaded unless the caller names another.
extern const char* const kSymbolLibraryName;

enum class SymbolsStatus : int32 {
  kReady = 0,
  kLibraryMissing = 1,     // the library does not load
  kEntryPointMissing = 2,  // it lacks an entry point this layer needs
  kSessionFailed = 3       // it cannot take in the process's modules
};

struct SymbolsOptions {
  const char* libraryName;
  // Whether modules without debug information on the machine may fetch it
  // from a symbol server (debuginfod on Linux: the servers that the
  // DEBUGINFOD_URLS environment variable names). Otherwise no server is
  // asked, whatever the environment says.
  bool useSymbolServer;
};

SymbolsStatus OpenSymbols(const SymbolsOptions& options);
// Ends the session (when one is open) and unloads the library (when loaded).
Error CloseSymbols();

constexpr size_t kSymbolNameCapacity = 2048;
constexpr size_t kSymbolPathCapacity = 1024;

// What is known of one address. Texts are UTF-8, zero-terminated, cut to fit.
struct SymbolInfo {
  bool hasFunction = false;
  char function[kSymbolNameCapacity] = {};  // demangled
  bool hasLine = false;
  char file[kSymbolPathCapacity] = {};
  int32 line = 0;
  bool hasModule = false;
  char modulePath[kSymbolPathCapacity] = {};
  uint64 moduleBase = 0;
};

// Looks `address` up. A return address is looked up one byte back, inside
// the call it returns from (a call can be a function's last instruction);
// `exact` marks the address of an instruction itself. False when no session
// is open.
bool LookupSymbol(uint64 address, bool exact, SymbolInfo& info);

}  // namespace Platform
