#pragma once
// A host camera whose requests can go unanswered (PENDING_ACK, then nothing), what the silent-camera
// tests share: silencing and answering again, waiting for a call within a bound, and the check that
// the camera opens and streams again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "road_fixture.h"

namespace genicamroad {

using Clock = std::chrono::steady_clock;

class SilenceableCamera : public HostCamera {
 protected:
  // From the next request on, each is answered with PENDING_ACK (the camera's time-out `ms`) and
  // then not at all, for `requests` requests or until Answer.
  void Silence(int ms, int requests = kSilentRequests) {
    ASSERT_EQ(u3vsim_fault(id, ("pending_silence=" + std::to_string(ms)).c_str(), requests), 0);
    silent_ = true;
  }
  // The camera answers again: the one request still to meet the silence waits a millisecond, and
  // the driver's resend of it is answered.
  void Answer() {
    if (!silent_) return;
    EXPECT_EQ(u3vsim_fault(id, "pending_silence=1", 1), 0);
    silent_ = false;
  }
  void TearDown() override {
    Answer();
    HostCamera::TearDown();
  }
  // Brought up again, the camera streams its frames.
  void ExpectOpensAndStreams() {
    ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
    const Geometry g = GeometryOf(*Current());
    ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
    std::vector<std::uint16_t> memory;
    EXPECT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
    EXPECT_EQ(std::count(memory.begin(), memory.end(), kMark), 0);
    EXPECT_EQ(camera->StopAcquisition(), Ok);
  }
  // Waits for the call up to `limit`; the time it took, or the limit when it did not return (the
  // camera then answers again, so that the call ends and the test with it).
  template <class T>
  Clock::duration Within(std::future<T>& call, Clock::time_point began, Clock::duration limit) {
    if (call.wait_until(began + limit) == std::future_status::ready) return Clock::now() - began;
    Answer();
    EXPECT_EQ(call.wait_for(300s), std::future_status::ready);
    return limit;
  }
  // Waits (bounded) until the camera's request log differs from `before`.
  void ReachedTheCamera(const std::string& before) {
    for (const auto end = Clock::now() + 10s; Log(id) == before && Clock::now() < end;) std::this_thread::sleep_for(1ms);
    ASSERT_NE(Log(id), before) << "the call never reached the camera";
  }

  static constexpr int kSilentRequests = 100000;

 private:
  bool silent_ = false;
};

// The minute of a camera's run-time sampler, which passes only when the test says so.
class SamplerClock {
 public:
  CRunTimeLog::Timing Timing() {
    return {[] { return std::time(nullptr); },
            [this](platform::Event& stop) {
              {
                std::lock_guard lock(lock_);
                ++waits_;
              }
              waiting_.notify_all();
              platform::Event* const events[] = {&stop, &minute_};
              const auto which = platform::waitAny(events);
              return !which || *which == 0;
            }};
  }
  // One minute passes for the sampler waiting for it (false when none waits): it takes a sample.
  bool Pass() {
    std::unique_lock lock(lock_);
    if (!waiting_.wait_for(lock, 10s, [this] { return waits_ > 0; })) return false;
    passedAt_ = waits_;
    minute_.set();
    return true;
  }
  // Waits (bounded) until the sample the last Pass began has ended.
  bool SampledWithin(std::chrono::seconds limit) {
    std::unique_lock lock(lock_);
    return waiting_.wait_for(lock, limit, [this] { return waits_ > passedAt_; });
  }

 private:
  platform::Event minute_{platform::Event::Reset::Auto};
  std::mutex lock_;
  std::condition_variable waiting_;
  int waits_ = 0, passedAt_ = 0;
};

}  // namespace genicamroad
