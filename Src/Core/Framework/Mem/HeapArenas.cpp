// Heaps as jemalloc arenas. Blocks bypass the thread caches, so a block is
// always back in its own arena once freed and an arena can be destroyed with
// nothing of it left cached elsewhere. With VX_HEAPS_ON_LIBC the heaps sit on
// the C library's allocator instead, so memory checkers see every block.
#include "Core/Framework/Mem/HeapArena.h"

#include <atomic>
#include <cstdlib>

#ifndef VX_HEAPS_ON_LIBC
#include <jemalloc/jemalloc.h>
#elif defined(__SANITIZE_ADDRESS__)
#define VX_HEAPS_ASK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_HEAPS_ASK_SANITIZER 1
#endif
#endif
#ifdef VX_HEAPS_ASK_SANITIZER
// From the sanitizer runtime (sanitizer/allocator_interface.h, which not
// every compiler ships).
extern "C" int __sanitizer_get_ownership(const volatile void* p);
#endif

namespace HeapArena {

#ifndef VX_HEAPS_ON_LIBC

namespace {

constexpr int kNoCache = MALLOCX_TCACHE_NONE;

unsigned IndexOf(Handle arena) { return arena - 1; }

// Control names resolved once; the numeric form skips the name lookup on
// every call.
struct ControlId {
  size_t mib[4];
  size_t length = 4;
  bool valid = false;

  explicit ControlId(const char* name) { valid = mallctlnametomib(name, mib, &length) == 0; }
};

const ControlId& LookupControl() {
  static const ControlId id("arenas.lookup");
  return id;
}

// Which memory the heaps' arenas hold, so that handing back a block can be
// checked without asking the allocator: its lookup takes a process-wide lock,
// and it crashes for an address it never mapped (a stack or static one),
// reading through a missing node of its page map.
//
// The arenas get the allocator's own extent hooks with two changes. Every
// mapping is made in whole granules of 2 MiB, aligned, so a granule holds
// memory of the heaps or none at all; the granules are marked in a bitmap
// over the address space (8 MiB of zero pages, of which only the few that
// cover mappings are ever touched). And mappings are kept until their arena
// is destroyed, never handed back piecemeal where others could map the
// space again. A block is the heaps' exactly when its granule is marked.
constexpr unsigned kGranuleShift = 21;
constexpr uintptr_t kGranule = uintptr_t(1) << kGranuleShift;
// User space ends here unless a program asks for more; mappings beyond are
// refused.
constexpr uintptr_t kTrackedSpace = uintptr_t(1) << 47;
constexpr size_t kWordCount = size_t(kTrackedSpace >> kGranuleShift) / 64;
std::atomic<uint64> heapGranules[kWordCount];
// The marked words lie between these, for clearing them all.
std::atomic<size_t> lowestMarkedWord{kWordCount};
std::atomic<size_t> highestMarkedWord{0};
int32 liveArenas = 0;  // changed on one thread (start-up, shutdown)

void MarkHeapMemory(uintptr_t start, size_t size) {
  size_t first = size_t(start >> kGranuleShift);
  size_t last = size_t((start + size - 1) >> kGranuleShift);
  for (size_t granule = first; granule <= last; ++granule)
    heapGranules[granule / 64].fetch_or(uint64(1) << (granule % 64), std::memory_order_release);
  size_t low = lowestMarkedWord.load();
  while (first / 64 < low && !lowestMarkedWord.compare_exchange_weak(low, first / 64)) {
  }
  size_t high = highestMarkedWord.load();
  while (last / 64 > high && !highestMarkedWord.compare_exchange_weak(high, last / 64)) {
  }
}

// Once no arena is left nothing is the heaps' any more; the space their
// mappings held may go to others.
void ForgetHeapMemory() {
  size_t high = highestMarkedWord.exchange(0);
  for (size_t word = lowestMarkedWord.exchange(kWordCount); word <= high; ++word)
    heapGranules[word].store(0, std::memory_order_relaxed);
}

bool InHeapMemory(const void* block) {
  uintptr_t address = uintptr_t(block);
  if (address >= kTrackedSpace) return false;
  size_t granule = size_t(address >> kGranuleShift);
  return (heapGranules[granule / 64].load(std::memory_order_acquire) >> (granule % 64)) & 1;
}

extent_hooks_t* systemHooks = nullptr;
extent_hooks_t heapHooks;

void* MapForHeap(extent_hooks_t*, void* address, size_t size, size_t alignment, bool* zero,
                 bool* commit, unsigned arenaIndex) {
  // A mapping at a given address (growing a block in place) would share its
  // granules with whatever lies around it: refused, the block moves instead.
  if (address) return nullptr;
  size_t rounded = (size + kGranule - 1) & ~(kGranule - 1);
  if (rounded < size) return nullptr;
  size_t granuleAlignment = alignment > kGranule ? alignment : kGranule;
  // The allocator uses the first `size` bytes; the rest of the last granule
  // stays mapped and unused.
  void* mapped = systemHooks->alloc(systemHooks, nullptr, rounded, granuleAlignment, zero, commit,
                                    arenaIndex);
  if (!mapped) return nullptr;
  if (uintptr_t(mapped) >= kTrackedSpace || rounded > kTrackedSpace - uintptr_t(mapped)) {
    systemHooks->destroy(systemHooks, mapped, rounded, *commit, arenaIndex);
    return nullptr;
  }
  MarkHeapMemory(uintptr_t(mapped), rounded);
  return mapped;
}

// Kept: the allocator keeps the range and reuses it (its pages are purged).
bool KeepMapping(extent_hooks_t*, void*, size_t, bool, unsigned) { return true; }

// The heaps' hooks, or null when the allocator's own cannot be read (the
// arenas then get no hooks and blocks are not checked).
extent_hooks_t* HeapHooks() {
  static extent_hooks_t* const hooks = []() -> extent_hooks_t* {
    extent_hooks_t* system = nullptr;
    size_t size = sizeof(system);
    if (mallctl("arena.0.extent_hooks", &system, &size, nullptr, 0) != 0 || !system ||
        !system->alloc || !system->destroy)
      return nullptr;
    systemHooks = system;
    heapHooks = *system;
    heapHooks.alloc = &MapForHeap;
    heapHooks.dalloc = &KeepMapping;
    return &heapHooks;
  }();
  return hooks;
}

}  // namespace

Handle Create() {
  extent_hooks_t* hooks = HeapHooks();
  unsigned index = 0;
  size_t size = sizeof(index);
  if (mallctl("arenas.create", &index, &size, hooks ? &hooks : nullptr, hooks ? sizeof(hooks) : 0) != 0)
    return kNone;
  ++liveArenas;
  return Handle(index) + 1;
}

void Destroy(Handle arena) {
  if (arena == kNone) return;
  static const ControlId destroy("arena.0.destroy");
  if (destroy.valid) {
    size_t mib[4];
    for (size_t i = 0; i < destroy.length; ++i) mib[i] = destroy.mib[i];
    mib[1] = IndexOf(arena);
    mallctlbymib(mib, destroy.length, nullptr, nullptr, nullptr, 0);
  }
  if (--liveArenas == 0) ForgetHeapMemory();
}

void* Allocate(Handle arena, size_t size, size_t alignment) {
  // A zero size is undefined for the allocator: hand out the smallest block.
  if (size == 0) size = 1;
  int flags = MALLOCX_ARENA(IndexOf(arena)) | kNoCache;
  if (alignment > 1) flags |= MALLOCX_ALIGN(alignment);
  return mallocx(size, flags);
}

void* Reallocate(Handle owner, void* block, size_t size) {
  if (size == 0) size = 1;
  // Without the arena named, a block that has to move would land in the
  // calling thread's default arena instead of its heap.
  return rallocx(block, size, MALLOCX_ARENA(IndexOf(owner)) | kNoCache);
}

void Release(void* block) { dallocx(block, kNoCache); }

Handle Owner(const void* block) {
  const ControlId& lookup = LookupControl();
  // Only heap memory is looked up: the allocator's page map has a node for
  // every granule of it (a granule is smaller than a node, and holds a page
  // the allocator registered), except inside a mapping larger than a node,
  // where no block starts.
  if (!KnowsOwners() || !block || !InHeapMemory(block)) return kNone;
  unsigned index = 0;
  size_t size = sizeof(index);
  if (mallctlbymib(lookup.mib, lookup.length, &index, &size, const_cast<void**>(&block),
                   sizeof(block)) != 0)
    return kNone;
  return Handle(index) + 1;
}

bool KnowsOwners() { return LookupControl().valid && HeapHooks() != nullptr; }

bool Holds(const void* block) { return HeapHooks() ? InHeapMemory(block) : true; }

#else  // VX_HEAPS_ON_LIBC

// Every heap shares the C library's allocator; the handle only marks the slot
// as live.
Handle Create() { return 1; }

void Destroy(Handle) {}

void* Allocate(Handle, size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants the size to be a multiple of the alignment.
  size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  if (rounded < size) return nullptr;
  return std::aligned_alloc(alignment, rounded);
}

void* Reallocate(Handle, void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void Release(void* block) { std::free(block); }

Handle Owner(const void*) { return kNone; }

bool KnowsOwners() { return false; }

#ifdef VX_HEAPS_ASK_SANITIZER
// The sanitizer's allocator knows its blocks; a stack or static address is
// none of them. (Blocks of plain malloc are, since the heaps are malloc here.)
bool Holds(const void* block) { return __sanitizer_get_ownership(block) != 0; }
#else
bool Holds(const void*) { return true; }
#endif

#endif  // VX_HEAPS_ON_LIBC

void* AllocateFallback(size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  return rounded < size ? nullptr : std::aligned_alloc(alignment, rounded);
}

void* ReallocateFallback(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

}  // namespace HeapArena
