// The bleach correction module: the histogram matching steps, and the command
// through the built library.
#include <random>

#include "bayerluts.h"
#include "qel_test_support.h"
#include "qelmodules/qelsollum.h"

using namespace qel;
using namespace qel::sollum;
using namespace qeltest;
using QELSOLLUM::IBleachCorrectionCmd;
using QELSOLLUM::IBleachCorrectionService;

namespace {

// ---------------------------------------------------------------- steps

TEST(BleachSteps, MatchingTableOfEqualHistogramsIsTheIdentityUpToTheTopLevel) {
  const std::uint32_t top = 1023;
  std::vector<std::uint32_t> hist(top + 1, 0);
  hist[0] = 3, hist[5] = 7, hist[6] = 1, hist[400] = 2;
  std::vector<std::uint16_t> table(top + 1, 999);
  BuildMatchingLut(hist.data(), hist.data(), top, table.data());
  for (std::uint32_t v = 0; v <= top; ++v) ASSERT_EQ(table[v], v <= 400 ? v : 0) << "level " << v;
  EXPECT_EQ(CumulativeDistance(hist.data(), hist.data(), top), 0.0);
  EXPECT_FALSE(TableMovesLevel(table.data(), top, 0));
}

TEST(BleachSteps, MatchingTableUndoesAShift) {
  const std::uint32_t top = 4095;
  std::vector<std::uint32_t> ref(top + 1, 0), cur(top + 1, 0);
  std::mt19937 gen(3);
  for (std::uint32_t v = 0; v <= 900; ++v) {
    const std::uint32_t n = gen() % 5 + (v == 0 ? 1 : 0);
    ref[v] = n;
    cur[v + 100] = n;
  }
  std::vector<std::uint16_t> table(top + 1);
  BuildMatchingLut(ref.data(), cur.data(), top, table.data());
  for (std::uint32_t v = 0; v <= top; ++v)
    ASSERT_EQ(table[v], v < 100 ? 0 : v <= 1000 ? v - 100 : 0) << "level " << v;
  EXPECT_GT(CumulativeDistance(ref.data(), cur.data(), top), 0.0);
  EXPECT_TRUE(TableMovesLevel(table.data(), top, 99));
  EXPECT_FALSE(TableMovesLevel(table.data(), top, 100));
}

TEST(BleachSteps, MatchingSpreadsALevelOverTwo) {
  // Reference: 2 pixels at 10 and 2 at 20; current: 3 at 15 and 1 at 16.
  std::vector<std::uint32_t> ref(32, 0), cur(32, 0);
  ref[10] = 2, ref[20] = 2, cur[15] = 3, cur[16] = 1;
  std::vector<std::uint16_t> table(32);
  BuildMatchingLut(ref.data(), cur.data(), 31, table.data());
  std::vector<std::uint16_t> want(32, 0);
  for (std::uint16_t v = 0; v <= 9; ++v) want[v] = v;
  // 10..14 climb from 9 toward 10 by (10 - 9) * 2 / 3 over five levels;
  // 15 holds 3 pixels where 2 were missing at 10: half way to 20; 16 lands on 20.
  want[10] = want[11] = want[12] = want[13] = 9;
  want[14] = 10;
  want[15] = 15;
  want[16] = 20;
  EXPECT_EQ(table, want);
}

TEST(BleachSteps, EmptyReferenceIsNoDifferenceAndLevelsAboveTopAreClamped) {
  std::vector<std::uint32_t> none(1024, 0), some(1024, 0);
  some[3] = 5;
  EXPECT_EQ(CumulativeDistance(none.data(), some.data(), 1023), 0.0);

  // Samples beyond the stated depth count, and are mapped, as the top level.
  std::vector<std::uint16_t> shot = {0xFFFF, 1023, 5, 0xF000};
  std::vector<std::uint32_t> h[4];
  for (auto& v : h) v.assign(1024, 7);
  std::uint32_t* const hists[4] = {h[0].data(), h[1].data(), h[2].data(), h[3].data()};
  CountBayerHistograms(shot.data(), 1023, 2, 0, 0, 2, 2, 0, hists);
  EXPECT_EQ(h[0][1023], 1u);
  EXPECT_EQ(h[1][1023], 1u);
  EXPECT_EQ(h[2][5], 1u);
  EXPECT_EQ(h[3][1023], 1u);
  EXPECT_EQ(h[0][0], 0u) << "cleared first";

  std::vector<std::uint16_t> table(1024), identity(1024);
  for (std::uint32_t v = 0; v < 1024; ++v) table[v] = static_cast<std::uint16_t>(v / 2), identity[v] = v;
  const std::uint16_t* const tables[4] = {table.data(), table.data(), table.data(), table.data()};
  const bool flags[4] = {true, false, true, true};
  ApplyBayerLuts(shot.data(), 2, 2, 1023, tables, flags, identity.data());
  EXPECT_EQ(shot, (std::vector<std::uint16_t>{511, 1023, 2, 511}));
}

// ---------------------------------------------------------------- command

class Bleach : public LiveObjects {
 protected:
  void SetUp() override {
    LiveObjects::SetUp();
    ASSERT_EQ(module_.factory()(&service_, nullptr, nullptr), S_OK);
    void* raw = nullptr;
    ASSERT_EQ(service_->CreateCmdInstance(QELSOLLUM::IID_IBleachCorrectionCmd, &raw), S_OK);
    cmd_ = static_cast<IBleachCorrectionCmd*>(raw);
    dynamic_cast<IQelNotifiable<IBleachCorrectionCmd>*>(cmd_)->SetEventSink(&sink_);
  }
  void TearDown() override {
    for (auto* l : lists_) l->Release();
    if (cmd_) {
      EXPECT_EQ(cmd_->Release(), 0u);
    }
    if (service_) {
      EXPECT_EQ(service_->Release(), 0u);
    }
    LiveObjects::TearDown();
  }
  // Shots of w x h at the given depth; shot s sample (x, y) = value(s, x, y).
  template <class Value>
  IQelImageList* shots(std::uint32_t count, std::uint32_t w, std::uint32_t h, std::uint32_t bits, Value value,
                       std::array<std::uint32_t, 4> region = {0, 0, 0, 0}) {
    if (region[2] == 0) region = {0, 0, w, h};
    IQelImageList* list = nullptr;
    EXPECT_EQ(QelPixbase_CreateImageList(&list), S_OK);
    for (std::uint32_t s = 0; s < count; ++s) {
      ImageHolder shot(kKindSingle, w, h, 16, 1, bits);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) shot.words()[y * w + x] = static_cast<std::uint16_t>(value(s, x, y));
      void* raw = nullptr;
      EXPECT_EQ(shot->QueryInterface(IID_IQelImageParam, &raw), S_OK);
      static_cast<IQelImageParam*>(raw)->SetRegion(region[0], region[1], region[2], region[3]);
      static_cast<IQelImageParam*>(raw)->Release();
      list->Append(shot.image);
    }
    lists_.push_back(list);
    return list;
  }
  std::vector<std::uint16_t> samples(std::uint32_t shot) {
    IQelImageList* out = nullptr;
    EXPECT_EQ(cmd_->GetOutput(&out), S_OK);
    IQelImage* image = out->GetAt(shot);
    const auto* p = static_cast<const std::uint16_t*>(image->GetData());
    std::vector<std::uint16_t> v(p, p + image->GetWidth() * image->GetHeight());
    out->Release();
    return v;
  }
  std::wstring executeError() {
    logkit::startCapture();
    EXPECT_EQ(cmd_->Execute(), E_INVALIDARG);
    for (const auto& l : lines())
      if (l.rfind(L"CBleachCorrectionCmd::Execute()  ", 0) == 0) return l.substr(33);
    return L"";
  }

  LoadedModule<CreateBleachCorrectionServiceInstanceFn> module_{"QelSollum64",
                                                                 "CreateBleachCorrectionServiceInstance"};
  IBleachCorrectionService* service_ = nullptr;
  IBleachCorrectionCmd* cmd_ = nullptr;
  RecordingSink<IBleachCorrectionCmd> sink_;
  std::vector<IQelImageList*> lists_;
};

TEST_F(Bleach, FactoryAndService) {
  EXPECT_TRUE(logged(L"CreateBleachCorrectionServiceInstance (ClientName = (null) . SettingFilePath = (null))\n"));
  EXPECT_EQ(module_.factory()(nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_TRUE(logged(L"CreateBleachCorrectionServiceInstance() Input Buffer is Null or invalid\n"));
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(service_->CreateCmdInstance(IID_IQelImageParam, &raw), E_NOINTERFACE);
  EXPECT_EQ(raw, nullptr);
  EXPECT_TRUE(logged(L"CBleachCorrectionService::CreateCmdInstance()  REFIID is NULL or invalid"));
  EXPECT_EQ(service_->CreateCmdInstance(QELSOLLUM::IID_IBleachCorrectionCmd, nullptr), E_INVALIDARG);
  IQelImageList* out = nullptr;
  EXPECT_EQ(cmd_->GetOutput(&out), E_FAIL);
  EXPECT_EQ(cmd_->GetOutput(nullptr), E_INVALIDARG);
  EXPECT_EQ(cmd_->SetParam(nullptr, 0, 0), E_INVALIDARG);
}

TEST_F(Bleach, DimmerShotsAreMatchedToTheFirstAndTheFirstStays) {
  const std::uint32_t w = 16, h = 12;
  // Shot s is shot 0 shifted up by 100 s levels; level 0 is present in shot 0.
  auto level = [](std::uint32_t s, std::uint32_t x, std::uint32_t y) { return (x * 7 + y * 13) % 300 + 100 * s; };
  IQelImageList* list = shots(4, w, h, 12, level);
  ASSERT_EQ(cmd_->SetParam(list, 0, 0), S_OK);
  ASSERT_EQ(cmd_->Execute(), S_OK);
  EXPECT_EQ(sink_.progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
  EXPECT_EQ(sink_.completions, std::vector<HRESULT>{S_OK});
  EXPECT_TRUE(logged(L"CBleachCorrectionCmd::Execute()\n"));
  EXPECT_TRUE(loggedPart(L"CBleachCorrectionCmd::time("));
  for (std::uint32_t s = 0; s < 4; ++s) {
    const auto v = samples(s);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) ASSERT_EQ(v[y * w + x], level(0, x, y)) << "shot " << s;
  }
  // The caller's shots are copies' sources only.
  EXPECT_EQ(static_cast<const std::uint16_t*>(list->GetAt(2)->GetData())[0], 200);
}

TEST_F(Bleach, IdenticalShotsByMode) {
  const std::uint32_t w = 8, h = 6;
  // The valid region holds levels up to 299; outside it higher levels appear.
  auto level = [](std::uint32_t, std::uint32_t x, std::uint32_t y) { return x < 4 ? (x * 31 + y * 50) % 300 : 500 + x; };
  const struct {
    std::int32_t mode;
    std::uint32_t threshold;
    bool changes;
  } cases[] = {{1, 1, false}, {2, 1, false}, {3, 0, false}, {0, 0, true}};
  for (const auto& c : cases) {
    IQelImageList* list = shots(9, w, h, 10, level, {0, 0, 4, h});
    ASSERT_EQ(cmd_->SetParam(list, c.mode, c.threshold), S_OK);
    ASSERT_EQ(cmd_->Execute(), S_OK);
    for (std::uint32_t s = 0; s < 9; ++s) {
      const auto v = samples(s);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          // Mode 0 maps each present level onto itself and every higher level to 0.
          const std::uint32_t want = c.changes && s > 0 && x >= 4 ? 0 : level(s, x, y);
          ASSERT_EQ(v[y * w + x], want) << "mode " << c.mode << " shot " << s << " x " << x;
        }
    }
  }
}

TEST_F(Bleach, ModeThreeCorrectsOnlyCellsWhoseTableMovesALevel) {
  const std::uint32_t w = 8, h = 8;
  // Shot 1 differs from shot 0 only in cell 3 (odd row, odd column): +1 level.
  auto level = [](std::uint32_t s, std::uint32_t x, std::uint32_t y) {
    return (x * 5 + y * 3) % 40 + 10 + (s == 1 && (x % 2) && (y % 2) ? 1 : 0);
  };
  IQelImageList* list = shots(4, w, h, 14, level);
  ASSERT_EQ(cmd_->SetParam(list, 3, 0), S_OK);
  ASSERT_EQ(cmd_->Execute(), S_OK);
  const auto v = samples(1);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) ASSERT_EQ(v[y * w + x], level(0, x, y)) << x << "," << y;
}

TEST_F(Bleach, ExecuteRefusals) {
  auto flat = [](std::uint32_t, std::uint32_t, std::uint32_t) { return 7; };
  const struct {
    std::uint32_t count, w, h, bits;
    std::array<std::uint32_t, 4> region;
    std::wstring text;
  } cases[] = {
      {4, 8, 8, 11, {}, L"StartColor is NULL or invalid"},
      {4, 8, 8, 8, {}, L"StartColor is NULL or invalid"},
      {5, 8, 8, 12, {}, L"Number of InputImage is invalid"},
      {4, 8, 8, 12, {2, 0, 7, 8}, L"ValidWidth is NULL or invalid"},
      {4, 8, 8, 12, {9, 0, 1, 8}, L"ValidX0 is NULL or invalid"},
      {4, 8, 8, 12, {0, 2, 8, 7}, L"ValidHeight is NULL or invalid"},
      {4, 8, 8, 12, {0, 0, 3, 8}, L"ValidWidth is NULL or invalid"},   // odd: the pair walk runs past a row
      {4, 8, 8, 12, {0, 0, 8, 5}, L"ValidHeight is NULL or invalid"},
      {4, 7, 8, 12, {0, 0, 6, 8}, L"Width of InputImage is NULL or invalid"},
      {4, 8, 9, 12, {0, 0, 8, 8}, L"Height of InputImage is NULL or invalid"},
      {4, 1, 8, 12, {}, L"Width of InputImage is NULL or invalid"},
  };
  for (const auto& c : cases) {
    IQelImageList* list = shots(c.count, c.w, c.h, c.bits, flat, c.region);
    ASSERT_EQ(cmd_->SetParam(list, 0, 0), S_OK);
    EXPECT_EQ(executeError(), c.text) << c.count << " shots " << c.w << "x" << c.h << " bits " << c.bits;
  }
  // x0 + valid width equal to the image width passes.
  IQelImageList* list = shots(4, 8, 8, 12, flat, {2, 0, 6, 8});
  ASSERT_EQ(cmd_->SetParam(list, 0, 0), S_OK);
  EXPECT_EQ(cmd_->Execute(), S_OK);
  EXPECT_EQ(sink_.completions.size(), 1u);
}

TEST_F(Bleach, ShotsOfAnotherSizeAreRefusedBeforeAnyChange) {
  IQelImageList* list = shots(3, 8, 8, 12, [](auto s, auto x, auto) { return x + 10 * s; });
  ImageHolder small(kKindSingle, 8, 4, 16, 1, 12);
  list->Append(small.image);
  ASSERT_EQ(cmd_->SetParam(list, 0, 0), S_OK);
  EXPECT_EQ(executeError(), L"InputImage is NULL or invalid");
  EXPECT_EQ(samples(1)[0], 10) << "nothing changed";
}

TEST_F(Bleach, TablesThatCannotBeMadeAreReportedAndChangeNothing) {
  IQelImageList* list = shots(4, 8, 8, 12, [](auto s, auto x, auto) { return x + 10 * s; });
  ASSERT_EQ(cmd_->SetParam(list, 0, 0), S_OK);
  for (std::int64_t allowed : {0, 3, 11, 12}) {
    QelPixbaseTest_FailAllocationsAfter(allowed);
    EXPECT_EQ(cmd_->Execute(), E_OUTOFMEMORY) << allowed;
    QelPixbaseTest_FailAllocationsAfter(-1);
    EXPECT_EQ(samples(2)[3], 23) << allowed;
  }
  EXPECT_TRUE(sink_.completions.empty());
}

TEST_F(Bleach, SetParamRefusals) {
  IQelImageList* empty = nullptr;
  ASSERT_EQ(QelPixbase_CreateImageList(&empty), S_OK);
  lists_.push_back(empty);
  EXPECT_NE(cmd_->SetParam(empty, 0, 0), S_OK);

  IQelImageList* colour = nullptr;
  ASSERT_EQ(QelPixbase_CreateImageList(&colour), S_OK);
  lists_.push_back(colour);
  ImageHolder bgr(kKindBgr, 8, 8, 16, 3, 12);
  colour->Append(bgr.image);
  EXPECT_EQ(cmd_->SetParam(colour, 0, 0), E_INVALIDARG);

  // No valid region on the first shot.
  IQelImageList* bare = nullptr;
  ASSERT_EQ(QelPixbase_CreateImageList(&bare), S_OK);
  lists_.push_back(bare);
  ImageHolder mono(kKindSingle, 8, 8, 16, 1, 12);
  bare->Append(mono.image);
  EXPECT_NE(cmd_->SetParam(bare, 0, 0), S_OK);
  IQelImageList* out = nullptr;
  EXPECT_EQ(cmd_->GetOutput(&out), E_FAIL);
  EXPECT_EQ(executeError(), L"InputImage is NULL or invalid");
}

}  // namespace
