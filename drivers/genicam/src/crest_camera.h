#pragma once
// The GenICam camera every model camera of the plug-in derives from, over the
// camera API binding, and its private part, which holds the opened device and
// does the feature work.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <chrono>
#include <condition_variable>
#include <vector>

#include "camera_stored_hot_pixels.h"
#include "cdk/camera_base.h"
#include "models.h"
#include "platform/fair_lock.h"
#include "shared_mode.h"
#include "vision/binding.h"

namespace platform {
class Event;
}

namespace kvi::cdk {

struct BinningHWParams {
  std::int32_t widthIncrement = 0, heightIncrement = 0;
  std::int32_t minimumWidth = 0, minimumHeight = 0;
  std::int32_t maximumWidth = 0, maximumHeight = 0;
  std::int32_t offsetXIncrement = 0, offsetYIncrement = 0;
  std::int32_t fullWidth = 0, fullHeight = 0;
  bool mirrored = false;
};

class CVRN_CrestMode;
class VRN_CrestConvenience {};

class CVRN_CrestCamera : public CCameraBase,
                         public VRN_CrestConvenience,
                         public ISerialNumber,
                         public IHotPixelFuncs {
 public:
  class CDriverHidden;
  class CTempCtrl;

  CVRN_CrestCamera(std::int32_t cameraIndex, std::int32_t modelType, const ModelDescription* description);
  ~CVRN_CrestCamera() override;

  std::shared_ptr<ICameraTemperatureCtrl> GetTemperatureCtrl() override;
  std::int32_t GetSignalType() override;
  ResultCode RegisterSignalReceiver(ICamSignalReceiver* receiver) override;
  void UnregisterSignalReceiver(ICamSignalReceiver* receiver) override;
  bool GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  bool GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  std::wstring GetInfoStringImpl(std::int32_t type, void* argument) override;
  bool IsConnectedImpl() override;
  ResultCode InitCamera() override;
  ResultCode ExitCamera() override;
  // Settings that are not valid are refused (7) before the camera is touched.
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override;
  ResultCode StopCamera() override;
  // A bring-up, a setter, a start, a frame call, a stop and a close are each one call from their
  // beginning, the wait for the camera lock included: once the camera has left an exchange of it
  // unanswered (whoever sent it), the call asks the camera nothing more. A stop or close whose
  // steps were not sent or not answered reports the failure (0xFFFF).
  ResultCode Initialize() override;
  ResultCode Uninitialize() override;
  ResultCode SetSettings(const std::shared_ptr<ICameraSettings>& settings) override;
  ResultCode StartAcquisition() override;
  ResultCode AcquireRawFrame(ICamFrame* frame, std::uint64_t timeoutNs) override;
  ResultCode StopAcquisition() override;
  bool UsesFrameQueue() override { return false; }

  bool GetCompleteSerialNumber(const char* shortSerial, char* buffer, unsigned bufferSize) override;
  int GetStoredHotPixelCount() override;

  // Acquisition: raw frames only.
  ResultCode AcquireFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram) override;
  ResultCode AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) override;
  // A lost camera that comes back within the time-out is opened, set up and started again; a stop
  // ends the wait for it at once.
  std::int32_t AcquireWithReconnect(ICamFrame* frame, std::uint64_t timeoutNs);
  // Opens the camera's device again after it left and came back, with the current settings, and
  // streams again when the host has it streaming; false when it cannot (it is not back, or
  // refuses the bring-up, the settings or the start). For a frame call, a stop ends it too.
  bool Reopen(bool forFrames = false);

  // The camera-stored hot-pixel list.
  bool ReadStoredHotPixels(StoredHotPixelsHeader& header, std::vector<std::uint32_t>& list);
  bool WriteStoredHotPixels(const StoredHotPixelsHeader& header, const std::vector<std::uint32_t>& list);
  void SetStoredHotPixels(const std::vector<std::uint32_t>& packed);
  void EnableStoredHotPixels(bool enable);
  CCameraStoredHotPixels* StoredHotPixels() const { return storedHotPixels_.get(); }
  void SetStoredHotPixelList(std::unique_ptr<CCameraStoredHotPixels> list) { storedHotPixels_ = std::move(list); }

  // Camera-level setters: a failure is logged and gives false.
  bool SetAOI(int x, int y, int width, int height);
  bool SetBinning(int factor);
  bool SetSubsampling(int factor);
  bool SetBitDepth(int bitDepth);
  bool SetGain(double gain);
  bool SetTriggerMode(bool softwareTrigger);
  bool GetCurrentBinningHWParams(BinningHWParams* params);
  void GetGainRange(double* minimum, double* maximum, double* increment) const;

  // Builds the model's modes from its table, measured on the camera, and the default settings.
  ResultCode OnInitialized() override;
  bool MeasureModeFrameRate(CVRN_CrestMode& mode);

  bool HasStatusLED() const;
  bool GetStatusLED(int* state);
  bool SetStatusLED(int state);

  std::int32_t ModelTypeOf() const { return modelType_; }
  CDriverHidden& Hidden() { return *hidden_; }
  const std::shared_ptr<SharedModeProperties>& SharedProperties() const { return sharedModeProperties_; }

 protected:
  // For an apply whose later steps failed after the camera was programmed.
  void MarkOutOfStep() { outOfStep_ = true; }

 private:
  template <std::int32_t Type>
  ResultCode BuildModes();
  // The steps of ApplySettings, for settings already checked.
  ResultCode ProgramSettings(const std::shared_ptr<ICameraSettings>& settings, bool force);
  // A stop that came while a hook held the camera, or one the camera did not take, is sent as the
  // hook leaves or the next one comes; false while the camera still owes it.
  bool FinishStop();
  // The exposure-end worker reads the device and its node map: it ends before they close or open
  // anew, and comes again for the receiver once the device is open.
  void EndEventWorker();
  void StartEventWorker();

  const std::int32_t modelType_;
  const std::int32_t cameraIndex_;
  const ModelDescription* const modelDescription_;
  std::shared_ptr<SharedModeProperties> sharedModeProperties_;
  std::unique_ptr<CDriverHidden> hidden_;
  std::recursive_mutex& lock_;  // the kit's camera lock
  // The receiver and its event, and the worker, under workerLock_; the receiver's event is asked
  // for once, at registration, so that no call into the host's object runs under a lock of ours.
  std::mutex workerLock_;
  ICamSignalReceiver* signalReceiver_ = nullptr;
  platform::Event* signalEvent_ = nullptr;
  bool workerHeld_ = false;  // the device closes or opens anew: no worker meanwhile
  std::shared_ptr<CTempCtrl> temperatureCtrl_;
  std::unique_ptr<CCameraStoredHotPixels> storedHotPixels_;
  // A failed apply may have left part of the refused settings in the camera: the next apply
  // writes everything, whatever the current settings say.
  std::atomic<bool> outOfStep_{false};
  // Inside Reopen: its own settings apply does not try to re-open the camera again.
  bool reopening_ = false;
  // The host closed the device (ExitCamera) and has not opened it again: no call of its own, a
  // re-open least of all, touches the camera. Under the camera lock.
  bool closedByHost_ = false;
  // Held by the calls that read the camera without the camera lock (temperature, status LED, the
  // serial number), and while the device closes or opens, so that none reads a device being closed.
  // Taken in the order asked for: readers one after the other never keep a close out.
  platform::FairLock deviceLifetime_;
  // The host closes the device (from ExitCamera until the next bring-up): a reader that comes to
  // the camera meanwhile answers at once, as the close may be waiting behind it.
  std::atomic<bool> hostClosing_{false};
  // Takes deviceLifetime_ for a reader of the camera; empty while the host closes the device.
  std::unique_lock<platform::FairLock> ReadTurn();
  std::wstring TemperatureText();
};

class CVRN_CrestCamera::CTempCtrl : public CTempCtrlBase {
 public:
  explicit CTempCtrl(CVRN_CrestCamera* camera) : camera_(camera) {}
  ResultCode GetTemperature(std::int32_t sensor, double* degrees) override;

 private:
  CVRN_CrestCamera* camera_;
};

// The exposure-end worker: waits for the camera's remote-device events and
// sets the receiver's event once per exposure end.
class CEventWorker {
 public:
  CEventWorker(CVRN_CrestCamera::CDriverHidden& hidden, platform::Event* signalEvent);
  ~CEventWorker();
  CEventWorker(const CEventWorker&) = delete;
  CEventWorker& operator=(const CEventWorker&) = delete;
  // Ends the wait and the thread; the camera is told to send no more exposure ends when
  // `tellCamera` and it has answered the calling thread's call so far.
  void End(bool tellCamera);

 private:
  void Run();
  void SetNotification(const char* state);

  CVRN_CrestCamera::CDriverHidden& hidden_;
  std::unique_ptr<vision::core::EventController> eventController_;
  platform::Event* signalEvent_;
  std::atomic<bool> running_{false};
  // The pause after a failed wait, which the destructor ends.
  std::mutex pauseLock_;
  std::condition_variable pause_;
  std::thread thread_;
};

struct BitDepthEntry {
  std::int32_t bitDepth;
  std::string entryName;
  std::uint32_t pixelFormatCode;
  bool mirrored;
};

struct FloatRange {
  double minimum = 0, maximum = 0, increment = -1.0;
};
struct IntegerRange {
  std::int64_t minimum = 0, maximum = 0, increment = -1;
};

// An exchange not sent: the camera left an exchange of the calling thread's call unanswered.
class CameraNotAsked : public std::runtime_error {
 public:
  CameraNotAsked() : std::runtime_error("The camera did not answer an exchange of this call: it is asked nothing more.") {}
};

class CVRN_CrestCamera::CDriverHidden {
 public:
  explicit CDriverHidden(const ModelDescription* description);
  ~CDriverHidden();
  CDriverHidden(const CDriverHidden&) = delete;
  CDriverHidden& operator=(const CDriverHidden&) = delete;

  // Feature accessors of the camera's node map; each throws what the binding throws.
  void GetIntegerValue(const std::string& name, std::int64_t* value);
  void GetIntegerValue(const std::string& name, std::int32_t* value);  // the low 32 bits
  void GetFloatValue(const std::string& name, double* value);
  void GetBooleanValue(const std::string& name, bool* value);
  void GetStringValue(const std::string& name, std::string* value);
  void GetSystemStringValue(const std::string& name, std::string* value);
  // The entry node name of the current entry ("EnumEntry_TriggerMode_Off").
  void GetEnumValue(const std::string& name, std::string* entry);
  void GetAvailableEnumEntries(const std::string& name,
                               std::vector<std::shared_ptr<vision::core::nodes::EnumerationEntryNode>>* entries);
  void GetFloatRange(const std::string& name, FloatRange* range);
  void GetIntegerRange(const std::string& name, IntegerRange* range);
  void ReadRegisterNode(const std::string& name, std::vector<std::uint8_t>* bytes, std::size_t length);
  void WriteRegisterNode(const std::string& name, const std::vector<std::uint8_t>& bytes);
  void SetIntegerValue(const std::string& name, std::int64_t value);
  void SetIntegerValue(const std::string& name, std::int32_t value);
  void SetFloatValue(const std::string& name, double value);
  void SetBooleanValue(const std::string& name, bool value);
  // By the entry's own node name ("EnumEntry_TriggerMode_On").
  void SetEnumValue(const std::string& name, const std::string& entry);
  void ExecuteCommand(const std::string& name, bool wait);

  // One host call (or the driver's own sampler or re-open) on its thread, from its beginning: once
  // the camera has left any exchange unanswered since then, whoever sent it, the call's exchanges
  // are not sent (CameraNotAsked), so that a camera that falls silent costs a call one exchange at
  // most, the one in flight as it began included. A call made inside another of the same camera is
  // part of it; a bring-up begins anew, as the camera may answer again.
  class Call {
   public:
    enum class Kind { Part, BringUp };
    explicit Call(CDriverHidden& hidden, Kind kind = Kind::Part);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    const CDriverHidden* outerHidden_;
    std::uint64_t outerSince_;
  };
  // No exchange went unanswered since the calling thread's call began (true outside a call).
  bool CallAnswered() const;
  // That, and the opened device has not gone: the camera may be asked.
  bool Answering();
  // Runs one exchange with the camera, in turn with every other, and notes how it went; not sent
  // when the calling thread's call saw the camera leave one unanswered, the one it waited for too.
  template <class Exchange>
  void Exchanged(Exchange&& exchange) {
    std::lock_guard turn(exchangeTurn_);
    if (!CallAnswered()) throw CameraNotAsked();
    try {
      exchange();
    } catch (const std::exception& e) {
      NoteFailure(e);
      throw;
    }
    lastFailureUnanswered_.store(false);
  }

  // Bring-up and shut-down.
  std::int32_t CheckCamera(std::int32_t cameraIndex, std::int32_t modelType, std::int32_t* deviceIndex);
  std::int32_t InitCamera(std::uint32_t deviceIndex, std::int32_t modelType);
  void ExitCamera();
  bool CheckRequiredBusSpeed();
  void RestartInRuntimeMode(std::uint32_t deviceIndex);
  void BuildBitDepthTable();
  void ReleaseStreamLock();
  bool IsBinningAvailable();
  void ResetGainSelectors(double gain);

  // Camera files and the prototype mark.
  bool OpenCameraFile(int file, bool forRead);
  bool CloseCameraFile();
  bool GetFileSize(std::int64_t* size);
  bool ReadCameraFile(std::int64_t length, std::uint64_t offset, std::vector<std::uint8_t>& destination);
  bool WriteCameraFile(std::uint64_t length, std::uint64_t offset, const std::vector<std::uint8_t>& source);
  bool ReadCameraPrototype(bool* isPrototype);
  bool CheckForPrototype(std::uint32_t deviceIndex, std::int32_t& modelType, bool openDevice);

  // Feature writers; they throw what the accessors throw.
  void WriteTriggerMode(bool softwareTrigger);
  void WriteAOI(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  void WriteBinning(std::uint16_t factor);
  void WriteSubsampling(std::int32_t factor);
  bool WritePixelFormat(std::uint32_t bitDepth);
  void WriteGain(double gain);
  void WriteBlackLevel(double level);
  void WriteFrameRateTarget(double framesPerSecond);
  bool SetLongExposureMode(std::int32_t mode);
  void ReadExposureLimits(std::int32_t exposureMode);
  void DisableUserSetRoi();
  // Exposure in the unit of ExposureTime, clamped to the table of the current
  // binning and subsampling, switching the long-exposure user set as needed.
  bool SetExposureTime(double time);
  bool SetMaxFramerate(double framesPerSecond);
  bool GetMaxPossibleFrameRate(double* framesPerSecond);
  bool GetCurrentBinningHWParams(BinningHWParams* params);
  bool FindThroughputLimit(std::int32_t subsampling, std::int64_t* limit);
  bool FindBitDepthEntry(std::int32_t bitDepth, std::uint32_t* code, bool* mirrored);

  // Acquisition.
  bool StartCamera();
  // True once the camera has stopped (or has gone, and its stream with it); otherwise the stop
  // stays owed, the started mark set, until a later stop, start, setter or close sends it whole.
  bool StopCamera();
  // A stop the host asked for that the camera has not taken.
  bool StopOwed();
  // A stop of the driver's own (a re-open's) that the camera has not taken, the host streaming.
  bool OwesOwnStop();
  std::int32_t AcquireRawFrame(ICamFrame* frame, std::uint64_t timeoutNs);
  void CalculateDefectPixelCorrectionGain();
  // The host's stop, from any thread and without the camera lock: the stop request is set, a
  // reconnect wait ends and so does a pending frame wait (the camera lock's holder finishes the
  // stop).
  void RequestStop();
  void AbortWait();
  // Waits up to `limit` while the host has the camera streaming; false once it stops it.
  bool StreamingAfter(std::chrono::nanoseconds limit);
  // The stream, set and read under their own lock, as a stop reads it without the camera lock.
  void SetDataStream(std::shared_ptr<vision::core::DataStream> stream);
  // Opens the device's first data stream and keeps it; a device without one fails.
  void OpenFirstDataStream();
  std::shared_ptr<vision::core::DataStream> StreamHandle();

  // The record of the camera-stored hot-pixel list in "UserData1".
  bool ReadStoredHotPixels(StoredHotPixelsHeader& header, std::vector<std::uint32_t>& list);
  bool WriteStoredHotPixels(const StoredHotPixelsHeader& header, const std::vector<std::uint32_t>& list);

  bool HasTemperature();
  bool GetTemperature(double* degrees);
  bool GetStatusLED(int* state);
  bool SetStatusLED(int state);

  void RegisterDeviceCallbacks();
  void UnregisterDeviceCallbacks();
  void OnDeviceLost(const std::string& key);
  void OnDeviceFound(const std::shared_ptr<vision::core::DeviceDescriptor>& descriptor);
  bool Connected();
  // The opened device left after it was opened: its handles are dead, even once it is back.
  bool LostSinceOpened();
  // After a device call failed: whether the opened device has gone (the camera does not answer
  // through its handles, which a camera that left and came back, however soon, never does). A
  // departure found so is recorded as the device-lost notice records it.
  bool FoundGone();
  void RecordDeparture();
  // The opened device's descriptor key; the camera counts as connected from here, with live handles.
  void SetConnectedDevice(const std::string& key);
  // The descriptor key of a device whose bring-up is under way: not connected yet.
  void SetOpeningDevice(const std::string& key);
  void ClearConnectedDevice();

  // The model names of the connected devices, after an update of the device manager.
  static bool GetCameraList(std::vector<std::string>& list);
  static bool QueryCameraApiVersion(std::wstring& version);
  std::int32_t LookUpModel(const std::wstring& modelString);

  std::int32_t sensorWidth = 0, sensorHeight = 0;
  std::wstring shortSerialNumber, serialNumber, cameraApiVersion, firmwareVersion, driverVersion;
  double pixelWidthUm = 0, pixelHeightUm = 0;
  bool ledAvailable = false;
  std::int32_t longExposureMode = 0;
  std::shared_ptr<vision::core::Device> device;
  std::shared_ptr<vision::core::NodeMap> remoteNodeMap;
  std::shared_ptr<vision::core::DataStream> dataStream;
  std::shared_ptr<vision::core::Interface> parentInterface;
  std::shared_ptr<vision::core::System> parentSystem;
  std::shared_ptr<vision::core::NodeMap> systemNodeMap;
  std::int32_t modelType = 0;
  std::wstring manufacturerInfo;
  std::uint32_t bitDepth = 10;
  std::map<std::wstring, std::int32_t> modelTable;
  FloatRange gainRange;
  std::map<std::string, std::uint32_t> pixelFormatCodeTable;
  std::uint32_t pixelFormatCode = 0x0110000C;  // BayerGR10
  std::map<std::int32_t, std::map<std::int32_t, std::int64_t>> throughputLimitTable;
  pxcore::AdaptiveHotpixelCorrector hotPixelCorrector;
  const ModelDescription* modelDescription;
  bool mirrored = true;
  std::map<std::int32_t, std::string> ledTriggerSourceEntries;
  std::map<std::string, std::int32_t> ledTriggerSourceIndices;
  std::unique_ptr<CEventWorker> eventWorker;
  bool exposureEndEvents = false;
  bool userSetResetsGeometry = false, hasBlackLevel = false;
  std::atomic<bool> started{false};
  bool softwareTrigger = false;
  std::int32_t subsampling = 0;
  std::uint16_t binning = 0;
  std::int32_t aoi[4] = {0, 0, 0, 0};
  double gain = 1.0;
  double frameRateTarget = 100.0;
  std::vector<BitDepthEntry> bitDepthTable;
  std::map<ExposureLimitKey, ExposureLimits> exposureLimitTable;
  std::map<std::tuple<std::uint16_t, std::uint16_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>> maximumSizeTable;
  std::vector<std::vector<std::uint8_t>> bufferPool;
  std::atomic<bool> stopRequested{false};
  // The host has started the camera and not stopped it: what a re-open restores.
  std::atomic<bool> streaming{false};
  std::mutex streamLock;  // the data stream during waits, requeueing, flush and revoke
  std::vector<pxcore_HOTPIXEL> storedHotPixels;
  bool storedHotPixelsEnabled = false;
  // How long a restart into the runtime firmware may take to show the camera again.
  std::chrono::milliseconds restartTimeout{30000};

 private:
  void FillModelTable();
  void FillPixelFormatCodeTable();
  vision::core::NodeMap& Remote();
  void NoteFailure(const std::exception& e);

  // Exchanges not answered so far; a call compares it with the count at its beginning.
  std::atomic<std::uint64_t> unansweredCount_{0};
  // The last exchange that ended failed unanswered.
  std::atomic<bool> lastFailureUnanswered_{false};
  // Exchanges one after the other, in the order asked for: a call that waits for one in flight
  // decides after it whether to send its own.
  platform::FairLock exchangeTurn_;

  std::mutex streamHandleLock_;
  // Wakes a reconnect wait at a stop.
  std::mutex stopLock_;
  std::condition_variable stopped_;

  // Guards connected, deviceKey, lostDeviceKeys and lostSinceOpened against the device callbacks.
  std::mutex callbackLock_;
  bool connected_ = false;
  bool lostSinceOpened_ = false;
  std::string deviceKey_;
  std::vector<std::string> lostDeviceKeys_;
  vision::DeviceManager::KeyCallback* deviceLostCallback_ = nullptr;
  vision::DeviceManager::DeviceFoundCallback* deviceFoundCallback_ = nullptr;

  friend class CVRN_CrestCamera;
};

// The plug-in's device update thread: started by the first factory's
// OnLoaded, stopped (and the camera API closed) by the last OnUnloading.
void StartDeviceUpdateThread();
void StopDeviceUpdateThread();

// The plug-in's settings file "genicamdrv.ini" beside the module; tests put one elsewhere.
std::optional<std::filesystem::path> GetModuleSettingsPath();
void SetModuleSettingsPathForTests(const std::filesystem::path& path);
int ModuleSetting(const char* key, int defaultValue);
// The camera API module whose version bring-up reads, in place of the loaded one.
void SetCameraApiModuleForTests(const std::filesystem::path& path);

}  // namespace kvi::cdk
