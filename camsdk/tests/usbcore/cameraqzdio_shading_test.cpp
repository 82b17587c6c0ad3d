// Shading tables of the QZ660 through the exported functions: the level
// measurement and record handed to the shading module, the tables taken from
// its output, module failures, and the transfers to the camera.
#include <gtest/gtest.h>

#include "qelpixbase/testing.h"
#include "qeltessin/qeltessin.h"
#include "qz660test.h"
#include "usbcore/coreproperties.h"

namespace qz660test {
namespace {

using namespace usbcore;

constexpr uint32_t kRawWidth = 4240, kRawHeight = 3018, kTableWidth = 4160;
constexpr size_t kFrameSamples = size_t{kRawWidth} * kRawHeight;
constexpr size_t kTableSamples = size_t{kTableWidth} * kRawHeight;

class Qz660ShadingTest : public Qz660Test {
 protected:
  void SetUp() override {
    Qz660Test::SetUp();
    attach();
    ASSERT_EQ(open(), 0);
    qeltessin::testing::ClearCalls();
  }
  void TearDown() override {
    EXPECT_EQ(qeltessin::testing::LiveObjects(), 0);
    EXPECT_EQ(QelPixbaseTest_LiveObjectCount(), 0);
    Qz660Test::TearDown();
  }
  int calc(std::vector<void*> first, std::vector<void*> second, void* firstTable, void* secondTable) {
    return CAM_IP_CalcShadingData(camera_, 1, static_cast<uint32_t>(first.size()), first.empty() ? nullptr : first.data(),
                                  static_cast<uint32_t>(second.size()), second.empty() ? nullptr : second.data(),
                                  firstTable, secondTable);
  }
  struct LoggedCallView {
    std::vector<uint32_t> params;
    std::vector<uint8_t> data;
  };
  std::vector<LoggedCallView> shadingSends() const {
    std::vector<LoggedCallView> out;
    for (const auto& c : device_->calls())
      if (c.params[0] == core::CORE_CMD_ID_SEND_SHADING_DATA)
        out.push_back({{c.params[1], c.params[2], c.params[3], c.params[4]}, c.data});
    return out;
  }
};

TEST_F(Qz660ShadingTest, TableSizeAndModes) {
  int32_t size = 0;
  ASSERT_EQ(CAM_IP_GetShadingDataSize(camera_, 1, &size), 1);
  EXPECT_EQ(size, 25109760);
  EXPECT_EQ(CAM_IP_GetShadingDataSize(camera_, 1, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);

  EXPECT_EQ(CAM_IP_SetShadingMode(camera_, 1, 1, static_cast<tagCAM_IP_SHADING_MODE>(2)), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(CAM_IP_SetShadingMode(camera_, 1, 0, static_cast<tagCAM_IP_SHADING_MODE>(4)), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  ASSERT_EQ(CAM_IP_SetShadingMode(camera_, 1, 0, static_cast<tagCAM_IP_SHADING_MODE>(3)), 1);
  EXPECT_EQ(device_->property(CORE_PROPERTY_ID_IMG_SHADING_MODE), std::vector<uint32_t>{12});
  controls_->failProperty(CORE_PROPERTY_ID_IMG_SHADING_MODE);
  EXPECT_EQ(CAM_IP_SetShadingMode(camera_, 1, 0, static_cast<tagCAM_IP_SHADING_MODE>(1)), 0);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  tagCAM_IP_SHADING_MODE mode{};
  ASSERT_EQ(CAM_IP_GetShadingMode(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, 3);  // the failed write kept the last mode
  EXPECT_EQ(CAM_IP_GetShadingMode(camera_, 1, nullptr), 0);
}

TEST_F(Qz660ShadingTest, LevelsOfTheCentreSquareAndTheRecordReachTheModule) {
  // Flat frames of 4608 (4096 above black 512) with bits above 14 set, and
  // 0 outside the square of side 1056 at (1528, 986), which must not count.
  std::vector<uint16_t> flat(kFrameSamples, 0);
  for (uint32_t y = 986; y <= 2041; ++y)
    for (uint32_t x = 1528; x <= 2583; ++x) flat[size_t{y} * kRawWidth + x] = 0xC000 | 4608;
  std::vector<uint16_t> table(kTableSamples, 0xFFFF);
  ASSERT_EQ(calc({}, {flat.data(), flat.data()}, nullptr, table.data()), 1);
  const auto input = qeltessin::testing::LastInput();
  for (int p = 0; p < 4; ++p) EXPECT_EQ(input.param.level[p], 4096) << p;
  const QELTESSIN::ShadingCalcParam& r = input.param;
  EXPECT_EQ((std::vector<int32_t>{r.width, r.height, r.significantBits, r.reserved1, r.reserved2, r.firstEffectiveRow,
                                  r.effectiveWidth, r.effectiveHeight, r.blackLevel, r.reserved3, r.reserved4,
                                  r.reserved5}),
            (std::vector<int32_t>{4240, 3018, 14, 1, 0, 10, 4112, 3008, 512, 3, 10, 0}));
  EXPECT_EQ(input.secondCount, 2);
  EXPECT_EQ(input.firstCount, -1);  // an empty list is not handed on
  // The table holds the module's gains row by row: 1.0 inside the square.
  EXPECT_EQ(table[size_t{1000} * kTableWidth + 2000], 4096);
  EXPECT_EQ(table[size_t{3017} * kTableWidth + 4159], 4096);  // no signal: neutral

  // Four phases of their own, averaged over two frames.
  std::vector<uint16_t> a(kFrameSamples), b(kFrameSamples);
  for (uint32_t y = 0; y < kRawHeight; ++y)
    for (uint32_t x = 0; x < kRawWidth; ++x) {
      const int phase = (y & 1) * 2 + (x & 1);
      a[size_t{y} * kRawWidth + x] = static_cast<uint16_t>(1000 + 1000 * phase);
      b[size_t{y} * kRawWidth + x] = static_cast<uint16_t>(1001 + 1000 * phase);
    }
  ASSERT_EQ(calc({a.data()}, {a.data(), b.data()}, table.data(), nullptr), 1);
  const auto phases = qeltessin::testing::LastInput();
  // (1000.5 + 0.5) truncated, less 512.
  EXPECT_EQ((std::vector<int32_t>(phases.param.level, phases.param.level + 4)),
            (std::vector<int32_t>{489, 1489, 2489, 3489}));
  EXPECT_EQ(phases.firstCount, 1);
  EXPECT_EQ(table[0], 1000 - 512);  // the first set's offsets

  // Without a second set the levels are 0.
  ASSERT_EQ(calc({a.data()}, {}, table.data(), nullptr), 1);
  EXPECT_EQ(qeltessin::testing::LastInput().param.level[2], 0);
}

TEST_F(Qz660ShadingTest, RefusalsAndModuleFailuresLeaveTheTables) {
  std::vector<uint16_t> frame(kFrameSamples, 4608);
  std::vector<uint16_t> first(kTableSamples, 0x1234), second(kTableSamples, 0x5678);
  const auto untouched = [&] {
    return first == std::vector<uint16_t>(kTableSamples, 0x1234) &&
           second == std::vector<uint16_t>(kTableSamples, 0x5678);
  };
  EXPECT_EQ(calc({frame.data()}, {frame.data()}, nullptr, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(calc({frame.data()}, {frame.data(), nullptr}, first.data(), second.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  void* frames[1] = {frame.data()};
  EXPECT_EQ(CAM_IP_CalcShadingData(camera_, 0, 1, frames, 1, frames, first.data(), nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);

  for (const char* step : {"create", "command", "param", "execute", "output"}) {
    qeltessin::testing::FailNext(step, qel::E_FAIL);
    EXPECT_EQ(calc({frame.data()}, {frame.data()}, first.data(), second.data()), 0) << step;
    EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR) << step;
  }
  // An image the common module cannot make.
  QelPixbaseTest_FailAllocationsAfter(1);
  EXPECT_EQ(calc({frame.data()}, {frame.data()}, first.data(), second.data()), 0);
  QelPixbaseTest_FailAllocationsAfter(-1);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  // Outputs short of the raw frame's rows or columns are not copied from.
  for (const auto& [w, h] : {std::pair{kRawWidth, kRawHeight - 1}, std::pair{kRawWidth - 1, kRawHeight}}) {
    qeltessin::testing::ShrinkNextOutput(w, h);
    EXPECT_EQ(calc({frame.data()}, {frame.data()}, first.data(), second.data()), 0) << w << "x" << h;
    EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  }
  EXPECT_TRUE(untouched());
  ASSERT_EQ(calc({frame.data()}, {frame.data()}, first.data(), second.data()), 1);
  EXPECT_FALSE(untouched());
}

TEST_F(Qz660ShadingTest, TablesGoToTheCameraFromTheEleventhRow) {
  std::vector<uint16_t> first(kTableSamples), second(kTableSamples);
  for (size_t i = 0; i < kTableSamples; ++i) {
    first[i] = static_cast<uint16_t>(i);
    second[i] = static_cast<uint16_t>(i * 7 + 3);
  }
  EXPECT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 1, first.data(), nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  ASSERT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 0, nullptr, nullptr), 1);
  EXPECT_TRUE(shadingSends().empty());

  ASSERT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 0, nullptr, second.data()), 1);
  auto sends = shadingSends();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].params, (std::vector<uint32_t>{1, 1, 4160, 3008}));
  ASSERT_EQ(sends[0].data.size(), 25026560u);
  EXPECT_EQ(std::memcmp(sends[0].data.data(), reinterpret_cast<const uint8_t*>(second.data()) + 83200, 25026560), 0);

  // A failed first send leaves the second unsent.
  controls_->failCommand(core::CORE_CMD_ID_SEND_SHADING_DATA);
  EXPECT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 0, first.data(), second.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_INTERNAL_ERROR);
  EXPECT_EQ(shadingSends().size(), 2u);
  ASSERT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 0, first.data(), second.data()), 1);
  sends = shadingSends();
  ASSERT_EQ(sends.size(), 4u);
  EXPECT_EQ(sends[2].params[1], 0u);
  EXPECT_EQ(sends[3].params[1], 1u);
  EXPECT_EQ(std::memcmp(sends[2].data.data(), reinterpret_cast<const uint8_t*>(first.data()) + 83200, 25026560), 0);
}

TEST_F(Qz660ShadingTest, CalculationAndTransferOnlyWhileIdle) {
  std::vector<uint8_t> live(4096 * 3000 * 3);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live.data()), 1);
  std::vector<uint16_t> frame(kFrameSamples, 4608), table(kTableSamples);
  EXPECT_EQ(calc({}, {frame.data()}, table.data(), nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 0, table.data(), nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  // The mode may change in live view.
  EXPECT_EQ(CAM_IP_SetShadingMode(camera_, 1, 0, static_cast<tagCAM_IP_SHADING_MODE>(1)), 1);
  EXPECT_EQ(qeltessin::testing::CallCount("create"), 0u);
}

}  // namespace
}  // namespace qz660test
