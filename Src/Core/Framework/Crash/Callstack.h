#pragma once
// Call stacks: the return addresses of a thread, captured without
// allocating, and resolved to function, source file and line, and module.
// Symbols are optional per program: only with framework flag bit 0
// (kFrameworkCallstackSymbols) is the symbol library loaded; otherwise every
// capture and every resolved stack is empty.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"
#include "Core/Platform/StackCapture.h"
#include "Core/Platform/Symbols.h"

constexpr int32 kCallstackSlots = 128;
// Frames a capture fills at most.
constexpr int32 kCallstackMaxFrames = 64;

// Captured addresses, innermost first. Held on the stack or inside a record.
struct CallstackAddresses {
  uint64 slots[kCallstackSlots];
  int32 count = 0;
  // The slot of the instruction a signal interrupted, or -1. Frames before it
  // belong to the signal handler and are left out when resolving; every
  // other slot holds a return address.
  int32 interruptedFrame = -1;
};

struct CallstackFrame {
  static constexpr int32 kArrayHeap = Mem::kHeapTool;

  String file = u"Unresolved";    // trimmed to start at its "Src/" folder
  int32 line = 0;
  String function = u"0x00000000";  // symbol name, or "0x" and the address
  String module = u"Unknown";     // file name without folder and extension
};

namespace Callstack {

// Loads the symbol library once; later calls return the remembered result.
// False without flag bit 0, and then nothing is remembered or loaded.
bool Init();
// Releases the library (Framework_Shutdown).
void Shutdown();

// With a signal context (the ucontext_t a signal handler received, called
// on the thread handling it): the interrupted code's stack and a hash of 0.
// Without: the calling thread's own stack, leaving out this routine and
// `skip` further frames, and the back-trace hash of the addresses. Returns
// the count; 0 when call stacks are off.
int32 Capture(CallstackAddresses& addresses, const void* signalContext, int32 skip,
              uint64* hash);
// The calling thread's return addresses into a record's slots (the memory
// event log), leaving out this routine and `skip` further frames.
int32 CaptureReturnAddresses(uint64* slots, int32 capacity, int32 skip);

// Replaces `frames` with the resolved frames, innermost first.
void Resolve(const CallstackAddresses& addresses, Array<CallstackFrame>& frames);
// The same for return addresses held in a record.
void Resolve(const uint64* slots, int32 count, Array<CallstackFrame>& frames);

// "{file} ({line}): {module}!{function}"
NarrowString FormatFrame(const CallstackFrame& frame);

// 64-bit FNV-1a over the addresses: equal stacks give equal hashes.
uint64 HashAddresses(const uint64* slots, int32 count);

// What a source path and a module's image path show in a frame.
String TrimSourcePath(const StringRef& path);
String ModuleName(const StringRef& imagePath);

// Where Resolve looks addresses up (Platform::LookupSymbol unless changed);
// for tests that feed the frame rules prepared symbols. Null restores it.
typedef bool (*SymbolLookup)(uint64 address, bool exact, Platform::SymbolInfo& info);
void SetSymbolLookup(SymbolLookup lookup);

// The library Init loads ("libdw.so.1" unless changed); for tests that need
// it missing. Takes effect at the next Init after a Shutdown.
void SetLibraryName(const char* name);

}  // namespace Callstack
