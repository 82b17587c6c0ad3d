#pragma once
// Bounded waits for the tests: a hang is a failure, not a test time-out.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "platform/testkit/hostile_files.h"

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

// For its life, the process may map no more than `room` bytes beyond what it holds
// when this is made: memory taken beyond that fails (under the sanitizers it ends the
// process), so a call that would take it shows. The limit before is put back after.
class AddressSpaceRoom {
 public:
  explicit AddressSpaceRoom(std::uint64_t room) {
    getrlimit(RLIMIT_AS, &before);
    ok = platform::testkit::limitAddressSpace(room);
  }
  ~AddressSpaceRoom() { setrlimit(RLIMIT_AS, &before); }
  AddressSpaceRoom(const AddressSpaceRoom&) = delete;
  AddressSpaceRoom& operator=(const AddressSpaceRoom&) = delete;
  bool Limited() const { return ok; }

 private:
  rlimit before{};
  bool ok = false;
};

}  // namespace vision_test
