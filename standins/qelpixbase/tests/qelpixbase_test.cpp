#include <gtest/gtest.h>

#include <cstring>

#include "qelpixbase/qelpixbase.h"
#include "qelpixbase/testing.h"

using namespace qel;

namespace {

class QelPixbase : public ::testing::Test {
 protected:
  void SetUp() override { live_ = QelPixbaseTest_LiveObjectCount(); }
  void TearDown() override {
    QelPixbaseTest_FailAllocationsAfter(-1);
    EXPECT_EQ(QelPixbaseTest_LiveObjectCount(), live_);
  }
  std::int64_t live_ = 0;
};

TEST_F(QelPixbase, ImagesKeepTheirAttributesAndSamples) {
  IQelImage* image = nullptr;
  ASSERT_EQ(QelPixbase_CreateImage(&image, kKindBgr, 5, 3, 16, 3, 12), S_OK);
  EXPECT_EQ(image->GetKind(), kKindBgr);
  EXPECT_EQ(image->GetWidth(), 5u);
  EXPECT_EQ(image->GetHeight(), 3u);
  EXPECT_EQ(image->GetChannelCount(), 3u);
  EXPECT_EQ(image->GetBitDepth(), 12u);
  EXPECT_EQ(image->GetByteCount(), 5u * 3 * 3 * 2);
  static_cast<std::uint16_t*>(image->GetData())[44] = 4095;

  IQelImage* copy = nullptr;
  ASSERT_EQ(image->Copy(&copy), S_OK);
  EXPECT_EQ(static_cast<std::uint16_t*>(copy->GetData())[44], 4095);
  EXPECT_NE(copy->GetData(), image->GetData());
  EXPECT_EQ(image->AddRef(), 2u);
  EXPECT_EQ(image->Release(), 1u);
  EXPECT_EQ(copy->Release(), 0u);
  EXPECT_EQ(image->Release(), 0u);
}

TEST_F(QelPixbase, CreateImageRefusesWhatItCannotHold) {
  const struct {
    std::uint32_t kind, w, h, sample, channels, bits;
  } bad[] = {{3, 4, 4, 16, 3, 12}, {2, 0, 4, 16, 3, 12}, {2, 4, 4, 12, 3, 12},
             {2, 4, 4, 8, 3, 12},  {2, 4, 4, 16, 2, 12}, {2, 4, 4, 16, 3, 7}};
  for (const auto& b : bad) {
    IQelImage* image = reinterpret_cast<IQelImage*>(1);
    EXPECT_EQ(QelPixbase_CreateImage(&image, b.kind, b.w, b.h, b.sample, b.channels, b.bits), E_INVALIDARG);
    EXPECT_EQ(image, nullptr);
  }
}

TEST_F(QelPixbase, ParametersTravelWithCopiesAndComeAsArrays) {
  IQelImage* image = nullptr;
  ASSERT_EQ(QelPixbase_CreateImage(&image, kKindBgr, 2, 2, 8, 3, 8), S_OK);
  void* raw = nullptr;
  ASSERT_EQ(image->QueryInterface(IID_IQelImageParam, &raw), S_OK);
  auto* param = static_cast<IQelImageParam*>(raw);
  const std::int32_t gains[] = {10, -5, 63};
  ASSERT_EQ(param->SetValues(QelParam::NrVarThY, 0, gains, 3), S_OK);
  const std::int32_t stages = 2;
  ASSERT_EQ(param->SetValues(QelParam::NrStageNum, 0, &stages, 1), S_OK);
  ASSERT_EQ(param->SetRegion(1, 2, 3, 4), S_OK);

  IQelImage* copy = nullptr;
  ASSERT_EQ(image->Copy(&copy), S_OK);
  void* copiedRaw = nullptr;
  ASSERT_EQ(copy->QueryInterface(IID_IQelImageParam, &copiedRaw), S_OK);
  auto* copied = static_cast<IQelImageParam*>(copiedRaw);
  IQelBuffer* array = nullptr;
  ASSERT_EQ(copied->GetNrVarThY(&array), S_OK);
  ASSERT_EQ(array->GetCount(), 3u);
  EXPECT_EQ(static_cast<std::uint16_t*>(array->GetData())[1], 65531);
  array->Release();
  std::uint8_t n = 0;
  EXPECT_EQ(copied->GetNrStageNum(&n), S_OK);
  EXPECT_EQ(n, 2);
  std::uint32_t x, y, w, h;
  ASSERT_EQ(copied->GetRegion(&x, &y, &w, &h), S_OK);
  EXPECT_EQ(x + y + w + h, 10u);
  EXPECT_EQ(copied->GetNrVarThCb(&array), E_FAIL);  // never set
  EXPECT_EQ(array, nullptr);

  QelPixbaseTest_DropImageParam(copy);
  void* none = nullptr;
  EXPECT_EQ(copy->QueryInterface(IID_IQelImageParam, &none), E_NOINTERFACE);
  EXPECT_EQ(image->QueryInterface(CLSID_QelWorkBuffer, &none), E_NOINTERFACE);
  copied->Release();
  param->Release();
  copy->Release();
  image->Release();
}

TEST_F(QelPixbase, ListsHoldTheirOwnReferences) {
  IQelImageList* list = nullptr;
  ASSERT_EQ(QelPixbase_CreateImageList(&list), S_OK);
  EXPECT_NE(list->CheckList(), S_OK);
  IQelImage* image = nullptr;
  ASSERT_EQ(QelPixbase_CreateImage(&image, kKindSingle, 4, 4, 16, 1, 14), S_OK);
  ASSERT_EQ(list->Append(image), S_OK);
  EXPECT_EQ(image->Release(), 1u);  // the list's reference is left
  EXPECT_EQ(list->GetCount(), 1u);
  EXPECT_EQ(list->CheckList(), S_OK);
  EXPECT_EQ(list->GetAt(0), image);
  EXPECT_EQ(list->GetAt(1), nullptr);
  IQelImage* item = nullptr;
  ASSERT_EQ(list->GetItem(&item, 0), S_OK);
  EXPECT_EQ(item->Release(), 1u);
  EXPECT_EQ(list->Release(), 0u);
}

TEST_F(QelPixbase, BuffersByClassAndFailingOnDemand) {
  const struct {
    Guid clsid;
    std::size_t element;
  } classes[] = {{CLSID_QelByteBuffer, 1}, {CLSID_QelWorkBuffer, 2}, {CLSID_QelWordBuffer, 2},
                 {CLSID_QelLongBuffer, 4}, {CLSID_QelIntArray, 4}};
  for (const auto& c : classes) {
    void* raw = nullptr;
    ASSERT_EQ(QelPixbase_CreateObject(c.clsid, &raw), S_OK);
    auto* buffer = static_cast<IQelBuffer*>(raw);
    ASSERT_EQ(buffer->Allocate(3), S_OK);
    EXPECT_EQ(buffer->GetCount(), 3u);
    std::memset(buffer->GetData(), 0xFF, 3 * c.element);  // the whole block is writable
    buffer->Release();
  }
  void* raw = nullptr;
  EXPECT_EQ(QelPixbase_CreateObject(IID_IQelImageParam, &raw), E_NOINTERFACE);

  QelPixbaseTest_FailAllocationsAfter(1);
  ASSERT_EQ(QelPixbase_CreateObject(CLSID_QelWorkBuffer, &raw), S_OK);
  auto* buffer = static_cast<IQelBuffer*>(raw);
  EXPECT_EQ(buffer->Allocate(8), S_OK);
  EXPECT_EQ(buffer->Allocate(8), E_OUTOFMEMORY);
  IQelImage* image = nullptr;
  EXPECT_EQ(QelPixbase_CreateImage(&image, kKindSingle, 4, 4, 16, 1, 14), E_OUTOFMEMORY);
  QelPixbaseTest_FailAllocationsAfter(-1);
  EXPECT_EQ(buffer->Allocate(8), S_OK);
  buffer->Release();
}

}  // namespace

TEST(QelPixbaseBufferPool, BlocksCostNothingUntilHandedOutAndOnlyWhileCommitted) {
  qel::IQelBufferPool* pool = nullptr;
  ASSERT_EQ(QelPixbase_CreateBufferPool(&pool), qel::S_OK);
  ASSERT_EQ(pool->AddBlock(1 << 20, 0), qel::S_OK);
  ASSERT_EQ(pool->AddBlock(1 << 10, 0), qel::S_OK);
  EXPECT_EQ(pool->AddBlock(0, 0), qel::E_INVALIDARG);
  QelPixbaseTestPoolState state{};
  ASSERT_EQ(QelPixbaseTest_PoolState(pool, &state), 1);
  EXPECT_EQ(state.blocks, 2u);
  EXPECT_EQ(state.bytes, (1u << 20) + (1u << 10));
  EXPECT_EQ(state.allocatedBytes, 0u);
  void* block = nullptr;
  EXPECT_EQ(pool->GetBlock(&block, 100), qel::E_UNEXPECTED);  // not committed
  ASSERT_EQ(pool->Commit(), qel::S_OK);
  ASSERT_EQ(pool->GetBlock(&block, 1 << 19), qel::S_OK);
  ASSERT_NE(block, nullptr);
  void* second = nullptr;
  EXPECT_EQ(pool->GetBlock(&second, 1 << 19), qel::E_OUTOFMEMORY);  // the big one is out
  ASSERT_EQ(QelPixbaseTest_PoolState(pool, &state), 1);
  EXPECT_EQ(state.allocatedBytes, 1u << 20);
  ASSERT_EQ(pool->Free(), qel::S_OK);  // a block handed out keeps its memory
  ASSERT_EQ(pool->ReturnBlock(block), qel::S_OK);
  EXPECT_EQ(pool->ReturnBlock(block), qel::E_INVALIDARG);
  ASSERT_EQ(pool->Free(), qel::S_OK);
  ASSERT_EQ(QelPixbaseTest_PoolState(pool, &state), 1);
  EXPECT_EQ(state.allocatedBytes, 0u);
  ASSERT_EQ(pool->Clear(), qel::S_OK);
  ASSERT_EQ(QelPixbaseTest_PoolState(pool, &state), 1);
  EXPECT_EQ(state.blocks, 0u);
  EXPECT_EQ(pool->AddRef(), 2u);
  EXPECT_EQ(pool->Release(), 1u);
  EXPECT_EQ(pool->Release(), 0u);

  QelPixbaseTest_FailNextPoolCall("create", qel::E_OUTOFMEMORY);
  EXPECT_EQ(QelPixbase_CreateBufferPool(&pool), qel::E_OUTOFMEMORY);
  EXPECT_EQ(pool, nullptr);
  ASSERT_EQ(QelPixbase_CreateBufferPool(&pool), qel::S_OK);  // once only
  pool->Release();
}
