#pragma once
// Reading and writing files that a user may have replaced with anything: a
// FIFO, a device, a folder, a link to /dev/zero or a link loop. Only a regular
// file is read or written, opened without blocking and checked on the open
// descriptor, so nothing can stall the caller or be swapped in between. These
// are the doors every library goes through to its files.
//
// Every read here is one of the file's readers from the open to the close: a
// writer that writes the file in place (FileReplacement on a file with other
// names) waits for the readers and they wait for it, so a read sees the old
// content whole or the new whole. A writer that holds the file past the
// writers' bound makes the open fail (errno EWOULDBLOCK); it never hangs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// Settings files are kilobytes; this bound is generous and keeps a hostile
// file from taking the process's memory.
inline constexpr std::size_t kSettingsFileLimit = 4u << 20;

enum class FileRead {
  Read,        // the text was read whole
  Missing,     // no file of that name
  Unreadable,  // not a regular file, larger than the bound, or it cannot be read
};

// The whole of a regular file of at most maxBytes; anything else reads as
// nothing and says why.
QZ_PLATFORM_API FileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string* text);

// The start of a regular file, at most maxBytes of it: a longer file is read
// as far as that (Read), for readers that need only what lies near the start.
QZ_PLATFORM_API FileRead readRegularFilePrefix(const std::filesystem::path& file, std::size_t maxBytes,
                                               std::string* text);

// The size of a regular file, looked at on a descriptor opened without
// blocking; none (errno set) for anything else, so that a caller that leaves
// the reading to a library can refuse what that library would stall on.
QZ_PLATFORM_API std::optional<std::uintmax_t> regularFileSize(const std::filesystem::path& file);

// A stream for reading a regular file, or nullptr (errno set) for anything
// else. The caller closes it with std::fclose.
QZ_PLATFORM_API std::FILE* openRegularFile(const std::filesystem::path& file);

// The same at once, outside the readers' lock: for a file that no writer of
// these doors rewrites in place (a movie its recorder writes), so that another
// program's lock on it holds the look up not at all.
QZ_PLATFORM_API std::FILE* openRegularFileAtOnce(const std::filesystem::path& file);

// The same as a C++ stream, for readers that parse a stream as they go;
// nullptr (errno set) for anything but a regular file.
QZ_PLATFORM_API std::unique_ptr<std::istream> openRegularFileStream(const std::filesystem::path& file);

enum class FileWrite {
  Replace,  // created, or emptied when it is there, in the writers' turn FileReplacement takes (held until the close)
  Append,   // created, or written at its end
  Update,   // read and written in place; it must be there
  Create,   // created; a name that is already there, whatever it is, is left alone
};

// A stream for writing a regular file, or nullptr (errno set) for anything
// else: a FIFO, a device or a folder is refused at once instead of waiting
// for a reader or writing into the device. A symbolic link at the name is
// followed as FileReplacement follows one: never another user's link in a
// sticky folder anyone may write (EACCES, named on the debug output). The
// caller closes it with std::fclose, and a failed close means the content
// did not all arrive.
QZ_PLATFORM_API std::FILE* openRegularFileForWriting(const std::filesystem::path& file, FileWrite mode);

// A stream of these doors that closes itself.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

enum class FileWritten {
  Written,     // the file holds exactly the bytes
  NotOpened,   // not a regular file, a missing folder, no right to write it
  NotWritten,  // a write failed (a full disk, a file-size limit), or a write in place was refused on a disk
               // that writes every change anew where no clone of the file can be made (named on the debug
               // output): the old content is kept, unless the disk would not take back old bytes a write in
               // place overwrote (named on the debug output)
};

// A file's new content, written beside the file ("<name>.qz-new") and renamed
// over it by commit() once it is whole and on disk: a failed write (a full
// disk) or a kill at any instant leaves the old file as it was, and the next
// write of the name removes what a killed one left. The new file keeps the
// old one's owner, group, mode and extended attributes (an ACL). Where a
// rename would lose what the file is (other hard links, an owner, group or
// attribute that cannot be given, a name that refuses a rename: a file
// mounted on its own, another file system) or no file can be made beside it,
// the file itself is written at commit: room for the new content first, the
// length cut last, so a write that finds no room fails with the old content
// whole. On a disk that writes every change anew (btrfs), where that room
// does not cover an overwrite, the new content is written whole into a file
// of no name on the disk and cloned into the file; where no clone can be made
// the file is not written. A symbolic link is followed and stays, but not another user's link
// in a sticky folder anyone may write (the kernel's rule for links there).
// Writers of one name take turns, on every road, from the construction to
// the commit. Only a regular file is replaced: anything else at the name, a
// missing folder or a file the caller may not write gives no stream.
class QZ_PLATFORM_API FileReplacement {
 public:
  explicit FileReplacement(const std::filesystem::path& file);
  // Without a commit the file stays as it was.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Where the new content goes; nullptr (errno set) when the file cannot be
  // written. Closed by commit(), not by the caller.
  std::FILE* stream() const { return stream_; }

  // The link that was not followed when that is why there is no stream
  // (another user's in a sticky folder anyone may write); empty otherwise.
  const std::filesystem::path& refusedLink() const;

  // Puts the content in the file's place. Written, or NotWritten with the
  // old file as it was; NotOpened without a stream.
  FileWritten commit();

 private:
  struct State;
  FileWritten put();
  std::unique_ptr<State> state_;
  std::FILE* stream_ = nullptr;
};

// The file made to hold exactly these bytes (created when missing), through
// a FileReplacement.
QZ_PLATFORM_API FileWritten rewriteRegularFile(const std::filesystem::path& file, const void* data, std::size_t size);

// The same, true when Written.
QZ_PLATFORM_API bool writeRegularFile(const std::filesystem::path& file, std::string_view content);
QZ_PLATFORM_API bool writeRegularFile(const std::filesystem::path& file, const void* data, std::size_t size);

}  // namespace platform
