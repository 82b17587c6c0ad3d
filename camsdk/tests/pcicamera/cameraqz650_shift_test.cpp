// The PCI camera's pixel-shift stills through the exported functions over the
// Korvel64 stand-in: the frames of each group of nine in their firmware still
// modes, the stacked, stitched and developed results, the debug files, the
// stop, time-out and failure of a sequence, and the QZM650's container words.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pcicamera/qz650_fixture.h"
#include "processing/rawprocmgr.h"

namespace {

using namespace qz650test;
using Mode = tagCAM_SIA_SHIFT_MODE;
using Type = tagCAM_SIA_CCD_IMAGE_TYPE;

constexpr std::size_t kRawFrameBytes = 1936u * 1226u * 2u;
constexpr auto kLong = 180s;  // a 36-frame stitch under the sanitizers on a busy machine

class Qz650Shift : public Qz650Test {
 protected:
  // A still taken into `buffer` and reported; the report's error.
  int capture(std::vector<uint8_t>& buffer, std::size_t nth = 1) {
    EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer.data()), 1) << lastError();
    if (!callbacks_.waitFor(kCAM_SIA_CAPTUREEX, nth, kLong)) return -1;
    return callbacks_.of(kCAM_SIA_CAPTUREEX).at(nth - 1).error;
  }
  void shiftMode(int32_t width, int32_t height, int32_t mode, int32_t type) {
    ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, width, height, static_cast<Mode>(mode)), 1);
    ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<Type>(type)), 1);
  }
  // The still modes written, each with the number of shift positions written before it.
  std::vector<std::pair<int, uint32_t>> stillModes() const {
    std::vector<std::pair<int, uint32_t>> out;
    int positions = 0;
    for (const auto& c : ctl_->CallLog()) {
      if (c.function == "Korvel_MemoryWrite" && c.args[0] == 1 && c.args[1] == Korvel_REG_ADR_SHIFT_INDEX) ++positions;
      if (c.function == "Korvel_CmdCtl" && c.args[1] == ID_QZ650_CMD_PARAM_WRITE && (c.args[0] & 0xFFF) == 0x702 &&
          c.sent.size() >= 4) {
        uint32_t mode = 0;
        std::memcpy(&mode, c.sent.data(), 4);
        out.emplace_back(positions, mode);
      }
    }
    return out;
  }
  std::vector<uint64_t> positions() const {
    std::vector<uint64_t> out;
    for (const auto& c : ctl_->CallLog())
      if (c.function == "Korvel_MemoryWrite" && c.args[0] == 1 && c.args[1] == Korvel_REG_ADR_SHIFT_INDEX)
        out.push_back(c.args[2]);
    return out;
  }
  uint32_t info(std::size_t at) {
    std::vector<uint8_t> record(56);
    EXPECT_EQ(CAM_SIA_GetImageInformation(camera_, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(record.data())), 1);
    return U32(reinterpret_cast<uint64_t>(record.data()), at);
  }
  std::size_t count(uint64_t command) const {
    std::size_t n = 0;
    for (uint64_t c : commands()) n += c == command ? 1 : 0;
    return n;
  }
};

// Thirty-six frames in four groups of nine, each group in its own still mode: stacked raw frames
// (type 8) fill the buffer one below the other, raw type 1 is stitched into three planes.
TEST_F(Qz650Shift, ThirtySixFramesTakeTheirGroupsStillModes) {
  ctl_->PresentBoard(0, board());
  start();
  std::vector<uint8_t> buffer(kRawFrameBytes * 36 + 64, 0xA5);
  const struct {
    int32_t type;
    std::vector<std::pair<int, uint32_t>> modes;
    std::size_t delivered;
  } cases[] = {
      {8, {{0, 20}, {9, 21}, {18, 22}, {27, 23}}, kRawFrameBytes * 36},
      {1, {{0, 24}, {9, 25}, {18, 26}, {27, 27}}, 5808u * 11034u * 2u},
  };
  std::size_t nth = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    shiftMode(5760, 3600, 3, c.type);
    std::fill(buffer.begin(), buffer.end(), 0xA5);
    ctl_->ClearCallLog();
    ASSERT_EQ(capture(buffer, ++nth), 0);
    EXPECT_EQ(stillModes(), c.modes);
    EXPECT_EQ(count(ID_QZ650_CMD_STL_START), 4u);
    EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
    for (std::size_t at = c.delivered; at < c.delivered + 64; ++at) ASSERT_EQ(buffer[at], 0xA5) << at;
    if (c.type == 8) {
      // Every frame is there, each at its own sensor position.
      for (std::size_t frame = 0; frame < 36; ++frame) {
        uint16_t sample = 0;
        std::memcpy(&sample, buffer.data() + frame * kRawFrameBytes + 2 * (1936 * 600 + 968), 2);
        EXPECT_GT(sample, 0) << frame;
        EXPECT_LE(sample, 16383) << frame;
      }
      EXPECT_NE(std::memcmp(buffer.data(), buffer.data() + kRawFrameBytes, kRawFrameBytes), 0);
    }
  }
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX).size(), 2u);
}

// Four frames at positions 0 to 3, developed into the application's size in 8 and 16 bits, with the
// noise reduction after the development (the default) and without it; the developed 14-bit samples
// go left by the shift bits less 4.
TEST_F(Qz650Shift, AFourFrameStillIsDevelopedAtTheStillsSize) {
  ctl_->PresentBoard(0, board());
  settings("[Log]\nOutputLog=1\n");
  start();
  std::size_t nth = 0;
  for (int32_t reduction : {1, 0}) {
    SCOPED_TRACE(reduction);
    ASSERT_EQ(CAM_IP_SetNoiseReductionModeEx(camera_, 1, static_cast<tagCAM_IP_NOISE_REDUCTION>(reduction)), 1);
    ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(camera_, 1, 1), 1);
    shiftMode(1920, 1200, 2, 0);
    std::vector<uint8_t> narrow(1920u * 1200u * 3u + 64u, 0xA5);
    ctl_->ClearCallLog();
    ASSERT_EQ(capture(narrow, ++nth), 0);
    const auto traces = traceTexts();
    EXPECT_EQ(std::find(traces.begin(), traces.end(), "CCameraQZ650::CopySiaShiftImage Error(NR)\n"), traces.end());
    EXPECT_EQ(readBack32(0x702), 17u);
    EXPECT_EQ(positions(), (std::vector<uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(count(ID_QZ650_CMD_STL_START), 1u);
    EXPECT_EQ(narrow[1920u * 1200u * 3u], 0xA5);
    std::size_t lit = 0;
    for (std::size_t i = 0; i < 1920u * 1200u * 3u; ++i) lit += narrow[i] != 0xA5 && narrow[i] != 0 ? 1 : 0;
    EXPECT_GT(lit, 1920u * 1200u);
    int32_t percent = -1, done = 0, planned = 0;
    ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(camera_, 1, &percent, &done, &planned), 1);
    EXPECT_EQ(std::make_pair(done, planned), std::make_pair(1, 1));
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    EXPECT_EQ(info(0), 1920u);
    EXPECT_EQ(info(4), 1200u);

    ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(camera_, 1, 2), 1);
    std::vector<uint8_t> wide(1920u * 1200u * 6u + 64u, 0xA5);
    for (int32_t bits : {4, 6}) {
      SCOPED_TRACE(bits);
      ASSERT_EQ(CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, bits), 1);
      std::fill(wide.begin(), wide.end(), 0xA5);
      ASSERT_EQ(capture(wide, ++nth), 0);
      EXPECT_EQ(wide[1920u * 1200u * 6u], 0xA5);
      uint16_t highest = 0, lowBits = 0;
      for (std::size_t i = 0; i < 1920u * 1200u * 3u; ++i) {
        uint16_t v = 0;
        std::memcpy(&v, wide.data() + 2 * i, 2);
        highest = std::max(highest, v);
        lowBits |= v & 3;
      }
      if (bits == 4) {
        EXPECT_LE(highest, 16383);
        EXPECT_GT(highest, 0);
      } else {
        EXPECT_GT(highest, 16383);
        EXPECT_EQ(lowBits, 0);
      }
    }
  }
}

// Nine frames stitched as raw data, with every frame and the stitched image written beside the settings.
TEST_F(Qz650Shift, NineRawFramesAndTheirDebugFiles) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nOutputShiftFrame=1\nOutputSiaBayer=1\n");
  start();
  shiftMode(5760, 3600, 1, 1);
  const std::size_t stitched = 5808u * 3678u * 2u;
  std::vector<uint8_t> buffer(stitched + 64, 0xA5);
  ASSERT_EQ(capture(buffer), 0);
  for (int frame = 1; frame <= 9; ++frame) {
    char name[64];
    std::snprintf(name, sizeof name, "QZ650_ShiftFrame_%02d_09.raw", frame);
    ASSERT_TRUE(std::filesystem::exists(dir_ / name)) << name;
    EXPECT_EQ(std::filesystem::file_size(dir_ / name), kRawFrameBytes) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "QZ650_ShiftFrame_10_09.raw"));
  ASSERT_TRUE(std::filesystem::exists(dir_ / "QZ650_SiaShift.raw"));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "QZ650_SiaShift.raw"), stitched);
  std::ifstream file(dir_ / "QZ650_SiaShift.raw", std::ios::binary);
  std::vector<uint8_t> dumped(stitched);
  file.read(reinterpret_cast<char*>(dumped.data()), static_cast<std::streamsize>(stitched));
  EXPECT_TRUE(std::equal(dumped.begin(), dumped.end(), buffer.begin()));
  EXPECT_EQ(buffer[stitched], 0xA5);
}

// A stop ends the sequence without a report; a time-out reports 102 once; a frame that fails
// mid-sequence reports 101; each leaves nothing collected for the next still, which succeeds.
TEST_F(Qz650Shift, AStopATimeOutAndAFailedFrameEndTheSequence) {
  ctl_->PresentBoard(0, board());
  start();
  shiftMode(1920, 1200, 2, 1);
  std::vector<uint8_t> buffer(1936u * 3678u * 2u + 64u, 0xA5);
  ctl_->SetStatus(0, 1);  // no frame comes while the unit is off
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer.data()), 1);
  std::this_thread::sleep_for(50ms);
  ASSERT_EQ(CAM_SIA_StopEx(camera_, 1), 1);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(callbacks_.of(kCAM_SIA_CAPTUREEX).empty());

  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 300), 1);
  ASSERT_EQ(capture(buffer), 102);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX).size(), 1u);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  ctl_->SetStatus(0, 2);
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);

  // The third frame's transfer fails after two have been collected.
  ctl_->ClearCallLog();
  ctl_->InjectResult("Korvel_ImgDataDmaRead", 2, 1, 0, 1);
  ASSERT_EQ(capture(buffer, 2), 101);
  // A stop request the time-out left takes no extra frame: each is asked for.
  EXPECT_EQ(positions(), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  ctl_->ClearCallLog();
  ASSERT_EQ(capture(buffer, 3), 0);
  EXPECT_EQ(positions(), (std::vector<uint64_t>{0, 1, 2, 3}));
}

// A stacked frame whose number lies outside the still's frames is refused, not written past the buffer.
TEST_F(Qz650Shift, AStackedFrameOutsideTheStillsFramesIsRefused) {
  ctl_->PresentBoard(0, board());
  start();
  shiftMode(1920, 1200, 2, 8);
  std::vector<uint8_t> buffer(kRawFrameBytes * 4 + 64, 0xA5);
  ctl_->SetStatus(0, 1);  // the still waits for a frame that does not come
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, buffer.data()), 1);
  std::vector<uint8_t> memory(4096 + kRawFrameBytes, 0x11);
  KorvelFrameBuffer frame;
  frame.buffer = memory.data();
  frame.info.width = 1936;
  frame.info.height = 1226;
  frame.info.siaImageType = 8;
  for (uint32_t number : {0u, 5u, 1000u}) {
    frame.frameNumber = number;
    EXPECT_EQ(object()->AddShiftImage(&frame), 0) << number;
  }
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xA5; }));
  frame.frameNumber = 4;
  EXPECT_EQ(object()->AddShiftImage(&frame), 1);
  EXPECT_EQ(buffer[kRawFrameBytes * 3], 0x11);
  EXPECT_EQ(buffer[kRawFrameBytes * 4 - 1], 0x11);
  EXPECT_EQ(buffer[kRawFrameBytes * 3 - 1], 0xA5);
  EXPECT_EQ(buffer[kRawFrameBytes * 4], 0xA5);
  ASSERT_EQ(CAM_SIA_StopEx(camera_, 1), 1);
}

// The QZM650's shift frames carry its edge kernel and its sharpness weights in the container's copy
// of the calibration data; the stitched image keeps the first frame's container head.
TEST_F(Qz650Shift, TheQzm650sContainerCarriesItsKernelAndWeights) {
  ctl_->PresentBoard(0, board("QZU900"));
  settings("[QZ650]\nOutputSiaBayer=2\n[QZM650]\nShiftEdgeParam=1\n");
  start("QZM650:1");
  ASSERT_EQ(CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(5)), 1);
  shiftMode(1920, 1200, 2, 1);
  const std::size_t stitched = 1936u * 3678u * 2u;
  std::vector<uint8_t> buffer(stitched + 64, 0xA5);
  ASSERT_EQ(capture(buffer), 0);
  const auto dump = dir_ / "QZ650_SiaShift.raw";
  ASSERT_TRUE(std::filesystem::exists(dump));
  ASSERT_EQ(std::filesystem::file_size(dump), 69690u + stitched);
  std::ifstream file(dump, std::ios::binary);
  std::vector<uint8_t> head(69690);
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data()), 7), "QZRAW03");
  auto word = [&](std::size_t index) {
    int16_t v = 0;
    std::memcpy(&v, head.data() + 58 + 2 * index, 2);
    return v;
  };
  const int16_t centre[5][5] = {{-1, -4, -6, -4, -1},
                                {-4, -28, -48, -28, -4},
                                {-6, -48, 364, -48, -6},
                                {-4, -28, -48, -28, -4},
                                {-1, -4, -6, -4, -1}};
  int sum = 0;
  for (std::size_t r = 0; r < 9; ++r)
    for (std::size_t c = 0; c < 9; ++c) {
      const bool inside = r >= 2 && r < 7 && c >= 2 && c < 7;
      EXPECT_EQ(word(0x3300 + r * 9 + c), inside ? centre[r - 2][c - 2] : 0) << r << "," << c;
      sum += word(0x3300 + r * 9 + c);
    }
  EXPECT_EQ(sum, 0);
  for (std::size_t g = 0; g < 5; ++g)
    for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(word(4815 + 300 * g + 10 * j), 1200) << g << "," << j;
  EXPECT_EQ(word(4815 + 1), 0);
  std::vector<uint8_t> pixels(stitched);
  file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(stitched));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), buffer.begin()));
}

// The steps of a nine-frame still's development with bleach correction and noise reduction: two, one
// each for those, one per frame, and the five strips of its 41,472,000 bytes; a stop's calling mode.
TEST_F(Qz650Shift, TheDevelopmentsStepsAndTheStopsCallingMode) {
  ctl_->PresentBoard(0, board());
  settings("[Log]\nOutputLog=1\n");
  start();
  shiftMode(5760, 3600, 1, 0);
  ASSERT_EQ(CAM_IP_SetBleachCorrectionMode(camera_, 1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(1)), 1);
  object()->PrepareRawProcess();
  ASSERT_NE(object()->RawDevelopment(), nullptr);
  EXPECT_EQ(object()->RawDevelopment()->StripCount(), 5);
  EXPECT_EQ(object()->RawDevelopment()->TotalSteps(), 13u + 5u - 1u);
  EXPECT_EQ(CAM_SIA_StopEx(camera_, 0), 0);
  EXPECT_EQ(lastError(), 7);
  const auto traces = traceTexts();
  EXPECT_NE(std::find(traces.begin(), traces.end(), "CCameraQZ650::StopSIA End by kCAM_WRONG_SYNCHRONIZED_MODE\n"),
            traces.end());
}

}  // namespace
