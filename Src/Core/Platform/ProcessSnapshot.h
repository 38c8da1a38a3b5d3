#pragma once
// A stopped picture of another process, taken for a crash dump: its threads
// with their registers and stacks, its loaded modules and the system's own
// descriptions of it. Collecting is platform work; turning a snapshot into
// a dump file is not, so the writer can be fed a prepared snapshot.
#include <string>
#include <vector>

#include "Core/Lib/Types.h"

namespace Platform {

// The registers of one x86-64 thread.
struct CpuRegisters {
  uint64 rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
  uint64 r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  uint64 rip = 0;
  uint32 eflags = 0;
  uint16 cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
  // The FXSAVE image (x87, MXCSR, XMM registers), when it could be read.
  bool hasFloatState = false;
  uint8 floatState[512] = {};
};

// A copy of target memory starting at `address`.
struct MemoryRange {
  uint64 address = 0;
  std::vector<uint8> bytes;
};

struct SnapshotThread {
  int64 threadId = 0;
  CpuRegisters registers;
  MemoryRange stack;  // from just below the stack pointer upwards, bounded
};

// A file mapped into the process, from its lowest to its highest mapping.
struct SnapshotModule {
  uint64 base = 0;
  uint64 size = 0;
  std::string path;           // as the system names it
  uint64 inode = 0;           // of the mapped file, to know it is still the same
  std::vector<uint8> buildId; // empty when the file carries none
};

struct ProcessSnapshot {
  int64 processId = 0;
  std::vector<SnapshotThread> threads;
  std::vector<SnapshotModule> modules;
  // The crashing thread's registers at the fault, not its handler's.
  bool hasCrashRegisters = false;
  CpuRegisters crashRegisters;
  int32 processorCount = 0;
  std::string osDescription;  // kernel name, release, version and machine
  uint32 osMajor = 0, osMinor = 0, osBuild = 0;
  // Raw texts of the system, written into the dump unchanged.
  std::string cpuInfo;
  std::string processStatus;
  std::string memoryMaps;
  std::string auxVector;
};

// What the crash handler tells about the crash in the target process.
struct SnapshotRequest {
  int64 processId = 0;
  int64 crashThreadId = 0;      // 0: no crashing thread
  uint64 crashContextAddress = 0; // the handler's ucontext_t, in the target
  uint64 stackBytes = 32 * 1024;  // stack copied per thread at most
};

// Stops every thread of the process (the caller may be its tracer or be
// allowed to trace it), copies what a dump needs and lets the threads go
// again. False, with `snapshot` partly filled, when the process could not
// be read at all.
bool CollectProcessSnapshot(const SnapshotRequest& request, ProcessSnapshot& snapshot);

// The module list from the text of a memory map (/proc/<pid>/maps form):
// every file mapped from offset 0, spanning all its consecutive mappings.
// Build ids are left empty.
std::vector<SnapshotModule> ModulesFromMaps(const std::string& maps);

// The build id of the module file at `path`, when it is still the regular
// file with that inode (libraries replaced on disk or devices mapped into
// the process give none, and nothing but a regular file is opened).
std::vector<uint8> ModuleFileBuildId(const char* path, uint64 inode);

// The GNU build id of an ELF file's image, from its PT_NOTE segments;
// empty when there is none or the image is not a 64-bit ELF file.
std::vector<uint8> ElfBuildId(const uint8* image, size_t size);

}  // namespace Platform
