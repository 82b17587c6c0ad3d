#include "platform/regular_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "descriptor_io.h"
#include "platform/debug_output.h"
#include "file_replacement.h"

namespace platform {
namespace {

// A descriptor of a regular file, opened without blocking (a FIFO cannot
// stall the open, and one without a reader fails at once for writing) and
// checked on the descriptor before anything is emptied; then set back to
// blocking (a regular file never blocks anyway). -1 (errno set) otherwise.
int openChecked(const std::filesystem::path& file, int flags) {
  const int fd = ::open(file.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  errno = EINVAL;
  return -1;
}

int openRegular(const std::filesystem::path& file) { return openChecked(file, O_RDONLY); }

// The same among the file's readers, whose lock lasts as long as the
// descriptor: a writer in place (a file with other names, or one a rename
// cannot replace) writes only while no reader holds it, so what is read is the
// earlier content whole or the new whole. A writer that holds the file past
// the writers' bound fails the open (EWOULDBLOCK) instead of stalling it.
int openAmongReaders(const std::filesystem::path& file) {
  const int fd = openRegular(file);
  if (fd < 0 || detail::joinReaders(fd)) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// Emptied only in the writers' turn (the one the whole-file and settings
// writers take), so no other writer's text is cut halfway; the turn lasts as
// long as the descriptor. `file` is no link (the open follows none).
int openEmptied(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = openChecked(file, O_WRONLY | O_CREAT | O_NOFOLLOW);
    if (fd < 0) return -1;
    const detail::WritersTurn turn = detail::takeWritersTurn(fd, file);
    if (turn == detail::WritersTurn::Held && ::ftruncate(fd, 0) == 0) return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    if (turn != detail::WritersTurn::Moved) return -1;
  }
  errno = EWOULDBLOCK;
  return -1;
}

// A link at the name is followed by the rule the whole-file writer keeps
// (not another user's in a sticky folder anyone may write, whether the kernel
// is set to refuse it or not), and the file it leads to is opened without
// following one more, so none can be put there in between. A new file
// follows no link at all.
int openRegularForWriting(const std::filesystem::path& file, FileWrite mode) {
  if (mode == FileWrite::Create) return openChecked(file, O_WRONLY | O_CREAT | O_EXCL);
  const auto target = detail::writeTarget(file);
  if (!target) return -1;
  switch (mode) {
    case FileWrite::Replace: return openEmptied(*target);
    case FileWrite::Append: return openChecked(*target, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW);
    case FileWrite::Create:
    case FileWrite::Update: break;
  }
  return openChecked(*target, O_RDWR | O_NOFOLLOW);
}

// An input stream that owns its descriptor.
class DescriptorStream : public std::istream {
 public:
  explicit DescriptorStream(int fd) : std::istream(nullptr), buffer_(fd, std::ios::in) { rdbuf(&buffer_); }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

// The whole file within maxBytes, or with `cut` its first maxBytes. A read
// error fails the whole read, and ends a cut read where it happened.
FileRead readRegular(const std::filesystem::path& file, std::size_t maxBytes, bool cut, std::string* text) {
  if (text) text->clear();
  const int fd = openAmongReaders(file);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
  std::string out;
  const FileRead result = detail::readAll(fd, maxBytes, cut, out);
  ::close(fd);
  if (result == FileRead::Read && text) *text = std::move(out);
  return result;
}

}  // namespace

namespace detail {

FileRead readAll(int fd, std::size_t maxBytes, bool cut, std::string& out) {
  out.clear();
  char chunk[16384];
  for (;;) {
    const std::size_t room = cut ? std::min(sizeof chunk, maxBytes - out.size()) : sizeof chunk;
    if (room == 0) return FileRead::Read;
    const ssize_t n = ::read(fd, chunk, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cut ? FileRead::Read : FileRead::Unreadable;
    if (n == 0) return FileRead::Read;
    if (out.size() + static_cast<std::size_t>(n) > maxBytes) return FileRead::Unreadable;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, at + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

int openRegularForReading(const std::filesystem::path& file) { return openRegular(file); }

int openRegularWithFlags(const std::filesystem::path& file, int flags) { return openChecked(file, flags); }

namespace {

// `size` bytes at `offset`; `done` tells how many of them went in.
bool writeAt(int fd, std::size_t offset, const char* data, std::size_t size, std::size_t* done = nullptr) {
  if (done) *done = 0;
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) return false;
  for (std::size_t at = 0; at < size;) {
    const ssize_t n = ::write(fd, data + at, size - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
    if (done) *done = at;
  }
  return true;
}

// Keeps errno of the failure it follows. A cut to the length the file has
// also lets go of the room reserved past it.
void cutTo(int fd, std::size_t size) {
  const int error = errno;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
  }
  errno = error;
}

// Room on the disk for the file's first `size` bytes, its length kept: a
// sparse file's holes, like the bytes past its end, take room only when they
// are written, so a full disk refuses them here, before an old byte is
// overwritten. Where the file system cannot reserve room, true when the old
// bytes are put back if a write fails (`kept`), or when no hole lies among
// the first `over` bytes, which are overwritten.
bool reserveRoom(int fd, std::size_t size, std::size_t over, bool kept) {
  if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  const int error = errno;
  const off_t hole = kept || over == 0 ? 0 : ::lseek(fd, 0, SEEK_HOLE);
  if (kept || over == 0 || (hole >= 0 && static_cast<std::size_t>(hole) >= over)) return true;
  errno = error;
  return false;
}

// A write that would pass the file-size limit stops there, over old bytes,
// and the signal it raises ends the process unless it is ignored.
bool withinSizeLimit(std::size_t size) {
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size <= limit.rlim_cur;
}

// The file at the descriptor named on the debug output, then `what`; errno kept.
void sayOfFile(int fd, const std::string& what) {
  const int error = errno;
  std::error_code ec;
  const auto name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  outputDebugString((ec ? "descriptor " + std::to_string(fd) : name.string()) + what);
  errno = error;
}

// The file at the descriptor, named on the debug output: a write over its old
// bytes stopped halfway and the disk would not take back those it overwrote.
void sayHoldsNeither(int fd) {
  sayOfFile(fd,
            ": a write in place stopped halfway and the old bytes it overwrote could not be put back: it holds "
            "neither content whole\n");
}

// The name of a file system that writes an overwritten block anew
// (copy-on-write, log-structured), where the room fallocate reserves covers a
// file's holes, not an overwrite, which a disk close to full stops halfway;
// nullptr for any other.
const char* writesBlocksAnew(const struct statfs& disk) {
  static constexpr struct {
    unsigned long magic;
    const char* name;
  } kinds[] = {{0x9123683e, "btrfs"}, {0xca451a4e, "bcachefs"}, {0x2fc12fc1, "zfs"}, {0x3434, "nilfs2"}};
  const unsigned long type = static_cast<unsigned long>(disk.f_type) & 0xffffffffUL;
  for (const auto& kind : kinds)
    if (kind.magic == type) return kind.name;
  return nullptr;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A file with no name made in `folder` (nothing is left of it after a kill),
// with `fd`'s no-copy-on-write flag: a clone between files that differ in it
// is refused. -1 (errno set) otherwise.
int unnamedFileIn(const std::filesystem::path& folder, int fd) {
  const int made = openChecked(folder.empty() ? "." : folder, O_TMPFILE | O_RDWR | O_EXCL);  // never to be named
  int theirs = 0, own = 0;
  if (made >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &theirs) == 0 && ::ioctl(made, FS_IOC_GETFLAGS, &own) == 0 &&
      (own & FS_NOCOW_FL) != (theirs & FS_NOCOW_FL)) {
    own = (own & ~FS_NOCOW_FL) | (theirs & FS_NOCOW_FL);
    ::ioctl(made, FS_IOC_SETFLAGS, &own);  // a clone that still differs fails, and says so
  }
  return made;
}

// The folders file systems of this kind are mounted on here, for a file
// whose name lies on another disk (a file mounted on its own name); a clone
// tells which of them is the file's own disk.
std::vector<std::filesystem::path> mountsOfKind(const char* kind) {
  std::vector<std::filesystem::path> found;
  std::string text;
  const int fd = openRegular("/proc/self/mountinfo");
  if (fd >= 0) readAll(fd, 4u << 20, true, text);
  if (fd >= 0) ::close(fd);
  std::istringstream table(text);
  for (std::string line; found.size() < 16 && std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, at, field;
    if (!(fields >> id >> parent >> numbers >> root >> at)) continue;
    while (fields >> field && field != "-") {
    }
    if (!(fields >> field) || field != kind) continue;
    std::string unescaped;  // a space and the like are written as \ooo
    for (std::size_t i = 0; i < at.size(); ++i)
      if (at[i] == '\\' && i + 3 < at.size()) {
        unescaped += static_cast<char>(std::stoi(at.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        unescaped += at[i];
      }
    found.emplace_back(unescaped);
  }
  return found;
}

// The old content of `fd` cloned into a file of no name on its disk, first in
// the folder of `file`, else in a folder its disk is mounted on; -1 (errno
// of the first try) when no clone can be made (a disk that makes none, a
// file this user may not read, no folder on its disk to write in).
int cloneAside(int fd, const std::filesystem::path& file, const char* kind, std::filesystem::path* folder) {
  std::vector<std::filesystem::path> folders{file.parent_path()};
  int error = 0;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const int aside = unnamedFileIn(folders[i], fd);
    if (aside >= 0 && ::ioctl(aside, FICLONE, fd) == 0) {
      *folder = folders[i];
      return aside;
    }
    if (!error) error = errno;
    if (aside >= 0) ::close(aside);
    // A folder of another disk, one this user may not write, or one gone since the file was opened there.
    if (i == 0 && (errno == EXDEV || errno == EOPNOTSUPP || errno == EACCES || errno == EPERM || errno == EROFS ||
                   errno == ENOENT || errno == ENOTDIR)) {
      const auto more = mountsOfKind(kind);
      folders.insert(folders.end(), more.begin(), more.end());
    }
  }
  errno = error;
  return -1;
}

// Whether `fd` holds exactly the `size` bytes of `copy`.
bool sameContent(int fd, int copy, std::size_t size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size) return false;
  std::vector<char> ours(1u << 16), theirs(1u << 16);
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min(ours.size(), size - at);
    if (::pread(fd, ours.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n) ||
        ::pread(copy, theirs.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n) ||
        std::memcmp(ours.data(), theirs.data(), n) != 0)
      return false;
    at += n;
  }
  return true;
}

// The file's name on the debug output: a write in place on a disk that
// writes blocks anew was refused, as no clone of the file can be made there.
void sayRefused(int fd) {
  sayOfFile(fd, std::string(": not written in place: its disk writes every change anew, and no clone of the file can "
                            "be made there to keep it whole (") +
                    std::strerror(errno) + "); it keeps its old content\n");
}

// On a disk that writes blocks anew: the new content whole in a file of its
// own first, which takes its room for real (a full disk refuses it there,
// the file untouched), then cloned into the file, which takes no room for
// data. The old content is cloned aside before, so a clone or cut that fails
// is undone from it. Where no clone can be made the file is not written.
bool rewriteByClone(int fd, std::size_t oldSize, const char* data, std::size_t size, const std::filesystem::path& file,
                    const char* kind, std::size_t block) {
  std::filesystem::path folder;
  const Descriptor kept(cloneAside(fd, file, kind, &folder));
  if (kept.get() < 0) {
    if (errno != ENOSPC && errno != EDQUOT) sayRefused(fd);
    return false;
  }
  const Descriptor staged(size == 0 ? -1 : unnamedFileIn(folder, fd));
  if (size != 0 && (staged.get() < 0 || !writeAt(staged.get(), 0, data, size) || ::fsync(staged.get()) != 0))
    return false;
  // A clone that ends short of the file's end ends on a block boundary; the cut after it takes the rest.
  // Where that boundary passes the file-size limit, the file is cut to the new length first instead.
  std::size_t end = size < oldSize && size % block != 0 ? (size / block + 1) * block : size;
  const bool cutFirst = !withinSizeLimit(end);
  if (cutFirst) end = size;
  if (end != size && ::ftruncate(staged.get(), static_cast<off_t>(end)) != 0) return false;
  if ((!cutFirst || ::ftruncate(fd, static_cast<off_t>(size)) == 0) &&
      (size == 0 || ::ioctl(fd, FICLONE, staged.get()) == 0) && ::ftruncate(fd, static_cast<off_t>(size)) == 0)
    return true;
  const int error = errno;
  // A clone that failed before it changed a block left the old content whole: no undo needed, none risked.
  // Otherwise the old copy goes back over it, and what the file then holds is what is reported.
  if (!sameContent(fd, kept.get(), oldSize)) {
    if (::ftruncate(fd, static_cast<off_t>(oldSize)) == 0 && oldSize != 0) ::ioctl(fd, FICLONE, kept.get());
    if (!sameContent(fd, kept.get(), oldSize)) sayHoldsNeither(fd);
  }
  errno = error;
  return false;
}

}  // namespace

bool rewriteInPlace(int fd, std::size_t oldSize, const void* data, std::size_t size, const std::string* old,
                    const std::filesystem::path& file) {
  const auto* bytes = static_cast<const char*>(data);
  if (!withinSizeLimit(size)) {
    errno = EFBIG;
    return false;
  }
  struct statfs disk {};
  struct stat st {};
  const char* anew = ::fstatfs(fd, &disk) == 0 ? writesBlocksAnew(disk) : nullptr;
  if (anew && ::fstat(fd, &st) == 0)
    return rewriteByClone(fd, oldSize, bytes, size, file, anew,
                          std::max<std::size_t>({static_cast<std::size_t>(st.st_blksize),
                                                 static_cast<std::size_t>(disk.f_bsize), 1}));
  if (!reserveRoom(fd, size, std::min(oldSize, size), old != nullptr)) {
    cutTo(fd, oldSize);
    return false;
  }
  if (size > oldSize && !writeAt(fd, oldSize, bytes + oldSize, size - oldSize)) {
    cutTo(fd, oldSize);
    return false;
  }
  // Cut to the new length whatever the old was, so no byte of another length stays past it.
  std::size_t over = 0;
  if (!writeAt(fd, 0, bytes, std::min(oldSize, size), &over) || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int error = errno;
    // Only what was overwritten goes back: those bytes have their room.
    if (over > 0 && !(old && writeAt(fd, 0, old->data(), std::min(over, old->size())))) sayHoldsNeither(fd);
    cutTo(fd, oldSize);
    errno = error;
    return false;
  }
  return true;
}

}  // namespace detail

FileRead readRegularFile(const std::filesystem::path& file, std::size_t maxBytes, std::string* text) {
  return readRegular(file, maxBytes, false, text);
}

FileRead readRegularFilePrefix(const std::filesystem::path& file, std::size_t maxBytes, std::string* text) {
  return readRegular(file, maxBytes, true, text);
}

std::optional<std::uintmax_t> regularFileSize(const std::filesystem::path& file) {
  const int fd = openAmongReaders(file);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  if (!known) return std::nullopt;
  return static_cast<std::uintmax_t>(st.st_size);
}

namespace {
// A stream for reading over a checked descriptor, which it then owns.
std::FILE* readingStream(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "r");
  if (!stream) ::close(fd);
  return stream;
}
}  // namespace

std::FILE* openRegularFile(const std::filesystem::path& file) { return readingStream(openAmongReaders(file)); }

std::FILE* openRegularFileAtOnce(const std::filesystem::path& file) { return readingStream(openRegular(file)); }

std::unique_ptr<std::istream> openRegularFileStream(const std::filesystem::path& file) {
  const int fd = openAmongReaders(file);
  if (fd < 0) return nullptr;
  return std::make_unique<DescriptorStream>(fd);
}

std::FILE* openRegularFileForWriting(const std::filesystem::path& file, FileWrite mode) {
  const int fd = openRegularForWriting(file, mode);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, mode == FileWrite::Update ? "r+" : mode == FileWrite::Append ? "a" : "w");
  if (!stream) ::close(fd);
  return stream;
}

FileWritten rewriteRegularFile(const std::filesystem::path& file, const void* data, std::size_t size) {
  FileReplacement replacement(file);
  if (!replacement.stream()) return FileWritten::NotOpened;
  if (size != 0) std::fwrite(data, 1, size, replacement.stream());  // a short write shows in the commit
  return replacement.commit();
}

bool writeRegularFile(const std::filesystem::path& file, const void* data, std::size_t size) {
  return rewriteRegularFile(file, data, size) == FileWritten::Written;
}

bool writeRegularFile(const std::filesystem::path& file, std::string_view content) {
  return writeRegularFile(file, content.data(), content.size());
}

}  // namespace platform
