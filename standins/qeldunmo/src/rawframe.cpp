// Ordinals 1 and 2: raw frames of the CIF3 heads and raw frame containers of
// the PCI camera as images, and their header information.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "dunmo_internal.h"
#include "qeldunmo/qeldunmo.h"
#include "qelpixbase/held.h"

namespace {

using qeldunmo::detail::Called;
using qeldunmo::detail::Counted;
using QELDUNMO::kFooterBytes;
using QELDUNMO::kHeaderBytes;

struct Geometry {
  std::uint32_t width, height, bytesPerPixel;
};

// The heads' frame sizes: raw (Bayer) and colour frames of four-byte pixels
// first, then the two- and one-byte formats. The QZ810's raw frames are
// 16-bit samples only.
constexpr Geometry kBuiltIn[] = {
    {1688, 1248, 4}, {844, 624, 4}, {4800, 3600, 4},
    {1600, 1200, 4}, {800, 600, 4}, {1360, 1024, 4}, {680, 512, 4}, {340, 256, 4},
    {1688, 1248, 2}, {844, 624, 2}, {1434, 1050, 2}, {718, 525, 2}, {360, 263, 2},
    {1600, 1200, 2}, {800, 600, 2}, {1360, 1024, 2}, {680, 512, 2}, {340, 256, 2},
    {1600, 1200, 1}, {800, 600, 1}, {1360, 1024, 1}, {680, 512, 1}, {340, 256, 1},
};

std::mutex g_geometryLock;
std::vector<Geometry> g_added;

// Width, height and pixel size of a frame whose pixels take `bytes` bytes:
// a listed size, else a listed width with as many rows as fill the bytes
// (live frames are read out in row windows).
std::optional<Geometry> FindGeometry(std::uint64_t bytes) {
  std::lock_guard lock(g_geometryLock);
  std::vector<Geometry> all(g_added);
  all.insert(all.end(), std::begin(kBuiltIn), std::end(kBuiltIn));
  for (const Geometry& g : all)
    if (std::uint64_t{g.width} * g.height * g.bytesPerPixel == bytes) return g;
  for (const Geometry& g : all) {
    const std::uint64_t row = std::uint64_t{g.width} * g.bytesPerPixel;
    if (bytes % row == 0 && bytes / row > 0 && bytes / row <= 0xFFFF)
      return Geometry{g.width, static_cast<std::uint32_t>(bytes / row), g.bytesPerPixel};
  }
  return std::nullopt;
}

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | static_cast<std::uint32_t>(U16(p + 2)) << 16; }
std::uint64_t U64(const std::uint8_t* p) { return U32(p) | static_cast<std::uint64_t>(U32(p + 4)) << 32; }

constexpr std::uint8_t kHeadTag[4] = {'D', 'A', 'E', 'H'};
constexpr std::uint8_t kFootTag[4] = {'T', 'O', 'O', 'F'};

// A frame whose header and footer are where and what the heads write.
struct Frame {
  const std::uint8_t* header;
  const std::uint8_t* pixels;
  const std::uint8_t* footer;
  std::uint64_t pixelBytes;
};

std::optional<Frame> CheckFrame(const void* data, std::uint64_t size) {
  if (!data || size < kHeaderBytes + kFooterBytes) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::uint8_t* footer = bytes + (size - kFooterBytes);
  if (std::memcmp(bytes, kHeadTag, 4) != 0 || U16(bytes + 4) != kHeaderBytes) return std::nullopt;
  if (std::memcmp(footer, kFootTag, 4) != 0 || U16(footer + 4) != kFooterBytes) return std::nullopt;
  return Frame{bytes, bytes + kHeaderBytes, footer, size - kHeaderBytes - kFooterBytes};
}

// Footer offsets.
constexpr std::size_t kAeSums = 8, kAeWindow = 40, kWbSums = 48, kWbWindow = 80, kBlock3Sums = 88,
                      kBlock3Window = 120, kFocusSum = 128, kFocusWindow = 136, kStatus = 144, kBlocks = 256,
                      kBlockBytes = 1024;

class DataBlock final : public Counted<QELDUNMO::IQelDataBlock> {
 public:
  DataBlock(const std::uint8_t* data, std::size_t bytes, std::size_t valueBytes)
      : bytes_(data, data + bytes), valueBytes_(valueBytes) {}
  std::uint64_t GetSize() override { return bytes_.size() / valueBytes_; }
  const void* GetData() override { return bytes_.data(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t valueBytes_;
};

class Header final : public Counted<QELDUNMO::IQelImageHeader> {
 public:
  Header(const Frame& frame, std::optional<Geometry> geometry)
      : header_(frame.header, frame.header + kHeaderBytes), footer_(frame.footer, frame.footer + kFooterBytes),
        geometry_(geometry) {}

  qel::HRESULT GetRawHeader(QELDUNMO::IQelDataBlock** out) override { return Block(out, header_.data(), kHeaderBytes, 1); }
  qel::HRESULT GetRawFooter(QELDUNMO::IQelDataBlock** out) override { return Block(out, footer_.data(), kFooterBytes, 1); }
  qel::HRESULT GetWidth(std::uint16_t* width) override {
    if (!width) return qel::E_POINTER;
    if (!geometry_) return qel::E_FAIL;
    *width = static_cast<std::uint16_t>(geometry_->width);
    return qel::S_OK;
  }
  qel::HRESULT GetHeight(std::uint16_t* height) override {
    if (!height) return qel::E_POINTER;
    if (!geometry_) return qel::E_FAIL;
    *height = static_cast<std::uint16_t>(geometry_->height);
    return qel::S_OK;
  }
  // The heads apply their gains before the sums: 1.0 each.
  qel::HRESULT GetGain(std::uint16_t* red, std::uint16_t* blue) override { return Pair(red, blue, 128, 128); }
  qel::HRESULT GetExposure(std::uint16_t* first, std::uint16_t* second) override {
    return Pair(first, second, U16(&header_[12]), U16(&header_[14]));
  }
  qel::HRESULT GetFocusScale(std::uint32_t* scale) override { return One(scale, 128u); }
  qel::HRESULT GetHeaderWord(std::uint32_t* word) override { return One(word, U32(&header_[16])); }
  qel::HRESULT GetAEScale(std::uint32_t* scale) override { return One(scale, 16384u); }
  qel::HRESULT GetFormatByte(std::uint8_t* format) override { return One(format, header_[10]); }
  qel::HRESULT GetAESums(std::uint64_t* r, std::uint64_t* gr, std::uint64_t* gb, std::uint64_t* b) override {
    return Sums(kAeSums, r, gr, gb, b);
  }
  qel::HRESULT GetAEWindow(std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) override {
    return Window(kAeWindow, x, y, w, h);
  }
  qel::HRESULT GetWBSums(std::uint64_t* r, std::uint64_t* gr, std::uint64_t* gb, std::uint64_t* b) override {
    return Sums(kWbSums, r, gr, gb, b);
  }
  qel::HRESULT GetWBWindow(std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) override {
    return Window(kWbWindow, x, y, w, h);
  }
  qel::HRESULT GetBlock3Sums(std::uint64_t* r, std::uint64_t* gr, std::uint64_t* gb, std::uint64_t* b) override {
    return Sums(kBlock3Sums, r, gr, gb, b);
  }
  qel::HRESULT GetBlock3Window(std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) override {
    return Window(kBlock3Window, x, y, w, h);
  }
  qel::HRESULT GetFocusSum(std::uint64_t* sum) override { return One(sum, U64(&footer_[kFocusSum])); }
  qel::HRESULT GetFocusWindow(std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) override {
    return Window(kFocusWindow, x, y, w, h);
  }
  qel::HRESULT GetTableD(QELDUNMO::IQelDataBlock** out) override { return DataOf(out, 0, kBlockBytes, 4); }
  qel::HRESULT GetStatusWord(std::uint32_t* word) override { return One(word, std::uint32_t{U16(&footer_[kStatus])}); }
  qel::HRESULT GetStatusFlagSource(std::uint16_t* value) override { return One(value, U16(&footer_[kStatus + 2])); }
  qel::HRESULT GetFourValues(QELDUNMO::IQelDataBlock** out) override { return DataOf(out, 1, 8, 2); }
  qel::HRESULT GetOneValue(QELDUNMO::IQelDataBlock** out) override { return DataOf(out, 1, 2, 2, 8); }
  qel::HRESULT GetTableA(QELDUNMO::IQelDataBlock** out) override { return DataOf(out, 2, 32, 4); }
  qel::HRESULT GetTableB(QELDUNMO::IQelDataBlock** out) override { return DataOf(out, 3, 32, 4); }
  qel::HRESULT GetTableC(QELDUNMO::IQelDataBlock** out) override { return DataOf(out, 4, 32, 4); }
  qel::HRESULT GetStillWord(std::uint32_t* word) override { return One(word, U32(&header_[24])); }

 private:
  static qel::HRESULT Block(QELDUNMO::IQelDataBlock** out, const std::uint8_t* data, std::size_t bytes,
                            std::size_t valueBytes) {
    if (!out) return qel::E_POINTER;
    *out = nullptr;
    if (const qel::HRESULT r = Called("block"); r != qel::S_OK) return r;
    auto* block = new (std::nothrow) DataBlock(data, bytes, valueBytes);
    if (!block) return qel::E_OUTOFMEMORY;
    *out = block;
    return qel::S_OK;
  }
  qel::HRESULT DataOf(QELDUNMO::IQelDataBlock** out, std::size_t block, std::size_t bytes, std::size_t valueBytes,
                      std::size_t offset = 0) {
    return Block(out, &footer_[kBlocks + block * kBlockBytes + offset], bytes, valueBytes);
  }
  template <class T, class V>
  static qel::HRESULT One(T* out, V value) {
    if (!out) return qel::E_POINTER;
    *out = static_cast<T>(value);
    return qel::S_OK;
  }
  static qel::HRESULT Pair(std::uint16_t* a, std::uint16_t* b, std::uint16_t va, std::uint16_t vb) {
    if (!a || !b) return qel::E_POINTER;
    *a = va;
    *b = vb;
    return qel::S_OK;
  }
  qel::HRESULT Sums(std::size_t at, std::uint64_t* r, std::uint64_t* gr, std::uint64_t* gb, std::uint64_t* b) {
    if (!r || !gr || !gb || !b) return qel::E_POINTER;
    std::uint64_t* outs[4] = {r, gr, gb, b};
    for (int i = 0; i < 4; ++i) *outs[i] = U64(&footer_[at + 8 * i]);
    return qel::S_OK;
  }
  // Stored as top row, left column, height, width.
  qel::HRESULT Window(std::size_t at, std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) {
    if (!x || !y || !w || !h) return qel::E_POINTER;
    *y = U16(&footer_[at]);
    *x = U16(&footer_[at + 2]);
    *h = U16(&footer_[at + 4]);
    *w = U16(&footer_[at + 6]);
    return qel::S_OK;
  }

  std::vector<std::uint8_t> header_, footer_;
  std::optional<Geometry> geometry_;
};

class HeaderObject final : public Counted<QELDUNMO::IQelHeaderObject> {
 public:
  explicit HeaderObject(Header* header) : header_(header) {}
  qel::HRESULT QueryInterface(const qel::Guid& iid, void** out) override {
    if (!out) return qel::E_POINTER;
    *out = nullptr;
    if (!qel::isEqualGuid(iid, QELDUNMO::IID_IQelImageHeader)) return qel::E_NOINTERFACE;
    if (const qel::HRESULT r = Called("header interface"); r != qel::S_OK) return r;
    header_->AddRef();
    *out = static_cast<QELDUNMO::IQelImageHeader*>(header_.get());
    return qel::S_OK;
  }
  qel::HRESULT GetInfoInterfaceId(qel::Guid* iid) override {
    if (!iid) return qel::E_POINTER;
    *iid = QELDUNMO::IID_IQelImageHeader;
    return qel::S_OK;
  }

 private:
  qel::Held<Header> header_;
};

// One raw sample scaled to 14 bits: the first 10-bit field of a four-byte
// pixel, a 10-bit two-byte sample, or an 8-bit one.
std::uint16_t Sample14(const std::uint8_t* pixel, std::uint32_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 4: return static_cast<std::uint16_t>((U32(pixel) & 0x3FF) << 4);
    case 2: return static_cast<std::uint16_t>((U16(pixel) & 0x3FF) << 4);
    default: return static_cast<std::uint16_t>(pixel[0] << 6);
  }
}

// A work buffer (16-bit elements) holding a copy of the bytes.
qel::HRESULT BlockBuffer(const std::uint8_t* bytes, std::uint64_t count, qel::IQelBuffer** out) {
  void* made = nullptr;
  if (const qel::HRESULT r = QelPixbase_CreateObject(qel::CLSID_QelWorkBuffer, &made); r != qel::S_OK) return r;
  qel::Held<qel::IQelBuffer> buffer(static_cast<qel::IQelBuffer*>(made));
  if (const qel::HRESULT r = buffer->Allocate(count / 2); r != qel::S_OK) return r;
  std::memcpy(buffer->GetData(), bytes, count);
  *out = buffer.release();
  return qel::S_OK;
}

// The noise-reduction record a container's image carries, as the camera's raw module gives it: a
// two-stage pyramid (5 x 5 then 3 x 3 binomial kernels) whose noise model rises with the
// head's noise-reduction value (1 to 3; 0 is taken as 1), every value within the ranges the
// noise reduction accepts.
void SetNoiseReductionParams(qel::IQelImageParam* param, std::uint16_t strength) {
  using P = qel::QelParam;
  const std::int32_t level = std::clamp<std::int32_t>(strength, 1, 3);
  auto set = [param](P id, std::uint32_t index, std::initializer_list<std::int32_t> values) {
    param->SetValues(id, index, values.begin(), static_cast<std::uint32_t>(values.size()));
  };
  set(P::NrStageNum, 0, {2});
  set(P::NrAdpcMode, 0, {1});
  set(P::NrKerSize, 0, {5, 3});
  for (std::uint32_t s = 0; s < 3; ++s) {
    if (s == 0) {
      set(P::NrCffy, s, {36, 24, 16, 6, 4, 1});
      set(P::NrCffc, s, {36, 24, 16, 6, 4, 1});
    } else {
      set(P::NrCffy, s, {4, 2, 1, 0, 0, 0});
      set(P::NrCffc, s, {4, 2, 1, 0, 0, 0});
    }
    std::vector<std::int32_t> knots(9);
    for (std::int32_t k = 0; k < 9; ++k) knots[k] = level * (8 + 2 * k) >> s;
    for (P id : {P::NrMdlY, P::NrMdlCb, P::NrMdlCr})
      param->SetValues(id, s, knots.data(), static_cast<std::uint32_t>(knots.size()));
  }
  const struct {
    P y, cb, cr;
    std::int32_t value;
  } perStage[] = {
      {P::NrLvlGainY, P::NrLvlGainCb, P::NrLvlGainCr, 16},   {P::NrVarThY, P::NrVarThCb, P::NrVarThCr, 128},
      {P::NrCoefMaxY, P::NrCoefMaxCb, P::NrCoefMaxCr, 224},  {P::NrVarSlopeY, P::NrVarSlopeCb, P::NrVarSlopeCr, 16},
      {P::NrCoefMinY, P::NrCoefMinCb, P::NrCoefMinCr, 16},   {P::NrCrThY, P::NrCrThCb, P::NrCrThCr, 64},
      {P::NrSmtThY, P::NrSmtThCb, P::NrSmtThCr, 128},        {P::NrSmtSlopeY, P::NrSmtSlopeCb, P::NrSmtSlopeCr, 16},
      {P::NrCrGainMinY, P::NrCrGainMinCb, P::NrCrGainMinCr, 64}, {P::NrNrGainY, P::NrNrGainCb, P::NrNrGainCr, 64},
      {P::NrOrGainY, P::NrOrGainCb, P::NrOrGainCr, 64},      {P::NrOriFlgY, P::NrOriFlgCb, P::NrOriFlgCr, 1},
      {P::NrSmtFlgY, P::NrSmtFlgCb, P::NrSmtFlgCr, 1},       {P::NrCsFlgY, P::NrCsFlgCb, P::NrCsFlgCr, 0},
  };
  for (const auto& e : perStage)
    for (P id : {e.y, e.cb, e.cr}) set(id, 0, {e.value, e.value});
}

// The PCI camera's raw frame container: a head of the "QZRAW03" raw data header (width and height at
// bytes 10 and 14, the shift mode at 38, the noise-reduction value at 56), the camera's calibration data and the frame header, then
// width x height 16-bit samples. The whole head is the image's header block.
constexpr std::uint64_t kContainerHead = 69690;

qel::HRESULT CreateContainerImage(qel::IQelImage** out, const std::uint8_t* bytes, std::uint64_t size) {
  const std::uint32_t width = U32(bytes + 10), height = U32(bytes + 14);
  if (width == 0 || height == 0 || size != kContainerHead + std::uint64_t{width} * height * 2)
    return qel::E_INVALIDARG;
  if (const qel::HRESULT r = Called("raw image"); r != qel::S_OK) return r;
  qel::Held<qel::IQelImage> image;
  if (const qel::HRESULT r = QelPixbase_CreateImage(image.put(), qel::kKindSingle, width, height, 16, 1, 14);
      r != qel::S_OK)
    return r;
  auto* samples = static_cast<std::uint16_t*>(image->GetData());
  const std::uint64_t count = std::uint64_t{width} * height;
  for (std::uint64_t i = 0; i < count; ++i) samples[i] = U16(bytes + kContainerHead + 2 * i) & 0x3FFF;
  qel::Held<qel::IQelImageParam> param;
  if (const qel::HRESULT r = image->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put()));
      r != qel::S_OK)
    return r;
  qel::Held<qel::IQelBuffer> header;
  if (const qel::HRESULT r = BlockBuffer(bytes, kContainerHead, header.put()); r != qel::S_OK) return r;
  const std::int32_t shiftMode = U16(bytes + 38);
  param->SetRegion(0, 0, width, height);
  param->SetHeaderBlock(header.get());
  param->SetValues(qel::QelParam::ShiftFrameCount, 0, &shiftMode, 1);
  SetNoiseReductionParams(param.get(), U16(bytes + 56));
  *out = image.release();
  return qel::S_OK;
}

}  // namespace

extern "C" QELDUNMO_API qel::HRESULT QelDunmo_CreateRawImage(qel::IQelImage** out, const void* data,
                                                            std::uint64_t size) {
  if (!out) return qel::E_POINTER;
  *out = nullptr;
  if (data && size > kContainerHead && std::memcmp(data, "QZRAW03", 7) == 0)
    return CreateContainerImage(out, static_cast<const std::uint8_t*>(data), size);
  const std::optional<Frame> frame = CheckFrame(data, size);
  if (!frame) return qel::E_INVALIDARG;
  const std::optional<Geometry> geometry = FindGeometry(frame->pixelBytes);
  if (!geometry) return qel::E_INVALIDARG;
  if (const qel::HRESULT r = Called("raw image"); r != qel::S_OK) return r;
  qel::Held<qel::IQelImage> image;
  if (const qel::HRESULT r =
          QelPixbase_CreateImage(image.put(), qel::kKindSingle, geometry->width, geometry->height, 16, 1, 14);
      r != qel::S_OK)
    return r;
  auto* samples = static_cast<std::uint16_t*>(image->GetData());
  const std::uint64_t count = std::uint64_t{geometry->width} * geometry->height;
  for (std::uint64_t i = 0; i < count; ++i)
    samples[i] = Sample14(frame->pixels + i * geometry->bytesPerPixel, geometry->bytesPerPixel);

  qel::Held<qel::IQelImageParam> param;
  if (const qel::HRESULT r = image->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put()));
      r != qel::S_OK)
    return r;
  qel::Held<qel::IQelBuffer> header, footer;
  if (const qel::HRESULT r = BlockBuffer(frame->header, kHeaderBytes, header.put()); r != qel::S_OK) return r;
  if (const qel::HRESULT r = BlockBuffer(frame->footer, kFooterBytes, footer.put()); r != qel::S_OK) return r;
  const std::int32_t shiftFrameCount = frame->header[20];
  param->SetRegion(0, 0, geometry->width, geometry->height);
  param->SetHeaderBlock(header.get());
  param->SetFooterBlock(footer.get());
  param->SetValues(qel::QelParam::ShiftFrameCount, 0, &shiftFrameCount, 1);
  *out = image.release();
  return qel::S_OK;
}

extern "C" QELDUNMO_API qel::HRESULT QelDunmo_CreateHeaderObject(void** out, const void* data, std::uint64_t size) {
  if (!out) return qel::E_POINTER;
  *out = nullptr;
  const std::optional<Frame> frame = CheckFrame(data, size);
  if (!frame) return qel::E_INVALIDARG;
  if (const qel::HRESULT r = Called("header object"); r != qel::S_OK) return r;
  auto* header = new (std::nothrow) Header(*frame, FindGeometry(frame->pixelBytes));
  if (!header) return qel::E_OUTOFMEMORY;
  auto* object = new (std::nothrow) HeaderObject(header);
  if (!object) {
    header->Release();
    return qel::E_OUTOFMEMORY;
  }
  *out = static_cast<QELDUNMO::IQelHeaderObject*>(object);
  return qel::S_OK;
}

namespace qeldunmo::testing {

void AddGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel) {
  if (width == 0 || height == 0 || (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4)) return;
  std::lock_guard lock(g_geometryLock);
  g_added.insert(g_added.begin(), Geometry{width, height, bytesPerPixel});
}

void ClearGeometries() {
  std::lock_guard lock(g_geometryLock);
  g_added.clear();
}

}  // namespace qeldunmo::testing
