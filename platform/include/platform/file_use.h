#pragma once
// A file's bytes made to stay on the disk, and a file moved to a name that
// nothing holds.

#include <filesystem>

#include "platform/export.h"

namespace platform {

// What was written to the regular file is on the disk, and so is its entry in
// its folder: it outlives the process and the machine. False when that cannot
// be made sure of (not a regular file, a failed sync).
QZ_PLATFORM_API bool syncFileToDisk(const std::filesystem::path& file);

// How far a file written through a descriptor is on the disk.
enum class DiskSync {
  Synced,     // its bytes, and its entry in the folder that holds it (where
              // the folder cannot be synced itself, by its file system's sync)
  BytesOnly,  // its bytes; neither the folder (one the caller may write but
              // not read: mode 1733 of another user, an ACL, a security
              // policy) nor its file system could be synced (errno set)
  Failed,     // a sync failed (errno set: a disk's or a network file system's
              // error): what was written may not be on the disk
};

// The regular file open on `fd` synced through that very descriptor (never
// reopened by name), then the folder of `name`, the name it was made under,
// or the whole file system where that folder cannot be opened or synced.
QZ_PLATFORM_API DiskSync syncWrittenFile(int fd, const std::filesystem::path& name);

// Renames `from` to `to` only while `to` holds nothing: whatever another
// program put there (a file, a link, a folder) stays as it is, and so does
// `from`. False (errno set: EEXIST when `to` is taken) when it was not moved,
// also on a file system that can rename without replacing neither by a rename
// nor by a second link (ENOTSUP). A link is moved as a link.
QZ_PLATFORM_API bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// What the syncs of the files in one folder meet, for tests: a disk whose
// syncs fail (EIO), a folder the process may write but not open (EACCES).
enum class SyncFault {
  None,
  FileSyncFails,        // the file's own sync
  FolderSyncFails,      // the folder's sync
  FolderOpenRefused,    // the folder's open for its sync
  FileSystemSyncFails,  // the folder's open for its sync, and then the file system's sync (EIO)
};

// The fault holds for the next `times` syncs it applies to in that folder
// (every one while `times` is below 0), until it is set again; None, or
// another folder, ends it.
QZ_PLATFORM_API void setSyncFaultForTests(const std::filesystem::path& folder, SyncFault fault, int times = -1);

}  // namespace platform
