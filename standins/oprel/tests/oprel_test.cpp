// The camera layer through its exported interface, over its test driver and cmosdrv.
#include <algorithm>
#include <cmath>
#include <random>
#include <cstring>
#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <zlib.h>

#include "kesa/customizations.h"
#include "oprel/band_threads.h"
#include "oprel_fixture.h"

namespace {

using namespace opreltest;
using namespace kvi::cam;

constexpr std::uint64_t kSecond = 1'000'000'000;

struct Buffer {
  explicit Buffer(const ICameraSettings& settings, bool raw = false) {
    if (raw) {
      EXPECT_EQ(settings.DescribeRawFrame(rawFrame), CamOk);
    } else {
      EXPECT_EQ(settings.DescribeFrame(rawFrame), CamOk);
    }
    bytes.assign(FrameImageSize(rawFrame), 0xEE);
    rawFrame.data = bytes.data();
    rawFrame.bufferSize = static_cast<std::uint32_t>(bytes.size());
  }
  std::uint32_t Sample(std::uint32_t x, std::uint32_t y, std::uint32_t k) const {
    const std::uint64_t at = PixelOffset(rawFrame, x, y) + std::uint64_t{k} * rawFrame.bytesPerSample;
    if (rawFrame.bytesPerSample == 1) return bytes[at];
    std::uint16_t v;
    std::memcpy(&v, &bytes[at], 2);
    return v;
  }
  CCamRawFrame rawFrame;
  std::vector<std::uint8_t> bytes;
};

// The first processed mode with these bytes per channel and colour space.
std::uint32_t FindMode(ICamera& camera, std::uint32_t driverFirst, std::uint16_t bytes, std::int32_t space) {
  for (std::uint32_t i = driverFirst; i < camera.GetModeCount(); ++i) {
    const auto m = camera.GetMode(i);
    std::int32_t cs = 0;
    m->GetColorSpace(&cs);
    if (m->GetPixelFormat().bytesPerChannel == bytes && cs == space) return i;
  }
  return ~0u;
}

// The raw frame of each reference group (one group per driver mode).
std::vector<CCamRawFrame> GroupReadouts(ICamera& camera, const ICameraSettings& settings) {
  std::set<std::uint16_t> groups;
  for (std::uint32_t i = 0; auto m = camera.GetMode(i); ++i) groups.insert(m->GetReferenceModeIndex());
  auto walk = settings.Clone();
  std::vector<CCamRawFrame> raws;
  for (const std::uint16_t r : groups) {
    CCamRawFrame raw;
    EXPECT_EQ(walk->SetModeIndex(r), CamOk);
    EXPECT_EQ(walk->DescribeRawFrame(raw), CamOk);
    raws.push_back(raw);
  }
  return raws;
}

// One processed frame with the settings, filled to its last byte.
Buffer OneFrame(ICamera& camera, const ICameraSettings& settings) {
  EXPECT_EQ(camera.SetSettings(settings), CamOk);
  EXPECT_EQ(camera.StartAcquisition(), CamOk);
  Buffer frame(settings);
  EXPECT_EQ(camera.AcquireFrame(frame.rawFrame, 5 * kSecond, nullptr), CamOk);
  EXPECT_NE(frame.bytes[FrameImageSize(frame.rawFrame) - 1], 0xEE);
  EXPECT_EQ(camera.StopAcquisition(), CamOk);
  return frame;
}

TEST_F(LayerTest, FactoryGivesTheHeldCameraAgain) {
  auto camera = Qz430();
  ASSERT_NE(camera, nullptr);
  std::shared_ptr<ICamera> again;
  ASSERT_EQ(factory->CreateCamera(again, cmosDriver, L"Tavren QZ430", 0), CamOk);
  EXPECT_EQ(again, camera);
  EXPECT_EQ(again->Initialize(nullptr), CamAlreadyDone);

  std::shared_ptr<ICamera> second;
  EXPECT_NE(factory->CreateCamera(second, cmosDriver, L"Tavren QZ430", 1), CamOk);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(factory->CreateCamera(second, 99, L"Tavren QZ430", 0), CamOk);

  CCamString text;
  ASSERT_EQ(camera->GetInfoString(InfoModelName, &text, 0), CamOk);
  EXPECT_STREQ(text.GetText(), L"Tavren QZ430");
  ASSERT_EQ(camera->GetInfoString(InfoDriverPath, &text, 0), CamOk);
  const std::filesystem::path path(platform::wideToUtf8(text.GetText()).value_or(""));
  EXPECT_EQ(path.filename(), platform::moduleFileName("cmosdrv"));

  // Released by every holder, it is made afresh.
  again.reset();
  camera->Uninitialize();
  camera.reset();
  ASSERT_EQ(factory->CreateCamera(camera, cmosDriver, L"Tavren QZ430", 0), CamOk);
  EXPECT_EQ(camera->Initialize(nullptr), CamOk);
  EXPECT_EQ(factory->RegisterDriver(L"cmosdrv"), CamAlreadyDone);
  EXPECT_EQ(factory->RegisterDriver(L"no-such-driver"), CamNotSupported);
}

// A driver whose cameras count as connected only once open: the layer hands
// out a camera that opens, and none where no camera opens.
TEST_F(LayerTest, ACameraConnectedOnlyWhenOpenIsHandedOutWhenItOpens) {
  TestDriver()->SetConnectedOnlyWhenOpen(true);
  std::shared_ptr<ICamera> camera, none;
  ASSERT_EQ(factory->CreateCamera(camera, testDriver, kTestModel, 0), CamOk);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->Initialize(nullptr), CamOk);  // closed again after the probe
  EXPECT_NE(factory->CreateCamera(none, testDriver, kTestModel, 1), CamOk);
  EXPECT_EQ(none, nullptr);
  camera->Uninitialize();
}

TEST_F(LayerTest, QZ430ModesFramesAndReferenceGroups) {
  auto camera = Qz430();
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->GetModeCount(), 30u);  // five driver modes, six processed modes each
  EXPECT_EQ(camera->GetMode(30), nullptr);

  const auto first = camera->GetMode(0);
  EXPECT_EQ(first->GetImageSize(), (tImageSize{3088, 2076}));
  EXPECT_EQ(first->GetPixelFormat(), (tPixelFormat{LayoutBGR, 0, 3, 1, 8}));
  EXPECT_EQ(first->GetUsageFlags(), UsageLive | UsageStill);
  EXPECT_FALSE(first->SupportsAutoExposure());
  const auto deep = camera->GetMode(FindMode(*camera, 0, 2, 5));
  EXPECT_EQ(deep->GetPixelFormat(), (tPixelFormat{LayoutBGR, 0, 3, 2, 10}));
  EXPECT_EQ(deep->GetReferenceModeIndex(), 0);
  EXPECT_EQ(first->GetFeatureFlags().FeatureFlags(), 0x1EF1u);  // the driver's parameter block
  EXPECT_EQ(first->GetFeatureFlags().MaxChannelGain(), 10.0);

  // One reference group per driver mode; its raw frames are the driver's readouts.
  auto settings = camera->GetSettings();
  ASSERT_NE(settings, nullptr);
  const auto raws = GroupReadouts(*camera, *settings);
  ASSERT_EQ(raws.size(), 5u);
  std::vector<std::pair<int, int>> sizes;
  std::uint64_t total = 0;
  for (const CCamRawFrame& raw : raws) {
    EXPECT_EQ(raw.bytesPerSample, 2);
    EXPECT_EQ(raw.significantBits, 10u);
    sizes.emplace_back(raw.width, raw.height);
    total += FrameImageSize(raw);
  }
  // The Full-HD mode reads out 2880 x 1620; the 2 x 2 modes read their whole
  // 1038 lines: rounding them onto the driver's four-line grid would ask the
  // camera for lines past the image.
  const std::vector<std::pair<int, int>> expected{{3088, 2076}, {2072, 2072}, {1544, 1038}, {1544, 1038}, {2880, 1620}};
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(total, 37'149'632u);

  // Processed frames of the full-resolution mode.
  const auto frame = OneFrame(*camera, *settings);
  EXPECT_EQ(frame.rawFrame.width, 3088);
  EXPECT_EQ(frame.rawFrame.height, 2076);
  EXPECT_EQ(frame.rawFrame.layout, LayoutBGR);
}

TEST_F(LayerTest, QZ460FramesAndReadouts) {
  auto camera = SensorCamera(L"Tavren QZ460", quvi::SensorSetup(575));
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->GetModeCount(), 36u);  // six driver modes, six processed modes each
  auto settings = camera->GetSettings();
  const auto raws = GroupReadouts(*camera, *settings);
  ASSERT_EQ(raws.size(), 6u);
  std::uint64_t total = 0;
  for (const CCamRawFrame& raw : raws) {
    EXPECT_EQ(raw.bytesPerSample, 2);
    total += FrameImageSize(raw);
  }
  // Every readout is its mode's image: 3158 x 9008 samples of two bytes in all.
  EXPECT_EQ(total, 56'894'528u);

  const auto frame = OneFrame(*camera, *settings);
  EXPECT_EQ(frame.rawFrame.width, 4104);
  EXPECT_EQ(frame.rawFrame.height, 2174);
  EXPECT_EQ(frame.rawFrame.layout, LayoutBGR);
}

TEST_F(LayerTest, QZ430MDeliversGrayFrames) {
  auto camera = SensorCamera(L"Tavren QZ430M", quvi::SensorSetup(566, 1807));
  ASSERT_NE(camera, nullptr);
  const auto frame = OneFrame(*camera, *camera->GetSettings());
  EXPECT_EQ(frame.rawFrame.channels, 1);
  EXPECT_EQ(frame.rawFrame.width, 3088);
}

TEST_F(LayerTest, StoredHotPixelCountOfAnIdleCamera) {
  auto count = Bind<int (*)(void*, int*)>("cmosdrv", "VRNGetStoredHotPixelCount");
  ASSERT_NE(count, nullptr);
  // A 12-entry record in the camera's user memory: header (tag, counter, count, 0, key, CRC-32, 0), entries.
  std::vector<std::uint32_t> entries;
  for (std::uint32_t i = 0; i < 12; ++i) entries.push_back(i * 3 | (i * 5) << 16);
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(entries.data()), 12 * 4));
  const std::uint32_t header[8] = {0x27032020, 1, 12, 0, 99, 0, crc, 0};
  std::vector<std::uint8_t> record(32 + 12 * 4);
  std::memcpy(record.data(), header, 32);
  std::memcpy(record.data() + 32, entries.data(), 12 * 4);
  const auto device = Quvi()->AddCamera(quvi::SensorSetup(575, 0, "4102000009"));
  Quvi()->SetUserMemory(device, 0, record);
  std::shared_ptr<ICamera> camera;
  ASSERT_EQ(factory->CreateCamera(camera, cmosDriver, L"Tavren QZ460", 0), CamOk);
  int stored = -5;
  EXPECT_EQ(count(nullptr, &stored), 0);  // not initialised yet
  ASSERT_EQ(camera->Initialize(nullptr), CamOk);
  EXPECT_EQ(count(nullptr, &stored), 1);
  EXPECT_EQ(stored, 12);
}

TEST_F(LayerTest, DevelopsRawFramesPerModeAndSettings) {
  TestMode colour{L"Colour", 8, 6, 12, true};
  TestMode mono{L"Mono", 8, 6, 12, false};
  auto camera = TestCamera({colour, mono}, {400, 800, 1600, false});
  ASSERT_EQ(camera->GetModeCount(), 12u);
  auto settings = camera->GetSettings();
  struct Case {
    std::uint32_t mode;
    std::uint32_t blue, green, red;
  };
  // 8-bit output: level / 4095 x 255, rounded; full depth keeps the samples.
  for (const Case c : {Case{0, 100, 50, 25}, Case{3, 1600, 800, 400}, Case{6, 25, 25, 25}, Case{9, 400, 400, 400}}) {
    ASSERT_EQ(settings->SetModeIndex(c.mode), CamOk);
    ASSERT_EQ(camera->SetSettings(*settings), CamOk);
    ASSERT_EQ(camera->StartAcquisition(), CamOk);
    Buffer frame(*settings);
    ASSERT_EQ(camera->AcquireFrame(frame.rawFrame, kSecond, nullptr), CamOk);
    camera->StopAcquisition();
    const bool gray = frame.rawFrame.channels == 1;
    for (std::uint32_t y = 0; y < 6; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) {
        ASSERT_EQ(frame.Sample(x, y, 0), gray ? c.red : c.blue) << c.mode << " " << x << "," << y;
        if (!gray) {
          ASSERT_EQ(frame.Sample(x, y, 1), c.green) << c.mode;
          ASSERT_EQ(frame.Sample(x, y, 2), c.red) << c.mode;
        }
      }
  }

  // Channel gains, the region of interest and the processor alone.
  ASSERT_EQ(settings->SetModeIndex(3), CamOk);
  ASSERT_EQ(settings->SetChannelValue(1, 2.0), CamOk);
  ASSERT_EQ(settings->SetRoi({2, 1, 4, 3}), CamOk);
  EXPECT_EQ(settings->SetRoi({6, 0, 4, 3}), CamNotAvailable);
  EXPECT_EQ(settings->SetChannelValue(2, 11.0), CamNotAvailable);
  ASSERT_EQ(camera->SetSettings(*settings), CamOk);
  ASSERT_EQ(camera->StartAcquisition(), CamOk);
  Buffer raw(*settings, true);
  EXPECT_EQ(raw.rawFrame.width, 8);
  ASSERT_EQ(camera->AcquireRawFrame(raw.rawFrame, kSecond), CamOk);
  camera->StopAcquisition();
  std::shared_ptr<ICameraFrameProcessor> processor;
  ASSERT_EQ(factory->CreateFrameProcessor(processor, testDriver, kTestModel, 0), CamOk);
  Buffer out(*settings);
  EXPECT_EQ(out.rawFrame.width, 4);
  EXPECT_EQ(out.rawFrame.height, 3);
  ASSERT_EQ(processor->ProcessFrame(raw.rawFrame, *settings, out.rawFrame), CamOk);
  EXPECT_EQ(out.Sample(3, 2, 2), 800u);
  EXPECT_EQ(out.Sample(3, 2, 0), 1600u);
  auto whole = settings->Clone();
  ASSERT_EQ(whole->SetRoi({0, 0, 8, 6}), CamOk);
  Buffer wrongSize(*whole);
  EXPECT_EQ(processor->ProcessFrame(raw.rawFrame, *settings, wrongSize.rawFrame), CamInvalidArgument);
}

// The development formula written out pixel by pixel: bilinear RGGB demosaic with reflected
// edges, the layer's channel gains, saturation around the luminance, gamma, rounding.
std::vector<std::uint32_t> ReferenceDevelopment(const Buffer& raw, const Buffer& out, const tRoi& roi,
                                                std::uint32_t imageWidth, std::uint32_t imageHeight, bool colour,
                                                const double (&gain)[4], double gamma, double saturation) {
  const int w = raw.rawFrame.width, h = raw.rawFrame.height;
  const auto reflect = [](int v, int n) {
    if (v < 0) v = -v;
    if (v >= n) v = 2 * n - 2 - v;
    return std::clamp(v, 0, n - 1);
  };
  const auto at = [&](int x, int y) { return static_cast<double>(raw.Sample(reflect(x, w), reflect(y, h), 0)); };
  const double rawMax = std::ldexp(1.0, raw.rawFrame.significantBits) - 1.0;
  const double outMax = std::ldexp(1.0, out.rawFrame.significantBits) - 1.0;
  const auto level = [&](double v) {
    double n = std::clamp(v / rawMax, 0.0, 1.0);
    if (gamma != 1.0) n = std::pow(n, 1.0 / gamma);
    return static_cast<std::uint32_t>(n * outMax + 0.5);
  };
  std::vector<std::uint32_t> samples;
  for (int j = 0; j < out.rawFrame.height; ++j)
    for (int i = 0; i < out.rawFrame.width; ++i) {
      const int x = static_cast<int>(std::int64_t(roi.x + i) * w / imageWidth);
      const int y = static_cast<int>(std::int64_t(roi.y + j) * h / imageHeight);
      if (!colour) {
        samples.push_back(level(at(x, y) * gain[3]));
        continue;
      }
      const double c = at(x, y);
      const double cross = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) / 4.0;
      const double diagonal = (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1)) / 4.0;
      const double horizontal = (at(x - 1, y) + at(x + 1, y)) / 2.0;
      const double vertical = (at(x, y - 1) + at(x, y + 1)) / 2.0;
      double rgb[3];
      if (!(x & 1) && !(y & 1)) rgb[0] = c, rgb[1] = cross, rgb[2] = diagonal;
      else if ((x & 1) && (y & 1)) rgb[0] = diagonal, rgb[1] = cross, rgb[2] = c;
      else if (!(y & 1)) rgb[0] = horizontal, rgb[1] = c, rgb[2] = vertical;
      else rgb[0] = vertical, rgb[1] = c, rgb[2] = horizontal;
      for (int k = 0; k < 3; ++k) rgb[k] *= gain[k];
      if (saturation != 1.0) {
        const double l = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
        for (double& v : rgb) v = l + saturation * (v - l);
      }
      for (const int k : {2, 1, 0}) samples.push_back(level(rgb[k]));  // BGR
    }
  return samples;
}

TEST_F(LayerTest, DevelopmentFollowsTheFormulaAtEverySample) {
  TestMode colour{L"Colour", 37, 23, 12, true, 74, 46};
  TestMode mono{L"Mono", 37, 23, 12, false};
  TestMode colour8{L"Colour8", 37, 23, 8, true};
  TestMode colour12{L"Colour12", 37, 23, 12, true};
  auto camera = TestCamera({colour, mono, colour8, colour12});
  auto settings = camera->GetSettings();
  std::shared_ptr<ICameraFrameProcessor> processor;
  ASSERT_EQ(factory->CreateFrameProcessor(processor, testDriver, kTestModel, 0), CamOk);
  std::mt19937 random(7);
  struct Case {
    std::uint32_t mode;
    bool colour;
    double gamma, saturation;
    tRoi roi{3, 1, 31, 21};
  };
  // 8-bit and full-depth output, colour (the readout twice the image, and the image's own size
  // with regions at both edges and of either first column) and mono, with and without gamma
  // and saturation.
  for (const Case c : {Case{0, true, 1.0, 1.0}, Case{0, true, 2.2, 1.0}, Case{3, true, 0.45, 1.0},
                       Case{0, true, 1.8, 0.5}, Case{6, false, 2.2, 1.0}, Case{9, false, 1.0, 1.0},
                       Case{12, true, 2.2, 1.0}, Case{12, true, 1.0, 1.0, {0, 0, 37, 23}},
                       Case{18, true, 2.2, 1.0, {0, 0, 37, 23}}, Case{21, true, 1.0, 1.0, {2, 1, 35, 22}},
                       Case{21, true, 0.45, 1.0, {1, 2, 36, 21}}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " gamma " << c.gamma << " saturation " << c.saturation);
    const double gain[4] = {1.3, 1.05, 1.7, 1.1};
    ASSERT_EQ(settings->SetModeIndex(c.mode), CamOk);
    for (std::uint32_t k = c.colour ? 0 : 3; k < (c.colour ? 3u : 4u); ++k)
      ASSERT_EQ(settings->SetChannelValue(k + 1, gain[k]), CamOk);
    ASSERT_EQ(settings->SetImageParameter(ImageParameterGamma, c.gamma), CamOk);
    ASSERT_EQ(settings->SetSaturation(c.saturation), CamOk);
    const tRoi roi = c.roi;
    ASSERT_EQ(settings->SetRoi(roi), CamOk);
    Buffer raw(*settings, true);
    // Samples of the significant bits, a few of them past them (16-bit samples).
    const std::uint32_t bytes = raw.rawFrame.bytesPerSample, mask = (1u << raw.rawFrame.significantBits) - 1;
    for (std::uint32_t y = 0; y < raw.rawFrame.height; ++y)
      for (std::uint32_t x = 0; x < raw.rawFrame.width; ++x) {
        const auto v = static_cast<std::uint16_t>(random() % 97 == 0 ? 0xFFFF : random() & mask);
        std::memcpy(&raw.bytes[PixelOffset(raw.rawFrame, x, y)], &v, bytes);
      }
    Buffer out(*settings);
    ASSERT_EQ(processor->ProcessFrame(raw.rawFrame, *settings, out.rawFrame), CamOk);
    const auto expected =
        ReferenceDevelopment(raw, out, roi, 37, 23, c.colour, gain, c.gamma, c.saturation);
    std::size_t n = 0, wrong = 0;
    for (std::uint32_t y = 0; y < out.rawFrame.height; ++y)
      for (std::uint32_t x = 0; x < out.rawFrame.width; ++x)
        for (std::uint32_t k = 0; k < out.rawFrame.channels; ++k) wrong += out.Sample(x, y, k) != expected[n++];
    EXPECT_EQ(n, expected.size());
    EXPECT_EQ(wrong, 0u);
  }
}

TEST_F(LayerTest, ReadoutIsScaledToTheImage) {
  TestMode hd{L"HD", 8, 6, 8, false, 16, 12};
  auto camera = TestCamera({hd}, {10, 0, 0, true});
  auto settings = camera->GetSettings();
  CCamRawFrame raw;
  ASSERT_EQ(settings->DescribeRawFrame(raw), CamOk);
  EXPECT_EQ(raw.width, 16);
  EXPECT_EQ(raw.height, 12);
  EXPECT_EQ(FrameImageSize(raw), 192u);
  ASSERT_EQ(camera->SetSettings(*settings), CamOk);
  ASSERT_EQ(camera->StartAcquisition(), CamOk);
  Buffer frame(*settings);
  ASSERT_EQ(camera->AcquireFrame(frame.rawFrame, kSecond, nullptr), CamOk);
  EXPECT_EQ(frame.rawFrame.width, 8);
  EXPECT_EQ(frame.Sample(3, 2, 0), 10u + 6u + 4u);  // the readout sample at (6, 4)
}

TEST_F(LayerTest, SettingsObjects) {
  TestMode listed{L"Listed", 8, 6, 12, true};
  listed.gainList = {1.0, 1.5, 2.0, 3.0, 4.0};
  auto camera = TestCamera({TestMode{L"A", 8, 6, 12, true}, listed});
  auto settings = camera->GetSettings();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->SetModeIndex(12), CamInvalidArgument);
  ASSERT_EQ(settings->SetModeIndex(7), CamOk);
  EXPECT_EQ(settings->GetMode(CurrentMode)->GetModeIndex(), 7u);
  EXPECT_EQ(settings->GetMode(12), nullptr);

  const tParameterRange range = settings->GetMode(CurrentMode)->GetParameterRange(ParameterGain);
  ASSERT_EQ(range.kind, 3u);
  std::vector<double> values;
  for (double i = range.first; i <= range.last; i += 1.0) {
    double v = 0;
    ASSERT_EQ(settings->GetMode(CurrentMode)->GetParameterListValue(ParameterGain, i, &v), CamOk);
    values.push_back(v);
  }
  EXPECT_EQ(values, (std::vector<double>{1.0, 1.5, 2.0, 3.0, 4.0}));
  double v = 0;
  EXPECT_EQ(settings->GetMode(CurrentMode)->GetParameterListValue(ParameterGain, 5.0, &v), CamPastEnd);

  // Untyped extra values and gains of a clone are its own.
  ASSERT_EQ(settings->SetExtraValue(19, 1), CamOk);
  auto clone = settings->Clone();
  ASSERT_EQ(clone->SetExtraValue(19, 0), CamOk);
  ASSERT_EQ(clone->SetChannelValue(3, 2.5), CamOk);
  std::uint64_t extra = 9;
  ASSERT_EQ(settings->GetExtraValue(19, &extra), CamOk);
  EXPECT_EQ(extra, 1u);
  double blue = 0;
  settings->GetChannelValue(3, &blue);
  EXPECT_EQ(blue, 1.0);
  EXPECT_EQ(settings->GetExtraValue(20, &extra), CamNotSupported);
  std::int32_t typed = 5;
  EXPECT_EQ(settings->GetExtraValueInt(210, &typed, 0), CamNotSupported);

  EXPECT_EQ(settings->SetUsage(2), CamOk);
  EXPECT_EQ(settings->GetUsage(), 2u);
  EXPECT_EQ(settings->SetExposureTime(3 * kSecond, 0), CamNotAvailable);
  EXPECT_EQ(settings->SetExposureTime(20'000'000, 0), CamOk);
  EXPECT_EQ(settings->GetExposureTime(0), 20'000'000u);
  std::int32_t status = -1;
  EXPECT_EQ(camera->GetStatus(&status, 0), CamOk);
  EXPECT_EQ(status, 0);
}

TEST_F(LayerTest, Histograms) {
  // A 4 x 2 mosaic of 12-bit samples: R G R G / G B G B.
  std::vector<std::uint16_t> samples{100, 200, 101, 201, 202, 300, 203, 4095};
  CCamRawFrame raw;
  raw.data = reinterpret_cast<std::uint8_t*>(samples.data());
  raw.bufferSize = 16;
  raw.bytesPerSample = 2;
  raw.channels = 1;
  raw.width = 4;
  raw.height = 2;
  raw.significantBits = 12;
  ICamHistogram* h = CreateHistogram(3, 4096, HistogramKind1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetKind(), 1u);
  ASSERT_TRUE(CalcHistogram(raw, *h));
  std::uint32_t* bins[3] = {};
  std::int32_t count = 0, id = 0;
  for (std::uint32_t c = 0; c < 3; ++c) ASSERT_TRUE(h->GetChannel(c, &bins[c], &count, &id));
  EXPECT_EQ(count, 4096);
  EXPECT_EQ(bins[0][100] + bins[0][101], 2u);
  EXPECT_EQ(bins[1][200] + bins[1][201] + bins[1][202] + bins[1][203], 4u);
  EXPECT_EQ(bins[2][300] + bins[2][4095], 2u);
  std::uint32_t* untouched = nullptr;
  count = -1;
  EXPECT_FALSE(h->GetChannel(3, &untouched, &count, &id));
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(count, -1);

  // A BGR frame: red from the third byte; a short buffer is refused.
  std::vector<std::uint8_t> bgr{10, 20, 30, 11, 21, 31};
  CCamFrame colour;
  colour.data = bgr.data();
  colour.bufferSize = 6;
  colour.bytesPerSample = 1;
  colour.channels = 3;
  colour.width = 2;
  colour.height = 1;
  colour.layout = LayoutBGR;
  ICamHistogram* small = CreateHistogram(3, 256, HistogramKind2);
  ASSERT_TRUE(CalcHistogram(colour, *small));
  small->GetChannel(0, &bins[0], &count, &id);
  EXPECT_EQ(bins[0][30] + bins[0][31], 2u);
  colour.bufferSize = 5;
  EXPECT_FALSE(CalcHistogram(colour, *small));
  DeleteHistogram(small);
  DeleteHistogram(h);
  EXPECT_EQ(CreateHistogram(0, 256, HistogramKind1), nullptr);
}

TEST_F(LayerTest, HistogramsCountEverySampleOfEveryLayout) {
  // Frames of odd widths in every layout and depth, against the counts sample by sample: the
  // bin of a value is value x bins / 2^bits (the value itself when there are bins enough).
  struct Case {
    std::uint16_t bytes, channels;
    std::uint32_t layout, bits, histogramChannels, bins;
    std::uint64_t pattern;
  };
  std::mt19937 random(11);
  for (const Case c : {Case{1, 1, LayoutPlanar, 8, 1, 256, 0}, Case{1, 1, LayoutPlanar, 8, 2, 256, 0},
                       Case{2, 1, LayoutPlanar, 12, 1, 4096, 0},
                       Case{2, 1, LayoutPlanar, 12, 1, 100, 0}, Case{1, 1, LayoutPlanar, 8, 3, 256, 0},
                       Case{2, 1, LayoutPlanar, 12, 3, 4096, 1}, Case{2, 1, LayoutPlanar, 12, 3, 256, 2},
                       Case{1, 1, LayoutPlanar, 8, 3, 64, 3}, Case{1, 3, LayoutBGR, 8, 3, 256, 0},
                       Case{1, 3, LayoutRGB, 8, 3, 256, 0}, Case{2, 3, LayoutBGR, 12, 3, 4096, 0},
                       Case{2, 3, LayoutBGR, 16, 3, 65536, 0}, Case{1, 3, LayoutPlanar, 8, 3, 256, 0},
                       Case{1, 3, LayoutBGR, 8, 1, 256, 0}, Case{2, 3, LayoutPlanar, 12, 1, 512, 0},
                       Case{1, 3, LayoutBGR, 8, 4, 256, 0}}) {
    SCOPED_TRACE(testing::Message() << "bytes " << c.bytes << " channels " << c.channels << " layout " << c.layout
                                    << " bits " << c.bits << " histogram " << c.histogramChannels << " x " << c.bins
                                    << " pattern " << c.pattern);
    CCamRawFrame frame;
    frame.bytesPerSample = c.bytes;
    frame.channels = c.channels;
    frame.layout = c.layout;
    frame.significantBits = c.bits;
    frame.width = 37;
    frame.height = 13;
    frame.rawPattern = c.pattern;
    std::vector<std::uint8_t> bytes(FrameImageSize(frame));
    const std::uint32_t mask = (1u << c.bits) - 1;
    // Runs of one value as well as scattered ones, so neighbours often share a bin.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size(); i += c.bytes) {
      if (random() % 4 == 0) value = random() & mask;
      std::memcpy(&bytes[i], &value, c.bytes);
    }
    frame.data = bytes.data();
    frame.bufferSize = static_cast<std::uint32_t>(bytes.size());
    ICamHistogram* h = CreateHistogram(c.histogramChannels, c.bins, HistogramKind2);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(CalcHistogram(frame, *h));

    std::vector<std::vector<std::uint32_t>> expected(c.histogramChannels, std::vector<std::uint32_t>(c.bins, 0));
    const auto bin = [&](std::uint32_t v) {
      const std::uint64_t b = c.bins >= (1u << c.bits) ? v : std::uint64_t{v} * c.bins >> c.bits;
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(b, c.bins - 1));
    };
    const auto sample = [&](std::uint32_t x, std::uint32_t y, std::uint32_t k) {
      std::size_t at = PixelOffset(frame, x, y);
      if (c.layout == LayoutPlanar) at += std::size_t{k} * FrameStride(frame) * frame.height;
      else at += std::size_t{k} * c.bytes;
      std::uint32_t v = 0;
      std::memcpy(&v, &bytes[at], c.bytes);
      return v;
    };
    for (std::uint32_t y = 0; y < frame.height; ++y)
      for (std::uint32_t x = 0; x < frame.width; ++x) {
        if (c.channels == 1 && c.histogramChannels < 3) {
          ++expected[0][bin(sample(x, y, 0))];
        } else if (c.channels == 1) {
          const bool oddX = (x + (c.pattern & 1)) & 1, oddY = (y + (c.pattern >> 1 & 1)) & 1;
          ++expected[oddX && oddY ? 2 : oddX || oddY ? 1 : 0][bin(sample(x, y, 0))];
        } else {
          const std::uint32_t redAt = c.layout == LayoutBGR ? 2 : 0;
          const std::uint32_t r = sample(x, y, redAt), g = sample(x, y, 1), b = sample(x, y, 2 - redAt);
          if (c.histogramChannels < 3) {
            ++expected[0][bin((r + 2 * g + b) / 4)];
          } else {
            ++expected[0][bin(r)];
            ++expected[1][bin(g)];
            ++expected[2][bin(b)];
          }
        }
      }
    for (std::uint32_t k = 0; k < c.histogramChannels; ++k) {
      std::uint32_t* bins = nullptr;
      std::int32_t count = 0, id = 0;
      ASSERT_TRUE(h->GetChannel(k, &bins, &count, &id));
      ASSERT_EQ(count, static_cast<std::int32_t>(c.bins));
      std::size_t wrong = 0;
      for (std::uint32_t i = 0; i < c.bins; ++i) wrong += bins[i] != expected[k][i];
      EXPECT_EQ(wrong, 0u) << "channel " << k;
    }
    DeleteHistogram(h);
  }
}

TEST_F(LayerTest, HistogramOfAnAcquiredFrameIsTheDeliveredFrames) {
  TestMode colour{L"Colour", 37, 23, 12, true};
  TestMode mono{L"Mono", 37, 23, 12, false};
  auto camera = TestCamera({colour, mono}, {300, 2000, 900, true});
  auto settings = camera->GetSettings();
  struct Case {
    std::uint32_t mode, channels, bins;
  };
  // Colour and mono, 8 and 12 bits, per channel, luminance and (mono) by mosaic site.
  for (const Case c : {Case{0, 3, 256}, Case{0, 1, 256}, Case{3, 3, 4096}, Case{3, 1, 100}, Case{6, 1, 256},
                       Case{9, 1, 4096}, Case{9, 3, 512}}) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " histogram " << c.channels << " x " << c.bins);
    ASSERT_EQ(settings->SetModeIndex(c.mode), CamOk);
    ASSERT_EQ(settings->SetRoi({1, 2, 33, 19}), CamOk);
    ASSERT_EQ(camera->SetSettings(*settings), CamOk);
    ASSERT_EQ(camera->StartAcquisition(), CamOk);
    Buffer frame(*settings);
    ICamHistogram* acquired = CreateHistogram(c.channels, c.bins, HistogramKind2);
    ICamHistogram* counted = CreateHistogram(c.channels, c.bins, HistogramKind2);
    ASSERT_NE(acquired, nullptr);
    std::uint32_t* bins = nullptr;
    std::int32_t count = 0, id = 0;
    for (std::uint32_t k = 0; k < c.channels; ++k) {
      ASSERT_TRUE(acquired->GetChannel(k, &bins, &count, &id));
      std::fill(bins, bins + count, 7u);  // what the last frame left
    }
    ASSERT_EQ(camera->AcquireFrame(frame.rawFrame, kSecond, acquired), CamOk);
    camera->StopAcquisition();
    ASSERT_TRUE(CalcHistogram(frame.rawFrame, *counted));
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k < c.channels; ++k) {
      std::uint32_t* expected = nullptr;
      ASSERT_TRUE(acquired->GetChannel(k, &bins, &count, &id));
      ASSERT_TRUE(counted->GetChannel(k, &expected, &count, &id));
      EXPECT_TRUE(std::equal(bins, bins + count, expected)) << "channel " << k;
      for (std::int32_t i = 0; i < count; ++i) total += bins[i];
    }
    // Every sample counted once (once per pixel for luminance).
    const bool luminance = c.channels == 1 && frame.rawFrame.channels == 3;
    EXPECT_EQ(total, std::uint64_t{33} * 19 * (luminance ? 1 : frame.rawFrame.channels));
    DeleteHistogram(acquired);
    DeleteHistogram(counted);
  }
}

TEST_F(LayerTest, CustomizationsAttachedByModelName) {
  auto camera = Qz430();
  ASSERT_NE(camera, nullptr);
  auto* repository = ICameraFeatureRepository::Get();
  ASSERT_EQ(repository, ICameraFeatureRepository::Get());
  auto* chosen = const_cast<CDefaultCustomization*>(FindModelCustomization(L"Tavren QZ430"));
  EXPECT_EQ(repository->AttachCustomization(chosen, camera, 0), CamOk);
  EXPECT_EQ(repository->FindCustomization(L"Tavren QZ430"), chosen);
  EXPECT_EQ(repository->FindCustomization(L"Tavren QZ460"), nullptr);
  EXPECT_EQ(repository->AttachCustomization(chosen, nullptr, 0), CamInvalidArgument);
}

TEST_F(LayerTest, ReferenceRepositoryOverTheKit) {
  auto camera = TestCamera({TestMode{L"A", 8, 6, 12, false}});
  std::shared_ptr<ICameraReferenceFrameRepository> repository;
  ASSERT_EQ(factory->CreateReferenceFrameRepository(repository, testDriver, kTestModel, 0), CamOk);
  auto settings = camera->GetSettings();
  Buffer first(*settings, true), second(*settings, true);
  EXPECT_EQ(repository->StoreReferenceFrames((1ull << 32) | 1, 0, first.rawFrame, second.rawFrame, {}, {}), CamOk);
  EXPECT_EQ(repository->Reset(), CamOk);
  EXPECT_FALSE(repository->RepositorySlot2(0, 0, 0));
}

TEST_F(LayerTest, InitialisesAgainAfterExit) {
  factory.reset();
  kvi::cam::ExitOprel();
  EXPECT_EQ(GetCameraFactory(), nullptr);
  kvi::cam::InitOprel(nullptr);
  auto again = GetCameraFactory();
  ASSERT_NE(again, nullptr);
  std::vector<std::uint64_t> drivers;
  again->GetDrivers(drivers);
  EXPECT_TRUE(drivers.empty());
  EXPECT_EQ(again->RegisterDriver(L"opreltestdrv"), CamOk);
  factory = again;
  const auto log = Oprel_Control()->CallLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "RegisterDriver opreltestdrv"), 2);
}

// The layer spreads a frame's work over threads of its own; its exit ends and
// joins every one of them, so that its library can go. Work asked for after
// the exit still gets done, and the next exit ends it again.
TEST_F(LayerTest, TheExitEndsTheLayersThreads) {
  std::vector<std::uint8_t> bgr(3 * 16 * 16, 7);
  CCamFrame frame;
  frame.data = bgr.data();
  frame.bufferSize = static_cast<std::uint32_t>(bgr.size());
  frame.bytesPerSample = 1;
  frame.channels = 3;
  frame.width = 16;
  frame.height = 16;
  frame.layout = LayoutBGR;
  ICamHistogram* histogram = CreateHistogram(3, 256, HistogramKind2);
  ASSERT_NE(histogram, nullptr);
  auto countedAll = [&] {
    std::uint32_t* bins = nullptr;
    std::int32_t count = 0, id = 0;
    return CalcHistogram(frame, *histogram) && histogram->GetChannel(0, &bins, &count, &id) && bins[7] == 256u;
  };
  EXPECT_TRUE(countedAll());
  EXPECT_GT(oprel::BandThreads(), 0) << "the frame was not spread over the layer's threads";
  factory.reset();
  kvi::cam::ExitOprel();
  EXPECT_EQ(oprel::BandThreadsLeft(), 0) << "threads of the layer outlived its exit";
  EXPECT_TRUE(countedAll());
  kvi::cam::InitOprel(nullptr);
  factory = GetCameraFactory();
  EXPECT_TRUE(countedAll());
  factory.reset();
  kvi::cam::ExitOprel();
  EXPECT_EQ(oprel::BandThreadsLeft(), 0) << "threads of the layer outlived its second exit";
  DeleteHistogram(histogram);
  kvi::cam::InitOprel(nullptr);
  factory = GetCameraFactory();
}

TEST_F(LayerTest, ModesAndSettingsOutliveTheirCameraAndTheLayer) {
  auto camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
  auto mode = camera->GetMode(0);
  auto settings = camera->GetSettings();
  camera.reset();
  factory.reset();
  kvi::cam::ExitOprel();
  EXPECT_EQ(mode->GetImageSize(), (tImageSize{8, 6}));
  EXPECT_EQ(settings->GetMode(CurrentMode)->GetModeIndex(), 0u);
  settings.reset();
  mode.reset();
  kvi::cam::InitOprel(nullptr);
  factory = GetCameraFactory();
}

TEST_F(LayerTest, StopEndsAWaitingFrameCall) {
  auto camera = Qz430();
  ASSERT_NE(camera, nullptr);
  auto settings = camera->GetSettings();
  ASSERT_EQ(camera->SetSettings(*settings), CamOk);
  Quvi()->FailTransfers(100000);
  ASSERT_EQ(camera->StartAcquisition(), CamOk);
  Buffer frame(*settings);
  // A frame that does not come leaves the histogram asked for as it was.
  ICamHistogram* histogram = CreateHistogram(3, 256, HistogramKind2);
  ASSERT_NE(histogram, nullptr);
  std::uint32_t* bins[3] = {};
  std::int32_t count = 0, id = 0;
  for (std::uint32_t k = 0; k < 3; ++k) {
    ASSERT_TRUE(histogram->GetChannel(k, &bins[k], &count, &id));
    std::fill(bins[k], bins[k] + count, 5u);
  }
  EXPECT_EQ(camera->AcquireFrame(frame.rawFrame, 1'000'000, histogram), CamTimeout);
  for (std::uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ(std::count(bins[k], bins[k] + count, 5u), count) << "channel " << k;
  DeleteHistogram(histogram);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    camera->StopAcquisition();
  });
  EXPECT_EQ(camera->AcquireFrame(frame.rawFrame, 60 * kSecond, nullptr), CamNoFrame);
  stopper.join();
}

// A silent camera's frame call waits as one for a frame that does not come:
// until its time-out, its acquisition's stop, the end of the silence (the
// frame then comes), or the layer's exit; the silence set through the control
// surface or by a file another process can make, which learns of the wait.
TEST_F(LayerTest, ASilentCameraWaitsUntilItsTimeOutItsStopTheEndOfTheSilenceOrTheExit) {
  const auto file = folder / "silent";
  struct Case {
    const char* what;
    bool byFile;
    std::uint64_t timeoutNs;
    std::function<void(ICamera&)> act;  // 300 ms into the wait; none: the time-out ends it
    eCamResult result;
  };
  const Case cases[] = {
      {"time-out", false, kSecond / 2, nullptr, CamTimeout},
      {"stop", false, 60 * kSecond, [](ICamera& c) { c.StopAcquisition(); }, CamNoFrame},
      {"silence ends", false, 60 * kSecond, [](ICamera&) { Oprel_Control()->SetSilent(false); }, CamOk},
      {"the file goes", true, 60 * kSecond, [&](ICamera&) { std::filesystem::remove(file); }, CamOk},
      // Last: the layer stays closed.
      {"layer exits", false, 60 * kSecond, [](ICamera&) { kvi::cam::ExitOprel(); }, CamNotAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto camera = TestCamera({TestMode{L"A", 8, 6, 12, true}});
    ASSERT_NE(camera, nullptr);
    auto settings = camera->GetSettings();
    ASSERT_EQ(camera->SetSettings(*settings), CamOk);
    ASSERT_EQ(camera->StartAcquisition(), CamOk);
    Buffer frame(*settings);
    ASSERT_EQ(camera->AcquireFrame(frame.rawFrame, 5 * kSecond, nullptr), CamOk);
    const std::uint64_t delivered = TestDriver()->FramesDelivered();
    if (c.byFile) {
      ::setenv("OPREL_SILENCE_FILE", file.c_str(), 1);
      std::ofstream(file) << "silent";
    } else {
      Oprel_Control()->SetSilent(true);
    }
    std::atomic<bool> returned{false};
    std::thread actor([&] {
      // Acts 300 ms into the wait, counted from when the call waits: a busy
      // machine may start the call late.
      for (int i = 0; i < 1000 && Oprel_Control()->SilentWaits() == 0 && !returned.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!c.act) return;  // the time-out ends it, whenever this thread looks
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(returned.load()) << "the call did not wait";
      // A wait in the file's silence is told through the file's ".waiting" twin.
      EXPECT_EQ(std::filesystem::exists(file.string() + ".waiting"), c.byFile);
      c.act(*camera);
    });
    const auto start = std::chrono::steady_clock::now();
    const eCamResult r = camera->AcquireFrame(frame.rawFrame, c.timeoutNs, nullptr);
    returned = true;
    const auto waited = std::chrono::steady_clock::now() - start;
    actor.join();
    Oprel_Control()->SetSilent(false);
    ::unsetenv("OPREL_SILENCE_FILE");
    std::filesystem::remove(file.string() + ".waiting");
    EXPECT_EQ(r, c.result);
    EXPECT_GE(waited, std::chrono::milliseconds(c.act ? 300 : 500));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(TestDriver()->FramesDelivered(), delivered + (r == CamOk ? 1 : 0));
    camera->StopAcquisition();
  }
}

}  // namespace

namespace {

// Counts of three channels, kind 1.
class Histogram3 final : public ICamHistogram {
 public:
  Histogram3() {
    for (auto& c : bins) c.assign(4096, 0);
  }
  std::uint32_t GetKind() const override { return 1; }
  bool GetChannel(std::uint32_t index, std::uint32_t** out, std::int32_t* count, std::int32_t* id) override {
    if (index >= 3) return false;
    *out = bins[index].data();
    *count = static_cast<std::int32_t>(bins[index].size());
    *id = static_cast<std::int32_t>(index);
    return true;
  }
  std::uint32_t GetChannelCount() const override { return 3; }
  std::vector<std::uint32_t> bins[3];
};

// A developed BGR frame of the stand-in's ramp: red full, greens half and blue a quarter.
void ExpectRedAboveGreenAboveBlue(const Buffer& frame) {
  ASSERT_EQ(frame.rawFrame.layout, LayoutBGR);
  std::uint64_t sums[3] = {};
  for (std::uint32_t y = 0; y < frame.rawFrame.height; ++y)
    for (std::uint32_t x = 0; x < frame.rawFrame.width; ++x)
      for (std::uint32_t k = 0; k < 3; ++k) sums[k] += frame.Sample(x, y, k);
  EXPECT_GT(sums[2], sums[1]);
  EXPECT_GT(sums[1], sums[0]);
}

TEST_F(LayerTest, Tk310FramesAreDevelopedAndMeasuredByTheDriver) {
  auto camera = SensorCamera(L"TK310", quvi::SensorSetup(45));
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetPixelSize().horizontal, 3200u);
  EXPECT_EQ(camera->GetPixelSize().vertical, 3200u);
  for (const auto& [type, expected] : {std::pair<std::uint32_t, const wchar_t*>{3, L"-"}, {4, L"-"}, {6, L"TK310"}}) {
    CCamString text;
    ASSERT_EQ(camera->GetInfoString(type, &text, 0), CamOk) << type;
    EXPECT_STREQ(text.GetText(), expected) << type;
  }
  // A Preview and a Normal driver mode for each of the four binnings, six processed modes each.
  ASSERT_EQ(camera->GetModeCount(), 48u);
  std::set<std::uint16_t> groups;
  for (std::uint32_t i = 0; i < camera->GetModeCount(); ++i) groups.insert(camera->GetMode(i)->GetReferenceModeIndex());
  std::vector<std::uint16_t> binnings;
  for (const std::uint16_t g : groups) binnings.push_back(camera->GetMode(g)->GetBinning().factor);
  EXPECT_EQ(binnings, (std::vector<std::uint16_t>{1, 1, 2, 2, 3, 3, 4, 4}));

  auto settings = camera->GetSettings();
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(camera->SetSettings(*settings), CamOk);
  ASSERT_EQ(camera->StartAcquisition(), CamOk);
  Buffer frame(*settings);
  Histogram3 histogram;
  ASSERT_EQ(camera->AcquireFrame(frame.rawFrame, 5 * kSecond, &histogram), CamOk);
  EXPECT_EQ(frame.rawFrame.layout, LayoutBGR);
  EXPECT_NE(frame.bytes[FrameImageSize(frame.rawFrame) - 1], 0xEE);
  ExpectRedAboveGreenAboveBlue(frame);
  // The driver counts one red site per raw quad of the frame (a developed frame would give a red
  // value for every pixel).
  std::uint64_t counted = 0;
  for (const auto v : histogram.bins[0]) counted += v;
  EXPECT_EQ(counted, std::uint64_t{frame.rawFrame.width} * frame.rawFrame.height / 4);
  EXPECT_EQ(camera->StopAcquisition(), CamOk);
}

TEST_F(LayerTest, Tk310ProcessorIsTheDrivers) {
  auto camera = SensorCamera(L"TK310", quvi::SensorSetup(45));
  ASSERT_NE(camera, nullptr);
  auto settings = camera->GetSettings();
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(camera->SetSettings(*settings), CamOk);
  ASSERT_EQ(camera->StartAcquisition(), CamOk);
  Buffer raw(*settings, true);
  ASSERT_EQ(camera->AcquireRawFrame(raw.rawFrame, 5 * kSecond), CamOk);
  EXPECT_EQ(camera->StopAcquisition(), CamOk);

  std::shared_ptr<ICameraFrameProcessor> processor;
  Oprel_Control()->ClearCallLog();
  ASSERT_EQ(factory->CreateFrameProcessor(processor, cmosDriver, L"TK310", 0), CamOk);
  ASSERT_NE(processor, nullptr);
  const auto log = Oprel_Control()->CallLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "CreateFrameProcessor TK310 0 driver"), log.end());
  ASSERT_EQ(processor->ProcessorSlot3(*settings, reinterpret_cast<tSlotArg>(&raw.rawFrame)), CamOk);
  Buffer out(*settings);
  ASSERT_EQ(processor->ProcessFrame(raw.rawFrame, *settings, out.rawFrame), CamOk);
  EXPECT_EQ(out.rawFrame.layout, LayoutBGR);
  ExpectRedAboveGreenAboveBlue(out);  // developed by the driver
  // Measured by the driver: one red site a raw quad.
  Histogram3 histogram;
  ASSERT_EQ(processor->ProcessorSlot2(reinterpret_cast<tSlotArg>(&raw.rawFrame), *settings,
                                      reinterpret_cast<tSlotArg>(static_cast<ICamHistogram*>(&histogram))),
            CamOk);
  std::uint64_t counted = 0;
  for (const auto v : histogram.bins[0]) counted += v;
  EXPECT_EQ(counted, std::uint64_t{raw.rawFrame.width} * raw.rawFrame.height / 4);
}

// Each of the TK340's modes streams developed frames through the layer, the first settings as they come
// (the 8-bit Normal standard mode at binning 1): every readout has its size, and one processed mode of
// each driver mode, every kind of it taken by some driver mode, delivers its whole image.
TEST_F(LayerTest, EveryTk340ModeDeliversDevelopedFrames) {
  auto camera = SensorCamera(L"TK340", quvi::SensorSetup(547));
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(camera->GetModeCount(), 168u);  // 28 driver modes, six processed modes each
  const auto first = camera->GetSettings();
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetModeIndex(), 12u);
  CCamRawFrame readout;
  ASSERT_EQ(first->DescribeRawFrame(readout), CamOk);
  EXPECT_EQ(readout.width, 4912);
  EXPECT_EQ(readout.height, 3684);
  EXPECT_EQ(readout.bytesPerSample, 2);
  auto region = first->Clone();
  ASSERT_EQ(region->SetRoi({100, 50, 640, 480}), CamOk);
  const auto part = OneFrame(*camera, *region);
  EXPECT_EQ(part.rawFrame.width, 640);
  EXPECT_EQ(part.rawFrame.height, 480);
  for (std::uint32_t i = 0; i < camera->GetModeCount(); ++i) {
    auto s = first->Clone();
    ASSERT_EQ(s->SetModeIndex(i), CamOk) << i;
    CCamRawFrame raw;
    ASSERT_EQ(s->DescribeRawFrame(raw), CamOk) << i;
    EXPECT_GT(raw.width, 0) << i;
    EXPECT_GT(raw.height, 0) << i;
    const std::uint32_t group = i / 6;
    if (i % 6 != group % 6 && group != 2) continue;
    SCOPED_TRACE(i);
    const auto frame = OneFrame(*camera, *s);
    const tImageSize size = camera->GetMode(i)->GetImageSize();
    EXPECT_EQ(frame.rawFrame.width, size.width) << i;
    EXPECT_EQ(frame.rawFrame.height, size.height) << i;
    EXPECT_EQ(frame.rawFrame.channels, 3) << i;
    ExpectRedAboveGreenAboveBlue(frame);
  }
}

}  // namespace
