#pragma once
// QelLorvan64: the noise reduction module. Load it by file name and bind the
// factory CreateNoiseReductionServiceInstance.

#include <cstdint>

#include "qelmodules/service.h"

namespace QELLORVAN {

class QEL_INTERFACE INoiseReductionService : public qel::IQelService {
 public:
  // The work memory a caller would reserve: 104,857,600 bytes, one buffer.
  virtual qel::HRESULT QueryWorkBuffInfo(std::uint64_t* size, std::uint64_t* count) = 0;

 protected:
  ~INoiseReductionService() = default;
};

// Takes one image whose processing parameters carry the noise reduction
// values; makes its own output image.
class QEL_INTERFACE INoiseReductionCmd : public qel::IQelServiceCmd {
 public:
  virtual qel::HRESULT SetParam(qel::IQelImage* input) = 0;
  // The image handed out carries a reference for the caller.
  virtual qel::HRESULT GetOutput(qel::IQelImage** output) = 0;

 protected:
  ~INoiseReductionCmd() = default;
};

// Runs one of the service's parameter files (pattern id, from 1) from the
// caller's input image into the caller's output image.
class QEL_INTERFACE ICustomNoiseReductionCmd : public qel::IQelServiceCmd {
 public:
  virtual qel::HRESULT SetParam(qel::IQelImage* input, qel::IQelImage* output, std::uint32_t patternId) = 0;
  // Hands back the caller's own output image (no new reference).
  virtual qel::HRESULT GetOutput(qel::IQelImage** output) = 0;

 protected:
  ~ICustomNoiseReductionCmd() = default;
};

inline constexpr qel::Guid IID_INoiseReductionCmd{
    0x6D8303CA, 0xD78D, 0x4EAF, {0x8F, 0x44, 0xBD, 0x71, 0x84, 0xA3, 0xBE, 0x71}};
inline constexpr qel::Guid IID_ICustomNoiseReductionCmd{
    0xFDBB19AB, 0xA8CF, 0x43E8, {0xBB, 0x96, 0xA0, 0x14, 0x64, 0x23, 0xAB, 0xF1}};

using NoiseReductionEventSink = qel::IQelEventSink<INoiseReductionCmd>;
using CustomNoiseReductionEventSink = qel::IQelEventSink<ICustomNoiseReductionCmd>;

// The most parameter files a settings file may list. A "TotalCount" that is
// negative, above this or above the "FileName<k>" keys the file holds makes
// the factory answer E_INVALIDARG at once.
inline constexpr std::uint32_t kMaxParameterFiles = 1024;

}  // namespace QELLORVAN

// Factory: client name and settings file path may be null.
using CreateNoiseReductionServiceInstanceFn = qel::HRESULT (*)(QELLORVAN::INoiseReductionService** service,
                                                               const wchar_t* clientName,
                                                               const wchar_t* settingFilePath);
