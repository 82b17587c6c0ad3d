// The image processers of the QZ640 and QZ810 heads: anti-halation with the
// halation rejection module's coefficients, still-develop codes, IP switches,
// development noise reduction, 14-bit development tables and the reduced
// QZ810 variant.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "processing/imageprocesserluts.h"
#include "processing/imageprocesserqz640.h"
#include "processing/imageprocesserqz810.h"
#include "processing/imageprocessertest.h"
#include "qeldunmo/qeldunmo.h"
#include "qeliskel/qeliskel.h"
#include "qelmodules/qelqintar.h"

extern "C" qel::HRESULT CreateHalationRejectionServiceInstance(QELQINTAR::IHalationRejectionService** service,
                                                               const wchar_t* clientName,
                                                               const wchar_t* settingFilePath);

namespace {

using namespace iptest;

// The module's own table of a level, as the head should receive it.
QELQINTAR::AsymmetryTable ModuleTable(int level) {
  QELQINTAR::AsymmetryTable table{};
  QELQINTAR::IHalationRejectionService* service = nullptr;
  EXPECT_EQ(CreateHalationRejectionServiceInstance(&service, nullptr, nullptr), 0);
  void* command = nullptr;
  EXPECT_EQ(service->CreateCmdInstance(QELQINTAR::IID_IHalationRejectionCmd, &command), 0);
  auto* cmd = static_cast<QELQINTAR::IHalationRejectionCmd*>(command);
  EXPECT_EQ(cmd->GetAsymmetryTable10(level, &table), 0);
  cmd->Release();
  service->Release();
  return table;
}

std::vector<RecordingBoard::Write> WritesOf(RecordingBoard& board, int id) { return board.Writes(id); }

TEST(ImageProcesser640, AntiHalationWritesSwitchCoefficientsSaturationAndStrengthOnce) {
  Rig<CImageProcesserQZ640> rig;
  ASSERT_EQ(rig.ip->SetAntiHalationMode(1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(1), -1, -1, -1), 1);
  const auto switches = WritesOf(rig.board, 70);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].index, 12);
  EXPECT_EQ(switches[0].words, std::vector<uint16_t>{1});
  const auto table = ModuleTable(10);
  const auto coefficients = WritesOf(rig.board, 68);
  ASSERT_EQ(coefficients.size(), 45u);
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(coefficients[k].index, k);
    EXPECT_EQ(coefficients[k].words, std::vector<uint16_t>{static_cast<uint16_t>(table.in[k])});
    EXPECT_EQ(coefficients[15 + k].index, 15 + 2 * k);
    EXPECT_EQ(coefficients[15 + k].words,
              (std::vector<uint16_t>{static_cast<uint16_t>(table.slope[k] & 0xFFFF),
                                     static_cast<uint16_t>(table.slope[k] >> 16 & 0x3F)}));
    EXPECT_EQ(coefficients[30 + k].index, 45 + k);
    EXPECT_EQ(coefficients[30 + k].words, std::vector<uint16_t>{static_cast<uint16_t>(table.out[k])});
  }
  EXPECT_EQ(rig.board.LastWrite(67), std::vector<uint16_t>{64});
  EXPECT_EQ(rig.board.LastWrite(66), std::vector<uint16_t>{30});

  rig.board.ClearWrites();
  ASSERT_EQ(rig.ip->SetAntiHalationMode(1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(1), -1, -1, -1), 1);
  EXPECT_EQ(rig.board.WriteOrder(), std::vector<int>{70});
  tagCAM_IP_ANTI_HALATION_MODE mode{};
  long asymmetry = 0, saturation = 0, strength = 0;
  ASSERT_EQ(rig.ip->GetAntiHalationMode(1, &mode, &asymmetry, &saturation, &strength), 1);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(asymmetry, 10);
  EXPECT_EQ(saturation, 64);
  EXPECT_EQ(strength, 30);
}

TEST(ImageProcesser640, AntiHalationRefusals) {
  Rig<CImageProcesserQZ640> rig;
  const auto on = static_cast<tagCAM_IP_ANTI_HALATION_MODE>(1);
  EXPECT_EQ(rig.ip->SetAntiHalationMode(1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(2), -1, -1, -1), 0);
  EXPECT_EQ(errorPair(*rig.ip), std::make_pair(166, 1000));
  EXPECT_TRUE(rig.board.WriteOrder().empty());

  EXPECT_EQ(rig.ip->SetAntiHalationMode(1, on, 15, -1, -1), 0);
  EXPECT_EQ(errorPair(*rig.ip), std::make_pair(169, 1000));
  EXPECT_EQ(rig.board.WriteOrder(), std::vector<int>{70});  // the switch came first
  tagCAM_IP_ANTI_HALATION_MODE mode{};
  rig.ip->GetAntiHalationMode(1, &mode, nullptr, nullptr, nullptr);
  EXPECT_EQ(mode, 1);

  rig.board.ClearWrites();
  EXPECT_EQ(rig.ip->SetAntiHalationMode(1, on, 20, 256, -1), 0);
  EXPECT_EQ(errorPair(*rig.ip), std::make_pair(167, 1000));
  EXPECT_EQ(WritesOf(rig.board, 68).size(), 45u);
  EXPECT_TRUE(WritesOf(rig.board, 67).empty());
  // The asymmetry was not taken: the next call writes it again.
  rig.board.ClearWrites();
  ASSERT_EQ(rig.ip->SetAntiHalationMode(1, on, 20, -1, -1), 1);
  EXPECT_EQ(WritesOf(rig.board, 68).size(), 45u);
  EXPECT_EQ(rig.ip->SetAntiHalationMode(1, on, 20, -1, 300), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 168);

  // Switching off writes the switch alone.
  rig.board.ClearWrites();
  ASSERT_EQ(rig.ip->SetAntiHalationMode(1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(0), 15, 999, 999), 1);
  EXPECT_EQ(rig.board.WriteOrder(), std::vector<int>{70});
  EXPECT_EQ(rig.board.LastWrite(70), std::vector<uint16_t>{0});
}

TEST(ImageProcesser640, NewAsymmetryCommandWritesTheLevelAndCallsNoModule) {
  Rig<CImageProcesserQZ640> rig;
  rig.ip->SetNewAsymmetryCmdFlag(1);
  ASSERT_EQ(rig.ip->SetAntiHalationMode(1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(1), 70, -1, -1), 1);
  EXPECT_TRUE(WritesOf(rig.board, 68).empty());
  const auto strength = WritesOf(rig.board, 66);
  ASSERT_EQ(strength.size(), 2u);
  EXPECT_EQ(strength[0].index, 1);
  EXPECT_EQ(strength[0].words, std::vector<uint16_t>{7});
  EXPECT_EQ(strength[1].index, -1);  // the strength itself, without an index
  EXPECT_EQ(strength[1].words, std::vector<uint16_t>{30});
}

TEST(ImageProcesser640, StillDevelopCodes) {
  Rig<CImageProcesserQZ640> rig;
  ASSERT_EQ(rig.ip->SetSIABytesAChannel(1, 2), 1);
  EXPECT_EQ(rig.board.LastWrite(83), std::vector<uint16_t>{6});
  ASSERT_EQ(rig.ip->SetSIAShiftMode(1, static_cast<tagCAM_SIA_SHIFT_MODE>(7)), 1);
  EXPECT_EQ(rig.board.LastWrite(83), std::vector<uint16_t>{7});
  EXPECT_EQ(rig.ip->SetSIABytesAChannel(1, 3), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 90);
  EXPECT_EQ(rig.ip->SetSIACCDImageType(1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(5)), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 93);

  Rig<CImageProcesserQZ640> plain;
  ASSERT_EQ(plain.ip->SetColor(1, static_cast<tagCAM_IP_COLOR_MODE>(5)), 1);
  EXPECT_EQ(plain.board.WriteOrder(), (std::vector<int>{73, 83}));
  EXPECT_EQ(plain.board.LastWrite(83), std::vector<uint16_t>{5});
  EXPECT_EQ(plain.ip->SetColor(1, kCAM_IP_YUV), 0);
  EXPECT_EQ(errorPair(*plain.ip).first, 60);
  // Still frames of two bytes a channel develop whatever the live code says.
  plain.board.SetRead(73, {5, 0});
  plain.board.SetRead(83, {6, 0});
  tagCAM_IP_COLOR_MODE mode{};
  EXPECT_EQ(plain.ip->GetColor(1, &mode), 0);
  EXPECT_EQ(errorPair(*plain.ip).first, 125);
  ASSERT_EQ(plain.ip->SetSIABytesAChannel(1, 2), 1);
  ASSERT_EQ(plain.ip->GetColor(1, &mode), 1);
  EXPECT_EQ(mode, 5);
}

TEST(ImageProcesser640, DevelopmentNoiseReductionAndPixelDefects) {
  Rig<CImageProcesserQZ640> rig;
  ASSERT_EQ(rig.ip->SetDevNoiseReductionMode(1, static_cast<tagCAM_IP_DEV_NR_MODE>(3)), 1);
  EXPECT_EQ(rig.board.WriteOrder(), (std::vector<int>{70, 69}));
  EXPECT_EQ(WritesOf(rig.board, 70).at(0).index, 13);
  EXPECT_EQ(rig.board.LastWrite(70), std::vector<uint16_t>{1});
  EXPECT_EQ(rig.board.LastWrite(69), std::vector<uint16_t>{2});
  rig.board.ClearWrites();
  ASSERT_EQ(rig.ip->SetDevNoiseReductionMode(1, static_cast<tagCAM_IP_DEV_NR_MODE>(0)), 1);
  EXPECT_EQ(rig.board.WriteOrder(), std::vector<int>{70});
  EXPECT_EQ(rig.board.LastWrite(70), std::vector<uint16_t>{0});
  EXPECT_EQ(rig.ip->SetDevNoiseReductionMode(1, static_cast<tagCAM_IP_DEV_NR_MODE>(4)), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 63);

  ASSERT_EQ(rig.ip->SetPixelDefectsMode(1, static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(1)), 1);
  EXPECT_EQ(WritesOf(rig.board, 70).back().index, 1);
  EXPECT_EQ(rig.ip->SetPixelDefectsMode(1, static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(2)), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 2);
  std::vector<uint8_t> words(28, 0);
  words[2] = 1;  // word 1
  rig.board.SetRead(70, words);
  tagCAM_IP_PIXEC_DEFECTS_MODE defects{};
  ASSERT_EQ(rig.ip->GetPixelDefectsMode(1, &defects), 1);
  EXPECT_EQ(defects, 1);
  words[2] = 3;
  rig.board.SetRead(70, words);
  EXPECT_EQ(rig.ip->GetPixelDefectsMode(1, &defects), 0);
}

TEST(ImageProcesser640, DevelopmentTablesFromFileBuiltInAndLevels) {
  TempDir dir;
  const auto file = dir.path / "table.dat";
  Rig<CImageProcesserQZ640> rig;
  rig.ip->file = file.string();
  // Line 0 with index 0, line 1 with index 6: 14-bit entries by line, 12-bit by index.
  std::ofstream(file) << "0 100 101 102 103\n6 8000 8001 8002 8003\n";
  ASSERT_EQ(rig.ip->ReadDefaultLUTFile(kCAM_IP_CONTRAST_MODE_NORMAL), 1);
  EXPECT_EQ(rig.ip->DefaultDevelop(0, 0), 100);
  EXPECT_EQ(rig.ip->DefaultDevelop(3, 1), 8003);
  EXPECT_EQ(rig.ip->Default(0, 0), 25);
  EXPECT_EQ(rig.ip->Default(0, 1), 1);  // no 12-bit entry from index 6
  EXPECT_EQ(rig.ip->GetSWDevelopLUT(2)[1], 8002);  // the bare default curve

  using imageprocesserluts::Curve;
  for (const char* bad : {"0 1 2 3\n", "16384 1 1 1 1\n", "0 1 16384 1 1\n", "-4 1 1 1 1\n"}) {
    std::ofstream(file) << bad;
    ASSERT_EQ(rig.ip->ReadDefaultLUTFile(kCAM_IP_CONTRAST_MODE_HIGH), 1);
    EXPECT_EQ(rig.ip->DefaultDevelop(1, 8192), imageprocesserluts::CurveEntry(Curve::QZ640High, 8192)) << bad;
    EXPECT_EQ(rig.ip->DefaultDevelop(3, 100), imageprocesserluts::CurveEntry(Curve::QZ640Bayer, 100)) << bad;
    EXPECT_EQ(rig.ip->Default(1, 2048), imageprocesserluts::CurveEntry(Curve::QZ640High, 8192) >> 2) << bad;
  }
  long r, g, b, bayer;
  rig.ip->GetInternalLUT(kCAM_IP_CONTRAST_MODE_NORMAL, 2048, &r, &g, &b, &bayer);
  EXPECT_EQ(r, 14741 >> 2);
  EXPECT_EQ(g, r);
  EXPECT_EQ(b, r);
  EXPECT_EQ(bayer, 11833 >> 2);

  // A level change reshapes the development curves.
  std::ofstream(file) << "";
  ASSERT_EQ(rig.ip->ReadDefaultLUTFile(kCAM_IP_CONTRAST_MODE_NORMAL), 1);
  const auto halved = level(0, 0, 4095, 1.0, 0, 511);
  ASSERT_EQ(rig.ip->SetLuminanceLevel(1, &halved), 1);
  EXPECT_EQ(rig.ip->GetSWDevelopLUT(0)[16383], 8183);
  // The Bayer curve tops out at 14403 before the halved level curve.
  EXPECT_EQ(rig.ip->GetSWDevelopEdgeLUT()[16383], static_cast<short>(14403.0 / 16383 * 8183));
  EXPECT_EQ(rig.ip->GetSWDevelopLUT(3), nullptr);
}

TEST(ImageProcesser640, ColourSpaceAndContrastAreKept) {
  Rig<CImageProcesserQZ640> rig;
  ASSERT_EQ(rig.ip->SetColorSpace(static_cast<tagCAM_IP_COLOR_SPACE_MODE>(2)), 1);
  EXPECT_EQ(rig.board.LastWrite(134), std::vector<uint16_t>{1});
  rig.board.ClearWrites();
  ASSERT_EQ(rig.ip->SetColorSpace(static_cast<tagCAM_IP_COLOR_SPACE_MODE>(2)), 1);
  EXPECT_TRUE(rig.board.WriteOrder().empty());
  tagCAM_IP_COLOR_SPACE_MODE space{};
  ASSERT_EQ(rig.ip->GetColorSpace(&space), 1);
  EXPECT_EQ(space, 2);
  rig.ip->file = "/nonexistent/none.dat";
  ASSERT_EQ(rig.ip->SetContrastMode(1, kCAM_IP_CONTRAST_MODE_LINEAR), 1);
  rig.board.SetRead(59, {9, 0});  // not read back
  tagCAM_IP_CONTRAST_MODE contrast{};
  ASSERT_EQ(rig.ip->GetContrastMode(1, &contrast), 1);
  EXPECT_EQ(contrast, kCAM_IP_CONTRAST_MODE_LINEAR);
  // The head does not turn frames itself.
  rig.board.ClearWrites();
  ASSERT_EQ(rig.ip->SetOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(2), 0), 1);
  EXPECT_TRUE(rig.board.WriteOrder().empty());
}

TEST(ImageProcesser640, NoiseSuppressionValuesOfAFrame) {
  Rig<CImageProcesserQZ640> rig;
  std::vector<uint8_t> frame(256, 40);
  CAM_IP_NOISE_SUPPRESSION_INFO info{};
  ASSERT_EQ(rig.ip->GetAntiHalationMode2(1, &info, frame.data(), frame.size(), 3), 1);
  // The module's own answer for level 3 and the normal contrast code.
  void* made = nullptr;
  ASSERT_EQ(QelDunmo_CreateNoiseSuppressionObject(&made, frame.data(), frame.size()), 0);
  auto* object = static_cast<QELDUNMO::INoiseSuppressionObject*>(made);
  void* command = nullptr;
  ASSERT_EQ(object->CreateCommand(QELDUNMO::IID_INoiseSuppressionCmd, &command), 0);
  auto* cmd = static_cast<QELDUNMO::INoiseSuppressionCmd*>(command);
  const QELDUNMO::NoiseSuppressionParam param{3, 1};
  QELDUNMO::INoiseSuppressionResult* results[3] = {};
  ASSERT_EQ(cmd->SetParam(&param), 0);
  ASSERT_EQ(cmd->Execute(), 0);
  ASSERT_EQ(cmd->GetResults(&results[0], &results[1], &results[2]), 0);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(info.values[8 * k + i], results[k]->GetData()[i]) << k << " " << i;
    results[k]->Release();
  }
  cmd->Release();
  object->Release();

  for (const char* step : {"create", "command", "execute"}) {
    qeldunmo::testing::FailNext(step, qel::E_FAIL);
    EXPECT_EQ(rig.ip->GetAntiHalationMode2(1, &info, frame.data(), frame.size(), 3), 0) << step;
    EXPECT_EQ(errorPair(*rig.ip), std::make_pair(6, 1000)) << step;
  }
  EXPECT_EQ(qeldunmo::testing::LiveObjects(), 0);
  EXPECT_EQ(rig.ip->GetAntiHalationMode2(1, nullptr, frame.data(), frame.size(), 3), 1);
  EXPECT_EQ(rig.ip->GetAntiHalationMode2(0, &info, frame.data(), frame.size(), 3), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 7);
}

// The module's own answer for the head's words, as the head should receive it.
std::vector<uint16_t> AdjustedWords(const std::vector<int32_t>& groups, uint16_t r, uint16_t g, uint16_t b,
                                    uint32_t phase) {
  QELISKEL::I8ColorAdjustService* service = nullptr;
  EXPECT_EQ(Create8ColorAdjustServiceInstance(&service, nullptr, nullptr), 0);
  qel::IQelBuffer* in[3] = {};
  for (int k = 0; k < 3; ++k) {
    void* made = nullptr;
    EXPECT_EQ(QelPixbase_CreateObject(qel::CLSID_QelLongBuffer, &made), 0);
    in[k] = static_cast<qel::IQelBuffer*>(made);
    in[k]->Allocate(8);
    std::copy(groups.begin() + 8 * k, groups.begin() + 8 * k + 8, static_cast<int32_t*>(in[k]->GetData()));
  }
  int32_t adjustment = 0;
  EXPECT_EQ(service->CalcAdjustment(&adjustment, r, g, b, in[0], in[2]), 0);
  qel::IQelBuffer* out[3] = {};
  EXPECT_EQ(service->CalcCoefficients(&out[0], &out[1], &out[2], in[0], in[1], in[2], adjustment, phase), 0);
  std::vector<uint16_t> words;
  const int masks[3] = {0xFF, 0xFF, 0x1FF};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 8; ++i) words.push_back(static_cast<uint16_t>(static_cast<int32_t*>(out[k]->GetData())[i] & masks[k]));
    out[k]->Release();
    in[k]->Release();
  }
  service->Release();
  return words;
}

TEST(ImageProcesser640, EightColourAdjustment) {
  Rig<CImageProcesserQZ640> rig;
  // Two signed groups and one unsigned group as the head holds them.
  std::vector<int32_t> groups;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 24; ++i) {
    const int32_t v = i < 16 ? (i % 2 ? -(i + 1) : i + 1) : 300 + i;
    groups.push_back(v);
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  rig.board.SetRead(64, bytes);
  ASSERT_EQ(rig.ip->Set8ColorAdjustmentMode(1, static_cast<tagCAM_IP_8COLOR_ADJUSTMENT_MODE>(2), 200, 128, 60, 3), 1);
  EXPECT_EQ(rig.board.WriteOrder(), (std::vector<int>{65, 70}));
  EXPECT_EQ(rig.board.LastWrite(65), AdjustedWords(groups, 200, 128, 60, 3));
  EXPECT_EQ(rig.board.Writes(70).at(0).index, 8);
  EXPECT_EQ(rig.board.LastWrite(70), std::vector<uint16_t>{2});

  rig.board.ClearWrites();
  ASSERT_EQ(rig.ip->Set8ColorAdjustmentMode(1, static_cast<tagCAM_IP_8COLOR_ADJUSTMENT_MODE>(1), 0, 0, 0, 0), 1);
  EXPECT_EQ(rig.board.WriteOrder(), std::vector<int>{70});
  EXPECT_EQ(rig.ip->Set8ColorAdjustmentMode(1, static_cast<tagCAM_IP_8COLOR_ADJUSTMENT_MODE>(3), 0, 0, 0, 0), 0);
  EXPECT_EQ(errorPair(*rig.ip), std::make_pair(170, 1000));
  for (const char* step : {"create", "adjust", "coefficients"}) {
    rig.board.ClearWrites();
    qeliskel::testing::FailNext(step, qel::E_FAIL);
    EXPECT_EQ(rig.ip->Set8ColorAdjustmentMode(1, static_cast<tagCAM_IP_8COLOR_ADJUSTMENT_MODE>(2), 1, 2, 3, 4), 0)
        << step;
    EXPECT_EQ(errorPair(*rig.ip), std::make_pair(170, 1000)) << step;
    EXPECT_TRUE(rig.board.WriteOrder().empty()) << step;
  }
  EXPECT_EQ(qeliskel::testing::LiveServices(), 0);
}

TEST(ImageProcesser810, ReducedVariantAndItsParameters) {
  Rig<CImageProcesserQZ810> reduced(true, 1L);
  const auto mode = kCAM_IP_CONTRAST_MODE_NORMAL;
  EXPECT_EQ(reduced.ip->SetContrastMode(1, mode), 0);
  EXPECT_EQ(errorPair(*reduced.ip), std::make_pair(10, 1000));
  reduced.ip->file = "/nonexistent/none.dat";
  EXPECT_EQ(reduced.ip->ReadDefaultLUTFile(mode), 1);
  EXPECT_EQ(reduced.ip->Default(0, 100), 100);  // nothing read, the start table stays
  reduced.board.SetRead(154, {0x21, 0x00});
  long clamp = 0;
  ASSERT_EQ(reduced.ip->GetOBClamp(1, &clamp), 1);
  EXPECT_EQ(clamp, 0x21);
  EXPECT_EQ(reduced.ip->SetSIACCDImageType(1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 0);
  EXPECT_EQ(errorPair(*reduced.ip).first, 2);
  ASSERT_EQ(reduced.ip->SetSIABytesAChannel(1, 1), 1);
  EXPECT_EQ(reduced.board.LastWrite(161), std::vector<uint16_t>{6});
  ASSERT_EQ(reduced.ip->SetPixelDefectsMode(1, static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(1)), 1);
  EXPECT_EQ(reduced.board.Writes(155).back().index, 1);
  EXPECT_EQ(reduced.ip->SetDevNoiseReductionMode(1, static_cast<tagCAM_IP_DEV_NR_MODE>(1)), 0);
  EXPECT_EQ(errorPair(*reduced.ip).first, 10);

  Rig<CImageProcesserQZ810> full(true, 0L);
  ASSERT_EQ(full.ip->SetAntiHalationMode(1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(1), -1, -1, -1), 1);
  EXPECT_EQ(full.board.LastWrite(66), std::vector<uint16_t>{20});
  EXPECT_EQ(full.board.Writes(70).at(0).index, 12);
  ASSERT_EQ(full.ip->SetSIABytesAChannel(1, 1), 1);
  EXPECT_EQ(full.board.LastWrite(83), std::vector<uint16_t>{0});
}

}  // namespace
