// The RB/TK cameras through the plug-in's factories and the quvi stand-in:
// opening, modes, processed and raw frames, the one-shot white balance and
// the factories' processors.
#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "factories.h"
#include "frame_processor.h"
#include "rbtk_camera.h"
#include "rbtk_modes.h"
#include "rbtk_settings.h"
#include "test_frames.h"

namespace {

using namespace cmostest;
using namespace cmos;
using namespace kvi::cdk;
using namespace std::chrono_literals;

using Bgr = BgrFrame;

class RbTkCameraTest : public ModelTest {
 protected:
  void Open() { OpenModel(L"TK310", quvi::SensorSetup(45)); }
  CVRNCamera& Vrn() { return dynamic_cast<CVRNCamera&>(*camera); }
  std::shared_ptr<CVRNSettings> Current() { return std::dynamic_pointer_cast<CVRNSettings>(Settings()); }
  std::int32_t BalanceState() {
    std::int32_t s = 0;
    camera->GetAcquisitionState(&s);
    return s;
  }
  // Sets the exposure, the correction values and a one-shot request, and applies them.
  void RequestBalance(double exposureMs, double red, double green, double blue) {
    auto s = Current();
    ASSERT_EQ(s->SetExposureTime(static_cast<std::uint64_t>(exposureMs * 1e6)), Ok);
    s->FrameCorrection().SetCorrectionValue(1, red);
    s->FrameCorrection().SetCorrectionValue(2, green);
    s->FrameCorrection().SetCorrectionValue(3, blue);
    ASSERT_EQ(s->GetWhiteBalanceSettings()->SetWhiteBalanceMode(4), Ok);
    ASSERT_EQ(camera->SetSettings(s), Ok);
    ASSERT_EQ(BalanceState(), kBalanceRunning);
  }
  // A balance started on a camera whose frames stop coming, and a frame call waiting in it.
  std::future<ResultCode> PendingBalance() {
    RequestBalance(10.0, 1.0, 1.0, 1.0);
    EXPECT_EQ(camera->StartAcquisition(), Ok);
    quvi->FailTransfers(1'000'000);
    auto pending = std::async(std::launch::async, [this] {
      Bgr out(64, 64);
      return camera->AcquireFrame(&out.frame, 100'000'000, nullptr);
    });
    EXPECT_TRUE(InFrameCall());
    return pending;
  }
  // Waits until a frame call of the kit is in progress (bounded).
  bool InFrameCall() {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      if (dynamic_cast<CCameraBase&>(*camera).State() == StateInFrameCall) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

TEST_F(RbTkCameraTest, Tk310OpensListsModesAndStreamsProcessedFrames) {
  Open();
  const auto names = ModeNames();
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "Standard mode; Binning 1; Quality Preview");
  EXPECT_EQ(names[1], "Standard mode; Binning 1; Quality Normal");
  std::uint16_t pw = 0, ph = 0;
  ASSERT_EQ(camera->GetPixelSize(&pw, &ph), Ok);
  EXPECT_EQ(pw, 3200);
  EXPECT_EQ(ph, 3200);
  for (const auto& [type, text] : std::vector<std::pair<int, std::wstring>>{{3, L"-"}, {4, L"-"}, {6, L"TK310"}}) {
    wchar_t buffer[64] = {};
    std::size_t length = 64;
    ASSERT_EQ(camera->GetInfoString(type, &length, buffer, nullptr), Ok) << type;
    EXPECT_EQ(std::wstring(buffer), text) << type;
  }

  auto s = Current();
  ASSERT_EQ(s->SetRoi(0, 0, 256, 64), Ok);
  ASSERT_EQ(s->SetExposureTime(10'000'000), Ok);
  s->FrameCorrection().SetSaturation(1.0);
  ASSERT_EQ(camera->SetSettings(s), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  for (int i = 0; i < 3; ++i) {
    Bgr out(256, 64);
    ASSERT_EQ(camera->AcquireFrame(&out.frame, 2'000'000'000, nullptr), Ok);
    // Red full, greens half, blue a quarter of the stand-in's ramp: summed over the frame.
    std::uint64_t sums[3] = {};
    for (std::size_t p = 0; p < out.memory.size(); p += 3)
      for (int c = 0; c < 3; ++c) sums[c] += out.memory[p + c];
    EXPECT_GT(sums[2], sums[1]);
    EXPECT_GT(sums[1], sums[0]);
  }
  EXPECT_EQ(camera->StopAcquisition(), Ok);
}

TEST(RbTkRoiAlignment, GrowsToQuadsAndMovesInside) {
  struct Case {
    CamRect roi, aligned;
  };
  const Case cases[] = {
      {{5, 3, 10, 5}, {4, 2, 12, 6}},    // odd start: one column more, then to four, one earlier
      {{4, 2, 8, 4}, {4, 2, 8, 4}},      // already whole quads
      {{630, 470, 16, 16}, {624, 464, 16, 16}},  // past the edge: moved, not shrunk
      {{1, 0, 3, 1}, {0, 0, 4, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(AlignRoiToQuads(c.roi, 4, 640, 480), c.aligned) << c.roi.x;
}

TEST_F(RbTkCameraTest, RawFrameOfAnOddRoiStartsOnARedSite) {
  Open();
  auto s = Current();
  ASSERT_EQ(s->SetRoi(5, 3, 10, 5), Ok);
  ASSERT_EQ(s->SetExposureTime(10'000'000), Ok);
  ASSERT_EQ(camera->SetSettings(s), Ok);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  std::vector<std::uint8_t> raw(12 * 6, 0xFF);
  CCamFrame frame;
  frame.SetSize(12, 6);
  frame.SetBytesPerSample(1);
  frame.SetChannelCount(1);
  frame.SetLineStride(12);
  frame.SetData(raw.data(), static_cast<std::uint32_t>(raw.size()));
  ASSERT_EQ(camera->AcquireRawFrame(&frame, 2'000'000'000), Ok);
  // Red (full ramp) at even columns of even rows, blue (a quarter) at odd columns of odd rows.
  int redAboveBlue = 0;
  for (int row = 0; row < 6; row += 2)
    for (int column = 0; column < 12; column += 2)
      redAboveBlue += raw[std::size_t(row) * 12 + column] > raw[std::size_t(row + 1) * 12 + column + 1];
  EXPECT_GE(redAboveBlue, 16);
  // the ramp wraps once at most in a row
  EXPECT_NE(raw.back(), 0xFF);
}

TEST_F(RbTkCameraTest, AlmostBlackBalanceFailsAndRestoresTheGains) {
  Open();
  auto mode = std::dynamic_pointer_cast<CCameraModeBase>(Current()->GetMode(-1));
  ASSERT_NE(mode, nullptr);
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  mode->GetExposureLimits(&minimum, &maximum, &step);
  // The modes' own ceiling, and one above the factors' start value of 10.
  for (const double ceiling : {10.0, 20.0}) {
    std::memcpy(mode->ParameterBlock().data() + 96, &ceiling, sizeof ceiling);
    RequestBalance(static_cast<double>(minimum) / 1e6, 1.5, 1.0, 3.0);
    ASSERT_EQ(camera->StartAcquisition(), Ok);
    Bgr out(64, 64);
    ASSERT_EQ(camera->AcquireFrame(&out.frame, 2'000'000'000, nullptr), Ok);
    EXPECT_EQ(BalanceState(), kBalanceTooDark) << ceiling;
    double red = 1.5, green = 1.0, blue = 3.0;
    Vrn().Device().SnapGainsToList(&red, &green, &blue);
    EXPECT_EQ(Vrn().Device().HardwareGains(), (std::array<double, 3>{red, green, blue})) << ceiling;
    std::int32_t wb = -1;
    Current()->GetWhiteBalanceSettings()->GetWhiteBalanceMode(&wb);
    EXPECT_EQ(wb, 0);
    ASSERT_EQ(camera->StopAcquisition(), Ok);
  }
}

TEST_F(RbTkCameraTest, BalanceTakesTwoFramesAndStoresTheProduct) {
  Open();
  RequestBalance(10.0, 1.0, 1.0, 1.0);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  const int before = quvi->CountCalls("is_GetActiveSequenceBuffer");
  Bgr out(64, 64);
  ASSERT_EQ(camera->AcquireFrame(&out.frame, 2'000'000'000, nullptr), Ok);
  EXPECT_EQ(BalanceState(), kBalanceDone);
  EXPECT_GE(quvi->CountCalls("is_GetActiveSequenceBuffer") - before, 2);  // two frames measured
  const auto applied = Vrn().Device().HardwareGains();
  // The stand-in's blue is a quarter and its greens half of red, whatever the gains.
  const double expected[3] = {1.0, 2.0, 4.0};
  for (int c = 0; c < 3; ++c) {
    double value = 0;
    Current()->FrameCorrection().GetCorrectionValue(c + 1, &value);
    EXPECT_NEAR(value, applied[c] * expected[c], 0.1 * applied[c] * expected[c]) << c;
  }
  std::int32_t mode = -1;
  Current()->GetWhiteBalanceSettings()->GetWhiteBalanceMode(&mode);
  EXPECT_EQ(mode, 0);
}

TEST_F(RbTkCameraTest, BalanceCeilingIsTheTopOfTheModesFactorRange) {
  Open();
  auto mode = std::dynamic_pointer_cast<CCameraModeBase>(Current()->GetMode(-1));
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(ColourFactorCeiling(*mode), 10.0);
  const double lowered = 3.0;  // below the stand-in's blue factor of 4
  std::memcpy(mode->ParameterBlock().data() + 96, &lowered, sizeof lowered);
  RequestBalance(10.0, 1.0, 1.0, 1.0);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  Bgr out(64, 64);
  ASSERT_EQ(camera->AcquireFrame(&out.frame, 2'000'000'000, nullptr), Ok);
  EXPECT_EQ(BalanceState(), kBalanceAtCeiling);
}

// A too dark or too bright measurement fails the balance whatever the ceiling; the factors
// are compared with it only when measured.
TEST(RbTkBalanceFailure, DarkAndBrightFailWhateverTheCeiling) {
  struct Case {
    bool dark, bright;
    std::array<double, 3> factors;
    double ceiling;
    std::int32_t state;
  };
  const Case cases[] = {
      {true, false, {10.0, 10.0, 10.0}, 20.0, kBalanceTooDark},
      {false, true, {10.0, 10.0, 10.0}, 20.0, kBalanceTooBright},
      {true, false, {10.0, 10.0, 10.0}, 10.0, kBalanceTooDark},
      {false, false, {1.0, 2.0, 4.0}, 10.0, 0},
      {false, false, {1.0, 2.0, 4.0}, 4.0, kBalanceAtCeiling},  // at the ceiling counts
      {false, false, {1.0, 2.0, 4.0}, 3.0, kBalanceAtCeiling},
  };
  for (const auto& c : cases) {
    BalanceMeasurement m;
    m.tooDark = c.dark;
    m.tooBright = c.bright;
    m.factors = c.factors;
    EXPECT_EQ(BalanceFailure(m, c.ceiling), c.state) << c.ceiling << " " << c.dark << c.bright;
  }
}

TEST_F(RbTkCameraTest, StopDuringABalanceLeavesItIdleAndThePendingWaitReturns19) {
  Open();
  auto pending = PendingBalance();
  std::this_thread::sleep_for(300ms);  // the balance keeps waiting past its timeout
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  ASSERT_EQ(camera->StopAcquisition(), Ok);
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get(), 19u);
  EXPECT_EQ(BalanceState(), kBalanceIdle);
}

TEST_F(RbTkCameraTest, ABalanceEndsWhenTheCameraIsGone) {
  Open();
  auto pending = PendingBalance();
  quvi->Remove(id);
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(pending.get(), 1u);
  EXPECT_NE(BalanceState(), kBalanceRunning);
}

TEST_F(RbTkCameraTest, FactoriesMakeCamerasAndProcessors) {
  auto* factory = cdk_GetICameraFactory();
  for (const int kind : {kTK310, kRB210, kRB220, kTK330, kTK320, kRB240}) {
    std::shared_ptr<ICamera> a, b;
    ASSERT_EQ(factory->GetCamera(ModelName(kind), 3, a), Ok) << kind;
    std::shared_ptr<ICameraFrameProcessor> processor;
    ASSERT_EQ(factory->CreateFrameProcessor(ModelName(kind), 3, processor), Ok) << kind;
    auto* made = dynamic_cast<CFrameProcessor*>(processor.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Camera(), a);  // found through the same name and index
    EXPECT_EQ(made->Engine().Kind(), kind);
    EXPECT_NE(dynamic_cast<ISerialNumber*>(a.get()), nullptr);
  }
  // Sensor models have no processor.
  std::shared_ptr<ICameraFrameProcessor> none;
  EXPECT_EQ(factory->CreateFrameProcessor(ModelName(kQZ430), 0, none), Failed);
  EXPECT_EQ(none, nullptr);
}

// Each call of a model factory makes a camera of its own; caching belongs to GetCamera.
template <int... Kinds>
void ExpectTwoInstances() {
  (
      [] {
        CModelFactory<Kinds> factory;  // linked into the list for this scope only
        const auto first = factory.CreateCameraInstance(3);
        const auto second = factory.CreateCameraInstance(3);
        ASSERT_NE(first, nullptr) << Kinds;
        ASSERT_NE(second, nullptr) << Kinds;
        EXPECT_NE(first, second) << Kinds;
        EXPECT_EQ(first.use_count(), 1) << Kinds;
      }(),
      ...);
}

TEST_F(RbTkCameraTest, TwoCameraInstancesAreTwoObjects) {
  ExpectTwoInstances<kTK310, kRB210, kRB220, kTK330, kTK320, kRB240, kTK340>();
}

}  // namespace
