// Mounting the shared tables of a process.
//
// Until mountIs() every binding serves a local table of 100 rows. mountIs() moves every binding of
// the process to its shared table (the local rows are dropped: they only stood in until the mount)
// and calls each one's whole-table handler; bindings made later start on their shared table.
// mountDel() moves them back to empty local tables, in the same way.
//
// Segments are files of `directory`, named `prefix`, then the mount's name, the entity's ancestors'
// and its own name and the table name, each escaped (every byte outside A-Z a-z 0-9 _ - as %XX) and
// joined with '.' (empty entity and ancestor names are left out). So no name can reach outside the
// directory, and different names never share a file. An empty mount or table name, and names that
// give a file name longer than 200 bytes (room is kept for the temporary name a segment is made
// under), are refused with Pavo::InvalidNameException.
//
// A process that finds no segment makes one (writer or reader alike) with the capacity the mount
// gives for that table, reserving all of its space at once (posix_fallocate): a directory too small
// for it gives Pavo::SystemException then, never a SIGBUS later. A segment that exists is used with
// the size it has, except that a writer whose mount gives another capacity, or whose rows have
// another size, replaces it by a fresh one (a table switch for everyone).
#pragma once

#include <quilt/Export.h>
#include <zel/String8.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZelQuilt {

// Room for the forwarding database of a large switch.
inline constexpr std::uint32_t defaultCapacity = 1u << 20;

struct MountSettings {
  Zel::String8 name = "tolva";
  std::string directory = "/dev/shm";
  // Only A-Z a-z 0-9 _ - (tests give each run a prefix of its own).
  std::string prefix = "quilt-";
  // Rows of a table that this process creates, unless tableCapacity names the table.
  std::uint32_t capacity = defaultCapacity;
  std::map<std::string, std::uint32_t> tableCapacity;
  // Entries of the change record of a table this process creates; 0: a sixteenth of the capacity
  // rounded up to a power of two, at least 1024. A reader copies the record into its own memory
  // whenever it looks (QuiltMap.h); only one that does not look while the record turns over
  // re-reads the table.
  std::uint32_t changeRecord = 0;
};

// Raises Pavo::InvalidNameException for a bad name or prefix, Pavo::AssertException for a capacity
// outside 1 to 2^28 rows or a change record that is not a power of two from 16 to 2^24 entries,
// Pavo::SystemException when the directory cannot be opened; a refused mount changes nothing. Mounting again replaces the settings and moves every binding again.
QUILT_EXPORT void mountIs(MountSettings const& settings);
QUILT_EXPORT void mountDel();
QUILT_EXPORT bool mounted();

// The file name that the names given map to (the mount's prefix and name are those of `settings`).
QUILT_EXPORT std::string segmentFileName(MountSettings const& settings, std::vector<std::string> const& entityPath,
                                         Zel::String8 const& tableName);

// Removes every segment file of the directory whose name starts with the prefix; gives how many.
// For tests and for clearing a mount that is no longer used; bindings that still map them keep
// their memory until they let go.
QUILT_EXPORT std::size_t removeSegments(std::string const& directory, std::string const& prefix);

}  // namespace ZelQuilt
