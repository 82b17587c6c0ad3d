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

}  // namespace
