#pragma once
// QelTessin64: stand-in for the outside module that computes the two shading
// tables of the USB-core cameras from two sets of raw frames. A service makes
// the command; the command takes the calculation record with the frame
// lists, runs, and hands out two 16-bit single-plane images.

#include <cstdint>

#include "qelmodules/service.h"

#if defined(QELTESSIN_BUILD)
#define QELTESSIN_API __attribute__((visibility("default")))
#else
#define QELTESSIN_API
#endif

namespace QELTESSIN {

// The calculation record (little-endian, 80 bytes).
struct ShadingCalcParam {
  std::int32_t level[4];  // even/even, even/odd, odd/even, odd/odd phases
  std::int32_t width;     // raw frame
  std::int32_t height;
  std::int32_t significantBits;
  std::int32_t reserved1;  // 1
  std::int32_t reserved2;  // 0
  std::int32_t firstEffectiveRow;
  std::int32_t effectiveWidth;
  std::int32_t effectiveHeight;
  std::int32_t blackLevel;
  std::int32_t reserved3;  // 3
  std::int32_t reserved4;  // 10
  std::int32_t reserved5;  // 0
  qel::IQelImageList* firstFrames;   // or null
  qel::IQelImageList* secondFrames;  // or null
};
static_assert(sizeof(ShadingCalcParam) == 80);

class QEL_INTERFACE IShadingCalcCmd : public qel::IQelServiceCmd {
 public:
  // The record is copied; the lists are held with a reference until the command goes.
  virtual qel::HRESULT SetParam(const ShadingCalcParam* param) = 0;
  // The two output images of the last Execute, each with a reference for the caller.
  virtual qel::HRESULT GetOutput(qel::IQelImage** first, qel::IQelImage** second) = 0;

 protected:
  ~IShadingCalcCmd() = default;
};

inline constexpr qel::Guid IID_IShadingCalcCmd{
    0xB854F1E9, 0x39E8, 0x4D8D, {0x95, 0xB7, 0x5D, 0xAE, 0xE1, 0x5F, 0xC3, 0x8C}};

}  // namespace QELTESSIN

extern "C" {

// Ordinal 1; client name and settings path may be null.
QELTESSIN_API qel::HRESULT CreateShadingCalcServiceInstance(qel::IQelService** service, const wchar_t* clientName,
                                                            const wchar_t* settingFilePath);

}  // extern "C"

namespace qeltessin::testing {

// What the last SetParam brought: the record's values and the frame counts of its lists (-1: no list).
struct Input {
  QELTESSIN::ShadingCalcParam param{};
  std::int64_t firstCount = -1, secondCount = -1;
};
QELTESSIN_API Input LastInput();
// How many times an operation ran ("create", "command", "param", "execute", "output").
QELTESSIN_API std::uint32_t CallCount(const char* what);
QELTESSIN_API void ClearCalls();
// The next call of that name fails with the result (once).
QELTESSIN_API void FailNext(const char* what, qel::HRESULT result);
// The next Execute makes output images of that size instead of the record's (once).
QELTESSIN_API void ShrinkNextOutput(std::uint32_t width, std::uint32_t height);
// Services and commands alive now.
QELTESSIN_API std::int32_t LiveObjects();

}  // namespace qeltessin::testing
