#pragma once
// CCameraQZ620: the QZ620 head on the frame-grabber board. Against the QZ610
// it has monochrome (8- and 10-bit) and YUV 4:2:2 modes, an external trigger,
// firmware update of the head, its flash memory and a behaviour mode, and a
// live read into one half of a double buffer while the other half is copied.
// The QZ630 derives from it.

#include "entry/colorformat.h"
#include "framegrabber/cameraqz610.h"

class SENCOR_API CCameraQZ620 : public CCameraQZ610 {
 public:
  explicit CCameraQZ620(uint32_t dmaTransferBufferSize = 0x550000);
  ~CCameraQZ620() override;

  // ---- identity, parts, checks and defaults ----
  void GetTypeID(char* text, long size) override;
  int GetCameraNameFromID(const char* boardId, char* name, long size) override;
  int CreateCameraParts() override;
  int CheckDeviceID(tagCAM_DEVICE_ID device) override { return device >= 0 && device <= 21; }
  int IsInitializeParam() override { return 1; }
  int CheckHWVersion() override;
  int GetImageInformation(int, CAM_IMAGE_INFO*) override { return NotSupported(); }
  int GetSIAImageInformation(int, CAM_SIA_IMAGE_INFO*) override { return NotSupported(); }
  int GetFWCPUMemoryData(int, uint32_t, uint32_t, uint8_t*) override { return NotSupported(); }
  int CheckPrePowerOn(uint16_t status) override;
  int GetVersionFromHW(tagCAM_DEVICE_ID device, char* text) override;
  int CheckInit(uint16_t status) override;
  int PreInit() override;
  int UpdateEnd() override;
  int CheckSIAColor() override;
  int CheckColorAndBytesAChannel(long colorMode, long bytes) override;
  int InitDefault6X() override;
  virtual int InitDefaultColorSpace() { return 1; }

  // ---- transfer geometry ----
  // Factor a live frame grows by when decoded in place to 32 bits a pixel.
  virtual long GetImageExpansionRate();
  virtual void GetTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count);
  virtual long GetPixelsPerTransUnit(tagE_IMAGETYPE type);
  void GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override;
  void GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override;
  long GetLvTransSizeXPixel(tagE_IMAGETYPE type) override;
  long GetSIATransSizeXPixel(tagE_IMAGETYPE type) override;

  // ---- live and still image path ----
  int SelectLVImageTypeID(tagE_IMAGETYPE* type) override;
  int SelectSIASingleImageTypeID(tagE_IMAGETYPE* type) override;
  int SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) override;
  int DecodeLVImageData(void* data, long width, long height) override;
  long PrepareLV(long sum) override { return sum; }
  long PossessContinuativeLV(long sum) override;
  long PossessPassContinuativeLV(long sum) override;
  long GetLVPassCount(long sum) override;
  int MaskTopAndBottomOfLVImageData(void* image, long width, long height, long lines) override;
  int MaskTopAndBottomOfSIAImageData(void* image, long width, long height, long lines) override;
  int CopySIAImageData(tagE_IMAGETYPE type) override;
  tagE_IMAGETYPE ResizeSIAImage(tagE_IMAGETYPE type) override;
  int RotateSIAImage(tagE_IMAGETYPE type) override;
  int GetSIAImageSizeAcceptable(long binning, tagCAM_SIA_IMAGE_SIZE size, long* width, long* height) override;
  long GetSIACorrectTime() override;
  static long SIACorrectTime620(long binning, tagE_IMAGETYPE type);
  int StartSIACaptureProgressTime() override;
  int SetShiftBitsFor16(long bits) override;
  int GetShiftBitsFor16(long* bits) override;
  int SetBytesAChannel(long bytes) override;
  int GetBytesAChannel(long* bytes) override;

  // ---- control and maintenance ----
  int SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) override;
  int SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) override;
  int SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) override;
  int GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) override;
  int SetTriggerCondition(int first, int second, double delay, int third, int fourth, int fifth) override;
  int GetTriggerCondition(int* first, int* second, double* delay, int* third, int* fourth, int* fifth) override;
  int SetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX state) override;
  int GetTriggerState(tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) override;
  int SetBehaviorMode(int bSynchronized, tagCAM_EST_BEHAVIOR_MODE mode, uint32_t value) override;
  int GetFWMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) override;
  int Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) override;
  long UpdateAllPacketEnd() override;

 protected:
  // The update request's checks; on success the update step is 1 and the
  // request copied. `status` gets the status word read.
  int CheckUpdateRequest(int bSynchronized, const tagCAM_EST_UPDATE_DATA* data, uint16_t* status);
  CColorFormat m_CColorFormat;

 private:
  // Reads or writes one word of a camera parameter; false with the converted error.
  bool ReadWord(int32_t parameter, uint16_t* word);
  bool WriteWord(int32_t parameter, uint16_t word);
  // Reads, logs and converts the head's error code into the camera's error
  // pair; false (with the converted board error) when it cannot be read.
  bool TakeHeadError(const char* logFormat);
  void* m_apvParts620[kPartCount] = {};
};
