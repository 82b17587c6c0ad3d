#pragma once
// The camera layer's band workers ("oprel-band") alive in this process, for
// tests that check none outlives the layer. Reads /proc/self/task.

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "platform/regular_file.h"

namespace oprel {

inline int BandThreads() {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    if (platform::readRegularFilePrefix(task.path() / "comm", 64, &name) == platform::FileRead::Read &&
        name.substr(0, name.find('\n')) == "oprel-band")
      ++count;
  }
  return count;
}

// The band workers left once ended threads are gone from the task list (a
// joined thread may still be listed for a moment), waiting at most `limit`.
inline int BandThreadsLeft(std::chrono::milliseconds limit = std::chrono::seconds(2)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int left = BandThreads();
  while (left != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    left = BandThreads();
  }
  return left;
}

}  // namespace oprel
