#include "qelpixbase/qelpixbase.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <new>
#include <utility>
#include <vector>

#include "qelpixbase/testing.h"

namespace qel {
namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_allowed{-1};  // successes left before failing; -1 never fails

// Takes one allocation from the test budget; false when it must fail.
bool allocationAllowed() {
  std::int64_t left = g_allowed.load();
  while (left >= 0) {
    if (left == 0) return false;
    if (g_allowed.compare_exchange_weak(left, left - 1)) return true;
  }
  return true;
}

// Interlocked count and the live-object tally every object of the module shares.
template <class Interface>
class RefCounted : public Interface {
 public:
  RefCounted() { ++g_live; }
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() { --g_live; }
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++count_); }
  std::uint32_t Release() override {
    const auto left = --count_;
    if (left == 0) delete this;
    return static_cast<std::uint32_t>(left);
  }

 private:
  std::atomic<std::int32_t> count_{1};
};

class Buffer final : public RefCounted<IQelBuffer> {
 public:
  explicit Buffer(std::size_t elementSize) : elementSize_(elementSize) {}
  HRESULT Allocate(std::uint64_t count) override {
    if (count > (std::uint64_t{1} << 32) || !allocationAllowed()) return E_OUTOFMEMORY;
    try {
      bytes_.assign(static_cast<std::size_t>(count) * elementSize_, 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    count_ = count;
    return S_OK;
  }
  void Reserved3() override {}
  std::uint64_t GetCount() override { return count_; }
  void* GetData() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  std::size_t elementSize() const { return elementSize_; }

 private:
  std::size_t elementSize_;
  std::uint64_t count_ = 0;
  std::vector<unsigned char> bytes_;
};

void release(IQelBuffer*& b) {
  if (b) b->Release();
  b = nullptr;
}

void hold(IQelBuffer*& slot, IQelBuffer* value) {
  if (value) value->AddRef();
  release(slot);
  slot = value;
}

enum class Width { bits16, bits32 };

class ImageParam final : public RefCounted<IQelImageParam> {
 public:
  ImageParam() = default;
  ~ImageParam() override {
    for (auto* b : held_) {
      auto* p = b;
      release(p);
    }
  }

  void assignFrom(const ImageParam& other) {
    values_ = other.values_;
    for (std::size_t i = 0; i < held_.size(); ++i) hold(held_[i], other.held_[i]);
  }

  HRESULT Copy(IQelImageParam** out) override {
    if (!out) return E_INVALIDARG;
    auto* copy = new (std::nothrow) ImageParam();
    if (!copy) return E_OUTOFMEMORY;
    copy->assignFrom(*this);
    *out = copy;
    return S_OK;
  }

  HRESULT GetRegion(std::uint32_t* x, std::uint32_t* y, std::uint32_t* width, std::uint32_t* height) override {
    if (!x || !y || !width || !height) return E_INVALIDARG;
    const auto it = values_.find(key(Region, 0));
    if (it == values_.end()) return E_FAIL;
    *x = static_cast<std::uint32_t>(it->second[0]);
    *y = static_cast<std::uint32_t>(it->second[1]);
    *width = static_cast<std::uint32_t>(it->second[2]);
    *height = static_cast<std::uint32_t>(it->second[3]);
    return S_OK;
  }
  HRESULT SetRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override {
    values_[key(Region, 0)] = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                               static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    return S_OK;
  }
  HRESULT GetHeaderBlock(IQelBuffer** out) override { return handOut(held_[kHeader], out); }
  HRESULT GetFooterBlock(IQelBuffer** out) override { return handOut(held_[kFooter], out); }
  HRESULT SetHeaderBlock(IQelBuffer* block) override { return hold(held_[kHeader], block), S_OK; }
  HRESULT SetFooterBlock(IQelBuffer* block) override { return hold(held_[kFooter], block), S_OK; }
  HRESULT SetColorLuts(IQelBuffer* red, IQelBuffer* green, IQelBuffer* blue) override {
    hold(held_[kLutR], red);
    hold(held_[kLutG], green);
    hold(held_[kLutB], blue);
    return S_OK;
  }
  HRESULT SetFourthLut(IQelBuffer* table) override { return hold(held_[kLut4], table), S_OK; }
  HRESULT GetShiftFrameCount(std::uint32_t* count) override {
    std::int32_t v = 0;
    const HRESULT hr = scalar(QelParam::ShiftFrameCount, &v);
    if (hr == S_OK && count) *count = static_cast<std::uint32_t>(v);
    return hr;
  }
  HRESULT SetNoiseReductionMode(std::uint16_t mode) override { return setScalar(QelParam::NrMode, mode); }
  HRESULT SetAsymmetryIn(IQelBuffer* points) override { return setFrom(QelParam::HrAsymmetryIn, points); }
  HRESULT SetAsymmetrySlp(IQelBuffer* slopes) override { return setFrom(QelParam::HrAsymmetrySlp, slopes); }
  HRESULT SetAsymmetryOut(IQelBuffer* points) override { return setFrom(QelParam::HrAsymmetryOut, points); }
  HRESULT SetStrength(std::int32_t strength) override { return setScalar(QelParam::HrStrength, strength); }
  HRESULT SetSaturation(std::int32_t saturation) override { return setScalar(QelParam::HrSaturation, saturation); }
  HRESULT SetHalationValueMode(std::uint16_t value, std::uint16_t mode) override {
    setScalar(QelParam::HrValue, value);
    return setScalar(QelParam::HrMode, mode);
  }

  HRESULT GetNrStageNum(std::uint8_t* value) override { return byteScalar(QelParam::NrStageNum, value); }
  HRESULT GetNrAdpcMode(std::uint8_t* value) override { return byteScalar(QelParam::NrAdpcMode, value); }
  HRESULT GetNrKerSize(IQelBuffer** out) override { return array(QelParam::NrKerSize, 0, Width::bits16, out); }
#define QEL_NR_ARRAY(name) \
  HRESULT GetNr##name(IQelBuffer** out) override { return array(QelParam::Nr##name, 0, Width::bits16, out); }
  QEL_NR_STAGE_ARRAYS(QEL_NR_ARRAY)
#undef QEL_NR_ARRAY
  HRESULT GetNrCffy(std::uint32_t stage, IQelBuffer** out) override {
    return array(QelParam::NrCffy, stage, Width::bits16, out);
  }
  HRESULT GetNrCffc(std::uint32_t stage, IQelBuffer** out) override {
    return array(QelParam::NrCffc, stage, Width::bits16, out);
  }
  HRESULT GetNrMdlY(std::uint32_t stage, IQelBuffer** out) override {
    return array(QelParam::NrMdlY, stage, Width::bits16, out);
  }
  HRESULT GetNrMdlCb(std::uint32_t stage, IQelBuffer** out) override {
    return array(QelParam::NrMdlCb, stage, Width::bits16, out);
  }
  HRESULT GetNrMdlCr(std::uint32_t stage, IQelBuffer** out) override {
    return array(QelParam::NrMdlCr, stage, Width::bits16, out);
  }

  HRESULT GetHrStrength(std::int32_t* v) override { return scalar(QelParam::HrStrength, v); }
  HRESULT GetHrSaturation(std::int32_t* v) override { return scalar(QelParam::HrSaturation, v); }
  HRESULT GetHrAsymMode(std::int32_t* v) override { return scalar(QelParam::HrAsymMode, v); }
  HRESULT GetHrBlendMode(std::int32_t* v) override { return scalar(QelParam::HrBlendMode, v); }
  HRESULT GetHrExecSwitch(std::int32_t* v) override { return scalar(QelParam::HrExecSwitch, v); }
  HRESULT GetHrLpfCoefSum(std::int32_t* v) override { return scalar(QelParam::HrLpfCoefSum, v); }
  HRESULT GetHrLpfCoefSumDiv(std::int32_t* v) override { return scalar(QelParam::HrLpfCoefSumDiv, v); }
  HRESULT GetHrLpfCoefSumDivBit(std::int32_t* v) override { return scalar(QelParam::HrLpfCoefSumDivBit, v); }
  HRESULT GetHrFilterCoef(IQelBuffer** out) override { return array(QelParam::HrFilterCoef, 0, Width::bits16, out); }
  HRESULT GetHrAsymmetryIn(IQelBuffer** out) override {
    return array(QelParam::HrAsymmetryIn, 0, Width::bits32, out);
  }
  HRESULT GetHrAsymmetrySlp(IQelBuffer** out) override {
    return array(QelParam::HrAsymmetrySlp, 0, Width::bits32, out);
  }
  HRESULT GetHrAsymmetryOut(IQelBuffer** out) override {
    return array(QelParam::HrAsymmetryOut, 0, Width::bits32, out);
  }
  HRESULT GetHrNoiseSupSlp1(IQelBuffer** out) override {
    return array(QelParam::HrNoiseSupSlp1, 0, Width::bits16, out);
  }
  HRESULT GetHrNoiseSupSlp2(IQelBuffer** out) override {
    return array(QelParam::HrNoiseSupSlp2, 0, Width::bits16, out);
  }
  HRESULT GetHrNoiseSupBin(IQelBuffer** out) override {
    return array(QelParam::HrNoiseSupBin, 0, Width::bits16, out);
  }
  HRESULT GetHrNoiseSupTanhIn(IQelBuffer** out) override {
    return array(QelParam::HrNoiseSupTanhIn, 0, Width::bits16, out);
  }
  HRESULT GetHrNoiseSupTanhSlp(IQelBuffer** out) override {
    return array(QelParam::HrNoiseSupTanhSlp, 0, Width::bits16, out);
  }
  HRESULT GetHrNoiseSupTanhOut(IQelBuffer** out) override {
    return array(QelParam::HrNoiseSupTanhOut, 0, Width::bits16, out);
  }
  HRESULT GetHrRgb2YCbCr(IQelBuffer** out) override { return array(QelParam::HrRgb2YCbCr, 0, Width::bits16, out); }
  HRESULT GetHrYCbCr2Rgb(IQelBuffer** out) override { return array(QelParam::HrYCbCr2Rgb, 0, Width::bits16, out); }

  HRESULT GetColorLuts(IQelBuffer** red, IQelBuffer** green, IQelBuffer** blue) override {
    if (!red || !green || !blue) return E_INVALIDARG;
    const HRESULT r = handOut(held_[kLutR], red), g = handOut(held_[kLutG], green), b = handOut(held_[kLutB], blue);
    return r == S_OK && g == S_OK && b == S_OK ? S_OK : E_FAIL;
  }
  HRESULT GetFourthLut(IQelBuffer** table) override { return handOut(held_[kLut4], table); }

  HRESULT SetValues(QelParam id, std::uint32_t index, const std::int32_t* values, std::uint32_t count) override {
    if (static_cast<std::uint32_t>(id) >= static_cast<std::uint32_t>(QelParam::Count) || (count && !values))
      return E_INVALIDARG;
    values_[key(static_cast<std::uint32_t>(id), index)].assign(values, values + count);
    return S_OK;
  }
  HRESULT GetValues(QelParam id, std::uint32_t index, std::int32_t* values, std::uint32_t capacity,
                    std::uint32_t* count) override {
    const auto it = values_.find(key(static_cast<std::uint32_t>(id), index));
    if (it == values_.end()) return E_FAIL;
    const auto n = std::min<std::size_t>(capacity, it->second.size());
    if (n && !values) return E_INVALIDARG;
    std::copy_n(it->second.begin(), n, values);
    if (count) *count = static_cast<std::uint32_t>(it->second.size());
    return S_OK;
  }

 private:
  static constexpr std::uint32_t Region = static_cast<std::uint32_t>(QelParam::Count);
  enum Held { kHeader, kFooter, kLutR, kLutG, kLutB, kLut4, kHeldCount };

  static std::pair<std::uint32_t, std::uint32_t> key(std::uint32_t id, std::uint32_t index) { return {id, index}; }

  HRESULT handOut(IQelBuffer* b, IQelBuffer** out) {
    if (!out) return E_INVALIDARG;
    *out = b;
    if (!b) return E_FAIL;
    b->AddRef();
    return S_OK;
  }
  HRESULT setScalar(QelParam id, std::int32_t v) { return SetValues(id, 0, &v, 1); }
  HRESULT scalar(QelParam id, std::int32_t* v) {
    if (!v) return E_INVALIDARG;
    std::uint32_t n = 0;
    const HRESULT hr = GetValues(id, 0, v, 1, &n);
    return hr == S_OK && n == 0 ? E_FAIL : hr;
  }
  HRESULT byteScalar(QelParam id, std::uint8_t* v) {
    std::int32_t w = 0;
    const HRESULT hr = scalar(id, &w);
    if (hr == S_OK && v) *v = static_cast<std::uint8_t>(w);
    return v ? hr : E_INVALIDARG;
  }
  HRESULT setFrom(QelParam id, IQelBuffer* b) {
    auto* buffer = dynamic_cast<Buffer*>(b);
    if (!buffer) return E_INVALIDARG;
    std::vector<std::int32_t> v(static_cast<std::size_t>(buffer->GetCount()));
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = buffer->elementSize() == 4 ? static_cast<const std::int32_t*>(buffer->GetData())[i]
                                        : static_cast<const std::int16_t*>(buffer->GetData())[i];
    values_[key(static_cast<std::uint32_t>(id), 0)] = std::move(v);
    return S_OK;
  }
  HRESULT array(QelParam id, std::uint32_t index, Width width, IQelBuffer** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    const auto it = values_.find(key(static_cast<std::uint32_t>(id), index));
    if (it == values_.end()) return E_FAIL;
    auto* b = new (std::nothrow) Buffer(width == Width::bits32 ? 4 : 2);
    if (!b) return E_OUTOFMEMORY;
    if (const HRESULT hr = b->Allocate(it->second.size()); hr != S_OK) {
      b->Release();
      return hr;
    }
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      if (width == Width::bits32) static_cast<std::int32_t*>(b->GetData())[i] = it->second[i];
      else static_cast<std::uint16_t*>(b->GetData())[i] = static_cast<std::uint16_t>(it->second[i]);
    }
    *out = b;
    return S_OK;
  }

  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::int32_t>> values_;
  std::vector<IQelBuffer*> held_ = std::vector<IQelBuffer*>(kHeldCount, nullptr);
};

class Image final : public RefCounted<IQelImage> {
 public:
  Image(std::uint32_t kind, std::uint32_t width, std::uint32_t height, std::uint32_t sampleBits,
        std::uint32_t channels, std::uint32_t significantBits)
      : kind_(kind), width_(width), height_(height), sampleBits_(sampleBits), channels_(channels),
        significantBits_(significantBits),
        data_(std::size_t{width} * height * channels * (sampleBits / 8), 0) {}
  ~Image() override {
    if (param_) param_->Release();
  }

  std::uint64_t GetByteCount() override { return data_.size(); }
  void Reserved3() override {}
  HRESULT Copy(IQelImage** out) override {
    if (!out) return E_INVALIDARG;
    IQelImage* copy = nullptr;
    const HRESULT hr = QelPixbase_CreateImage(&copy, kind_, width_, height_, sampleBits_, channels_,
                                              significantBits_);
    if (hr != S_OK) return hr;
    auto* image = static_cast<Image*>(copy);
    image->data_ = data_;
    if (param_) image->SetImageInfo(param_);
    image->noParam_ = noParam_;
    *out = copy;
    return S_OK;
  }
  std::uint32_t GetKind() override { return kind_; }
  std::uint32_t GetWidth() override { return width_; }
  std::uint32_t GetHeight() override { return height_; }
  void Reserved8() override {}
  std::uint32_t GetChannelCount() override { return channels_; }
  std::uint32_t GetBitDepth() override { return significantBits_; }
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!isEqualGuid(iid, IID_IQelImageParam) || noParam_) return E_NOINTERFACE;
    if (!param_) {
      param_ = new (std::nothrow) ImageParam();
      if (!param_) return E_OUTOFMEMORY;
    }
    param_->AddRef();
    *out = static_cast<IQelImageParam*>(param_);
    return S_OK;
  }
  void Reserved12() override {}
  void Reserved13() override {}
  HRESULT SetImageInfo(IQelImageParam* info) override {
    auto* source = dynamic_cast<ImageParam*>(info);
    if (!source) return E_INVALIDARG;
    if (source == param_) return S_OK;
    if (!param_) {
      param_ = new (std::nothrow) ImageParam();
      if (!param_) return E_OUTOFMEMORY;
    }
    param_->assignFrom(*source);
    return S_OK;
  }
  void* GetData() override { return data_.data(); }

  void dropParam() { noParam_ = true; }

 private:
  std::uint32_t kind_, width_, height_, sampleBits_, channels_, significantBits_;
  std::vector<unsigned char> data_;
  ImageParam* param_ = nullptr;
  bool noParam_ = false;
};

class ImageList final : public RefCounted<IQelImageList> {
 public:
  ~ImageList() override { Clear(); }
  HRESULT Append(IQelImage* image) override {
    if (!image) return E_INVALIDARG;
    image->AddRef();
    images_.push_back(image);
    return S_OK;
  }
  std::uint64_t GetCount() override { return images_.size(); }
  HRESULT CheckList() override { return images_.empty() ? E_FAIL : S_OK; }
  HRESULT Clear() override {
    for (auto* i : images_) i->Release();
    images_.clear();
    return S_OK;
  }
  IQelImage* GetAt(std::uint32_t index) override { return index < images_.size() ? images_[index] : nullptr; }
  HRESULT GetItem(IQelImage** out, std::uint32_t index) override {
    if (!out) return E_INVALIDARG;
    *out = GetAt(index);
    if (!*out) return E_INVALIDARG;
    (*out)->AddRef();
    return S_OK;
  }

 private:
  std::vector<IQelImage*> images_;
};


// ---- buffer pool --------------------------------------------------------------

std::mutex g_poolFailureLock;
std::map<std::string, HRESULT> g_poolFailures;

// The failure injected for the operation (once), or S_OK.
HRESULT poolFailure(const char* operation) {
  std::lock_guard l(g_poolFailureLock);
  const auto found = g_poolFailures.find(operation);
  if (found == g_poolFailures.end()) return S_OK;
  const HRESULT result = found->second;
  g_poolFailures.erase(found);
  return result;
}

class BufferPool final : public RefCounted<IQelBufferPool> {
 public:
  struct Block {
    std::uint64_t bytes;
    std::unique_ptr<std::uint8_t[]> memory;  // allocated when first handed out
    bool out;
    std::uint8_t* lent = nullptr;  // the caller's memory, never freed here
    std::uint8_t* data() const { return lent ? lent : memory.get(); }
  };

  HRESULT AddBlock(std::uint64_t bytes, std::uint32_t flags) override {
    if (const HRESULT hr = poolFailure("add")) return hr;
    if (bytes == 0 || flags != 0) return E_INVALIDARG;
    std::lock_guard l(lock_);
    blocks_.push_back(Block{bytes, nullptr, false});
    return S_OK;
  }
  HRESULT AddBuffer(std::uint64_t bytes, void* memory) override {
    if (const HRESULT hr = poolFailure("add")) return hr;
    if (bytes == 0 || !memory) return E_INVALIDARG;
    std::lock_guard l(lock_);
    blocks_.push_back(Block{bytes, nullptr, false, static_cast<std::uint8_t*>(memory)});
    return S_OK;
  }
  HRESULT SetThreshold(std::uint32_t threshold) override {
    if (const HRESULT hr = poolFailure("threshold")) return hr;
    std::lock_guard l(lock_);
    threshold_ = threshold;
    return S_OK;
  }
  HRESULT Commit() override {
    if (const HRESULT hr = poolFailure("commit")) return hr;
    std::lock_guard l(lock_);
    committed_ = true;
    return S_OK;
  }
  HRESULT Decommit() override {
    if (const HRESULT hr = poolFailure("decommit")) return hr;
    std::lock_guard l(lock_);
    committed_ = false;
    return S_OK;
  }
  HRESULT Clear() override {
    std::lock_guard l(lock_);
    std::erase_if(blocks_, [](const Block& b) { return !b.out; });
    return S_OK;
  }
  HRESULT Free() override {
    std::lock_guard l(lock_);
    for (auto& b : blocks_)
      if (!b.out) b.memory.reset();
    return S_OK;
  }
  HRESULT GetBlock(void** data, std::uint64_t bytes) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    std::lock_guard l(lock_);
    if (!committed_) return E_UNEXPECTED;
    for (auto& b : blocks_) {
      if (b.out || b.bytes < bytes) continue;
      if (!b.data()) {
        if (!allocationAllowed()) return E_OUTOFMEMORY;
        b.memory.reset(new (std::nothrow) std::uint8_t[b.bytes]);
        if (!b.memory) return E_OUTOFMEMORY;
      }
      b.out = true;
      *data = b.data();
      return S_OK;
    }
    return E_OUTOFMEMORY;
  }
  HRESULT ReturnBlock(void* data) override {
    std::lock_guard l(lock_);
    for (auto& b : blocks_) {
      if (!b.out || b.data() != data) continue;
      b.out = false;
      return S_OK;
    }
    return E_INVALIDARG;
  }

  QelPixbaseTestPoolState state() {
    std::lock_guard l(lock_);
    QelPixbaseTestPoolState s{};
    s.blocks = static_cast<std::uint32_t>(blocks_.size());
    for (const auto& b : blocks_) {
      s.bytes += b.bytes;
      if (b.data()) s.allocatedBytes += b.bytes;
    }
    s.threshold = threshold_;
    s.committed = committed_ ? 1 : 0;
    AddRef();
    s.references = Release();
    return s;
  }

 private:
  std::mutex lock_;
  std::vector<Block> blocks_;
  std::uint32_t threshold_ = 0;
  bool committed_ = false;
};

}  // namespace
}  // namespace qel

using namespace qel;

extern "C" {

HRESULT QelPixbase_CreateImage(IQelImage** out, std::uint32_t kind, std::uint32_t width, std::uint32_t height,
                               std::uint32_t sampleBits, std::uint32_t channels, std::uint32_t significantBits) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const bool kindOk = kind == kKindSingle || kind == kKindBgr || kind == kKindYCbCr;
  if (!kindOk || (sampleBits != 8 && sampleBits != 16) || (channels != 1 && channels != 3) || width == 0 ||
      height == 0 || significantBits < 8 || significantBits > sampleBits)
    return E_INVALIDARG;
  if (std::uint64_t{width} * height * channels * (sampleBits / 8) > (std::uint64_t{1} << 32)) return E_OUTOFMEMORY;
  if (!allocationAllowed()) return E_OUTOFMEMORY;
  try {
    *out = new Image(kind, width, height, sampleBits, channels, significantBits);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT QelPixbase_CreateBufferPool(IQelBufferPool** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (const HRESULT hr = poolFailure("create")) return hr;
  *out = new (std::nothrow) BufferPool();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT QelPixbase_CreateImageList(IQelImageList** out) {
  if (!out) return E_INVALIDARG;
  *out = new (std::nothrow) ImageList();
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT QelPixbase_CreateObject(const Guid& clsid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::size_t elementSize = 0;
  if (isEqualGuid(clsid, CLSID_QelByteBuffer)) elementSize = 1;
  else if (isEqualGuid(clsid, CLSID_QelWorkBuffer) || isEqualGuid(clsid, CLSID_QelWordBuffer)) elementSize = 2;
  else if (isEqualGuid(clsid, CLSID_QelLongBuffer) || isEqualGuid(clsid, CLSID_QelIntArray)) elementSize = 4;
  else return E_NOINTERFACE;
  auto* b = new (std::nothrow) Buffer(elementSize);
  if (!b) return E_OUTOFMEMORY;
  *out = static_cast<IQelBuffer*>(b);
  return S_OK;
}

std::int64_t QelPixbaseTest_LiveObjectCount() { return g_live.load(); }

void QelPixbaseTest_FailAllocationsAfter(std::int64_t successes) { g_allowed.store(successes < 0 ? -1 : successes); }

int QelPixbaseTest_PoolState(IQelBufferPool* pool, QelPixbaseTestPoolState* state) {
  auto* p = dynamic_cast<BufferPool*>(pool);
  if (!p || !state) return 0;
  *state = p->state();
  return 1;
}

void QelPixbaseTest_FailNextPoolCall(const char* operation, HRESULT result) {
  if (!operation) return;
  std::lock_guard l(g_poolFailureLock);
  g_poolFailures[operation] = result;
}

void QelPixbaseTest_ClearPoolFailures() {
  std::lock_guard l(g_poolFailureLock);
  g_poolFailures.clear();
}

void QelPixbaseTest_DropImageParam(IQelImage* image) {
  if (auto* i = dynamic_cast<Image*>(image)) i->dropParam();
}

}  // extern "C"
