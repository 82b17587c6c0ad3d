// What a stop or start the camera did not finish leaves behind: the next setter, start, stop or close
// sends what is owed and answers what the camera did, and the camera streams again afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "silenceable_camera.h"

namespace {

using namespace genicamroad;

class OwedStop : public SilenceableCamera {
 protected:
  void Open(const HostCase& h) {
    ASSERT_NO_FATAL_FAILURE(OpenModel(h));
    settings = Current();
    ASSERT_EQ(camera->SetSettings(settings), Ok) << DebuggerOutput();
    region = settings->Clone();
    ASSERT_EQ(region->SetRoi(0, 0, 640, 480), Ok);
  }
  ResultCode Frame(const ICameraSettings& s) {
    const Geometry g = GeometryOf(s);
    std::vector<std::uint16_t> memory;
    return Acquire(g.width, g.height, memory);
  }
  std::shared_ptr<ICameraSettings> settings, region;
};

// The camera refuses the start's command after its stream started and its parameters were locked:
// the start fails, and the camera takes a new region, starts and streams with it.
TEST_F(OwedStop, AStartTheCameraRefusesLeavesItFreeForTheNextSetterAndStart) {
  ASSERT_NO_FATAL_FAILURE(Open(kHostCases[0]));
  ASSERT_EQ(u3vsim_fault(id, "fail_register=0x20002C", 1), 0);  // AcquisitionStart
  EXPECT_EQ(camera->StartAcquisition(), Failed) << DebuggerOutput();
  EXPECT_EQ(camera->SetSettings(region), Ok) << DebuggerOutput();
  ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
  EXPECT_EQ(Frame(*region), Ok) << DebuggerOutput();
  EXPECT_EQ(camera->StopAcquisition(), Ok);
  EXPECT_EQ(camera->Uninitialize(), Ok) << DebuggerOutput();
  ExpectOpensAndStreams();
}


// A stop the camera left unanswered, and the camera is still silent at the close: the close sends
// the owed stop's first step, asks nothing more once it goes unanswered, and ends within two pending
// times and a second, answering the failure; once the camera answers, it opens and streams.
TEST_F(OwedStop, AStopOwedToASilentCameraEndsWithItsClose) {
  ASSERT_NO_FATAL_FAILURE(Open(kHostCases[4]));
  ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
  ASSERT_EQ(Frame(*settings), Ok) << DebuggerOutput();
  constexpr int kPendingMs = 1000;
  ASSERT_NO_FATAL_FAILURE(Silence(kPendingMs));
  EXPECT_EQ(camera->StopAcquisition(), Failed);
  const auto began = Clock::now();
  auto closing = std::async(std::launch::async, [&] { return camera->Uninitialize(); });
  const auto bound = 2 * std::chrono::milliseconds(kPendingMs) + 1s + 1500ms;
  const auto took = Within(closing, began, 2 * bound);
  EXPECT_LT(took, bound) << DebuggerOutput();
  EXPECT_EQ(closing.get(), Failed);
  Answer();
  ExpectOpensAndStreams();
}

// A stop the camera left unanswered, and then the camera is unplugged (in order or pulled) and
// plugged back before any look of the device list has noticed: its old handles are dead. The
// owed stop is not asked of them: the next call (a start, or a setter) finds the camera gone, opens
// it again, and the camera streams with the settings; the next stop and close answer 0.
struct ReturnedCase {
  bool surprise;
  bool setterFirst;
};

class OwedStopReturned : public OwedStop, public ::testing::WithParamInterface<ReturnedCase> {};

TEST_P(OwedStopReturned, TheCallAfterTheReturnOpensTheCameraAgain) {
  const ReturnedCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Open(kHostCases[0]));
  ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
  ASSERT_EQ(Frame(*settings), Ok) << DebuggerOutput();
  ASSERT_NO_FATAL_FAILURE(Silence(1000));
  EXPECT_EQ(camera->StopAcquisition(), Failed);
  Answer();
  const std::string profile = lastProfile_;
  Unplug(id, c.surprise);
  id = PlugExactly(profile);
  if (c.setterFirst) {
    EXPECT_EQ(camera->SetSettings(region), Ok) << DebuggerOutput();
  }
  ASSERT_EQ(camera->StartAcquisition(), Ok) << DebuggerOutput();
  EXPECT_EQ(Frame(c.setterFirst ? *region : *settings), Ok) << DebuggerOutput();
  EXPECT_EQ(camera->StopAcquisition(), Ok) << DebuggerOutput();
  EXPECT_EQ(camera->Uninitialize(), Ok) << DebuggerOutput();
  ExpectOpensAndStreams();
}

INSTANTIATE_TEST_SUITE_P(Models, OwedStopReturned,
                         ::testing::Values(ReturnedCase{false, false}, ReturnedCase{true, false},
                                           ReturnedCase{false, true}, ReturnedCase{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.surprise ? "Pulled" : "Removed") +
                                  (info.param.setterFirst ? "ThenASetter" : "ThenAStart");
                         });

}  // namespace
