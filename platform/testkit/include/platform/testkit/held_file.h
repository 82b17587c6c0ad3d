#pragma once
// A writer in place that holds files and does not let go (another program
// stalled halfway through its write), for tests of the readers that wait for
// it: the readers' lock, exclusive, on a descriptor of its own of each file.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>
#include <vector>

namespace platform::testkit {

class HeldInPlace {
 public:
  explicit HeldInPlace(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
      const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
        fds_.push_back(fd);
      } else {
        if (fd >= 0) ::close(fd);
        held_ = false;
      }
    }
  }
  ~HeldInPlace() { letGo(); }
  HeldInPlace(const HeldInPlace&) = delete;
  HeldInPlace& operator=(const HeldInPlace&) = delete;

  // Every file was taken.
  bool held() const { return held_; }

  void letGo() {
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
  bool held_ = true;
};

// The two ways such a hold ends for the readers that wait: past the writers'
// bound, or let go while they wait.
struct HoldCase {
  const char* name;
  std::chrono::milliseconds holdFor;  // 0: past the bound
  bool pastTheBound() const { return holdFor.count() == 0; }
};

inline const std::vector<HoldCase>& holdCases() {
  static const std::vector<HoldCase> cases = {{"held past the bound", std::chrono::milliseconds(0)},
                                              {"let go while the readers wait", std::chrono::milliseconds(500)}};
  return cases;
}

// Runs read(i) for each i below `readers`, each on a thread of its own, while
// the files are held as the case says; the hold has ended when it returns.
// How long each read took (steady clock), or none when the files could not be held.
template <typename Read>
std::vector<std::chrono::steady_clock::duration> readBesideAHold(const std::vector<std::filesystem::path>& files,
                                                                 const HoldCase& how, std::size_t readers,
                                                                 Read read) {
  HeldInPlace hold(files);
  if (!hold.held()) return {};
  std::vector<std::chrono::steady_clock::duration> took(readers);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < readers; ++i)
    threads.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      read(i);
      took[i] = std::chrono::steady_clock::now() - start;
    });
  if (!how.pastTheBound()) {
    std::this_thread::sleep_for(how.holdFor);
    hold.letGo();
  }
  for (auto& t : threads) t.join();
  return took;
}

}  // namespace platform::testkit
