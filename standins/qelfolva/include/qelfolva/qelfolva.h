#pragma once
// QelFolva64: stand-in for the outside raw development module. Its service
// makes three commands by interface identifier; each develops a raw image of
// the common image module into a blue-green-red image of 8- or 16-bit
// samples through the look-up tables the raw image carries, reports its
// progress to the caller's sink and stops when the sink answers 0.
//
// Input images: the normal and the shift command take a 16-bit Bayer plane
// (red at even rows and columns); the three-CCD command takes the three
// planes red, green and blue stacked from the top, each a third of the
// image's height. The three colour tables map each plane's 14-bit samples,
// the fourth then maps all three (no table: unchanged). 16-bit output keeps
// the 14-bit values; 8-bit output keeps their top 8 bits. A region set by
// SetRegion (the shift commands) develops only those rows and columns, with
// the neighbours outside the region read from the whole image, so strips
// put together equal one development of the whole.

#include <cstdint>

#include "qelmodules/service.h"

#if defined(QELFOLVA_BUILD)
#define QELFOLVA_API __attribute__((visibility("default")))
#else
#define QELFOLVA_API
#endif

namespace QELFOLVA {

class QEL_INTERFACE IRawDevelopService : public qel::IQelService {
 protected:
  ~IRawDevelopService() = default;
};

// The operations every development command shares, in their order.
class QEL_INTERFACE IRawDevelopCmdBase : public qel::IQelServiceCmd {
 public:
  virtual qel::HRESULT SetParam(qel::IQelImage* raw) = 0;
  // The image handed out carries a reference for the caller.
  virtual qel::HRESULT GetOutput(qel::IQelImage** output) = 0;
  virtual qel::HRESULT SetOutputBitDepthParam(std::uint16_t bits) = 0;  // 8, else 16-bit samples
  virtual qel::HRESULT SetDevelopModeParam(std::uint16_t mode) = 0;
  virtual qel::HRESULT SetDevelopFlagParam(std::uint16_t flag) = 0;
  virtual qel::HRESULT SetRegion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) = 0;

 protected:
  ~IRawDevelopCmdBase() = default;
};

class QEL_INTERFACE IRawDevelopCmd : public IRawDevelopCmdBase {
 protected:
  ~IRawDevelopCmd() = default;
};
class QEL_INTERFACE IShiftRawDevelopCmd : public IRawDevelopCmdBase {
 protected:
  ~IShiftRawDevelopCmd() = default;
};
class QEL_INTERFACE IShift3CCDRawDevelopCmd : public IRawDevelopCmdBase {
 protected:
  ~IShift3CCDRawDevelopCmd() = default;
};

inline constexpr qel::Guid IID_IRawDevelopCmd{
    0x0EF018C2, 0x5D23, 0x4EBA, {0xA1, 0xDE, 0xDE, 0x04, 0x8E, 0x60, 0xBB, 0x71}};
inline constexpr qel::Guid IID_IShiftRawDevelopCmd{
    0x1594FD28, 0x0997, 0x472B, {0x85, 0xB2, 0xC1, 0x32, 0xCA, 0x5F, 0xFC, 0xC7}};
inline constexpr qel::Guid IID_IShift3CCDRawDevelopCmd{
    0x0D08D2CB, 0xB5E7, 0x4C6B, {0x93, 0xF4, 0xF8, 0xAE, 0x5D, 0x75, 0xDC, 0x01}};

}  // namespace QELFOLVA

extern "C" {

// Ordinal 1; client name and settings path may be null (neither is used).
QELFOLVA_API qel::HRESULT CreateRawDevelopServiceInstance(QELFOLVA::IRawDevelopService** service,
                                                          const wchar_t* clientName, const wchar_t* settingFilePath);

}  // extern "C"

namespace qelfolva::testing {

// What the last command to run Execute was given.
struct LastRun {
  std::uint16_t bits, mode, flag;
  std::uint32_t regionX, regionY, regionWidth, regionHeight;  // all 0 without a region
  bool hadTables;
};

// How many times an operation ran ("create", "command", "param", "bits",
// "mode", "flag", "region", "execute", "output").
QELFOLVA_API std::uint32_t CallCount(const char* what);
QELFOLVA_API void ClearCalls();
// The next call of that name fails with the result (once).
QELFOLVA_API void FailNext(const char* what, qel::HRESULT result);
// Services and commands alive now.
QELFOLVA_API std::int32_t LiveObjects();
QELFOLVA_API LastRun LastExecute();
// Every output from now on has `rows` more rows than its region asks (a
// module whose strips do not fit); 0 ends it.
QELFOLVA_API void GrowOutputs(std::uint32_t rows);

}  // namespace qelfolva::testing
