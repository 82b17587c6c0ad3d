#include "qeliskel/qeliskel.h"

#include "qelpixbase/call_log.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

namespace {

qel::CallLog g_log;
std::atomic<std::int32_t> g_live{0};

qel::HRESULT Called(const std::string& what) { return g_log.called(what); }

constexpr std::uint64_t kGroup = 8;

const std::int32_t* Group(qel::IQelBuffer* buffer) {
  if (!buffer || buffer->GetCount() < kGroup) return nullptr;
  return static_cast<const std::int32_t*>(buffer->GetData());
}

class Service final : public QELISKEL::I8ColorAdjustService {
 public:
  Service() { ++g_live; }
  ~Service() { --g_live; }
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // How far the colour's balance lies from grey, weighted by the hue
  // gains the head uses now.
  qel::HRESULT CalcAdjustment(std::int32_t* result, std::uint16_t red, std::uint16_t green, std::uint16_t blue,
                              qel::IQelBuffer* first, qel::IQelBuffer* third) override {
    const std::int32_t* hue = Group(first);
    const std::int32_t* gain = Group(third);
    if (!result || !hue || !gain) return qel::E_POINTER;
    if (const qel::HRESULT r = Called("adjust"); r != qel::S_OK) return r;
    std::int32_t weight = 0;
    for (std::uint64_t i = 0; i < kGroup; ++i) weight += gain[i];
    const std::int32_t balance = static_cast<std::int32_t>(red) - static_cast<std::int32_t>(blue);
    *result = balance * (256 + weight / static_cast<std::int32_t>(kGroup)) / 256 + (green - 128) / 4 + hue[0] / 8;
    return qel::S_OK;
  }

  // Hue and saturation move by the adjustment, the gains by the phase; the
  // head keeps the low bits it has room for.
  qel::HRESULT CalcCoefficients(qel::IQelBuffer** outFirst, qel::IQelBuffer** outSecond, qel::IQelBuffer** outThird,
                                qel::IQelBuffer* first, qel::IQelBuffer* second, qel::IQelBuffer* third,
                                std::int32_t adjustment, std::uint32_t phase) override {
    const std::int32_t* in[3] = {Group(first), Group(second), Group(third)};
    qel::IQelBuffer** outs[3] = {outFirst, outSecond, outThird};
    for (int k = 0; k < 3; ++k)
      if (!in[k] || !outs[k]) return qel::E_POINTER;
    if (const qel::HRESULT r = Called("coefficients"); r != qel::S_OK) return r;
    qel::IQelBuffer* made[3] = {};
    for (int k = 0; k < 3; ++k) {
      void* object = nullptr;
      if (QelPixbase_CreateObject(qel::CLSID_QelLongBuffer, &object) != qel::S_OK || !object) break;
      made[k] = static_cast<qel::IQelBuffer*>(object);
      if (made[k]->Allocate(kGroup) != qel::S_OK) break;
    }
    if (!made[0] || !made[1] || !made[2] || made[2]->GetCount() < kGroup) {
      for (auto* b : made)
        if (b) b->Release();
      return qel::E_OUTOFMEMORY;
    }
    for (std::uint64_t i = 0; i < kGroup; ++i) {
      const auto sector = static_cast<std::int32_t>((phase + i) % kGroup);
      static_cast<std::int32_t*>(made[0]->GetData())[i] = in[0][i] + adjustment * (sector - 4) / 16;
      static_cast<std::int32_t*>(made[1]->GetData())[i] = in[1][i] + adjustment / 8;
      static_cast<std::int32_t*>(made[2]->GetData())[i] = std::clamp(in[2][i] + sector, 0, 0x1FF);
    }
    for (int k = 0; k < 3; ++k) *outs[k] = made[k];
    return qel::S_OK;
  }

 private:
  std::atomic<std::uint32_t> references_{1};
};

}  // namespace

extern "C" QELISKEL_API qel::HRESULT Create8ColorAdjustServiceInstance(QELISKEL::I8ColorAdjustService** service,
                                                                       const wchar_t*, const wchar_t*) {
  if (!service) return qel::E_POINTER;
  *service = nullptr;
  if (const qel::HRESULT r = Called("create"); r != qel::S_OK) return r;
  *service = new (std::nothrow) Service;
  return *service ? qel::S_OK : qel::E_OUTOFMEMORY;
}

namespace qeliskel::testing {

std::uint32_t CallCount(const char* what) { return g_log.count(what); }

void ClearCalls() { g_log.clear(); }

void FailNext(const char* what, qel::HRESULT result) { g_log.failNext(what, result); }

std::int32_t LiveServices() { return g_live.load(); }

}  // namespace qeliskel::testing
