#pragma once
// QelBrevik64: the image combination module. Load it by file name and bind the
// factory CreateImgCombineServiceInstance.

#include <cstdint>

#include "qelmodules/service.h"

namespace QELBREVIK {

class QEL_INTERFACE IImgCombineService : public qel::IQelService {
 protected:
  ~IImgCombineService() = default;
};

// Both combination commands take a list of 16-bit single-channel shots of one
// size and make their own result image.
class QEL_INTERFACE I3x3ImageCombineCmd : public qel::IQelServiceCmd {
 public:
  virtual qel::HRESULT SetParam(qel::IQelImageList* shots) = 0;
  // The image handed out carries a reference for the caller.
  virtual qel::HRESULT GetResult(qel::IQelImage** result) = 0;

 protected:
  ~I3x3ImageCombineCmd() = default;
};

class QEL_INTERFACE IShift3CCDImageConvertCmd : public qel::IQelServiceCmd {
 public:
  virtual qel::HRESULT SetParam(qel::IQelImageList* shots) = 0;
  virtual qel::HRESULT GetResult(qel::IQelImage** result) = 0;

 protected:
  ~IShift3CCDImageConvertCmd() = default;
};

class QEL_INTERFACE IShiftSDZImageConvertCmd : public qel::IQelServiceCmd {
 public:
  virtual qel::HRESULT SetParam(qel::IQelImageList* shots) = 0;
  virtual qel::HRESULT GetResult(qel::IQelImage** result) = 0;

 protected:
  ~IShiftSDZImageConvertCmd() = default;
};

inline constexpr qel::Guid IID_I3x3ImageCombineCmd{
    0x17EA6F0E, 0x420D, 0x469C, {0xB4, 0x5B, 0x8A, 0x01, 0x37, 0x48, 0x2C, 0xAD}};
inline constexpr qel::Guid IID_IShift3CCDImageConvertCmd{
    0x8183EEB8, 0xA2AC, 0x4EC8, {0x8D, 0x23, 0x7C, 0x97, 0x22, 0x9F, 0xBD, 0xBF}};
inline constexpr qel::Guid IID_IShiftSDZImageConvertCmd{
    0x0D466D28, 0xD93F, 0x4DCF, {0x83, 0x60, 0x78, 0x4D, 0x09, 0xA8, 0xA0, 0xD7}};

using ImageCombineEventSink = qel::IQelEventSink<I3x3ImageCombineCmd>;
using Shift3CCDEventSink = qel::IQelEventSink<IShift3CCDImageConvertCmd>;

}  // namespace QELBREVIK

// Factory: client name and settings file path may be null.
using CreateImgCombineServiceInstanceFn = qel::HRESULT (*)(QELBREVIK::IImgCombineService** service,
                                                           const wchar_t* clientName,
                                                           const wchar_t* settingFilePath);
