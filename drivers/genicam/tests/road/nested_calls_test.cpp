// A receiver whose own calls reach back into the camera while the driver asks it for its signal type:
// the nested call answers what it did (a read the camera leaves unanswered fails), the registration
// answers 0, and the camera, answering again, signals its exposure ends (at once, or after the
// bring-up that follows a nested close).
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "silenceable_camera.h"

namespace {

using namespace genicamroad;

enum class Nested { Stop, Uninitialize, Temperature, UnansweredTemperature, Unregister, Setter, Frame };

const char* NameOf(Nested n) {
  switch (n) {
    case Nested::Stop: return "Stop";
    case Nested::Uninitialize: return "Uninitialize";
    case Nested::Temperature: return "Temperature";
    case Nested::UnansweredTemperature: return "UnansweredTemperature";
    case Nested::Unregister: return "Unregister";
    case Nested::Setter: return "Setter";
    case Nested::Frame: return "Frame";
  }
  return "";
}

// Runs `call` once, the first time the driver asks for its signal type.
struct CallingReceiver : Receiver {
  CallingReceiver() : Receiver(2) {}
  std::int32_t GetSignalType() const override {
    if (call) std::exchange(call, nullptr)();
    return Receiver::GetSignalType();
  }
  mutable std::function<void()> call;
};

class NestedCall : public SilenceableCamera, public ::testing::WithParamInterface<Nested> {};

TEST_P(NestedCall, TheCallFromInsideTheReceiverAnswersAndTheCameraSignals) {
  ASSERT_NO_FATAL_FAILURE(OpenModel(kHostCases[0]));
  ASSERT_EQ(camera->GetSignalType(), 2);
  const Geometry g = GeometryOf(*Current());
  ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
  CallingReceiver receiver;
  ResultCode nested = Failed;
  receiver.call = [&] {
    switch (GetParam()) {
      case Nested::Stop: nested = camera->StopAcquisition(); break;
      case Nested::Uninitialize: nested = camera->Uninitialize(); break;
      case Nested::UnansweredTemperature:
        // The read and its resend go unanswered; the camera answers what comes after them.
        Silence(1000, 2);
        [[fallthrough]];
      case Nested::Temperature: {
        double degrees = 0;
        nested = camera->GetTemperatureCtrl()->GetTemperature(0, &degrees);
        break;
      }
      case Nested::Unregister: camera->UnregisterSignalReceiver(&receiver); nested = Ok; break;
      case Nested::Setter: nested = camera->SetSettings(Current()); break;
      case Nested::Frame: {
        std::vector<std::uint16_t> memory;
        nested = Acquire(g.width, g.height, memory);
        break;
      }
    }
  };
  auto registering = std::async(std::launch::async, [&] { return camera->RegisterSignalReceiver(&receiver); });
  ASSERT_EQ(registering.wait_for(60s), std::future_status::ready) << "the registration waits for itself";
  EXPECT_EQ(registering.get(), Ok);
  if (GetParam() == Nested::UnansweredTemperature) {
    EXPECT_NE(nested, Ok);
  } else {
    EXPECT_EQ(nested, Ok) << DebuggerOutput();
  }
  if (GetParam() == Nested::Uninitialize) {
    ASSERT_EQ(camera->Initialize(), Ok) << DebuggerOutput();
  }
  if (GetParam() != Nested::Stop && GetParam() != Nested::Uninitialize) {
    std::vector<std::uint16_t> memory;
    EXPECT_EQ(Acquire(g.width, g.height, memory), Ok) << DebuggerOutput();
    EXPECT_EQ(camera->StopAcquisition(), Ok);
  }
  auto& hidden = dynamic_cast<CVRN_CrestCamera&>(*camera).Hidden();
  hidden.WriteTriggerMode(true);
  receiver.event.reset();
  hidden.ExecuteCommand("TriggerSoftware", false);
  EXPECT_TRUE(receiver.event.wait(10s)) << DebuggerOutput();
  hidden.WriteTriggerMode(false);
  camera->UnregisterSignalReceiver(&receiver);
  EXPECT_EQ(camera->Uninitialize(), Ok);
  ExpectOpensAndStreams();
}

INSTANTIATE_TEST_SUITE_P(Models, NestedCall,
                         ::testing::Values(Nested::Stop, Nested::Uninitialize, Nested::Temperature,
                                           Nested::UnansweredTemperature, Nested::Unregister, Nested::Setter,
                                           Nested::Frame),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
