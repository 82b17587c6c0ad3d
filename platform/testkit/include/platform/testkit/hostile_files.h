#pragma once
// What a user may leave where a library expects a file of its own, and a way
// to try a call on each without the test process hanging or running out of
// memory when the call does: the call runs in a child process with a time
// limit and reports how much memory it took.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::testkit {

enum class Hostile { Fifo, LinkToZero, LinkToRandom, Folder, Large };

inline const std::vector<Hostile>& hostileKinds() {
  static const std::vector<Hostile> kinds = {Hostile::Fifo, Hostile::LinkToZero, Hostile::LinkToRandom,
                                             Hostile::Folder, Hostile::Large};
  return kinds;
}

// All but the large file, for files of no fixed size (images, logs).
inline const std::vector<Hostile>& nonFileKinds() {
  static const std::vector<Hostile> kinds = {Hostile::Fifo, Hostile::LinkToZero, Hostile::LinkToRandom,
                                             Hostile::Folder};
  return kinds;
}

inline const char* name(Hostile kind) {
  switch (kind) {
    case Hostile::Fifo: return "a FIFO";
    case Hostile::LinkToZero: return "a link to /dev/zero";
    case Hostile::LinkToRandom: return "a link to /dev/urandom";
    case Hostile::Folder: return "a folder";
    case Hostile::Large: return "a 5 MiB file";
  }
  return "?";
}

inline constexpr std::size_t kLargeFileBytes = 5u << 20;

// Puts one at `path`, replacing what was there. The large file starts with
// `head` (text a reader would take) and is filled up with `fill`.
inline void place(Hostile kind, const std::filesystem::path& path, std::string_view head = {}, char fill = '\n') {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  switch (kind) {
    case Hostile::Fifo:
      ::mkfifo(path.c_str(), 0600);
      break;
    case Hostile::LinkToZero:
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case Hostile::LinkToRandom:
      std::filesystem::create_symlink("/dev/urandom", path);
      break;
    case Hostile::Folder:
      std::filesystem::create_directory(path);
      break;
    case Hostile::Large: {
      std::ofstream out(path, std::ios::binary);
      out << head << std::string(kLargeFileBytes - std::min(head.size(), kLargeFileBytes), fill);
      break;
    }
  }
}

// The process's resident high-water mark, in bytes.
inline std::size_t peakResidentBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %zu kB", &kib) == 1) break;
  std::fclose(status);
  return kib * 1024;
}

// What every hostile file must give: an answer (a FIFO or an endless device
// holds a call that opens or reads it for ever; 5 s leaves room for a busy
// machine), the answer the file's absence gives, and no more than 100 MB
// taken on the way.
inline constexpr std::chrono::milliseconds kAnswerWithin{5000};
inline constexpr std::size_t kMemoryAllowance = 100u << 20;

// From now on this process may map no more than `room` bytes beyond what it
// maps already: memory taken beyond that fails (under the sanitizers it ends
// the process), so a call that would take it shows without taking it. For
// the child of runInChild; false when the limit could not be set.
inline bool limitAddressSpace(std::uint64_t room) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return false;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  if (!read) return false;
  limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) + room);
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

struct ChildRun {
  bool finished = false;        // before the child was killed, without a crash
  bool passed = false;          // the call's own check held
  std::chrono::milliseconds took{0};  // how long the call ran
  std::size_t grownBytes = 0;   // resident memory the call added at its peak
  int signal = 0;               // what ended a child that crashed or was killed

  // Answered as a hostile file must be answered.
  bool answered() const { return passed && took < kAnswerWithin && grownBytes < kMemoryAllowance; }
};

inline std::string describe(const ChildRun& run) {
  return std::string(run.finished ? "finished" : "did not finish") + (run.passed ? ", right" : ", wrong") +
         " answer, in " + std::to_string(run.took.count()) + " ms, " + std::to_string(run.grownBytes >> 20) +
         " MB more, signal " + std::to_string(run.signal);
}

// `call` running in a child process, started at once; wait() collects what
// it reported, killing a child that has not finished by then. A process that
// forks for a child should have no threads of its own running yet.
class Child {
 public:
  explicit Child(const std::function<bool()>& call) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      ::signal(SIGPIPE, SIG_IGN);
      const std::size_t before = peakResidentBytes();
      const auto start = std::chrono::steady_clock::now();
      const bool passed = call();
      const auto took = std::chrono::steady_clock::now() - start;
      const std::size_t after = peakResidentBytes();
      const unsigned long long report[3] = {
          passed ? 1ull : 0ull, after > before ? after - before : 0ull,
          static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())};
      ::_exit(::write(fds[1], report, sizeof report) == static_cast<ssize_t>(sizeof report) ? 0 : 3);
    }
    ::close(fds[1]);
    if (pid_ < 0) ::close(fds[0]);
    else reportFd_ = fds[0];
  }
  ~Child() { wait(std::chrono::milliseconds(0)); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  ChildRun wait(std::chrono::milliseconds killAfter = std::chrono::seconds(10)) {
    ChildRun run;
    if (pid_ <= 0) return run;
    unsigned long long report[3] = {};
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + killAfter;
    while (got < sizeof report) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{reportFd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = ::read(reportFd_, reinterpret_cast<char*>(report) + got, sizeof report - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(reportFd_);
    if (got < sizeof report) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.finished = got == sizeof report && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.passed = run.finished && report[0] == 1;
    run.grownBytes = static_cast<std::size_t>(report[1]);
    run.took = std::chrono::milliseconds(static_cast<long long>(report[2]));
    return run;
  }

 private:
  pid_t pid_ = -1;
  int reportFd_ = -1;
};

// Puts the calling process (a child of runInChild) in a mount namespace of
// its own whose mounts reach no other process: a file mounted on its own name
// or a small disk of the test's. False when this machine allows none.
inline bool ownMountNamespace() {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Runs `call` in a child process, killed when it has not finished after
// `killAfter`. The call returns whether what it saw was right.
inline ChildRun runInChild(const std::function<bool()>& call,
                           std::chrono::milliseconds killAfter = std::chrono::seconds(10)) {
  return Child(call).wait(killAfter);
}

// Runs `call` here, on a thread of its own, for calls that need this
// process's state (an open camera). True when it returned within `limit`.
// A call still waiting then on one of the FIFOs at `fifos` is let go (each
// gets a writer and a reader from this side for a moment), so that the test
// ends and reports the wait instead of hanging.
inline bool answersWithin(std::chrono::milliseconds limit, const std::vector<std::filesystem::path>& fifos,
                          const std::function<void()>& call) {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread worker([&] {
    call();
    std::lock_guard lock(mutex);
    finished = true;
    done.notify_all();
  });
  bool inTime;
  {
    std::unique_lock lock(mutex);
    inTime = done.wait_for(lock, limit, [&] { return finished; });
  }
  // A writer let go may write into the FIFO after this side closed it.
  if (!inTime) ::signal(SIGPIPE, SIG_IGN);
  for (int round = 0; !inTime && round < 600; ++round) {
    std::vector<int> fds;
    for (const auto& fifo : fifos) fds.push_back(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    std::unique_lock lock(mutex);
    done.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; });
    lock.unlock();
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
    lock.lock();
    if (finished) break;
  }
  worker.join();
  return inTime;
}

inline bool answersWithin(std::chrono::milliseconds limit, const std::filesystem::path& fifo,
                          const std::function<void()>& call) {
  return answersWithin(limit, std::vector<std::filesystem::path>{fifo}, call);
}

// Each kind in turn at `path` (the large file starting with `head`), `call`
// run here on it; `call` tells what was wrong with its answer ("" when it
// was the answer the file's absence gives). What went wrong, kind by kind,
// or "" when every kind was answered at once and rightly. (Here the process's
// own allocations, held back by the sanitizers, hide what a call took; a
// read that runs away is caught by the time it takes.)
inline std::string hostileAnswersHere(const std::filesystem::path& path, std::string_view head,
                                      const std::function<std::string()>& call,
                                      const std::vector<Hostile>& kinds = hostileKinds()) {
  std::string wrong;
  for (const Hostile kind : kinds) {
    place(kind, path, head, ' ');
    std::string answer;
    if (!answersWithin(kAnswerWithin, path, [&] { answer = call(); }))
      wrong += std::string(name(kind)) + ": no answer within " + std::to_string(kAnswerWithin.count()) + " ms; ";
    if (!answer.empty()) wrong += std::string(name(kind)) + ": " + answer + "; ";
  }
  return wrong;
}

// The same with `call` in a child process, for calls that may never return
// or may take all memory; `call` returns whether its answer was right.
inline std::string hostileAnswersInChild(const std::filesystem::path& path, std::string_view head,
                                         const std::function<bool()>& call,
                                         const std::vector<Hostile>& kinds = hostileKinds()) {
  std::string wrong;
  for (const Hostile kind : kinds) {
    place(kind, path, head, ' ');
    const ChildRun run = runInChild(call);
    if (!run.answered()) wrong += std::string(name(kind)) + ": " + describe(run) + "; ";
  }
  return wrong;
}

}  // namespace platform::testkit
