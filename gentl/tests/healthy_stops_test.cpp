// A stop on a healthy camera beside other threads' calls that reach the
// camera: it waits for them, as they are answered within the camera's own
// answer time, and ends none of them. Beside start and stop in a loop, every
// payload-size read (stream information and the stream's PayloadSize
// register) succeeds; of two stops at once, one stops the stream and the
// other finds it stopped, and neither answers that it was ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "silent_camera.h"

namespace gentl_test {
namespace {

constexpr uint64_t kPayloadSizeRegister = 0x60;

// Seconds of starts and stops beside the readers; longer when asked.
int LoopSeconds() {
  const char* asked = std::getenv("GENTL_HEALTHY_STOP_SECONDS");
  const int seconds = asked ? std::atoi(asked) : 0;
  return seconds > 0 ? seconds : 3;
}

enum class Reader { Info, Register };

const char* Name(Reader r) { return r == Reader::Info ? "DSGetInfoPayloadSize" : "GCReadPortPayloadSize"; }

// What one reader thread did.
struct Reads {
  std::atomic<long> done{0}, failed{0};
  std::atomic<GC_ERROR> firstFailure{GC_ERR_SUCCESS};
  std::string firstText;
};

class GentlHealthyStops : public GentlSilentCamera {
 protected:
  void SetUp() override {
    Open("GUIDY0000001", "GUIDY0000002");
    if (HasFatalFailure()) return;
    payload = PayloadSize();
    ASSERT_GT(payload, 0u);
    Announce(4, true, payload);
  }
  GC_ERROR ReadPayloadSize(Reader r, size_t& value) {
    if (r == Reader::Info) {
      size_t size = sizeof value;
      INFO_DATATYPE type = 0;
      return p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &value, &size);
    }
    uint32_t word = 0;
    size_t size = sizeof word;
    const GC_ERROR code = p.GCReadPort(ds, kPayloadSizeRegister, &word, &size);
    value = word;
    return code;
  }
  // Reads until told to stop; every answer is the camera's payload size.
  void ReadLoop(Reader r, Reads& reads, std::atomic<int>& running) {
    ++running;
    while (!stop) {
      size_t value = 0;
      const GC_ERROR code = ReadPayloadSize(r, value);
      ++reads.done;
      if (code == GC_ERR_SUCCESS && value == payload) continue;
      if (reads.failed++ == 0) {
        reads.firstFailure = code;
        reads.firstText = p.LastError().second + " (value " + std::to_string(value) + ")";
      }
    }
  }

  size_t payload = 0;
};

class GentlStopBesideHealthyReads : public GentlHealthyStops,
                                    public testing::WithParamInterface<std::vector<Reader>> {};

TEST_P(GentlStopBesideHealthyReads, EveryReadSucceedsEveryStartAndStopToo) {
  if (HasFatalFailure()) return;
  const std::vector<Reader> readers = GetParam();
  std::vector<Reads> reads(readers.size());
  std::vector<std::future<void>> threads;
  std::atomic<int> running{0};
  for (size_t i = 0; i < readers.size(); ++i)
    threads.push_back(std::async(std::launch::async, [&, i] { ReadLoop(readers[i], reads[i], running); }));
  while (running.load() < static_cast<int>(readers.size())) std::this_thread::yield();

  // A start and a stop every 30 ms.
  long starts = 0, startFailures = 0, stopFailures = 0;
  long long stopMsMax = 0;
  std::string firstStartText, firstStopText;
  const auto end = Clock::now() + std::chrono::seconds(LoopSeconds());
  while (Clock::now() < end) {
    if (p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE) != GC_ERR_SUCCESS) {
      if (startFailures++ == 0) firstStartText = p.LastError().second;
      continue;
    }
    ++starts;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    const auto t0 = Clock::now();
    if (p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT) != GC_ERR_SUCCESS && stopFailures++ == 0)
      firstStopText = p.LastError().second;
    stopMsMax = std::max(stopMsMax, MsSince(t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  const long readsDuring = [&] {
    long n = 0;
    for (const Reads& r : reads) n += r.done.load();
    return n;
  }();
  stop = true;
  for (auto& t : threads) t.wait();

  EXPECT_GT(starts, 0);
  EXPECT_EQ(startFailures, 0) << firstStartText;
  EXPECT_EQ(stopFailures, 0) << firstStopText;
  RecordProperty("Starts", static_cast<int>(starts));
  RecordProperty("Reads", static_cast<int>(readsDuring));
  RecordProperty("StopMsMax", static_cast<int>(stopMsMax));
  for (size_t i = 0; i < readers.size(); ++i) {
    EXPECT_GT(reads[i].done.load(), 0) << Name(readers[i]);
    EXPECT_EQ(reads[i].failed.load(), 0) << Name(readers[i]) << " of " << reads[i].done.load()
                                         << "; first: " << reads[i].firstFailure.load() << " "
                                         << reads[i].firstText;
  }
  EXPECT_FALSE(Grabbing());
  OpensAndStreams(guid_, "Acme");
}

INSTANTIATE_TEST_SUITE_P(Healthy, GentlStopBesideHealthyReads,
                         testing::Values(std::vector<Reader>{Reader::Info}, std::vector<Reader>{Reader::Register},
                                         std::vector<Reader>{Reader::Info, Reader::Register}),
                         [](const testing::TestParamInfo<std::vector<Reader>>& info) {
                           std::string name;
                           for (Reader r : info.param) name += std::string(name.empty() ? "" : "And") + Name(r);
                           return name;
                         });

// Two stops at once on a grabbing stream, with these flags.
using StopPair = std::pair<ACQ_STOP_FLAGS, ACQ_STOP_FLAGS>;

class GentlTwoStopsAtOnce : public GentlHealthyStops, public testing::WithParamInterface<StopPair> {};

TEST_P(GentlTwoStopsAtOnce, OneStopsTheOtherFindsItStopped) {
  if (HasFatalFailure()) return;
  const auto [firstFlags, secondFlags] = GetParam();
  for (int round = 0; round < 40; ++round) {
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS) << round;
    std::atomic<int> ready{0};
    std::string texts[2];
    auto stopOn = [&](int which, ACQ_STOP_FLAGS flags) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      const GC_ERROR code = p.DSStopAcquisition(ds, flags);
      texts[which] = p.LastError().second;
      return code;
    };
    auto other = std::async(std::launch::async, stopOn, 1, secondFlags);
    const GC_ERROR first = stopOn(0, firstFlags);
    const GC_ERROR second = other.get();
    const bool firstStopped = first == GC_ERR_SUCCESS;
    EXPECT_NE(firstStopped, second == GC_ERR_SUCCESS)
        << "round " << round << ": " << first << " " << texts[0] << " / " << second << " " << texts[1];
    // The one that came second finds nothing to stop.
    const GC_ERROR refused = firstStopped ? second : first;
    EXPECT_EQ(refused, GC_ERR_RESOURCE_IN_USE) << "round " << round << ": " << texts[firstStopped ? 1 : 0];
    EXPECT_NE(first, GC_ERR_ABORT) << round;
    EXPECT_NE(second, GC_ERR_ABORT) << round;
    EXPECT_FALSE(Grabbing()) << round;
    if (HasFailure()) break;
  }
  OpensAndStreams(guid_, "Acme");
}

INSTANTIATE_TEST_SUITE_P(Healthy, GentlTwoStopsAtOnce,
                         testing::Values(StopPair{ACQ_STOP_FLAGS_DEFAULT, ACQ_STOP_FLAGS_DEFAULT},
                                         StopPair{ACQ_STOP_FLAGS_DEFAULT, ACQ_STOP_FLAGS_KILL}),
                         [](const testing::TestParamInfo<StopPair>& info) {
                           auto name = [](ACQ_STOP_FLAGS f) { return f == ACQ_STOP_FLAGS_KILL ? "Kill" : "Default"; };
                           return std::string(name(info.param.first)) + "Beside" + name(info.param.second);
                         });

// A camera that tells a long answer time: a stop or close beside a call it
// holds (PENDING_ACK, then nothing) still ends that call within the stop's
// bound, not the camera's time.
enum class Ender { Stop, Close };

class GentlEndsAHeldCallOfAnyAnswerTime : public GentlSilentCamera, public testing::WithParamInterface<Ender> {};

TEST_P(GentlEndsAHeldCallOfAnyAnswerTime, WithinTheStopsBound) {
  const Ender ender = GetParam();
  Open("GUIDZ0000001", "GUIDZ0000002", ";response_time=10000");
  if (HasFatalFailure()) return;
  Announce(4, true, kFrameBytes);
  const size_t before = Log().size();
  Silence(siControl, 1);
  helper = std::async(std::launch::async, [this] { return p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE); });
  ASSERT_TRUE(Arrives("WRITEMEM", siControl, before));
  const auto asked = Clock::now();
  const GC_ERROR ended = ender == Ender::Close ? p.DSClose(ds) : p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
  const long long endedMs = MsSince(asked);
  RecordProperty("EnderMs", static_cast<int>(endedMs));
  EXPECT_LT(endedMs, kBoundMs) << "the ender waited for the camera's own time";
  EXPECT_EQ(ended, ender == Ender::Close ? GC_ERR_SUCCESS : GC_ERR_RESOURCE_IN_USE) << p.LastError().second;
  if (ender == Ender::Close) ds = nullptr;
  ASSERT_EQ(helper.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_EQ(helper.get(), GC_ERR_ABORT);  // the camera never answered it
  NextCameraStreams(Closer::DSClose);
  if (HasFatalFailure()) return;
  OpensAndStreams(guid_, "Acme");
}

INSTANTIATE_TEST_SUITE_P(AnyAnswerTime, GentlEndsAHeldCallOfAnyAnswerTime, testing::Values(Ender::Stop, Ender::Close),
                         [](const testing::TestParamInfo<Ender>& info) {
                           return std::string(info.param == Ender::Close ? "LongAnswerTime_DSClose"
                                                                         : "LongAnswerTime_DSStopAcquisition");
                         });

}  // namespace
}  // namespace gentl_test
