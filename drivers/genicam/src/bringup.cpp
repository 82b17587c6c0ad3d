// Camera bring-up and shut-down: finding the device of a model and index,
// opening it, reading what the camera is and bringing it into a known state.
#include <cmath>
#include <thread>

#include "crest_camera.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace kvi::cdk {

using Hidden = CVRN_CrestCamera::CDriverHidden;
using vision::DeviceManager;

namespace {

void Log(const char* operation, const std::exception& e) {
  platform::outputDebugString(std::string("### ") + operation + ": " + e.what() + "\n");
}

std::wstring Wide(const std::string& text) {
  if (auto wide = platform::utf8ToWide(text)) return *wide;
  return std::wstring(text.begin(), text.end());
}

std::vector<std::shared_ptr<vision::core::DeviceDescriptor>> UpdatedDevices() {
  auto& manager = DeviceManager::Instance();
  manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, {});
  return manager.Devices();
}

// Buffers of a whole sensor frame at 2 bytes a pixel; a size no frame can have fails bring-up.
std::vector<std::vector<std::uint8_t>> MakeBufferPool(std::uint64_t count, std::int32_t width, std::int32_t height) {
  const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 2;
  if (width <= 0 || height <= 0 || bytes > 0xFFFFFFFFull || count > 1024)
    throw vision::core::OutOfRangeException("A buffer pool of " + std::to_string(count) + " frames of " +
                                            std::to_string(width) + " x " + std::to_string(height) +
                                            " pixels cannot be made.");
  return std::vector<std::vector<std::uint8_t>>(count, std::vector<std::uint8_t>(bytes));
}

}  // namespace

ResultCode CVRN_CrestCamera::Initialize() {
  const CDriverHidden::Call call(*hidden_, CDriverHidden::Call::Kind::BringUp);
  return CCameraBase::Initialize();
}

ResultCode CVRN_CrestCamera::Uninitialize() {
  // Readers that come now answer at once: the close may wait behind the one in flight. A camera
  // being brought up (not open yet for the host) is left to its bring-up.
  if (State() != StateCreated) hostClosing_.store(true);
  const CDriverHidden::Call call(*hidden_);
  const ResultCode r = CCameraBase::Uninitialize();
  return r == 1 ? 0xFFFF : r;
}

ResultCode CVRN_CrestCamera::InitCamera() {
  std::lock_guard lock(lock_);
  const CDriverHidden::Call call(*hidden_, CDriverHidden::Call::Kind::BringUp);
  EndEventWorker();
  {
    std::lock_guard device(deviceLifetime_);
    std::int32_t deviceIndex = 0;
    if (const auto r = hidden_->CheckCamera(cameraIndex_, modelType_, &deviceIndex); r != 0) return r;
    if (const auto r = hidden_->InitCamera(static_cast<std::uint32_t>(deviceIndex), modelType_); r != 0) {
      hidden_->ExitCamera();
      return r;
    }
    // Inside the guard: a reader queued behind the bring-up gets its turn
    // only after it, and must not find the camera still closing.
    hostClosing_.store(false);
  }
  closedByHost_ = false;
  {
    std::lock_guard worker(workerLock_);
    workerHeld_ = false;
  }
  StartEventWorker();
  if (!hidden_->CheckRequiredBusSpeed()) return 30;
  if (hidden_->HasTemperature()) temperatureCtrl_ = std::make_shared<CTempCtrl>(this);
  // The modes' gain list reads this table; the RB250 has none.
  if (modelType_ != kModelRB250) {
    double minimum = 0, maximum = 0, increment = 0;
    GetGainRange(&minimum, &maximum, &increment);
    const bool highTop = modelType_ == kModelQZ460 || modelType_ == kModelKS512C || modelType_ == kModelKS524M;
    sharedModeProperties_->gainTable = BuildGainTable(modelDescription_->defaultGain, maximum, highTop ? 24.0 : 14.5);
  }
  for (const auto& [key, limits] : hidden_->exposureLimitTable) {
    sharedModeProperties_->exposureLimitsUs[key] = {limits.minimum, limits.maximum, limits.increment};
    sharedModeProperties_->exposureLimitsNs[key] = {std::llround(limits.minimum * 1000.0),
                                                    std::llround(limits.maximum * 1000.0),
                                                    std::llround(limits.increment * 1000.0)};
  }
  return Ok;
}

// 1 when the camera did not take the whole close (a step not sent or not answered): it is closed
// all the same, and the kit answers so.
ResultCode CVRN_CrestCamera::ExitCamera() {
  hostClosing_.store(true);
  std::lock_guard lock(lock_);
  const CDriverHidden::Call call(*hidden_);
  closedByHost_ = true;
  const bool stopped = FinishStop();
  EndEventWorker();
  std::lock_guard device(deviceLifetime_);
  hidden_->ExitCamera();
  return stopped && hidden_->CallAnswered() ? Ok : 1;
}

std::int32_t Hidden::CheckCamera(std::int32_t cameraIndex, std::int32_t wanted, std::int32_t* deviceIndex) {
  try {
    const auto devices = UpdatedDevices();
    if (devices.empty() || cameraIndex >= static_cast<std::int32_t>(devices.size())) return 1;
    *deviceIndex = 0;
    std::int32_t matches = 0;
    for (const auto& descriptor : DeviceManager::Instance().Devices()) {
      std::string name = descriptor->ModelName();
      if (const auto service = name.find("-Service"); service != std::string::npos) name.resize(service);
      std::int32_t type = LookUpModel(Wide(name));
      // A QZ430M whose mark cannot be read (held open as a ZRM800, say) counts as neither.
      if (!CheckForPrototype(static_cast<std::uint32_t>(*deviceIndex), type, true)) type = kModelUnknown;
      if (type == wanted) {
        if (matches == cameraIndex) return 0;
        ++matches;
      }
      ++*deviceIndex;
    }
    return 1;
  } catch (const std::exception& e) {
    Log("CheckCamera", e);
    return 1;
  }
}

std::int32_t Hidden::InitCamera(std::uint32_t deviceIndex, std::int32_t wanted) {
  try {
    modelType = wanted;
    const auto devices = UpdatedDevices();
    if (devices.empty() || deviceIndex >= devices.size()) return 1;
    const auto descriptor = devices[deviceIndex];
    device = descriptor->OpenDevice(vision::core::DeviceAccessType::Control);
    SetOpeningDevice(descriptor->Key());  // connected only once bring-up is through
    if (descriptor->ModelName().find("-Service") != std::string::npos) RestartInRuntimeMode(deviceIndex);
    const auto maps = device->RemoteDevice()->NodeMaps();
    if (maps.empty()) throw vision::core::NotAvailableException("The camera has no node map.");
    remoteNodeMap = maps.front();

    std::string text;
    GetStringValue("DeviceManufacturerInfo", &text);
    manufacturerInfo = Wide(text);
    std::int32_t type = LookUpModel(manufacturerInfo);
    if (!CheckForPrototype(deviceIndex, type, false) || type != wanted) return 1;
    std::int64_t limit = 0;
    if (FindThroughputLimit(1, &limit)) {
      IntegerRange range;
      GetIntegerRange("DeviceLinkThroughputLimit", &range);
    }
    parentInterface = device->ParentInterface();
    parentSystem = parentInterface->ParentSystem();
    const auto systemMaps = parentSystem->NodeMaps();
    if (systemMaps.empty()) throw vision::core::NotAvailableException("The system has no node map.");
    systemNodeMap = systemMaps.front();
    OpenFirstDataStream();
    ReleaseStreamLock();

    const ModelDescription& model = *modelDescription;
    BuildBitDepthTable();
    WritePixelFormat(model.defaultBitDepth);
    GetStringValue("DeviceSerialNumber", &text);
    if (text.size() < 2) throw vision::core::InvalidArgumentException("The serial number \"" + text + "\" is too short.");
    serialNumber = Wide(text);
    shortSerialNumber = serialNumber.substr(2);
    GetSystemStringValue("DriverVersionReg", &text);
    driverVersion = Wide(text);
    GetStringValue("DeviceFirmwareVersion", &text);
    firmwareVersion = Wide(text);
    if (!QueryCameraApiVersion(cameraApiVersion)) return 1;

    auto& map = Remote();
    ledAvailable = map.HasNode("LEDSelector") && map.HasNode("LEDTriggerSource");
    exposureEndEvents =
        map.HasNode("EventSelector") && map.HasNode("EventNotification") && map.HasNode("EventExposureEnd");
    userSetResetsGeometry = !map.HasNode("UserSetFeatureSelector");
    hasBlackLevel = map.HasNode("BlackLevel") && model.blackLevel >= 0;
    WriteTriggerMode(false);
    GetIntegerValue("SensorWidth", &sensorWidth);
    GetIntegerValue("SensorHeight", &sensorHeight);
    GetFloatValue("SensorPixelWidth", &pixelWidthUm);
    GetFloatValue("SensorPixelHeight", &pixelHeightUm);
    if (!IsBinningAvailable()) WriteSubsampling(1);
    WriteBinning(1);
    WriteSubsampling(1);
    aoi[0] = aoi[1] = 0;
    aoi[2] = sensorWidth;
    aoi[3] = sensorHeight;
    if (model.longExposureSupported) {
      DisableUserSetRoi();
      if (!SetLongExposureMode(0)) return 1;
    }
    SetEnumValue("GainSelector", "EnumEntry_GainSelector_AnalogAll");
    if (map.HasNode("ADCGainCorrection")) {
      bool correction = false;
      GetBooleanValue("ADCGainCorrection", &correction);
      if (correction) SetBooleanValue("ADCGainCorrection", false);
    }
    ResetGainSelectors(model.defaultGain);
    GetFloatRange("Gain", &gainRange);
    WriteBlackLevel(model.blackLevel);
    if (model.longExposureSupported && !SetLongExposureMode(0)) return 1;
    ReadExposureLimits(0);
    if (model.longExposureSupported) {
      if (!SetLongExposureMode(1)) return 1;
      ReadExposureLimits(1);
      if (!SetLongExposureMode(0)) return 1;
    }
    WriteFrameRateTarget(100.0);
    WriteBinning(1);
    WriteSubsampling(1);
    if (!FindBitDepthEntry(static_cast<std::int32_t>(bitDepth), &pixelFormatCode, &mirrored)) return 1;
    WriteAOI(0, 0, sensorWidth, sensorHeight);
    if (model.hotPixelMethod == 1 && model.hotPixelSensitivity >= 1 && model.hotPixelSensitivity <= 5)
      hotPixelCorrector.SetSensitivity(static_cast<std::int32_t>(model.hotPixelSensitivity));
    bufferPool = MakeBufferPool(std::max<std::uint64_t>(4, dataStream->NumBuffersAnnouncedMinRequired()), sensorWidth,
                                sensorHeight);
    SetConnectedDevice(descriptor->Key());
    return 0;
  } catch (const std::exception& e) {
    Log("InitCamera", e);
    return 1;
  }
}

void Hidden::ExitCamera() {
  try {
    // A camera that does not answer (or has gone) is only let go; one that fails to leave its long
    // exposure is not put back either.
    if (remoteNodeMap && Answering()) {
      if (modelDescription->longExposureSupported && !SetLongExposureMode(0))
        throw vision::core::InternalErrorException("The camera did not leave its long exposure.");
      if (!IsBinningAvailable()) WriteSubsampling(1);
      WriteBinning(1);
      WriteSubsampling(1);
      WriteAOI(0, 0, sensorWidth, sensorHeight);
    }
  } catch (const std::exception& e) {
    Log("ExitCamera", e);
  }
  // A camera that refuses to be put back (one refused before its sensor size
  // was read, say) is closed all the same, or no later bring-up could open it.
  try {
    remoteNodeMap.reset();
    systemNodeMap.reset();
    // A camera that does not answer is asked nothing more: its device goes first and closes the
    // stream with it, within the producer's bound, where the stream's own close would stop it
    // first and wait for the camera again.
    if (!Answering()) device.reset();
    SetDataStream(nullptr);
    device.reset();
    parentInterface.reset();
    parentSystem.reset();
    bufferPool.clear();
    started = false;  // its stream closed with it
    ClearConnectedDevice();
  } catch (const std::exception& e) {
    Log("ExitCamera", e);
  }
}

// A camera whose last stop went unanswered is still acquiring, its transport parameters locked
// against the format and region bring-up writes: it is stopped and they are unlocked first.
void Hidden::ReleaseStreamLock() {
  auto& map = Remote();
  if (!map.HasNode("TLParamsLocked")) return;
  std::int64_t locked = 0;
  GetIntegerValue("TLParamsLocked", &locked);
  if (locked == 0) return;
  if (map.HasNode("AcquisitionAbort")) ExecuteCommand("AcquisitionAbort", true);
  SetIntegerValue("TLParamsLocked", std::int64_t{0});
}

bool Hidden::CheckRequiredBusSpeed() {
  // A camera that stopped answering the exposure-end worker's set-up fails the check unasked, as
  // one that does not answer the read would.
  if (!Answering()) return false;
  try {
    std::int64_t speed = 0;
    GetIntegerValue("DeviceLinkSpeed", &speed);
    return speed > 499999999;
  } catch (const std::exception& e) {
    Log("CheckRequiredBusSpeed", e);
    return false;
  }
}

void Hidden::RestartInRuntimeMode(std::uint32_t deviceIndex) {
  const size_t count = DeviceManager::Instance().Devices().size();
  const auto maps = device->RemoteDevice()->NodeMaps();
  if (maps.empty()) throw vision::core::NotAvailableException("The camera has no node map.");
  remoteNodeMap = maps.front();
  SetEnumValue("BootOptions", "EnumEntry_BootOptions_Runtime");
  ExecuteCommand("DeviceReset", true);
  remoteNodeMap.reset();
  device.reset();
  // The camera leaves and comes back with its runtime firmware; it may never come back.
  const auto deadline = std::chrono::steady_clock::now() + restartTimeout;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (UpdatedDevices().size() == count) break;
    if (std::chrono::steady_clock::now() >= deadline)
      throw vision::core::TimeoutException("The camera did not come back in its runtime firmware.");
  }
  const auto descriptor = DeviceManager::Instance().Devices().at(deviceIndex);
  device = descriptor->OpenDevice(vision::core::DeviceAccessType::Control);
  SetOpeningDevice(descriptor->Key());
}

void Hidden::BuildBitDepthTable() {
  bitDepthTable.clear();
  std::vector<std::shared_ptr<vision::core::nodes::EnumerationEntryNode>> entries;
  GetAvailableEnumEntries("PixelFormat", &entries);
  const bool mono = modelDescription->monochrome != 0;
  for (const auto& entry : entries) {
    const std::string name = vision::core::nodes::GetNodeName(entry->Handle());
    const auto at = name.find(mono ? "Mono" : "Bayer");
    if (at == std::string::npos) continue;
    const std::string kind = name.substr(at, mono ? 4 : 7);
    std::string digits = name.substr(std::min(name.size(), at + kind.size()));
    const std::int32_t depth = std::atoi(digits.c_str());
    if (depth >= 10) {
      // Only the packed forms: two digits followed by p, or by g and more.
      if (digits.size() < 3 || (digits[2] != 'g' && digits[2] != 'p')) continue;
      digits.resize(2);
    } else {
      digits.resize(std::min<size_t>(digits.size(), 1));
    }
    const std::string unpacked = kind + digits;
    const auto code = pixelFormatCodeTable.find(unpacked);
    bitDepthTable.push_back({depth, name, code == pixelFormatCodeTable.end() ? 0u : code->second,
                             unpacked.find("GR") != std::string::npos});
  }
}

bool Hidden::IsBinningAvailable() {
  auto& map = Remote();
  if (!map.HasNode("BinningHorizontal")) return false;
  // The access status reads the camera (the binning's lock).
  bool available = false;
  Exchanged([&] { available = static_cast<std::int32_t>(map.FindNode("BinningHorizontal")->AccessStatus()) == 4; });
  return available;
}

}  // namespace kvi::cdk
