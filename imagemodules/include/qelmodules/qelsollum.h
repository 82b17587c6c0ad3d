#pragma once
// QelSollum64: the bleach correction module. Load it by file name and bind the
// factory CreateBleachCorrectionServiceInstance.

#include <cstdint>

#include "qelmodules/service.h"

namespace QELSOLLUM {

class QEL_INTERFACE IBleachCorrectionService : public qel::IQelService {
 protected:
  ~IBleachCorrectionService() = default;
};

// Takes a list of 16-bit single-channel shots of one size (4, 9 or 36) whose
// first shot carries the valid region; corrects copies of them in place.
class QEL_INTERFACE IBleachCorrectionCmd : public qel::IQelServiceCmd {
 public:
  // Mode: 1 per cell above the threshold, 2 all cells when one is above it,
  // 3 cells whose table moves a level by more than the threshold, other: all.
  virtual qel::HRESULT SetParam(qel::IQelImageList* shots, std::int32_t mode, std::uint32_t threshold) = 0;
  // The list handed out carries a reference for the caller.
  virtual qel::HRESULT GetOutput(qel::IQelImageList** output) = 0;

 protected:
  ~IBleachCorrectionCmd() = default;
};

inline constexpr qel::Guid IID_IBleachCorrectionCmd{
    0x478113F6, 0xDBA3, 0x4312, {0xAE, 0xB5, 0x60, 0x48, 0x1B, 0xA0, 0xCF, 0xBE}};

using BleachCorrectionEventSink = qel::IQelEventSink<IBleachCorrectionCmd>;

}  // namespace QELSOLLUM

// Factory: both names are only logged.
using CreateBleachCorrectionServiceInstanceFn = qel::HRESULT (*)(QELSOLLUM::IBleachCorrectionService** service,
                                                                 const wchar_t* clientName,
                                                                 const wchar_t* settingFilePath);
