// Heaps as jemalloc arenas, each thread with a cache of its own per heap
// (short free lists in front of an explicit jemalloc thread cache). A
// thread's cache for one heap only ever holds blocks of that heap's arena,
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
// The allocator's cache holds up to a few hundred blocks per size class up
// to 32 KiB (about 4.5 MiB when every class is full) and, unlike its
// automatic caches, is never trimmed: it keeps its blocks until its thread
// ends or its heap is destroyed.
constexpr unsigned kCacheSlots = 32;
constexpr uint32 kDeadGeneration = ~uint32(0);
constexpr int kNoCache = MALLOCX_TCACHE_NONE;

// In front of the allocator's cache sit short lists of free blocks per size
// class, up to 4 KiB: taking a block from one, or putting it back, costs a
// few instructions, where the allocator's calls that name an arena and a
// cache go through its general path. A freed block's class is its usable
// size; the next block of a list is kept in the block itself.
constexpr size_t kListedMaxSize = 4096;
constexpr unsigned kMaxClasses = 64;
// Bytes a list may hold before half of it goes back to the allocator's cache.
constexpr size_t kListBudget = 8192;

struct FreeList {
  void* head;
  uint32 count;
  uint32 limit;
};

// Class of each size in steps of 8 bytes (the allocator's classes are
// multiples of 8), plus one; filled once before the first arena is made.
uint8 classOfSize[kListedMaxSize / 8 + 1];
size_t classCount = 0;
uint32 classLimit[kMaxClasses];

void PrepareClasses() {
  size_t lastSize = 0;
  for (size_t step = 1; step <= kListedMaxSize / 8; ++step) {
    size_t size = nallocx(step * 8, 0);
    if (size != lastSize) {
      if (size == 0 || classCount == kMaxClasses || size > kListedMaxSize) break;
      size_t limit = kListBudget / size;
      classLimit[classCount++] = uint32(limit < 4 ? 4 : limit > 64 ? 64 : limit);
      lastSize = size;
    }
    classOfSize[step] = uint8(classCount);
  }
  classOfSize[0] = classOfSize[1];
}

// The list class of a size, plus one; 0 for sizes no list keeps.
inline unsigned ClassOf(size_t size) {
  return size <= kListedMaxSize ? classOfSize[(size + 7) >> 3] : 0;
}

struct CacheEntry {
  int flag;           // MALLOCX_TCACHE(id), or kNoCache when none could be made
  uint32 generation;  // the slot's generation the cache belongs to; 0 for none
  FreeList* lists;    // classCount lists, or null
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

// Sends a thread's cached blocks of one arena back to it and ends the cache.
// Runs on that thread, or while it leaves the arena alone.
void DestroyCache(const CacheEntry& entry) {
  if (entry.lists) {
    for (size_t c = 0; c < classCount; ++c)
      for (void* block = entry.lists[c].head; block;) {
        void* next = *static_cast<void**>(block);
        dallocx(block, kNoCache);
        block = next;
      }
    std::free(entry.lists);
  }
  if (entry.flag != kNoCache) {
    unsigned id = unsigned((entry.flag >> 8) - 2);
    mallctl("tcache.destroy", nullptr, nullptr, &id, sizeof(id));
    --liveCaches;
  }
}

void ReleaseThreadCaches() {
  std::lock_guard<std::mutex> lock(cacheLock);
  ThreadCaches& mine = threadCaches;
  if (!mine.listed) return;
  for (unsigned slot = 0; slot < kCacheSlots; ++slot) {
    CacheEntry& entry = mine.entries[slot];
    // Slots never used are at generation 0, like entries without a cache.
    if (entry.generation != 0 &&
        entry.generation == slotGeneration[slot].load(std::memory_order_relaxed))
      DestroyCache(entry);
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

const CacheEntry kNoEntry = {kNoCache, 0, nullptr};

// Makes the calling thread's cache for a slot.
VX_NOINLINE const CacheEntry& NewCache(unsigned slot) {
  threadCachesOwner.armed = true;
  std::lock_guard<std::mutex> lock(cacheLock);
  uint32 generation = slotGeneration[slot].load(std::memory_order_relaxed);
  // The arena went while this thread was on its way here.
  if (generation == kDeadGeneration) return kNoEntry;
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
  // Without lists the thread still has the allocator's cache.
  FreeList* lists = static_cast<FreeList*>(std::calloc(classCount, sizeof(FreeList)));
  if (lists)
    for (size_t c = 0; c < classCount; ++c) lists[c].limit = classLimit[c];
  mine.entries[slot] = CacheEntry{flag, generation, lists};
  return mine.entries[slot];
}

// The calling thread's cache of an arena: its lists and the allocator flag
// that takes a block from, or gives it to, the allocator's cache behind them.
inline const CacheEntry& CacheOf(Handle arena) {
  unsigned slot = arenaSlot[IndexOf(arena)].load(std::memory_order_relaxed);
  if (slot == 0) return kNoEntry;
  --slot;
  const CacheEntry& entry = threadCaches.entries[slot];
  if (entry.generation == slotGeneration[slot].load(std::memory_order_acquire)) [[likely]]
    return entry;
  return NewCache(slot);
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
    if (entry.generation == generation) DestroyCache(entry);
  }
  slotGeneration[slot].store(kDeadGeneration, std::memory_order_release);
  arenaSlot[IndexOf(arena)].store(0, std::memory_order_release);
  slotArena[slot] = kNone;
}

}  // namespace

Handle Create() {
  static const bool classesReady = (PrepareClasses(), true);
  (void)classesReady;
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
  const CacheEntry& cache = CacheOf(arena);
  // Every listed block is aligned to 8 bytes at least (16 from 16 bytes up).
  unsigned listed = alignment <= 8 ? ClassOf(size) : 0;
  if (listed && cache.lists) [[likely]] {
    FreeList& list = cache.lists[listed - 1];
    if (void* block = list.head) [[likely]] {
      list.head = *static_cast<void**>(block);
      --list.count;
      return block;
    }
  }
  int flags = MALLOCX_ARENA(IndexOf(arena)) | cache.flag;
  if (alignment > 1) flags |= MALLOCX_ALIGN(alignment);
  return mallocx(size, flags);
}

void* Reallocate(Handle owner, void* block, size_t size) {
  if (size == 0) size = 1;
  // Without the arena named, a block that has to move would land in the
  // calling thread's default arena instead of its heap.
  return rallocx(block, size, MALLOCX_ARENA(IndexOf(owner)) | CacheOf(owner).flag);
}

void Release(Handle owner, void* block) {
  const CacheEntry& cache = CacheOf(owner);
  if (cache.lists) [[likely]] {
    // The usable size names the block's class exactly, whatever was asked.
    if (unsigned listed = ClassOf(sallocx(block, 0))) {
      FreeList& list = cache.lists[listed - 1];
      if (list.count == list.limit) [[unlikely]] {
        // Full: half of it goes on to the allocator's cache.
        for (uint32 i = list.limit / 2; i > 0; --i) {
          void* oldest = list.head;
          list.head = *static_cast<void**>(oldest);
          dallocx(oldest, cache.flag);
        }
        list.count -= list.limit / 2;
      }
      *static_cast<void**>(block) = list.head;
      list.head = block;
      ++list.count;
      return;
    }
  }
  dallocx(block, cache.flag);
}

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
