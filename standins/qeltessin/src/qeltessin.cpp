#include "qeltessin/qeltessin.h"

#include "qelpixbase/call_log.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

qel::CallLog g_log;
std::atomic<std::int32_t> g_live{0};
std::mutex g_inputLock;
qeltessin::testing::Input g_lastInput;
std::uint32_t g_shrinkWidth = 0, g_shrinkHeight = 0;  // 0: no shrink pending

qel::HRESULT Called(const std::string& what) { return g_log.called(what); }

template <class Interface>
using Counted = qel::Counted<Interface, &g_live>;

template <class T>
struct Held {
  T* object = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { reset(nullptr); }
  void reset(T* next) {
    if (next) next->AddRef();
    if (object) object->Release();
    object = next;
  }
};

// Per-pixel sums of a list's frames over the low `bits` bits, and the frame
// count; false when a frame does not have the record's geometry.
bool SumOf(qel::IQelImageList* list, std::uint32_t width, std::uint32_t height, std::int32_t bits,
           std::vector<std::uint32_t>* sum, std::uint32_t* count) {
  *count = list ? static_cast<std::uint32_t>(std::min<std::uint64_t>(list->GetCount(), 65536)) : 0;
  sum->clear();
  if (*count == 0) return true;
  sum->assign(static_cast<std::size_t>(width) * height, 0);
  const std::uint16_t mask = static_cast<std::uint16_t>((1u << std::clamp(bits, 1, 16)) - 1u);
  for (std::uint32_t k = 0; k < *count; ++k) {
    qel::IQelImage* frame = list->GetAt(k);
    if (!frame || frame->GetWidth() != width || frame->GetHeight() != height ||
        frame->GetByteCount() < sum->size() * 2)
      return false;
    const auto* samples = static_cast<const std::uint16_t*>(frame->GetData());
    std::uint32_t* out = sum->data();
    for (std::size_t i = 0, n = sum->size(); i < n; ++i) out[i] += samples[i] & mask;
  }
  return true;
}

class Command final : public Counted<QELTESSIN::IShadingCalcCmd> {
 public:
  qel::HRESULT Execute() override {
    if (!haveParam_) return qel::E_UNEXPECTED;
    if (const qel::HRESULT r = Called("execute"); r != qel::S_OK) return r;
    std::uint32_t width = static_cast<std::uint32_t>(param_.width);
    std::uint32_t height = static_cast<std::uint32_t>(param_.height);
    std::vector<std::uint32_t> dark, flat;
    std::uint32_t darkCount = 0, flatCount = 0;
    if (!SumOf(first_.object, width, height, param_.significantBits, &dark, &darkCount) ||
        !SumOf(second_.object, width, height, param_.significantBits, &flat, &flatCount))
      return qel::E_INVALIDARG;
    {
      std::lock_guard lock(g_inputLock);
      if (g_shrinkWidth != 0) {
        width = std::min(width, g_shrinkWidth);
        height = std::min(height, g_shrinkHeight);
        g_shrinkWidth = g_shrinkHeight = 0;
      }
    }
    Held<qel::IQelImage> offsets, gains;
    if (QelPixbase_CreateImage(&offsets.object, qel::kKindSingle, width, height, 16, 1,
                               static_cast<std::uint32_t>(param_.significantBits)) != qel::S_OK ||
        QelPixbase_CreateImage(&gains.object, qel::kKindSingle, width, height, 16, 1,
                               static_cast<std::uint32_t>(param_.significantBits)) != qel::S_OK)
      return qel::E_OUTOFMEMORY;
    // First table: the dark frames' offset above black; second: the gain
    // (4096 = 1.0) that brings each pixel of the flat frames to its phase's level.
    auto* offset = static_cast<std::uint16_t*>(offsets.object->GetData());
    auto* gain = static_cast<std::uint16_t*>(gains.object->GetData());
    const std::uint32_t inputWidth = static_cast<std::uint32_t>(param_.width);
    const double black = param_.blackLevel;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t in = static_cast<std::size_t>(y) * inputWidth + x;
        const std::size_t out = static_cast<std::size_t>(y) * width + x;
        const double darkMean = darkCount ? static_cast<double>(dark[in]) / darkCount : black;
        offset[out] = static_cast<std::uint16_t>(std::clamp(darkMean - black, 0.0, 65535.0));
        const double signal = flatCount ? static_cast<double>(flat[in]) / flatCount - black : 0.0;
        const std::int32_t level = param_.level[(y & 1) * 2 + (x & 1)];
        gain[out] = signal < 1.0 ? 4096
                                 : static_cast<std::uint16_t>(std::clamp(level * 4096.0 / signal + 0.5, 0.0, 65535.0));
      }
    }
    firstOut_.reset(offsets.object);
    secondOut_.reset(gains.object);
    return qel::S_OK;
  }
  qel::HRESULT Invoke() override { return Execute(); }

  qel::HRESULT SetParam(const QELTESSIN::ShadingCalcParam* param) override {
    if (!param) return qel::E_POINTER;
    if (param->width <= 0 || param->height <= 0 || param->width > 65536 || param->height > 65536)
      return qel::E_INVALIDARG;
    if (const qel::HRESULT r = Called("param"); r != qel::S_OK) return r;
    param_ = *param;
    first_.reset(param->firstFrames);
    second_.reset(param->secondFrames);
    haveParam_ = true;
    std::lock_guard lock(g_inputLock);
    g_lastInput.param = *param;
    g_lastInput.param.firstFrames = g_lastInput.param.secondFrames = nullptr;  // not kept beyond the call
    g_lastInput.firstCount = first_.object ? static_cast<std::int64_t>(first_.object->GetCount()) : -1;
    g_lastInput.secondCount = second_.object ? static_cast<std::int64_t>(second_.object->GetCount()) : -1;
    return qel::S_OK;
  }

  qel::HRESULT GetOutput(qel::IQelImage** first, qel::IQelImage** second) override {
    if (!first || !second) return qel::E_POINTER;
    if (!firstOut_.object) return qel::E_UNEXPECTED;
    if (const qel::HRESULT r = Called("output"); r != qel::S_OK) return r;
    firstOut_.object->AddRef();
    secondOut_.object->AddRef();
    *first = firstOut_.object;
    *second = secondOut_.object;
    return qel::S_OK;
  }

 private:
  QELTESSIN::ShadingCalcParam param_{};
  bool haveParam_ = false;
  Held<qel::IQelImageList> first_, second_;
  Held<qel::IQelImage> firstOut_, secondOut_;
};

class Service final : public Counted<qel::IQelService> {
 public:
  qel::HRESULT CreateCmdInstance(const qel::Guid& iid, void** out) override {
    if (!out) return qel::E_INVALIDARG;
    *out = nullptr;
    if (!qel::isEqualGuid(iid, QELTESSIN::IID_IShadingCalcCmd)) return qel::E_NOINTERFACE;
    if (const qel::HRESULT r = Called("command"); r != qel::S_OK) return r;
    auto* command = new (std::nothrow) Command;
    if (!command) return qel::E_OUTOFMEMORY;
    *out = static_cast<QELTESSIN::IShadingCalcCmd*>(command);
    return qel::S_OK;
  }
};

}  // namespace

extern "C" QELTESSIN_API qel::HRESULT CreateShadingCalcServiceInstance(qel::IQelService** service, const wchar_t*,
                                                                       const wchar_t*) {
  if (!service) return qel::E_INVALIDARG;
  *service = nullptr;
  if (const qel::HRESULT r = Called("create"); r != qel::S_OK) return r;
  *service = new (std::nothrow) Service;
  return *service ? qel::S_OK : qel::E_OUTOFMEMORY;
}

namespace qeltessin::testing {

Input LastInput() {
  std::lock_guard lock(g_inputLock);
  return g_lastInput;
}

std::uint32_t CallCount(const char* what) { return g_log.count(what); }

void ClearCalls() {
  g_log.clear();
  std::lock_guard lock(g_inputLock);
  g_lastInput = Input{};
  g_shrinkWidth = g_shrinkHeight = 0;
}

void FailNext(const char* what, qel::HRESULT result) { g_log.failNext(what, result); }

void ShrinkNextOutput(std::uint32_t width, std::uint32_t height) {
  std::lock_guard lock(g_inputLock);
  g_shrinkWidth = std::max(width, 1u);
  g_shrinkHeight = std::max(height, 1u);
}

std::int32_t LiveObjects() { return g_live.load(); }

}  // namespace qeltessin::testing
