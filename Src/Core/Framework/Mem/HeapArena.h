#pragma once
// The general-purpose allocator behind each named heap. One arena per heap,
// each with its own lock, and in front of it a cache per thread, so most
// calls take no lock at all; a block's owning arena is found from the block
// itself.
#include "Core/Lib/Types.h"

namespace HeapArena {

// Arena handles; kNone marks an empty heap slot.
typedef uint32 Handle;
constexpr Handle kNone = 0;

// A new arena, or kNone when the allocator cannot make one.
Handle Create();
// Releases the arena together with every block still allocated from it.
// Other threads' caches of it are emptied and ended too: none of them may be
// using the arena by then.
void Destroy(Handle arena);

// alignment 0 means the allocator's natural alignment. Null on failure.
void* Allocate(Handle arena, size_t size, size_t alignment);
// Resizes a block inside the arena that owns it. Null on failure (the block
// is then left as it was).
void* Reallocate(Handle owner, void* block, size_t size);
// Frees a block of the arena that owns it (Owner(); any handle where the
// allocator tells no owners).
void Release(Handle owner, void* block);

// The live arena that owns a block, or kNone for a block of no arena (one
// the allocator does not manage, or of a destroyed arena). Always kNone when
// blocks carry no owner. Any address may be asked about, a stack or static
// one included; the answer takes no lock.
Handle Owner(const void* block);
// Whether Owner() can name a block's arena on this allocator.
bool KnowsOwners();
// Whether the block lies in memory the arenas hold; cheap, and safe for any
// address. False for a stack or static address and, unless the heaps sit on
// the C library's allocator, for a block of malloc. True whenever the
// allocator cannot tell.
bool Holds(const void* block);

// Thread caches alive in the process, for tests that check they end with
// their threads and arenas. Always 0 where there are none.
uint32 ThreadCacheCount();

// The process's ordinary heap, for the last words of a process whose heaps
// are gone (a fatal report about the memory system itself).
void* AllocateFallback(size_t size, size_t alignment);
void* ReallocateFallback(void* block, size_t size);

}  // namespace HeapArena
