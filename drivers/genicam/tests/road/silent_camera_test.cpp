// A camera that asks for more time (PENDING_ACK) and then says nothing, and a close beside readers
// that never pause: the host's stop and close end in bounded time, and the camera opens and streams
// again once it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "silenceable_camera.h"

namespace {

using namespace genicamroad;

// The host's stop of a streaming camera that falls silent, or its close (of the camera streaming, or
// with 0 to 3 setters, one of them with a start behind it, or two temperature readers in flight):
// the stop or close ends at the one exchange the camera fails (with the driver's one resend, two
// pending times), asks it nothing more and answers the failure; a setter, start or reader queued
// behind the close answers at once. Then the camera answers again, and the next Initialize answers
// 0 and streams.
enum class Closer { Stop, Uninitialize };

struct SilentCase {
  HostCase host;
  Closer closer;
  int setters;
  int pendingMs;
  int readers = 0;
  bool start = false;
  bool streaming = false;  // the close meets the camera streaming
};

void PrintTo(const SilentCase& c, std::ostream* os) {
  *os << c.host.profile << (c.closer == Closer::Stop ? ", stop" : ", close") << ", " << c.setters << " setters, "
      << c.readers << " readers, " << (c.start ? "a start, " : "") << (c.streaming ? "streaming, " : "")
      << c.pendingMs << " ms";
}

class SilentCamera : public SilenceableCamera, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentCamera, TheStopOrCloseEndsAtTheFirstFailedExchangeAndTheCameraOpensAgain) {
  const SilentCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenModel(c.host));
  const auto first = Current();
  const auto second = WithLongerExposure(*first);
  const Geometry g = GeometryOf(*first);
  ASSERT_EQ(g.result, Ok);
  ASSERT_EQ(camera->SetSettings(first), Ok) << DebuggerOutput();
  // A host that takes the camera's exposure ends (the driver's worker then waits for its events),
  // but for the close without setters, whose first exchange is then the close's own.
  Receiver receiver(2);
  const bool streams = c.closer == Closer::Stop || c.streaming;
  if (camera->GetSignalType() == 2 && (streams || c.setters > 0)) {
    ASSERT_EQ(camera->RegisterSignalReceiver(&receiver), Ok);
  }
  struct Unregister {
    ICamera& camera;
    Receiver& receiver;
    ~Unregister() { camera.UnregisterSignalReceiver(&receiver); }
  } unregister{*camera, receiver};
  if (streams) {
    ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
    std::vector<std::uint16_t> memory;
    ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
  }

  const auto temperature = camera->GetTemperatureCtrl();
  ASSERT_TRUE(c.readers == 0 || temperature);
  const std::string before = Log(id);
  ASSERT_NO_FATAL_FAILURE(Silence(c.pendingMs));
  // The first setter (or reader) waits for the camera's answer; the others wait behind it.
  std::vector<std::future<ResultCode>> setters;
  for (int i = 0; i < c.setters; ++i) {
    setters.push_back(std::async(std::launch::async, [&, i] { return camera->SetSettings(i % 2 ? first : second); }));
    if (i == 0) {
      ASSERT_NO_FATAL_FAILURE(ReachedTheCamera(before));
    }
  }
  std::future<ResultCode> start;
  if (c.start) start = std::async(std::launch::async, [&] { return camera->StartAcquisition(); });
  std::atomic<bool> readersEnd{false};
  std::vector<std::future<void>> readers;
  for (int i = 0; i < c.readers; ++i) {
    readers.push_back(std::async(std::launch::async, [&] {
      double degrees = 0;
      while (!readersEnd.load()) temperature->GetTemperature(0, &degrees);
    }));
    if (i == 0) {
      ASSERT_NO_FATAL_FAILURE(ReachedTheCamera(before));
    }
  }
  struct EndReaders {
    std::atomic<bool>& end;
    ~EndReaders() { end = true; }
  } endReaders{readersEnd};
  if (c.setters + c.readers + c.start > 1) std::this_thread::sleep_for(200ms);

  const auto pending = std::chrono::milliseconds(c.pendingMs);
  const auto began = Clock::now();
  auto closing = std::async(std::launch::async,
                            [&] { return c.closer == Closer::Stop ? camera->StopAcquisition() : camera->Uninitialize(); });
  // Two pending times and a second, with room for a loaded machine.
  const auto bound = 2 * pending + 1s + 1500ms;
  const auto took = Within(closing, began, 2 * bound);
  std::vector<ResultCode> answers;
  for (auto& setter : setters) {
    EXPECT_EQ(setter.wait_for(60s), std::future_status::ready);
    answers.push_back(setter.get());
  }
  if (c.start) {
    EXPECT_EQ(start.wait_for(60s), std::future_status::ready);
    answers.push_back(start.get());
  }
  readersEnd = true;
  for (auto& reader : readers) EXPECT_EQ(reader.wait_for(60s), std::future_status::ready);
  std::cout << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LT(took, bound) << DebuggerOutput();
  // Steps not sent or not answered: the stop or close fails, and the camera is closed all the same.
  EXPECT_EQ(closing.get(), Failed);
  // None applied or started; the one in flight failed with the camera, every other answered the close
  // at once.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), Ok), 0);
  EXPECT_GE(std::count(answers.begin(), answers.end(), WrongState), c.setters + c.start - 1);

  Answer();
  if (c.closer == Closer::Stop) {
    ASSERT_EQ(camera->Uninitialize(), Ok);
  }
  ExpectOpensAndStreams();
}

// Three models, each closer, with a pending time of 3 s; a few rows with the 20 s pending time,
// and all of them with GENICAMDRV_FULL_MATRIX set (but the close of a streaming camera, 3 s only).
std::vector<SilentCase> SilentCases() {
  const bool full = std::getenv("GENICAMDRV_FULL_MATRIX") != nullptr;
  std::vector<SilentCase> cases;
  std::size_t row = 0;
  for (const HostCase& h : {kHostCases[0], kHostCases[4], kHostCases[6]}) {
    std::vector<SilentCase> rows = {{h, Closer::Stop, 0, 0}};
    for (int setters = 0; setters <= 3; ++setters) rows.push_back({h, Closer::Uninitialize, setters, 0});
    rows.push_back({h, Closer::Uninitialize, 0, 0, 2});
    rows.push_back({h, Closer::Uninitialize, 1, 0, 0, true});
    for (SilentCase& c : rows) {
      c.pendingMs = 3000;
      cases.push_back(c);
      c.pendingMs = 20000;
      if (full || row % 8 == 0) cases.push_back(c);
      ++row;
    }
    // The close of a camera still streaming: the abort is the one exchange it fails, and its
    // stream then closes without a stop of its own.
    SilentCase streaming{h, Closer::Uninitialize, 0, 3000};
    streaming.streaming = true;
    cases.push_back(streaming);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, SilentCamera, ::testing::ValuesIn(SilentCases()), [](const auto& info) {
  const SilentCase& c = info.param;
  const std::string closer = c.closer == Closer::Stop ? "_Stop"
                             : c.streaming                ? "_UninitializeWhileStreaming"
                             : c.readers > 0              ? "_UninitializeBesideReaders"
                                                          : "_Uninitialize" + std::to_string(c.setters) +
                                                                (c.start ? "AndAStart" : "");
  return RowName(c.host) + closer + "_" + std::to_string(c.pendingMs / 1000) + "s";
});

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
