#include "qeldunmo/qeldunmo.h"

#include "qelpixbase/call_log.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#include "dunmo_internal.h"

namespace qeldunmo::detail {
namespace {
constinit qel::CallLog g_log;
}  // namespace

qel::HRESULT Called(const std::string& what) { return g_log.called(what); }

std::atomic<std::int32_t> g_live{0};

}  // namespace qeldunmo::detail

namespace {

using qeldunmo::detail::Called;
using qeldunmo::detail::Counted;

class Result final : public Counted<QELDUNMO::INoiseSuppressionResult> {
 public:
  std::uint64_t GetCount() override { return 8; }
  const std::uint16_t* GetData() override { return values; }
  std::uint16_t values[8] = {};
};

class Command final : public Counted<QELDUNMO::INoiseSuppressionCmd> {
 public:
  explicit Command(std::uint32_t mean) : mean_(mean) {}
  qel::HRESULT SetParam(const QELDUNMO::NoiseSuppressionParam* param) override {
    if (!param) return qel::E_POINTER;
    if (const qel::HRESULT r = Called("param"); r != qel::S_OK) return r;
    param_ = *param;
    haveParam_ = true;
    return qel::S_OK;
  }
  // Brighter frames and higher levels suppress more; higher contrast keeps
  // more of the mid tones.
  qel::HRESULT Execute() override {
    if (!haveParam_) return qel::E_UNEXPECTED;
    if (const qel::HRESULT r = Called("execute"); r != qel::S_OK) return r;
    for (std::uint32_t i = 0; i < 8; ++i) {
      slope1_[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(64 + param_.level * 8 + i * mean_ / 32, 0xFFFF));
      slope2_[i] = static_cast<std::uint16_t>(32 + param_.contrast * 16 + i * 4);
      bin_[i] = static_cast<std::uint16_t>((i + 1) * 512 - std::min<std::uint32_t>(mean_, 511));
    }
    executed_ = true;
    return qel::S_OK;
  }
  qel::HRESULT GetResults(QELDUNMO::INoiseSuppressionResult** first, QELDUNMO::INoiseSuppressionResult** second,
                          QELDUNMO::INoiseSuppressionResult** third) override {
    if (!first || !second || !third) return qel::E_POINTER;
    if (!executed_) return qel::E_UNEXPECTED;
    if (const qel::HRESULT r = Called("results"); r != qel::S_OK) return r;
    QELDUNMO::INoiseSuppressionResult** outs[3] = {first, second, third};
    const std::uint16_t* sources[3] = {slope1_, slope2_, bin_};
    for (int k = 0; k < 3; ++k) {
      auto* result = new (std::nothrow) Result;
      if (!result) return qel::E_OUTOFMEMORY;
      std::copy(sources[k], sources[k] + 8, result->values);
      *outs[k] = result;
    }
    return qel::S_OK;
  }

 private:
  std::uint32_t mean_;
  QELDUNMO::NoiseSuppressionParam param_{};
  bool haveParam_ = false;
  bool executed_ = false;
  std::uint16_t slope1_[8] = {}, slope2_[8] = {}, bin_[8] = {};
};

class Object final : public Counted<QELDUNMO::INoiseSuppressionObject> {
 public:
  explicit Object(std::uint32_t mean) : mean_(mean) {}
  qel::HRESULT GetCommandId(qel::Guid* iid) override {
    if (!iid) return qel::E_POINTER;
    *iid = QELDUNMO::IID_INoiseSuppressionCmd;
    return qel::S_OK;
  }
  qel::HRESULT CreateCommand(const qel::Guid& iid, void** out) override {
    if (!out) return qel::E_POINTER;
    *out = nullptr;
    if (!qel::isEqualGuid(iid, QELDUNMO::IID_INoiseSuppressionCmd)) return qel::E_NOINTERFACE;
    if (const qel::HRESULT r = Called("command"); r != qel::S_OK) return r;
    auto* command = new (std::nothrow) Command(mean_);
    if (!command) return qel::E_OUTOFMEMORY;
    *out = static_cast<QELDUNMO::INoiseSuppressionCmd*>(command);
    return qel::S_OK;
  }

 private:
  std::uint32_t mean_;
};

}  // namespace

extern "C" QELDUNMO_API qel::HRESULT QelDunmo_CreateNoiseSuppressionObject(void** out, const void* data,
                                                                          std::uint64_t size) {
  if (!out) return qel::E_POINTER;
  *out = nullptr;
  if (!data || size == 0) return qel::E_INVALIDARG;
  if (const qel::HRESULT r = Called("create"); r != qel::S_OK) return r;
  // The mean byte of the frame stands for its brightness.
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < size; ++i) sum += bytes[i];
  auto* object = new (std::nothrow) Object(static_cast<std::uint32_t>(sum / size));
  if (!object) return qel::E_OUTOFMEMORY;
  *out = static_cast<QELDUNMO::INoiseSuppressionObject*>(object);
  return qel::S_OK;
}

namespace qeldunmo::testing {

std::uint32_t CallCount(const char* what) { return detail::g_log.count(what); }

void ClearCalls() { detail::g_log.clear(); }

void FailNext(const char* what, qel::HRESULT result) { detail::g_log.failNext(what, result); }

std::int32_t LiveObjects() { return detail::g_live.load(); }

}  // namespace qeldunmo::testing
