// The PCI camera's image-processing, shading and HDR settings and its live HDR
// through the exported functions over the Korvel64 stand-in: what the camera
// receives for each setting and in which order, the level curve in the
// custom tables, shading data and calculation, HDR switching with the live
// settings it forces and restores, the exposure rotation and the merged live
// frames; and the access layer's live HDR without a bracket.
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "pcicamera/qz650_fixture.h"
#include "platform/message_queue.h"
#include "processing/hdrprocqz.h"
#include "qeltessin/qeltessin.h"

namespace {

using namespace qz650test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Qz650Processing : public Qz650Test {
 protected:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1920u * 1200u * 8u, 0);
  unsigned char* live() { return buffer_.data(); }
  void startLive() {
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  }
  // Re-arms and waits for the next frame.
  void nextFrame() {
    const std::size_t have = callbacks_.of(kCAM_1FRAMETRANSFEREX).size();
    ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, live()), 1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, have + 1));
  }
  // The payloads of the parameter writes to `writeId`, oldest first.
  std::vector<std::vector<uint8_t>> writes(uint32_t writeId) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : ctl_->CallLog())
      if (c.function == "Korvel_CmdCtl" && c.args[1] == ID_QZ650_CMD_PARAM_WRITE && c.args[0] == writeId)
        out.push_back(c.sent);
    return out;
  }
  // Each command-channel call as {parameter id, command id}, oldest first.
  std::vector<std::pair<uint64_t, uint64_t>> channel() const {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& c : ctl_->CallLog())
      if (c.function == "Korvel_CmdCtl" && c.args[1] != ID_QZ650_CMD_PARAM_READ) out.push_back({c.args[0], c.args[1]});
    return out;
  }
  static uint16_t Word(const std::vector<uint8_t>& bytes, std::size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + at * 2, 2);
    return v;
  }
  static bool traced(const std::string& text) {
    for (const auto& t : traceTexts())
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
};

// Colour and sharpness refusals and encodings; the colour change and the
// orientation in live view go to the camera with its live transfer paused.
TEST_F(Qz650Processing, SettingsInAndOutOfLiveView) {
  ctl_->PresentBoard(0, board());
  start();
  EXPECT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(4)), 0);
  EXPECT_EQ(lastError(), 60);
  EXPECT_EQ(CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(3)), 0);
  EXPECT_EQ(lastError(), 59);
  ASSERT_EQ(CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(6)), 1);
  EXPECT_EQ(readBack32(0x502), 4u);
  EXPECT_EQ(CAM_IP_SetOrientationEx(camera_, 1, static_cast<tagCAM_IP_ORIENTATION>(4), 0), 0);
  EXPECT_EQ(lastError(), 58);
  EXPECT_EQ(CAM_IP_SetCustomBWCoefficientEx(camera_, 1, 0.5, kNaN, 0.1), 0);
  EXPECT_EQ(lastError(), 143);
  EXPECT_EQ(CAM_IP_SetCustomBWCoefficientEx(camera_, 1, kInf, 0.5, 0.1), 0);
  EXPECT_EQ(lastError(), 143);
  ASSERT_EQ(CAM_IP_SetCustomBWCoefficientEx(camera_, 1, 0.5, 1.25, 0.0), 1);
  EXPECT_EQ(readBack(0x50A, 8), (std::vector<uint16_t>{128, 320, 0, 0}));
  EXPECT_EQ(CAM_IP_Set8ColorAdjustmentMode(camera_, 1, {}, 1, 2, 3, 4), 0);
  EXPECT_EQ(lastError(), 10);
  EXPECT_EQ(CAM_IP_Set8ColorAdjustmentMode(camera_, 0, {}, 1, 2, 3, 4), 0);
  EXPECT_EQ(lastError(), 10);

  startLive();
  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(5)), 1);
  // Pause (live stop), the live mode for custom black and white, resume (live start).
  const auto sent = channel();
  const auto mode = std::find(sent.begin(), sent.end(), std::pair<uint64_t, uint64_t>{0x1602, ID_QZ650_CMD_PARAM_WRITE});
  ASSERT_NE(mode, sent.end());
  EXPECT_NE(std::find(sent.begin(), mode, std::pair<uint64_t, uint64_t>{0, ID_QZ650_CMD_LV_STOP}), mode);
  EXPECT_NE(std::find(mode, sent.end(), std::pair<uint64_t, uint64_t>{0, ID_QZ650_CMD_LV_START}), sent.end());
  EXPECT_EQ(readBack32(0x602), 4u);
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(0)), 1);

  // Unmirrored the picture's bands run along x + y; mirrored left to right, along x - y.
  // Of 100 points, how many equal their neighbour one row down and `step` columns across.
  auto alongDiagonal = [&](int step) {
    int same = 0;
    for (uint32_t x = 100; x < 1800; x += 17) {
      const std::size_t a = (std::size_t{300} * 1920 + x) * 4, b = (std::size_t{301} * 1920 + x + step) * 4;
      same += std::memcmp(&buffer_[a], &buffer_[b], 3) == 0 ? 1 : 0;
    }
    return same;
  };
  nextFrame();
  nextFrame();
  EXPECT_EQ(alongDiagonal(-1), 100);
  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_IP_SetOrientationEx(camera_, 1, static_cast<tagCAM_IP_ORIENTATION>(2), 0), 1);
  for (uint32_t area : {0x1102u, 0x1201u, 0x1301u, 0x1401u}) EXPECT_EQ(writes(area).size(), 1u) << area;
  nextFrame();
  nextFrame();
  EXPECT_EQ(alongDiagonal(1), 100);
  EXPECT_LT(alongDiagonal(-1), 100);
  tagCAM_IP_ORIENTATION back{};
  ASSERT_EQ(CAM_IP_GetOrientationEx(camera_, 1, &back, nullptr), 1);
  EXPECT_EQ(back, 2);
}

// The level curve: identity within a thousandth of gamma, a custom curve into the
// camera's custom tables through the contrast and edge index tables, resent with
// every contrast change, and written out as text when asked.
TEST_F(Qz650Processing, LevelCurveThroughTheCustomTables) {
  settings("[QZ650]\nOutputLut=1\n");
  ctl_->PresentBoard(0, board());
  start();
  ctl_->ClearCallLog();
  tagCAM_IP_LEVEL_ADJUST_EX level{0, 0, 4095, 1.0005, 0, 1023};
  ASSERT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &level), 1);
  EXPECT_EQ(readBack(0x504, 4), (std::vector<uint16_t>{0, 0}));
  EXPECT_TRUE(writes(0x1505).empty());
  for (const auto& bad : {tagCAM_IP_LEVEL_ADJUST_EX{0, 100, 100, 1.0, 0, 1023},
                          tagCAM_IP_LEVEL_ADJUST_EX{0, 0, 4095, kNaN, 0, 1023},
                          tagCAM_IP_LEVEL_ADJUST_EX{0, 0, 4095, kInf, 0, 1023},
                          tagCAM_IP_LEVEL_ADJUST_EX{0, 0, 4096, 1.0, 0, 1023},
                          tagCAM_IP_LEVEL_ADJUST_EX{1, 0, 4095, 1.0, 0, 1023}}) {
    EXPECT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &bad), 0) << bad.InShadow << " " << bad.Gamma;
    EXPECT_EQ(lastError(), 61);
  }
  EXPECT_TRUE(writes(0x1505).empty());

  level = {0, 256, 3839, 1.002, 16, 1000};
  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &level), 1);
  auto lut = writes(0x1504);
  ASSERT_EQ(lut.size(), 1u);
  EXPECT_EQ(Word(lut[0], 0), 0u);
  EXPECT_EQ(Word(lut[0], 1), 1u);
  // The tables follow the flag, whole on the command channel (bulk flag 0).
  std::size_t flagAt = 0, tablesAt = 0, i = 0;
  for (const auto& c : ctl_->CallLog()) {
    ++i;
    if (c.function != "Korvel_CmdCtl") continue;
    if (c.args[0] == 0x1504) flagAt = i;
    if (c.args[0] == 0x1505) {
      tablesAt = i;
      EXPECT_EQ(c.args[2], 0u);
      EXPECT_EQ(c.args[3], 16384u);
    }
  }
  EXPECT_LT(flagAt, tablesAt);
  // Entry i of each table: the level curve at entry 4i of the mode's index curve, in 10 bits.
  const auto eeprom = ctl_->Eeprom(0);
  auto expected = [&](uint32_t curveOffset, uint32_t mode, std::size_t entry) {
    std::vector<uint16_t> curve(16384);
    CCameraQZ650::ExpandToneCurve(curve.data(), eeprom.data() + curveOffset + mode * 0x1000, 128, 128);
    const int64_t lo = 256 * 16383 / 4095, hi = 3839 * 16383 / 4095, olo = 16 * 16383 / 1023, ohi = 1000 * 16383 / 1023;
    const double t = std::clamp(static_cast<double>(static_cast<int64_t>(curve[entry * 4]) - lo) / (hi - lo), 0.0, 1.0);
    return static_cast<uint16_t>(static_cast<uint16_t>(std::pow(t, 1.002) * (ohi - olo) + olo) >> 4);
  };
  auto tables = writes(0x1505);
  ASSERT_EQ(tables.size(), 1u);
  for (std::size_t e : {std::size_t{0}, std::size_t{700}, std::size_t{2048}, std::size_t{4095}}) {
    EXPECT_EQ(Word(tables[0], e), expected(0xB800, 0, e)) << e;
    EXPECT_EQ(Word(tables[0], 4096 + e), expected(0xB000, 0, e)) << e;
  }
  std::ifstream csv(dir_ / "QZ650_ContrastLut.csv");
  std::string first;
  std::size_t lines = std::getline(csv, first) ? 1 : 0;
  for (std::string line; std::getline(csv, line);) ++lines;
  EXPECT_EQ(lines, 4096u);
  EXPECT_EQ(std::stoi(first), Word(tables[0], 0));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "QZ650_EdgeLut.csv"));

  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, kCAM_IP_CONTRAST_MODE_HIGH), 1);
  tables = writes(0x1505);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].size(), 16384u);
  EXPECT_EQ(Word(tables[0], 2048), expected(0xB800, 2, 2048));
  EXPECT_EQ(Word(tables[0], 4096 + 2048), expected(0xB000, 2, 2048));
  lut = writes(0x1504);
  ASSERT_EQ(lut.size(), 1u);
  EXPECT_EQ(Word(lut[0], 0), 2u);
  EXPECT_EQ(Word(lut[0], 1), 1u);
  EXPECT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(4)), 0);
  EXPECT_EQ(lastError(), 190);
  tagCAM_IP_LEVEL_ADJUST_EX back{};
  ASSERT_EQ(CAM_IP_GetLuminanceLevelEx(camera_, 1, &back), 1);
  EXPECT_EQ(back.InShadow, 256);
  EXPECT_EQ(back.Gamma, 1.002);
}

// The shading index register, the switches and the cached mode; shading data
// from the EEPROM's line entries and its check against the camera's memory; the
// shading module's record with its channel means.
TEST_F(Qz650Processing, ShadingModeDataAndCalculation) {
  settings("[Log]\nOutputLog=1\n[QZ650]\nShadingDataComp=1\n");
  ctl_->PresentBoard(0, board());
  // Two line entries: column 7 on even rows, column 9 on odd rows.
  ctl_->SetEeprom(0, 0xA000, {2, 0});
  ctl_->SetEeprom(0, 0xA020, {7, 0x00, 0x34, 0x12, 9, 0x80, 0x21, 0x03});
  start();
  EXPECT_EQ(CAM_IP_SetShadingMode(camera_, 1, 40, {}), 0);
  EXPECT_EQ(lastError(), 2);
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x1520, std::vector<uint16_t>{1, 0, 1, 5}.data(), 8), 1);
  ASSERT_EQ(CAM_IP_SetShadingMode(camera_, 1, 5, static_cast<tagCAM_IP_SHADING_MODE>(7)), 1);
  uint32_t index = 0;
  ASSERT_EQ(CAM_EST_GetMemoryDataEx(camera_, 1, 0x1038, 4, &index), 1);
  EXPECT_EQ(index, 5u);
  EXPECT_EQ(readBack(0x520, 8), (std::vector<uint16_t>{1, 0, 1, 5}));
  tagCAM_IP_SHADING_MODE mode{};
  ASSERT_EQ(CAM_IP_GetShadingMode(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, 7);

  std::vector<uint16_t> gain(1936u * 1226u, 900);
  EXPECT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 3, nullptr, nullptr), 0);
  EXPECT_EQ(lastError(), 2);
  ASSERT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 3, nullptr, gain.data()), 1);
  const auto table = ctl_->ShadingTable(0, 3);
  ASSERT_EQ(table.size(), 9961472u);
  auto at = [&](uint32_t row, uint32_t column) {  // picture row, from 10
    uint32_t v;
    std::memcpy(&v, table.data() + std::size_t{row - 10} * 8192 + column * 4, 4);
    return v;
  };
  EXPECT_EQ(at(10, 7), 900u << 16 | 0x1234);
  EXPECT_EQ(at(11, 7), 900u << 16);
  EXPECT_EQ(at(11, 9), 900u << 16 | 0x0321);
  EXPECT_EQ(at(1224, 9), 900u << 16);
  EXPECT_EQ(at(1225, 8), 900u << 16);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "ShadingMemoryWriteData.bin"), 9961472u);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "ShadingMemoryReadData.bin"), 9961472u);
  EXPECT_TRUE(traced("ShadingData(Index:3) Compare OK."));

  int32_t size = 0;
  ASSERT_EQ(CAM_IP_GetShadingDataSize(camera_, 1, &size), 1);
  ASSERT_EQ(size, 4747072);
  std::vector<uint16_t> out(size / 2);
  EXPECT_EQ(CAM_IP_CalcShadingData(camera_, 1, 0, nullptr, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lastError(), 2);
  ASSERT_EQ(CAM_IP_CalcShadingData(camera_, 1, 0, nullptr, 0, nullptr, out.data(), nullptr), 1);
  auto input = qeltessin::testing::LastInput();
  for (int s = 0; s < 4; ++s) EXPECT_EQ(input.param.level[s], 0);
  EXPECT_EQ(input.param.width, 1936);
  EXPECT_EQ(input.param.effectiveHeight, 1216);
  // Bright frames: each phase's sum passes 32 bits; bit 15 is not a sample bit.
  std::vector<uint16_t> bright(1936u * 1226u, 0xFFFF), dark(1936u * 1226u, 0);
  for (uint32_t y = 0; y < 1226; ++y)
    for (uint32_t x = 0; x < 1936; x += 2) dark[std::size_t{y} * 1936 + x] = static_cast<uint16_t>(y % 2 ? 300 : 100);
  void* second[2] = {bright.data(), dark.data()};
  void* first[1] = {dark.data()};
  ASSERT_EQ(CAM_IP_CalcShadingData(camera_, 1, 1, first, 2, second, nullptr, out.data()), 1);
  input = qeltessin::testing::LastInput();
  EXPECT_EQ(input.param.level[0], (32767 + 100 + 1) / 2);
  EXPECT_EQ(input.param.level[1], (32767 + 1) / 2);
  EXPECT_EQ(input.param.level[2], (32767 + 300 + 1) / 2);
  EXPECT_EQ(input.firstCount, 1);
  EXPECT_EQ(input.secondCount, 2);
  qeltessin::testing::FailNext("execute", 5);
  EXPECT_EQ(CAM_IP_CalcShadingData(camera_, 1, 0, nullptr, 0, nullptr, out.data(), nullptr), 0);
  EXPECT_EQ(lastError(), 6);
}

// The camera-module variant's AE target follows each new contrast curve.
TEST_F(Qz650Processing, TheModuleVariantResendsItsTargetThroughTheNewCurve) {
  ctl_->PresentBoard(0, board("QZU900"));
  start("QZM650:1");
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(camera_, 1, 0), 1);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 100), 1);
  const auto eeprom = ctl_->Eeprom(0);
  for (uint32_t mode : {0u, 3u}) {
    std::vector<uint16_t> curve(16384);
    CCameraQZ650::ExpandToneCurve(curve.data(), eeprom.data() + 0xB800 + mode * 0x1000, 128, 128);
    uint32_t index = 0;
    for (uint32_t i = 0; i < curve.size(); ++i)
      if (curve[i] >= 100 * 64) {
        index = i;
        break;
      }
    ctl_->ClearCallLog();
    ASSERT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(mode)), 1);
    const auto target = writes(0x110F);
    ASSERT_EQ(target.size(), 1u) << mode;
    EXPECT_EQ(Word(target[0], 0), index / 64) << mode;
  }
}

// ---- HDR ---------------------------------------------------------------------------------------

tagCAM_IP_HDR_START_PARAM HdrOn(int32_t outputMode = 0, uint16_t* merged = nullptr) {
  tagCAM_IP_HDR_START_PARAM p{};
  p.Mode = 2;  // the processor path
  p.OutputMode = outputMode;
  p.pImageRealHDR = merged;
  p.nBracketMode = 0;
  p.MergeNum = 3;
  p.TuningMode = 0;
  p.dCompressParamA = 50;
  p.dCompressParamB = 0.01;
  return p;
}

class Qz650Hdr : public Qz650Processing {
 protected:
  // The camera is deleted only with HDR off (the permission table refuses it in the HDR states).
  void TearDown() override {
    if (camera_ != nullptr) {
      CAM_LV_StopMovieEx(camera_, 1);
      const tagCAM_IP_HDR_START_PARAM off{};
      CAM_IP_SetHdrMode(camera_, 1, &off);
    }
    Qz650Processing::TearDown();
  }
  std::vector<uint16_t> merged_ = std::vector<uint16_t>(1920u * 1200u * 3u, 0);
  // A started camera (started here when none is) with a live region, 20 ms of manual exposure as the bracket's base, and HDR on.
  void hdrWithRegion(const tagCAM_RECTANGLE_EX& region, const tagCAM_IP_HDR_START_PARAM& on) {
    if (camera_ == nullptr) {
      ctl_->PresentBoard(0, board());
      ASSERT_NO_FATAL_FAILURE(start());
    }
    ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &region), 1);
    ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0)), 1);
    tagCAM_RATIONAL base{1, 50};
    ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &base), 1);
    ASSERT_EQ(CAM_IP_SetHdrMode(camera_, 1, &on), 1);
  }
  // Every exposure weighs fully over its whole range; the 10-bit inputs are raised by 6 bits.
  void weighEveryExposureFully() {
  double values[10][2], weights[10][2];
  double *pv[10], *pw[10];
  for (int i = 0; i < 10; ++i) {
    values[i][0] = 0.0;
    values[i][1] = 1.0;
    weights[i][0] = weights[i][1] = 1.0;
    pv[i] = values[i];
    pw[i] = weights[i];
  }
  ASSERT_EQ(object()->SetIPHdrMergeExParams(1, pv, pw), 1);
  ASSERT_EQ(object()->SetIPHdrSetMergeExParams(1, 0, 0.0, 0.0, 6), 1);
  }
};

// The settings and their refusals; switching on writes only what is not yet as HDR
// wants it, and switching off restores what was saved.
TEST_F(Qz650Hdr, SwitchingForcesAndRestoresTheLiveSettings) {
  ctl_->PresentBoard(0, board());
  start();
  tagCAM_IP_HDR_UPDATE_PARAM update{};
  update.Brightness = 101;
  EXPECT_EQ(CAM_IP_SetHdrParam(camera_, 1, &update), 0);
  EXPECT_EQ(lastError(), 2);
  int32_t gpu = -1;
  EXPECT_EQ(CAM_IP_IsGpuHdrSupported(camera_, 1, &gpu), 0);
  EXPECT_EQ(lastError(), 8);
  double a[10][2], b[10][2], ra[10][2] = {}, rb[10][2] = {};
  double *pa[10], *pb[10], *qa[10], *qb[10];
  for (int i = 0; i < 10; ++i) {
    a[i][0] = i;
    a[i][1] = i + 0.5;
    b[i][0] = -i;
    b[i][1] = 2.0 * i;
    pa[i] = a[i];
    pb[i] = b[i];
    qa[i] = ra[i];
    qb[i] = rb[i];
  }
  ASSERT_EQ(object()->SetIPHdrMergeExParams(1, pa, pb), 1);
  ASSERT_EQ(object()->GetIPHdrMergeExParams(1, qa, qb), 1);
  EXPECT_EQ(std::memcmp(a, ra, sizeof a), 0);
  EXPECT_EQ(std::memcmp(b, rb, sizeof b), 0);

  // An exposure mode other than manual and AE has no bracket base: nothing is stored.
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(9)), 1);
  ASSERT_EQ(CAM_SetLastErrorEx(camera_, 1, static_cast<tagCAM_ERROR>(77), nullptr), 1);
  EXPECT_EQ(object()->SetHDRExp(), 0);
  EXPECT_EQ(lastError(), 77);
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(1)), 1);
  ASSERT_EQ(CAM_LV_SetBytesAChannelEx(camera_, 1, 2), 1);
  ASSERT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, kCAM_IP_CONTRAST_MODE_LINEAR), 1);
  ctl_->ClearCallLog();
  const auto on = HdrOn();
  ASSERT_EQ(CAM_IP_SetHdrMode(camera_, 1, &on), 1);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_HDR_IDLE);
  std::vector<uint64_t> written;
  for (const auto& [param, command] : channel())
    if (command == ID_QZ650_CMD_PARAM_WRITE) written.push_back(param);
  EXPECT_EQ(written, std::vector<uint64_t>{0x1104});
  EXPECT_EQ(readBack32(0x104), 0u);  // manual exposure
  EXPECT_EQ(CAM_IP_SetHdrMode(camera_, 1, &on), 0);
  EXPECT_EQ(lastError(), 8);

  ctl_->ClearCallLog();
  const tagCAM_IP_HDR_START_PARAM off{};
  ASSERT_EQ(CAM_IP_SetHdrMode(camera_, 1, &off), 1);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  EXPECT_EQ(readBack32(0x104), static_cast<uint32_t>(CCameraQZ650::GetExpModeForFw(1)));
  EXPECT_EQ(readBack32(0x602), 1u);  // 2 bytes a channel, colour
  EXPECT_EQ(readBack(0x504, 4), (std::vector<uint16_t>{3, 0}));
  EXPECT_EQ(writes(0x1104).size(), 1u);
  EXPECT_EQ(writes(0x1602).size(), 1u);
  EXPECT_EQ(writes(0x1504).size(), 1u);

  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  EXPECT_EQ(CAM_IP_SetHdrMode(camera_, 1, &on), 0);
  EXPECT_EQ(lastError(), 4);
}

// Over three exposures the first two frames are held back; the third comes merged,
// its 8-bit pixels the high bytes of the merged samples, inside the region only;
// the stop takes the camera back to one exposure.
TEST_F(Qz650Hdr, LiveFramesAreMergedOverTheBracket) {
  ASSERT_NO_FATAL_FAILURE(hdrWithRegion({100, 50, 739, 529}, HdrOn(1, merged_.data())));
  ASSERT_NO_FATAL_FAILURE(weighEveryExposureFully());
  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 1, 60s));
  const Notice frame = callbacks_.of(kCAM_1FRAMETRANSFEREX)[0];
  EXPECT_EQ(frame.error, 0);
  EXPECT_EQ(frame.frameNumber, 3u);
  EXPECT_EQ(frame.width, 640u);
  EXPECT_EQ(frame.height, 480u);
  EXPECT_EQ(frame.bytes, 1u);  // as the application chose; the camera sends 2
  int32_t bytes = 0;
  ASSERT_EQ(CAM_LV_GetBytesAChannelEx(camera_, 1, &bytes), 1);
  EXPECT_EQ(bytes, 1);
  const auto rotation = writes(0x110B);
  ASSERT_EQ(rotation.size(), 1u);
  EXPECT_EQ(Word(rotation[0], 0), 3u);
  EXPECT_EQ(Word(rotation[0], 1), 1u);  // "HdrFrameRate" absent
  ASSERT_EQ(writes(0x1108).size(), 1u);
  const auto table = writes(0x1108)[0];
  uint32_t times[3];
  std::memcpy(times, table.data(), sizeof times);
  EXPECT_EQ(times[0], 80000u);
  EXPECT_EQ(frame.exposure, times[2]);  // frame 3 was taken with the third exposure
  EXPECT_GT(times[0], times[1]);
  EXPECT_GT(times[1], times[2]);
  // The region's pixels, blue, green and red from the merged red, green and blue samples.
  std::size_t mismatches = 0;
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const uint8_t* px = &buffer_[(std::size_t{y} * 640 + x) * 4];
      const uint16_t* m = &merged_[(std::size_t{y + 50} * 1920 + x + 100) * 3];
      if (px[0] != m[2] >> 8 || px[1] != m[1] >> 8 || px[2] != m[0] >> 8 || px[3] != 0) ++mismatches;
    }
  EXPECT_EQ(mismatches, 0u);
  uint32_t nonZero = 0;
  for (std::size_t i = 0; i < 640u * 480u * 4u; ++i) nonZero += buffer_[i] != 0 ? 1 : 0;
  EXPECT_GT(nonZero, 640u * 480u) << lastError() << " " << *std::max_element(merged_.begin(), merged_.end());

  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_HDR_IDLE);
  const auto reset = writes(0x110B);
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(Word(reset[0], 0), 1u);
  const auto single = writes(0x1108);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(std::memcmp(single[0].data() + 4, table.data() + 4, 36), 0);  // entries 2 to 10 as read
}

// An HDR still takes one frame per exposure of the bracket, each after its exposure alone is written,
// comes as the 24-bit high bytes of the merged samples and takes the camera back to one exposure.
TEST_F(Qz650Hdr, AStillTakesTheBracketAndComesMerged) {
  ASSERT_NO_FATAL_FAILURE(hdrWithRegion({0, 0, 1919, 1199}, HdrOn(1, merged_.data())));
  ASSERT_NO_FATAL_FAILURE(weighEveryExposureFully());
  std::vector<uint8_t> still(1920u * 1200u * 3u + 64u, 0xA5);
  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX, 1, 60s));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, 0);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_HDR_IDLE);
  std::size_t starts = 0;
  for (const auto& [param, command] : channel()) starts += command == ID_QZ650_CMD_STL_START ? 1 : 0;
  EXPECT_EQ(starts, 3u);
  // The bracket, the second and third exposures alone, then the single exposure first again.
  const auto tables = writes(0x1108);
  ASSERT_EQ(tables.size(), 4u);
  uint32_t bracket[3], second[2], third[2], back = 0;
  std::memcpy(bracket, tables[0].data(), sizeof bracket);
  std::memcpy(second, tables[1].data(), sizeof second);
  std::memcpy(third, tables[2].data(), sizeof third);
  std::memcpy(&back, tables[3].data(), 4);
  EXPECT_EQ(second[0], bracket[1]);
  EXPECT_EQ(second[1], 0u);
  EXPECT_EQ(third[0], bracket[2]);
  EXPECT_EQ(back, 20000u);
  const auto rotation = writes(0x110B);
  ASSERT_EQ(rotation.size(), 2u);
  EXPECT_EQ(Word(rotation[0], 0), 3u);
  EXPECT_EQ(Word(rotation[1], 0), 1u);
  std::size_t mismatches = 0, lit = 0;
  for (std::size_t i = 0; i < 1920u * 1200u; i += 97) {
    const uint8_t* px = &still[i * 3];
    const uint16_t* m = &merged_[i * 3];
    if (px[0] != m[2] >> 8 || px[1] != m[1] >> 8 || px[2] != m[0] >> 8) ++mismatches;
    lit += px[0] != 0 ? 1 : 0;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(lit, 0u);
  EXPECT_EQ(still[1920u * 1200u * 3u], 0xA5);
}

// The camera's HDR controller, read through a member pointer taken where it is accessible.
struct HdrOf : CCameraQZ650 {
  static CHDRProcQZ* of(CCameraQZ650* camera) { return (camera->*&HdrOf::m_pHdrProc).get(); }
};

// The tone-compressed kind: the region's pixels are the compressed image's bytes.
TEST_F(Qz650Hdr, CompressedFramesInsideTheRegion) {
  ASSERT_NO_FATAL_FAILURE(hdrWithRegion({320, 240, 959, 719}, HdrOn(0)));
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 1, 60s));
  const Notice frame = callbacks_.of(kCAM_1FRAMETRANSFEREX)[0];
  EXPECT_EQ(frame.width, 640u);
  const auto* compressed = reinterpret_cast<const uint8_t*>(HdrOf::of(object())->CompressedOutput());
  ASSERT_NE(compressed, nullptr);
  std::size_t mismatches = 0, lit = 0;
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      const uint8_t* px = &buffer_[(std::size_t{y} * 640 + x) * 4];
      const uint8_t* c = &compressed[(std::size_t{y + 240} * 1920 + x + 320) * 3];
      if (px[0] != c[2] || px[1] != c[1] || px[2] != c[0] || px[3] != 0) ++mismatches;
      lit += px[1] != 0 ? 1 : 0;
    }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(lit, 640u * 480u / 2);
}

// Monochrome: one merged sample a pixel, its high byte in blue, green and red.
TEST_F(Qz650Hdr, MonochromeFramesCarryTheMergedSampleThreeTimes) {
  ctl_->PresentBoard(0, board());
  start();
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1);
  ASSERT_NO_FATAL_FAILURE(hdrWithRegion({0, 0, 0, 0}, HdrOn(1, merged_.data())));
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 1, 60s));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX)[0].width, 1920u);
  std::size_t mismatches = 0, lit = 0;
  for (std::size_t i = 0; i < 1920u * 1200u; ++i) {
    const uint8_t* px = &buffer_[i * 4];
    const auto high = static_cast<uint8_t>(merged_[i] >> 8);
    if (px[0] != high || px[1] != high || px[2] != high || px[3] != 0) ++mismatches;
    lit += high != 0 ? 1 : 0;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(lit, 1920u * 1200u / 2);
}

// Two bytes a channel chosen: the merged samples themselves, unshifted, in 48-bit pixels.
TEST_F(Qz650Hdr, SixteenBitFramesAreTheMergedSamples) {
  ctl_->PresentBoard(0, board());
  start();
  ASSERT_EQ(CAM_LV_SetBytesAChannelEx(camera_, 1, 2), 1);
  ASSERT_NO_FATAL_FAILURE(hdrWithRegion({100, 50, 739, 529}, HdrOn(1, merged_.data())));
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 1, 60s));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX)[0].bytes, 2u);
  const auto* app = reinterpret_cast<const uint16_t*>(buffer_.data());
  std::size_t mismatches = 0;
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x)
      for (int c = 0; c < 3; ++c)
        if (app[(std::size_t{y} * 640 + x) * 3 + c] != merged_[(std::size_t{y + 50} * 1920 + x + 100) * 3 + c])
          ++mismatches;
  EXPECT_EQ(mismatches, 0u);
}

// A live-HDR flag with no exposures: the frames go on unmerged and the case is traced.
TEST_F(Qz650Processing, LiveHdrWithoutExposuresPassesFramesOnUnmerged) {
  settings("[Log]\nOutputLog=1\n");
  korvel::BoardSetup b;
  b.status = 2;
  ctl_->PresentBoard(0, b);
  platform::createThreadQueue();
  CHDRProcQZ hdr;
  {
    CCommunicationKorvel link;
    ASSERT_EQ(link.Initialize(0, CCameraQZ650::kDmaBufferSize), kCAM_NO_ERROR);
    link.SetReceiveThreadId(platform::currentThreadId());
    link.SetHdrProc(&hdr);
    DmaFrameInfo info{};
    info.width = 64;
    info.height = 8;
    info.pitch = 4096;
    info.bytesPerPixel = 4;
    ASSERT_EQ(link.SetDmaFrameInfo(&info), 1);
    link.StartLiveHdr(0, 0);
    ASSERT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_START), kCAM_NO_ERROR);
    int frames = 0;
    for (int i = 0; i < 3; ++i) {
      const auto m = platform::getThreadMessage(5s);
      ASSERT_TRUE(m.has_value());
      ASSERT_EQ(m->message, 0x8102u);
      ASSERT_NE(m->wParam, 0u);
      auto* record = reinterpret_cast<KorvelFrameBuffer*>(m->wParam);
      ++frames;
      record->inUse = 0;
    }
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(link.InstructCamera(ID_QZ650_SDKCMD_LV_STOP), kCAM_NO_ERROR);
    link.StopLiveHdr();
  }
  platform::closeThreadQueue();
  EXPECT_TRUE(traced("live HDR without exposures (0): frame passed on unmerged"));
}

}  // namespace

