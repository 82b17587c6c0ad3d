// The 8-colour adjustment service of the QelIskel64 stand-in, called as the
// QZ640 image processer calls it.
#include <gtest/gtest.h>

#include <vector>

#include "qeliskel/qeliskel.h"

namespace {

qel::IQelBuffer* Group(std::vector<std::int32_t> values) {
  void* object = nullptr;
  EXPECT_EQ(QelPixbase_CreateObject(qel::CLSID_QelLongBuffer, &object), qel::S_OK);
  auto* buffer = static_cast<qel::IQelBuffer*>(object);
  EXPECT_EQ(buffer->Allocate(values.size()), qel::S_OK);
  std::copy(values.begin(), values.end(), static_cast<std::int32_t*>(buffer->GetData()));
  return buffer;
}

std::vector<std::int32_t> Values(qel::IQelBuffer* buffer) {
  const auto* data = static_cast<const std::int32_t*>(buffer->GetData());
  return std::vector<std::int32_t>(data, data + buffer->GetCount());
}

TEST(QelIskel, AdjustmentFollowsTheColourAndMovesTheGroups) {
  qeliskel::testing::ClearCalls();
  QELISKEL::I8ColorAdjustService* service = nullptr;
  ASSERT_EQ(Create8ColorAdjustServiceInstance(&service, nullptr, nullptr), qel::S_OK);
  auto* first = Group({8, 8, 8, 8, 8, 8, 8, 8});
  auto* second = Group({-3, -2, -1, 0, 1, 2, 3, 4});
  auto* third = Group({100, 100, 100, 100, 100, 100, 100, 510});
  std::int32_t warm = 0, cold = 0, grey = 0;
  ASSERT_EQ(service->CalcAdjustment(&warm, 200, 128, 50, first, third), qel::S_OK);
  ASSERT_EQ(service->CalcAdjustment(&cold, 50, 128, 200, first, third), qel::S_OK);
  ASSERT_EQ(service->CalcAdjustment(&grey, 128, 128, 128, first, third), qel::S_OK);
  EXPECT_GT(warm, grey);
  EXPECT_LT(cold, grey);
  qel::IQelBuffer* out[3] = {};
  ASSERT_EQ(service->CalcCoefficients(&out[0], &out[1], &out[2], first, second, third, warm, 2), qel::S_OK);
  for (auto* b : out) ASSERT_EQ(b->GetCount(), 8u);
  EXPECT_NE(Values(out[0]), Values(first));
  EXPECT_EQ(Values(out[1])[3], warm / 8);
  for (std::int32_t v : Values(out[2])) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 0x1FF);
  }
  for (auto* b : out) b->Release();
  for (auto* b : {first, second, third}) b->Release();
  EXPECT_EQ(service->Release(), 0u);
  EXPECT_EQ(qeliskel::testing::LiveServices(), 0);
  EXPECT_EQ(qeliskel::testing::CallCount("adjust"), 3u);
}

TEST(QelIskel, RefusalsAndInjectedFailures) {
  qeliskel::testing::ClearCalls();
  EXPECT_EQ(Create8ColorAdjustServiceInstance(nullptr, nullptr, nullptr), qel::E_POINTER);
  qeliskel::testing::FailNext("create", qel::E_FAIL);
  QELISKEL::I8ColorAdjustService* service = nullptr;
  EXPECT_EQ(Create8ColorAdjustServiceInstance(&service, nullptr, nullptr), qel::E_FAIL);
  EXPECT_EQ(service, nullptr);
  ASSERT_EQ(Create8ColorAdjustServiceInstance(&service, nullptr, nullptr), qel::S_OK);
  auto* group = Group({1, 2, 3, 4, 5, 6, 7, 8});
  auto* shortGroup = Group({1, 2});
  std::int32_t result = 0;
  EXPECT_EQ(service->CalcAdjustment(&result, 1, 1, 1, shortGroup, group), qel::E_POINTER);
  EXPECT_EQ(service->CalcAdjustment(nullptr, 1, 1, 1, group, group), qel::E_POINTER);
  qeliskel::testing::FailNext("coefficients", qel::E_FAIL);
  qel::IQelBuffer* out[3] = {};
  EXPECT_EQ(service->CalcCoefficients(&out[0], &out[1], &out[2], group, group, group, 0, 0), qel::E_FAIL);
  EXPECT_EQ(out[0], nullptr);
  group->Release();
  shortGroup->Release();
  service->Release();
}

}  // namespace
