// The image processers of the frame-grabber cameras (QZ610, QZ620, QZ630)
// against a recording board: parameter writes, error pairs, default and
// built-in look-up tables, level curves and the software tables applied to
// frames.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controllers/coordinatesconverterqz610.h"
#include "entry/errorconverterqz.h"
#include "framegrabber/recordingboard.h"
#include "processing/imageprocessertest.h"
#include "processing/imageprocesserluts.h"
#include "processing/imageprocesserqz610.h"
#include "processing/imageprocesserqz620.h"
#include "processing/imageprocesserqz630.h"

using fgtest::RecordingBoard;

namespace {

using namespace iptest;

// ---- request flag, orientation, sharpness, colour --------------------------------------------

TEST(ImageProcesser, RequestFlagZeroRefusesWithSevenAndTouchesNothing) {
  Rig<CImageProcesserQZ620> rig;
  auto& ip = *rig.ip;
  tagCAM_IP_ORIENTATION o{};
  tagCAM_IP_SHARPNESS s{};
  tagCAM_IP_COLOR_MODE c{};
  tagCAM_IP_CONTRAST_MODE contrast{};
  auto lv = level(0, 0, 4095, 1.0, 0, 1023);
  short block[4096] = {};
  short* blocks[4] = {block, block, block, block};
  tagCAM_EST_DECIMAL m34[3][4] = {};
  tagCAM_EST_DECIMAL m62[6][2] = {};
  long value = 0;
  const std::vector<std::function<int()>> calls = {
      [&] { return ip.SetOrientation(0, o, 0); },      [&] { return ip.GetOrientation(0, &o, nullptr); },
      [&] { return ip.SetSharpness(0, s); },           [&] { return ip.GetSharpness(0, &s); },
      [&] { return ip.SetColor(0, c); },               [&] { return ip.GetColor(0, &c); },
      [&] { return ip.SetLuminanceLevel(0, &lv); },    [&] { return ip.GetLuminanceLevel(0, &lv); },
      [&] { return ip.SetContrastMode(0, contrast); }, [&] { return ip.GetContrastMode(0, &contrast); },
      [&] { return ip.SetLut(0, blocks); },            [&] { return ip.GetLut(0, blocks); },
      [&] { return ip.Set3x4Matrix(0, m34); },         [&] { return ip.Get3x4Matrix(0, m34); },
      [&] { return ip.SetChromaKeyMatrix(0, m62); },   [&] { return ip.GetChromaKeyMatrix(0, m62); },
      [&] { return ip.SetProcess(0, 1); },             [&] { return ip.GetProcess(0, &value); },
      [&] { return ip.GetOBClamp(0, &value); },        [&] { return ip.SetSIABytesAChannel(0, 1); },
  };
  for (size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(calls[k](), 0) << k;
    EXPECT_EQ(errorPair(ip), std::make_pair(7, 1000)) << k;
  }
  EXPECT_TRUE(rig.board.WriteOrder().empty());
}

TEST(ImageProcesser, OrientationIsWrittenAndPassedToTheConverter) {
  Rig<CImageProcesserQZ610> rig;
  for (int o = 0; o < 4; ++o) {
    ASSERT_EQ(rig.ip->SetOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(o), 0), 1);
    EXPECT_EQ(rig.board.LastWrite(85), std::vector<uint16_t>{static_cast<uint16_t>(o)});
    tagCAM_IP_ORIENTATION seen{};
    rig.converter.GetLVOrientation(&seen);
    EXPECT_EQ(seen, o);
  }
  EXPECT_EQ(rig.ip->SetOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(4), 0), 0);
  EXPECT_EQ(errorPair(*rig.ip), std::make_pair(58, 1000));
  tagCAM_IP_ORIENTATION kept{};
  ASSERT_EQ(rig.ip->GetOrientation(1, &kept, nullptr), 1);
  EXPECT_EQ(kept, 3);
  // A board failure is converted and leaves the setting.
  rig.board.Fail(85, MAL_ERR_TIMEOUT);
  EXPECT_EQ(rig.ip->SetOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(1), 0), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 109);
  ASSERT_EQ(rig.ip->GetOrientation(1, &kept, nullptr), 1);
  EXPECT_EQ(kept, 3);
}

TEST(ImageProcesser, SharpnessCodesAndRange) {
  Rig<CImageProcesserQZ610> rig;
  const struct {
    int sharpness, ok, code;
  } cases[] = {{0, 1, 0}, {1, 1, 16}, {2, 1, 32}, {3, 0, -1}, {-1, 0, -1}};
  for (const auto& k : cases) {
    rig.board.ClearWrites();
    EXPECT_EQ(rig.ip->SetSharpness(1, static_cast<tagCAM_IP_SHARPNESS>(k.sharpness)), k.ok) << k.sharpness;
    if (k.ok) {
      EXPECT_EQ(rig.board.LastWrite(54), std::vector<uint16_t>{static_cast<uint16_t>(k.code)});
    } else {
      EXPECT_EQ(errorPair(*rig.ip).first, 59);
      EXPECT_TRUE(rig.board.WriteOrder().empty());
    }
  }
}

TEST(ImageProcesser, ColourModesAndTheirCameraCodes) {
  struct Case {
    const char* model;
    int mode, ok, code;
  };
  const Case cases[] = {{"QZ610", 0, 1, 0}, {"QZ610", 1, 1, 1}, {"QZ610", 4, 0, -1}, {"QZ620", 4, 1, 4},
                        {"QZ620", 5, 1, 5}, {"QZ620", 2, 0, -1}, {"QZ630", 4, 1, 0},  {"QZ630", 5, 1, 5}};
  for (const auto& k : cases) {
    Rig<CImageProcesserQZ610> r610;
    Rig<CImageProcesserQZ620> r620;
    Rig<CImageProcesserQZ630> r630;
    const std::string model = k.model;
    CImageProcesserCore& ip = model == "QZ610" ? static_cast<CImageProcesserCore&>(*r610.ip)
                              : model == "QZ620" ? static_cast<CImageProcesserCore&>(*r620.ip)
                                                 : *r630.ip;
    RecordingBoard& board = model == "QZ610" ? r610.board : model == "QZ620" ? r620.board : r630.board;
    EXPECT_EQ(ip.SetColor(1, static_cast<tagCAM_IP_COLOR_MODE>(k.mode)), k.ok) << k.model << " " << k.mode;
    if (!k.ok) {
      EXPECT_EQ(errorPair(ip).first, 60);
      continue;
    }
    EXPECT_EQ(board.WriteOrder(), (std::vector<int>{73, 83}));
    EXPECT_EQ(board.LastWrite(73), std::vector<uint16_t>{static_cast<uint16_t>(k.code)});
    EXPECT_EQ(board.LastWrite(83), std::vector<uint16_t>{static_cast<uint16_t>(k.code)});
    // The camera answers what was written; the mode reads back as set.
    board.SetRead(73, {static_cast<uint8_t>(k.code), 0});
    board.SetRead(83, {static_cast<uint8_t>(k.code), 0});
    tagCAM_IP_COLOR_MODE back{};
    ASSERT_EQ(ip.GetColor(1, &back), 1) << k.model;
    EXPECT_EQ(back, k.mode) << k.model;
  }
}

TEST(ImageProcesser, ColourReadBackChecksLiveAgainstStill) {
  Rig<CImageProcesserQZ620> r620;
  r620.board.SetRead(73, {4, 0});
  r620.board.SetRead(83, {0, 0});
  tagCAM_IP_COLOR_MODE mode{};
  EXPECT_EQ(r620.ip->GetColor(1, &mode), 1);  // a live code 4 goes with any still code
  EXPECT_EQ(mode, 4);
  Rig<CImageProcesserQZ610> r610;
  r610.board.SetRead(73, {1, 0});
  r610.board.SetRead(83, {0, 0});
  EXPECT_EQ(r610.ip->GetColor(1, &mode), 0);
  EXPECT_EQ(errorPair(*r610.ip).first, 125);
  r610.board.SetRead(73, {3, 0});
  r610.board.SetRead(83, {3, 0});
  EXPECT_EQ(r610.ip->GetColor(1, &mode), 0);
  EXPECT_EQ(errorPair(*r610.ip).first, 128);
}

// ---- contrast, default and built-in tables -------------------------------------------------------

TEST(ImageProcesser, ContrastModesPerModel) {
  Rig<CImageProcesserQZ610> r610;
  r610.ip->file = "/nonexistent/none.dat";
  EXPECT_EQ(r610.ip->SetContrastMode(1, kCAM_IP_CONTRAST_MODE_LINEAR), 0);
  EXPECT_EQ(errorPair(*r610.ip), std::make_pair(2, 1000));
  EXPECT_TRUE(r610.board.WriteOrder().empty());
  const struct {
    int mode, code;
  } codes[] = {{0, 0}, {1, 1}, {2, 2}};
  for (const auto& k : codes) {
    ASSERT_EQ(r610.ip->SetContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(k.mode)), 1);
    EXPECT_EQ(r610.board.LastWrite(59), std::vector<uint16_t>{static_cast<uint16_t>(k.code)});
  }
  Rig<CImageProcesserQZ620> r620;
  r620.ip->file = "/nonexistent/none.dat";
  ASSERT_EQ(r620.ip->SetContrastMode(1, kCAM_IP_CONTRAST_MODE_LINEAR), 1);
  EXPECT_EQ(r620.board.LastWrite(59), std::vector<uint16_t>{3});
  EXPECT_EQ(r620.ip->Default(0, 5), 5);  // the linear built-in curve
  r620.board.SetRead(59, {3, 0});
  tagCAM_IP_CONTRAST_MODE back{};
  ASSERT_EQ(r620.ip->GetContrastMode(1, &back), 1);
  EXPECT_EQ(back, kCAM_IP_CONTRAST_MODE_LINEAR);
  r620.board.SetRead(59, {4, 0});
  EXPECT_EQ(r620.ip->GetContrastMode(1, &back), 0);
  EXPECT_EQ(errorPair(*r620.ip).first, 62);
}

// The QZ610 looks in the current directory of the first call its library
// sees, which in a process that ran other QZ610 tests is long decided; the
// check runs in a fresh copy of this program. Returns what went wrong.
std::string Qz610FolderOfTheFirstCall() {
  TempDir dir;
  Rig<CImageProcesserQZ610> r610;
  char name[516];
  std::string wrong;
  auto expect = [&](const std::string& want) {
    if (want != name) wrong += std::string("got ") + name + ", want " + want + "\n";
  };
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  const auto here = std::filesystem::current_path();
  const struct {
    int mode;
    const char* file;
  } cases[] = {{0, "DefaultLutLow610.dat"}, {1, "DefaultLut610.dat"}, {2, "DefaultLutHigh610.dat"}, {3, "DefaultLut610.dat"}};
  for (const auto& k : cases) {
    r610.ip->GetDefaultLUTFileName(static_cast<tagCAM_IP_CONTRAST_MODE>(k.mode), name, sizeof name);
    expect((here / k.file).string());
  }
  // That folder is kept.
  std::filesystem::current_path(old);
  r610.ip->GetDefaultLUTFileName(kCAM_IP_CONTRAST_MODE_NORMAL, name, sizeof name);
  expect((here / "DefaultLut610.dat").string());
  // A short buffer gets what fits.
  r610.ip->GetDefaultLUTFileName(kCAM_IP_CONTRAST_MODE_NORMAL, name, 4);
  expect(here.string().substr(0, 3));
  return wrong;
}

TEST(ImageProcesser, DefaultTableFileNamesPerModel) {
  Rig<CImageProcesserQZ620> r620;
  Rig<CImageProcesserQZ630> r630;
  char name[516];
  const struct {
    int mode;
    const char *qz620, *qz630;
  } cases[] = {
      {0, "DefaultLutLow620.dat", "DefaultLutLow620.dat"},
      {1, "DefaultLut620.dat", "DefaultLut620.dat"},
      {2, "DefaultLutHigh620.dat", "DefaultLutHigh630.dat"},
      {3, "DefaultLutLinear620.dat", "DefaultLutLinear620.dat"},
  };
  const auto moduleDir = std::filesystem::canonical("/proc/self/exe").parent_path();
  // Beside the library: its folder with its separator, then the title.
  auto besideModule = [&](const std::string& path, const std::string& title) {
    const std::filesystem::path p(path);
    return p.filename() == title && std::filesystem::equivalent(p.parent_path(), moduleDir);
  };
  for (const auto& k : cases) {
    const auto mode = static_cast<tagCAM_IP_CONTRAST_MODE>(k.mode);
    r620.ip->GetDefaultLUTFileName(mode, name, sizeof name);
    EXPECT_TRUE(besideModule(name, k.qz620)) << name;
    r630.ip->GetDefaultLUTFileName(mode, name, sizeof name);
    EXPECT_TRUE(besideModule(name, k.qz630)) << name;
  }
  // The threadsafe style starts the program afresh, where a fork would keep the decided folder.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string wrong = Qz610FolderOfTheFirstCall();
        std::fputs(wrong.c_str(), stderr);
        std::_Exit(wrong.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ImageProcesser, DefaultTableFileLinesOrTheBuiltInTable) {
  TempDir dir;
  const auto file = dir.path / "table.dat";
  auto builtIn = [](long i) { return imageprocesserluts::CurveEntry(imageprocesserluts::Curve::QZ610Normal, i); };
  auto builtInBayer = [](long i) { return imageprocesserluts::CurveEntry(imageprocesserluts::Curve::QZ610Bayer, i); };
  auto lines = [](int count, int badLine, const std::string& bad) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      const int v = 2000 - k;
      text += k == badLine ? bad : std::to_string(k) + " " + std::to_string(v) + " " + std::to_string(v) + " " +
                                       std::to_string(v) + " " + std::to_string(v) + "\n";
    }
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    bool fromFile;
  };
  const Case cases[] = {
      {"ten valid lines", lines(10, -1, ""), true},
      {"line 5 names index 6", lines(10, 5, "6 1 1 1 1\n"), false},
      {"a value above the largest", lines(10, 3, "3 1 2048 1 1\n"), false},
      {"the largest value", lines(10, 3, "3 2047 2047 2047 2047\n"), true},
      {"four numbers", lines(10, 2, "2 1 1 1\n"), false},
      {"negative value", lines(10, 2, "2 1 -1 1 1\n"), false},
      {"missing file", "", false},
  };
  for (const auto& k : cases) {
    Rig<CImageProcesserQZ610> rig;
    rig.ip->file = file.string();
    std::filesystem::remove(file);
    if (!k.text.empty()) std::ofstream(file) << k.text;
    ASSERT_EQ(rig.ip->ReadDefaultLUTFile(kCAM_IP_CONTRAST_MODE_NORMAL), 1) << k.what;
    for (long i : {0L, 3L, 4L, 9L, 10L, 1024L, 2047L}) {
      if (k.fromFile) {
        const long expected = i < 10 ? (i == 3 && std::string(k.what) == "the largest value" ? 2047 : 2000 - i) : i;
        EXPECT_EQ(rig.ip->Default(0, i), expected) << k.what << " entry " << i;
        EXPECT_EQ(rig.ip->Default(3, i), expected) << k.what << " entry " << i;
      } else {
        EXPECT_EQ(rig.ip->Default(0, i), builtIn(i)) << k.what << " entry " << i;
        EXPECT_EQ(rig.ip->Default(3, i), builtInBayer(i)) << k.what << " entry " << i;
      }
    }
  }
  // A FIFO or a folder in the file's place is no table: the built-in one, at once.
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  for (const char* what : {"a FIFO", "a folder"}) {
    Rig<CImageProcesserQZ610> rig;
    rig.ip->file = file.string();
    ASSERT_EQ(rig.ip->ReadDefaultLUTFile(kCAM_IP_CONTRAST_MODE_NORMAL), 1) << what;
    EXPECT_EQ(rig.ip->Default(0, 5), builtIn(5)) << what;
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
  }
}

TEST(ImageProcesser, BuiltInCurvesPassTheirAnchors) {
  using imageprocesserluts::Curve;
  struct Case {
    Curve curve;
    std::vector<long> first;
    long middle, topIndex, top;
  };
  const Case cases[] = {
      {Curve::QZ610Normal, {0, 3, 6, 9, 12, 15, 18, 21}, 1740, 1979, 2047},
      {Curve::QZ610Low, {0, 8, 17, 25, 33, 42, 50, 58}, 1688, 1980, 2047},
      {Curve::QZ610High, {0, 2, 5, 8, 11, 14, 17, 20}, 1813, 1711, 2047},
      {Curve::QZ610Bayer, {0, 2, 5, 8, 10, 13, 16, 19}, 1479, 2035, 1800},
      {Curve::QZ620Normal, {0, 3, 6, 9, 12, 15, 18, 21}, 3481, 3964, 4095},
      {Curve::QZ620Low, {0, 8, 17, 25, 34, 42, 51, 59}, 3376, 3967, 4095},
      {Curve::QZ620High, {0, 2, 5, 8, 11, 14, 17, 20}, 3627, 3434, 4095},
      {Curve::QZ630High, {0, 2, 3, 5, 6, 8, 9, 11}, 2825, 3961, 4095},
      {Curve::QZ620Linear, {0, 1, 2, 3, 4, 5, 6, 7}, 2114, 3967, 4095},
      {Curve::QZ620Bayer, {0, 3, 5, 8, 11, 13, 16, 19}, 2958, 4069, 3600},
  };
  for (const auto& k : cases) {
    const long n = imageprocesserluts::CurveSize(k.curve);
    const int id = static_cast<int>(k.curve);
    for (long i = 0; i < 8; ++i) EXPECT_EQ(imageprocesserluts::CurveEntry(k.curve, i), k.first[i]) << id;
    EXPECT_EQ(imageprocesserluts::CurveEntry(k.curve, n / 2), k.middle) << id;
    long firstTop = -1;
    for (long i = 0; i < n; ++i) {
      const long v = imageprocesserluts::CurveEntry(k.curve, i);
      if (i > 0) {
        ASSERT_GE(v, imageprocesserluts::CurveEntry(k.curve, i - 1)) << id << " entry " << i;
      }
      ASSERT_LE(v, k.top) << id;
      if (v == k.top && firstTop < 0) firstTop = i;
    }
    EXPECT_EQ(firstTop, k.topIndex) << id;
    EXPECT_EQ(imageprocesserluts::CurveEntry(k.curve, n - 1), k.top) << id;
  }
  // QZ630 differs from QZ620 only in its high curve; linear Bayer follows R.
  Rig<CImageProcesserQZ630> rig;
  long r, g, b, bayer;
  rig.ip->GetInternalLUT(kCAM_IP_CONTRAST_MODE_HIGH, 2, &r, &g, &b, &bayer);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(bayer, 5);
  rig.ip->GetInternalLUT(kCAM_IP_CONTRAST_MODE_LINEAR, 2048, &r, &g, &b, &bayer);
  EXPECT_EQ(bayer, 2114);
  EXPECT_EQ(g, 2114);
}

// ---- matrices, process bits, look-up table blocks ------------------------------------------------

TEST(ImageProcesser, MatrixCoefficientsAndTheirWords) {
  const struct {
    tagCAM_EST_DECIMAL d;
    uint16_t word;
  } cases[] = {{{0, 1, 64}, 0x140}, {{1, 1, 0}, 0x700}, {{1, 4, 0}, 0x400}, {{0, 3, 127}, 0x37F}, {{0, 0, 0}, 0}};
  Rig<CImageProcesserQZ620> rig;
  for (const auto& k : cases) {
    EXPECT_EQ(CImageProcesserQZ::ConvertToHardwareMatrixCoeff(k.d), k.word);
    tagCAM_EST_DECIMAL m[3][4];
    for (auto& row : m)
      for (auto& c : row) c = k.d;
    ASSERT_EQ(rig.ip->Set3x4Matrix(1, m), 1);
    const auto words = rig.board.LastWrite(52);
    ASSERT_EQ(words.size(), 12u);
    EXPECT_EQ(words[11], k.word);
    std::vector<uint8_t> bytes(24);
    std::memcpy(bytes.data(), words.data(), 24);
    rig.board.SetRead(52, bytes);
    tagCAM_EST_DECIMAL back[3][4] = {};
    ASSERT_EQ(rig.ip->Get3x4Matrix(1, back), 1);
    EXPECT_EQ(back[2][3].sign, k.d.sign);
    EXPECT_EQ(back[2][3].integer, k.d.integer);
    EXPECT_EQ(back[2][3].fraction, k.d.fraction);
  }
  tagCAM_EST_DECIMAL key[6][2] = {};
  key[5][1] = {1, 1, 0};
  ASSERT_EQ(rig.ip->SetChromaKeyMatrix(1, key), 1);
  EXPECT_EQ(rig.board.LastWrite(53).at(11), 0x700);
}

TEST(ImageProcesser, MatricesAndProcessBitsNeedAConfiguredBoard) {
  Rig<CImageProcesserQZ610> rig;
  rig.board.SetConfigStatus(CONFIG_NOT_CONFIGURED);
  tagCAM_EST_DECIMAL m34[3][4] = {};
  tagCAM_EST_DECIMAL m62[6][2] = {};
  EXPECT_EQ(rig.ip->Set3x4Matrix(1, m34), 0);
  EXPECT_EQ(errorPair(*rig.ip), std::make_pair(129, 1000));
  EXPECT_EQ(rig.ip->Get3x4Matrix(1, m34), 0);
  EXPECT_EQ(rig.ip->SetChromaKeyMatrix(1, m62), 0);
  EXPECT_EQ(rig.ip->SetProcess(1, 1), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 129);
  EXPECT_TRUE(rig.board.WriteOrder().empty());

  rig.board.SetConfigStatus(CONFIG_CONFIGURED);
  ASSERT_EQ(rig.ip->SetProcess(1, 0x01), 1);
  EXPECT_EQ(rig.board.LastWrite(107), std::vector<uint16_t>{0x3E});
  rig.board.SetRead(107, {0x3E, 0});
  long bits = 0;
  ASSERT_EQ(rig.ip->GetProcess(1, &bits), 1);
  EXPECT_EQ(bits, 0x01);
}

TEST(ImageProcesser, LutBlocksAreWrittenAndReadWhole) {
  Rig<CImageProcesserQZ610> rig;
  std::vector<short> r(2048, 7), b(2048, 9);
  short* blocks[4] = {r.data(), nullptr, b.data(), nullptr};
  ASSERT_EQ(rig.ip->SetLut(1, blocks), 1);
  EXPECT_EQ(rig.board.WriteOrder(), (std::vector<int>{55, 57}));
  EXPECT_EQ(rig.board.LastWrite(57).size(), 2048u);
  // Without a board nothing is sent and the call fails.
  Rig<CImageProcesserQZ610> none(false);
  EXPECT_EQ(none.ip->SetLut(1, blocks), 0);

  Rig<CImageProcesserQZ630> r630;
  std::vector<uint8_t> raw(8192);
  for (size_t i = 0; i < raw.size(); i += 2) {
    raw[i] = 0xFF;
    raw[i + 1] = 0xFF;
  }
  for (int id = 55; id <= 58; ++id) r630.board.SetRead(id, raw);
  std::vector<short> out[4];
  short* outs[4];
  for (int k = 0; k < 4; ++k) {
    out[k].assign(4096, 0);
    outs[k] = out[k].data();
  }
  ASSERT_EQ(r630.ip->GetLut(1, outs), 1);
  EXPECT_EQ(out[3][4095], 0x3FF);
  EXPECT_EQ(out[0][0], 0x3FF);
}

// ---- levels ---------------------------------------------------------------------------------------

TEST(ImageProcesser, LevelRecordsOutOfRangeAreRefused) {
  Rig<CImageProcesserQZ610> rig;
  const struct {
    tagCAM_IP_LEVEL_ADJUST_EX record;
    int ok;
  } cases[] = {
      {level(0, 0, 2047, 1.0, 0, 1023), 1},   {level(0, 100, 100, 1.0, 0, 1023), 0},
      {level(0, 0, 2047, 1.0, 500, 500), 0},  {level(0, 0, 2047, 10.0, 0, 1023), 1},
      {level(0, 0, 2047, 10.000001, 0, 1023), 0}, {level(0, 0, 2048, 1.0, 0, 1023), 0},
      {level(0, 0, 2047, 1.0, 0, 1024), 0},   {level(4, 0, 2047, 1.0, 0, 1023), 0},
      {level(0, -1, 2047, 1.0, 0, 1023), 0},  {level(0, 0, 2047, -0.5, 0, 1023), 0},
      {level(0, 0, 2047, std::nan(""), 0, 1023), 0},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(rig.ip->SetLuminanceLevel(1, &k.record), k.ok) << k.record.InShadow << " " << k.record.Gamma;
    if (!k.ok) {
      EXPECT_EQ(errorPair(*rig.ip), std::make_pair(61, 1000));
    }
  }
  tagCAM_IP_LEVEL_ADJUST_EX read{};
  read.ch = 5;
  EXPECT_EQ(rig.ip->GetLuminanceLevel(1, &read), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 61);
  read.ch = 2;
  ASSERT_EQ(rig.ip->GetLuminanceLevel(1, &read), 1);  // the start record of G
  EXPECT_EQ(read.ch, 2);
  EXPECT_EQ(read.InHilight, 2047);
  EXPECT_EQ(read.OutHilight, 1023);
  EXPECT_EQ(read.Gamma, 1.0);
}

TEST(ImageProcesser, HardwareModeSendsTheChannelsOfTheLevel) {
  const struct {
    int channel;
    std::vector<int> ids;
  } cases[] = {{0, {55, 56, 58, 57}}, {1, {55}}, {2, {56, 58}}, {3, {57}}};
  for (const auto& k : cases) {
    Rig<CImageProcesserQZ620> rig;
    const auto record = level(k.channel, 0, 4095, 1.0, 0, 511);
    ASSERT_EQ(rig.ip->SetLuminanceLevel(1, &record), 1);
    EXPECT_EQ(rig.board.WriteOrder(), k.ids) << k.channel;
    // The halved output range tops out at 511 in the channels it reached.
    EXPECT_EQ(rig.board.LastWrite(k.ids[0]).at(4095), 511) << k.channel;
    tagCAM_IP_LEVEL_ADJUST_EX back{};
    back.ch = k.channel;
    ASSERT_EQ(rig.ip->GetLuminanceLevel(1, &back), 1);
    EXPECT_EQ(back.OutHilight, 511);
  }
}

TEST(ImageProcesser, QZ610IdentityChains) {
  Rig<CImageProcesserQZ610> rig;
  const auto record = level(0, 0, 2047, 1.0, 0, 1023);
  ASSERT_EQ(rig.ip->SetLuminanceLevel(1, &record), 1);
  const auto r = rig.board.LastWrite(55);
  ASSERT_EQ(r.size(), 2048u);
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(r[i], i >> 1) << i;
  const unsigned char* lut8 = rig.ip->GetLUT1();
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) ASSERT_EQ(lut8[c * 256 + i], i) << c << " " << i;
}

TEST(ImageProcesser, SoftwareModeSendsTheLinearTableAndKeepsLevelsToItself) {
  Rig<CImageProcesserQZ610> rig;
  ASSERT_EQ(rig.ip->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(1), 0), 1);
  EXPECT_EQ(rig.board.WriteOrder(), (std::vector<int>{55, 56, 57}));
  const auto linear = rig.board.LastWrite(56);
  EXPECT_EQ(linear.at(2047), 1023);
  EXPECT_EQ(linear.at(3), 1);
  rig.board.ClearWrites();
  ASSERT_EQ(rig.ip->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(1), 0), 1);  // already there
  EXPECT_TRUE(rig.board.WriteOrder().empty());
  ASSERT_EQ(rig.ip->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(1), 1), 1);  // forced
  EXPECT_EQ(rig.board.WriteOrder().size(), 3u);
  rig.board.ClearWrites();

  const auto record = level(0, 0, 2047, 1.0, 0, 511);
  ASSERT_EQ(rig.ip->SetLuminanceLevel(1, &record), 1);
  EXPECT_TRUE(rig.board.WriteOrder().empty());
  EXPECT_EQ(rig.ip->GetLUT1()[255], 127);

  // Back to hardware mode: the stored records go to the camera, all four channels.
  ASSERT_EQ(rig.ip->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(0), 0), 1);
  EXPECT_EQ(rig.board.WriteOrder(), (std::vector<int>{55, 56, 58, 57}));
  EXPECT_EQ(rig.board.LastWrite(57).at(2047), 511);
  EXPECT_EQ(rig.ip->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(2), 0), 0);
  EXPECT_EQ(errorPair(*rig.ip), std::make_pair(2, 1000));
}

// ---- software tables on frames --------------------------------------------------------------------

TEST(ImageProcesser, OffsetRaisesTheSoftwareTables) {
  Rig<CImageProcesserQZ610> rig;
  ASSERT_EQ(rig.ip->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(1), 0), 1);
  std::vector<uint16_t> plain(4096), raised(4096);
  for (int i = 0; i < 4096; ++i) plain[i] = raised[i] = static_cast<uint16_t>(i << 4 | 5);
  ASSERT_EQ(rig.ip->ExecLUTProcess(plain.data(), 2, 4096, 1), 1);
  rig.ip->SetLUTOffset(64, 0, 0);
  const unsigned char* lut8 = rig.ip->GetLUT1();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(lut8[i], std::min(i + 4, 255)) << i;
  ASSERT_EQ(rig.ip->ExecLUTProcess(raised.data(), 2, 4096, 1), 1);
  for (int i = 0; i < 4096; ++i) {
    ASSERT_EQ(raised[i] & 0xF, 5) << i;  // the low bits stay
    ASSERT_EQ(raised[i] >> 4, std::min((plain[i] >> 4) + 64, 4095)) << i;
  }
}

TEST(ImageProcesser, FramesGoThroughTheTablesOnlyInSoftwareMode) {
  Rig<CImageProcesserQZ620> rig;
  // A frame with an image-information header: the pixels start 4096 bytes in.
  std::vector<uint8_t> frame(4096 + 8, 0);
  std::memcpy(frame.data(), "DAEH", 4);
  for (int i = 0; i < 8; ++i) frame[4096 + i] = 200;
  const auto record = level(0, 0, 4095, 1.0, 0, 511);
  ASSERT_EQ(rig.ip->SetLuminanceLevel(1, &record), 1);
  ASSERT_EQ(rig.ip->ExecLUTProcess(frame.data(), 0, 2, 1), 1);
  EXPECT_EQ(frame[4096], 200);  // hardware mode: the camera did it
  ASSERT_EQ(rig.ip->SetLUTMode(static_cast<tagE_IP_LUT_MODE>(1), 0), 1);
  ASSERT_EQ(rig.ip->ExecLUTProcess(frame.data(), 0, 2, 1), 1);
  // 200 of 255 through the halved curve: (3201 / 4096 x 2047) x 256 / 4096.
  EXPECT_EQ(frame[4096], 99);
  EXPECT_EQ(frame[4096 + 3], 200);  // the fourth byte stays
  EXPECT_EQ(frame[4096 + 6], 99);
  EXPECT_EQ(frame[4], 0);

  uint32_t packed[1] = {0xC0000000u | 1023u << 20 | 512u << 10 | 0u};
  ASSERT_EQ(rig.ip->ExecLUTProcess(packed, 1, 1, 1), 1);
  EXPECT_EQ(packed[0] >> 30, 0u);
  EXPECT_EQ(packed[0] >> 20 & 0x3FF, 511u);
  EXPECT_EQ(packed[0] >> 10 & 0x3FF, 255u);
  EXPECT_EQ(packed[0] & 0x3FF, 0u);
  EXPECT_EQ(rig.ip->ExecLUTProcess(nullptr, 0, 1, 1), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 2);
}

TEST(ImageProcesser, ExposureGainScalesTheEightBitTable) {
  const struct {
    double gain;
    int entry100, entry255;
  } cases[] = {{1.0, 100, 255}, {2.0, 200, 255}, {0.5, 50, 127}, {-1.0, 0, 0},
               {std::nan(""), 0, 0}, {-std::numeric_limits<double>::infinity(), 0, 0}};
  for (const auto& k : cases) {
    Rig<CImageProcesserQZ610> rig;
    EXPECT_EQ(rig.ip->SetEXPAdjustmentGainToLUT(k.gain), 1);
    EXPECT_EQ(rig.ip->GetLUT1()[100], k.entry100) << k.gain;
    EXPECT_EQ(rig.ip->GetLUT1()[256 + 255], k.entry255) << k.gain;
  }
}

// A processer whose tables cannot be made: every table operation refuses.
class Unmade final : public CImageProcesserQZ {
 public:
  using CImageProcesserQZ::SetError;
  explicit Unmade(void** parts)
      : CImageProcesserQZ(parts, {2048, 1, 2048, 1, 2048, 2047, 4, 2048, 4, 2048, 0, 256, 1024, 2047, 0, 2047, 0,
                                  1023, 0.0, 10.0, 1}) {}
  unsigned short GetIPColorValueFW(tagCAM_IP_COLOR_MODE) override { return 0; }
  int GetIPColorValue(unsigned short, tagCAM_IP_COLOR_MODE*) const override { return 0; }
  void GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE, char* buffer, unsigned long) const override { *buffer = 0; }
  int IsOutsideIPContrastModeParam(tagCAM_IP_CONTRAST_MODE) const override { return 0; }
  tagMALRESULT SetSpecifiedLut(int block) override { return SendHardwareLut(block, 1); }
  int IsOutsideIPColorParam(tagCAM_IP_COLOR_MODE) const override { return 0; }
  int CheckColorModeLVAndSIA(unsigned short, unsigned short) const override { return 1; }
  void GetInternalLUT(tagCAM_IP_CONTRAST_MODE, int, long* r, long* g, long* b, long* bayer) const override {
    *r = *g = *b = *bayer = 0;
  }
};

TEST(ImageProcesser, TablesThatCouldNotBeMadeAreNeverTouched) {
  RecordingBoard board;
  void* parts[3] = {&board, nullptr, nullptr};
  Unmade ip(parts);
  EXPECT_EQ(errorPair(ip), std::make_pair(5, 1005));
  EXPECT_EQ(ip.GetLUT1(), nullptr);
  const auto record = level(0, 0, 2047, 1.0, 0, 1023);
  uint8_t pixels[8] = {};
  const std::vector<std::function<int()>> calls = {
      [&] { return ip.SetLuminanceLevel(1, &record); },
      [&] { return ip.SetLUTMode(static_cast<tagE_IP_LUT_MODE>(1), 1); },
      [&] { return ip.SetLUTMode(static_cast<tagE_IP_LUT_MODE>(0), 1); },
      [&] { return ip.ExecLUTProcess(pixels, 0, 2, 1); },
      [&] { return ip.SetEXPAdjustmentGainToLUT(1.0); },
      [&] { return ip.ReadDefaultLUTFile(kCAM_IP_CONTRAST_MODE_NORMAL); },
      [&] { return ip.SetContrastMode(1, kCAM_IP_CONTRAST_MODE_NORMAL); },
  };
  for (size_t k = 0; k < calls.size(); ++k) {
    ip.SetError(kCAM_NO_ERROR);
    EXPECT_EQ(calls[k](), 0) << k;
    EXPECT_EQ(errorPair(ip), std::make_pair(5, 1005)) << k;
  }
  ip.SetLUTOffset(64, 0, 0);
  ip.SetOBCorrection(3);
  EXPECT_TRUE(board.WriteOrder().empty());
}

// ---- model operations -----------------------------------------------------------------------------

TEST(ImageProcesser, CustomBlackAndWhiteWeights) {
  Rig<CImageProcesserQZ620> rig;
  ASSERT_EQ(rig.ip->SetCustomBWCoefficient(1.5, 0.299, 0.0), 1);
  EXPECT_EQ(rig.board.LastWrite(117), (std::vector<uint16_t>{0x180, 0x4C, 0x000}));
  unsigned short words[3] = {};
  ASSERT_EQ(rig.ip->GetCustomBWCoefficient(&words[0], &words[1], &words[2]), 1);
  EXPECT_EQ(words[0], 0x180);
  rig.board.SetRead(117, {0x80, 0x01, 0x4C, 0x00, 0x00, 0x00});
  double r = -1, g = -1, b = -1;
  ASSERT_EQ(rig.ip->GetCustomBWCoefficient(&r, &g, &b), 1);
  EXPECT_EQ(r, 1.5);
  EXPECT_EQ(g, 0.296875);
  EXPECT_EQ(b, 0.0);

  ASSERT_EQ(rig.ip->SetCustomBWCoefficient(0.1, 1.9999999, 0.1), 1);
  EXPECT_EQ(rig.board.LastWrite(117).at(1), 0x1FF);
  rig.board.ClearWrites();
  for (double bad : {2.0, -0.001, std::nan("")}) {
    EXPECT_EQ(rig.ip->SetCustomBWCoefficient(0.1, 0.1, bad), 0) << bad;
    EXPECT_EQ(errorPair(*rig.ip), std::make_pair(143, 1000));
  }
  EXPECT_TRUE(rig.board.WriteOrder().empty());
  EXPECT_EQ(rig.ip->GetCustomBWCoefficient(nullptr, &words[1], &words[2]), 0);
  EXPECT_EQ(errorPair(*rig.ip).first, 2);

  Rig<CImageProcesserQZ610> r610;
  EXPECT_EQ(r610.ip->SetCustomBWCoefficient(0.1, 0.1, 0.1), 0);
  EXPECT_EQ(errorPair(*r610.ip), std::make_pair(10, 1000));
}

TEST(ImageProcesser, OBClampColourSpaceAndUnsupportedOperations) {
  Rig<CImageProcesserQZ620> r620;
  r620.board.SetRead(63, {0x34, 0x12});
  long clamp = 0;
  ASSERT_EQ(r620.ip->GetOBClamp(1, &clamp), 1);
  EXPECT_EQ(clamp, 0x1234);
  EXPECT_EQ(r620.ip->GetOBClamp(1, nullptr), 0);
  EXPECT_EQ(errorPair(*r620.ip).first, 2);
  EXPECT_EQ(r620.ip->SetColorSpace(static_cast<tagCAM_IP_COLOR_SPACE_MODE>(1)), 0);
  EXPECT_EQ(errorPair(*r620.ip).first, 158);

  Rig<CImageProcesserQZ630> r630;
  const struct {
    int mode, ok, word;
  } spaces[] = {{0, 1, 0}, {1, 1, 1}, {2, 1, 1}, {3, 0, -1}};
  for (const auto& k : spaces) {
    r630.board.ClearWrites();
    EXPECT_EQ(r630.ip->SetColorSpace(static_cast<tagCAM_IP_COLOR_SPACE_MODE>(k.mode)), k.ok);
    if (k.ok) {
      EXPECT_EQ(r630.board.LastWrite(134), std::vector<uint16_t>{static_cast<uint16_t>(k.word)});
    } else {
      EXPECT_EQ(errorPair(*r630.ip).first, 158);
    }
  }
  r630.board.SetRead(134, {1, 0});
  tagCAM_IP_COLOR_SPACE_MODE space{};
  ASSERT_EQ(r630.ip->GetColorSpace(&space), 1);
  EXPECT_EQ(space, 1);

  Rig<CImageProcesserQZ610> r610;
  tagCAM_IP_NOISE_REDUCTION nr{};
  const std::vector<std::function<int()>> unsupported = {
      [&] { return r610.ip->GetOBClamp(1, &clamp); },
      [&] { return r610.ip->SetNoiseReduction(1, nr); },
      [&] { return r610.ip->GetDarkImageTimes(1, &clamp); },
      [&] { return r610.ip->SetAntiHalationMode(1, {}, 0, 0, 0); },
      [&] { return r610.ip->SetDevNoiseReductionMode(0, {}); },
  };
  for (size_t k = 0; k < unsupported.size(); ++k) {
    EXPECT_EQ(unsupported[k](), 0) << k;
    EXPECT_EQ(errorPair(*r610.ip), std::make_pair(10, 1000)) << k;
  }
  EXPECT_EQ(r610.ip->IsDrakImageOnly(), 0);
  EXPECT_EQ(r610.ip->GetSWDevelopLUT(0), nullptr);
}

}  // namespace
