#include "file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "descriptor_io.h"
#include "platform/debug_output.h"
#include "platform/regular_file.h"

namespace platform {
namespace detail {

namespace {

// Whether a writer may follow this link by the kernel's rule for links in
// shared folders: in a sticky folder anyone may write (/tmp), only a link of
// the folder's owner or of the writer itself.
bool mayFollow(const std::filesystem::path& link, const struct stat& st) {
  const std::filesystem::path folder = link.has_parent_path() ? link.parent_path() : std::filesystem::path(".");
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0) return false;
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return st.st_uid == dir.st_uid || st.st_uid == ::geteuid();
}

}  // namespace

std::optional<std::filesystem::path> writeTarget(const std::filesystem::path& file, std::filesystem::path* refused) {
  std::filesystem::path at = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (!mayFollow(at, st)) {
      outputDebugString(at.string() + ": not written, a link another user made in a folder anyone may write\n");
      if (refused) *refused = at;
      errno = EACCES;
      return std::nullopt;
    }
    std::error_code ec;
    const auto next = std::filesystem::read_symlink(at, ec);
    if (ec) {
      errno = ec.value();
      return std::nullopt;
    }
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  errno = ELOOP;
  return std::nullopt;
}

bool tryReadersLock(int fd, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EACCES || errno == EAGAIN) {
    errno = EWOULDBLOCK;
    return false;
  }
  // A file system that keeps no such locks: no reader waits there, and a
  // writer in place is not kept from writing.
  return errno == ENOLCK || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

namespace {

// Calls `attempt` until it succeeds, an error other than the lock being held
// ends it, or the bound has passed.
template <typename Attempt>
bool waitTurn(Attempt attempt) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestFileTurn;
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    if (attempt()) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(4000));
  }
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names of a file's extended attributes; none where the file system keeps none.
bool attributeNames(int fd, std::vector<std::string>* names) {
  names->clear();
  for (;;) {
    const ssize_t need = ::flistxattr(fd, nullptr, 0);
    if (need < 0) return errno == ENOTSUP;
    std::string list(static_cast<std::size_t>(need), '\0');
    const ssize_t got = need == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grown meanwhile
    if (got < 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::size_t end = list.find('\0', at);
      if (end == std::string::npos || end == at) break;
      names->push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return true;
  }
}

// The attribute's value; false (errno ENODATA) when the file has none of that name.
bool attributeValue(int fd, const std::string& name, std::string* value) {
  for (;;) {
    const ssize_t need = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (need < 0) return false;
    value->assign(static_cast<std::size_t>(need), '\0');
    const ssize_t got = need == 0 ? 0 : ::fgetxattr(fd, name.c_str(), value->data(), value->size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value->resize(static_cast<std::size_t>(got));
    return true;
  }
}

// The new file's extended attributes made the old one's: its ACL
// (system.posix_acl_access, which also gives the mode's group bits back from
// the ACL's mask), the user's own attributes, a security label. One the new
// file has and the old had not (an ACL taken from the folder's default) goes.
bool copyAttributes(int from, int to) {
  std::vector<std::string> old, made;
  if (!attributeNames(from, &old) || !attributeNames(to, &made)) return false;
  for (const auto& name : made) {
    bool kept = false;
    for (const auto& o : old) kept = kept || o == name;
    if (!kept && ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) return false;
  }
  for (const auto& name : old) {
    std::string value, now;
    if (!attributeValue(from, name, &value)) {
      if (errno == ENODATA) continue;  // gone meanwhile
      return false;
    }
    if (attributeValue(to, name, &now) && now == value) continue;  // a label the new file got anyway
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

}  // namespace

bool lockOutReaders(int fd) {
  return waitTurn([&] { return tryReadersLock(fd, true); });
}

void letReadersIn(int fd) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

bool joinReaders(int fd) {
  return waitTurn([&] { return tryReadersLock(fd, false); });
}

WritersTurn takeWritersTurn(int fd, const std::filesystem::path& name) {
  if (!waitTurn([&] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; })) return WritersTurn::Failed;
  struct stat held {}, named {};
  if (::fstat(fd, &held) != 0) return WritersTurn::Failed;
  if (::lstat(name.c_str(), &named) != 0 || !sameFile(held, named)) return WritersTurn::Moved;
  return WritersTurn::Held;
}

Replacement::Replacement(const std::filesystem::path& file, mode_t mode) : folder_(AT_FDCWD), file_(file.string()) {
  if (!file.filename().empty()) make(mode);
}

Replacement::Replacement(int folder, const std::string& name, mode_t mode) : folder_(folder), file_(name) {
  if (!name.empty()) make(mode);
}

void Replacement::make(mode_t mode) {
  temp_ = file_ + ".qz-new";
  const bool gotTurn = waitTurn([&] {
    // Made afresh and locked, and still the file of that name: this writer's.
    // One found there is another writer's while it holds its lock, and what a
    // killed writer left once the lock is free: removed, and made afresh.
    int fd = ::openat(folder_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    const bool fresh = fd >= 0;
    if (!fresh) {
      if (errno != EEXIST) return false;
      fd = ::openat(folder_, temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        errno = errno == ENOENT ? EWOULDBLOCK : errno;  // gone meanwhile: again
        return false;
      }
      struct stat found {};
      if (::fstat(fd, &found) != 0 || !S_ISREG(found.st_mode) || found.st_uid != ::geteuid() || found.st_nlink != 1) {
        ::close(fd);
        errno = EEXIST;  // not this user's to remove
        return false;
      }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    struct stat held {}, named {};
    const bool same = ::fstat(fd, &held) == 0 && ::fstatat(folder_, temp_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      sameFile(held, named);
    if (same && fresh) {
      fd_ = fd;
      return true;
    }
    if (same) ::unlinkat(folder_, temp_.c_str(), 0);
    ::close(fd);
    errno = EWOULDBLOCK;
    return false;
  });
  if (gotTurn)
    made_ = Made::Ready;
  else if (errno == EWOULDBLOCK)
    made_ = Made::Busy;
}

Replacement::~Replacement() {
  if (fd_ < 0) return;
  if (!placed_) ::unlinkat(folder_, temp_.c_str(), 0);  // still this writer's: it holds the lock
  ::close(fd_);
}

Replacement::Put Replacement::putOver(int oldFd, const struct stat* old) {
  if (fd_ < 0) return Put::Failed;
  if (old) {
    // The owner first (a change of owner clears the set-ID bits), then the
    // mode, then the attributes (an ACL sets the mode's group bits).
    struct stat made {};
    if (::fstat(fd_, &made) != 0) return Put::Failed;
    if ((made.st_uid != old->st_uid || made.st_gid != old->st_gid) && ::fchown(fd_, old->st_uid, old->st_gid) != 0)
      return Put::InPlace;
    if (::fchmod(fd_, old->st_mode & 07777) != 0 || !copyAttributes(oldFd, fd_)) return Put::InPlace;
  }
  if (::fsync(fd_) != 0) return Put::Failed;
  // A name that is a mount (a file bind-mounted into a container) or on
  // another file system refuses the rename: the file itself takes the text.
  if (::renameat(folder_, temp_.c_str(), folder_, file_.c_str()) != 0) return old ? Put::InPlace : Put::Failed;
  placed_ = true;
  // The rename on disk too; the content is there either way.
  if (folder_ != AT_FDCWD)
    ::fsync(folder_);
  else
    syncFolderOf(file_);
  return Put::Done;
}

}  // namespace detail

// The replacement's state: the old file (when there is one) held for this
// writer's turn, and either the new file beside it or, for the in-place road,
// the content in memory.
struct FileReplacement::State {
  enum class Taken { Done, Again };
  Taken take(const std::filesystem::path& file, std::FILE** stream);
  void release() {
    if (oldFd >= 0) ::close(oldFd);
    oldFd = -1;
    beside.reset();
  }

  std::filesystem::path target, refusedLink;
  int oldFd = -1;
  struct stat old {};
  std::unique_ptr<detail::Replacement> beside;
  char* memory = nullptr;
  std::size_t memorySize = 0;
  ~State() {
    release();
    std::free(memory);
  }
};

namespace {

// The file's first `size` bytes (fewer at its end); false when they cannot be read.
bool readStart(int fd, std::size_t size, std::string* bytes) {
  bytes->assign(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes->data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes->resize(got);
  return got == size;
}

// Over the old content, once the readers are out: room first, the length cut
// last to the new content's own, and the old bytes a write overwrote put back
// when it fails halfway. The old length is the file's now, read under the
// writers' turn. A file this user may write but not read has no old bytes to
// put back; the room made first is then what keeps it whole, and without it
// such a file with holes is not written.
FileWritten writeInPlace(int fd, const std::filesystem::path& file, const void* data, std::size_t size) {
  struct stat now {};
  if (!detail::lockOutReaders(fd) || ::fstat(fd, &now) != 0) return FileWritten::NotWritten;
  const auto oldSize = static_cast<std::size_t>(now.st_size);
  std::string old;
  const bool readable = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
  if (readable && !readStart(fd, std::min(oldSize, size), &old)) {
    detail::letReadersIn(fd);
    return FileWritten::NotWritten;
  }
  const bool written = detail::rewriteInPlace(fd, oldSize, data, size, readable ? &old : nullptr, file);
  // The content is whole for readers now; they need not wait for the disk too.
  detail::letReadersIn(fd);
  return written && ::fsync(fd) == 0 ? FileWritten::Written : FileWritten::NotWritten;
}

}  // namespace

// The writers' turn comes first, on every road, before anything of the old
// file is read: the file's own lock, or with no file there the new file's.
FileReplacement::State::Taken FileReplacement::State::take(const std::filesystem::path& file, std::FILE** stream) {
  release();
  refusedLink.clear();
  const auto found = detail::writeTarget(file, &refusedLink);
  if (!found) return Taken::Done;
  target = *found;
  // Opened for writing, which is also the check that the caller may write it
  // (and for reading too where it may, so that a write in place can put old
  // bytes back); never through a link writeTarget did not look at.
  oldFd = detail::openRegularWithFlags(target, O_RDWR | O_NOFOLLOW);
  if (oldFd < 0 && errno == EACCES) oldFd = detail::openRegularWithFlags(target, O_WRONLY | O_NOFOLLOW);
  if (oldFd < 0 && errno != ENOENT) return Taken::Done;
  // The turn on the file at the name, then what it is: nothing when held.
  const auto turnOnOld = [&]() -> std::optional<Taken> {
    switch (detail::takeWritersTurn(oldFd, target)) {
      case detail::WritersTurn::Held: break;
      case detail::WritersTurn::Moved: return Taken::Again;
      case detail::WritersTurn::Failed: return Taken::Done;
    }
    if (::fstat(oldFd, &old) != 0) return Taken::Done;
    return std::nullopt;
  };
  if (oldFd >= 0) {
    if (const auto refused = turnOnOld()) return *refused;
  }
  // A file with other names stays one file: it is written in place.
  if (oldFd < 0 || old.st_nlink == 1) {
    beside = std::make_unique<detail::Replacement>(target, oldFd >= 0 ? 0600 : 0666);
    if (beside->made() == detail::Replacement::Made::Busy) return Taken::Done;
    if (beside->made() == detail::Replacement::Made::Ready) {
      // A file another writer put at the name while this one waited has a turn of its own.
      struct stat now {};
      if (oldFd < 0 && (::lstat(target.c_str(), &now) == 0 || errno != ENOENT)) return Taken::Again;
      const int fd = ::dup(beside->fd());  // the lock stays with the writer's own descriptor
      if (fd >= 0 && !(*stream = ::fdopen(fd, "w"))) ::close(fd);
      return Taken::Done;
    }
    beside.reset();
  }
  if (oldFd < 0) {
    oldFd = detail::openRegularWithFlags(target, O_RDWR | O_CREAT | O_NOFOLLOW);
    if (oldFd < 0) return Taken::Done;
    if (const auto refused = turnOnOld()) return *refused;
  }
  *stream = ::open_memstream(&memory, &memorySize);
  return Taken::Done;
}

FileReplacement::FileReplacement(const std::filesystem::path& file) : state_(std::make_unique<State>()) {
  int attempt = 0;
  while (state_->take(file, &stream_) == State::Taken::Again)
    if (++attempt == 1000) {
      errno = EWOULDBLOCK;  // the name changed hands all the while
      break;
    }
  if (stream_) return;
  const int error = errno;
  state_->release();  // no turn held by a writer that cannot write
  errno = error;
}

FileReplacement::~FileReplacement() {
  if (stream_) std::fclose(stream_);
}

const std::filesystem::path& FileReplacement::refusedLink() const { return state_->refusedLink; }

FileWritten FileReplacement::commit() {
  if (!stream_) return FileWritten::NotOpened;
  const FileWritten written = put();
  state_->release();  // the turn ends with the write
  return written;
}

FileWritten FileReplacement::put() {
  State& s = *state_;
  bool ok = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
  ok = std::fclose(stream_) == 0 && ok;
  stream_ = nullptr;
  if (!ok) return FileWritten::NotWritten;
  if (!s.beside) return writeInPlace(s.oldFd, s.target, s.memory, s.memorySize);
  switch (s.beside->putOver(s.oldFd, s.oldFd >= 0 ? &s.old : nullptr)) {
    case detail::Replacement::Put::Done: return FileWritten::Written;
    case detail::Replacement::Put::Failed: return FileWritten::NotWritten;
    case detail::Replacement::Put::InPlace: break;
  }
  std::string content;
  if (::lseek(s.beside->fd(), 0, SEEK_SET) != 0 ||
      detail::readAll(s.beside->fd(), static_cast<std::size_t>(-1), false, content) != FileRead::Read)
    return FileWritten::NotWritten;
  return writeInPlace(s.oldFd, s.target, content.data(), content.size());
}

}  // namespace platform
