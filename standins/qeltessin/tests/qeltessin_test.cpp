// The shading module stand-in as the camera SDK drives it: service, command,
// record with two frame lists, run, two output images.
#include <gtest/gtest.h>

#include <vector>

#include "qelpixbase/testing.h"
#include "qeltessin/qeltessin.h"

namespace {

constexpr std::uint32_t kWidth = 8, kHeight = 6;

// A list of frames of the given samples (null: no list).
qel::IQelImageList* MakeList(const std::vector<std::vector<std::uint16_t>>& frames) {
  qel::IQelImageList* list = nullptr;
  EXPECT_EQ(QelPixbase_CreateImageList(&list), qel::S_OK);
  for (const auto& samples : frames) {
    qel::IQelImage* image = nullptr;
    EXPECT_EQ(QelPixbase_CreateImage(&image, qel::kKindSingle, kWidth, kHeight, 16, 1, 14), qel::S_OK);
    std::copy(samples.begin(), samples.end(), static_cast<std::uint16_t*>(image->GetData()));
    list->Append(image);
    image->Release();
  }
  return list;
}

struct Outputs {
  std::vector<std::uint16_t> first, second;
  std::uint32_t width = 0, height = 0;
};

qel::HRESULT RunShading(const QELTESSIN::ShadingCalcParam& param, Outputs* out) {
  qel::IQelService* service = nullptr;
  qel::HRESULT r = CreateShadingCalcServiceInstance(&service, nullptr, nullptr);
  if (r != qel::S_OK) return r;
  void* made = nullptr;
  r = service->CreateCmdInstance(QELTESSIN::IID_IShadingCalcCmd, &made);
  service->Release();
  if (r != qel::S_OK) return r;
  auto* command = static_cast<QELTESSIN::IShadingCalcCmd*>(made);
  qel::IQelImage* images[2] = {};
  r = command->SetParam(&param);
  if (r == qel::S_OK) r = command->Execute();
  if (r == qel::S_OK) r = command->GetOutput(&images[0], &images[1]);
  command->Release();
  if (r != qel::S_OK) return r;
  out->width = images[0]->GetWidth();
  out->height = images[0]->GetHeight();
  const auto* a = static_cast<const std::uint16_t*>(images[0]->GetData());
  const auto* b = static_cast<const std::uint16_t*>(images[1]->GetData());
  out->first.assign(a, a + out->width * out->height);
  out->second.assign(b, b + images[1]->GetWidth() * images[1]->GetHeight());
  images[0]->Release();
  images[1]->Release();
  return qel::S_OK;
}

QELTESSIN::ShadingCalcParam Record(qel::IQelImageList* first, qel::IQelImageList* second) {
  QELTESSIN::ShadingCalcParam p{};
  for (auto& level : p.level) level = 1000;
  p.width = kWidth;
  p.height = kHeight;
  p.significantBits = 14;
  p.blackLevel = 100;
  p.firstFrames = first;
  p.secondFrames = second;
  return p;
}

TEST(QelTessinShading, OffsetsFromTheFirstSetAndGainsTowardTheLevelsFromTheSecond) {
  qeltessin::testing::ClearCalls();
  // Two flat frames whose right half is half as bright; the top bits above 14 are ignored.
  std::vector<std::uint16_t> flat(kWidth * kHeight), dark(kWidth * kHeight, 0xC000 | 130);
  for (std::uint32_t i = 0; i < flat.size(); ++i) flat[i] = (i % kWidth) < kWidth / 2 ? 1100 : 600;
  qel::IQelImageList* first = MakeList({dark});
  qel::IQelImageList* second = MakeList({flat, flat});
  Outputs out;
  ASSERT_EQ(RunShading(Record(first, second), &out), qel::S_OK);
  first->Release();
  second->Release();
  ASSERT_EQ(out.width, kWidth);
  ASSERT_EQ(out.height, kHeight);
  EXPECT_EQ(out.first[0], 30);      // 130 - black
  EXPECT_EQ(out.second[0], 4096);   // 1000 at level 1000
  EXPECT_EQ(out.second[kWidth - 1], 8192);  // 500 brought to 1000
  const auto input = qeltessin::testing::LastInput();
  EXPECT_EQ(input.firstCount, 1);
  EXPECT_EQ(input.secondCount, 2);
  EXPECT_EQ(input.param.level[3], 1000);
  EXPECT_EQ(qeltessin::testing::LiveObjects(), 0);
  EXPECT_EQ(QelPixbaseTest_LiveObjectCount(), 0);
}

TEST(QelTessinShading, WithoutListsTheTablesAreNeutral) {
  Outputs out;
  ASSERT_EQ(RunShading(Record(nullptr, nullptr), &out), qel::S_OK);
  EXPECT_EQ(qeltessin::testing::LastInput().firstCount, -1);
  EXPECT_EQ(out.first, std::vector<std::uint16_t>(kWidth * kHeight, 0));
  EXPECT_EQ(out.second, std::vector<std::uint16_t>(kWidth * kHeight, 4096));
  qeltessin::testing::ShrinkNextOutput(4, 3);
  ASSERT_EQ(RunShading(Record(nullptr, nullptr), &out), qel::S_OK);
  EXPECT_EQ(out.width, 4u);
  ASSERT_EQ(RunShading(Record(nullptr, nullptr), &out), qel::S_OK);
  EXPECT_EQ(out.width, kWidth);  // once only
}

TEST(QelTessinShading, RefusalsAndInjectedFailuresLeakNothing) {
  qeltessin::testing::ClearCalls();
  EXPECT_EQ(CreateShadingCalcServiceInstance(nullptr, nullptr, nullptr), qel::E_INVALIDARG);
  for (const char* step : {"create", "command", "param", "execute", "output"}) {
    qeltessin::testing::FailNext(step, qel::E_FAIL);
    Outputs out;
    EXPECT_EQ(RunShading(Record(nullptr, nullptr), &out), qel::E_FAIL) << step;
    EXPECT_EQ(qeltessin::testing::LiveObjects(), 0) << step;
  }
  // Frames of another size than the record's.
  qel::IQelImageList* odd = nullptr;
  ASSERT_EQ(QelPixbase_CreateImageList(&odd), qel::S_OK);
  qel::IQelImage* image = nullptr;
  ASSERT_EQ(QelPixbase_CreateImage(&image, qel::kKindSingle, kWidth - 1, kHeight, 16, 1, 14), qel::S_OK);
  odd->Append(image);
  image->Release();
  Outputs out;
  EXPECT_EQ(RunShading(Record(nullptr, odd), &out), qel::E_INVALIDARG);
  odd->Release();
  auto bad = Record(nullptr, nullptr);
  bad.width = 0;
  EXPECT_EQ(RunShading(bad, &out), qel::E_INVALIDARG);
  // Another command identifier.
  qel::IQelService* service = nullptr;
  ASSERT_EQ(CreateShadingCalcServiceInstance(&service, nullptr, nullptr), qel::S_OK);
  void* command = reinterpret_cast<void*>(1);
  EXPECT_EQ(service->CreateCmdInstance(qel::IID_IQelImageParam, &command), qel::E_NOINTERFACE);
  EXPECT_EQ(command, nullptr);
  service->Release();
  EXPECT_EQ(qeltessin::testing::LiveObjects(), 0);
  EXPECT_EQ(QelPixbaseTest_LiveObjectCount(), 0);
}

}  // namespace
