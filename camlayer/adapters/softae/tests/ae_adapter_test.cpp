// The soft auto-exposure adapter, its settings and its controller over cameras
// of the camera layer's test driver with scripted modes.
#include <gtest/gtest.h>

#include "ae_fakes.h"
#include "ae_log.h"
#include "ae_statistics.h"
#include "kesa/customizations.h"
#include "kvi/cam/adapter_binder.h"
#include "monitoring/log4wv.h"
#include "oprel_fixture.h"
#include "platform/debug_output.h"
#include "platform/ini.h"

namespace {

using namespace aetest;
using namespace opreltest;

constexpr std::uint64_t kMs = 1'000'000;
constexpr std::uint64_t kUs = 1'000;

log4wv::IMonitoringControl* Monitoring() {
  static auto f = Bind<log4wv::ControlFunction>(log4wv::kLibraryBaseName, "Monitoring_Control");
  return f ? f() : nullptr;
}

class SoftAE : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    SetSoftAEClockForTests([this] { return now; });
    ResetSoftAELoggerForTests(false);
    iniFile = folder / "kesaSoftAE.ini";
    SetSoftAESettingsPathForTests(iniFile);
    previous = platform::setDebugOutputSink(&debugger);
  }
  void TearDown() override {
    platform::setDebugOutputSink(previous);
    SetSoftAESettingsPathForTests({});
    SetSoftAELogSwitch(false);
    ResetSoftAELoggerForTests(true);
    SetSoftAEClockForTests({});
    adapter.reset();
    source.reset();
    camera.reset();
    LayerTest::TearDown();
  }

  std::shared_ptr<CAEAdapter> Make(const std::vector<ModeTraits>& traits, const std::wstring& model = L"") {
    camera = TestCamera({TestMode{L"A", 64, 48, 8, false}});
    source = std::make_shared<NamedSource>(camera, nullptr, nullptr, nullptr, nullptr);
    source->model = model;
    for (const auto& modeTraits : traits)
      source->modes.push_back(std::make_shared<GridMode>(camera->GetMode(0), modeTraits));
    adapter = std::make_shared<CAEAdapter>(source, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(adapter->Initialize(nullptr), CamOk);
    return adapter;
  }
  void SetSource(std::uint64_t exposure, std::uint32_t usage) {
    auto s = camera->GetSettings();
    ASSERT_EQ(s->SetExposureTime(exposure, 0), CamOk);
    ASSERT_EQ(s->SetUsage(usage), CamOk);
    ASSERT_EQ(camera->SetSettings(*s), CamOk);
  }
  std::uint64_t SourceExposure() const { return camera->GetSettings()->GetExposureTime(0); }
  std::shared_ptr<CAEAdapterSettings> Settings() const {
    return std::dynamic_pointer_cast<CAEAdapterSettings>(adapter->GetSettings());
  }
  void UseLog(int on) { ASSERT_TRUE(platform::ini::writeString(iniFile, "Log", "UseLog", std::to_string(on))); }

  std::int64_t now = 1'000'000'000'000;
  std::filesystem::path iniFile;
  platform::CollectingTextSink debugger;
  platform::TextSink* previous = nullptr;
  std::shared_ptr<ICamera> camera;
  std::shared_ptr<NamedSource> source;
  std::shared_ptr<CAEAdapter> adapter;
};

// ---------------------------------------------------------------- mode table

TEST_F(SoftAE, ASourceWithItsOwnAutoExposureGetsAPassThroughTable) {
  ModeTraits automatic;
  automatic.exposureModes = 3;
  Make({ModeTraits{}, automatic});
  const auto table = adapter->Table();
  ASSERT_EQ(table->modes.size(), 2u);
  for (const auto& e : table->modes) {
    EXPECT_FALSE(e.softAE);
    EXPECT_EQ(e.sourceIndex, -1);
  }
  EXPECT_FALSE(adapter->HasController());
  EXPECT_EQ(std::dynamic_pointer_cast<CAEAdapterMode>(adapter->GetMode(1)), nullptr);
  EXPECT_EQ(adapter->GetMode(1), source->modes[1]);
  EXPECT_EQ(adapter->GetMode(2), nullptr);
  // Outside soft AE the settings forward: the source has no AE region.
  EXPECT_EQ(adapter->GetSettings()->SetAeRegion(50.0, -1, -1), CamNotSupported);
  EXPECT_EQ(adapter->GetSettings()->SetAeRegion(100.5, -1, -1), CamInvalidArgument);
}

TEST_F(SoftAE, StillOnlyModesGetALiveTwin) {
  ModeTraits still;
  still.usage = UsageStill;
  camera = TestCamera({TestMode{L"A", 64, 48, 8, false}});
  source = std::make_shared<NamedSource>(camera, nullptr, nullptr, nullptr, nullptr);
  source->modes = {std::make_shared<GridMode>(camera->GetMode(0), still),
                   std::make_shared<GridMode>(camera->GetMode(1), still)};
  adapter = std::make_shared<CAEAdapter>(source, nullptr, nullptr, nullptr, nullptr);
  // Before initialisation: the source's count, and no modes.
  EXPECT_EQ(adapter->GetModeCount(), 2u);
  EXPECT_EQ(adapter->GetMode(0), nullptr);
  ASSERT_EQ(adapter->Initialize(nullptr), CamOk);
  ASSERT_EQ(adapter->GetModeCount(), 4u);
  const std::uint32_t usage[] = {UsageStill, UsageStill, UsageLive, UsageLive};
  for (std::uint32_t i = 0; i < 4; ++i) {
    const auto mode = adapter->GetMode(i);
    ASSERT_NE(std::dynamic_pointer_cast<CAEAdapterMode>(mode), nullptr);
    EXPECT_EQ(mode->GetModeIndex(), i);
    EXPECT_EQ(mode->GetUsageFlags(), usage[i]);
    EXPECT_EQ(mode->GetSupportedExposureModes(), 3u);
    EXPECT_TRUE(mode->SupportsAutoExposure());
    EXPECT_EQ(mode->GetHistogramDescription(0, nullptr), CamPastEnd);
    // Digital gain only where frames are live.
    EXPECT_EQ(adapter->Table()->modes[i].digitalGain, i >= 2);
  }
  EXPECT_EQ(adapter->GetMode(4), nullptr);
  EXPECT_TRUE(adapter->HasController());
  EXPECT_EQ(adapter->Uninitialize(), CamOk);
  EXPECT_EQ(adapter->GetMode(0), nullptr);
  EXPECT_FALSE(adapter->HasController());
}

TEST_F(SoftAE, ModeEntriesNameTheirListsAndTargets) {
  Make({ModeTraits{}});
  const auto mode = adapter->GetMode(0);
  std::int32_t id = -1;
  CCamString name;
  const wchar_t* names[] = {L"normal", L"Average", L"Pause", L"PauseAverage"};
  for (std::uint16_t i = 0; i < 4; ++i) {
    ASSERT_EQ(mode->GetAeModeEntry(i, &id, &name), CamOk);
    EXPECT_EQ(id, i);
    EXPECT_STREQ(name.GetText(), names[i]);
  }
  EXPECT_EQ(mode->GetAeModeEntry(4, &id, &name), CamPastEnd);
  // Without a customization: the one step "0".
  ASSERT_EQ(mode->GetAeAdjustmentEntry(0, &id, &name), CamOk);
  EXPECT_EQ(id, 0);
  EXPECT_STREQ(name.GetText(), L"0");
  EXPECT_EQ(mode->GetAeAdjustmentEntry(1, &id, &name), CamPastEnd);

  struct Case {
    bool above;
    double value;
    eCamResult result;
    double expected;
  } cases[] = {{false, 30, CamOk, 1},   {false, 50, CamOk, 30},    {false, 150, CamOk, 100}, {false, 0.1, CamPastEnd, 0},
               {true, 30, CamOk, 100},  {true, 0.05, CamOk, 0.1},  {true, 1, CamOk, 30},     {true, 100, CamPastEnd, 0}};
  for (const auto& c : cases) {
    double out = 0;
    std::int16_t kind = 0;
    const eCamResult r = c.above ? mode->GetAeTargetAbove(c.value, &out, &kind) : mode->GetAeTargetBelow(c.value, &out, &kind);
    EXPECT_EQ(r, c.result) << c.above << " " << c.value;
    if (r == CamOk) {
      EXPECT_EQ(out, c.expected) << c.above << " " << c.value;
      EXPECT_EQ(kind, 3);
    }
  }
}

// ---------------------------------------------------------------- settings

TEST_F(SoftAE, SettingsAnswerTheAutoExposureValues) {
  Make({ModeTraits{}});
  auto s = Settings();
  ASSERT_NE(s, nullptr);
  struct Case {
    std::uint32_t id;
    std::int64_t value;
    eCamResult result;
    std::uint64_t reads;
  } cases[] = {{7, 4, CamInvalidArgument, 0}, {7, 3, CamOk, 3},       {13, 850, CamOk, 850},
               {13, -1, CamInvalidArgument, 850}, {12, -5, CamInvalidArgument, 1'000'000'000},
               {12, 500 * kMs, CamOk, 500 * kMs}, {20, 40 * kMs, CamOk, 40 * kMs}, {19, 1, CamOk, 1},
               {19, 0, CamOk, 0},             {23, -1, CamOk, 4294967295u}};
  for (const auto& c : cases) {
    EXPECT_EQ(s->SetExtraValue(c.id, static_cast<std::uint64_t>(c.value)), c.result) << c.id << " " << c.value;
    std::uint64_t out = 0;
    EXPECT_EQ(s->GetExtraValue(c.id, &out), CamOk);
    EXPECT_EQ(out, c.reads) << c.id << " " << c.value;
  }
  // Without a customization only the step 0 exists.
  EXPECT_EQ(s->SetAeAdjustment(0), CamOk);
  EXPECT_EQ(s->SetAeAdjustment(1), CamNotAvailable);
  EXPECT_EQ(s->SetAeRegion(100.5, -1, -1), CamInvalidArgument);
  EXPECT_EQ(s->SetAeRegion(-0.5, -1, -1), CamInvalidArgument);
  EXPECT_EQ(s->SetAeRegion(25.0, 10, 12), CamOk);
  double area = 0;
  std::int32_t kind = 0, x = 0, y = 0;
  EXPECT_EQ(s->GetAeRegion(&area, &kind, &x, &y), CamOk);
  EXPECT_EQ(area, 25.0);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 12);
  // A quarter of 64 x 48 is a square of 28, moved inside the frame.
  EXPECT_EQ(s->GetAeRegionRect(), (tRoi{0, 0, 28, 28}));
  EXPECT_EQ(s->SetMeasurementEnabled(true), CamInvalidArgument);
  EXPECT_EQ(s->SetMeasurementRegion(0, 0, 8, 8), CamNotSupported);

  EXPECT_EQ(s->GetExposureMode(0), 1u);
  s->SetExposureMode(2, 0);
  EXPECT_EQ(s->GetExposureMode(0), 2u);
  s->SetExposureMode(1, 0);
  EXPECT_EQ(s->GetExposureMode(0), 1u);
  EXPECT_EQ(s->State().state, 2u);

  s->SetPeakMetering(true);
  s->SetPeakTarget(0.75);
  const auto clone = std::dynamic_pointer_cast<CAEAdapterSettings>(s->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(clone->PeakMetering());
  EXPECT_EQ(clone->PeakTarget(), 0.75);
  EXPECT_EQ(clone->Parameters().targetLevel, 0.85);
  EXPECT_EQ(clone->Parameters().metering, 3);
}

TEST_F(SoftAE, ForeignSettingsAreRefused) {
  Make({ModeTraits{}});
  adaptertest::PlainSettings foreign(camera->GetSettings());
  EXPECT_EQ(adapter->SetSettings(foreign), CamWrongKind);
  EXPECT_EQ(adapter->SetSettings(*camera->GetSettings()), CamWrongKind);
}

TEST_F(SoftAE, TheLiveLimitFoldsTheGainIntoTheExposure) {
  Make({ModeTraits{}});
  auto s = Settings();
  ASSERT_EQ(s->SetExtraValue(19, 1), CamOk);
  ASSERT_EQ(s->SetExtraValue(20, 40 * kMs), CamOk);
  ASSERT_EQ(s->SetExposureTime(80 * kMs, 0), CamOk);
  ASSERT_EQ(adapter->SetSettings(*s), CamOk);
  EXPECT_EQ(SourceExposure(), 40 * kMs);
  EXPECT_EQ(adapter->GetAdapterSettings()->GetAeGain(), 2.0);
  const auto folded = Settings();
  EXPECT_EQ(folded->GetExposureTime(0), 80 * kMs);
  EXPECT_EQ(folded->GetAeGain(), 1.0);
  // Below the limit the gain goes back to 1.
  ASSERT_EQ(folded->SetExposureTime(30 * kMs, 0), CamOk);
  ASSERT_EQ(adapter->SetSettings(*folded), CamOk);
  EXPECT_EQ(SourceExposure(), 30 * kMs);
  EXPECT_EQ(adapter->GetAdapterSettings()->GetAeGain(), 1.0);
}

TEST_F(SoftAE, WithoutAProjectionModeEveryFrameIsAnError) {
  Make({ModeTraits{}});
  auto s = Settings();
  s->SetExposureMode(2, 0);
  ASSERT_EQ(s->SetExtraValue(23, ~0ull), CamOk);
  ASSERT_EQ(adapter->SetSettings(*s), CamOk);
  ASSERT_EQ(adapter->StartAcquisition(), CamOk);
  std::vector<std::uint8_t> pixels(64 * 48);
  for (int i = 0; i < 2; ++i) {
    CCamFrame frame;
    ASSERT_EQ(adapter->GetSettings()->DescribeFrame(frame), CamOk);
    frame.data = pixels.data();
    frame.bufferSize = static_cast<std::uint32_t>(pixels.size());
    ASSERT_EQ(adapter->AcquireFrame(frame, 5'000 * kMs, nullptr), CamOk);
    EXPECT_EQ(adapter->Status(), aeflags::Error);
    std::int32_t flags = 0;
    EXPECT_EQ(adapter->GetStatus(&flags, 0), CamOk);
    EXPECT_EQ(flags & 0x20000, 0x20000);
  }
  EXPECT_EQ(adapter->StopAcquisition(), CamOk);
  EXPECT_EQ(adapter->Status(), 0u);
}

TEST_F(SoftAE, FramesAreMeasuredAndTheExposureFollows) {
  Make({ModeTraits{}});
  SetSource(20 * kMs, UsageStill);
  // The test driver's monochrome frames hold 100 at 20 ms, far below the target.
  auto s = Settings();
  s->SetExposureMode(2, 0);
  ASSERT_EQ(adapter->SetSettings(*s), CamOk);
  ASSERT_EQ(adapter->StartAcquisition(), CamOk);
  std::vector<std::uint8_t> pixels(64 * 48);
  CCamFrame frame;
  ASSERT_EQ(adapter->GetSettings()->DescribeFrame(frame), CamOk);
  frame.data = pixels.data();
  frame.bufferSize = static_cast<std::uint32_t>(pixels.size());
  ASSERT_EQ(adapter->AcquireFrame(frame, 5'000 * kMs, nullptr), CamOk);
  ASSERT_NE(adapter->Histogram(), nullptr);
  EXPECT_EQ(adapter->Histogram()->GetKind(), 0u);
  EXPECT_EQ(adapter->Status() & (aeflags::Dark | aeflags::ExposureChange | aeflags::StepRan),
            aeflags::Dark | aeflags::ExposureChange | aeflags::StepRan);
  EXPECT_GT(SourceExposure(), 20 * kMs);
  std::int32_t flags = 0;
  adapter->GetStatus(&flags, 0);
  EXPECT_EQ(flags & 0x4400, 0x4400);
  adapter->StopAcquisition();
}

// ---------------------------------------------------------------- controller

TEST_F(SoftAE, AdjustJudgesTheRatioAgainstTheGrid) {
  Make({ModeTraits{}});
  SetSource(20 * kMs, UsageStill);
  CAEController c(*adapter, tAEParameters{});
  struct Case {
    std::uint32_t peak;
    std::uint32_t flags;
    std::uint64_t exposure;
  } cases[] = {
      {246, aeflags::Good, 20 * kMs},                                       // 247 / 246: within 0.01
      {240, aeflags::Dark | aeflags::ExposureChange, 20'580 * kUs},         // 1.029
      {60, aeflags::Dark | aeflags::ExposureChange, 82'330 * kUs},          // 4.117
  };
  for (const auto& k : cases) {
    HandHistogram h(0, 1, 256);
    h.Set(k.peak / 2, 10000).Set(k.peak, 10);
    auto s = adapter->GetAdapterSettings();
    auto n = std::dynamic_pointer_cast<CAEAdapterSettings>(s->Clone());
    EXPECT_EQ(c.Adjust(h, *s, 0, *n), k.flags) << k.peak;
    EXPECT_EQ(n->GetExposureTime(0), k.exposure) << k.peak;
    EXPECT_EQ(SourceExposure(), 20 * kMs);
  }
}

TEST_F(SoftAE, ExposureLimitsAreFlagged) {
  Make({ModeTraits{}});
  tAEParameters p;
  CAEController c(*adapter, p);
  std::uint32_t result = 0;
  // Far too dark at 500 ms: cut at the maximum exposure of 1 s.
  SetSource(500 * kMs, UsageStill);
  HandHistogram dark(0, 1, 256);
  dark.Set(60, 10000);
  EXPECT_TRUE(c.Step(dark, 0, &result));
  EXPECT_EQ(result, aeflags::Dark | aeflags::TooDark | aeflags::ExposureChange | aeflags::StepRan);
  EXPECT_EQ(SourceExposure(), 1000 * kMs);
  // Saturated at 200 us: the projection mode's 100 us minimum is not enough.
  SetSource(200 * kUs, UsageStill);
  HandHistogram bright(0, 1, 256);
  bright.Set(255, 10000);
  EXPECT_TRUE(c.Step(bright, 0, &result));
  EXPECT_EQ(result, aeflags::Bright | aeflags::TooBright | aeflags::ExposureChange | aeflags::StepRan);
  EXPECT_EQ(SourceExposure(), 100 * kUs);
  // No usable histogram, and no projection mode: errors, nothing changed.
  HandHistogram empty(0, 1, 256);
  EXPECT_FALSE(c.Step(empty, 0, &result));
  EXPECT_EQ(result, aeflags::Error);
  EXPECT_FALSE(c.Step(dark, 7, &result));
  EXPECT_EQ(result, aeflags::Error);
  EXPECT_EQ(SourceExposure(), 100 * kUs);
}

TEST_F(SoftAE, ThePausedMeteringActsOnTheMedianAfterThePause) {
  Make({ModeTraits{}});
  SetSource(20 * kMs, UsageStill);
  tAEParameters p;
  p.metering = 3;
  CAEController c(*adapter, p);
  // A mean of 123.5 against the target 247: a ratio of 2.
  HandHistogram h(1, 1, 256);
  h.Set(123, 5000).Set(124, 5000);
  std::uint32_t result = 0;
  for (const std::int64_t ms : {0, 1000, 1999}) {
    now = 1'000'000'000'000 + ms * 1'000'000;
    EXPECT_TRUE(c.Step(h, 0, &result));
    EXPECT_EQ(result & (aeflags::Pending | aeflags::ExposureChange), aeflags::Pending) << ms;
    EXPECT_EQ(SourceExposure(), 20 * kMs);
  }
  now = 1'000'000'000'000 + 2000 * 1'000'000;
  EXPECT_TRUE(c.Step(h, 0, &result));
  EXPECT_EQ(result, aeflags::Dark | aeflags::ExposureChange | aeflags::StepRan);
  EXPECT_EQ(SourceExposure(), 40 * kMs);
  // The next ratio starts a new run.
  EXPECT_TRUE(c.Step(h, 0, &result));
  EXPECT_EQ(result & aeflags::Pending, aeflags::Pending);
  EXPECT_EQ(SourceExposure(), 40 * kMs);
}

TEST_F(SoftAE, AlternatingRatiosNeverReleaseThePause) {
  Make({ModeTraits{}});
  CAEController c(*adapter, tAEParameters{});
  double median = 0;
  for (int i = 0; i < 20; ++i) {
    now += 1'000'000'000;
    EXPECT_FALSE(c.PauseFilter(i % 2 ? 0.5 : 2.0, median)) << i;
  }
  // One direction: the upper median of the run once 2 s passed.
  for (const double r : {1.5, 3.0, 2.0, 2.5}) {
    EXPECT_FALSE(c.PauseFilter(r, median));
    now += 600'000'000;
  }
  EXPECT_TRUE(c.PauseFilter(1.2, median));
  EXPECT_EQ(median, 2.0);
}

TEST_F(SoftAE, AfterAChangeInLiveViewTheFramesWait) {
  Make({ModeTraits{}});
  SetSource(20 * kMs, UsageLive);
  CAEController c(*adapter, tAEParameters{});
  HandHistogram h(0, 1, 256);
  h.Set(60, 10000).Set(123, 10);
  std::uint32_t result = 0;
  ASSERT_TRUE(c.Step(h, 0, &result));
  ASSERT_EQ(result & aeflags::ExposureChange, aeflags::ExposureChange);
  const std::uint64_t changed = SourceExposure();
  // Three frames to skip, then the settling time of the longer exposure.
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(c.Step(h, 0, &result));
    EXPECT_EQ(result, aeflags::Pending) << i;
  }
  now += static_cast<std::int64_t>(changed);
  EXPECT_TRUE(c.Step(h, 0, &result));
  EXPECT_EQ(result & (aeflags::Pending | aeflags::StepRan), aeflags::StepRan);
}

TEST_F(SoftAE, EvaluateOnlyChangesNothing) {
  Make({ModeTraits{}});
  SetSource(20 * kMs, UsageStill);
  CAEController c(*adapter, tAEParameters{});
  HandHistogram h(0, 1, 256);
  h.Set(60, 10000).Set(123, 10);
  std::uint32_t result = 0;
  EXPECT_TRUE(c.Evaluate(h, 0, &result));
  EXPECT_EQ(result, aeflags::Dark | aeflags::ExposureChange | aeflags::EvaluateOnly);
  EXPECT_EQ(SourceExposure(), 20 * kMs);
}

TEST_F(SoftAE, EachStepWritesItsResultLine) {
  ASSERT_NE(Monitoring(), nullptr);
  Monitoring()->Clear();
  Monitoring()->SetHierarchyPresent(true);
  ResetSoftAELoggerForTests(true);
  UseLog(1);
  Make({ModeTraits{}});
  SetSource(20 * kMs, UsageStill);
  tAEParameters p;
  p.metering = 1;
  CAEController c(*adapter, p);
  // A mean of 123.5: a ratio of 2.
  HandHistogram h(1, 1, 256);
  h.Set(123, 5000).Set(124, 5007).Set(120, 1);
  std::uint32_t result = 0;
  ASSERT_TRUE(c.Step(h, 0, &result));
  EXPECT_EQ(SourceExposure(), 40 * kMs);
  std::vector<std::string> results;
  for (const auto& line : Monitoring()->Lines())
    if (line.find("Result code") != std::string::npos) results.push_back(line);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0],
            "Acquisition.SoftAE 3 Result code: dark, AE Ratio:     2, Action: exposure change, new proj exp:         "
            "40 ms, old work exp:         20 ms, new work exp:         40 ms, old gain:     1, new gain:     1");
  EXPECT_EQ(Monitoring()->Lines()[0].rfind("Acquisition.SoftAE 2 Uncompensed histogram nUpperBound=256 ", 0), 0u);
}

TEST_F(SoftAE, WithoutMonitoringTheStepsGoToTheDebugger) {
  UseLog(1);
  Make({ModeTraits{}});
  SetSource(20 * kMs, UsageStill);
  CAEController c(*adapter, tAEParameters{});
  HandHistogram h(0, 1, 256);
  h.Set(123, 10000).Set(246, 10);
  std::uint32_t result = 0;
  ASSERT_TRUE(c.Step(h, 0, &result));
  ASSERT_TRUE(c.Step(h, 0, &result));
  EXPECT_EQ(result, aeflags::Good | aeflags::StepRan);  // an identical histogram still steps
  std::vector<std::string> results;
  for (const auto& text : debugger.texts())
    if (text.rfind("Acquisition.SoftAE: Result code: ", 0) == 0) results.push_back(text);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1], "Acquisition.SoftAE: Result code: good, AE Ratio: 1.00407, Action: none\n");
  EXPECT_EQ(results[2], "Acquisition.SoftAE: Result code: identical histogram, AE Ratio:     0, Action: none\n");

  UseLog(0);
  const std::size_t before = debugger.texts().size();
  CAEController quiet(*adapter, tAEParameters{});
  ASSERT_TRUE(quiet.Step(h, 0, &result));
  EXPECT_EQ(debugger.texts().size(), before);
}

// ---------------------------------------------------------------- evaluation

TEST_F(SoftAE, HistogramEvaluation) {
  Make({ModeTraits{}}, L"Test HV610");
  auto s = adapter->GetAdapterSettings();
  tAEParameters mean;
  mean.metering = 1;
  CAEController c(*adapter, mean);
  double ratio = 0;
  // Black level 128: a mean of 128.5 counts as 1 above it.
  HandHistogram nearBlack(1, 1, 256);
  nearBlack.Set(128, 500).Set(129, 500);
  ASSERT_TRUE(c.EvaluateHistogram(nearBlack, *s, ratio));
  EXPECT_EQ(ratio, 119.0);
  HandHistogram grey(1, 1, 256);
  grey.Set(200, 1000);
  ASSERT_TRUE(c.EvaluateHistogram(grey, *s, ratio));
  EXPECT_DOUBLE_EQ(ratio, 119.0 / 72.0);
  // No pixels, too many channels: no ratio.
  HandHistogram none(1, 1, 256);
  EXPECT_FALSE(c.EvaluateHistogram(none, *s, ratio));
  HandHistogram five(1, 5, 256);
  five.Set(10, 10);
  EXPECT_FALSE(c.EvaluateHistogram(five, *s, ratio));

  // Peak metering: the most frequent level at the top darkens by 1.35.
  s->SetPeakMetering(true);
  HandHistogram top(0, 3, 256);
  top.Set(255, 100).Set(10, 50);
  ASSERT_TRUE(c.EvaluateHistogram(top, *s, ratio));
  EXPECT_EQ(ratio, 0.7407407407407407);
  HandHistogram middle(0, 3, 256);
  middle.Set(200, 100).Set(10, 50);
  ASSERT_TRUE(c.EvaluateHistogram(middle, *s, ratio));
  EXPECT_DOUBLE_EQ(ratio, (255 * 0.55 - 128) / 72.0);
}

TEST_F(SoftAE, ThePeakHistorySteadiesDarkScenes) {
  Make({ModeTraits{}});
  CAEController c(*adapter, tAEParameters{});
  HandHistogram h(0, 1, 256);
  double peak = 0;
  for (int i = 0; i < 6; ++i) {
    peak = 20.0;
    c.UpdatePeakHistory(true, {10.0 + i, 0, 0, 0}, h, peak);
    EXPECT_EQ(peak, 20.0);
  }
  EXPECT_EQ(c.PeakHistorySize(), 6u);
  c.UpdatePeakHistory(true, {16.0, 0, 0, 0}, h, peak);
  EXPECT_DOUBLE_EQ(peak, (10 + 11 + 12 + 13 + 14 + 15 + 16) / 7.0);
  EXPECT_EQ(c.PeakHistorySize(), 6u);
  c.UpdatePeakHistory(false, {16.0, 0, 0, 0}, h, peak = 30.0);
  EXPECT_EQ(peak, 30.0);  // a bright scene keeps its own peak
  // Peaks a factor of 2 apart start over.
  c.UpdatePeakHistory(true, {40.0, 0, 0, 0}, h, peak);
  EXPECT_EQ(c.PeakHistorySize(), 0u);
}

}  // namespace

namespace {

using namespace aetest;
using namespace opreltest;

// The plug-in itself, over a QZ430 of the camera layer with its customization.
class SoftAEPlugIn : public SoftAE {};

TEST_F(SoftAEPlugIn, AStillSceneSettlesOnTheModelsPeakTarget) {
  auto useAdapter = Bind<IAdapterBinder* (*)()>("kesaSoftAE", "UseAdapter");
  ASSERT_NE(useAdapter, nullptr);
  IAdapterBinder* binder = useAdapter();
  ASSERT_NE(binder, nullptr);
  camera = Qz430();
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(ICameraFeatureRepository::Get()->AttachCustomization(
                const_cast<CDefaultCustomization*>(FindModelCustomization(L"Tavren QZ430")), camera, 0),
            CamOk);
  tCameraInterfaceSet in, out;
  in.camera = camera;
  EXPECT_THROW(binder->Bind(tCameraInterfaceSet{}, out, 7), std::invalid_argument);  // the wrapper catches it
  ASSERT_TRUE(binder->Bind(in, out, 7));
  binder->Release();
  auto ae = out.camera;
  ASSERT_NE(ae, nullptr);
  ASSERT_EQ(ae->Initialize(nullptr), CamOk);
  ASSERT_TRUE(ae->GetMode(0)->SupportsAutoExposure());

  auto s = ae->GetSettings();
  ASSERT_EQ(s->SetExposureMode(2, 0), CamOk);
  ASSERT_EQ(s->SetUsage(UsageStill), CamOk);
  ASSERT_EQ(s->SetRoi({1000, 800, 512, 256}), CamOk);
  ASSERT_EQ(s->SetExposureTime(2 * kMs, 0), CamOk);
  // The layer measures after its colour gains: with gains of 1 its levels are the frame's.
  for (std::uint32_t c = 1; c <= 3; ++c) ASSERT_EQ(s->SetChannelValue(c, 1.0), CamOk);
  ASSERT_EQ(ae->SetSettings(*s), CamOk);
  ASSERT_EQ(ae->StartAcquisition(), CamOk);
  CCamFrame frame;
  ASSERT_EQ(ae->GetSettings()->DescribeFrame(frame), CamOk);
  std::vector<std::uint8_t> pixels(FrameImageSize(frame));
  frame.data = pixels.data();
  frame.bufferSize = static_cast<std::uint32_t>(pixels.size());
  std::int32_t flags = 0;
  int frames = 0;
  for (; frames < 20; ++frames) {
    ASSERT_EQ(ae->AcquireFrame(frame, 5'000 * kMs, nullptr), CamOk);
    ASSERT_EQ(ae->GetStatus(&flags, 0), CamOk);
    if (flags & 0x1000) break;  // good
  }
  ae->StopAcquisition();
  ASSERT_LT(frames, 20);
  CAEHistogram h(frame, 0, 0, frame.width, frame.height);
  double highest = 0;
  for (std::uint32_t c = 0; c < 3; ++c) {
    std::uint32_t* bins = nullptr;
    std::int32_t count = 0;
    ASSERT_TRUE(h.GetChannel(c, &bins, &count, nullptr));
    double mean = 0, peak = 0;
    ASSERT_TRUE(ComputeChannelStatistics(bins, 256, 256, 0.0001, mean, peak));
    highest = std::max(highest, peak);
  }
  EXPECT_NEAR(highest / 255.0 / 0.859375, 1.0, 0.03) << highest << " after " << frames << " frames";
  ae->Uninitialize();
}

}  // namespace
