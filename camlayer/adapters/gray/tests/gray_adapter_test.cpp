// The grayscale adapter over cameras of the camera layer and scripted modes.
#include <array>
#include <cmath>
#include <cstring>

#include "fakes.h"
#include "gray_adapter.h"
#include "oprel_fixture.h"

namespace {

using namespace adaptertest;
using namespace opreltest;

constexpr std::uint64_t kSecond = 1'000'000'000;

struct Frame {
  explicit Frame(const ICameraSettings& settings, std::uint32_t layout = LayoutPlanar) {
    frame.layout = layout;
    settings.DescribeFrame(frame);
    bytes.assign(FrameImageSize(frame), 0xEE);
    frame.data = bytes.data();
    frame.bufferSize = static_cast<std::uint32_t>(bytes.size());
  }
  CCamFrame frame;
  std::vector<std::uint8_t> bytes;
};

class GrayTest : public LayerTest {
 protected:
  // A gray adapter over a test adapter whose modes have the given shapes.
  std::shared_ptr<CGrayAdapter> OverShapes(const std::vector<std::array<std::uint32_t, 4>>& shapes) {
    if (!camera) camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
    source = std::make_shared<TestAdapter>(camera, nullptr, nullptr, nullptr, nullptr);
    for (const auto& s : shapes)
      source->modes.push_back(std::make_shared<ShapedMode>(source->SourceCamera()->GetMode(0), s[0],
                                                           static_cast<std::uint16_t>(s[1]),
                                                           static_cast<std::uint16_t>(s[2]),
                                                           static_cast<std::uint16_t>(s[3])));
    auto gray = std::make_shared<CGrayAdapter>(source, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(gray->Initialize(nullptr), CamOk);
    return gray;
  }
  static std::vector<std::pair<std::uint32_t, bool>> Modes(CGrayAdapter& gray) {
    std::vector<std::pair<std::uint32_t, bool>> out;
    for (std::uint32_t i = 0; i < gray.GetModeCount(); ++i) {
      auto m = std::dynamic_pointer_cast<CGrayAdapterMode>(gray.GetMode(i));
      out.emplace_back(m->GetImageSize().width, m->IsGray());
    }
    return out;
  }
  std::shared_ptr<TestAdapter> source;
  std::shared_ptr<ICamera> camera;
};

TEST_F(GrayTest, GrayModesFollowTheColourModes) {
  auto gray = OverShapes({{LayoutBGR, 1920, 1080, 12}, {LayoutBGR, 960, 540, 12}});
  EXPECT_EQ(Modes(*gray), (std::vector<std::pair<std::uint32_t, bool>>{{1920, false}, {960, false}, {1920, true},
                                                                       {960, true}}));
  EXPECT_EQ(gray->GetMode(4), nullptr);
  const auto grayA = gray->GetMode(2);
  EXPECT_EQ(grayA->GetModeIndex(), 2u);
  EXPECT_EQ(grayA->GetPixelFormat().colorType, LayoutPlanar);
  EXPECT_EQ(grayA->GetPixelFormat().channels, 1);
  std::int32_t mask = -1;
  EXPECT_EQ(grayA->GetWhiteBalanceModes(&mask), CamOk);
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(gray->Initialize(nullptr), CamOk);  // 0 again, not the source's 15

  EXPECT_EQ(Modes(*OverShapes({{LayoutBGR, 1920, 1080, 12}, {LayoutPlanar, 960, 540, 12}, {LayoutRGB, 640, 480, 8}})),
            (std::vector<std::pair<std::uint32_t, bool>>{{1920, false}, {960, false}, {640, false}}));
  EXPECT_EQ(Modes(*OverShapes({{LayoutBGR, 1920, 1080, 12}, {0, 1920, 1080, 12}, {LayoutBGR, 960, 540, 12}})),
            (std::vector<std::pair<std::uint32_t, bool>>{{1920, false}, {1920, false}, {960, false}, {960, true}}));
}

TEST_F(GrayTest, GrayModesDescribeOneChannel) {
  auto table = std::make_shared<CameraData>();
  table->sourceIndices = {0, 0};
  table->grayFlags = {false, true};
  camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
  for (const std::uint32_t given : {3000u, 0u}) {
    auto plain = std::make_shared<PlainSettings>(camera->GetSettings());
    plain->describe = [given](CCamFrame& f) {
      f.layout = LayoutBGR;
      f.channels = 3;
      f.bytesPerSample = 1;
      f.width = 100;
      f.height = 10;
      f.lineStride = given ? 300 : 0;
      f.imageSize = given;
      return CamOk;
    };
    CGrayAdapterSettings settings(plain, 1, 0, table);
    ASSERT_EQ(settings.GetModeIndex(), 1u);
    CCamFrame f;
    ASSERT_EQ(settings.DescribeFrame(f), CamOk);
    EXPECT_EQ(f.layout, LayoutPlanar);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.lineStride, 100u);
    EXPECT_EQ(f.imageSize, 1000u);
    EXPECT_GE(settings.Slot16(), 100000);
  }
  CGrayAdapterSettings none(camera->GetSettings(), 0, 0, nullptr);
  EXPECT_EQ(none.SetModeIndex(0), CamInvalidArgument);
  EXPECT_EQ(none.GetMode(CurrentMode), nullptr);
}

TEST_F(GrayTest, Weights) {
  struct Case {
    std::uint32_t weighting;
    std::uint32_t layout;
    float first, second, third;
  };
  for (const Case c : {Case{1 + 2 + 8, LayoutBGR, 0.5f, 0.0f, 0.5f}, Case{1 + 2, LayoutRGB, 1.0f, 0.0f, 0.0f},
                       Case{1 + 2, LayoutBGR, 0.0f, 0.0f, 1.0f}, Case{0, LayoutBGR, 0.114f, 0.587f, 0.299f},
                       Case{14, LayoutRGB, 0.299f, 0.587f, 0.114f}, Case{1 + 2 + 4 + 8, LayoutRGB, 1.0f / 3, 1.0f / 3, 1.0f / 3},
                       Case{1, LayoutRGB, 0.299f, 0.587f, 0.114f}}) {  // no channel chosen: the standard weights
    float w[3];
    GrayWeights(c.weighting, c.layout, w);
    EXPECT_FLOAT_EQ(w[0], c.first) << c.weighting << " " << c.layout;
    EXPECT_FLOAT_EQ(w[1], c.second) << c.weighting;
    EXPECT_FLOAT_EQ(w[2], c.third) << c.weighting;
  }
}

TEST_F(GrayTest, FramesAndHistogramsOfAGrayMode) {
  // Blue 1600, green 800, red 400 of 4095: 8-bit 100, 50, 25.
  camera = TestCamera({TestMode{L"A", 8, 6, 12, true}}, {400, 800, 1600, false});
  source = std::make_shared<TestAdapter>(camera, nullptr, nullptr, nullptr, nullptr);
  auto gray = std::make_shared<CGrayAdapter>(source, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(gray->Initialize(nullptr), CamOk);
  ASSERT_EQ(gray->GetModeCount(), 12u);
  auto settings = gray->GetSettings();
  ASSERT_EQ(settings->SetModeIndex(6), CamOk);  // gray of mode 0
  ASSERT_EQ(settings->SetExtraValueInt(GrayWeightingId, 1 + 2 + 8, 0), CamOk);
  ASSERT_EQ(settings->SetMeasurementRegion(2, 1, 3, 2), CamOk);
  ASSERT_EQ(gray->SetSettings(*settings), CamOk);
  ASSERT_EQ(gray->StartAcquisition(), CamOk);

  Frame out(*settings);
  EXPECT_EQ(out.frame.channels, 1);
  EXPECT_EQ(out.frame.imageSize, 48u);
  ICamHistogram* kind2 = CreateHistogram(1, 256, HistogramKind2);
  ASSERT_EQ(gray->AcquireFrame(out.frame, kSecond, kind2), CamOk);
  for (std::uint8_t v : out.bytes) ASSERT_EQ(v, 63);  // (100 + 25) / 2, rounded up
  std::uint32_t* bins = nullptr;
  std::int32_t count = 0, id = 0;
  kind2->GetChannel(0, &bins, &count, &id);
  EXPECT_EQ(bins[63], 6u);  // the 3 x 2 measurement region only
  EXPECT_EQ(source->calls.back(), "AcquireFrame none");

  ICamHistogram* kind1 = CreateHistogram(3, 256, HistogramKind1);
  ASSERT_EQ(gray->AcquireFrame(out.frame, kSecond, kind1), CamOk);
  EXPECT_EQ(source->calls.back(), "AcquireFrame 1");
  kind1->GetChannel(2, &bins, &count, &id);
  EXPECT_EQ(bins[100], 48u);  // blue of the colour frame
  DeleteHistogram(kind1);
  DeleteHistogram(kind2);

  // After a stop there is no work buffer until the next settings.
  ASSERT_EQ(gray->StopAcquisition(), CamOk);
  EXPECT_EQ(gray->AcquireFrame(out.frame, kSecond, nullptr), CamNoBuffer);
  ASSERT_EQ(gray->SetSettings(*settings), CamOk);
  ASSERT_EQ(gray->StartAcquisition(), CamOk);
  EXPECT_EQ(gray->AcquireFrame(out.frame, kSecond, nullptr), CamOk);

  // A colour frame asked for in a gray mode passes through.
  Frame colour(*camera->GetSettings(), LayoutBGR);
  EXPECT_EQ(gray->AcquireFrame(colour.frame, kSecond, nullptr), CamOk);
  EXPECT_EQ(colour.bytes[0], 100);
  gray->StopAcquisition();

  // Settings of another family are refused, not cast.
  EXPECT_EQ(gray->SetSettings(*camera->GetSettings()), CamWrongKind);
  auto plain = std::make_shared<PlainSettings>(camera->GetSettings());
  EXPECT_EQ(gray->SetSettings(*plain), CamWrongKind);
}

TEST_F(GrayTest, QZ430GrayFramesAreTheWeightedColourFrames) {
  camera = Qz430();
  ASSERT_NE(camera, nullptr);
  std::shared_ptr<ICameraFrameProcessor> processor;
  factory->CreateFrameProcessor(processor, cmosDriver, L"Tavren QZ430", 0);
  auto gray = std::make_shared<CGrayAdapter>(camera, processor, nullptr, nullptr, nullptr);
  ASSERT_EQ(gray->Initialize(nullptr), CamOk);
  ASSERT_EQ(gray->GetModeCount(), 60u);
  auto colourSettings = gray->GetSettings();
  auto graySettings = colourSettings->Clone();
  ASSERT_EQ(graySettings->SetModeIndex(30), CamOk);  // gray of mode 0
  ASSERT_EQ(graySettings->GetMode(CurrentMode)->GetPixelFormat().channels, 1);
  ASSERT_EQ(gray->SetSettings(*graySettings), CamOk);
  ASSERT_EQ(gray->StartAcquisition(), CamOk);

  Frame live(*graySettings);
  ASSERT_EQ(gray->AcquireFrame(live.frame, 5 * kSecond, nullptr), CamOk);
  EXPECT_EQ(live.frame.width, 3088);
  EXPECT_EQ(live.frame.height, 2076);
  EXPECT_EQ(live.frame.channels, 1);

  // One raw frame developed both ways.
  CCamRawFrame raw;
  graySettings->DescribeRawFrame(raw);
  std::vector<std::uint8_t> rawBytes(FrameImageSize(raw));
  raw.data = rawBytes.data();
  raw.bufferSize = static_cast<std::uint32_t>(rawBytes.size());
  ASSERT_EQ(gray->AcquireRawFrame(raw, 5 * kSecond), CamOk);
  gray->StopAcquisition();
  Frame bgr(*colourSettings, LayoutBGR), mono(*graySettings);
  ASSERT_EQ(gray->ProcessFrame(raw, *colourSettings, bgr.frame), CamOk);
  ASSERT_EQ(gray->ProcessFrame(raw, *graySettings, mono.frame), CamOk);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < mono.bytes.size(); ++i) {
    const std::uint8_t* p = &bgr.bytes[3 * i];
    const float expected = 0.114f * p[0] + 0.587f * p[1] + 0.299f * p[2] + 0.5f;
    if (mono.bytes[i] != static_cast<std::uint8_t>(expected)) ++differ;
  }
  EXPECT_EQ(differ, 0u);
}

}  // namespace
