#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>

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

// The file at the descriptor, named on the debug output: a write over its old
// bytes stopped halfway and the disk would not take back those it overwrote.
void sayHoldsNeither(int fd) {
  const int error = errno;
  std::error_code ec;
  const auto name = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  outputDebugString((ec ? "descriptor " + std::to_string(fd) : name.string()) +
                    ": a write in place stopped halfway and the old bytes it overwrote could not be put back: it "
                    "holds neither content whole\n");
  errno = error;
}

}  // namespace

bool rewriteInPlace(int fd, std::size_t oldSize, const void* data, std::size_t size, const std::string* old) {
  const auto* bytes = static_cast<const char*>(data);
  if (!withinSizeLimit(size)) {
    errno = EFBIG;
    return false;
  }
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

std::FILE* openRegularFile(const std::filesystem::path& file) {
  const int fd = openAmongReaders(file);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "r");
  if (!stream) ::close(fd);
  return stream;
}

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
