// A close beside readers that never pause ends in bounded time, and the camera opens and streams
// again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "road_fixture.h"

namespace {

using namespace genicamroad;
using Clock = std::chrono::steady_clock;

// A host camera whose requests can go unanswered.
class SilenceableCamera : public HostCamera {
 protected:
  // From the next request on, each is answered with PENDING_ACK (the camera's time-out `ms`) and
  // then not at all, until Answer.
  void Silence(int ms) {
    ASSERT_EQ(u3vsim_fault(id, ("pending_silence=" + std::to_string(ms)).c_str(), kSilentRequests), 0);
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

  static constexpr int kSilentRequests = 100000;

 private:
  bool silent_ = false;
};

// Threads that read the camera without pause, as a host's status display may: the close is let in
// before their next reads, and Uninitialize returns within 1 s.
enum class Reader { Temperature, Lamp, Serial };

struct ReadersCase {
  HostCase host;
  std::vector<Reader> readers;
};

void PrintTo(const ReadersCase& c, std::ostream* os) { *os << c.host.profile << ", " << c.readers.size() << " readers"; }

class BusyReaders : public SilenceableCamera, public ::testing::WithParamInterface<ReadersCase> {};

TEST_P(BusyReaders, UninitializeIsLetInBeforeTheirNextReads) {
  const ReadersCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenModel(c.host));
  const auto temperature = camera->GetTemperatureCtrl();
  ASSERT_NE(temperature, nullptr);
  const auto lamp = camera->GetStatusLampCtrl();
  char shortSerial[64] = {};
  {
    std::size_t length = sizeof shortSerial;
    wchar_t text[64];
    ASSERT_EQ(camera->GetInfoString(2, &length, text, nullptr), Ok);
    for (std::size_t i = 0; i + 1 < length; ++i) shortSerial[i] = static_cast<char>(text[i]);
  }
  std::atomic<bool> stop{false};
  std::vector<std::atomic<int>> reads(c.readers.size());
  std::vector<std::future<void>> readers;
  for (std::size_t r = 0; r < c.readers.size(); ++r)
    readers.push_back(std::async(std::launch::async, [&, r] {
      while (!stop.load()) {
        if (c.readers[r] == Reader::Temperature) {
          double degrees = 0;
          temperature->GetTemperature(0, &degrees);
        } else if (c.readers[r] == Reader::Lamp) {
          std::uint8_t on = 0;
          if (lamp) lamp->GetLampState(&on);
        } else {
          char complete[64];
          VRNCrestGetCompleteSerialNumber(shortSerial, complete, sizeof complete);
        }
        ++reads[r];
      }
    }));
  for (const auto end = Clock::now() + 10s; Clock::now() < end;) {
    if (std::all_of(reads.begin(), reads.end(), [](const std::atomic<int>& n) { return n.load() >= 2; })) break;
    std::this_thread::sleep_for(1ms);
  }
  const auto began = Clock::now();
  auto closing = std::async(std::launch::async, [&] { return camera->Uninitialize(); });
  const bool returned = closing.wait_for(10s) == std::future_status::ready;
  const auto took = Clock::now() - began;
  stop = true;
  for (auto& reader : readers) reader.wait();
  ASSERT_EQ(closing.wait_for(60s), std::future_status::ready);
  std::cout << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_TRUE(returned);
  EXPECT_LT(took, 1s);
  EXPECT_EQ(closing.get(), Ok);
  ExpectOpensAndStreams();
}

const ReadersCase kReadersCases[] = {
    {kHostCases[0], {Reader::Temperature, Reader::Temperature}},
    {kHostCases[4], {Reader::Temperature, Reader::Temperature}},
    {kHostCases[1], {Reader::Temperature, Reader::Temperature}},
    {kHostCases[1], {Reader::Temperature, Reader::Lamp, Reader::Serial}},
};

INSTANTIATE_TEST_SUITE_P(Models, BusyReaders, ::testing::ValuesIn(kReadersCases), [](const auto& info) {
  return RowName(info.param.host) + (info.param.readers.size() == 2 ? "_Temperature" : "_Mixed");
});

}  // namespace
