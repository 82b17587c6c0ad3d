// The noise-suppression factory of the QelDunmo64 stand-in, as the QZ640
// image processer calls it.
#include <gtest/gtest.h>

#include <vector>

#include "qeldunmo/qeldunmo.h"

namespace {

struct Results {
  std::vector<std::uint16_t> first, second, third;
};

qel::HRESULT Query(const std::vector<std::uint8_t>& frame, std::uint16_t level, std::uint16_t contrast, Results* out) {
  void* made = nullptr;
  qel::HRESULT r = QelDunmo_CreateNoiseSuppressionObject(&made, frame.data(), frame.size());
  if (r != qel::S_OK) return r;
  auto* object = static_cast<QELDUNMO::INoiseSuppressionObject*>(made);
  qel::Guid iid{};
  void* command = nullptr;
  r = object->GetCommandId(&iid);
  if (r == qel::S_OK) r = object->CreateCommand(iid, &command);
  object->Release();
  if (r != qel::S_OK) return r;
  auto* cmd = static_cast<QELDUNMO::INoiseSuppressionCmd*>(command);
  const QELDUNMO::NoiseSuppressionParam param{level, contrast};
  QELDUNMO::INoiseSuppressionResult* results[3] = {};
  r = cmd->SetParam(&param);
  if (r == qel::S_OK) r = cmd->Execute();
  if (r == qel::S_OK) r = cmd->GetResults(&results[0], &results[1], &results[2]);
  cmd->Release();
  if (r != qel::S_OK) return r;
  std::vector<std::uint16_t>* outs[3] = {&out->first, &out->second, &out->third};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(results[k]->GetCount(), 8u);
    outs[k]->assign(results[k]->GetData(), results[k]->GetData() + 8);
    results[k]->Release();
  }
  return qel::S_OK;
}

TEST(QelDunmoNoiseSuppression, EightValuesPerBufferThatFollowLevelContrastAndBrightness) {
  qeldunmo::testing::ClearCalls();
  const std::vector<std::uint8_t> dark(64, 10), bright(64, 250);
  Results low, high, brighter, contrasty;
  ASSERT_EQ(Query(dark, 1, 0, &low), qel::S_OK);
  ASSERT_EQ(Query(dark, 5, 0, &high), qel::S_OK);
  ASSERT_EQ(Query(bright, 1, 0, &brighter), qel::S_OK);
  ASSERT_EQ(Query(dark, 1, 2, &contrasty), qel::S_OK);
  for (int i = 0; i < 8; ++i) {
    EXPECT_GT(high.first[i], low.first[i]) << i;
    EXPECT_GE(brighter.first[i], low.first[i]) << i;
    EXPECT_GT(contrasty.second[i], low.second[i]) << i;
    EXPECT_LT(brighter.third[i], low.third[i]) << i;
  }
  EXPECT_EQ(qeldunmo::testing::CallCount("execute"), 4u);
  EXPECT_EQ(qeldunmo::testing::LiveObjects(), 0);
}

TEST(QelDunmoNoiseSuppression, RefusalsAndInjectedFailures) {
  qeldunmo::testing::ClearCalls();
  void* out = reinterpret_cast<void*>(1);
  const std::uint8_t byte = 0;
  EXPECT_EQ(QelDunmo_CreateNoiseSuppressionObject(&out, nullptr, 4), qel::E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(QelDunmo_CreateNoiseSuppressionObject(&out, &byte, 0), qel::E_INVALIDARG);
  EXPECT_EQ(QelDunmo_CreateNoiseSuppressionObject(nullptr, &byte, 1), qel::E_POINTER);
  const std::vector<std::uint8_t> frame(8, 1);
  for (const char* step : {"create", "command", "param", "execute", "results"}) {
    qeldunmo::testing::FailNext(step, qel::E_FAIL);
    Results r;
    EXPECT_EQ(Query(frame, 1, 1, &r), qel::E_FAIL) << step;
    EXPECT_EQ(qeldunmo::testing::LiveObjects(), 0) << step;
  }
  // A command of another identifier is not made.
  ASSERT_EQ(QelDunmo_CreateNoiseSuppressionObject(&out, frame.data(), frame.size()), qel::S_OK);
  auto* object = static_cast<QELDUNMO::INoiseSuppressionObject*>(out);
  void* command = nullptr;
  EXPECT_EQ(object->CreateCommand(qel::IID_IQelImageParam, &command), qel::E_NOINTERFACE);
  object->Release();
  EXPECT_EQ(qeldunmo::testing::LiveObjects(), 0);
}

}  // namespace
