#pragma once
// QelDunmo64: stand-in for the outside module that wraps raw frames of the
// CIF3 heads: raw frames as images of the common image module (ordinal 1),
// the frame header-information object (ordinal 2) and the noise-suppression
// factory (ordinal 3) that the QZ640 image processer asks for the halation
// noise-suppression values of a frame. Reference-counted objects behind
// abstract interfaces; HRESULT results.
//
// The frames are those the CIF3 heads deliver: a 4096-byte header ("DAEH",
// length, version, the exposure pair at 12, a header word at 16, the frame
// counter at 20, the still word at 24), the pixels, and an 8192-byte footer
// ("TOOF", length, the AE, WB and third-block sums and windows, the focus sum
// and window, the status at 144, five 1024-byte data blocks from 256). The
// header names no geometry: the footer lies at the frame's end, and the
// width and height come from the pixel byte count through the heads' frame
// sizes.

#include <cstdint>

#include "qelpixbase/qelpixbase.h"

#if defined(QELDUNMO_BUILD)
#define QELDUNMO_API __attribute__((visibility("default")))
#else
#define QELDUNMO_API
#endif
// Interfaces keep default visibility, so their type information is one
// across the module boundary (a caller may define it empty to keep the type
// information its own).
#ifndef QELDUNMO_INTERFACE
#define QELDUNMO_INTERFACE __attribute__((visibility("default")))
#endif

namespace QELDUNMO {

// The parameters of one noise-suppression query.
struct NoiseSuppressionParam {
  std::uint16_t level;
  std::uint16_t contrast;  // 0 normal... as the processer maps its contrast mode
};

// Eight 16-bit result values.
class INoiseSuppressionResult {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual std::uint64_t GetCount() = 0;
  virtual const std::uint16_t* GetData() = 0;

 protected:
  ~INoiseSuppressionResult() = default;
};

class INoiseSuppressionCmd {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual qel::HRESULT SetParam(const NoiseSuppressionParam* param) = 0;
  virtual qel::HRESULT Execute() = 0;
  // The three result buffers of the last Execute, each with a reference for the caller.
  virtual qel::HRESULT GetResults(INoiseSuppressionResult** first, INoiseSuppressionResult** second,
                                  INoiseSuppressionResult** third) = 0;

 protected:
  ~INoiseSuppressionCmd() = default;
};

// What the factory yields: it names the command it offers and makes it.
class INoiseSuppressionObject {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual qel::HRESULT GetCommandId(qel::Guid* iid) = 0;
  virtual qel::HRESULT CreateCommand(const qel::Guid& iid, void** out) = 0;

 protected:
  ~INoiseSuppressionObject() = default;
};

// A block of values a header object hands out: bytes for the raw header and
// footer, 16-bit values for the four values and the one value, 32-bit values
// for tables A to D. GetSize counts values.
class QELDUNMO_INTERFACE IQelDataBlock {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual std::uint64_t GetSize() = 0;
  virtual const void* GetData() = 0;

 protected:
  ~IQelDataBlock() = default;
};

// The header information of one frame. Every operation returns 0 on success.
class QELDUNMO_INTERFACE IQelImageHeader {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual qel::HRESULT GetRawHeader(IQelDataBlock** out) = 0;
  virtual qel::HRESULT GetRawFooter(IQelDataBlock** out) = 0;
  virtual qel::HRESULT GetWidth(std::uint16_t* width) = 0;
  virtual qel::HRESULT GetHeight(std::uint16_t* height) = 0;
  virtual qel::HRESULT GetGain(std::uint16_t* red, std::uint16_t* blue) = 0;
  virtual qel::HRESULT GetExposure(std::uint16_t* first, std::uint16_t* second) = 0;
  virtual qel::HRESULT GetFocusScale(std::uint32_t* scale) = 0;
  virtual qel::HRESULT GetHeaderWord(std::uint32_t* word) = 0;
  virtual qel::HRESULT GetAEScale(std::uint32_t* scale) = 0;
  virtual qel::HRESULT GetFormatByte(std::uint8_t* format) = 0;
  virtual qel::HRESULT GetAESums(std::uint64_t* r, std::uint64_t* gr, std::uint64_t* gb, std::uint64_t* b) = 0;
  virtual qel::HRESULT GetAEWindow(std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) = 0;
  virtual qel::HRESULT GetWBSums(std::uint64_t* r, std::uint64_t* gr, std::uint64_t* gb, std::uint64_t* b) = 0;
  virtual qel::HRESULT GetWBWindow(std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) = 0;
  virtual qel::HRESULT GetBlock3Sums(std::uint64_t* r, std::uint64_t* gr, std::uint64_t* gb, std::uint64_t* b) = 0;
  virtual qel::HRESULT GetBlock3Window(std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) = 0;
  virtual qel::HRESULT GetFocusSum(std::uint64_t* sum) = 0;
  virtual qel::HRESULT GetFocusWindow(std::uint16_t* x, std::uint16_t* y, std::uint16_t* w, std::uint16_t* h) = 0;
  virtual qel::HRESULT GetTableD(IQelDataBlock** out) = 0;
  virtual qel::HRESULT GetStatusWord(std::uint32_t* word) = 0;
  virtual qel::HRESULT GetStatusFlagSource(std::uint16_t* value) = 0;
  virtual qel::HRESULT GetFourValues(IQelDataBlock** out) = 0;
  virtual qel::HRESULT GetOneValue(IQelDataBlock** out) = 0;
  virtual qel::HRESULT GetTableA(IQelDataBlock** out) = 0;
  virtual qel::HRESULT GetTableB(IQelDataBlock** out) = 0;
  virtual qel::HRESULT GetTableC(IQelDataBlock** out) = 0;
  virtual qel::HRESULT GetStillWord(std::uint32_t* word) = 0;

 protected:
  ~IQelImageHeader() = default;
};

// What ordinal 2 makes: it names its information interface and hands it out.
class QELDUNMO_INTERFACE IQelHeaderObject {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual qel::HRESULT QueryInterface(const qel::Guid& iid, void** out) = 0;
  virtual qel::HRESULT GetInfoInterfaceId(qel::Guid* iid) = 0;

 protected:
  ~IQelHeaderObject() = default;
};

inline constexpr qel::Guid IID_IQelImageHeader{
    0x3B9F6C21, 0x74D0, 0x4E8A, {0xB1, 0x5C, 0x02, 0x6E, 0x9D, 0x41, 0xA7, 0x38}};

// Frame layout.
inline constexpr std::uint64_t kHeaderBytes = 4096;
inline constexpr std::uint64_t kFooterBytes = 8192;

inline constexpr qel::Guid IID_INoiseSuppressionCmd{
    0x5D1E2A40, 0x8C3B, 0x4F6E, {0x9A, 0x21, 0x37, 0xC4, 0x0B, 0x5E, 0x88, 0x12}};

}  // namespace QELDUNMO

extern "C" {

// Ordinal 1: the raw frame as a 16-bit single-plane image of 14 significant
// bits whose processing parameters carry the region (the whole frame), the
// header and footer blocks (16-bit work buffers) and the shift frame count
// (the header's frame counter). 0 on success.
QELDUNMO_API qel::HRESULT QelDunmo_CreateRawImage(qel::IQelImage** out, const void* frame, std::uint64_t size);
// Ordinal 2: the header-information object of a frame. 0 on success.
QELDUNMO_API qel::HRESULT QelDunmo_CreateHeaderObject(void** out, const void* frame, std::uint64_t size);
// Ordinal 3: the noise-suppression object of a frame (data of size bytes).
QELDUNMO_API qel::HRESULT QelDunmo_CreateNoiseSuppressionObject(void** out, const void* data, std::uint64_t size);

}  // extern "C"

namespace qeldunmo::testing {

// Calls of this process, in order ("create", "command", "param 3 1", "execute", ...).
QELDUNMO_API std::uint32_t CallCount(const char* what);
QELDUNMO_API void ClearCalls();
// The next call of that name fails with the result (once).
QELDUNMO_API void FailNext(const char* what, qel::HRESULT result);
// Objects alive now.
QELDUNMO_API std::int32_t LiveObjects();
// A frame size of a head (width, height, bytes per pixel), looked at before
// the built-in ones; ClearGeometries drops those added.
QELDUNMO_API void AddGeometry(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel);
QELDUNMO_API void ClearGeometries();

}  // namespace qeldunmo::testing
