#pragma once
// QelPixbase64: the stand-in for the common image module that the camera SDK
// and the image processor modules pass images, image lists and buffers
// through. Reference-counted objects behind abstract interfaces whose
// operations keep the module's fixed order ("Reserved" marks a place no caller
// uses); results are Windows HRESULT values.

#include <cstdint>
#include <cstring>

#if defined(QELPIXBASE_BUILD)
#define QELPIXBASE_API __attribute__((visibility("default")))
#else
#define QELPIXBASE_API
#endif

namespace qel {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// A 128-bit identifier in the Windows GUID layout.
struct Guid {  // 16 bytes, no padding
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
};

// Compared as two 64-bit halves, as the modules do.
inline bool isEqualGuid(const Guid& a, const Guid& b) {
  std::uint64_t ha[2], hb[2];
  std::memcpy(ha, &a, sizeof ha);
  std::memcpy(hb, &b, sizeof hb);
  return ha[0] == hb[0] && ha[1] == hb[1];
}

inline constexpr Guid CLSID_QelWorkBuffer{0x78ED2692, 0x5B13, 0x4519, {0x86, 0x40, 0xC3, 0xCD, 0xA6, 0xA0, 0x6A, 0x5B}};
inline constexpr Guid CLSID_QelWordBuffer{0xC0B17319, 0x2A13, 0x450A, {0x90, 0xCC, 0xBE, 0x9D, 0xEF, 0xBC, 0xC4, 0x08}};
inline constexpr Guid CLSID_QelLongBuffer{0x7618F959, 0x6895, 0x47D5, {0x98, 0x35, 0x82, 0x5B, 0x5C, 0x80, 0x6E, 0x0D}};
inline constexpr Guid CLSID_QelByteBuffer{0x07D4D5B8, 0xD416, 0x409E, {0xA3, 0xB4, 0x60, 0x2C, 0x0B, 0xFE, 0x61, 0x1F}};
inline constexpr Guid CLSID_QelIntArray{0xE41839E6, 0xFF24, 0x47BC, {0xAA, 0x8A, 0xFF, 0x11, 0xEC, 0xFD, 0xAF, 0xD3}};
inline constexpr Guid IID_IQelImageParam{0x7E0EFA98, 0x6202, 0x4013, {0x8F, 0xC0, 0xF8, 0x78, 0xC1, 0xD6, 0x19, 0x11}};

// Image kinds.
inline constexpr std::uint32_t kKindSingle = 1;
inline constexpr std::uint32_t kKindBgr = 2;
inline constexpr std::uint32_t kKindYCbCr = 4;

// A block of 8-bit (byte buffers), 16-bit (work and word buffers) or 32-bit
// (long buffers, int arrays) elements; header and footer blocks answer GetCount and GetData alike.
class IQelBuffer {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual HRESULT Allocate(std::uint64_t count) = 0;  // 0 on success
  virtual void Reserved3() = 0;
  virtual std::uint64_t GetCount() = 0;
  virtual void* GetData() = 0;

 protected:
  ~IQelBuffer() = default;
};

// Every parameter an image carries, by number; the named operations of
// IQelImageParam below read and write these entries. Per-stage entries take
// the stage as index, all others index 0.
enum class QelParam : std::uint32_t {
  // noise reduction
  NrStageNum, NrAdpcMode, NrKerSize,
  NrLvlGainY, NrLvlGainCb, NrLvlGainCr, NrVarThY, NrVarThCb, NrVarThCr,
  NrCoefMaxY, NrCoefMaxCb, NrCoefMaxCr, NrVarSlopeY, NrVarSlopeCb, NrVarSlopeCr,
  NrCoefMinY, NrCoefMinCb, NrCoefMinCr, NrCrThY, NrCrThCb, NrCrThCr,
  NrSmtThY, NrSmtThCb, NrSmtThCr, NrSmtSlopeY, NrSmtSlopeCb, NrSmtSlopeCr,
  NrCrGainMinY, NrCrGainMinCb, NrCrGainMinCr, NrNrGainY, NrNrGainCb, NrNrGainCr,
  NrOrGainY, NrOrGainCb, NrOrGainCr, NrOriFlgY, NrOriFlgCb, NrOriFlgCr,
  NrSmtFlgY, NrSmtFlgCb, NrSmtFlgCr, NrCsFlgY, NrCsFlgCb, NrCsFlgCr,
  NrCffy, NrCffc, NrMdlY, NrMdlCb, NrMdlCr,
  NrMode,
  // halation rejection
  HrStrength, HrSaturation, HrAsymMode, HrBlendMode, HrExecSwitch,
  HrLpfCoefSum, HrLpfCoefSumDiv, HrLpfCoefSumDivBit,
  HrFilterCoef, HrAsymmetryIn, HrAsymmetrySlp, HrAsymmetryOut,
  HrNoiseSupSlp1, HrNoiseSupSlp2, HrNoiseSupBin, HrNoiseSupTanhIn, HrNoiseSupTanhSlp, HrNoiseSupTanhOut,
  HrRgb2YCbCr, HrYCbCr2Rgb, HrValue, HrMode,
  // raw frames
  ShiftFrameCount,
  // the camera's noise-reduction data (1536 values) handed to a developed image
  NrEepromData,
  Count
};

// The per-stage arrays of the noise reduction, in their getters' order.
#define QEL_NR_STAGE_ARRAYS(X)                                                                         \
  X(LvlGainY) X(LvlGainCb) X(LvlGainCr) X(VarThY) X(VarThCb) X(VarThCr) X(CoefMaxY) X(CoefMaxCb)       \
  X(CoefMaxCr) X(VarSlopeY) X(VarSlopeCb) X(VarSlopeCr) X(CoefMinY) X(CoefMinCb) X(CoefMinCr) X(CrThY) \
  X(CrThCb) X(CrThCr) X(SmtThY) X(SmtThCb) X(SmtThCr) X(SmtSlopeY) X(SmtSlopeCb) X(SmtSlopeCr)         \
  X(CrGainMinY) X(CrGainMinCb) X(CrGainMinCr) X(NrGainY) X(NrGainCb) X(NrGainCr) X(OrGainY)            \
  X(OrGainCb) X(OrGainCr) X(OriFlgY) X(OriFlgCb) X(OriFlgCr) X(SmtFlgY) X(SmtFlgCb) X(SmtFlgCr)        \
  X(CsFlgY) X(CsFlgCb) X(CsFlgCr)

// The development parameters that travel with an image. Getters return 0 on
// success and fail for a value never set; arrays come as a new buffer object
// (16-bit elements, 32-bit for the asymmetry points) that the caller releases.
class IQelImageParam {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual HRESULT Copy(IQelImageParam** out) = 0;

  // Valid region.
  virtual HRESULT GetRegion(std::uint32_t* x, std::uint32_t* y, std::uint32_t* width, std::uint32_t* height) = 0;
  virtual HRESULT SetRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) = 0;
  // Header and footer blocks of a raw frame (the caller releases them).
  virtual HRESULT GetHeaderBlock(IQelBuffer** out) = 0;
  virtual HRESULT GetFooterBlock(IQelBuffer** out) = 0;
  virtual HRESULT SetHeaderBlock(IQelBuffer* block) = 0;
  virtual HRESULT SetFooterBlock(IQelBuffer* block) = 0;
  // Look-up tables of the raw development (held with a reference each).
  virtual HRESULT SetColorLuts(IQelBuffer* red, IQelBuffer* green, IQelBuffer* blue) = 0;
  virtual HRESULT SetFourthLut(IQelBuffer* table) = 0;
  virtual HRESULT GetShiftFrameCount(std::uint32_t* count) = 0;
  // Setters of the raw development manager.
  virtual HRESULT SetNoiseReductionMode(std::uint16_t mode) = 0;
  virtual HRESULT SetAsymmetryIn(IQelBuffer* points) = 0;
  virtual HRESULT SetAsymmetrySlp(IQelBuffer* slopes) = 0;
  virtual HRESULT SetAsymmetryOut(IQelBuffer* points) = 0;
  virtual HRESULT SetStrength(std::int32_t strength) = 0;
  virtual HRESULT SetSaturation(std::int32_t saturation) = 0;
  virtual HRESULT SetHalationValueMode(std::uint16_t value, std::uint16_t mode) = 0;

  // Noise reduction getters.
  virtual HRESULT GetNrStageNum(std::uint8_t* value) = 0;
  virtual HRESULT GetNrAdpcMode(std::uint8_t* value) = 0;
  virtual HRESULT GetNrKerSize(IQelBuffer** out) = 0;
#define QEL_DECLARE_NR_ARRAY(name) virtual HRESULT GetNr##name(IQelBuffer** out) = 0;
  QEL_NR_STAGE_ARRAYS(QEL_DECLARE_NR_ARRAY)
#undef QEL_DECLARE_NR_ARRAY
  virtual HRESULT GetNrCffy(std::uint32_t stage, IQelBuffer** out) = 0;
  virtual HRESULT GetNrCffc(std::uint32_t stage, IQelBuffer** out) = 0;
  virtual HRESULT GetNrMdlY(std::uint32_t stage, IQelBuffer** out) = 0;
  virtual HRESULT GetNrMdlCb(std::uint32_t stage, IQelBuffer** out) = 0;
  virtual HRESULT GetNrMdlCr(std::uint32_t stage, IQelBuffer** out) = 0;

  // Halation rejection getters.
  virtual HRESULT GetHrStrength(std::int32_t* value) = 0;
  virtual HRESULT GetHrSaturation(std::int32_t* value) = 0;
  virtual HRESULT GetHrAsymMode(std::int32_t* value) = 0;
  virtual HRESULT GetHrBlendMode(std::int32_t* value) = 0;
  virtual HRESULT GetHrExecSwitch(std::int32_t* value) = 0;
  virtual HRESULT GetHrLpfCoefSum(std::int32_t* value) = 0;
  virtual HRESULT GetHrLpfCoefSumDiv(std::int32_t* value) = 0;
  virtual HRESULT GetHrLpfCoefSumDivBit(std::int32_t* value) = 0;
  virtual HRESULT GetHrFilterCoef(IQelBuffer** out) = 0;
  virtual HRESULT GetHrAsymmetryIn(IQelBuffer** out) = 0;
  virtual HRESULT GetHrAsymmetrySlp(IQelBuffer** out) = 0;
  virtual HRESULT GetHrAsymmetryOut(IQelBuffer** out) = 0;
  virtual HRESULT GetHrNoiseSupSlp1(IQelBuffer** out) = 0;
  virtual HRESULT GetHrNoiseSupSlp2(IQelBuffer** out) = 0;
  virtual HRESULT GetHrNoiseSupBin(IQelBuffer** out) = 0;
  virtual HRESULT GetHrNoiseSupTanhIn(IQelBuffer** out) = 0;
  virtual HRESULT GetHrNoiseSupTanhSlp(IQelBuffer** out) = 0;
  virtual HRESULT GetHrNoiseSupTanhOut(IQelBuffer** out) = 0;
  virtual HRESULT GetHrRgb2YCbCr(IQelBuffer** out) = 0;
  virtual HRESULT GetHrYCbCr2Rgb(IQelBuffer** out) = 0;

  // Look-up tables of the raw development, for the development module: each
  // handed out with a reference, null (and E_FAIL) when not set.
  virtual HRESULT GetColorLuts(IQelBuffer** red, IQelBuffer** green, IQelBuffer** blue) = 0;
  virtual HRESULT GetFourthLut(IQelBuffer** table) = 0;

  // Any entry by number, for callers that set up images (tests, frame wrappers).
  virtual HRESULT SetValues(QelParam id, std::uint32_t index, const std::int32_t* values, std::uint32_t count) = 0;
  virtual HRESULT GetValues(QelParam id, std::uint32_t index, std::int32_t* values, std::uint32_t capacity,
                            std::uint32_t* count) = 0;

 protected:
  ~IQelImageParam() = default;
};

class IQelImage {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual std::uint64_t GetByteCount() = 0;
  virtual void Reserved3() = 0;
  virtual HRESULT Copy(IQelImage** out) = 0;
  virtual std::uint32_t GetKind() = 0;
  virtual std::uint32_t GetWidth() = 0;
  virtual std::uint32_t GetHeight() = 0;
  virtual void Reserved8() = 0;
  virtual std::uint32_t GetChannelCount() = 0;
  virtual std::uint32_t GetBitDepth() = 0;  // significant bits
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual void Reserved12() = 0;
  virtual void Reserved13() = 0;
  virtual HRESULT SetImageInfo(IQelImageParam* info) = 0;  // copies the parameters in
  virtual void* GetData() = 0;

 protected:
  ~IQelImage() = default;
};

class IQelImageList {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual HRESULT Append(IQelImage* image) = 0;  // the list takes its own reference
  virtual std::uint64_t GetCount() = 0;
  virtual HRESULT CheckList() = 0;  // 0 when the list may be handed on
  virtual HRESULT Clear() = 0;
  virtual IQelImage* GetAt(std::uint32_t index) = 0;  // no new reference
  virtual HRESULT GetItem(IQelImage** out, std::uint32_t index) = 0;

 protected:
  ~IQelImageList() = default;
};

// A pool of large blocks that live frames and stills pass through. A block's
// memory is allocated when it is first handed out, so blocks that are never
// used cost nothing. Blocks are handed out only while the pool is committed.
class IQelBufferPool {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual HRESULT AddBlock(std::uint64_t bytes, std::uint32_t flags) = 0;  // flags 0
  virtual HRESULT SetThreshold(std::uint32_t threshold) = 0;
  virtual HRESULT Commit() = 0;    // activate
  virtual HRESULT Decommit() = 0;  // deactivate; blocks handed out stay valid
  virtual HRESULT Clear() = 0;     // removes every block not handed out
  virtual HRESULT Free() = 0;      // releases the memory of every block not handed out
  // A block of at least `bytes`; E_UNEXPECTED while decommitted, E_OUTOFMEMORY when none is left.
  virtual HRESULT GetBlock(void** data, std::uint64_t bytes) = 0;
  virtual HRESULT ReturnBlock(void* data) = 0;
  // A block of the caller's memory, which stays the caller's ("add" in the test surface).
  virtual HRESULT AddBuffer(std::uint64_t bytes, void* memory) = 0;

 protected:
  ~IQelBufferPool() = default;
};

}  // namespace qel

extern "C" {

// Ordinal 1.
QELPIXBASE_API qel::HRESULT QelPixbase_CreateImage(qel::IQelImage** out, std::uint32_t kind, std::uint32_t width,
                                                   std::uint32_t height, std::uint32_t sampleBits,
                                                   std::uint32_t channels, std::uint32_t significantBits);
// Ordinal 4.
QELPIXBASE_API qel::HRESULT QelPixbase_CreateImageList(qel::IQelImageList** out);
// Ordinal 3: an empty, decommitted buffer pool.
QELPIXBASE_API qel::HRESULT QelPixbase_CreateBufferPool(qel::IQelBufferPool** out);
// Ordinal 5: the five buffer classes.
QELPIXBASE_API qel::HRESULT QelPixbase_CreateObject(const qel::Guid& clsid, void** out);

}  // extern "C"
