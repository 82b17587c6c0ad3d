// The RB/TK cameras as a host drives them, through the factory and the kit's
// interfaces only: the first frame right after Initialize in the shape the
// settings announce, frames of every other shape refused with nothing written
// past them, NULL outputs of every getter, and a configuration folder whose
// text the host frees at once.
#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cdk/frame.h"
#include "cdk/settings_base.h"
#include "cmos_fixture.h"
#include "null_outputs.h"
#include "platform/ini.h"

namespace {

using namespace cmostest;
using namespace kvi::cdk;

struct Model {
  const wchar_t* name;
  std::uint32_t sensor;
};

const Model kRbTk[] = {{L"RB210", 37}, {L"RB220", 39}, {L"RB240", 553}, {L"TK310", 45},
                       {L"TK320", 91},  {L"TK320", 537}, {L"TK330", 65},  {L"TK340", 547}};

std::string Name(const Model& m) { return platform::wideToUtf8(m.name).value_or("?") + "/" + std::to_string(m.sensor); }

// A developed frame over memory with guard bytes behind what the frame says it holds: a write past
// the frame lands in the guard (or, further out, in the sanitizer's red zone).
struct GuardedFrame {
  static constexpr std::uint8_t kFill = 0x5A;
  static constexpr std::size_t kGuard = 64 * 1024;

  GuardedFrame(int width, int height, int channels, int bytes, int bits)
      : size(std::size_t(width) * height * channels * bytes), memory(size + kGuard, kFill) {
    frame.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    frame.SetChannelCount(static_cast<std::uint16_t>(channels));
    frame.SetBytesPerSample(static_cast<std::uint16_t>(bytes));
    frame.SetBitsPerSample(static_cast<std::uint16_t>(bits));
    frame.SetLineStride(static_cast<std::uint16_t>(width * channels * bytes));
    frame.SetData(memory.data(), static_cast<std::uint32_t>(size));
  }
  bool GuardIntact() const {
    return std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(size), memory.end(),
                       [](std::uint8_t b) { return b == kFill; });
  }
  bool Untouched() const {
    return std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == kFill; });
  }

  std::size_t size;
  std::vector<std::uint8_t> memory;
  CCamFrame frame;
};

// What the current settings announce: the region and the mode's pixel format.
struct Announced {
  CamRect roi;
  std::uint16_t channels = 0, bytes = 0;
  int Bits() const { return bytes == 2 ? 12 : 8; }
};

class RbTkHost : public ModelTest, public ::testing::WithParamInterface<Model> {
 protected:
  void Open() { OpenModel(GetParam().name, quvi::SensorSetup(GetParam().sensor)); }
  Announced Announce() {
    Announced a;
    auto s = Settings();
    EXPECT_EQ(s->GetRoi(&a.roi.x, &a.roi.y, &a.roi.width, &a.roi.height), Ok);
    std::int32_t f3 = 0, f4 = 0;
    EXPECT_EQ(camera->GetMode(-1)->GetPixelFormat(&a.channels, &a.bytes, &f3, &f4), Ok);
    return a;
  }
};

// No settings applied by the host: the camera streams what Initialize announced, and the developed
// frame of that shape is written whole and not one byte past it.
TEST_P(RbTkHost, TheFirstFrameAfterInitializeHasTheAnnouncedShape) {
  Open();
  const Announced a = Announce();
  EXPECT_EQ(a.channels, 3);
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  GuardedFrame out(a.roi.width, a.roi.height, a.channels, a.bytes, a.Bits());
  ASSERT_EQ(camera->AcquireFrame(&out.frame, 5'000'000'000, nullptr), Ok);
  EXPECT_TRUE(out.GuardIntact());
  // The last row was developed too (the ramp is never the fill everywhere).
  const std::size_t row = std::size_t(a.roi.width) * a.channels * a.bytes;
  EXPECT_FALSE(std::all_of(out.memory.begin() + static_cast<std::ptrdiff_t>(out.size - row),
                           out.memory.begin() + static_cast<std::ptrdiff_t>(out.size),
                           [](std::uint8_t b) { return b == GuardedFrame::kFill; }));
  EXPECT_EQ(camera->StopAcquisition(), Ok);
}

// Frames of the region's size whose channels or samples cannot take the developed output: refused
// with 10 before anything is written; the announced shape still streams afterwards.
TEST_P(RbTkHost, FramesThatCannotHoldTheOutputAreRefusedUntouched) {
  Open();
  const Announced a = Announce();
  ASSERT_EQ(camera->StartAcquisition(), Ok);
  struct Shape {
    int channels, bytes, bits;
  };
  const Shape refused[] = {{1, 1, 8}, {1, 2, 12}, {2, 1, 8}, {2, 2, 12}, {4, 1, 8},
                           {4, 2, 12}, {3, 1, 12}, {3, 4, 12}, {1, 4, 12}};
  for (const Shape& s : refused) {
    GuardedFrame out(a.roi.width, a.roi.height, s.channels, s.bytes, s.bits);
    EXPECT_EQ(camera->AcquireFrame(&out.frame, 5'000'000'000, nullptr), InvalidArgument)
        << s.channels << " x " << s.bytes << " bytes, " << s.bits << " bits";
    EXPECT_TRUE(out.Untouched()) << s.channels << " x " << s.bytes;
  }
  GuardedFrame good(a.roi.width, a.roi.height, a.channels, a.bytes, a.Bits());
  EXPECT_EQ(camera->AcquireFrame(&good.frame, 5'000'000'000, nullptr), Ok);
  EXPECT_TRUE(good.GuardIntact());
  EXPECT_EQ(camera->StopAcquisition(), Ok);
}

// Every mode, chosen as a host does (its index and its whole image as the region), streams the
// shape it announces.
TEST_P(RbTkHost, EveryModeStreamsItsAnnouncedShape) {
  Open();
  const std::uint32_t count = camera->GetModeCount();
  ASSERT_GT(count, 0u);
  for (std::uint32_t m = 0; m < count; ++m) {
    const std::string name = Mode(static_cast<int>(m));
    auto s = Settings();
    ASSERT_TRUE(s);
    s->SetModeIndex(m);
    std::uint16_t w = 0, h = 0;
    ASSERT_EQ(s->GetMode(-1)->GetImageSize(&w, &h), Ok) << name;
    ASSERT_EQ(s->SetRoi(0, 0, w, h), Ok) << name;
    ASSERT_EQ(camera->SetSettings(s), Ok) << name;
    const Announced a = Announce();
    ASSERT_EQ(a.roi.width, w) << name;
    ASSERT_EQ(a.roi.height, h) << name;
    ASSERT_EQ(camera->StartAcquisition(), Ok) << name;
    GuardedFrame out(w, h, a.channels, a.bytes, a.Bits());
    EXPECT_EQ(camera->AcquireFrame(&out.frame, 5'000'000'000, nullptr), Ok) << name;
    EXPECT_TRUE(out.GuardIntact()) << name;
    EXPECT_FALSE(out.Untouched()) << name;
    ASSERT_EQ(camera->StopAcquisition(), Ok) << name;
  }
}

// A region the settings refuse changes nothing of them: the refused clone reports, applies and
// streams exactly what it did before.
TEST_P(RbTkHost, ARefusedRegionChangesNothing) {
  Open();
  const Announced a = Announce();
  const auto geometry = [](const ICameraSettings& s) {
    std::array<std::uint32_t, 5> g{};
    std::int32_t format = 0;
    std::uint16_t bits = 0;
    std::uint64_t total = 0;
    EXPECT_EQ(s.GetHardwareRoiGeometry(&g[0], &g[1], &g[2], &g[3], &g[4], &format, &bits, &total), Ok);
    return std::make_pair(g, total);
  };
  const auto before = geometry(*Settings());
  const CamRect refused[] = {{-5, -5, -1, -1},
                             {0, 0, 0, 0},
                             {0, 0, 65536, 65536},
                             {0, 0, INT_MAX, INT_MAX},
                             {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                             {a.roi.width - 2, 0, 8, 8}};
  for (const CamRect& r : refused) {
    auto s = Settings();
    EXPECT_EQ(s->SetRoi(r.x, r.y, r.width, r.height), InvalidArgument) << r.x << "," << r.y << " " << r.width;
    CamRect now;
    ASSERT_EQ(s->GetRoi(&now.x, &now.y, &now.width, &now.height), Ok);
    EXPECT_EQ(now.x, a.roi.x);
    EXPECT_EQ(now.y, a.roi.y);
    EXPECT_EQ(now.width, a.roi.width);
    EXPECT_EQ(now.height, a.roi.height);
    EXPECT_EQ(geometry(*s), before) << r.x << "," << r.y << " " << r.width;
    ASSERT_EQ(camera->SetSettings(s), Ok);
    ASSERT_EQ(camera->StartAcquisition(), Ok);
    GuardedFrame out(a.roi.width, a.roi.height, a.channels, a.bytes, a.Bits());
    EXPECT_EQ(camera->AcquireFrame(&out.frame, 5'000'000'000, nullptr), Ok) << r.x << "," << r.y << " " << r.width;
    EXPECT_TRUE(out.GuardIntact());
    ASSERT_EQ(camera->StopAcquisition(), Ok);
  }
}

// The RGGB histogram the camera layer hands a processor.
class Histogram : public IFrameHistogram {
 public:
  std::int32_t GetHistogramKind() const override { return 1; }
  std::uint32_t GetBinCount() const override { return 65536; }
  std::uint32_t GetChannelCount() const override { return 3; }
  std::uint32_t* GetChannelBins(std::int32_t channel) override { return bins_[channel].data(); }

 private:
  std::vector<std::uint32_t> bins_[3] = {std::vector<std::uint32_t>(65536), std::vector<std::uint32_t>(65536),
                                         std::vector<std::uint32_t>(65536)};
};

// The model's processor, made by the factory as the camera layer asks for it, given raw frames of
// the geometry the settings announce whose memory holds less than the frame claims: refused with
// 10 by every step before a byte past the memory is read (the memory ends where the heap's red
// zone starts); a raw frame that holds it all is developed.
TEST_P(RbTkHost, RawFramesThatDoNotHoldWhatTheyClaimAreRefused) {
  Open();
  const Announced a = Announce();
  const auto s = Settings();
  std::uint32_t dx = 0, dy = 0, width = 0, height = 0, stride = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  ASSERT_EQ(s->GetHardwareRoiGeometry(&dx, &dy, &width, &height, &stride, &format, &bits, &total), Ok);
  ASSERT_EQ(total, std::uint64_t{stride} * height);
  std::shared_ptr<ICameraFrameProcessor> processor;
  ASSERT_EQ(cdk_GetICameraFactory()->CreateFrameProcessor(GetParam().name, 0, processor), Ok);
  ASSERT_TRUE(processor);
  const auto rawFrame = [&](std::vector<std::uint8_t>& memory) {
    CCamRawFrame raw;
    raw.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    raw.SetPatternOffset(static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy));
    raw.SetChannelCount(1);
    raw.SetBytesPerSample(static_cast<std::uint16_t>(stride / width));
    raw.SetBitsPerSample(bits);
    raw.SetLineStride(static_cast<std::uint16_t>(stride));
    raw.SetData(memory.empty() ? nullptr : memory.data(), static_cast<std::uint32_t>(memory.size()));
    return raw;
  };
  for (const std::uint64_t held : {total - 1, total - stride, total / 2, std::uint64_t{16}, std::uint64_t{0}}) {
    std::vector<std::uint8_t> memory(held, 0x40);
    CCamRawFrame raw = rawFrame(memory);
    GuardedFrame out(a.roi.width, a.roi.height, a.channels, a.bytes, a.Bits());
    EXPECT_EQ(processor->ProcessFrame(&raw, s.get(), &out.frame), InvalidArgument) << held << " of " << total;
    EXPECT_TRUE(out.Untouched()) << held;
    EXPECT_EQ(processor->UpdateFromSettings(s.get(), &raw), InvalidArgument) << held;
    Histogram histogram;
    EXPECT_EQ(processor->MeasureFrame(&raw, s.get(), &histogram), InvalidArgument) << held;
  }
  {
    // Samples wider than the frame's bytes would be read twice as far.
    std::vector<std::uint8_t> memory(total, 0x40);
    CCamRawFrame raw = rawFrame(memory);
    raw.SetBitsPerSample(stride / width == 1 ? 12 : 8);
    GuardedFrame out(a.roi.width, a.roi.height, a.channels, a.bytes, a.Bits());
    EXPECT_EQ(processor->ProcessFrame(&raw, s.get(), &out.frame), InvalidArgument);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(processor->UpdateFromSettings(s.get(), &raw), InvalidArgument);
  }
  std::vector<std::uint8_t> memory(total, 0x40);
  CCamRawFrame raw = rawFrame(memory);
  GuardedFrame out(a.roi.width, a.roi.height, a.channels, a.bytes, a.Bits());
  EXPECT_EQ(processor->ProcessFrame(&raw, s.get(), &out.frame), Ok);
  EXPECT_TRUE(out.GuardIntact());
  EXPECT_FALSE(out.Untouched());
  Histogram histogram;
  EXPECT_EQ(processor->MeasureFrame(&raw, s.get(), &histogram), Ok);
}

// A raw frame of the announced geometry whose rows lie `pad` bytes apart beyond their samples, with
// nothing after the last row unless `padLast`: the memory ends where the frame's bytes end (and the
// heap's red zone starts). Samples are a ramp the same in every such frame; padding bytes are
// `padByte`, so a step that took padding for samples would develop differently.
struct PaddedRaw {
  PaddedRaw(std::uint32_t dx, std::uint32_t dy, std::uint32_t width, std::uint32_t height, std::uint32_t bytes,
            std::uint16_t bits, std::uint32_t pad, bool padLast, std::uint8_t padByte)
      : row(std::size_t{width} * bytes), stride(row + pad),
        memory((height - 1) * stride + row + (padLast ? pad : 0), padByte) {
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t v = (x * 7 + y * 13) % (bits > 8 ? 4096u : 256u);
        std::uint8_t* at = memory.data() + y * stride + std::size_t{x} * bytes;
        if (bytes == 2) {
          const auto sample = static_cast<std::uint16_t>(v);
          std::memcpy(at, &sample, 2);
        } else {
          *at = static_cast<std::uint8_t>(v);
        }
      }
    raw.SetSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    raw.SetPatternOffset(static_cast<std::uint16_t>(dx), static_cast<std::uint16_t>(dy));
    raw.SetChannelCount(1);
    raw.SetBytesPerSample(static_cast<std::uint16_t>(bytes));
    raw.SetBitsPerSample(bits);
    raw.SetLineStride(static_cast<std::uint16_t>(stride));
    raw.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
  }
  // The samples of every row, without the padding.
  std::vector<std::uint8_t> Samples() const {
    std::vector<std::uint8_t> samples;
    for (std::size_t y = 0; y < raw.GetHeight(); ++y)
      samples.insert(samples.end(), memory.begin() + static_cast<std::ptrdiff_t>(y * stride),
                     memory.begin() + static_cast<std::ptrdiff_t>(y * stride + row));
    return samples;
  }

  std::size_t row, stride;
  std::vector<std::uint8_t> memory;
  CCamRawFrame raw;
};

// The model's processor over raw frames padded after every row but the last, as a camera that
// pads its rows to an alignment delivers them: every step (the raw correction with and without
// reference frames, the black-level spread, the measurement and the development) stays inside the
// frame's bytes, and develops and measures what it does for the same frame padded after every row.
TEST_P(RbTkHost, RawFramesPaddedAfterEveryRowButTheLastDevelopAsFullyPaddedOnes) {
  Open();
  const Announced a = Announce();
  // A region inside the mode's image, so that the frame is cropped as well.
  constexpr std::int32_t kWidth = 320, kHeight = 240;
  std::uint32_t dx = 0, dy = 0, width = 0, height = 0, stride = 0;
  std::int32_t format = 0;
  std::uint16_t bits = 0;
  std::uint64_t total = 0;
  const auto plain = Settings();
  ASSERT_EQ(plain->SetRoi(6, 4, kWidth, kHeight), Ok);
  ASSERT_EQ(plain->GetHardwareRoiGeometry(&dx, &dy, &width, &height, &stride, &format, &bits, &total), Ok);
  const std::uint32_t bytes = stride / width;

  // Dark and bright references of the mode's image, for settings that correct with them (over
  // memory for the whole sensor, which a reference of the TK340 covers).
  std::uint16_t sensorWidth = 0, sensorHeight = 0, imageWidth = 0, imageHeight = 0;
  ASSERT_EQ(camera->GetSensorSize(&sensorWidth, &sensorHeight), Ok);
  ASSERT_EQ(camera->GetMode(-1)->GetImageSize(&imageWidth, &imageHeight), Ok);
  const std::size_t referenceSamples =
      std::max(std::size_t{sensorWidth} * sensorHeight, std::size_t{imageWidth} * imageHeight);
  std::vector<std::uint8_t> darkMemory(referenceSamples * bytes), brightMemory(referenceSamples * bytes);
  for (std::size_t i = 0; i < referenceSamples; ++i) {
    const std::uint16_t dark = bytes == 2 ? 40 : 3, bright = bytes == 2 ? 3000 : 190;
    std::memcpy(darkMemory.data() + i * bytes, &dark, bytes);
    std::memcpy(brightMemory.data() + i * bytes, &bright, bytes);
  }
  const auto reference = [&](std::vector<std::uint8_t>& memory) {
    CCamFrame f;
    f.SetSize(imageWidth, imageHeight);
    f.SetChannelCount(1);
    f.SetBytesPerSample(static_cast<std::uint16_t>(bytes));
    f.SetBitsPerSample(bits);
    f.SetData(memory.data(), static_cast<std::uint32_t>(memory.size()));
    return f;
  };
  CCamFrame dark = reference(darkMemory), bright = reference(brightMemory);
  std::shared_ptr<ICameraReferenceFrameRepository> repository;
  ASSERT_EQ(cdk_GetICameraFactory()->GetReferenceFrameRepository(GetParam().name, 0, repository), Ok);
  ASSERT_EQ(repository->StoreReferenceFrames(7, 0, &bright, &dark, {}, {}), Ok);
  struct RepositoryClear {
    ICameraReferenceFrameRepository& repository;
    ~RepositoryClear() { repository.Clear(); }
  } clear{*repository};
  const auto shaded = plain->Clone();
  auto shading = std::dynamic_pointer_cast<ICameraShadingCorrectionSettings>(
      shaded->GetSubSettings(SubSettingsShadingCorrection));
  ASSERT_TRUE(shading);
  ASSERT_EQ(shading->SetShadingMode(3), Ok);
  ASSERT_EQ(shading->SetReferenceKey(7), Ok);

  for (const auto& [what, s] : {std::pair{"no references", plain}, std::pair{"dark and bright", shaded}}) {
    // One processor for each kind of frame, which prepares the references once.
    std::shared_ptr<ICameraFrameProcessor> processors[2];
    for (auto& p : processors) {
      ASSERT_EQ(cdk_GetICameraFactory()->CreateFrameProcessor(GetParam().name, 0, p), Ok);
      ASSERT_TRUE(p);
    }
    for (const std::uint32_t pad : {2u, 6u, 64u, 1026u}) {
      const std::string name = std::string(what) + ", rows " + std::to_string(pad) + " bytes apart";
      struct Developed {
        std::vector<std::uint8_t> corrected, output;
        std::vector<std::uint32_t> histogram[3];
      };
      const auto develop = [&, s = s](ICameraFrameProcessor* processor, PaddedRaw& frame) {
        Developed d;
        const auto before = frame.Samples();
        EXPECT_EQ(processor->UpdateFromSettings(s.get(), &frame.raw), Ok) << name;
        d.corrected = frame.Samples();
        if (s == shaded) {
          EXPECT_NE(d.corrected, before) << name;  // the references took effect
        }
        Histogram histogram;
        EXPECT_EQ(processor->MeasureFrame(&frame.raw, s.get(), &histogram), Ok) << name;
        for (int c = 0; c < 3; ++c) {
          const std::uint32_t* bins = histogram.GetChannelBins(c);
          d.histogram[c].assign(bins, bins + 65536);
        }
        GuardedFrame out(kWidth, kHeight, a.channels, a.bytes, a.Bits());
        EXPECT_EQ(processor->ProcessFrame(&frame.raw, s.get(), &out.frame), Ok) << name;
        EXPECT_TRUE(out.GuardIntact()) << name;
        d.output.assign(out.memory.begin(), out.memory.begin() + static_cast<std::ptrdiff_t>(out.size));
        return d;
      };
      PaddedRaw lastUnpadded(dx, dy, width, height, bytes, bits, pad, false, 0x00);
      PaddedRaw allPadded(dx, dy, width, height, bytes, bits, pad, true, 0xFF);
      const Developed got = develop(processors[0].get(), lastUnpadded), want = develop(processors[1].get(), allPadded);
      EXPECT_EQ(got.corrected, want.corrected) << name;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(got.histogram[c], want.histogram[c]) << name << ", channel " << c;
      EXPECT_EQ(got.output, want.output) << name;
      // The padding between the rows is no part of the frame and keeps what it held.
      for (std::size_t y = 0; y + 1 < height; ++y)
        EXPECT_TRUE(std::all_of(lastUnpadded.memory.begin() + static_cast<std::ptrdiff_t>(y * lastUnpadded.stride +
                                                                                          lastUnpadded.row),
                                lastUnpadded.memory.begin() + static_cast<std::ptrdiff_t>((y + 1) * lastUnpadded.stride),
                                [](std::uint8_t b) { return b == 0; }))
            << name << ", row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RbTkHost, ::testing::ValuesIn(kRbTk),
                         [](const auto& info) {
                           std::string n = Name(info.param);
                           std::replace(n.begin(), n.end(), '/', '_');
                           return n;
                         });

// Every getter with an output pointer, each output NULL in turn, on every camera family of the
// plug-in: the invalid-argument error, no crash.
struct NullCase {
  Model model;
  std::uint16_t variant;
};

class NullOutputs : public ModelTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullOutputs, EveryGetterAnswersInvalidArgument) {
  const NullCase& c = GetParam();
  OpenModel(c.model.name, quvi::SensorSetup(c.model.sensor, c.variant));
  cdktest::ExpectNullOutputsRefused(*camera);
  cdktest::ExpectNullFactoryOutputsRefused(*cdk_GetICameraFactory());
}

const NullCase kNullCases[] = {
    {{L"RB210", 37}, 0},     {{L"RB220", 39}, 0},          {{L"RB240", 553}, 0},  {{L"TK310", 45}, 0},
    {{L"TK320", 91}, 0},     {{L"TK330", 65}, 0},          {{L"TK340", 547}, 0},  {{L"Tavren QZ430", 567}, 0},
    {{L"Tavren QZ460", 575}, 0}, {{L"Tavren QZ430M", 566}, 1807}, {{L"Tavren ZRM800-CAM-M", 566}, 1808},
    {{L"KS-524M", 580}, 0},  {{L"KS-536M", 578}, 0},       {{L"KS-512C", 563}, 0},
};

// The rows above are every model a host finds in the plug-in's factory list.
TEST(NullOutputRows, CoverEveryFactoryOfThePlugin) {
  ASSERT_NE(cdk_GetICameraFactory(), nullptr);
  std::vector<std::wstring> rows;
  for (const NullCase& c : kNullCases) rows.emplace_back(c.model.name);
  cdktest::ExpectRowsAreTheFactoryList(*cdk_GetICameraFactory(), rows);
}

INSTANTIATE_TEST_SUITE_P(Models, NullOutputs, ::testing::ValuesIn(kNullCases), [](const auto& info) {
  std::string n = platform::wideToUtf8(info.param.model.name).value_or("?");
  n.erase(std::remove_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }),
          n.end());
  return n;
});

// The host hands the folder in a string of its own and frees it at once; Initialize still reads the
// settings file there (a TK320 with HW clipping has 8-bit modes only).
TEST_F(ModelTest, TheConfigurationFolderOutlivesTheHostsText) {
  platform::ini::writeString(Qynwv(), "TK320", "HWClipping", "1");
  {
    auto text = std::make_unique<std::wstring>(configDirectory);
    cdk_GetICameraFactory()->SetConfigDirectory(text->c_str());
    std::fill(text->begin(), text->end(), L'#');
  }
  OpenModel(L"TK320", quvi::SensorSetup(91));
  const auto names = ModeNames();
  ASSERT_FALSE(names.empty());
  for (const auto& n : names) EXPECT_EQ(n.substr(n.size() - 6), "; 8bit") << n;
}

}  // namespace
