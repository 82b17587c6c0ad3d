#pragma once
// CCameraQZ630: the QZ630 head. Every frame carries the "DAEH" image
// information header and footer, which the live copy checks against the
// camera's settings and the controllers read their sums from; the head's
// power is switched by instructions and confirmed by its own events; its
// sensor's pixel-shift stills are 2070 x 1548 and 4140 x 3096.

#include <atomic>
#include <vector>

#include "framegrabber/cameraqz620.h"
#include "framegrabber/imageinfo.h"

class SENCOR_API CCameraQZ630 : public CCameraQZ620 {
 public:
  explicit CCameraQZ630(uint32_t dmaTransferBufferSize = 0xAB0000);
  ~CCameraQZ630() override;

  // ---- identity and parts ----
  void GetTypeID(char* text, long size) override;
  int GetCameraNameFromID(const char* boardId, char* name, long size) override;
  int CreateCameraCommonParts() override;
  int CreateCameraParts() override;
  int InitDefaultColorSpace() override;
  int CheckInit(uint16_t) override { return 1; }
  int CheckPrePowerOn(uint16_t) override { return 1; }
  int PreInit() override { return 1; }
  int CheckColorAndBytesAChannel(long, long) override { return 1; }
  long SetCallbackConditions() override;
  void CompleteAsynchronous() override;
  int EstEventFunc(int32_t unused, int64_t event, void* object) override;

  // ---- camera control ----
  int InitCamera(int bSynchronized, void* param) override;
  int DeleteCamera(int bSynchronized) override;
  int SetPowerState(int bSynchronized, tagCAM_POWER_STATE state) override;
  int SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetBehaviorMode(int bSynchronized, tagCAM_EST_BEHAVIOR_MODE mode, uint32_t value) override;
  int GetImageInformation(int bSynchronized, CAM_IMAGE_INFO* info) override;
  int GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) override;
  int Update(int bSynchronized, tagCAM_EST_UPDATE_DATA* data) override;
  int UpdateWritePacket(long first, long last) override;
  long UpdateAllPacketEnd() override;
  int UpdateEnd() override;
  int GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) override;

  // ---- image path ----
  void GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override;
  void GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override;
  long GetSIATransSizeXPixel(tagE_IMAGETYPE type) override;
  int GetSIAImageSizeAcceptable(long binning, tagCAM_SIA_IMAGE_SIZE size, long* width, long* height) override;
  int SelectLVImageTypeID(tagE_IMAGETYPE* type) override;
  int SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) override;
  int DecodeLVImageData(void* data, long width, long height) override;
  long GetImageExpansionRate() override;
  long PossessContinuativeLV(long sum) override;
  long PossessPassContinuativeLV(long sum) override;
  long GetLVPassCount(long sum) override { return sum; }
  int CopyLVImageData(void* frame) override;
  int CopySIAImageData(tagE_IMAGETYPE type) override;

  const CAM_IMAGE_INFO& ImageInfo() const { return m_kImageInfo; }

 protected:
  // Head power by instruction 39 (on) or 41 (off) and its event.
  bool SwitchHeadPower(bool on);
  // Arms the next live read in the half of the transfer buffer the last one
  // is not in; the frame the last read brought (its address).
  uint8_t* ArmOtherHalf(long* board);

  CAM_IMAGE_INFO m_kImageInfo{};
  uint8_t m_abyLVInformation[kLVInformationBytes] = {};
  uint8_t m_abyRecInformation[kRecInformationBytes] = {};
  // Set by the head's events on the event thread, polled by the caller's.
  std::atomic<int32_t> m_bCameraHeadPowerOnCallBack{0};
  std::atomic<int32_t> m_bCameraHeadPowerOffCallBack{0};
  std::atomic<int32_t> m_bUpdateModeChangeCallBack{0};
  std::atomic<int32_t> m_bUpdateModeClearCallBack{0};

 private:
  void* m_apvParts630[kPartCount] = {};
  void* m_pvErrorBoard630[1] = {};
  std::vector<uint32_t> m_vLV48Work;  // the 48-bit live copy's work frame, kept per camera
};
