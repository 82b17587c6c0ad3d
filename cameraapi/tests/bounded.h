#pragma once
// Bounded waits for the tests: a hang is a failure, not a test time-out.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace vision_test {

// Runs work on its own thread and waits for it up to the limit. On false the
// thread is left behind, blocked: the caller fails the test.
inline bool FinishesWithin(std::function<void()> work, std::chrono::seconds limit = std::chrono::seconds(10)) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace vision_test
