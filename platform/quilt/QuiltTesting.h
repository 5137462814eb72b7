// Fault injection for tests: stop or kill a writer in the middle of a write, and damage a table's
// bytes on purpose. Not for production use; nothing here is needed to read or write tables.
#pragma once

#include <quilt/Export.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Quilt {

class QuiltMap;

namespace Testing {

// Points of a shared table's write at which the hook is called, in this order:
//   afterJournal   the write is recorded in the journal; nothing else has changed yet
//   midSlot        the slot's sequence word is odd and half of the row's words are written
//   beforeChange   the slot holds the new row; the change is not yet published
enum class WritePoint { afterJournal, midSlot, beforeChange };
using WriteHook = void (*)(WritePoint);

// Installs the hook for every write of the process (nullptr removes it). A hook may block, raise a
// signal or end the process: that is what it is for.
QUILT_EXPORT void writeHookIs(WriteHook hook) noexcept;

// The bytes of the table the binding serves now (a mapped segment or a local table).
QUILT_EXPORT std::span<unsigned char> tableBytes(QuiltMap const& map);
// The offset in tableBytes() of the row stored under the key, or -1 when there is none.
QUILT_EXPORT std::int64_t rowOffset(QuiltMap const& map, void const* key);
// The file name of the segment the binding serves, "" for a local table.
QUILT_EXPORT std::string segmentFileName(QuiltMap const& map);
// Its path (in the service's directory of the process's mount), "" for a local table.
QUILT_EXPORT std::string segmentPath(QuiltMap const& map);

// Sets the checksum of the header at the start of `bytes` (at least 64 of them) to fit the header
// as it stands, so that a header changed on purpose meets the checks behind the checksum.
QUILT_EXPORT void sealHeader(std::span<unsigned char> bytes) noexcept;

// Header offsets a test may damage: the magic, the layout's version, the capacity word, the row
// count and the change record's head.
inline constexpr std::size_t headerMagicOffset = 0;
inline constexpr std::size_t headerVersionOffset = 8;  // the layout's version, a 32-bit word
inline constexpr std::size_t headerCapacityOffset = 24;
inline constexpr std::size_t headerRowCountOffset = 72;
inline constexpr std::size_t headerHeadOffset = 128;
// Offset of a slot's state word, relative to its row (rowOffset()).
inline constexpr std::ptrdiff_t slotStateOffset = -8;

}  // namespace Testing
}  // namespace Quilt
