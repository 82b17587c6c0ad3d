#pragma once
// CCameraQZ650: the PCI camera, a camera unit behind a PCI board reached
// through the PCI access layer; and CCameraQZM650, its camera-module variant.
// This part covers the connection to a device, the enumeration names, the
// error state, callbacks, versions, permissions and the direct parameter,
// memory and EEPROM access.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/appcallback.h"
#include "core/cameracorebase.h"
#include "pcicamera/communicationkorvel.h"

// States of the permission table's columns.
enum : int32_t {
  ID_CAMERA_STATE_NONE = 0,
  ID_CAMERA_STATE_CONNECTED = 1,
  ID_CAMERA_STATE_INITIALIZING = 2,
  ID_CAMERA_STATE_IDLE = 3,
  ID_CAMERA_STATE_LV = 4,
  ID_CAMERA_STATE_REC = 5,
  ID_CAMERA_STATE_SIA = 6,
  ID_CAMERA_STATE_RANDOM_TRIGGER = 7,
  ID_CAMERA_STATE_RESERVED = 8,
  ID_CAMERA_STATE_ERROR = 9,
  ID_CAMERA_STATE_HDR_IDLE = 10,
  ID_CAMERA_STATE_HDR_LV = 11,
};

class CCameraQZ650 : public CCameraCoreBase {
 public:
  static constexpr uint32_t kDmaBufferSize = 0x961000;
  static constexpr std::size_t kEepromBytes = 0x10000;
  static constexpr std::size_t kCurveEntries = 16384;

  CCameraQZ650();
  ~CCameraQZ650() override;

  int Initialize() override { return 1; }
  int Finalize() override { return 1; }
  int32_t GetConnectCountMax() override { return 4; }
  int InitializeCamera(int32_t deviceIndex, int32_t* reserved, int option) override;
  int InitializeBoard(int32_t boardIndex, int32_t* reserved) override;
  int GetCameraName(int32_t deviceIndex, char* buffer, int32_t size) override;
  int GetPCIBoardIDName(int32_t boardIndex, char* buffer, int32_t size) override;
  tagCAM_ERROR IsFatalError() override;
  int DeleteCamera(int bSynchronized) override;

  int SetLastError(int bSynchronized, tagCAM_ERROR error, void* reserved) override;
  int GetLastError(int bSynchronized, tagCAM_ERROR* error) override;
  int GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) override;
  int OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) override;
  int RegisterCallback(CAM_CALLBACK callback, void* userData) override;
  int GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) override;
  int GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) override;
  int SetTimeout(int bSynchronized, uint32_t timeout) override;
  int GetTimeout(int bSynchronized, uint32_t* timeout) override;

  int SetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) override;
  int GetMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint32_t* data) override;
  int SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length, uint16_t extra) override;
  int SetCameraParam(uint32_t parameterId, uint16_t* data, int32_t length) override;
  int GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length, uint16_t extra) override;
  int GetCameraParam(uint32_t parameterId, uint16_t* data, int32_t* length) override;
  int SetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t value) override;
  int GetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX reg, uint16_t address, uint16_t* value) override;
  int SetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) override;
  int GetEepromData(int bSynchronized, uint32_t address, uint32_t count, uint16_t* data) override;
  int SetEepromDataAll(int bSynchronized, uint16_t* data) override;
  int GetEepromDataAll(int bSynchronized, uint16_t* data) override;
  int SetInstructCamera(int bSynchronized, int32_t instruction) override;
  int GetFWCPUMemoryData(int bSynchronized, uint32_t address, uint32_t count, uint8_t* data) override;
  int GetInternalParam(int32_t type, int32_t* value) override;

  // Fills segments x points entries of a 14-bit curve from groups of four
  // little-endian floats a, b, c, d of the cubic a x^3 + b x^2 + c x + d.
  static void ExpandToneCurve(uint16_t* destination, const uint8_t* source, int segments, int points);
  // The camera's error word as a tagCAM_ERROR.
  static tagCAM_ERROR ConvertCameraError(uint16_t cameraError);

  int32_t CurrentState() const { return m_kCurrentState; }

 protected:
  int CheckFuncEnable(int32_t functionId, int32_t state);
  // Stores (error, 1000) and answers 0.
  int Fail(tagCAM_ERROR error);
  // The enumeration name of device n when its unit is `unit`: "<prefix><n + 1>".
  int GetCameraNameOf(const char* className, const char* unit, const char* prefix, int32_t deviceIndex, char* buffer,
                      int32_t size);
  // Opens device n alone, checks its status, clears its error and reads 60 bytes of its board record.
  tagCAM_ERROR ProbeBoard(CCommunicationKorvel& link, const std::string& member, int32_t deviceIndex,
                          uint16_t* status, char* board);
  int Connect(const char* operation, int32_t deviceIndex, uint32_t dmaBufferSize);
  int ReadEeprom(void* out, uint32_t bytes, uint32_t wordAddress);
  int WriteEeprom(const void* data, uint32_t bytes, uint32_t wordAddress);
  int ReadAllEeprom();
  int ReadStatus(CCommunicationKorvel& link, uint16_t* status);
  int SettingInt(const char* key, int defaultValue) const;

  std::unique_ptr<CCommunicationKorvel> m_pCommunication;
  std::filesystem::path m_szIniFilePath;
  std::atomic<int32_t> m_kCurrentState{ID_CAMERA_STATE_NONE};
  CApplicationCallback m_callback;
  std::atomic<uint32_t> m_lTimeout{0};
  std::vector<uint8_t> m_abyEepromData;
  std::vector<uint16_t> m_ausContrastLut[4];
  std::vector<uint16_t> m_ausEdgeLut[4];
};

class CCameraQZM650 : public CCameraQZ650 {
 public:
  int GetCameraName(int32_t deviceIndex, char* buffer, int32_t size) override;
  // The boards are the QZ650's: listed once, by its probe.
  int GetPCIBoardIDName(int32_t boardIndex, char* buffer, int32_t size) override;
};
