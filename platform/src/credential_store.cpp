#include "platform/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/known_folders.h"
#include "descriptor_io.h"
#include "file_replacement.h"

namespace platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

void setError(int* error, int value) {
  if (error) *error = value;
}

// Target names become file names: letters, digits, '-' and '_' stay, every other
// byte is written as %XX, so "/" cannot make a path and ".." cannot occur.
bool fileNameFor(std::string_view target, std::string* name) {
  if (target.empty()) return false;
  static constexpr char kHex[] = "0123456789ABCDEF";
  name->clear();
  for (unsigned char c : target) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      name->push_back(static_cast<char>(c));
    } else {
      name->push_back('%');
      name->push_back(kHex[c >> 4]);
      name->push_back(kHex[c & 0xF]);
    }
  }
  return name->size() <= 200;
}

// Opens (and with `create`, makes) one private folder below `parent` without
// following a symbolic link in its place.
Fd openPrivateFolder(int parent, const char* name, bool create, int* error) {
  if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    setError(error, errno);
    return Fd();
  }
  Fd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    setError(error, errno == ENOENT ? kCredentialNotFound : errno);
    return Fd();
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    setError(error, errno);
    return Fd();
  }
  if (st.st_uid != ::geteuid()) {
    setError(error, EPERM);
    return Fd();
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
    setError(error, errno);
    return Fd();
  }
  return fd;
}

Fd openStore(bool create, int* error) {
  const auto base = userDataFolder();
  if (!base) {
    setError(error, kCredentialNoStoreFolder);
    return Fd();
  }
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(*base, ec);  // a failure shows in the open below
  }
  // The data folder itself is the user's choice and may be a link.
  Fd root(::open(base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) {
    setError(error, errno == ENOENT ? kCredentialNotFound : errno);
    return Fd();
  }
  Fd app = openPrivateFolder(root.get(), "QzBridge", create, error);
  if (!app.valid()) return Fd();
  return openPrivateFolder(app.get(), "credentials", create, error);
}

// The store folder, and the file name of the target in it.
Fd openStoreFor(std::string_view target, bool create, std::string* name, int* error) {
  if (!fileNameFor(target, name)) {
    setError(error, kCredentialBadTarget);
    return Fd();
  }
  return openStore(create, error);
}

}  // namespace

bool readCredential(std::string_view target, std::vector<std::uint8_t>* blob, int* error) {
  std::string name;
  Fd dir = openStoreFor(target, false, &name, error);
  if (!dir.valid()) return false;
  // Without blocking: a FIFO in the store must not stall the reader; it is refused below.
  Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    setError(error, errno == ENOENT ? kCredentialNotFound : errno);
    return false;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    setError(error, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    setError(error, EINVAL);
    return false;
  }
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      setError(error, errno);
      return false;
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > kCredentialSizeLimit) {
      setError(error, EFBIG);
      return false;
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  if (blob) *blob = std::move(data);
  setError(error, 0);
  return true;
}

bool writeCredential(std::string_view target, const std::vector<std::uint8_t>& blob, int* error) {
  if (blob.size() > kCredentialSizeLimit) {
    setError(error, EFBIG);
    return false;
  }
  std::string name;
  Fd dir = openStoreFor(target, true, &name, error);
  if (!dir.valid()) return false;

  // Written beside the credential and renamed over it once on disk; a writer
  // killed on the way leaves one file the next write removes.
  detail::Replacement beside(dir.get(), name, 0600);
  if (beside.made() != detail::Replacement::Made::Ready) {
    setError(error, errno);
    return false;
  }
  if (!detail::writeAll(beside.fd(), blob.data(), blob.size()) ||
      beside.putOver(-1, nullptr) != detail::Replacement::Put::Done) {
    setError(error, errno != 0 ? errno : EIO);
    return false;
  }
  setError(error, 0);
  return true;
}

bool deleteCredential(std::string_view target, int* error) {
  std::string name;
  Fd dir = openStoreFor(target, false, &name, error);
  if (!dir.valid()) return false;
  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) {
    setError(error, errno == ENOENT ? kCredentialNotFound : errno);
    return false;
  }
  setError(error, 0);
  return true;
}

}  // namespace platform
