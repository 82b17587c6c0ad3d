#pragma once
// CCameraQZ660: the QZ660 (and QZM660) model of the USB-core family: its
// names, frame-slot sizes, live and still size and binning codes, HDR
// frame-rate limits and sizes, sensor geometry, the imager target
// temperature written at initialisation and one internal parameter.

#include "usbcore/cameraqzdio.h"

class CCameraQZ660 : public CCameraQZDIO {
 public:
  using CCameraQZDIO::GetCameraName;

  int InitCamera(int bSynchronized, void* reserved) override;
  int GetInternalParam(int32_t type, int32_t* value) override;

  int GetCameraName(uint32_t productId, uint32_t usbSpeed, int32_t index, char* text, int32_t size) override;
  void GetTransferBufferSizes(uint32_t* liveSize, uint32_t* stillSize) override;
  int32_t ToLiveSizeCode(int32_t width, int32_t height, int32_t binning) override;
  int32_t ToLiveBinningCode(int32_t binning) override;
  int32_t ToStillSizeCode(int32_t width, int32_t height, int32_t binning) override;
  int32_t ToStillBinningCode(int32_t binning) override;
  int CheckLvSizeCondition(int32_t width, int32_t height, int32_t binning) override;
  int CheckSiaSizeCondition(int32_t width, int32_t height, int32_t binning, int32_t shiftMode) override;
  void GetMaxImageSize(int32_t* width, int32_t* height) override;
  int32_t GetFrameRateLimitCode(int32_t width, int32_t height, int32_t binning) override;
  uint32_t GetShadingDataBytes() override { return 25109760; }
  void GetSensorGeometry(DioSensorGeometry* geometry) override;
  void GetHdrMaxSize(int32_t* width, int32_t* height) override;
};
