// The raw development manager over the delivered image modules and the
// raw-frame and raw development stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "framegrabber/simframes.h"
#include "processing/rawprocmgr.h"
#include "qeldunmo/qeldunmo.h"
#include "qelfolva/qelfolva.h"
#include "sdktest.h"

extern "C" qel::HRESULT CreateHalationRejectionServiceInstance(QELQINTAR::IHalationRejectionService** service,
                                                               const wchar_t* clientName,
                                                               const wchar_t* settingFilePath);

namespace {

namespace fs = std::filesystem;
using qel::Held;

// A CIF3 frame of width x height four-byte pixels: header with the frame
// counter, 10-bit samples, footer at the end.
std::vector<uint8_t> RawFrame(uint32_t w, uint32_t h, uint8_t counter, uint32_t seed = 1) {
  std::vector<uint8_t> frame(4096 + std::size_t{w} * h * 4 + 8192, 0);
  std::memcpy(frame.data(), "DAEH", 4);
  frame[5] = 0x10;  // 4096
  frame[6] = 0x31;
  frame[20] = counter;
  uint32_t v = seed;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
    v = v * 1103515245u + 12345u;
    const uint32_t sample = (v >> 16) & 0x3FF;
    std::memcpy(&frame[4096 + 4 * i], &sample, 4);
  }
  uint8_t* footer = frame.data() + frame.size() - 8192;
  std::memcpy(footer, "TOOF", 4);
  footer[5] = 0x20;  // 8192
  return frame;
}

template <class T>
std::vector<T> Samples(qel::IQelImage* image) {
  const auto* p = static_cast<const T*>(image->GetData());
  return std::vector<T>(p, p + image->GetByteCount() / sizeof(T));
}

Held<qel::IQelImageParam> ParamOf(qel::IQelImage* image) {
  Held<qel::IQelImageParam> param;
  EXPECT_EQ(image->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())), qel::S_OK);
  return param;
}

std::vector<int32_t> Values(qel::IQelImage* image, qel::QelParam id) {
  std::vector<int32_t> v(64);
  uint32_t n = 0;
  if (ParamOf(image)->GetValues(id, 0, v.data(), 64, &n) != qel::S_OK) return {};
  v.resize(n);
  return v;
}

Held<qel::IQelBuffer> Table(uint16_t (*f)(uint32_t)) {
  void* made = nullptr;
  EXPECT_EQ(QelPixbase_CreateObject(qel::CLSID_QelWordBuffer, &made), qel::S_OK);
  Held<qel::IQelBuffer> table(static_cast<qel::IQelBuffer*>(made));
  EXPECT_EQ(table->Allocate(16384), qel::S_OK);
  auto* v = static_cast<uint16_t*>(table->GetData());
  for (uint32_t i = 0; i < 16384; ++i) v[i] = f(i);
  return table;
}

struct InFolder {
  explicit InFolder(const fs::path& dir) : old(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(old); }
  fs::path old;
};

class RawProcMgr : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    for (auto [w, h] : {std::pair{20u, 100u}, {8u, 6u}, {128u, 96u}}) qeldunmo::testing::AddGeometry(w, h, 4);
    qelfolva::testing::ClearCalls();
    ASSERT_EQ(mgr.Initialize(), 1);
  }
  void TearDown() override {
    qeldunmo::testing::ClearGeometries();
    qelfolva::testing::GrowOutputs(0);
    SdkTest::TearDown();
  }

  // Develops one frame as the given type; null on failure.
  Held<qel::IQelImage> Develop(const std::vector<uint8_t>& frame, uint16_t type) {
    Held<qel::IQelImage> out;
    if (!mgr.RawDevelopBuffer(out.put(), frame.data(), frame.size(), type)) return {};
    return out;
  }
  void AddFrames(int count, uint32_t w, uint32_t h) {
    for (int i = 1; i <= count; ++i) {
      const auto frame = RawFrame(w, h, static_cast<uint8_t>(i), static_cast<uint32_t>(i));
      ASSERT_EQ(mgr.RawAddStitchImage(frame.data(), frame.size()), 1);
    }
  }

  CRawProcMgr mgr;
};

TEST(RawProcMgrProgress, StartProgressCountsStripsAndSteps) {
  struct Case {
    uint32_t dataSize;
    uint16_t shiftType, stepCount, strips;
  };
  const Case cases[] = {
      {0, 3, 4, 1},           {124416000, 3, 4, 8},  // (124,416,000 >> 24) + 1
      {124416000, 1, 4, 15},  // one strip per 8 MiB begun
      {16777215, 2, 1, 1},    {16777216, 4, 1, 2},    {8388608, 1, 1, 2},
      {124416000, 0, 3, 1},   {124416000, 5, 3, 1},
  };
  for (const Case& c : cases) {
    CRawProcMgr mgr;
    EXPECT_EQ(mgr.StartProgress(c.stepCount, c.dataSize, c.shiftType), 1);
    EXPECT_EQ(mgr.StripCount(), c.strips) << c.dataSize << " " << c.shiftType;
    EXPECT_EQ(mgr.TotalSteps(), c.strips + c.stepCount - 1u);
    EXPECT_EQ(mgr.ProgressPercent(), 0u);
  }
}

TEST(RawProcMgrProgress, StepsReportsAndTheLastStep) {
  CRawProcMgr mgr;
  mgr.StartProgress(7, 0, 0);
  mgr.UpdateProgress(0, 0, 1);
  mgr.UpdateProgress(0, 0, 1);
  EXPECT_EQ(mgr.ProgressPercent(), 28u);
  mgr.UpdateProgress(1, 2, 0);  // half of the third step: 28 + 100 / 14
  EXPECT_EQ(mgr.ProgressPercent(), 35u);
  for (int i = 0; i < 4; ++i) mgr.UpdateProgress(0, 0, 1);
  EXPECT_EQ(mgr.ProgressPercent(), 84u);
  mgr.UpdateProgress(0, 0, 1);
  EXPECT_EQ(mgr.ProgressPercent(), 100u);
  // A report without a total and a series without steps change nothing.
  mgr.StartProgress(7, 0, 0);
  mgr.UpdateProgress(0, 0, 1);
  mgr.UpdateProgress(5, 0, 0);
  EXPECT_EQ(mgr.ProgressPercent(), 14u);
  mgr.ClearProgress();
  mgr.UpdateProgress(1, 1, 1);
  mgr.UpdateProgress(1, 1, 0);
  EXPECT_EQ(mgr.ProgressPercent(), 0u);
  mgr.StartProgress(0, 0, 0);  // 1 strip + 0 steps - 1
  EXPECT_EQ(mgr.TotalSteps(), 0u);
  mgr.UpdateProgress(1, 1, 1);
  EXPECT_EQ(mgr.ProgressPercent(), 0u);
}

TEST(RawProcMgrProgress, CancelReachesEverySinkUntilTheNextSeries) {
  CRawProcMgr mgr;
  ASSERT_EQ(mgr.Initialize(), 1);
  mgr.StartProgress(3, 0, 0);
  using All = std::tuple<QELSOLLUM::IBleachCorrectionCmd, QELBREVIK::I3x3ImageCombineCmd,
                         QELBREVIK::IShift3CCDImageConvertCmd, QELBREVIK::IShiftSDZImageConvertCmd,
                         QELFOLVA::IRawDevelopCmd, QELFOLVA::IShiftRawDevelopCmd, QELFOLVA::IShift3CCDRawDevelopCmd,
                         QELQINTAR::IHalationRejectionCmd, QELLORVAN::INoiseReductionCmd>;
  auto each = [&](auto check) {
    [&]<class... Cmd>(std::tuple<Cmd...>*) { (check(mgr.SinkOf<Cmd>()), ...); }(static_cast<All*>(nullptr));
  };
  mgr.SetCancel(1);
  each([&](auto* sink) { EXPECT_EQ(sink->NotifyProgress(1, 2), 0); });
  EXPECT_EQ(mgr.ProgressPercent(), 0u);  // a refused report records nothing
  mgr.StartProgress(3, 0, 0);
  each([&](auto* sink) { EXPECT_EQ(sink->NotifyProgress(1, 2), 1); });
  EXPECT_EQ(mgr.ProgressPercent(), 16u);  // 100 / 6
}

TEST(RawProcMgrStrips, StripRegions) {
  struct Case {
    uint32_t index, count, width, height;
    bool written;
    uint32_t y, rows;
  };
  const Case cases[] = {{1, 3, 20, 100, true, 0, 33},  {2, 3, 20, 100, true, 33, 33}, {3, 3, 20, 100, true, 66, 34},
                        {1, 1, 20, 7, true, 0, 7},     {4, 3, 20, 100, false, 0, 0},  {0, 3, 20, 100, false, 0, 0},
                        {1, 0, 20, 100, false, 0, 0},  {1, 3, 0, 100, false, 0, 0},   {1, 3, 20, 0, false, 0, 0}};
  for (const Case& c : cases) {
    uint32_t x = 99, y = 99, w = 99, rows = 99;
    CRawProcMgr::CalcStripRegion(c.index, c.count, c.width, c.height, &x, &y, &w, &rows);
    if (!c.written) {
      EXPECT_EQ(std::vector<uint32_t>({x, y, w, rows}), std::vector<uint32_t>({99, 99, 99, 99})) << c.index;
      continue;
    }
    EXPECT_EQ(std::vector<uint32_t>({x, y, w, rows}), std::vector<uint32_t>({0, c.y, c.width, c.rows})) << c.index;
  }
}

TEST_F(RawProcMgr, ThreeStripsDevelopTheSameImageAsOneDevelopment) {
  const auto frame = RawFrame(20, 100, 1);
  mgr.StartProgress(1, 0, 1);
  auto whole = Develop(frame, 0);
  ASSERT_TRUE(whole);
  mgr.StartProgress(1, 2 << 23, 1);  // three strips
  ASSERT_EQ(mgr.StripCount(), 3);
  auto strips = Develop(frame, 1);
  ASSERT_TRUE(strips);
  EXPECT_EQ(strips->GetKind(), qel::kKindBgr);
  EXPECT_EQ(strips->GetWidth(), 20u);
  EXPECT_EQ(strips->GetHeight(), 100u);
  EXPECT_EQ(Samples<uint16_t>(strips.get()), Samples<uint16_t>(whole.get()));
  const auto last = qelfolva::testing::LastExecute();
  EXPECT_EQ(std::vector<uint32_t>({last.regionX, last.regionY, last.regionWidth, last.regionHeight}),
            std::vector<uint32_t>({0, 66, 20, 34}));
  // Every strip is a step of the series: three strips + one step - 1.
  EXPECT_EQ(mgr.ProgressPercent(), 100u);
  // The output carries the raw frame's parameters.
  uint32_t count = 0;
  EXPECT_EQ(ParamOf(strips.get())->GetShiftFrameCount(&count), qel::S_OK);
  EXPECT_EQ(count, 1u);
}

TEST_F(RawProcMgr, AStripThatDoesNotFitTheRowsLeftFailsTheDevelopment) {
  const auto frame = RawFrame(20, 100, 1);
  mgr.StartProgress(1, 2 << 23, 1);
  // One row more per strip: the first two still fit, the last one would not.
  qelfolva::testing::GrowOutputs(1);
  EXPECT_FALSE(Develop(frame, 1));
  EXPECT_EQ(qelfolva::testing::CallCount("execute"), 3u);
  qelfolva::testing::GrowOutputs(0);
  EXPECT_TRUE(Develop(frame, 1));
}

TEST_F(RawProcMgr, DevelopmentTypesSettingsAndTables) {
  const auto frame = RawFrame(8, 6, 1);
  mgr.SetOutputBitDepth(8);
  mgr.SetDevelopMode(3);
  mgr.SetDevelopFlag(1);
  auto eight = Develop(frame, 0);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->GetByteCount(), 8u * 6 * 3);
  auto last = qelfolva::testing::LastExecute();
  EXPECT_EQ(last.bits, 8);
  EXPECT_EQ(last.mode, 3);
  EXPECT_EQ(last.flag, 1);
  EXPECT_FALSE(last.hadTables);

  // Type 5 develops nothing.
  const auto commands = qelfolva::testing::CallCount("command");
  EXPECT_FALSE(Develop(frame, 5));
  EXPECT_EQ(qelfolva::testing::CallCount("command"), commands);
  Held<qel::IQelImage> out;
  EXPECT_EQ(mgr.RawDevelop(nullptr, eight.get(), 0), 0);
  EXPECT_EQ(mgr.RawDevelop(out.put(), nullptr, 0), 0);
  EXPECT_EQ(mgr.RawDevelopBuffer(out.put(), nullptr, 10, 0), 0);
  EXPECT_EQ(mgr.RawDevelopBuffer(out.put(), frame.data(), 0, 0), 0);
  EXPECT_EQ(mgr.RawDevelopBuffer(out.put(), frame.data(), frame.size() - 1, 0), 0);
  qelfolva::testing::FailNext("execute", qel::E_FAIL);
  EXPECT_FALSE(Develop(frame, 0));

  // The manager's tables go to the raw image: a table that zeroes red.
  mgr.SetOutputBitDepth(14);
  auto zero = Table([](uint32_t) -> uint16_t { return 0; });
  auto same = Table([](uint32_t i) { return static_cast<uint16_t>(i); });
  ASSERT_EQ(mgr.SetDevelopLuts(zero.get(), same.get(), same.get(), nullptr), 1);
  auto tabled = Develop(frame, 0);
  ASSERT_TRUE(tabled);
  EXPECT_TRUE(qelfolva::testing::LastExecute().hadTables);
  const auto v = Samples<uint16_t>(tabled.get());
  for (std::size_t i = 2; i < v.size(); i += 3) EXPECT_EQ(v[i], 0) << i;
  // With all four empty the raw image's own tables are left as they are.
  mgr.SetDevelopLuts(nullptr, nullptr, nullptr, nullptr);
  Held<qel::IQelImage> raw;
  ASSERT_EQ(QelDunmo_CreateRawImage(raw.put(), frame.data(), frame.size()), qel::S_OK);
  ParamOf(raw.get())->SetColorLuts(zero.get(), zero.get(), zero.get());
  ASSERT_EQ(mgr.RawDevelop(out.put(), raw.get(), 0), 1);
  for (uint16_t s : Samples<uint16_t>(out.get())) ASSERT_EQ(s, 0);
  mgr.Reset();
  auto plain = Develop(frame, 0);
  EXPECT_FALSE(qelfolva::testing::LastExecute().hadTables);
}

TEST_F(RawProcMgr, ShiftSeriesNeedTheirFrameCounts) {
  const uint32_t w = 8, h = 6;
  for (int count : {8, 10}) {
    mgr.ClearShiftImages();
    AddFrames(count, w, h);
    Held<qel::IQelImage> combined;
    EXPECT_EQ(mgr.RawBleachCorrection(1), 0) << count;
    EXPECT_EQ(mgr.RawCombineImages(combined.put(), 1), 0) << count;
    EXPECT_EQ(mgr.ShiftImages()->GetCount(), static_cast<uint64_t>(count));
  }
  // Four frames: no SDZ conversion in the delivered combination module.
  mgr.ClearShiftImages();
  AddFrames(4, w, h);
  Held<qel::IQelImage> combined;
  EXPECT_EQ(mgr.RawCombineImages(combined.put(), 4), 0);
  // Three-CCD conversion of the four, developed as three planes.
  ASSERT_EQ(mgr.RawCombineImages(combined.put(), 2), 1);
  Held<qel::IQelImage> developed;
  ASSERT_EQ(mgr.RawDevelop(developed.put(), combined.get(), 2), 1);
  EXPECT_EQ(developed->GetKind(), qel::kKindBgr);
  EXPECT_EQ(developed->GetHeight() * 3, combined->GetHeight());
}

TEST_F(RawProcMgr, NineFramesAreBleachCorrectedCombinedAndDeveloped) {
  const uint32_t w = 8, h = 6;
  AddFrames(9, w, h);
  qel::IQelImageList* collected = mgr.ShiftImages();
  ASSERT_EQ(mgr.RawBleachCorrection(1), 1);
  EXPECT_NE(mgr.ShiftImages(), collected);
  EXPECT_EQ(mgr.ShiftImages()->GetCount(), 9u);
  Held<qel::IQelImage> combined;
  ASSERT_EQ(mgr.RawCombineImages(combined.put(), 1), 1);
  EXPECT_EQ(combined->GetWidth(), 3 * w);
  EXPECT_EQ(combined->GetHeight(), 3 * h);
  uint32_t count = 0;
  EXPECT_EQ(ParamOf(combined.get())->GetShiftFrameCount(&count), qel::S_OK);
  EXPECT_EQ(count, 1u);  // the first frame's parameters
  Held<qel::IQelImage> developed;
  ASSERT_EQ(mgr.RawDevelop(developed.put(), combined.get(), 1), 1);
  EXPECT_EQ(developed->GetWidth(), 3 * w);
  mgr.Reset();
  EXPECT_EQ(mgr.ShiftImages()->GetCount(), 0u);
}

TEST_F(RawProcMgr, AddingFramesAndTheQZ650Variant) {
  const auto frame = RawFrame(8, 6, 4);
  EXPECT_EQ(mgr.RawAddStitchImage(nullptr, frame.size()), 0);
  EXPECT_EQ(mgr.RawAddStitchImage(frame.data(), 0), 0);
  EXPECT_EQ(mgr.RawAddStitchImage(frame.data(), 100), 0);
  ASSERT_EQ(mgr.RawAddStitchImage(frame.data(), frame.size()), 1);
  EXPECT_EQ(mgr.ShiftImages()->GetCount(), 1u);
  CRawProcMgrQZ650 qz650;
  EXPECT_EQ(qz650.RawAddStitchImage(frame.data(), frame.size()), 0);  // no list yet
  ASSERT_EQ(qz650.Initialize(), 1);
  CRawProcMgr& asBase = qz650;
  EXPECT_EQ(asBase.RawAddStitchImage(frame.data(), frame.size()), 1);
  EXPECT_EQ(asBase.RawAddStitchImage(nullptr, frame.size()), 0);
  EXPECT_EQ(qz650.ShiftImages()->GetCount(), 1u);
}

TEST_F(RawProcMgr, AFailingModuleLeavesTheManagerEmpty) {
  qelfolva::testing::FailNext("create", qel::E_OUTOFMEMORY);
  EXPECT_EQ(mgr.Initialize(), 0);
  const auto frame = RawFrame(8, 6, 1);
  EXPECT_EQ(mgr.RawAddStitchImage(frame.data(), frame.size()), 0);
  EXPECT_FALSE(Develop(frame, 0));
  EXPECT_EQ(mgr.SinkOf<QELFOLVA::IRawDevelopCmd>(), nullptr);
  mgr.SetCancel(1);  // nothing to write into
  ASSERT_EQ(mgr.Initialize(), 1);
  EXPECT_TRUE(Develop(frame, 0));
}

TEST_F(RawProcMgr, HalationRejectionAndNoiseReductionSetTheirValues) {
  const auto frame = RawFrame(128, 96, 1);  // the module's smallest image is 121 x 91
  auto developed = Develop(frame, 0);
  ASSERT_TRUE(developed);
  Held<qel::IQelImage> out;
  // The image carries no filter record of a head, so the module refuses it
  // after the manager set its values.
  EXPECT_EQ(mgr.RawHalationRejection(out.put(), developed.get(), 50, 60, 30, 3, 7), 0);
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrMode), std::vector<int32_t>{0});  // 7 goes as 0
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrValue), std::vector<int32_t>{3});
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrStrength), std::vector<int32_t>{50});
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrSaturation), std::vector<int32_t>{60});
  // The 14-bit table of the level, or the 8-bit one for 8-bit output.
  QELQINTAR::IHalationRejectionService* service = nullptr;
  ASSERT_EQ(CreateHalationRejectionServiceInstance(&service, nullptr, nullptr), 0);
  void* command = nullptr;
  ASSERT_EQ(service->CreateCmdInstance(QELQINTAR::IID_IHalationRejectionCmd, &command), 0);
  auto* cmd = static_cast<QELQINTAR::IHalationRejectionCmd*>(command);
  QELQINTAR::AsymmetryTable t14{}, t8{};
  cmd->GetAsymmetryTable14(30, &t14);
  cmd->GetAsymmetryTable8(30, &t8);
  cmd->Release();
  service->Release();
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrAsymmetryOut), std::vector<int32_t>(t14.out, t14.out + 15));
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrAsymmetrySlp), std::vector<int32_t>(t14.slope, t14.slope + 15));
  mgr.SetOutputBitDepth(8);
  mgr.RawHalationRejection(out.put(), developed.get(), 50, 60, 30, 3, 2);
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrAsymmetryIn), std::vector<int32_t>(t8.in, t8.in + 15));
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrMode), std::vector<int32_t>{2});
  // A level the module rejects leaves the tables zero.
  mgr.RawHalationRejection(out.put(), developed.get(), 50, 60, 35, 3, 0);
  EXPECT_EQ(Values(developed.get(), qel::QelParam::HrAsymmetryIn), std::vector<int32_t>(15, 0));
  EXPECT_EQ(mgr.RawHalationRejection(nullptr, developed.get(), 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(mgr.RawHalationRejection(out.put(), nullptr, 1, 1, 0, 0, 0), 0);

  for (auto [mode, sent] : {std::pair{2u, 2}, {3u, 3}, {5u, 0}, {0u, 0}}) {
    mgr.RawNoiseReduction(out.put(), developed.get(), mode);
    EXPECT_EQ(Values(developed.get(), qel::QelParam::NrMode), std::vector<int32_t>{sent}) << mode;
  }
  EXPECT_EQ(mgr.RawNoiseReduction(out.put(), nullptr, 1), 0);
}

TEST_F(RawProcMgr, DebugDumpsOfFramesAndRawImages) {
  InFolder here(dir_);
  const auto frame = RawFrame(8, 6, 1);
  ASSERT_EQ(mgr.RawAddStitchImage(frame.data(), frame.size()), 1);
  EXPECT_TRUE(Develop(frame, 0));
  auto dumps = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("CaptureSIA_(", 0) == 0) out.push_back(e.path());
    return out;
  };
  EXPECT_TRUE(dumps().empty());
  settings("[DEBUG]\nOutputRawFile=1\n");
  ASSERT_EQ(mgr.RawAddStitchImage(frame.data(), frame.size()), 1);  // the second of the series
  EXPECT_TRUE(Develop(frame, 0));
  auto files = dumps();
  ASSERT_EQ(files.size(), 2u);
  std::sort(files.begin(), files.end());
  std::string shift = files[0].filename().string(), raw = files[1].filename().string();
  if (shift.find("_02.raw") == std::string::npos) std::swap(shift, raw);
  EXPECT_NE(shift.find(")_02.raw"), std::string::npos) << shift;
  EXPECT_EQ(raw.substr(raw.size() - 5), ").raw") << raw;
  std::ifstream in(dir_ / shift, std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, frame);
  // Header block, 16-bit samples, footer block.
  EXPECT_EQ(fs::file_size(dir_ / raw), 4096u + 8 * 6 * 2 + 8192u);
}

TEST_F(RawProcMgr, ARawFrameOfTheSimulatedQZ640DevelopsIntoAColourImage) {
  enterOwnFolder();
  const auto frame = fgtest::SimulatedQZ640RawLiveFrame(dir_ / "Simulator.ini");
  ASSERT_FALSE(frame.empty());
  mgr.SetOutputBitDepth(8);
  auto developed = Develop(frame, 0);
  ASSERT_TRUE(developed);
  EXPECT_EQ(developed->GetKind(), qel::kKindBgr);
  EXPECT_EQ(developed->GetWidth(), 800u);
  EXPECT_EQ(developed->GetHeight(), 600u);
  const auto v = Samples<uint8_t>(developed.get());
  EXPECT_NE(std::count(v.begin(), v.end(), 0), static_cast<std::ptrdiff_t>(v.size()));
}

}  // namespace
