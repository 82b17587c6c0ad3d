// The microscope cameras: seven models of one GenICam description over the
// base camera. Their features sit in a register block of their own; what the
// camera does on a write (binning, user sets, file access, a reset) is here.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera.h"

namespace u3vsim {
namespace {

// Feature register offsets from kModelAddress.
enum ModelRegister : std::uint32_t {
  mSensorWidth = 0x00, mSensorHeight = 0x04, mBinningH = 0x08, mBinningV = 0x0C, mDecimationH = 0x10,
  mDecimationV = 0x14, mTriggerSource = 0x18, mTriggerDivider = 0x1C, mTriggerDelay = 0x20, mGainSelector = 0x28,
  mAdcGainCorrection = 0x2C, mGain = 0x30 /* one double per gain selector */, mBlackLevel = 0x40,
  mFrameRateTarget = 0x48, mFrameRateTargetEnable = 0x50, mUserSetSelector = 0x54, mUserSetLoad = 0x58,
  mUserSetFeatureSelector = 0x5C, mUserSetFeatureEnable = 0x60, mBootOptions = 0x64, mDeviceReset = 0x68,
  mLedSelector = 0x6C, mLedTriggerSource = 0x70, mEventSelector = 0x74, mLinkSpeed = 0x78, mThroughputLimit = 0x80,
  mExposureMin = 0x88, mExposureMax = 0x90, mExposureInc = 0x98, mFrameRateMax = 0xA0, mFileSelector = 0xA8,
  mFileOperationSelector = 0xAC, mFileOpenMode = 0xB0, mFileOperationExecute = 0xB4, mFileOperationStatus = 0xB8,
  mFileOpenStatus = 0xBC, mFileAccessOffset = 0xC0, mFileAccessLength = 0xC4, mFileOperationResult = 0xC8,
  mFileSize = 0xCC, mOpenFile = 0xD0 /* the camera's own: which file is open */
};

// Writable fields: offset and size.
constexpr std::pair<std::uint32_t, std::uint32_t> kWritableFields[] = {
    {mBinningH, 0x10},          {mTriggerSource, 0x10}, {mGainSelector, 0x2C}, {mUserSetSelector, 0x24},
    {mThroughputLimit, 8},      {mFileSelector, 0x10},  {mFileAccessOffset, 8}, {kFileBuffer, kFileChunk}};

constexpr std::uint32_t kWidthIncrement = 4, kHeightIncrement = 2, kOffsetIncrement = 2, kMinimumWidth = 16,
                        kMinimumHeight = 8;
constexpr double kBlackLevelMax = 255, kThroughputMin = 1000000, kRateMax = 1000;
enum FileOperation : std::uint32_t { fileOpen, fileClose, fileRead, fileWrite };
enum FileOpenStatus : std::uint32_t { openClosed, openRead, openWrite };
enum FileStatus : std::uint32_t { fileSuccess, fileFailure };

constexpr MicroscopeModel::Range kLongExposure{1000000, 30000000, 10};
constexpr MicroscopeModel kModels[] = {
    // key, model, sensor, pixel, mono, pattern, binning, decimation, normal range, long range, gain, fps,
    // LED, events, ROI user-set feature, ADC gain correction
    {"KS-524M", "TAVREN KS-524", 4104, 3006, 3.45, true, "", 2, 1, {15, 30000000, 1}, nullptr, 24, 21, false, true,
     true, true},
    {"KS-512C", "TAVREN KS-512", 2448, 2048, 3.45, false, "RG", 2, 1, {15, 30000000, 1}, nullptr, 24, 23, false, true,
     true, true},
    {"RB250", "TAVREN RB250", 2592, 1944, 2.2, false, "GR", 1, 2, {20, 2000000, 1}, nullptr, 16, 15, false, false,
     true, false},
    {"QZ460", "TAVREN QZ460", 4108, 2174, 2.9, false, "RG", 2, 2, {10, 20000000, 10}, nullptr, 24, 34, true, true,
     true, false},
    {"QZ430M", "TAVREN QZ430M", 3088, 2076, 2.4, true, "", 2, 2, {10, 10000000, 10}, &kLongExposure, 16, 46, true,
     true, false, false},
    {"QZ430", "TAVREN QZ430", 3088, 2076, 2.4, false, "RG", 2, 2, {10, 10000000, 10}, &kLongExposure, 16, 46, true,
     true, true, false},
    {"ZRM800-CAM-M", "TAVREN ZRM800-CAM-M", 3088, 2076, 2.4, true, "", 2, 2, {25, 10000000, 1}, &kLongExposure, 16,
     32, true, true, true, false},
};

// The model's pixel formats: 8 bits, then 10 and 12 bits unpacked and packed.
XmlWriter::Entries ModelFormats(const MicroscopeModel& m) {
  const std::string kind = m.mono ? "Mono" : std::string("Bayer") + m.pattern;
  XmlWriter::Entries formats;
  for (const char* depth : {"8", "10", "10p", "12", "12p"}) formats.emplace_back(kind + depth, formatValue(kind + depth));
  return formats;
}

template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

const MicroscopeModel* findMicroscope(const std::string& key) {
  for (const auto& m : kModels)
    if (key == m.key) return &m;
  return nullptr;
}

std::string Camera::modelName() const { return profile_.service ? profile_.model + "-Service" : profile_.model; }

std::uint32_t Camera::model32(std::uint32_t offset) const { return load<std::uint32_t>(&model_[offset]); }
void Camera::setModel32(std::uint32_t offset, std::uint32_t value) { std::memcpy(&model_[offset], &value, 4); }
double Camera::modelFloat(std::uint32_t offset) const { return load<double>(&model_[offset]); }
void Camera::setModelFloat(std::uint32_t offset, double value) { std::memcpy(&model_[offset], &value, 8); }

void Camera::buildModelRegisters() {
  const MicroscopeModel& m = *profile_.microscope;
  model_.assign(kModelSize, 0);
  setModel32(mSensorWidth, m.width);
  setModel32(mSensorHeight, m.height);
  for (std::uint32_t r : {mBinningH, mBinningV, mDecimationH, mDecimationV, mTriggerDivider}) setModel32(r, 1);
  setModel32(mAdcGainCorrection, m.adcGainCorrection);
  setModelFloat(mGain, 1.0);
  setModelFloat(mGain + 8, 1.0);
  setModelFloat(mFrameRateTarget, 30.0);
  setModel32(mUserSetFeatureEnable, 1);  // loading a user set resets the region until told otherwise
  setModel32(mBootOptions, profile_.service ? 0 : 1);
  setModel32(mLedTriggerSource, 1);
  const std::uint64_t speed = profile_.linkSpeed ? profile_.linkSpeed : profile_.usb == 3 ? 500000000 : 60000000;
  std::memcpy(&model_[mLinkSpeed], &speed, 8);
  std::memcpy(&model_[mThroughputLimit], &speed, 8);
  setModel32(mFileAccessLength, kFileChunk);
  for (int i = 0; i < 2; ++i) files_[i].assign(profile_.userData[i].begin(), profile_.userData[i].end());
  setModel32(mFileSize, static_cast<std::uint32_t>(files_[0].size()));
  loadUserSet();
}

void Camera::addModelXml(XmlWriter& w) const {
  const MicroscopeModel& m = *profile_.microscope;
  const auto a = [](std::uint32_t offset) { return kModelAddress + offset; };
  const auto f = [](std::uint32_t offset) { return kFeatureAddress + offset; };
  char extra[512];
  w.stringReg("DeviceVendorName", 0x004, 64, "RO");
  w.stringReg("DeviceModelName", 0x044, 64, "RO");
  w.stringReg("DeviceFirmwareVersion", 0x0C4, 64, "RO");
  w.stringReg("DeviceManufacturerInfo", 0x104, 64, "RO");
  w.stringReg("DeviceSerialNumber", 0x144, 64, "RO");
  w.stringReg("DeviceUserID", 0x184, 64, "RW");
  w.intReg("DeviceLinkSpeed", a(mLinkSpeed), 8, "RO");
  std::snprintf(extra, sizeof extra, "<Min>%.0f</Min><pMax>DeviceLinkSpeed</pMax>", kThroughputMin);
  w.intReg("DeviceLinkThroughputLimit", a(mThroughputLimit), 8, "RW", extra);
  w.intReg("SensorWidth", a(mSensorWidth), 4, "RO");
  w.intReg("SensorHeight", a(mSensorHeight), 4, "RO");
  for (const char* name : {"SensorPixelWidth", "SensorPixelHeight"}) {
    w.feature(name);
    w.add("<Float Name=\"%s\" NameSpace=\"Standard\"><ImposedAccessMode>RO</ImposedAccessMode><Value>%g</Value>"
          "<Unit>um</Unit></Float>\n",
          name, m.pixelUm);
  }
  w.intReg("WidthMax", f(fWidthMax), 4, "RO");
  w.intReg("HeightMax", f(fHeightMax), 4, "RO");
  std::snprintf(extra, sizeof extra, "<pIsLocked>TLParamsLocked</pIsLocked><Min>%u</Min><pMax>WidthMax</pMax><Inc>%u</Inc>",
                kMinimumWidth, kWidthIncrement);
  w.intReg("Width", f(fWidth), 4, "RW", extra);
  std::snprintf(extra, sizeof extra, "<pIsLocked>TLParamsLocked</pIsLocked><Min>%u</Min><pMax>HeightMax</pMax><Inc>%u</Inc>",
                kMinimumHeight, kHeightIncrement);
  w.intReg("Height", f(fHeight), 4, "RW", extra);
  std::snprintf(extra, sizeof extra, "<pIsLocked>TLParamsLocked</pIsLocked><Min>0</Min><Inc>%u</Inc>", kOffsetIncrement);
  w.intReg("OffsetX", f(fOffsetX), 4, "RW", extra);
  w.intReg("OffsetY", f(fOffsetY), 4, "RW", extra);
  w.enumReg("PixelFormat", f(fPixelFormat), ModelFormats(m), "RW", "<pIsLocked>TLParamsLocked</pIsLocked>");
  // Binning and decimation exclude each other: one above 1 locks the other.
  for (const auto& [lock, other] : {std::pair{"BinningLocked", "Decimation"}, std::pair{"DecimationLocked", "Binning"}}) {
    w.add("<IntSwissKnife Name=\"%s\"><pVariable Name=\"TL\">TLParamsLocked</pVariable>"
          "<pVariable Name=\"H\">%sHorizontalReg</pVariable><pVariable Name=\"V\">%sVerticalReg</pVariable>"
          "<Formula>(TL &lt;&gt; 0) || (H &gt; 1) || (V &gt; 1)</Formula></IntSwissKnife>\n",
          lock, other, other);
  }
  std::snprintf(extra, sizeof extra, "<pIsLocked>BinningLocked</pIsLocked><Min>1</Min><Max>%u</Max>", m.maxBinning);
  w.intReg("BinningHorizontal", a(mBinningH), 4, "RW", extra);
  w.intReg("BinningVertical", a(mBinningV), 4, "RW", extra);
  std::snprintf(extra, sizeof extra, "<pIsLocked>DecimationLocked</pIsLocked><Min>1</Min><Max>%u</Max>", m.maxDecimation);
  w.intReg("DecimationHorizontal", a(mDecimationH), 4, "RW", extra);
  w.intReg("DecimationVertical", a(mDecimationV), 4, "RW", extra);

  w.enumReg("TriggerMode", f(fTriggerMode), {{"Off", 0}, {"On", 1}});
  w.enumReg("TriggerSource", a(mTriggerSource), {{"Line0", 0}, {"Software", 1}});
  w.floatReg("TriggerDelay", a(mTriggerDelay), "RW", "<Min>0</Min><Max>1000000</Max>");
  w.intReg("TriggerDivider", a(mTriggerDivider), 4, "RW", "<Min>1</Min><Max>255</Max>");
  w.floatReg("ExposureTime", f(fExposureTime), "RW",
             "<pMin>ExposureTimeMinimum</pMin><pMax>ExposureTimeMaximum</pMax><pInc>ExposureTimeIncrement</pInc>");
  for (const auto& [name, offset] : {std::pair{"ExposureTimeMinimum", mExposureMin},
                                     std::pair{"ExposureTimeMaximum", mExposureMax},
                                     std::pair{"ExposureTimeIncrement", mExposureInc}})
    w.floatReg(name, a(offset), "RO");
  w.enumReg("GainSelector", a(mGainSelector), {{"AnalogAll", 0}, {"DigitalAll", 1}});
  std::snprintf(extra, sizeof extra, "<Min>1</Min><Max>%g</Max>", m.gainMax);
  w.feature("Gain");
  w.add("<Float Name=\"Gain\" NameSpace=\"Standard\">%s<pValue>GainReg</pValue></Float>\n", extra);
  w.reg("FloatReg", "Gain", a(mGain), 8, "RW", "", "<pIndex Offset=\"8\">GainSelector</pIndex>");
  w.named(a(mGain), NamedRegister::floating, "Gain");
  w.named(a(mGain + 8), NamedRegister::floating, "Gain");
  if (m.adcGainCorrection) w.boolReg("ADCGainCorrection", a(mAdcGainCorrection));
  std::snprintf(extra, sizeof extra, "<Min>0</Min><Max>%g</Max>", kBlackLevelMax);
  w.floatReg("BlackLevel", a(mBlackLevel), "RW", extra);
  w.floatReg("AcquisitionFrameRate", f(fFrameRate), "RO", "<pMax>AcquisitionFrameRateMaximum</pMax>");
  w.floatReg("AcquisitionFrameRateMaximum", a(mFrameRateMax), "RO");
  std::snprintf(extra, sizeof extra, "<Min>1</Min><Max>%g</Max>", kRateMax);
  w.floatReg("AcquisitionFrameRateTarget", a(mFrameRateTarget), "RW", extra);
  w.boolReg("AcquisitionFrameRateTargetEnable", a(mFrameRateTargetEnable));

  XmlWriter::Entries userSets{{"Default", 0}};
  if (m.longer) userSets.emplace_back("LongExposure", 1);
  w.enumReg("UserSetSelector", a(mUserSetSelector), userSets);
  w.command("UserSetLoad", a(mUserSetLoad));
  if (m.roiFeature) {
    w.enumReg("UserSetFeatureSelector", a(mUserSetFeatureSelector), {{"Roi", 0}});
    w.boolReg("UserSetFeatureEnable", a(mUserSetFeatureEnable));
  }
  w.enumReg("BootOptions", a(mBootOptions), {{"Service", 0}, {"Runtime", 1}});
  w.command("DeviceReset", a(mDeviceReset));
  if (m.led) {
    w.enumReg("LEDSelector", a(mLedSelector), {{"LEDStatus", 0}});
    w.enumReg("LEDTriggerSource", a(mLedTriggerSource),
              {{"Off", 0}, {"CameraStatus", 1}, {"BlinkingSlow", 2}, {"BlinkingFast", 3}});
  }
  if (m.events) {
    w.enumReg("EventSelector", a(mEventSelector), {{"ExposureEnd", 0}});
    w.enumReg("EventNotification", f(fEventNotification), {{"Off", 0}, {"On", 1}});
    w.feature("EventExposureEnd");
    w.add("<Integer Name=\"EventExposureEnd\" NameSpace=\"Standard\"><ImposedAccessMode>RO</ImposedAccessMode>"
          "<Value>0x%X</Value></Integer>\n",
          kExposureEndEventId);
  }

  w.enumReg("FileSelector", a(mFileSelector), {{"UserData1", 0}, {"UserData2", 1}});
  w.enumReg("FileOperationSelector", a(mFileOperationSelector),
            {{"Open", fileOpen}, {"Close", fileClose}, {"Read", fileRead}, {"Write", fileWrite}});
  w.enumReg("FileOpenMode", a(mFileOpenMode), {{"Read", 0}, {"Write", 1}});
  w.command("FileOperationExecute", a(mFileOperationExecute));
  w.enumReg("FileOperationStatus", a(mFileOperationStatus), {{"Success", fileSuccess}, {"Failure", fileFailure}}, "RO");
  w.enumReg("FileOpenStatus", a(mFileOpenStatus), {{"Close", openClosed}, {"OpenRead", openRead}, {"OpenWrite", openWrite}},
            "RO");
  std::snprintf(extra, sizeof extra, "<Min>0</Min><Max>%u</Max>", kFileCapacity);
  w.intReg("FileAccessOffset", a(mFileAccessOffset), 4, "RW", extra);
  std::snprintf(extra, sizeof extra, "<Min>1</Min><Max>%u</Max>", kFileChunk);
  w.intReg("FileAccessLength", a(mFileAccessLength), 4, "RW", extra);
  w.intReg("FileOperationResult", a(mFileOperationResult), 4, "RO");
  w.intReg("FileSize", a(mFileSize), 4, "RO");
  w.feature("FileAccessBuffer");
  w.add("<Register Name=\"FileAccessBuffer\" NameSpace=\"Standard\"><Address>0x%llX</Address><Length>%u</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></Register>\n",
        static_cast<unsigned long long>(a(kFileBuffer)), kFileChunk);
}

bool Camera::modelWritable(std::uint64_t address, std::size_t size) const {
  for (std::uint64_t b = address; b < address + size; ++b) {
    const std::uint64_t offset = b - kModelAddress;
    bool in = false;
    for (const auto& [from, length] : kWritableFields) in = in || (offset >= from && offset < from + length);
    if (!in) return false;
  }
  return true;
}

// Values the camera refuses, beyond what its description tells the host.
std::uint16_t Camera::checkModelWrite(std::uint64_t address, const std::uint8_t* data, std::size_t size) {
  constexpr std::uint16_t kInvalidParameter = 0x8002, kAccessDenied = 0x8006;
  const MicroscopeModel& m = *profile_.microscope;
  const auto it = named_.find(address);
  if (it == named_.end()) return 0;
  const NamedRegister& r = it->second;
  if (r.kind == NamedRegister::enumeration && size == 4) {
    const std::uint32_t value = load<std::uint32_t>(data);
    const bool known = std::any_of(r.entries.begin(), r.entries.end(), [&](const auto& e) { return e.second == value; });
    if (!known) return kInvalidParameter;
  }
  const std::uint64_t offset = address - kModelAddress;
  if (address >= kModelAddress && size == 4 && (offset == mBinningH || offset == mBinningV || offset == mDecimationH ||
                                                offset == mDecimationV)) {
    const std::uint32_t value = load<std::uint32_t>(data);
    const bool binning = offset == mBinningH || offset == mBinningV;
    const std::uint32_t limit = binning ? m.maxBinning : m.maxDecimation;
    if (value < 1 || value > limit) return kInvalidParameter;
    const bool otherActive = binning ? model32(mDecimationH) > 1 || model32(mDecimationV) > 1
                                     : model32(mBinningH) > 1 || model32(mBinningV) > 1;
    if ((otherActive || reg32(kFeatureAddress + fTLParamsLocked)) && value != model32(static_cast<std::uint32_t>(offset)))
      return kAccessDenied;
  }
  const auto inRange = [&](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
  if (size == 8 && r.kind == NamedRegister::floating) {
    const double v = load<double>(data);
    if (address == kFeatureAddress + fExposureTime && !inRange(v, modelFloat(mExposureMin), modelFloat(mExposureMax)))
      return kInvalidParameter;
    if (r.name == "Gain" && !inRange(v, 1.0, m.gainMax)) return kInvalidParameter;
    if (r.name == "BlackLevel" && !inRange(v, 0.0, kBlackLevelMax)) return kInvalidParameter;
    if (r.name == "AcquisitionFrameRateTarget" && !inRange(v, 1.0, kRateMax)) return kInvalidParameter;
  }
  if (offset == mThroughputLimit && size == 8) {
    const std::uint64_t v = load<std::uint64_t>(data);
    if (v < kThroughputMin || v > load<std::uint64_t>(&model_[mLinkSpeed])) return kInvalidParameter;
  }
  if (offset == mFileAccessLength && size == 4 && (load<std::uint32_t>(data) < 1 || load<std::uint32_t>(data) > kFileChunk))
    return kInvalidParameter;
  const std::uint64_t geometry = kFeatureAddress + fWidth;
  if (address >= geometry && address + size <= geometry + 0x10 && size == 4) {
    const std::uint32_t v = load<std::uint32_t>(data);
    const std::uint32_t increment = address == geometry ? kWidthIncrement
                                    : address == geometry + 4 ? kHeightIncrement
                                                               : kOffsetIncrement;
    if (v % increment) return kInvalidParameter;
  }
  return 0;
}

void Camera::logFeatureWrite(std::uint64_t address, std::size_t size) {
  const auto it = named_.find(address);
  if (it == named_.end()) return;
  const NamedRegister& r = it->second;
  bool writable = false;
  const std::uint8_t* p = regionBytes(address, size, &writable);
  std::uint64_t raw = 0;
  std::memcpy(&raw, p, std::min<std::size_t>(size, 8));
  char line[160];
  switch (r.kind) {
    case NamedRegister::integer: std::snprintf(line, sizeof line, "SET %s=%llu\n", r.name.c_str(), static_cast<unsigned long long>(raw)); break;
    case NamedRegister::boolean: std::snprintf(line, sizeof line, "SET %s=%u\n", r.name.c_str(), raw ? 1u : 0u); break;
    case NamedRegister::floating: std::snprintf(line, sizeof line, "SET %s=%.10g\n", r.name.c_str(), load<double>(p)); break;
    case NamedRegister::command: std::snprintf(line, sizeof line, "EXEC %s\n", r.name.c_str()); break;
    case NamedRegister::text: std::snprintf(line, sizeof line, "SET %s\n", r.name.c_str()); break;
    case NamedRegister::enumeration: {
      std::string entry = std::to_string(raw);
      for (const auto& [name, value] : r.entries)
        if (value == raw) entry = name;
      std::snprintf(line, sizeof line, "SET %s=%s\n", r.name.c_str(), entry.c_str());
      break;
    }
  }
  appendToLog(log_, line);
}

void Camera::modelAfterWrite(std::uint64_t address, std::size_t size) {
  auto hit = [&](std::uint32_t offset) { return address <= kModelAddress + offset && kModelAddress + offset < address + size; };
  auto hitFeature = [&](std::uint32_t offset) {
    return address <= kFeatureAddress + offset && kFeatureAddress + offset < address + size;
  };
  if (hit(mUserSetLoad) && model32(mUserSetLoad)) {
    setModel32(mUserSetLoad, 0);
    loadUserSet();
  }
  if (hit(mDeviceReset) && model32(mDeviceReset)) {
    setModel32(mDeviceReset, 0);
    resetPending_ = true;
    resetRuntime_ = model32(mBootOptions) == 1;
    cv_.notify_all();
  }
  if (hit(mFileOperationExecute) && model32(mFileOperationExecute)) {
    setModel32(mFileOperationExecute, 0);
    fileOperation();
  }
  if (hit(mFileSelector)) setModel32(mFileSize, static_cast<std::uint32_t>(files_[model32(mFileSelector) & 1].size()));
  if (hit(mBinningH) || hit(mBinningV) || hit(mDecimationH) || hit(mDecimationV) || hit(mFrameRateTarget) ||
      hit(mFrameRateTargetEnable) || hitFeature(fHeight))
    updateModelLimits();
}

// WidthMax and HeightMax follow binning and decimation; a change of them
// brings the whole binned sensor back as the region. The frame rate follows
// the lines read and the target.
void Camera::updateModelLimits() {
  const MicroscopeModel& m = *profile_.microscope;
  const std::uint32_t widthMax = m.width / (model32(mBinningH) * model32(mDecimationH));
  const std::uint32_t heightMax = m.height / (model32(mBinningV) * model32(mDecimationV));
  if (widthMax != reg32(kFeatureAddress + fWidthMax) || heightMax != reg32(kFeatureAddress + fHeightMax)) {
    setReg32(kFeatureAddress + fWidthMax, widthMax);
    setReg32(kFeatureAddress + fHeightMax, heightMax);
    resetGeometry();
  }
  const double maximum = std::min(kRateMax, m.fullFps * m.height / std::max<std::uint32_t>(1, reg32(kFeatureAddress + fHeight)));
  double rate = model32(mFrameRateTargetEnable) ? std::min(maximum, modelFloat(mFrameRateTarget)) : maximum;
  if (profile_.rate > 0) rate = std::min(rate, profile_.rate);
  setModelFloat(mFrameRateMax, maximum);
  std::memcpy(&features_[fFrameRate], &rate, 8);
}

void Camera::resetGeometry() {
  setReg32(kFeatureAddress + fOffsetX, 0);
  setReg32(kFeatureAddress + fOffsetY, 0);
  setReg32(kFeatureAddress + fWidth, reg32(kFeatureAddress + fWidthMax) / kWidthIncrement * kWidthIncrement);
  setReg32(kFeatureAddress + fHeight, reg32(kFeatureAddress + fHeightMax) / kHeightIncrement * kHeightIncrement);
  updatePayloadSize();
}

// Loading a user set brings its exposure range and its defaults; the region
// too unless the ROI feature is taken out of the user set.
void Camera::loadUserSet() {
  const MicroscopeModel& m = *profile_.microscope;
  const MicroscopeModel::Range& range = model32(mUserSetSelector) == 1 && m.longer ? *m.longer : m.normal;
  setModelFloat(mExposureMin, range.minimum);
  setModelFloat(mExposureMax, range.maximum);
  setModelFloat(mExposureInc, range.increment);
  double exposure = 0;
  std::memcpy(&exposure, &features_[fExposureTime], 8);
  exposure = std::clamp(exposure, range.minimum, range.maximum);
  std::memcpy(&features_[fExposureTime], &exposure, 8);
  setReg32(kFeatureAddress + fTriggerMode, 0);
  exposures_.clear();
  setModel32(mTriggerSource, 0);
  setModelFloat(mGain, 1.0);
  setModelFloat(mGain + 8, 1.0);
  setModelFloat(mBlackLevel, 0.0);
  setModel32(mFrameRateTargetEnable, 0);
  setModel32(mAdcGainCorrection, m.adcGainCorrection);
  if (!reg32(kFeatureAddress + fTLParamsLocked)) {
    setReg32(kFeatureAddress + fPixelFormat, ModelFormats(m).front().second);
    if (!m.roiFeature || model32(mUserSetFeatureEnable)) {
      for (std::uint32_t r : {mBinningH, mBinningV, mDecimationH, mDecimationV}) setModel32(r, 1);
      setReg32(kFeatureAddress + fWidthMax, 0);  // forces the whole sensor
    }
  }
  updateModelLimits();
  updatePayloadSize();
}

// One operation of the file-access features on UserData1 or UserData2.
void Camera::fileOperation() {
  const std::uint32_t op = model32(mFileOperationSelector), open = model32(mFileOpenStatus);
  std::vector<std::uint8_t>& file = files_[model32(mOpenFile) & 1];
  const std::uint32_t offset = model32(mFileAccessOffset), length = model32(mFileAccessLength);
  bool ok = false;
  std::uint32_t moved = 0;
  if (op == fileOpen && open == openClosed) {
    const std::uint32_t selected = model32(mFileSelector) & 1;
    setModel32(mOpenFile, selected);
    const bool write = model32(mFileOpenMode) == 1;
    if (write) files_[selected].clear();  // a file opened for writing starts empty
    setModel32(mFileOpenStatus, write ? openWrite : openRead);
    ok = true;
  } else if (op == fileClose && open != openClosed) {
    setModel32(mFileOpenStatus, openClosed);
    ok = true;
  } else if (op == fileRead && open == openRead && length <= kFileChunk) {
    moved = offset < file.size() ? static_cast<std::uint32_t>(std::min<std::size_t>(length, file.size() - offset)) : 0;
    std::memset(&model_[kFileBuffer], 0, kFileChunk);
    if (moved) std::memcpy(&model_[kFileBuffer], file.data() + offset, moved);
    ok = true;
  } else if (op == fileWrite && open == openWrite && length <= kFileChunk &&
             std::uint64_t{offset} + length <= kFileCapacity) {
    if (file.size() < offset + length) file.resize(offset + length, 0);
    std::memcpy(file.data() + offset, &model_[kFileBuffer], length);
    moved = length;
    ok = true;
  }
  setModel32(mFileOperationStatus, ok ? fileSuccess : fileFailure);
  setModel32(mFileOperationResult, moved);
  setModel32(mFileSize, static_cast<std::uint32_t>(files_[model32(mFileSelector) & 1].size()));
}

std::vector<std::uint8_t> Camera::file(int index) {
  std::lock_guard lock(mutex_);
  return index == 1 || index == 2 ? files_[index - 1] : std::vector<std::uint8_t>{};
}

bool Camera::softwareTriggerSource() const { return model32(mTriggerSource) == 1; }

double Camera::currentGain() const { return profile_.microscope ? modelFloat(mGain) : featureFloat(fGain); }

// The stream's link: the profile's, lowered by the camera's throughput limit.
double Camera::linkMegabytes() const {
  if (!profile_.microscope) return profile_.link;
  const std::uint64_t limit = load<std::uint64_t>(&model_[mThroughputLimit]);
  const double limited = static_cast<double>(limit) / 1e6;
  return profile_.link > 0 ? std::min(profile_.link, limited) : limited;
}

}  // namespace u3vsim
