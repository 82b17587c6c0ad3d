// The RB/TK frame processors: raw correction with reference frames,
// development and cropping, conversion, and the RGGB measurement.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "cmos_fixture.h"
#include "frame_processor.h"
#include "mode_test_camera.h"
#include "platform/module.h"
#include "rbtk_settings.h"
#include "test_frames.h"

namespace {

using namespace cmostest;
using namespace cmos;
using namespace kvi::cdk;

using TestVRNCamera = TestModeCamera<Ccmosdrv::Hidden>;

// A raw frame over its own buffer.
struct RawFrame {
  RawFrame(int width, int height, int bytes) : memory(std::size_t(width) * height * bytes) {
    frame.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    frame.SetBytesPerSample(static_cast<std::uint16_t>(bytes));
    frame.SetBitsPerSample(bytes == 2 ? 12 : 8);
    frame.SetChannelCount(1);
    frame.SetLineStride(static_cast<std::uint16_t>(width * bytes));
    frame.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
  }
  std::uint16_t* Samples16() { return reinterpret_cast<std::uint16_t*>(memory.data()); }
  std::vector<std::uint8_t> memory;
  CCamRawFrame frame;
};

class Sink : public IFrameHistogram {
 public:
  explicit Sink(std::uint32_t bins, std::int32_t kind = 1) : kind_(kind), bins_(bins) {
    for (auto& c : counts) c.assign(bins, 0xABCDu);
  }
  std::int32_t GetHistogramKind() const override { return kind_; }
  std::uint32_t GetBinCount() const override { return bins_; }
  std::uint32_t GetChannelCount() const override { return 3; }
  std::uint32_t* GetChannelBins(std::int32_t channel) override { return counts[channel].data(); }
  std::uint64_t Total(int c) const { return std::accumulate(counts[c].begin(), counts[c].end(), std::uint64_t{0}); }
  std::vector<std::uint32_t> counts[3];

 private:
  std::int32_t kind_;
  std::uint32_t bins_;
};

class FrameProcessorTest : public ModelTest {
 protected:
  void TearDown() override {
    GetReferenceFrameRepository(ModelName(kind), 0)->Clear();
    processor.reset();
    if (vrn) vrn->Uninitialize();
    vrn.reset();
    ModelTest::TearDown();
  }
  void Build(std::uint32_t sensor, int modelKind) {
    kind = modelKind;
    id = quvi->AddCamera(quvi::SensorSetup(sensor));
    vrn = std::make_shared<TestVRNCamera>(kind);
    ASSERT_EQ(vrn->Initialize(), Ok);
    settings = vrn->First();
    ASSERT_TRUE(settings);
    settings->GetMode(-1)->GetImageSize(&W, &H);
    processor = std::make_unique<CFrameProcessor>(ModelName(kind), 0);
  }
  // An 8-bit copy of the current mode, made current: the readout of a camera without 12 bits.
  void UseEightBitMode() {
    auto copy = std::make_shared<CVRNMode>(*vrn->VrnMode(static_cast<int>(settings->GetModeIndex())));
    copy->SetBitDepth(8);
    copy->SetPixelFormat(3, 1, 4, 1);
    AttachVRNCapabilities(*copy);
    vrn->AddModeForTest(copy);
    ASSERT_EQ(settings->SetModeIndex(vrn->GetModeCount() - 1), Ok);
    ASSERT_EQ(ModeSampleFormat(*settings->GetMode(-1)).bits, 8);
  }
  void Store(std::uint64_t key, CCamFrame* bright, CCamFrame* dark) {
    ASSERT_EQ(GetReferenceFrameRepository(ModelName(kind), 0)->StoreReferenceFrames(key, 0, bright, dark, {}, {}),
              Ok);
  }
  void Shading(std::int32_t mode, std::uint64_t key) {
    auto shading = settings->GetShadingCorrectionSettings();
    ASSERT_EQ(shading->SetShadingMode(mode), Ok);
    ASSERT_EQ(shading->SetReferenceKey(key), Ok);
  }
  // A full-image reference frame of one value.
  std::unique_ptr<RawFrame> Reference(int bytes, std::uint16_t value) {
    auto f = std::make_unique<RawFrame>(W, H, bytes);
    if (bytes == 2) std::fill_n(f->Samples16(), std::size_t(W) * H, value);
    else std::fill(f->memory.begin(), f->memory.end(), static_cast<std::uint8_t>(value));
    return f;
  }

  int kind = 0;
  std::uint16_t W = 0, H = 0;
  std::shared_ptr<TestVRNCamera> vrn;
  std::shared_ptr<CVRNSettings> settings;
  std::unique_ptr<CFrameProcessor> processor;
};

TEST_F(FrameProcessorTest, DarkOnly12BitCorrectsOnceAndANewKeyReloads) {
  Build(91, kTK320);
  ASSERT_EQ(ModeSampleFormat(*settings->GetMode(-1)).bits, 12);
  auto dark = Reference(2, 100);
  Store(7, nullptr, &dark->frame);
  Shading(1, 7);

  RawFrame raw(W, H, 2);
  const std::uint16_t inputs[] = {50, 100, 1000, 4000, 4095};
  for (std::size_t i = 0; i < std::size(inputs); ++i) raw.Samples16()[i] = inputs[i];
  ASSERT_EQ(processor->CorrectRawFrame(settings.get(), &raw.frame), Ok);
  EXPECT_EQ(raw.frame.GetStatus() & 3, 3);
  EXPECT_TRUE(processor->HasCorrector16());
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    const double expected = std::min(std::max(inputs[i] - 100.0, 0.0) * 3500.0 / 3400.0, 4095.0);
    EXPECT_NEAR(raw.Samples16()[i], expected, 1.0) << inputs[i];
  }
  // A second call on the same frame leaves it alone.
  const std::vector<std::uint8_t> once = raw.memory;
  ASSERT_EQ(processor->CorrectRawFrame(settings.get(), &raw.frame), Ok);
  EXPECT_EQ(raw.memory, once);

  // Only the key changes: the references load again.
  auto darker = Reference(2, 200);
  Store(8, nullptr, &darker->frame);
  Shading(1, 8);
  RawFrame next(W, H, 2);
  next.Samples16()[0] = 1000;
  ASSERT_EQ(processor->CorrectRawFrame(settings.get(), &next.frame), Ok);
  EXPECT_EQ(processor->LastReferenceKey(), 8u);
  EXPECT_NEAR(next.Samples16()[0], 800.0 * 3500 / 3300, 1.0);
}

TEST_F(FrameProcessorTest, ModeZeroMarksCorrectedWithoutChangingAndNoModeFails) {
  Build(45, kTK310);
  RawFrame raw(W, H, 1);
  std::fill(raw.memory.begin(), raw.memory.end(), 77);
  ASSERT_EQ(processor->CorrectRawFrame(settings.get(), &raw.frame), Ok);
  EXPECT_EQ(raw.frame.GetStatus() & 3, 3);
  EXPECT_TRUE(std::all_of(raw.memory.begin(), raw.memory.end(), [](std::uint8_t v) { return v == 77; }));

  // Shading asked for but no references prepared: the frame stays uncorrected for the next try.
  Shading(1, 99);
  RawFrame again(W, H, 1);
  EXPECT_EQ(processor->CorrectRawFrame(settings.get(), &again.frame), Failed);
  EXPECT_EQ(again.frame.GetStatus(), 0);
}

TEST_F(FrameProcessorTest, EightBitReferencesBecomeTwelveBit) {
  Build(45, kTK310);
  UseEightBitMode();
  auto dark = Reference(1, 5), bright = Reference(1, 200);
  Store(3, &bright->frame, &dark->frame);
  Shading(3, 3);
  RawFrame raw(W, H, 1);
  ASSERT_EQ(processor->CorrectRawFrame(settings.get(), &raw.frame), Ok);
  const auto& references = processor->ReferenceBuffer();
  ASSERT_EQ(references.size(), 2u * W * H);
  EXPECT_EQ(references.front(), 5 * 16);
  EXPECT_EQ(references.back(), 200 * 16);
  EXPECT_TRUE(processor->HasCorrector8());
  EXPECT_FALSE(processor->HasCorrector16());
}

TEST_F(FrameProcessorTest, WrongSizedReferencesKeepThePreviousCorrector) {
  Build(91, kTK320);
  RawFrame small(W / 2, H, 2);
  Store(11, nullptr, &small.frame);
  Shading(1, 11);
  RawFrame raw(W, H, 2);
  EXPECT_EQ(processor->CorrectRawFrame(settings.get(), &raw.frame), Failed);
  EXPECT_FALSE(processor->HasCorrector16());
}

TEST_F(FrameProcessorTest, ConvertFrameCopiesOnlyBetweenEqualFormats) {
  Build(45, kTK310);
  BgrFrame source(8, 4), target(8, 4);
  std::iota(source.memory.begin(), source.memory.end(), std::uint8_t{0});
  const auto untouched = target.memory;
  EXPECT_EQ(processor->ConvertFrame(1, &source.frame, 2, &target.frame), InvalidArgument);
  EXPECT_EQ(target.memory, untouched);
  EXPECT_EQ(processor->ConvertFrame(2, &source.frame, 2, &target.frame), Ok);
  EXPECT_EQ(target.memory, source.memory);
}

TEST_F(FrameProcessorTest, DevelopsBayerToBgrAndCropsTheRoi) {
  Build(45, kTK310);
  UseEightBitMode();
  const int w = 64, h = 32;
  RawFrame raw(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      raw.memory[std::size_t(y) * w + x] = (y % 2 == 0) ? (x % 2 == 0 ? 200 : 100) : (x % 2 == 0 ? 100 : 40);
  const std::vector<std::uint8_t> rawCopy = raw.memory;
  BgrFrame full(w, h);
  ASSERT_EQ(processor->ProcessFrame(&raw.frame, settings.get(), &full.frame), Ok);
  const std::uint8_t* centre = full.Pixel(w / 2, h / 2);
  EXPECT_GT(centre[2], centre[1]);  // red above green
  EXPECT_GT(centre[1], centre[0]);  // green above blue

  // The same raw frame with a smaller output: the ROI's rows of the full picture.
  RawFrame raw2(w, h, 1);
  raw2.memory = rawCopy;
  raw2.frame.SetData(raw2.memory.data(), static_cast<std::uint32_t>(raw2.memory.size()));
  raw2.frame.SetPatternOffset(6, 4);
  BgrFrame part(40, 20);
  ASSERT_EQ(processor->ProcessFrame(&raw2.frame, settings.get(), &part.frame), Ok);
  for (int y = 0; y < 20; y += 7)
    for (int x = 0; x < 40; x += 9)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(part.Pixel(x, y)[c], full.Pixel(x + 6, y + 4)[c]) << x << "," << y;

  // An output that does not fit inside the raw frame is refused, untouched.
  raw2.frame.SetStatus(0);
  raw2.frame.SetPatternOffset(30, 0);
  BgrFrame tooWide(40, 20);
  const auto before = tooWide.memory;
  EXPECT_EQ(processor->ProcessFrame(&raw2.frame, settings.get(), &tooWide.frame), InvalidArgument);
  EXPECT_EQ(tooWide.memory, before);
}

TEST_F(FrameProcessorTest, DevelopsThroughTheModelsBuiltInProfile) {
  // The profiles "ICCProfiles/" holds beside the program, made as the tests are built.
  const auto folder = platform::programFolder() / "ICCProfiles";
  ASSERT_TRUE(std::filesystem::exists(folder / "KESAMT9T001-310-0.icc"));
  Build(45, kTK310);
  UseEightBitMode();
  // An output profile other than the built-in one, which the profile store does not know: the
  // built-in profile file converts into the monitor's.
  auto extended = settings->GetExtendedSettings();
  ASSERT_NE(extended, nullptr);
  std::uint8_t other[16];
  std::fill(std::begin(other), std::end(other), std::uint8_t{0x5A});
  ASSERT_EQ(extended->SetValueBlock(other), Ok);
  const int w = 64, h = 32;
  RawFrame raw(w, h, 1);
  BgrFrame out(w, h);
  // The pixel filter library's colour tests rewrite "monitor.icm" and set it aside for a moment:
  // the engine opens the profiles again with each frame until it has them.
  for (int attempt = 0; attempt < 50 && !processor->Engine().IccTransform(); ++attempt) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        raw.memory[std::size_t(y) * w + x] = (y % 2 == 0) ? (x % 2 == 0 ? 200 : 100) : (x % 2 == 0 ? 100 : 40);
    raw.frame.SetStatus(0);
    ASSERT_EQ(processor->ProcessFrame(&raw.frame, settings.get(), &out.frame), Ok);
    if (!processor->Engine().IccTransform()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(processor->Engine().IccTransform(), nullptr);
  const std::uint8_t* centre = out.Pixel(w / 2, h / 2);
  EXPECT_GT(centre[2], centre[1]);  // sRGB primaries: the colours stay in their order
  EXPECT_GT(centre[1], centre[0]);
}

TEST(FrameColorEngineTest, Tk330BlackOffsetsOnlyWithoutADarkFrame) {
  struct Case {
    int kind;
    bool dark;
    double offset;
    double gainScale;
  } cases[] = {{kTK330, false, 3.0, 255.0 / 252.0}, {kTK330, true, 0.0, 1.0}, {kTK310, false, 0.0, 1.0}};
  for (const auto& c : cases) {
    FrameColorEngine engine(c.kind);
    engine.gains = {1.5, 1.0, 2.0};
    engine.darkFramePresent = c.dark;
    engine.Update();
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(engine.Record().offsets[ch], c.offset) << c.kind << " " << c.dark;
      EXPECT_DOUBLE_EQ(engine.Record().gains[ch], engine.gains[ch] * c.gainScale) << c.kind << " " << c.dark;
    }
  }
  // A dark frame that comes later takes the offsets back off.
  FrameColorEngine engine(kTK330);
  engine.Update();
  engine.darkFramePresent = true;
  engine.Update();
  EXPECT_EQ(engine.Record().offsets[0], 0.0);
}

TEST_F(FrameProcessorTest, MeasureFrameRegionsGainsAndDepths) {
  Build(45, kTK310);
  UseEightBitMode();
  const int w = 16, h = 8;
  ASSERT_EQ(settings->SetRoi(0, 0, w, h), Ok);
  RawFrame raw(w, h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) raw.memory[std::size_t(y) * w + x] = static_cast<std::uint8_t>(x + 16 * y);

  struct Case {
    CamRect region;
    std::uint64_t red;  // red sites counted
    int firstRed;       // the smallest red value counted
  };
  const Case cases[] = {
      {{0, 0, 64, 64}, 32, 0},  // larger than the ROI: the whole ROI
      {{3, 2, 4, 2}, 3, 34},    // odd x: starts at column 2, five columns wide -> six
      {{12, 6, 8, 4}, 2, 108},  // past the frame's edge: clipped to it
  };
  for (const auto& c : cases) {
    ASSERT_EQ(settings->SetMeasurementRegion(c.region.x, c.region.y, c.region.width, c.region.height), Ok);
    Sink sink(256);
    ASSERT_EQ(processor->MeasureFrame(&raw.frame, settings.get(), &sink), Ok);
    EXPECT_EQ(sink.Total(0), c.red) << c.region.x;
    EXPECT_EQ(sink.Total(1), 2 * c.red);
    const auto first = std::find_if(sink.counts[0].begin(), sink.counts[0].end(), [](auto v) { return v != 0; });
    EXPECT_EQ(first - sink.counts[0].begin(), c.firstRed);
  }

  // A gain of 2.0 the device applied: raw 2v counts in bin v, nothing lost.
  ASSERT_EQ(settings->SetMeasurementRegion(0, 0, w, h), Ok);
  settings->CurrentVrnMode()->Parameters()->gains = {1.0f, 2.0f, 4.0f};
  ASSERT_EQ(settings->FrameCorrection().SetCorrectionValue(1, 2.5), Ok);
  double floored = 0;
  ASSERT_EQ(settings->FrameCorrection().GetCorrectionValue(5, &floored), Ok);
  ASSERT_EQ(floored, 2.0);
  std::fill(raw.memory.begin(), raw.memory.end(), 100);
  Sink gained(256);
  ASSERT_EQ(processor->MeasureFrame(&raw.frame, settings.get(), &gained), Ok);
  EXPECT_EQ(gained.counts[0][50], 32u);
  EXPECT_EQ(gained.Total(0), 32u);
  EXPECT_EQ(gained.counts[1][100], 64u);  // green kept its gain of 1

  // A sink of another kind is left untouched.
  Sink other(256, 2);
  EXPECT_EQ(processor->MeasureFrame(&raw.frame, settings.get(), &other), InvalidArgument);
  EXPECT_EQ(other.counts[0][0], 0xABCDu);
}

TEST_F(FrameProcessorTest, TwelveBitMeasurementHas4096BinsAndTk320KeepsTheRawCounts) {
  Build(91, kTK320);
  const int w = 32, h = 16;
  ASSERT_EQ(settings->SetRoi(0, 0, w, h), Ok);
  ASSERT_EQ(settings->SetMeasurementRegion(0, 0, w, h), Ok);
  settings->FrameCorrection().SetCorrectionValue(1, 2.0);
  RawFrame raw(w, h, 2);
  std::fill_n(raw.Samples16(), w * h, 4000);
  Sink sink(4096);
  ASSERT_EQ(processor->MeasureFrame(&raw.frame, settings.get(), &sink), Ok);
  EXPECT_EQ(sink.counts[0][4000], std::uint32_t(w * h / 4));
  EXPECT_EQ(sink.counts[2][4000], std::uint32_t(w * h / 4));
  EXPECT_EQ(sink.Total(1), std::uint64_t(w * h / 2));
  // A sink with room for 8-bit values only is refused rather than overrun.
  Sink small(256);
  EXPECT_EQ(processor->MeasureFrame(&raw.frame, settings.get(), &small), InvalidArgument);
}

}  // namespace
