// The mode builder: every model's mode table, measured on the camera after
// bring-up, with the model's template values, capabilities and default settings.
#include <cmath>
#include <cstring>

#include "model_modes.h"

namespace kvi::cdk {

namespace {

struct ModeDefinition {
  const wchar_t* name;
  std::uint16_t areaWidth, areaHeight, areaX, areaY, bitDepth, binning;
  std::int32_t subsampling;
  double frameRateLimit;
  std::int32_t modeGroup, modeVariant;
  std::uint16_t imageWidth, imageHeight;  // 0: the area's size
};

const std::vector<ModeDefinition>& ModeTable(std::int32_t type) {
  static const std::vector<ModeDefinition> zrm800{
      {L"Full resolution", 3088, 2076, 0, 0, 12, 1, 1, 30.0, 1, 1, 3088, 2076},
      {L"Square 1:1", 2072, 2072, 504, 2, 12, 1, 1, 45.0, 4, 2, 2072, 2072},
      {L"2x2 Binning", 1544, 1038, 0, 0, 12, 2, 1, -1.0, 3, 1, 1544, 1038},
      {L"2x2 subsampling", 1544, 1038, 0, 0, 12, 1, 2, -1.0, 2, 1, 1544, 1038},
      {L"Full-HD", 2880, 1620, 104, 228, 12, 1, 1, 42.0, 6, 3, 1920, 1080}};
  static const std::vector<ModeDefinition> qz430{
      {L"Full resolution", 3088, 2076, 0, 0, 10, 1, 1, 44.0, 1, 1, 3088, 2076},
      {L"Square 1:1", 2072, 2072, 508, 2, 10, 1, 1, -1.0, 4, 2, 2072, 2072},
      {L"2x2 subsampling", 1544, 1038, 0, 0, 10, 1, 2, -1.0, 2, 1, 1544, 1038},
      {L"2x2 Binning", 1544, 1038, 0, 0, 10, 2, 1, -1.0, 3, 1, 1544, 1038},
      {L"Full-HD", 2880, 1620, 104, 228, 10, 1, 1, 62.0, 6, 3, 1920, 1080}};
  static const std::vector<ModeDefinition> qz430m{
      {L"Full resolution", 3088, 2076, 0, 0, 10, 1, 1, 45.0, 1, 1, 3088, 2076},
      {L"Square 1:1", 2072, 2072, 508, 2, 10, 1, 1, -1.0, 4, 2, 2072, 2072},
      {L"2x2 Binning", 1544, 1038, 0, 0, 10, 2, 1, -1.0, 3, 1, 1544, 1038},
      {L"Full-HD", 2880, 1620, 104, 228, 10, 1, 1, 62.0, 6, 3, 1920, 1080}};
  static const std::vector<ModeDefinition> qz460{
      {L"Full resolution", 4104, 2174, 4, 0, 10, 1, 1, 32.0, 1, 1, 0, 0},
      {L"4K", 3840, 2160, 136, 8, 10, 1, 1, -1.0, 5, 2, 0, 0},
      {L"Square 1:1", 2168, 2168, 972, 4, 10, 1, 1, -1.0, 4, 3, 0, 0},
      {L"2x2 subsampling", 2052, 1086, 2, 0, 10, 1, 2, -1.0, 2, 1, 0, 0},
      {L"2x2 Binning", 2052, 1086, 2, 0, 10, 2, 1, -1.0, 3, 1, 0, 0},
      {L"Full-HD (Center Crop)", 1920, 1080, 68, 4, 10, 1, 2, -1.0, 6, 2, 0, 0}};
  static const std::vector<ModeDefinition> rb250{
      {L"Full resolution", 2592, 1944, 0, 0, 10, 1, 1, -1.0, 1, 1, 2160, 1620},
      {L"2x2 subsampling", 1296, 972, 0, 0, 10, 1, 2, -1.0, 7, 1, 1296, 972},
      {L"Full-HD", 2592, 1458, 0, 242, 10, 1, 1, -1.0, 6, 2, 1920, 1080}};
  static const std::vector<ModeDefinition> ks512c{
      {L"Full resolution", 2448, 2048, 0, 0, 12, 1, 1, -1.0, 1, 1, 0, 0}};
  static const std::vector<ModeDefinition> ks524m{
      {L"Full resolution", 4104, 3006, 0, 0, 12, 1, 1, 20.0, 1, 1, 4104, 3006},
      {L"2x2 Binning", 2048, 1502, 0, 0, 12, 2, 1, -1.0, 3, 1, 2048, 1502}};
  static const std::vector<ModeDefinition> none;
  switch (type) {
    case kModelZRM800: return zrm800;
    case kModelQZ430: return qz430;
    case kModelQZ430M: return qz430m;
    case kModelQZ460: return qz460;
    case kModelRB250: return rb250;
    case kModelKS512C: return ks512c;
    case kModelKS524M: return ks524m;
    default: return none;
  }
}

struct Record {
  double defaultValue, minimum, maximum, step;
  std::uint8_t kind;
};
struct ThreeDefaults {
  double first, second, third, minimum, maximum, step;
  std::uint8_t kind;
};

template <typename T>
void Put(std::array<std::uint8_t, ParameterBlockSize>& block, std::size_t offset, const T& value) {
  std::memcpy(block.data() + offset, &value, sizeof value);
}
void PutRecord(std::array<std::uint8_t, ParameterBlockSize>& block, std::size_t offset, const Record& r) {
  Put(block, offset, r.defaultValue);
  Put(block, offset + 8, r.minimum);
  Put(block, offset + 16, r.maximum);
  Put(block, offset + 24, r.step);
  Put(block, offset + 32, r.kind);
}

void FillParameterBlock(std::array<std::uint8_t, ParameterBlockSize>& block, std::int32_t type) {
  const bool mono = type == kModelZRM800 || type == kModelKS524M;
  const std::uint32_t mask = type == kModelZRM800 || type == kModelKS524M ? 609 : type == kModelQZ430M ? 625 : 7921;
  Put(block, 0, mask);
  PutRecord(block, 24, {1.0, 0.2, 5.0, 0.001, 3});
  ThreeDefaults three{1.0, 1.0, 1.0, 1.0, 10.0, 0.01, 2};
  switch (type) {
    case kModelQZ430: three.first = 2.34, three.third = 1.56; break;
    case kModelQZ460: three.first = 2.0, three.third = 1.75; break;
    case kModelRB250: three.first = 1.47, three.third = 1.5; break;
    case kModelKS512C: three.first = 1.33, three.third = 2.67; break;
    default: break;
  }
  Put(block, 64, three.first);
  Put(block, 72, three.second);
  Put(block, 80, three.third);
  Put(block, 88, three.minimum);
  Put(block, 96, three.maximum);
  Put(block, 104, three.step);
  Put(block, 112, three.kind);
  PutRecord(block, 120, {1.0, 0.5, 2.0, 0.01, 2});
  if (!mono && type != kModelQZ430M) PutRecord(block, 160, {1.0, 0.0, 3.0, 0.01, 2});
  PutRecord(block, 200, {0.0, -100.0, 100.0, 1.0, 0});
  if (type == kModelQZ430M)
    PutRecord(block, 240, {8.0, 0.0, 40.0, 1.0, 0});
  else if (!mono)
    PutRecord(block, 240, {5.0, 0.0, 20.0, 1.0, 0});
}

std::array<std::uint8_t, 16> ExtendedCapabilityId(std::int32_t type) {
  std::array<std::uint32_t, 4> words{};
  switch (type) {
    case kModelRB250: words = {0x6E11CCF9, 0x3B2ED638, 0x3D0D47EC, 0x547A8AED}; break;
    case kModelQZ430: words = {0x11112693, 0x38904D20, 0xD3AB7EDB, 0x4455C78B}; break;
    case kModelQZ460: words = {0x96753ACF, 0xFA4C8FDA, 0x0B8D9493, 0xDB1E792E}; break;
    case kModelTK340: words = {0x35846A61, 0x6CF1490A, 0xE2FA9D2B, 0x2702964C}; break;
    case kModelKS512C: words = {0x491D6619, 0x5433A897, 0xBED218ED, 0xE7E831BB}; break;
    default: break;
  }
  std::array<std::uint8_t, 16> bytes{};
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

}  // namespace

std::vector<std::pair<double, double>> BuildGainTable(double defaultGain, double maximum, double topFactor) {
  std::vector<std::pair<double, double>> table(101);
  for (int i = 0; i <= 100; ++i)
    table[i] = {defaultGain - 1 + std::exp(std::log(maximum - defaultGain + 1) / 100 * i),
                std::exp(std::log(topFactor) / 100 * i)};
  table[0] = {defaultGain, 1.0};
  table[100] = {maximum, topFactor};
  return table;
}

bool CVRN_CrestCamera::MeasureModeFrameRate(CVRN_CrestMode& mode) {
  // A camera that did not answer is not measured on: each try would wait for it as long again.
  if (!hidden_->Answering()) return false;
  std::uint16_t binningX = 1, binningY = 1;
  mode.GetBinning(&binningX, &binningY);
  if (!hidden_->SetExposureTime(1000.0) || !SetBinning(binningX) || !SetSubsampling(mode.subsampling)) return false;
  // A region the camera refuses still lets it tell the rate; one it does not answer does not.
  if (!SetAOI(mode.sensorAreaX, mode.sensorAreaY, mode.sensorAreaWidth, mode.sensorAreaHeight) &&
      !hidden_->Answering())
    return false;
  double rate = 0;
  if (!hidden_->GetMaxPossibleFrameRate(&rate)) return false;
  if (mode.frameRateLimit < 0.0) mode.frameRateLimit = rate;
  mode.maxFrameRate = rate;
  return true;
}

template <std::int32_t Type>
ResultCode CVRN_CrestCamera::BuildModes() {
  const bool mono = modelDescription_->monochrome != 0;
  const bool colourCapabilities = Type == kModelQZ430 || Type == kModelQZ460 || Type == kModelRB250 || Type == kModelKS512C;
  std::uint16_t sensorWidth = 0, sensorHeight = 0;
  GetSensorSizeImpl(&sensorWidth, &sensorHeight);
  const auto rules = std::make_shared<SharedParams>();
  const auto& table = ModeTable(Type);
  double lastMaxFrameRate = 100.0;  // what a row whose measurement fails reports
  for (std::size_t row = 0; row < table.size(); ++row) {
    const ModeDefinition& d = table[row];
    // A fresh template per row: one row's property 7 never carries over to the next.
    CVRN_CrestMode mode(sharedModeProperties_, {{e_ShutterType, 0}});
    mode.SetColorType(mono ? 1 : 2);
    mode.SetModeKind(2);
    mode.SetSensorArea(sensorWidth, sensorHeight);
    mode.SetSupportedFlagValues(1);
    mode.SetSupportedTriggerModes(3);
    mode.SetPixelFormat(mono ? 1 : 3, static_cast<std::uint16_t>((d.bitDepth + 7) / 8), mono ? 1 : 4, 1);
    FillParameterBlock(mode.ParameterBlock(), Type);
    if (Type != kModelRB250 && !sharedModeProperties_->gainTable.empty())
      mode.SetParameterRange(1, {0.0, static_cast<double>(sharedModeProperties_->gainTable.size() - 1), 1.0, 3});
    const double blackLevel = modelDescription_->blackLevel;
    if (Type == kModelQZ460)
      mode.SetTimingValue(static_cast<std::int32_t>(d.binning * blackLevel * d.binning));
    else if (Type != kModelRB250)
      mode.SetTimingValue(static_cast<std::int32_t>(blackLevel));
    const std::uint16_t imageWidth = d.imageWidth ? d.imageWidth : d.areaWidth;
    const std::uint16_t imageHeight = d.imageHeight ? d.imageHeight : d.areaHeight;
    mode.SetBitDepth(d.bitDepth);
    mode.SetBinning(d.binning, d.binning);
    mode.SetImageSize(imageWidth, imageHeight);
    mode.subsampling = d.subsampling;
    mode.sensorAreaX = d.areaX;
    mode.sensorAreaY = d.areaY;
    mode.frameRateLimit = d.frameRateLimit;
    mode.sensorAreaWidth = d.areaWidth;
    mode.sensorAreaHeight = d.areaHeight;
    mode.modeTableIndex = static_cast<std::int32_t>(row);
    mode.SetName(d.name);
    if (imageWidth * 9 == imageHeight * 16) mode.SetModeProperty(7, 12);
    if (imageWidth == imageHeight) mode.SetModeProperty(7, 15);
    mode.maxFrameRate = lastMaxFrameRate;
    MeasureModeFrameRate(mode);
    // The modes of a camera that stopped answering are not built on: the bring-up fails.
    if (!hidden_->Answering()) return Failed;
    lastMaxFrameRate = mode.maxFrameRate;

    auto created = std::make_shared<CModelMode<Type>>(mode);
    if (d.subsampling > 1) created->SetModeProperty(15, 1);
    created->SetModeProperty(16, d.modeGroup);
    created->SetModeProperty(17, d.modeVariant);
    const ExposureLimitKey key{d.binning, d.binning, d.subsampling, 0};
    const auto& normal = sharedModeProperties_->exposureLimitsNs.at(key);
    if (!modelDescription_->longExposureSupported) {
      created->SetExposureLimits(static_cast<std::uint64_t>(normal[0]), static_cast<std::uint64_t>(normal[1]),
                                 static_cast<std::uint64_t>(normal[2]));
    } else {
      const auto& longer = sharedModeProperties_->exposureLimitsNs.at({d.binning, d.binning, d.subsampling, 1});
      created->SetExposureLimits(static_cast<std::uint64_t>(normal[0]), static_cast<std::uint64_t>(longer[1]),
                                 normal[2] == longer[2] ? static_cast<std::uint64_t>(normal[2]) : NoExposureGrid);
    }
    const BinningParamsKey rulesKey{d.binning, d.binning, static_cast<std::int32_t>(row)};
    auto found = rules->find(rulesKey);
    if (found == rules->end()) {
      BinningHWParams params;
      if (!SetSubsampling(d.subsampling) || (Type != kModelRB250 && !SetBinning(d.binning)) ||
          !GetCurrentBinningHWParams(&params))
        return Failed;
      params.maximumWidth = d.areaWidth;
      params.maximumHeight = d.areaHeight;
      found = rules->emplace(rulesKey, params).first;
    }
    const BinningHWParams& p = found->second;
    created->SetModeProperty(21, p.offsetXIncrement);
    created->SetModeProperty(22, p.offsetYIncrement);
    created->SetModeProperty(23, p.minimumWidth);
    created->SetModeProperty(24, p.minimumHeight);
    created->SetModeProperty(25, p.widthIncrement);
    created->SetModeProperty(26, p.heightIncrement);
    if (colourCapabilities) {
      const auto id = ExtendedCapabilityId(Type);
      created->SetExtendedModeCapabilities(std::make_shared<CExtendedModeCapabilitiesBase>(
          CExtendedModeCapabilitiesBase::DescriptionMap{}, 5, id.data(), 0.0, 0, 0));
    }
    const ShadingDataFormat format{static_cast<std::int32_t>(row), 1, static_cast<std::uint16_t>((d.bitDepth + 7) / 8),
                                   1, d.bitDepth, 0, 1};
    created->SetShadingCorrectionCapabilities(std::make_shared<CShadingCorrectionCapabilitiesBase>(0, &format, 0, 0));
    if (colourCapabilities)
      created->SetWhiteBalanceCapabilities(
          std::make_shared<CWhiteBalanceCapabilitiesBase>(4, std::vector<WhiteBalanceOption>{}));
    if (Type == kModelQZ430M || Type == kModelQZ460) {
      std::array<std::uint8_t, 32> record{};
      const std::uint64_t period = 3000000000ull;
      const std::int32_t values[] = {Type == kModelQZ430M ? 10 : 20, 51, 8, Type == kModelQZ430M ? 16000 : 4048};
      std::memcpy(record.data() + 8, &period, sizeof period);
      std::memcpy(record.data() + 16, values, sizeof values);
      created->SetHotPixelsCorrectionCapabilities(std::make_shared<CHotPixelsCorrectionCapabilitiesBase>(1, record.data()));
    }
    AddMode(created);
  }
  if (table.empty()) return Ok;

  const auto first = GetMode(0);
  std::uint64_t up = 0, down = 0;
  first->RoundExposureUp(10000000, &up);
  first->RoundExposureDown(up, &down);
  const std::uint64_t exposure = up - 10000000ull < 10000000ull - down ? up : down;
  std::uint16_t width = 0, height = 0;
  first->GetImageSize(&width, &height);
  const CamRect region{0, 0, width, height};
  SetCurrentSettings(std::make_shared<CModelSettings<Type>>(*this, 0, exposure, 0.0, &region, rules));
  return Ok;
}

ResultCode CVRN_CrestCamera::OnInitialized() {
  std::lock_guard lock(lock_);  // the modes are measured on the camera
  switch (modelType_) {
    case kModelZRM800: return BuildModes<kModelZRM800>();
    case kModelQZ430: return BuildModes<kModelQZ430>();
    case kModelQZ430M: return BuildModes<kModelQZ430M>();
    case kModelQZ460: return BuildModes<kModelQZ460>();
    case kModelRB250: return BuildModes<kModelRB250>();
    case kModelKS512C: return BuildModes<kModelKS512C>();
    case kModelKS524M: return BuildModes<kModelKS524M>();
    default: return Ok;
  }
}

}  // namespace kvi::cdk
