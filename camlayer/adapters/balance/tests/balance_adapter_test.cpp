// The white and black balance adapters over cameras of the camera layer's test
// driver, their wrappers, and the plug-in's binder.
#include <gtest/gtest.h>

#include "balance_fakes.h"
#include "bb_adapter.h"
#include "kesa/customizations.h"
#include "kvi/cam/adapter_binder.h"
#include "monitoring/log4wv.h"
#include "oprel_fixture.h"
#include "wb_adapter.h"

namespace {

using namespace balancetest;
using namespace opreltest;

constexpr std::uint64_t kSecond = 1'000'000'000;

log4wv::IMonitoringControl* Monitoring() {
  static auto f = Bind<log4wv::ControlFunction>(log4wv::kLibraryBaseName, "Monitoring_Control");
  return f ? f() : nullptr;
}

std::vector<std::string> LinesOf(const std::string& logger) {
  std::vector<std::string> out;
  for (const auto& line : Monitoring()->Lines())
    if (line.rfind(logger, 0) == 0) out.push_back(line);
  return out;
}

struct Frame {
  explicit Frame(const ICameraSettings& settings) {
    settings.DescribeFrame(frame);
    bytes.assign(FrameImageSize(frame), 0);
    frame.data = bytes.data();
    frame.bufferSize = static_cast<std::uint32_t>(bytes.size());
  }
  CCamFrame frame;
  std::vector<std::uint8_t> bytes;
};

class Balance : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    ASSERT_NE(Monitoring(), nullptr);
    Monitoring()->Clear();
    Monitoring()->SetHierarchyPresent(true);
    SetBalanceSettingsPathForTests(folder / "kesaBalance.ini");
  }
  void TearDown() override {
    SetBalanceSettingsPathForTests({});
    SetAwbParameters(AwbParameters{});
    white.reset();
    black.reset();
    source.reset();
    camera.reset();
    LayerTest::TearDown();
  }
  // A source over the test driver's camera whose mode 0 has these features.
  void MakeSource(bool colour, const ModeFeatures& features, const TestScene& scene, bool gains = true) {
    white.reset();
    black.reset();
    source.reset();
    camera.reset();
    camera = TestCamera({TestMode{L"A", 64, 48, 8, colour}}, scene);
    std::shared_ptr<ICameraFrameProcessor> processor;
    factory->CreateFrameProcessor(processor, testDriver, kTestModel, 0);
    source = std::make_shared<FeatureSource>(camera, processor, features, gains);
  }
  std::shared_ptr<CWBalanceAdapter> White(bool colour, const ModeFeatures& features, const TestScene& scene = {},
                                          bool gains = true, bool autoWhiteBalance = false) {
    MakeSource(colour, features, scene, gains);
    // The repository outlives the test: each test names the customization it wants.
    Attach(autoWhiteBalance ? L"Tavren QZ430" : L"Oprel Test Camera");
    white = std::make_shared<CWBalanceAdapter>(source, source, nullptr, nullptr, nullptr);
    EXPECT_EQ(white->Initialize(nullptr), CamOk);
    return white;
  }
  std::shared_ptr<CBBalanceAdapter> Black(bool colour, const ModeFeatures& features, const TestScene& scene = {}) {
    MakeSource(colour, features, scene);
    black = std::make_shared<CBBalanceAdapter>(source, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(black->Initialize(nullptr), CamOk);
    return black;
  }
  void Attach(const wchar_t* model) {
    ASSERT_EQ(ICameraFeatureRepository::Get()->AttachCustomization(
                  const_cast<CDefaultCustomization*>(FindModelCustomization(model)), camera, 0),
              CamOk);
  }
  // A one-push run over the region asked of a camera with the white balance feature.
  void RequestRun(const TestScene& scene, const tRoi& region, double red = 1.0) {
    White(true, {FeatureWhiteBalance}, scene);
    auto s = white->GetSettings();
    ASSERT_EQ(s->SetChannelValue(1, red), CamOk);
    ASSERT_EQ(s->SetWhiteBalanceMode(WbOnePush, &region), CamOk);
    ASSERT_EQ(s->SetExtraValue(WbStateId, 1), CamOk);
    ASSERT_EQ(white->SetSettings(*s), CamOk);
  }
  std::int32_t Status(ICamera& c) {
    std::int32_t flags = 0;
    EXPECT_EQ(c.GetStatus(&flags, 0), CamOk);
    return flags;
  }

  std::shared_ptr<ICamera> camera;
  std::shared_ptr<adaptertest::TestAdapter> source;
  std::shared_ptr<CWBalanceAdapter> white;
  std::shared_ptr<CBBalanceAdapter> black;
};

// ---------------------------------------------------------------- white balance

TEST_F(Balance, AOnePushRunOnAGreySceneFinishesOnItsFirstEvaluation) {
  RequestRun(TestScene{128, 128, 128}, {8, 8, 32, 24});
  EXPECT_EQ(Status(*white) & wbstatus::Mask, wbstatus::Started);
  EXPECT_EQ(LinesOf("Acquisition.WhiteBalance").size(), 0u);  // a started run is told by its first frame
  ASSERT_EQ(white->StartAcquisition(), CamOk);
  Frame f(*white->GetSettings());
  ASSERT_EQ(white->AcquireFrame(f.frame, 5 * kSecond, nullptr), CamOk);
  EXPECT_EQ(white->State(), 1);
  ASSERT_EQ(white->AcquireFrame(f.frame, 5 * kSecond, nullptr), CamOk);
  EXPECT_EQ(white->State(), 2);
  EXPECT_EQ(Status(*white) & wbstatus::Mask, wbstatus::Done);
  EXPECT_EQ(white->History().Samples().size(), 1u);
  const auto lines = LinesOf("Acquisition.WhiteBalance");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Acquisition.WhiteBalance 5 Whitebalance Started");
  EXPECT_EQ(lines[1], "Acquisition.WhiteBalance 5 Whitebalance Finished / needed 1 frame(s)");
  std::uint64_t state = 0;
  EXPECT_EQ(white->GetSettings()->GetExtraValue(WbStateId, &state), CamOk);
  EXPECT_EQ(state, 2u);
  white->StopAcquisition();
}

// Runs that see nothing to balance end on their first evaluation with the start gains.
TEST_F(Balance, CancelledRunsRestoreTheStartGains) {
  struct Case {
    TestScene scene;
    tRoi region;
    std::int32_t status;
  } cases[] = {{TestScene{0, 0, 0}, {8, 8, 32, 24}, wbstatus::TooDark},
               {TestScene{128, 128, 128}, {40, 30, 32, 24}, wbstatus::Failed}};  // past 64 x 48
  for (const auto& k : cases) {
    RequestRun(k.scene, k.region, 1.5);
    ASSERT_EQ(white->StartAcquisition(), CamOk);
    Frame f(*white->GetSettings());
    for (int i = 0; i < 2; ++i) ASSERT_EQ(white->AcquireFrame(f.frame, 5 * kSecond, nullptr), CamOk);
    EXPECT_EQ(white->State(), 0);
    EXPECT_EQ(Status(*white) & wbstatus::Mask, k.status);
    EXPECT_EQ(white->WorkingGains(), (Gains{1.5, 1.0, 1.0}));
    EXPECT_EQ(LinesOf("Acquisition.WhiteBalance").back(), "Acquisition.WhiteBalance 5 Whitebalance Switched off");
    white->StopAcquisition();
  }
}

TEST_F(Balance, StoppingDuringARunEndsItSilently) {
  RequestRun(TestScene{128, 128, 128}, {8, 8, 32, 24});
  ASSERT_EQ(white->StartAcquisition(), CamOk);
  const auto before = Monitoring()->Lines().size();
  ASSERT_EQ(white->StopAcquisition(), CamOk);
  EXPECT_EQ(white->State(), 0);
  EXPECT_EQ(Monitoring()->Lines().size(), before);
}

TEST_F(Balance, ContinuousBalanceFollowsTheRawFrames) {
  White(true, {FeatureWhiteBalance}, TestScene{100, 200, 50}, true, true);
  std::int32_t mask = 0;
  ASSERT_EQ(white->GetMode(0)->GetWhiteBalanceModes(&mask), CamOk);
  EXPECT_EQ(mask, 22);
  auto s = white->GetSettings();
  ASSERT_EQ(s->SetWhiteBalanceMode(WbContinuous, nullptr), CamOk);
  ASSERT_EQ(white->SetSettings(*s), CamOk);
  ASSERT_EQ(white->StartAcquisition(), CamOk);
  EXPECT_TRUE(white->HasRawBuffer());
  Frame f(*white->GetSettings());
  ASSERT_EQ(white->AcquireFrame(f.frame, 5 * kSecond, nullptr), CamOk);
  EXPECT_EQ(white->WorkingGains(), (Gains{2.0, 1.0, 4.0}));
  double red = 0;
  ASSERT_EQ(camera->GetSettings()->GetChannelValue(1, &red), CamOk);
  EXPECT_EQ(red, 2.0);
  EXPECT_EQ(Status(*white) & wbstatus::Mask, wbstatus::Done);
  // The balanced frame: the colours come out even.
  EXPECT_NEAR(f.bytes[f.bytes.size() / 2], f.bytes[f.bytes.size() / 2 + 1], 3);
  // A change of about 1 % moves the average less than 2 %: nothing is applied.
  TestDriver()->SetScene(TestScene{101, 200, 50});
  ASSERT_EQ(white->AcquireFrame(f.frame, 5 * kSecond, nullptr), CamOk);
  EXPECT_EQ(white->WorkingGains(), (Gains{2.0, 1.0, 4.0}));
  EXPECT_EQ(Status(*white) & wbstatus::Mask, wbstatus::Done);
  ASSERT_EQ(white->StopAcquisition(), CamOk);
  EXPECT_FALSE(white->HasRawBuffer());
}

TEST_F(Balance, WithoutTheFeatureTheGainsAreAppliedInSoftware) {
  White(true, {}, TestScene{100, 100, 100}, false);
  auto s = white->GetSettings();
  const tRoi region{0, 0, 8, 8};
  ASSERT_EQ(s->SetWhiteBalanceMode(WbOnePush, &region), CamOk);  // the camera has none: ours
  ASSERT_EQ(s->SetExtraValue(WbStateId, 2), CamOk);
  ASSERT_EQ(white->SetSettings(*s), CamOk);
  EXPECT_EQ(white->State(), 2);
  EXPECT_EQ(LinesOf("Acquisition.WhiteBalance").back(),
            "Acquisition.WhiteBalance 5 Whitebalance Switched on, using R: 1; G: 1; B: 1");
  ASSERT_EQ(white->StartAcquisition(), CamOk);
  Frame f(*white->GetSettings());
  ASSERT_EQ(white->AcquireFrame(f.frame, 5 * kSecond, nullptr), CamOk);
  EXPECT_EQ(f.bytes[100 * 3 + 2], 100);  // gains of 1 leave the frame alone
  // Red gain 2, kept by the adapter's settings: red samples (third of BGR) double.
  s = white->GetSettings();
  ASSERT_EQ(s->SetChannelValue(1, 2.0), CamOk);
  ASSERT_EQ(white->SetSettings(*s), CamOk);
  EXPECT_EQ(white->WorkingGains(), (Gains{2.0, 1.0, 1.0}));
  ASSERT_EQ(white->AcquireFrame(f.frame, 5 * kSecond, nullptr), CamOk);
  EXPECT_EQ(f.bytes[100 * 3 + 2], 200);
  EXPECT_EQ(f.bytes[100 * 3 + 1], 100);
  EXPECT_EQ(f.bytes[100 * 3], 100);
  white->StopAcquisition();
}

TEST_F(Balance, WrapperModesAnnounceWhatTheAdapterAdds) {
  White(true, {});
  const tCapabilities caps = white->GetMode(0)->GetFeatureFlags();
  EXPECT_TRUE(caps.FeatureFlags() & FeatureWhiteBalance);
  EXPECT_EQ(caps.Read<double>(64), 1.0);
  EXPECT_EQ(caps.MinChannelGain(), 1.0);
  EXPECT_EQ(caps.MaxChannelGain(), 10.0);
  std::int32_t mask = -1;
  White(true, {FeatureWhiteBalance});
  ASSERT_EQ(white->GetMode(0)->GetWhiteBalanceModes(&mask), CamOk);
  EXPECT_EQ(mask, 4);
  White(false, {});
  const tCapabilities mono = white->GetMode(0)->GetFeatureFlags();
  EXPECT_EQ(mono.FeatureFlags(), source->modes[0]->GetFeatureFlags().FeatureFlags());
  EXPECT_EQ(white->GetSettings()->SetExtraValue(WbStateId, 1), CamNotSupported);
}

TEST_F(Balance, WrapperSettingsKeepWhatTheSourceCannot) {
  White(true, {FeatureWhiteBalance});
  auto s = white->GetSettings();
  // State 3 is the source's business; the state stays.
  ASSERT_EQ(s->SetExtraValue(WbStateId, 3), CamOk);
  std::uint64_t state = 9;
  ASSERT_EQ(s->GetExtraValue(WbStateId, &state), CamOk);
  EXPECT_EQ(state, 0u);
  ASSERT_EQ(s->SetExtraValue(WbStateId, 1), CamOk);
  EXPECT_EQ(s->SetChannelValue(1, 1.2), CamAlreadyDone);
  // Gains of a source that holds none live in the settings.
  tWbSettingsState values;
  values.autoAllowed = false;
  CWBalanceAdapterSettings own(std::make_shared<NoGainSettings>(camera->GetSettings()), values);
  ASSERT_EQ(own.SetChannelValue(0, 1.5), CamOk);
  for (std::uint32_t c = 1; c <= 3; ++c) {
    double v = 0;
    ASSERT_EQ(own.GetChannelValue(c, &v), CamOk);
    EXPECT_EQ(v, 1.5);
  }
  EXPECT_EQ(own.SetChannelValue(5, 1.5), CamNotSupported);
  // A mode the current mode does not offer is refused.
  EXPECT_EQ(own.SetWhiteBalanceMode(WbContinuous, nullptr), CamNotSupported);
  EXPECT_EQ(own.SetWhiteBalanceMode(WbOnePush, nullptr), CamOk);
}

// ---------------------------------------------------------------- black balance

TEST(BlackLevels, TheRegionsMeanWithinTheRange) {
  std::vector<std::uint8_t> bytes(16 * 8 * 3);
  for (std::size_t i = 0; i < bytes.size(); i += 3) bytes[i] = 11, bytes[i + 1] = 12, bytes[i + 2] = 10;  // BGR
  CCamFrame f;
  f.data = bytes.data();
  f.bufferSize = static_cast<std::uint32_t>(bytes.size());
  f.bytesPerSample = 1;
  f.channels = 3;
  f.width = 16;
  f.height = 8;
  f.layout = LayoutBGR;
  BlackLevels levels{};
  ASSERT_TRUE(MeasureBlackLevels(f, {2, 2, 8, 4}, 0, 100, levels));
  EXPECT_EQ(levels, (BlackLevels{12, 12, 12, 0}));
  levels = {};
  ASSERT_TRUE(MeasureBlackLevels(f, {2, 2, 8, 4}, 20, 100, levels));
  EXPECT_EQ(levels, (BlackLevels{20, 20, 20, 0}));
  // Outside the frame or empty: the levels stay.
  EXPECT_FALSE(MeasureBlackLevels(f, {10, 2, 8, 4}, 0, 100, levels));
  EXPECT_FALSE(MeasureBlackLevels(f, {2, 2, 0, 4}, 0, 100, levels));
  EXPECT_EQ(levels, (BlackLevels{20, 20, 20, 0}));
  std::vector<std::uint8_t> mono(16 * 8, 150);
  f.data = mono.data();
  f.bufferSize = static_cast<std::uint32_t>(mono.size());
  f.channels = 1;
  f.layout = LayoutPlanar;
  ASSERT_TRUE(MeasureBlackLevels(f, {0, 0, 16, 8}, 0, 100, levels));
  EXPECT_EQ(levels[3], 100);
}

TEST_F(Balance, BlackBalanceMeasuresTheNextFrame) {
  Black(true, {}, TestScene{10, 12, 11});
  EXPECT_TRUE(Status(*black) & 0x40000);
  EXPECT_TRUE(black->GetMode(0)->GetFeatureFlags().FeatureFlags() & FeatureBlackBalance);
  auto s = black->GetSettings();
  EXPECT_EQ(s->SetExtraValue(BbStateId, 3), CamNotSupported);
  EXPECT_EQ(s->SetChannelBlackLevel(1, 5), CamAlreadyDone);
  const tRoi region{8, 8, 16, 16};
  ASSERT_EQ(s->SetBlackBalance(4, &region, 0), CamOk);
  ASSERT_EQ(s->SetExtraValue(BbStateId, 1), CamOk);
  ASSERT_EQ(black->SetSettings(*s), CamOk);
  EXPECT_EQ(black->State(), 1);
  ASSERT_EQ(black->StartAcquisition(), CamOk);
  Frame f(*black->GetSettings());
  ASSERT_EQ(black->AcquireFrame(f.frame, 5 * kSecond, nullptr), CamOk);
  black->StopAcquisition();
  EXPECT_EQ(black->State(), 2);
  const std::int32_t level = black->Levels()[0];
  EXPECT_GE(level, 11);
  EXPECT_LE(level, 13);
  const auto after = black->GetSettings();
  std::int32_t red = -1, mono = -1;
  ASSERT_EQ(after->GetChannelBlackLevel(1, &red), CamOk);
  EXPECT_EQ(red, level);
  ASSERT_EQ(after->GetChannelBlackLevel(4, &mono), CamOk);
  EXPECT_EQ(mono, 0);
  // Off: every level reads 0 until the next measurement.
  ASSERT_EQ(after->SetExtraValue(BbStateId, 0), CamOk);
  ASSERT_EQ(black->SetSettings(*after), CamOk);
  EXPECT_EQ(LinesOf("Acquisition.BlackBalance").back(), "Acquisition.BlackBalance 5 Blackbalance Switched off");
  const auto off = std::dynamic_pointer_cast<CBBalanceAdapterSettings>(black->GetSettings());
  EXPECT_EQ(off->Levels(), (BlackLevels{}));
}

// ---------------------------------------------------------------- plug-in

TEST_F(Balance, TheBinderPicksTheAdapterByItsIdentifier) {
  auto useAdapter = Bind<IAdapterBinder* (*)()>("kesaBalance", "UseAdapter");
  ASSERT_NE(useAdapter, nullptr);
  camera = TestCamera({TestMode{L"A", 64, 48, 8, true}});
  tCameraInterfaceSet in;
  in.camera = camera;
  IAdapterBinder* binder = useAdapter();
  tCameraInterfaceSet out;
  EXPECT_FALSE(binder->Bind(in, out, 11));
  EXPECT_EQ(out.camera, nullptr);
  ASSERT_TRUE(binder->Bind(in, out, 9));
  ASSERT_EQ(out.camera->Initialize(nullptr), CamOk);
  EXPECT_EQ(Status(*out.camera) & wbstatus::Mask, wbstatus::Initial);
  tCameraInterfaceSet blackSet;
  ASSERT_TRUE(binder->Bind(in, blackSet, 10));
  binder->Release();
  ASSERT_EQ(blackSet.camera->Initialize(nullptr), CamOk);
  EXPECT_TRUE(Status(*blackSet.camera) & 0x40000);
  EXPECT_FALSE(Status(*out.camera) & 0x40000);
  auto test = Bind<bool (*)(const CCamFrame&, wbtest::WBResult&, float)>(
      "kesaBalance", "_ZN6wbtest9DoAWBTestERKN3kvi3cam9CCamFrameERNS_8WBResultEf");
  EXPECT_NE(test, nullptr);
}

}  // namespace
