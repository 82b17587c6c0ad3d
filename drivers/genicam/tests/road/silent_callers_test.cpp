// Every caller of a camera beside the host's stop and close: a caller's exchange in flight as the
// camera falls silent, and an exchange the camera missed before it answered again. The stop and
// the close end within two pending times and a second of their own start whatever is in flight,
// report a step not sent or not answered as a failure, and on a camera that answers send their
// whole sequence; the camera opens and streams again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "model_cameras.h"
#include "silenceable_camera.h"

namespace {

using namespace genicamroad;

// What may call a camera while it falls silent: the host's readers and setters, the exposure-end
// receiver's registration, the driver's own once-a-minute sampler, the host's stop and close.
enum class Caller {
  TemperatureRead,
  TemperatureText,
  LampRead,
  LampSet,
  Register,
  Unregister,
  Sampler,
  ExposureSetter,
  Start,
  Frame,
  Stop,
  Uninitialize
};

const char* NameOf(Caller c) {
  switch (c) {
    case Caller::TemperatureRead: return "TemperatureRead";
    case Caller::TemperatureText: return "TemperatureText";
    case Caller::LampRead: return "LampRead";
    case Caller::LampSet: return "LampSet";
    case Caller::Register: return "Register";
    case Caller::Unregister: return "Unregister";
    case Caller::Sampler: return "Sampler";
    case Caller::ExposureSetter: return "ExposureSetter";
    case Caller::Start: return "Start";
    case Caller::Frame: return "Frame";
    case Caller::Stop: return "Stop";
    case Caller::Uninitialize: return "Uninitialize";
  }
  return "";
}

constexpr Caller kCallers[] = {Caller::TemperatureRead, Caller::TemperatureText, Caller::LampRead,
                               Caller::LampSet,         Caller::Register,        Caller::Unregister,
                               Caller::Sampler,         Caller::ExposureSetter,  Caller::Stop,
                               Caller::Uninitialize};

std::int32_t TypeOf(const HostCase& h) {
  for (std::int32_t type = kModelRB250; type <= kModelKS524M; ++type)
    if (std::wstring(GetModelTypeName(type)) == h.model) return type;
  return kModelUnknown;
}

// The callers a model has: the lamp on the QZ430M, the exposure-end receiver where the camera sends
// exposure ends, the sampler where the model keeps a run-time log.
bool Has(const HostCase& h, Caller c) {
  const std::int32_t type = TypeOf(h);
  switch (c) {
    case Caller::LampRead:
    case Caller::LampSet: return type == kModelQZ430M;
    case Caller::Register:
    case Caller::Unregister: return type != kModelRB250;
    case Caller::Sampler: return CCrestModelCamera::LogModelText(type) != nullptr;
    default: return true;
  }
}

// A camera of the model as the plug-in makes it, whose sampler's minute passes when the test says.
class Callers : public SilenceableCamera {
 protected:
  void OpenClocked(const HostCase& h) {
    id = Plug(h.profile);
    camera = std::make_shared<CCrestModelCamera>(0, TypeOf(h), clock.Timing());
    ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
    settings = Current();
    longer = WithLongerExposure(*settings);
    ASSERT_EQ(camera->SetSettings(settings), Ok) << DebuggerOutput();
  }
  void Stream() {
    const Geometry g = GeometryOf(*settings);
    ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
    std::vector<std::uint16_t> memory;
    ASSERT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
  }
  // One call of the caller; its answer (a sample's: Ok once it ended).
  ResultCode Run(Caller c) {
    switch (c) {
      case Caller::TemperatureRead: {
        double degrees = 0;
        return camera->GetTemperatureCtrl()->GetTemperature(0, &degrees);
      }
      case Caller::TemperatureText: {
        wchar_t text[64] = {};
        std::size_t length = 64;
        const ResultCode r = camera->GetInfoString(3, &length, text, nullptr);
        return r != Ok ? r : text[0] != L'\0' ? Ok : Failed;
      }
      case Caller::LampRead: {
        std::uint8_t on = 0;
        return camera->GetStatusLampCtrl()->GetLampState(&on);
      }
      case Caller::LampSet: return camera->GetStatusLampCtrl()->SetLampState(2);
      case Caller::Register: return camera->RegisterSignalReceiver(&receiver);
      case Caller::Unregister: camera->UnregisterSignalReceiver(&receiver); return Ok;
      case Caller::Sampler: return clock.Pass() && clock.SampledWithin(120s) ? Ok : Failed;
      case Caller::ExposureSetter: return camera->SetSettings(longer);
      case Caller::Start: return camera->StartAcquisition();
      case Caller::Frame: {
        const Geometry g = GeometryOf(*settings);
        std::vector<std::uint16_t> memory;
        return Acquire(g.width, g.height, memory, frameTimeoutNs);
      }
      case Caller::Stop: return camera->StopAcquisition();
      case Caller::Uninitialize: return camera->Uninitialize();
    }
    return Failed;
  }
  // Sets up what the caller needs of the camera before it falls silent.
  void Prepare(Caller c) {
    if (c == Caller::Register || c == Caller::Unregister) {
      ASSERT_EQ(camera->GetSignalType(), 2);
    }
    if (c == Caller::LampRead || c == Caller::LampSet) {
      ASSERT_NE(camera->GetStatusLampCtrl(), nullptr);
    }
    if (c == Caller::Unregister) {
      ASSERT_EQ(camera->RegisterSignalReceiver(&receiver), Ok);
    }
  }
  // The camera's requests after `before` (the log keeps only its latest lines).
  std::string LogSince(const std::string& before) {
    const std::string now = Log(id);
    const std::string tail = before.substr(before.size() - std::min<std::size_t>(before.size(), 400));
    const auto at = now.rfind(tail);
    return at == std::string::npos ? now : now.substr(at + tail.size());
  }
  void ReopenUnderWay(const std::string& before, Clock::duration limit);
  // A stop's whole sequence is in the requests: the abort, the stream's end, the parameters unlocked.
  static void ExpectStopSequence(const std::string& requests) {
    EXPECT_NE(requests.find("EXEC AcquisitionAbort\n"), std::string::npos) << requests.substr(0, 2000);
    EXPECT_NE(requests.find("WRITEMEM 20004 "), std::string::npos) << requests.substr(0, 2000);
    EXPECT_NE(requests.find("SET TLParamsLocked=0\n"), std::string::npos) << requests.substr(0, 2000);
  }

  // Streams on software triggers: a frame call sends one.
  void Triggered() {
    ASSERT_EQ(settings->SetTriggerMode(2), Ok);
    longer = WithLongerExposure(*settings);
    ASSERT_EQ(camera->SetSettings(settings), Ok) << DebuggerOutput();
  }

  // Streams on software triggers, a frame call waiting up to `timeoutNs`.
  void StreamTriggered(std::uint64_t timeoutNs) {
    ASSERT_NO_FATAL_FAILURE(OpenClocked(kHostCases[0]));
    ASSERT_NO_FATAL_FAILURE(Triggered());
    ASSERT_NO_FATAL_FAILURE(Stream());
    frameTimeoutNs = timeoutNs;
  }
  // The streaming camera delivers its frame, stops and closes; it opens and streams again.
  void FrameStopAndClose() {
    frameTimeoutNs = 5'000'000'000;
    EXPECT_EQ(Run(Caller::Frame), Ok) << DebuggerOutput();
    EXPECT_TRUE(camera->IsConnected());
    EXPECT_EQ(camera->StopAcquisition(), Ok) << DebuggerOutput();
    EXPECT_EQ(camera->Uninitialize(), Ok) << DebuggerOutput();
    ExpectOpensAndStreams();
  }

  SamplerClock clock;
  Receiver receiver{2};
  std::uint64_t frameTimeoutNs = 5'000'000'000;
  std::shared_ptr<ICameraSettings> settings, longer;
};

// Two pending times and a second, with room for a loaded machine.
Clock::duration BoundFor(int pendingMs) { return 2 * std::chrono::milliseconds(pendingMs) + 1s + 1500ms; }

// A caller's exchange is in flight as the camera falls silent; the stop or the close begins then. A
// frame call (on software triggers) re-opens the camera after its trigger goes unanswered: the stop
// or the close begins during that re-open; in a row that goes on, the host starts the same camera
// again once it answers.
struct InFlightCase {
  HostCase host;
  Caller first, closer;
  bool streaming;
  int pendingMs;
  bool goesOn = false;
};

void PrintTo(const InFlightCase& c, std::ostream* os) {
  *os << c.host.profile << ", " << NameOf(c.first) << " then " << NameOf(c.closer)
      << (c.streaming ? ", streaming, " : ", ") << c.pendingMs << " ms" << (c.goesOn ? ", goes on" : "");
}

class InFlight : public Callers, public ::testing::WithParamInterface<InFlightCase> {};

TEST_P(InFlight, TheStopOrCloseEndsWithinItsBoundAndTheCameraOpensAgain) {
  const InFlightCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(OpenClocked(c.host));
  ASSERT_NO_FATAL_FAILURE(Prepare(c.first));
  const bool frame = c.first == Caller::Frame;
  if (frame) {
    ASSERT_NO_FATAL_FAILURE(Triggered());
    // Long enough for the re-open to begin after the unanswered trigger.
    frameTimeoutNs = static_cast<std::uint64_t>(2 * c.pendingMs + 2000) * 1'000'000;
  }
  if (c.streaming) {
    ASSERT_NO_FATAL_FAILURE(Stream());
  }
  const std::string before = Log(id);
  ASSERT_NO_FATAL_FAILURE(Silence(c.pendingMs));
  const auto firstBegan = Clock::now();
  auto first = std::async(std::launch::async, [&] { return Run(c.first); });
  ASSERT_NO_FATAL_FAILURE(ReachedTheCamera(before));
  if (frame) {
    ASSERT_NO_FATAL_FAILURE(ReopenUnderWay(before, 2 * BoundFor(c.pendingMs)));
  }
  const auto began = Clock::now();
  auto closing = std::async(std::launch::async, [&] { return Run(c.closer); });
  const auto bound = BoundFor(c.pendingMs);
  const auto took = Within(closing, began, 2 * bound);
  const auto firstTook = Within(first, firstBegan, std::chrono::nanoseconds(frameTimeoutNs) + 2 * bound);
  std::cout << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LT(took, bound) << DebuggerOutput();
  // A stop beside a close under way is the close's; anything else the camera did not take fails.
  EXPECT_EQ(closing.get(), c.first == Caller::Uninitialize ? WrongState : Failed) << DebuggerOutput();
  const ResultCode firstAnswer = first.get();
  if (c.first != Caller::Register && c.first != Caller::Unregister && c.first != Caller::Sampler) {
    EXPECT_NE(firstAnswer, Ok);
  }
  if (frame) {
    EXPECT_LT(firstTook, std::chrono::nanoseconds(frameTimeoutNs) + bound) << DebuggerOutput();
  }

  Answer();
  if (c.goesOn) {
    // The same object streams again: the stop the camera owes is sent, or the camera opened anew.
    const std::string answering = Log(id);
    ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
    ExpectStopSequence(LogSince(answering));
    FrameStopAndClose();
    return;
  }
  // A camera the close left open (the stop failed) is closed now, its stop sent first.
  if (c.closer == Caller::Stop && c.first != Caller::Uninitialize) {
    const std::string answering = Log(id);
    EXPECT_EQ(camera->Uninitialize(), Ok) << DebuggerOutput();
    ExpectStopSequence(LogSince(answering));
  }
  ExpectOpensAndStreams();
}

// Waits (bounded) until a frame call's re-open has sent its first request, its stop.
void Callers::ReopenUnderWay(const std::string& before, Clock::duration limit) {
  for (const auto end = Clock::now() + limit;
       LogSince(before).find("EXEC AcquisitionAbort\n") == std::string::npos && Clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  ASSERT_NE(LogSince(before).find("EXEC AcquisitionAbort\n"), std::string::npos) << "the frame call never re-opened";
}

// Every caller in flight beside the stop and the close of a streaming camera and the close of an
// idle one, on a colour, a monochrome, the RB250 and the QZ430M camera; the stop and the close in
// flight beside each other. A pending time of 3 s; at 20 s a reader or the sampler beside the stop or
// close of each model streaming (every row with GENICAMDRV_FULL_MATRIX set).
std::vector<InFlightCase> InFlightCases() {
  const bool full = std::getenv("GENICAMDRV_FULL_MATRIX") != nullptr;
  const std::vector<std::tuple<std::int32_t, Caller, Caller>> longRows = {
      {kModelQZ430, Caller::Sampler, Caller::Uninitialize},
      {kModelKS524M, Caller::TemperatureRead, Caller::Stop},
      {kModelRB250, Caller::TemperatureText, Caller::Uninitialize},
      {kModelQZ430M, Caller::LampRead, Caller::Stop},
      {kModelQZ430M, Caller::TemperatureRead, Caller::Uninitialize}};
  std::vector<InFlightCase> cases;
  const auto add = [&](InFlightCase c) {
    c.pendingMs = 3000;
    cases.push_back(c);
    const bool longRow = c.streaming && std::find(longRows.begin(), longRows.end(),
                                                  std::tuple{TypeOf(c.host), c.first, c.closer}) != longRows.end();
    c.pendingMs = 20000;
    if (full || longRow) cases.push_back(c);
  };
  for (const HostCase& h : {kHostCases[0], kHostCases[4], kHostCases[6], kHostCases[1]}) {
    for (const Caller first : kCallers) {
      if (!Has(h, first) || first == Caller::Stop || first == Caller::Uninitialize) continue;
      add({h, first, Caller::Stop, true, 0});
      add({h, first, Caller::Uninitialize, true, 0});
      add({h, first, Caller::Uninitialize, false, 0});
    }
    add({h, Caller::Stop, Caller::Uninitialize, true, 0});
    add({h, Caller::Uninitialize, Caller::Stop, true, 0});
  }
  // A frame call's re-open beside the stop and the close of each kind of camera, and the stop
  // followed by a start of the same camera; at 20 s the stop and the close of one camera.
  for (const HostCase& h : {kHostCases[0], kHostCases[4], kHostCases[6], kHostCases[1]})
    for (const Caller closer : {Caller::Stop, Caller::Uninitialize}) cases.push_back({h, Caller::Frame, closer, true, 3000});
  cases.push_back({kHostCases[0], Caller::Frame, Caller::Stop, true, 3000, true});
  cases.push_back({kHostCases[6], Caller::Frame, Caller::Stop, true, 3000, true});
  cases.push_back({kHostCases[0], Caller::Frame, Caller::Stop, true, 20000, true});
  cases.push_back({kHostCases[0], Caller::Frame, Caller::Uninitialize, true, 20000});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, InFlight, ::testing::ValuesIn(InFlightCases()), [](const auto& info) {
  const InFlightCase& c = info.param;
  return RowName(c.host) + "_" + NameOf(c.first) + "_" + NameOf(c.closer) + (c.streaming ? "Streaming" : "") + "_" +
         std::to_string(c.pendingMs / 1000) + "s" + (c.goesOn ? "_GoesOn" : "");
});

// A frame call on software triggers whose trigger and its resend go unanswered re-opens the camera;
// the camera answers again and takes the re-open's stop, but refuses each bring-up until the call's
// time-out has passed: the call answers that it lost the camera, and the host's next start of the
// same object opens it anew and gets frames.
TEST_F(Callers, AFrameCallsFailedReopenLeavesTheCameraToTheNextStart) {
  constexpr int kPendingMs = 1000;
  // The re-opens begin after the trigger's two pending times.
  ASSERT_NO_FATAL_FAILURE(StreamTriggered(3'000'000'000));
  ASSERT_EQ(u3vsim_fault(id, "fail_register=0x104", kSilentRequests), 0);  // bring-up's DeviceManufacturerInfo
  ASSERT_NO_FATAL_FAILURE(Silence(kPendingMs, 2));
  EXPECT_EQ(Run(Caller::Frame), 1) << DebuggerOutput();
  EXPECT_TRUE(Logged("### InitCamera: ")) << DebuggerOutput();
  // The camera takes its bring-up again (the fault moves to a register no one reads).
  ASSERT_EQ(u3vsim_fault(id, "fail_register=0x7FFFFFF0", 1), 0);
  EXPECT_EQ(camera->StopAcquisition(), Ok) << DebuggerOutput();
  ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
  FrameStopAndClose();
}

// A frame call on software triggers of a camera that stays silent: its trigger and then its
// re-open's stop go unanswered, and the call answers the failure within its time-out, two pending
// times and a second. The camera may still acquire, and the host still streams: once the camera
// answers again, the next frame call opens it anew and gets its frame.
TEST_F(Callers, AFrameCallAfterAReopensUntakenStopOpensTheCameraAnew) {
  constexpr int kPendingMs = 1000;
  // The re-open begins after the trigger's two pending times.
  ASSERT_NO_FATAL_FAILURE(StreamTriggered(4'000'000'000));
  const std::string before = Log(id);
  ASSERT_NO_FATAL_FAILURE(Silence(kPendingMs));
  const auto began = Clock::now();
  EXPECT_NE(Run(Caller::Frame), Ok);
  EXPECT_LT(Clock::now() - began, std::chrono::nanoseconds(frameTimeoutNs) + BoundFor(kPendingMs));
  EXPECT_NE(LogSince(before).find("EXEC AcquisitionAbort\n"), std::string::npos) << "the frame call never re-opened";
  Answer();
  FrameStopAndClose();
}

// A frame call on software triggers whose trigger and its resend go unanswered re-opens the camera,
// which answers again and takes the whole re-open: within its time-out the call triggers once more
// and gets its frame.
TEST_F(Callers, AFrameCallWhoseTriggerWentUnansweredGetsItsFrameOnceTheReopenIsThrough) {
  constexpr int kPendingMs = 1000;
  ASSERT_NO_FATAL_FAILURE(StreamTriggered(4'000'000'000));
  const std::string before = Log(id);
  ASSERT_NO_FATAL_FAILURE(Silence(kPendingMs, 2));
  EXPECT_EQ(Run(Caller::Frame), Ok) << DebuggerOutput();
  EXPECT_NE(LogSince(before).find("EXEC AcquisitionAbort\n"), std::string::npos) << "the frame call never re-opened";
  FrameStopAndClose();
}

// A streaming camera misses one exchange and its resend (or a whole stop), then answers again: the
// stop or the close that follows sends its whole sequence and answers 0; after the stop a geometry
// change answers 0.
struct MissedCase {
  HostCase host;
  Caller missed, closer;
  int pendingMs = 3000;
};

void PrintTo(const MissedCase& c, std::ostream* os) {
  *os << c.host.profile << ", " << NameOf(c.missed) << " missed, then " << NameOf(c.closer) << ", " << c.pendingMs
      << " ms";
}

class MissedExchange : public Callers, public ::testing::WithParamInterface<MissedCase> {};

TEST_P(MissedExchange, TheStopOrCloseOnTheAnsweringCameraSendsItsWholeSequence) {
  const MissedCase& c = GetParam();
  const int pendingMs = c.pendingMs;
  ASSERT_NO_FATAL_FAILURE(OpenClocked(c.host));
  ASSERT_NO_FATAL_FAILURE(Stream());
  if (c.missed == Caller::Stop) {
    // The whole stop meets the silence: it fails within its bound, and the camera acquires on.
    ASSERT_NO_FATAL_FAILURE(Silence(pendingMs));
    const auto began = Clock::now();
    auto stopping = std::async(std::launch::async, [&] { return Run(Caller::Stop); });
    const auto took = Within(stopping, began, 2 * BoundFor(pendingMs));
    EXPECT_LT(took, BoundFor(pendingMs));
    EXPECT_EQ(stopping.get(), Failed);
    Answer();
  } else {
    const auto samples = dynamic_cast<CCrestModelCamera&>(*camera).RunTimeLog()
                             ? dynamic_cast<CCrestModelCamera&>(*camera).RunTimeLog()->SampleCount()
                             : 0u;
    // The one exchange and its resend go unanswered; the camera answers the requests after them.
    ASSERT_NO_FATAL_FAILURE(Silence(pendingMs, 2));
    const ResultCode missed = Run(c.missed);
    if (c.missed == Caller::Sampler)
      EXPECT_EQ(dynamic_cast<CCrestModelCamera&>(*camera).RunTimeLog()->SampleCount(), samples);
    else
      EXPECT_NE(missed, Ok);
  }

  const std::string before = Log(id);
  EXPECT_EQ(Run(c.closer), Ok) << DebuggerOutput();
  ExpectStopSequence(LogSince(before));
  if (c.closer == Caller::Stop) {
    auto region = settings->Clone();
    ASSERT_EQ(region->SetRoi(0, 0, 640, 480), Ok);
    EXPECT_EQ(camera->SetSettings(region), Ok) << DebuggerOutput();
    EXPECT_EQ(camera->Uninitialize(), Ok) << DebuggerOutput();
  }
  ExpectOpensAndStreams();
}

// Every model; each exchange a streaming camera may miss (a temperature read, the temperature text,
// an exposure setter, the sampler's reading where the model keeps a log, a whole stop), then the
// stop or the close. A pending time of 3 s, a few rows at 20 s (all of them with
// GENICAMDRV_FULL_MATRIX set).
std::vector<MissedCase> MissedCases() {
  const bool full = std::getenv("GENICAMDRV_FULL_MATRIX") != nullptr;
  std::vector<MissedCase> cases;
  std::size_t row = 0;
  for (const HostCase& h : kHostCases)
    for (const Caller missed :
         {Caller::TemperatureRead, Caller::TemperatureText, Caller::ExposureSetter, Caller::Sampler, Caller::Stop})
      if (Has(h, missed))
        for (const Caller closer : {Caller::Stop, Caller::Uninitialize}) {
          cases.push_back({h, missed, closer});
          if (full || row++ % 23 == 8) cases.push_back({h, missed, closer, 20000});
        }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Models, MissedExchange, ::testing::ValuesIn(MissedCases()), [](const auto& info) {
  return RowName(info.param.host) + "_" + NameOf(info.param.missed) + "_" + NameOf(info.param.closer) + "_" +
         std::to_string(info.param.pendingMs / 1000) + "s";
});

// A setter, a start or a frame call of a camera streaming on software triggers queued behind another
// caller's exchange as the camera falls silent (it waits for the camera while that one is in
// flight): once that exchange goes unanswered the queued call sends nothing, and answers the failure
// within two pending times and a second of its own start. A frame call begun once the camera
// answers again sends its trigger and gets its frame.
struct QueuedCase {
  Caller first, queued;
  bool triggered = false;  // streaming on software triggers before the camera falls silent
};

void PrintTo(const QueuedCase& c, std::ostream* os) { *os << NameOf(c.queued) << " behind " << NameOf(c.first); }

class QueuedBehind : public Callers, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(QueuedBehind, TheQueuedCallAnswersOnceTheExchangeInFlightGoesUnanswered) {
  const QueuedCase& c = GetParam();
  constexpr int kPendingMs = 2000;
  ASSERT_NO_FATAL_FAILURE(OpenClocked(kHostCases[0]));
  if (c.triggered) {
    ASSERT_NO_FATAL_FAILURE(Triggered());
    ASSERT_NO_FATAL_FAILURE(Stream());
  }
  const std::string before = Log(id);
  ASSERT_NO_FATAL_FAILURE(Silence(kPendingMs));
  auto first = std::async(std::launch::async, [&] { return Run(c.first); });
  ASSERT_NO_FATAL_FAILURE(ReachedTheCamera(before));
  const auto began = Clock::now();
  auto queued = std::async(std::launch::async, [&] { return Run(c.queued); });
  const auto took = Within(queued, began, 2 * BoundFor(kPendingMs));
  ASSERT_EQ(first.wait_for(300s), std::future_status::ready);
  std::cout << "took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_LT(took, BoundFor(kPendingMs)) << DebuggerOutput();
  EXPECT_NE(queued.get(), Ok);
  EXPECT_NE(first.get(), Ok);
  Answer();
  if (c.triggered) {
    EXPECT_EQ(Run(Caller::Frame), Ok) << DebuggerOutput();
  }
  EXPECT_EQ(camera->Uninitialize(), Ok) << DebuggerOutput();
  ExpectOpensAndStreams();
}

INSTANTIATE_TEST_SUITE_P(Models, QueuedBehind,
                         ::testing::Values(QueuedCase{Caller::ExposureSetter, Caller::ExposureSetter},
                                           QueuedCase{Caller::ExposureSetter, Caller::Start},
                                           QueuedCase{Caller::Start, Caller::ExposureSetter},
                                           QueuedCase{Caller::ExposureSetter, Caller::Frame, true}),
                         [](const auto& info) {
                           return std::string(NameOf(info.param.queued)) + "Behind" + NameOf(info.param.first);
                         });

}  // namespace
