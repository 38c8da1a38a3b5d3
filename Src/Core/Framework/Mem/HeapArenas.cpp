// Heaps as jemalloc arenas, each thread with a cache of its own per heap.
// A thread's cache for one heap only ever holds blocks of that heap's arena,
// so a block handed out from it is always the heap's; the caches go back to
// their arena when their thread ends and when the heap is destroyed. With
// VX_HEAPS_ON_LIBC the heaps sit on the C library's allocator instead, so
// memory checkers see every block.
#include "Core/Framework/Mem/HeapArena.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "Core/Platform/StackCapture.h"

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

unsigned IndexOf(Handle arena) { return arena - 1; }

// Control names resolved once; the numeric form skips the name lookup on
// every call.
struct ControlId {
  size_t mib[4];
  size_t length = 4;
  bool valid = false;

  explicit ControlId(const char* name) { valid = mallctlnametomib(name, mib, &length) == 0; }
};

// The allocator numbers arenas below this (MALLOCX_ARENA takes 12 bits).
constexpr unsigned kMaxArenaIndex = 4096;

// Which arena owns each piece of memory the heaps hold, so that a block
// handed back is checked and its arena found without asking the allocator:
// its lookup takes a process-wide lock, and it crashes for an address it
// never mapped (a stack or static one), reading through a missing node of
// its page map.
//
// The arenas get the allocator's own extent hooks with two changes. Every
// mapping is made in whole granules of 2 MiB, aligned, so a granule holds
// memory of one arena or none at all; each granule's arena is written into a
// table over the address space. And mappings are kept until their arena is
// destroyed, never handed back piecemeal where others could map the space
// again. A block belongs to the arena its granule names.
//
// The table has two levels: a root entry per 16 GiB of address space, and
// leaves of 8192 granules taken from a fixed pool as mappings reach new
// regions (mappings cluster, so a handful of leaves is the usual need).
constexpr unsigned kGranuleShift = 21;
constexpr uintptr_t kGranule = uintptr_t(1) << kGranuleShift;
// User space ends here unless a program asks for more; mappings beyond are
// refused.
constexpr uintptr_t kTrackedSpace = uintptr_t(1) << 47;
constexpr unsigned kLeafShift = 13;
constexpr size_t kLeafGranules = size_t(1) << kLeafShift;
constexpr size_t kRootEntries = size_t(kTrackedSpace >> kGranuleShift) >> kLeafShift;
constexpr size_t kLeafPool = 256;  // 4 TiB of scattered regions

struct Leaf {
  std::atomic<uint16> owners[kLeafGranules];  // a Handle, or kNone
};
Leaf leafPool[kLeafPool];
std::atomic<Leaf*> rootTable[kRootEntries];
size_t leavesUsed = 0;  // guarded by mappingLock
// Taken by the extent hooks while they mark memory, and while an arena's
// marks are cleared. Nothing else is locked inside it.
std::mutex mappingLock;

std::atomic<uint16>* GranuleOwner(uintptr_t granule, bool create) {
  size_t root = size_t(granule >> kLeafShift);
  Leaf* leaf = rootTable[root].load(std::memory_order_acquire);
  if (!leaf && create && leavesUsed < kLeafPool) {
    leaf = &leafPool[leavesUsed++];
    rootTable[root].store(leaf, std::memory_order_release);
  }
  return leaf ? &leaf->owners[granule & (kLeafGranules - 1)] : nullptr;
}

bool MarkHeapMemory(uintptr_t start, size_t size, Handle owner) {
  std::lock_guard<std::mutex> lock(mappingLock);
  uintptr_t first = start >> kGranuleShift;
  uintptr_t last = (start + size - 1) >> kGranuleShift;
  // Every leaf first, so a mapping is marked whole or not at all.
  for (uintptr_t granule = first; granule <= last; granule += kLeafGranules)
    if (!GranuleOwner(granule, true)) return false;
  if (!GranuleOwner(last, true)) return false;
  for (uintptr_t granule = first; granule <= last; ++granule)
    GranuleOwner(granule, false)->store(uint16(owner), std::memory_order_release);
  return true;
}

// Once an arena is destroyed nothing is its any more, its bookkeeping
// included; the space its mappings held may go to others.
void ForgetHeapMemory(Handle owner) {
  std::lock_guard<std::mutex> lock(mappingLock);
  for (size_t i = 0; i < leavesUsed; ++i)
    for (std::atomic<uint16>& entry : leafPool[i].owners) {
      // Space the arena gave up may be another arena's already.
      uint16 expected = uint16(owner);
      if (entry.load(std::memory_order_relaxed) == expected)
        entry.compare_exchange_strong(expected, uint16(kNone), std::memory_order_relaxed);
    }
}

Handle OwnerOf(const void* block) {
  uintptr_t address = uintptr_t(block);
  if (address >= kTrackedSpace) return kNone;
  std::atomic<uint16>* owner = GranuleOwner(address >> kGranuleShift, false);
  return owner ? Handle(owner->load(std::memory_order_acquire)) : kNone;
}

extent_hooks_t* systemHooks = nullptr;
extent_hooks_t heapHooks;
std::atomic<bool> hooksInstalled{false};

void* MapForHeap(extent_hooks_t*, void* address, size_t size, size_t alignment, bool* zero,
                 bool* commit, unsigned arenaIndex) {
  // A mapping at a given address (growing a block in place) would share its
  // granules with whatever lies around it: refused, the block moves instead.
  if (address || arenaIndex >= kMaxArenaIndex) return nullptr;
  size_t rounded = (size + kGranule - 1) & ~(kGranule - 1);
  if (rounded < size) return nullptr;
  size_t granuleAlignment = alignment > kGranule ? alignment : kGranule;
  // The allocator uses the first `size` bytes; the rest of the last granule
  // stays mapped and unused.
  void* mapped = systemHooks->alloc(systemHooks, nullptr, rounded, granuleAlignment, zero, commit,
                                    arenaIndex);
  if (!mapped) return nullptr;
  if (uintptr_t(mapped) >= kTrackedSpace || rounded > kTrackedSpace - uintptr_t(mapped) ||
      !MarkHeapMemory(uintptr_t(mapped), rounded, Handle(arenaIndex) + 1)) {
    systemHooks->destroy(systemHooks, mapped, rounded, *commit, arenaIndex);
    return nullptr;
  }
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
    hooksInstalled.store(true);
    return &heapHooks;
  }();
  return hooks;
}

// Thread caches. Each arena that has them holds one of a few cache slots;
// each thread keeps, per slot, the allocator's flag for its own cache of
// that arena and the slot generation the cache was made for. Destroying an
// arena destroys every thread's cache of it (sending the cached blocks back
// first) and moves the slot to a new generation, so a thread finds its entry
// stale and makes a new cache when the slot serves another arena; a thread
// ending destroys the caches it still has. Both happen under cacheLock, and
// so does every write to an entry: the thread's own fast path only reads.
//
// A cache holds up to a few hundred blocks per size class up to 32 KiB, and
// keeps them until its thread ends or its heap is destroyed.
constexpr unsigned kCacheSlots = 32;
constexpr uint32 kDeadGeneration = ~uint32(0);
constexpr int kNoCache = MALLOCX_TCACHE_NONE;

struct CacheEntry {
  int flag;           // MALLOCX_TCACHE(id), or kNoCache when none could be made
  uint32 generation;  // the slot's generation the cache belongs to; 0 for none
};

struct ThreadCaches {
  CacheEntry entries[kCacheSlots];
  ThreadCaches* next;
  bool listed;
};

std::mutex cacheLock;
// The arena each slot serves, or kNone; the slot of each arena, plus one.
Handle slotArena[kCacheSlots] = {};
std::atomic<uint8> arenaSlot[kMaxArenaIndex];
std::atomic<uint32> slotGeneration[kCacheSlots];
uint32 lastGeneration = 0;
ThreadCaches* threadsWithCaches = nullptr;
uint32 liveCaches = 0;

// Zero-initialised and trivially destroyed, so reaching it costs no more
// than a thread-local address; the owner below ends the caches.
thread_local ThreadCaches threadCaches;

void DestroyCache(int flag) {
  unsigned id = unsigned((flag >> 8) - 2);
  mallctl("tcache.destroy", nullptr, nullptr, &id, sizeof(id));
  --liveCaches;
}

void ReleaseThreadCaches() {
  std::lock_guard<std::mutex> lock(cacheLock);
  ThreadCaches& mine = threadCaches;
  if (!mine.listed) return;
  for (unsigned slot = 0; slot < kCacheSlots; ++slot) {
    CacheEntry& entry = mine.entries[slot];
    // Slots never used are at generation 0, like entries without a cache.
    if (entry.generation != 0 &&
        entry.generation == slotGeneration[slot].load(std::memory_order_relaxed) &&
        entry.flag != kNoCache)
      DestroyCache(entry.flag);
    entry = CacheEntry{};
  }
  for (ThreadCaches** link = &threadsWithCaches; *link; link = &(*link)->next)
    if (*link == &mine) {
      *link = mine.next;
      break;
    }
  mine.listed = false;
}

struct ThreadCachesOwner {
  bool armed = false;
  ~ThreadCachesOwner() {
    if (armed) ReleaseThreadCaches();
  }
};
thread_local ThreadCachesOwner threadCachesOwner;

// Makes the calling thread's cache for a slot.
VX_NOINLINE int NewCacheFlag(unsigned slot) {
  threadCachesOwner.armed = true;
  std::lock_guard<std::mutex> lock(cacheLock);
  uint32 generation = slotGeneration[slot].load(std::memory_order_relaxed);
  // The arena went while this thread was on its way here.
  if (generation == kDeadGeneration) return kNoCache;
  ThreadCaches& mine = threadCaches;
  if (!mine.listed) {
    mine.next = threadsWithCaches;
    threadsWithCaches = &mine;
    mine.listed = true;
  }
  unsigned id = 0;
  size_t size = sizeof(id);
  // Too many caches: the thread goes without for this arena.
  int flag = kNoCache;
  if (mallctl("tcache.create", &id, &size, nullptr, 0) == 0) {
    flag = MALLOCX_TCACHE(id);
    ++liveCaches;
  }
  mine.entries[slot] = CacheEntry{flag, generation};
  return flag;
}

// The allocator flags that take a block from, or give it to, the calling
// thread's cache of an arena.
inline int CacheFlag(Handle arena) {
  unsigned slot = arenaSlot[IndexOf(arena)].load(std::memory_order_relaxed);
  if (slot == 0) return kNoCache;
  --slot;
  const CacheEntry& entry = threadCaches.entries[slot];
  if (entry.generation == slotGeneration[slot].load(std::memory_order_acquire)) [[likely]]
    return entry.flag;
  return NewCacheFlag(slot);
}

void AssignCacheSlot(Handle arena) {
  std::lock_guard<std::mutex> lock(cacheLock);
  for (unsigned slot = 0; slot < kCacheSlots; ++slot)
    if (slotArena[slot] == kNone) {
      slotArena[slot] = arena;
      slotGeneration[slot].store(++lastGeneration, std::memory_order_release);
      arenaSlot[IndexOf(arena)].store(uint8(slot + 1), std::memory_order_release);
      return;
    }
  // Every slot taken: this arena's blocks go straight to it.
}

// Sends every thread's cached blocks of an arena back and ends those caches.
// The threads themselves must not be using the arena any more.
void ReleaseCacheSlot(Handle arena) {
  std::lock_guard<std::mutex> lock(cacheLock);
  unsigned slot = arenaSlot[IndexOf(arena)].load(std::memory_order_relaxed);
  if (slot == 0) return;
  --slot;
  uint32 generation = slotGeneration[slot].load(std::memory_order_relaxed);
  for (ThreadCaches* thread = threadsWithCaches; thread; thread = thread->next) {
    const CacheEntry& entry = thread->entries[slot];
    if (entry.generation == generation && entry.flag != kNoCache) DestroyCache(entry.flag);
  }
  slotGeneration[slot].store(kDeadGeneration, std::memory_order_release);
  arenaSlot[IndexOf(arena)].store(0, std::memory_order_release);
  slotArena[slot] = kNone;
}

}  // namespace

Handle Create() {
  extent_hooks_t* hooks = HeapHooks();
  unsigned index = 0;
  size_t size = sizeof(index);
  if (mallctl("arenas.create", &index, &size, hooks ? &hooks : nullptr, hooks ? sizeof(hooks) : 0) != 0)
    return kNone;
  Handle arena = Handle(index) + 1;
  if (index >= kMaxArenaIndex) {
    // Beyond what an allocation can name.
    Destroy(arena);
    return kNone;
  }
  AssignCacheSlot(arena);
  return arena;
}

void Destroy(Handle arena) {
  if (arena == kNone) return;
  // The caches first: blocks in them must be back in the arena before it
  // goes, or the allocator would later hand out memory that is gone.
  ReleaseCacheSlot(arena);
  static const ControlId destroy("arena.0.destroy");
  if (destroy.valid) {
    size_t mib[4];
    for (size_t i = 0; i < destroy.length; ++i) mib[i] = destroy.mib[i];
    mib[1] = IndexOf(arena);
    mallctlbymib(mib, destroy.length, nullptr, nullptr, nullptr, 0);
  }
  ForgetHeapMemory(arena);
}

void* Allocate(Handle arena, size_t size, size_t alignment) {
  // A zero size is undefined for the allocator: hand out the smallest block.
  if (size == 0) size = 1;
  int flags = MALLOCX_ARENA(IndexOf(arena)) | CacheFlag(arena);
  if (alignment > 1) flags |= MALLOCX_ALIGN(alignment);
  return mallocx(size, flags);
}

void* Reallocate(Handle owner, void* block, size_t size) {
  if (size == 0) size = 1;
  // Without the arena named, a block that has to move would land in the
  // calling thread's default arena instead of its heap.
  return rallocx(block, size, MALLOCX_ARENA(IndexOf(owner)) | CacheFlag(owner));
}

void Release(Handle owner, void* block) { dallocx(block, CacheFlag(owner)); }

// Any address may be looked up: only the table is read.
Handle Owner(const void* block) { return OwnerOf(block); }

bool KnowsOwners() { return hooksInstalled.load(std::memory_order_relaxed); }

bool Holds(const void* block) { return KnowsOwners() ? OwnerOf(block) != kNone : true; }

uint32 ThreadCacheCount() {
  std::lock_guard<std::mutex> lock(cacheLock);
  return liveCaches;
}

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

void Release(Handle, void* block) { std::free(block); }

Handle Owner(const void*) { return kNone; }

bool KnowsOwners() { return false; }

#ifdef VX_HEAPS_ASK_SANITIZER
// The sanitizer's allocator knows its blocks; a stack or static address is
// none of them. (Blocks of plain malloc are, since the heaps are malloc here.)
bool Holds(const void* block) { return __sanitizer_get_ownership(block) != 0; }
#else
bool Holds(const void*) { return true; }
#endif

uint32 ThreadCacheCount() { return 0; }

#endif  // VX_HEAPS_ON_LIBC

void* AllocateFallback(size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  return rounded < size ? nullptr : std::aligned_alloc(alignment, rounded);
}

void* ReallocateFallback(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

}  // namespace HeapArena
