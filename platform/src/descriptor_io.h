#pragma once
// Whole reads and writes on a descriptor the platform's file doors opened
// (the bounded reader, the writer, the settings writer, the credential store,
// the log file), going on after a signal. Defined in regular_file.cpp, the
// folder's sync in file_use.cpp.

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/regular_file.h"

namespace platform::detail {

// The descriptor's bytes from where it stands into `out`, within maxBytes.
// Without `cut`, more bytes than that or a read error is Unreadable; with
// `cut` the first maxBytes are Read, and a read error ends them where it
// happened.
FileRead readAll(int fd, std::size_t maxBytes, bool cut, std::string& out);

// All `size` bytes, written from where the descriptor stands; false (errno
// set, where the system set it) when a write fails.
bool writeAll(int fd, const void* data, std::size_t size);

// Over the content of a regular file of oldSize bytes, in place, so that it
// never holds less than the old content or the new: nothing past the
// file-size limit (EFBIG, before a byte is written), room on the disk for all
// of the new bytes first (a sparse file's holes take room only once written;
// a full disk refuses it there, the old content untouched), then the new
// bytes past the old end (the length is put back when they fail), then those
// over the old ones, and the length cut last to `size`. With `old` (the old
// content, or at least its first min(oldSize, size) bytes), a write over the
// old bytes that fails halfway puts back those it overwrote, which takes no
// room the file does not have. Without it, where the file system reserves no
// room, a file with a hole under the new bytes is not written (EOPNOTSUPP).
// A disk that will not take the old bytes back (a write error) leaves neither
// content whole: the debug output names the file. On a file system that
// writes every overwritten block anew (btrfs, bcachefs, ZFS, NILFS), where
// room reserved for a file does not cover an overwrite, the new content is
// written whole into a file of no name on the same disk first (a full disk
// fails there, the file untouched) and cloned into the file (FICLONE, which
// takes no room for data), the old content cloned aside before to undo a
// clone that fails; `file` is the name the file was opened at, whose folder
// (else a folder its disk is mounted on) holds those files. Where no clone
// can be made (a disk that makes none, a file that cannot be read) the file
// is not written, and the debug output names it. False (errno set) when a
// write fails or is refused.
bool rewriteInPlace(int fd, std::size_t oldSize, const void* data, std::size_t size, const std::string* old,
                    const std::filesystem::path& file);

// A descriptor of the regular file for reading, opened without blocking and
// checked on the descriptor; -1 (errno set) for anything else. Not yet among
// the file's readers: the settings reader takes that lock itself, by its own
// bound.
int openRegularForReading(const std::filesystem::path& file);

// The same for writing with these open flags (O_WRONLY, O_CREAT, ...), never
// emptied on opening.
int openRegularWithFlags(const std::filesystem::path& file, int flags);

// The folder holding the file synced, so that a name made or renamed in it is
// on the disk too; false when it cannot be.
bool syncFolderOf(const std::filesystem::path& file);

}  // namespace platform::detail
