// Memory for small framework objects made and dropped in great numbers (the entries of hash maps):
// blocks of a few size classes, carved from slabs that each thread takes for itself, so that taking
// or giving back a block is a few instructions and a table of a million entries is filled and torn
// down without the general heap. See EntryPool.cpp for how blocks cross threads.
//
// Under AddressSanitizer, entries are allocations of their own (entryPooled is false), so that its
// checks see each one; the pool itself still works there, for its tests.
#pragma once

#include <zel/Export.h>

#include <cstddef>

namespace Zel::Detail {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool entryPooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool entryPooled = false;
#else
inline constexpr bool entryPooled = true;
#endif
#else
inline constexpr bool entryPooled = true;
#endif

// The largest block the pool gives; larger objects go to the general heap.
inline constexpr std::size_t entryPoolMaxSize = 256;

// A block of at least `size` bytes (1 to entryPoolMaxSize), aligned to 16 when size is a multiple of
// 16 and to 8 otherwise. Throws std::bad_alloc when no memory is left.
ZEL_EXPORT void* entryAllocate(std::size_t size);
// Gives back a block of entryAllocate, on any thread.
ZEL_EXPORT void entryFree(void* block) noexcept;

// The size from which tableAllocate gives memory of its own mapping, on huge pages where the system
// has them.
inline constexpr std::size_t tableLargeBytes = std::size_t(1) << 20;

// Zeroed memory for the table of a map, aligned to 16; the same size goes back to tableFree. Throws
// std::bad_alloc when no memory is left.
ZEL_EXPORT void* tableAllocate(std::size_t bytes);
ZEL_EXPORT void tableFree(void* table, std::size_t bytes) noexcept;

}  // namespace Zel::Detail
