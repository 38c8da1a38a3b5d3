// The twelve named heaps: start-up, shutdown, and the allocation calls every
// framework object goes through.
#include "Core/Framework/Mem/Mem.h"

#include <cstdio>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Mem/HeapArena.h"
#include "Core/Framework/Mem/MemEventLog.h"
#include "Core/Lib/Text/String.h"
#include "Core/Platform/Console.h"
#include "Core/Platform/Process.h"

namespace {

// One arena per heap id; kNone while the memory system is down.
HeapArena::Handle spaces[Mem::kNumHeaps] = {};
bool initialized = false;

// Set once this thread has failed the "initialized" check. The fatal report
// that follows allocates too; those allocations are served by the process's
// ordinary heap so the report can be written at all.
thread_local bool reportingUninitialized = false;

const char* const kHeapNames[Mem::kNumHeaps] = {"Tool",  "Net", "FS",   "DB",     "Math",  "Str",
                                                "Model", "Mem", "Cont", "Stream", "Image", "Archive"};

void CheckHeapId(int32 heap) { VX_ASSERT(heap >= 0 && heap < Mem::kNumHeaps, "Invalid heap id"); }

// Ends the process over a heap used outside its lifetime. Returns only while
// that report is being written (see reportingUninitialized).
void FailUninitialized(int32 heap) {
  if (reportingUninitialized) return;
  reportingUninitialized = true;
  VX_ASSERT(spaces[ heap ] != 0, "Memory system not initialized");
}

// Ends the process over a block that no heap owns, before anything touches
// it: handed to the arena it would corrupt whichever one took it back. The
// text is made without allocating, since the heaps may be what is broken.
[[noreturn]] void FailForeignBlock(const void* block, const char* operation, const char* file,
                                   int32 line) {
  char text[512];
  int length = std::snprintf(text, sizeof(text),
                             "Memory block %p does not belong to any heap (%s at %s:%d)\n", block,
                             operation, file ? file : "?", int(line));
  if (length < 0) length = 0;
  if (size_t(length) >= sizeof(text)) length = int(sizeof(text) - 1);
  Platform::WriteStd(Platform::StdStream::kError, text, size_t(length));
  Platform::ExitProcess(3);
}

// Finds the heap arena that owns a block, so a block that has to move stays
// in its heap and a block is freed only into a heap (and into the calling
// thread's cache of that heap). A block of no heap of this process (one from
// malloc, a stack or static address, one of a heap already destroyed) ends
// the process. Only heaps' arenas are made with owners, so an owner found is
// one of the spaces. Where the allocator tells no owners, kNone stands for
// every heap block.
HeapArena::Handle OwningArena(const void* block, const char* operation, const char* file, int32 line) {
  HeapArena::Handle owner = HeapArena::Owner(block);
  if (owner != HeapArena::kNone) [[likely]]
    return owner;
  if (!HeapArena::KnowsOwners() && HeapArena::Holds(block)) return HeapArena::kNone;
  FailForeignBlock(block, operation, file, line);
}

bool HasLogMemoryOption(int32 argc, const tchar* const* argv) {
  if (!argv) return false;
  for (int32 i = 0; i < argc; ++i)
    if (argv[i] && String::ICompare(StringRef(argv[i]), _("-logMemory")) == 0) return true;
  return false;
}

void PrintHelp() {
  static const char kHelp[] = "Memory Options\n  -logMemory = log all memory allocations\n\n";
  Platform::WriteStd(Platform::StdStream::kOutput, kHelp, sizeof(kHelp) - 1);
}

}  // namespace

namespace Mem {

void Init(int32 argc, const tchar* const* argv) {
  VX_ASSERT(!initialized, "Already initialized");
  bool logEvents = HasLogMemoryOption(argc, argv);
  // A heap whose arena cannot be made stays empty; using it is fatal.
  for (HeapArena::Handle& space : spaces) space = HeapArena::Create();
  initialized = true;
  MemEventLog::Start(logEvents);
  if (Framework_IsHelpRequested()) PrintHelp();
}

void Shutdown() {
  VX_ASSERT(initialized, "Not initialized");
  MemEventLog::Stop();
  for (HeapArena::Handle& space : spaces) {
    HeapArena::Handle arena = space;
    space = HeapArena::kNone;
    HeapArena::Destroy(arena);
  }
  initialized = false;
}

bool IsInitialized() { return initialized; }

void* Alloc(int32 heap, size_t size, size_t alignment, const char* file, int32 line) {
  (void)file;
  (void)line;
  CheckHeapId(heap);
  if (spaces[heap] == HeapArena::kNone) [[unlikely]] {
    FailUninitialized(heap);
    return HeapArena::AllocateFallback(size, alignment);
  }
  void* ptr = HeapArena::Allocate(spaces[heap], size, alignment);
  VX_ASSERT(ptr != 0, "Alloc failed");
  if (MemEventLog::MayRecord()) MemEventLog::Record(kEventAlloc, heap, ptr, size, alignment, true);
  return ptr;
}

void* Realloc(int32 heap, void* ptr, size_t size, const char* file, int32 line) {
  CheckHeapId(heap);
  if (spaces[heap] == HeapArena::kNone) [[unlikely]] {
    FailUninitialized(heap);
    return HeapArena::ReallocateFallback(ptr, size);
  }
  if (MemEventLog::IsRecording()) {
    // Both events carry the old address: they are logged before the block
    // can move.
    MemEventLog::EventLock lock;
    MemEventLog::Record(kEventFree, heap, ptr, 0, 0, false);
    MemEventLog::Record(kEventAlloc, heap, ptr, size, 0, false);
    FlushEvents(false);
  }
  void* moved = ptr ? HeapArena::Reallocate(OwningArena(ptr, "Mem::Realloc", file, line), ptr, size)
                    : HeapArena::Allocate(spaces[heap], size, 0);
  VX_ASSERT(moved != 0, "Realloc failed");
  return moved;
}

void Free(int32 heap, void* ptr, const char* file, int32 line) {
  CheckHeapId(heap);
  if (spaces[heap] == HeapArena::kNone) [[unlikely]] {
    // While the failure is being reported the block is left alone: its
    // arena may be gone already.
    FailUninitialized(heap);
    return;
  }
  if (!ptr) return;
  HeapArena::Handle owner = OwningArena(ptr, "Mem::Free", file, line);
  if (MemEventLog::MayRecord()) MemEventLog::Record(kEventFree, heap, ptr, 0, 0, true);
  HeapArena::Release(owner, ptr);
}

const char* HeapName(int32 heap) {
  if (heap < 0 || heap >= kNumHeaps) Framework_FatalError(_("Unhandled type"));
  return kHeapNames[heap];
}

}  // namespace Mem
