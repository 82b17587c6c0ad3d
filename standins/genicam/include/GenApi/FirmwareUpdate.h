// GenApi stand-in: firmware updates. An update file is a zip holding
// "updates.ini" (one section per update description, in file order; a section
// named again, case aside, is its first, as the profile functions read it) and the
// payload files the descriptions name. Keys of a description: Description,
// ReleaseNotes, ReleaseNotesURL, Version, VersionExtractionPattern,
// VersionStyle, UserSetPersistence, SequencerSetPersistence, File (the
// payload's name in the zip), and the match rules DeviceVendorName and
// DeviceModelName (equal to the camera's features; absent matches anything).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "GenApi/GenApi.h"

namespace GenApi_3_2_TAVREN {

// The steps an update reports, in the order it takes them.
enum EFirmwareUpdateStep : int32_t {
  FirmwareUpdateStep_OpenDevice = 1,
  FirmwareUpdateStep_TransferPayload = 2,
  FirmwareUpdateStep_ResetDevice = 3,
  FirmwareUpdateStep_VerifyVersion = 4,
};

struct GENAPI_API IDestructible {
  virtual ~IDestructible();
};

// One update description of an update file.
class GENAPI_API CFirmwareUpdateInfo {
public:
  CFirmwareUpdateInfo() = default;
  CFirmwareUpdateInfo(std::string updateFile, std::map<std::string, std::string> entries, bool valid);
  // Null for a key the description does not hold.
  const char* GetInfo(const char* key) const;
  // The update file the description came from.
  const char* GetUpdateFilename() const { return updateFile_.c_str(); }
  // Whether its payload is in the file.
  bool IsValid() const { return valid_; }

private:
  std::string updateFile_;
  std::map<std::string, std::string> entries_;
  bool valid_ = false;
};

// Receives each description as the file is read; false stops the reading.
struct GENAPI_API IFirmwareUpdateInfoCollector {
  virtual ~IFirmwareUpdateInfoCollector();
  virtual bool CollectUpdateInfo(const CFirmwareUpdateInfo& info) = 0;
};

// The device an update works on.
struct GENAPI_API IFirmwareUpdatableDevice {
  virtual ~IFirmwareUpdatableDevice();
  virtual void Open() = 0;
  virtual INodeMap* GetNodeMap() = 0;
  // Resets the device and has it opened again; the first argument is unused,
  // the second is how long to wait before looking for it.
  virtual INodeMap* ResetAndReconnect(uint32_t reserved, uint32_t waitMilliseconds) = 0;
  // The update no longer needs the device.
  virtual void Close() = 0;
  virtual gcstring GetDeviceName() = 0;
};

struct GENAPI_API IFirmwareUpdateProgressObserver {
  virtual ~IFirmwareUpdateProgressObserver();
  virtual void OnUpdateStarted(const CFirmwareUpdateInfo& info, uint32_t numSteps) = 0;
  virtual void OnStepStarted(int32_t step, uint32_t stepIndex, const char* description) = 0;
  virtual void OnStepProgress(int32_t step, double progress) = 0;
  virtual void OnStepFinished(int32_t step) = 0;
  virtual void OnUpdateFinished() = 0;
  virtual void OnUpdateFailed(const GenICam_3_2_TAVREN::GenericException& error) = 0;
};

class GENAPI_API CFirmwareUpdater {
public:
  // The wait after the reset before the device is looked for.
  static constexpr uint32_t ResetWaitMilliseconds = 100;

  // Calls the collector once per description, in file order. A file that
  // cannot be read throws InvalidArgumentException, one without
  // "updates.ini" RuntimeException.
  void ReadFirmwareUpdateInfos(const gcstring& fileName, IFirmwareUpdateInfoCollector& collector,
                               const char* reserved = nullptr);
  bool FirmwareUpdateMatchesDevice(INodeMap* nodeMap, const CFirmwareUpdateInfo& info);
  // Open, write the payload through the file-access features ("Firmware"),
  // reset and reconnect, compare DeviceFirmwareVersion with Version. The
  // observer hears of each step; a failure is reported to it and thrown on.
  void ApplyUpdate(IFirmwareUpdatableDevice* device, const CFirmwareUpdateInfo& info,
                   IFirmwareUpdateProgressObserver* observer, const char* reserved = nullptr);
};

}  // namespace GenApi_3_2_TAVREN
