#include "platform/named_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "object_name.h"

namespace platform {
namespace {

constexpr std::string_view kPipePrefix = "\\\\.\\pipe\\";

// A folder only this user may enter, so another user cannot plant a pipe there.
std::string userFolder() {
  const std::string folder = "/tmp/qz." + std::to_string(getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !detail::privateToUser(st))
    return {};
  return folder;
}

std::string socketPathOf(std::string_view path, std::string* error) {
  if (path.starts_with(kPipePrefix)) path.remove_prefix(kPipePrefix.size());
  if (!detail::validObjectName(path, 80)) {
    if (error) *error = "invalid pipe name";
    return {};
  }
  const std::string folder = userFolder();
  if (folder.empty()) {
    if (error) *error = "no private folder for pipes";
    return {};
  }
  return folder + "/pipe." + detail::ipcNamespace() + std::string(path);
}

sockaddr_un addressOf(const std::string& socketPath) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, socketPath.c_str(), std::min(socketPath.size(), sizeof a.sun_path - 1));
  return a;
}

int newSocket(int flags = 0) { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0); }

// The byte a server sends a client it has taken, ahead of anything else: a
// client queued on a server that does not run (stopped) learns that nobody took it.
constexpr std::uint8_t kTakenByte = 0x5A;

void closeFd(std::atomic<int>& fd) {
  const int old = fd.exchange(-1);
  if (old >= 0) ::close(old);
}

// NotFound: nobody ever served the name; Busy: the name is there but its instance is taken.
int tryConnect(const std::string& socketPath, IoStatus* why) {
  // Not blocking: a server whose queue is full (one that does not take its
  // clients) answers EAGAIN at once instead of holding the caller until it does.
  const int fd = newSocket(SOCK_NONBLOCK);
  if (fd < 0) {
    *why = IoStatus::Failed;
    return -1;
  }
  const sockaddr_un a = addressOf(socketPath);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *why = IoStatus::Success;
    return fd;
  }
  const int err = errno;
  ::close(fd);
  *why = err == ENOENT ? IoStatus::NotFound : (err == ECONNREFUSED || err == EAGAIN) ? IoStatus::Busy
                                                                                     : IoStatus::Failed;
  return -1;
}

// A listening socket is bound here first, then moved onto the pipe's name, so
// that the name never goes missing while a server listens anew.
std::string bindPathOf(const std::string& socketPath) { return socketPath + "~"; }

// Whether a socket bound for the path is listening (the kernel's accept-connections flag).
bool isListening(const std::string& socketPath) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    if (!line.ends_with(" " + bindPathOf(socketPath))) continue;
    std::istringstream fields(line);
    std::string slot, refs, protocol, flags;
    fields >> slot >> refs >> protocol >> flags;
    if (std::strtoul(flags.c_str(), nullptr, 16) & 0x10000) return true;
  }
  return false;
}

}  // namespace

NamedPipe::NamedPipe(int listenFd, int fd, std::string socketPath, bool server)
    : listenFd_(listenFd),
      fd_(fd),
      socketPath_(std::move(socketPath)),
      server_(server),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // A server end reads no taken byte.
  taken_ = server;
}

std::unique_ptr<NamedPipe> NamedPipe::create(std::string_view path, std::string* error) {
  const std::string socketPath = socketPathOf(path, error);
  if (socketPath.empty()) return nullptr;
  std::unique_ptr<NamedPipe> pipe(new NamedPipe(-1, -1, socketPath, true));
  if (!pipe->listen()) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  return pipe;
}

bool NamedPipe::listen() {
  // A name left by a server that died is taken over. The name is replaced in
  // one step: a client waiting for the instance while it is freed must never
  // find the name gone, which means that nobody serves it.
  const std::string bindPath = bindPathOf(socketPath_);
  ::unlink(bindPath.c_str());
  const int fd = newSocket();
  if (fd < 0) return false;
  const sockaddr_un a = addressOf(bindPath);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
      ::rename(bindPath.c_str(), socketPath_.c_str()) != 0) {
    const int err = errno;
    ::close(fd);
    ::unlink(bindPath.c_str());
    errno = err;
    return false;
  }
  listenFd_ = fd;
  return true;
}

std::unique_ptr<NamedPipe> NamedPipe::open(std::string_view path, IoStatus* why) {
  IoStatus status = IoStatus::Failed;
  const std::string socketPath = socketPathOf(path, nullptr);
  const int fd = socketPath.empty() ? -1 : tryConnect(socketPath, &status);
  if (why) *why = socketPath.empty() ? IoStatus::NotFound : status;
  if (fd < 0) return nullptr;
  return std::unique_ptr<NamedPipe>(new NamedPipe(-1, fd, socketPath, false));
}

bool NamedPipe::waitForInstance(std::string_view path, std::chrono::milliseconds timeout) {
  const std::string socketPath = socketPathOf(path, nullptr);
  if (socketPath.empty()) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    struct stat st {};
    if (::stat(socketPath.c_str(), &st) != 0) return false;
    // Probing by connecting would take the instance; the socket table tells
    // whether it listens without touching it.
    if (isListening(socketPath)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

NamedPipe::~NamedPipe() {
  cancel();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  closeFd(fd_);
  closeFd(listenFd_);
  if (server_) ::unlink(socketPath_.c_str());
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool NamedPipe::isConnected() const { return fd_ >= 0; }

int NamedPipe::takeTakenByte(int fd) {
  if (server_ || taken_.load()) return 1;
  std::lock_guard lock(takenMutex_);
  if (taken_.load()) return 1;
  std::uint8_t byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  if (n == 1) {
    taken_ = true;
    return 1;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;  // the server let the client go, or never took it
}

bool NamedPipe::waitTaken(std::chrono::milliseconds timeout) {
  const int fd = fd_;
  if (server_ || fd < 0) return isConnected();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::uint64_t cancels = cancels_.load();
  for (;;) {
    const int have = takeTakenByte(fd);
    if (have != 0) return have > 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || waitReady(fd, POLLIN, left, cancels) <= 0) return false;
  }
}

void NamedPipe::disconnect() {
  if (!server_) return;
  closeFd(fd_);
  if (listenFd_ < 0) listen();
}

void NamedPipe::cancel() {
  std::deque<Pending> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(pending_);
  }
  for (auto& p : gone) p.request->cancel();
  cancels_.fetch_add(1);
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

int NamedPipe::waitReady(int fd, short events, std::chrono::milliseconds timeout, std::uint64_t cancelsAtStart) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (cancels_.load() != cancelsAtStart) return -1;
    // Short slices: a cancel is seen even when another waiter drained the wake-up.
    int slice = 100;
    if (timeout >= std::chrono::milliseconds::zero()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return 0;
      slice = static_cast<int>(std::min<long long>(slice, left));
    }
    pollfd fds[2] = {{fd, events, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(fds, 2, slice);
    if (n < 0 && errno != EINTR) return -1;
    if (cancels_.load() != cancelsAtStart) {
      std::uint64_t drained = 0;
      (void)!::read(wakeFd_, &drained, sizeof drained);
      return -1;
    }
    if (n > 0 && fds[0].revents) return 1;
  }
}

IoStatus NamedPipe::read(void* buffer, std::size_t size, std::size_t* got, std::chrono::milliseconds timeout) {
  if (got) *got = 0;
  const int fd = fd_;
  if (fd < 0) return IoStatus::Failed;
  if (size == 0) return IoStatus::Success;
  const std::uint64_t cancels = cancels_.load();
  for (;;) {
    const int ready = waitReady(fd, POLLIN, timeout, cancels);
    if (ready < 0) return IoStatus::Cancelled;
    if (ready == 0) return IoStatus::Pending;
    // The server's first byte says it took the client; the data follow it.
    if (!taken_.load()) {
      if (takeTakenByte(fd) < 0) return IoStatus::Failed;
      continue;
    }
    const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) {
      if (got) *got = static_cast<std::size_t>(n);
      return IoStatus::Success;
    }
    if (n == 0) return IoStatus::Failed;
    if (errno != EAGAIN && errno != EINTR) return IoStatus::Failed;
  }
}

IoStatus NamedPipe::write(const void* data, std::size_t size, std::chrono::milliseconds timeout) {
  const int fd = fd_;
  if (fd < 0) return IoStatus::Failed;
  const std::uint64_t cancels = cancels_.load();
  auto p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return IoStatus::Failed;
    const int ready = waitReady(fd, POLLOUT, timeout, cancels);
    if (ready < 0) return IoStatus::Cancelled;
    if (ready == 0) return IoStatus::Pending;
  }
  return IoStatus::Success;
}

IoStatus NamedPipe::connect(Overlapped& overlapped) {
  if (!server_) return IoStatus::InvalidParameter;
  return startOp(Op::Connect, nullptr, 0, overlapped);
}

IoStatus NamedPipe::read(void* buffer, std::size_t size, Overlapped& overlapped) {
  return startOp(Op::Read, buffer, size, overlapped);
}

IoStatus NamedPipe::startOp(Op op, void* buffer, std::size_t size, Overlapped& overlapped) {
  if (overlapped.event) overlapped.event->reset();
  overlapped.request = std::make_shared<IoRequest>(IoRequest::Kind::Read, 0, std::span<const std::uint8_t>(),
                                                   buffer, size, overlapped.event);
  if (op == Op::Connect && fd_ >= 0) {
    overlapped.request->complete(IoStatus::Success);
    return IoStatus::Success;
  }
  {
    std::lock_guard lock(mutex_);
    pending_.push_back({op, overlapped.request});
    if (!worker_.joinable()) worker_ = std::thread([this] { workerLoop(); });
  }
  cv_.notify_all();
  return IoStatus::Pending;
}

void NamedPipe::workerLoop() {
  // Slices, so that a request cancelled on its own is let go.
  constexpr std::chrono::milliseconds kSlice{100};
  for (;;) {
    Pending next;
    std::uint64_t cancels = 0;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      if (stop_) return;
      next = pending_.front();
      cancels = cancels_.load();
    }
    auto& request = *next.request;
    if (next.op == Op::Connect) {
      int ready = 0;
      while (!request.isDone() && (ready = waitReady(listenFd_, POLLIN, kSlice, cancels)) == 0) {
      }
      if (ready > 0) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          // Ahead of anything this end writes; a client already gone is found by the next read.
          (void)::send(fd, &kTakenByte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
          fd_ = fd;
          // One instance: later clients find it busy until the next disconnect.
          closeFd(listenFd_);
        }
        request.complete(fd >= 0 ? IoStatus::Success : IoStatus::Failed);
      }
    } else {
      const int fd = fd_;
      int ready = fd < 0 ? 1 : 0;
      for (;;) {
        while (!request.isDone() && fd >= 0 && (ready = waitReady(fd, POLLIN, kSlice, cancels)) == 0) {
        }
        // The server's first byte is no data: the read waits on for what follows it
        // (a server gone before it is found by the read below).
        if (ready <= 0 || fd < 0 || taken_.load() || takeTakenByte(fd) < 0) break;
        ready = 0;
      }
      if (ready > 0) {
        request.finishWith([&](void* out, std::size_t size) -> std::pair<IoStatus, std::size_t> {
          if (fd < 0) return {IoStatus::Failed, 0};
          const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
          if (n > 0) return {IoStatus::Success, static_cast<std::size_t>(n)};
          return {IoStatus::Failed, 0};
        });
      }
    }
    std::lock_guard lock(mutex_);
    if (!pending_.empty() && pending_.front().request == next.request) pending_.pop_front();
  }
}

}  // namespace platform
