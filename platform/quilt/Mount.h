// Mounting the shared tables of a process.
//
// Until mountIs() every binding serves a local table of 100 rows. mountIs() moves every binding of
// the process to its shared table (the local rows are dropped: they only stood in until the mount)
// and calls each one's whole-table handler; bindings made later start on their shared table.
// mountDel() moves them back to empty local tables, in the same way.
//
// Where tables live
//   Segments are files of the service's own directory: `tolva` in the mount's `directory`. A mount
//   that names no directory uses /run/tolva for root and $XDG_RUNTIME_DIR/tolva for other users;
//   where that cannot be (no /run, no $XDG_RUNTIME_DIR that is the user's own and closed to others),
//   /dev/shm/tolva-<uid>. The service's directory and every entry in it must belong to the process's
//   effective user and be writable by nobody else: segments and their lock files are made 0600, the
//   directory 0700 (made when missing). What else is found there (another user's entry, one that
//   others may write, a symbolic link, a directory or other file where a segment or lock file
//   should be) is refused with Pavo::SystemException naming it and saying why, and never used;
//   checks are made on open descriptors, relative to the directory opened without following links,
//   so nothing can be swapped in between. In a directory that others can write in (such as
//   /dev/shm) another user can so deny service, by making `tolva` first, but can neither read,
//   write nor plant a table. A table's writer lock is a lock file of its own in that directory,
//   which only the service's user can open: reading a table can never block its writer.
//
//   A mount with a `group` opens the tables to that group: the directory is 2750 and the segments
//   0660, both of that group (readers write a word of the segment when they wait or find it
//   corrupt, so they need write access); lock files stay 0600. A process of the group that is not
//   the tables' user accepts them only when they belong to root, and cannot make them: until the
//   writer has made a table, its bindings serve none (a standing report, picked up once it exists).
//   Members of the group can then damage a table as its own user can (damage is reported as
//   corruption; a truncation can still end a process that maps it with SIGBUS).
//
// Segments are named `prefix`, then the mount's name, the entity's ancestors' and its own name and
// the table name, each escaped (every byte outside A-Z a-z 0-9 _ - as %XX) and joined with '.'
// (empty entity and ancestor names are left out). So no name can reach outside the directory, and
// different names never share a file. An empty mount or table name, and names that give a file
// name longer than 200 bytes (room is kept for the temporary name a segment is made under), are
// refused with Pavo::InvalidNameException.
//
// A process that finds no segment makes one (writer or reader alike) with the capacity the mount
// gives for that table, reserving all of its space at once (posix_fallocate): a directory too small
// for it gives Pavo::SystemException then, never a SIGBUS later. A segment that exists is used with
// the size it has, except that a writer whose mount gives another capacity, or whose rows have
// another size, replaces it by a fresh one (a table switch for everyone); so does a writer whose
// process mounts again with another capacity, at its next write.
//
// What a table costs: its file, all reserved when it is made, holds 1.25 slots per row of capacity
// at 14 bytes plus the row size each, and the change record (a sixteenth of the capacity, at least
// 1024 entries, of 16 bytes plus the key each, rounded up to 8). So the default capacity of 2^20
// rows costs 62 MB for 32-byte rows and 119 MB for 76-byte rows; a table whose key type is bounded
// is made no larger than its keys need (a VLAN id: 4094 rows of 76 bytes, 0.5 MB). The writer maps
// every page of the table it writes at once (when it makes it or takes it over); readers map the
// pages they read.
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
  // The directory that holds the service's directory `tolva`; "": the default (above).
  std::string directory;
  // A group the tables are opened to (above); "": none.
  std::string group;
  // Only A-Z a-z 0-9 _ - (tests give each run a prefix of its own).
  std::string prefix = "quilt-";
  // Rows of a table that this process creates, unless tableCapacity names the table; no more than
  // its key type has values when that is bounded.
  std::uint32_t capacity = defaultCapacity;
  std::map<std::string, std::uint32_t> tableCapacity;
  // Entries of the change record of a table this process creates; 0: a sixteenth of the capacity
  // rounded up to a power of two, at least 1024. A reader copies the record into its own memory
  // whenever it looks (QuiltMap.h); only one that does not look while the record turns over
  // re-reads the table.
  std::uint32_t changeRecord = 0;
};

// Raises Pavo::InvalidNameException for a bad name, prefix or group, Pavo::AssertException for a
// capacity outside 1 to 2^28 rows or a change record that is not a power of two from 16 to 2^24
// entries, Pavo::SystemException when the service's directory cannot be opened or made or is
// refused; a refused mount changes nothing. Mounting again replaces the settings and moves every
// binding again.
QUILT_EXPORT void mountIs(MountSettings const& settings);
QUILT_EXPORT void mountDel();
QUILT_EXPORT bool mounted();

// The file name that the names given map to (the mount's prefix and name are those of `settings`).
QUILT_EXPORT std::string segmentFileName(MountSettings const& settings, std::vector<std::string> const& entityPath,
                                         Zel::String8 const& tableName);

// The service's directory that a mount with these settings uses (a mount naming no directory: the
// default one, above).
QUILT_EXPORT std::string tablesDirectory(MountSettings const& settings);

// Removes every segment of the service's directory in `directory` (as MountSettings::directory)
// whose name starts with the prefix, with its lock file; gives how many segments. For tests and for
// clearing a mount that is no longer used: bindings that still map them keep their memory until
// they let go. Removes nothing from a directory that is not the process's user's own.
QUILT_EXPORT std::size_t removeSegments(std::string const& directory, std::string const& prefix);

}  // namespace ZelQuilt
