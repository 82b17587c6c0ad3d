#include "cdk/mode_base.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kvi::cdk {

namespace {

void putDouble(std::array<std::uint8_t, ParameterBlockSize>& block, std::size_t offset, double value) {
  std::memcpy(block.data() + offset, &value, sizeof value);
}

}  // namespace

CCameraModeBase::CCameraModeBase(const std::vector<std::pair<std::int32_t, std::int32_t>>& properties) {
  for (const auto& [key, value] : properties) properties_.emplace(key, value);  // the first of a key wins
  if (properties_.find(e_ShutterType) == properties_.end())
    throw std::invalid_argument("e_ShutterType must be in list");
  // Default 1.0 of the first parameter entry and the three colour factors.
  for (std::size_t offset : {24u, 64u, 72u, 80u}) putDouble(parameterBlock_, offset, 1.0);
}

ResultCode CCameraModeBase::GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const {
  if (!width || !height) return InvalidArgument;
  std::uint16_t bx = 1, by = 1;
  GetBinning(&bx, &by);
  *width = pixelWidth_ * bx;
  *height = pixelHeight_ * by;
  return Ok;
}

ResultCode CCameraModeBase::GetImageSize(std::uint16_t* width, std::uint16_t* height) const {
  if (!width || !height) return InvalidArgument;
  *width = imageWidth_;
  *height = imageHeight_;
  return Ok;
}

ResultCode CCameraModeBase::GetBinning(std::uint16_t* x, std::uint16_t* y) const {
  if (!x || !y) return InvalidArgument;
  *x = binningX_;
  *y = binningY_;
  return Ok;
}

ResultCode CCameraModeBase::GetExposureLimits(std::uint64_t* minimum, std::uint64_t* maximum,
                                              std::uint64_t* step) const {
  if (!minimum || !maximum || !step) return InvalidArgument;
  *minimum = exposureMin_;
  *maximum = exposureMax_;
  *step = exposureStep_;
  return Ok;
}

ResultCode CCameraModeBase::RoundExposureUp(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  if (exposureStep_ == NoExposureGrid || exposureStep_ == 0) return NotSupported;
  if (value < exposureMin_) {
    *out = exposureMin_;
    return Ok;
  }
  if (value > exposureMax_) {
    *out = exposureMax_;
    return OutOfRange;
  }
  *out = exposureMin_ + ((value - exposureMin_) / exposureStep_ + 1) * exposureStep_;
  return Ok;
}

ResultCode CCameraModeBase::RoundExposureDown(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  if (exposureStep_ == NoExposureGrid || exposureStep_ == 0) return NotSupported;
  if (value > exposureMax_) {
    *out = exposureMax_;
    return Ok;
  }
  if (value < exposureMin_) {
    *out = exposureMin_;
    return OutOfRange;
  }
  const std::uint64_t k = (value - exposureMin_) / exposureStep_;
  if (k == 0) {
    *out = exposureMin_;
    return OutOfRange;
  }
  const std::uint64_t grid = exposureMin_ + k * exposureStep_;
  *out = value == grid ? grid - exposureStep_ : grid;
  return Ok;
}

ResultCode CCameraModeBase::GetRangedValueLimits(std::int64_t* minimum, std::int64_t* maximum,
                                                 std::int64_t* step) const {
  if (!minimum || !maximum || !step) return InvalidArgument;
  *minimum = rangedMin_;
  *maximum = rangedMax_;
  *step = rangedStep_;
  return rangedStep_ <= 0 ? NotSupported : Ok;
}

void CCameraModeBase::SetParameterRange(std::int32_t type, const ParameterRange& range) {
  (type == 2 ? range2_ : range1_) = range;
}

ResultCode CCameraModeBase::GetParameterRange(std::int32_t type, double* minimum, double* maximum, double* step,
                                              std::int32_t* kind) const {
  if (!minimum || !maximum || !step || !kind) return InvalidArgument;
  if (type == 1 || type == 2) {
    const ParameterRange& r = Range(type);
    *minimum = r.minimum;
    *maximum = r.maximum;
    *step = r.step;
    *kind = r.kind;
  } else {
    *minimum = 1.0;
    *maximum = 1.0;
    *step = 0.0;
  }
  return *step > 0.0 ? Ok : NotSupported;
}

ResultCode CCameraModeBase::GetParameterListValue(std::int32_t, double, double* out) const {
  return Unsupported(out);
}

ResultCode CCameraModeBase::GetPixelFormat(std::uint16_t* channels, std::uint16_t* bytesPerChannel,
                                           std::int32_t* format3, std::int32_t* format4) const {
  if (!channels || !bytesPerChannel || !format3 || !format4) return InvalidArgument;
  *channels = channels_;
  *bytesPerChannel = bytesPerChannel_;
  *format3 = format3_;
  *format4 = format4_;
  return Ok;
}

ResultCode CCameraModeBase::GetListedValueEntry(std::uint16_t index, std::int32_t* value, std::int32_t* extra) const {
  if (!value || !extra) return InvalidArgument;
  if (index >= listedValues_.size()) return OutOfRange;
  *value = listedValues_[index].first;
  *extra = listedValues_[index].second;
  return Ok;
}

ResultCode CCameraModeBase::GetName(std::size_t* size, wchar_t* buffer) const {
  if (!size) return InvalidArgument;
  const std::size_t needed = (name_.size() + 1) * sizeof(wchar_t);
  const std::size_t capacity = *size;
  *size = needed;
  if (buffer == nullptr || capacity <= needed) return BufferTooSmall;
  std::copy(name_.c_str(), name_.c_str() + name_.size() + 1, buffer);
  return Ok;
}

ResultCode CCameraModeBase::GetParameterBlock(std::uint8_t* block) const {
  if (!block) return InvalidArgument;
  std::memcpy(block, parameterBlock_.data(), parameterBlock_.size());
  return Ok;
}

bool CCameraModeBase::GetModeProperty(std::int32_t key, std::int32_t* value) const {
  if (!value) return false;
  const auto it = properties_.find(key);
  if (it == properties_.end()) return false;
  *value = it->second;
  return true;
}

ResultCode CCameraModeBase::GetTimingValue(std::int32_t* out) const {
  if (!out) return InvalidArgument;
  *out = timingValue_;
  return Ok;
}

// ---------------------------------------------------------------- capabilities

ResultCode CWhiteBalanceCapabilitiesBase::GetWhiteBalanceOption(std::uint16_t index, std::int32_t* language,
                                                                std::uint16_t* value, std::size_t* length,
                                                                wchar_t* buffer) const {
  if (!language || !value || !length) return InvalidArgument;
  if ((flags_ & 1) == 0 || index >= options_.size()) return OutOfRange;
  const WhiteBalanceOption& option = options_[index];
  *value = option.value;
  auto name = option.names.find(*language);
  if (name == option.names.end()) {
    *language = 1033;
    name = option.names.find(1033);
    if (name == option.names.end()) return Failed;
  }
  if (buffer == nullptr) {
    *length = name->second.size() + 1;
    return BufferTooSmall;
  }
  if (*length == 0) return Ok;
  const std::size_t count = std::min(name->second.size(), *length - 1);
  std::copy_n(name->second.c_str(), count, buffer);
  buffer[count] = L'\0';
  return Ok;
}

CShadingCorrectionCapabilitiesBase::CShadingCorrectionCapabilitiesBase(std::int32_t capability,
                                                                       const ShadingDataFormat* format,
                                                                       std::int32_t valueC, std::int32_t valueD)
    : capability_(capability), format_(format ? *format : ShadingDataFormat{}), valueC_(valueC), valueD_(valueD) {}

ResultCode CShadingCorrectionCapabilitiesBase::GetFormatKind(std::int32_t* kind) const {
  if (!kind) return InvalidArgument;
  *kind = format_.formatKind;
  return Ok;
}

ResultCode CShadingCorrectionCapabilitiesBase::GetDataFormat(std::uint16_t* channels, std::uint16_t* bytesPerChannel,
                                                             std::int32_t* formatA, std::int32_t* formatB,
                                                             std::uint16_t* bitsPerChannel) const {
  if (!channels || !bytesPerChannel || !formatA || !formatB || !bitsPerChannel) return InvalidArgument;
  *channels = format_.channels;
  *bytesPerChannel = format_.bytesPerChannel;
  *formatA = format_.formatA;
  *formatB = format_.formatB;
  *bitsPerChannel = format_.bitsPerChannel;
  return Ok;
}

ResultCode CShadingCorrectionCapabilitiesBase::GetValueC(std::int32_t* value) const {
  if (!value) return InvalidArgument;
  if (valueC_ == 0) return NotSupported;
  *value = valueC_;
  return Ok;
}

ResultCode CShadingCorrectionCapabilitiesBase::GetValueD(bool* value) const {
  if (!value) return InvalidArgument;
  if (valueC_ == 0) return NotSupported;
  *value = (valueD_ & 0xff) != 0;
  return Ok;
}

CHotPixelsCorrectionCapabilitiesBase::CHotPixelsCorrectionCapabilitiesBase(std::int32_t capability,
                                                                           const std::uint8_t* record)
    : capability_(capability) {
  if (record) std::memcpy(record_.data(), record, record_.size());
}

ResultCode CHotPixelsCorrectionCapabilitiesBase::GetFirstRecordValue(std::int32_t* value) const {
  if (!value) return InvalidArgument;
  std::memcpy(value, record_.data(), sizeof *value);
  return Ok;
}

std::vector<std::uint8_t> CHotPixelsCorrectionCapabilitiesBase::GetRecord() const {
  return {record_.begin(), record_.end()};
}

CExtendedModeCapabilitiesBase::CExtendedModeCapabilitiesBase(const DescriptionMap& descriptions, std::int32_t valueE,
                                                             const std::uint8_t* block16, double valueF,
                                                             std::int32_t valueG, std::int32_t valueH)
    : descriptions_(descriptions), valueE_(valueE), valueF_(valueF), valueG_(valueG), valueH_(valueH) {
  if (block16) std::memcpy(block_.data(), block16, block_.size());
}

CExtendedModeCapabilitiesBase::CExtendedModeCapabilitiesBase(double valueF, std::int32_t valueG, std::int32_t valueE,
                                                             const std::uint8_t* block16, std::int32_t valueH)
    : CExtendedModeCapabilitiesBase(DescriptionMap{}, valueE, block16, valueF, valueG, valueH) {}

namespace {

ResultCode nonZero(std::int32_t stored, std::int32_t* out) {
  if (!out) return InvalidArgument;
  if (stored == 0) return NotSupported;
  *out = stored;
  return Ok;
}

}  // namespace

ResultCode CExtendedModeCapabilitiesBase::GetValueH(std::int32_t* value) const { return nonZero(valueH_, value); }
ResultCode CExtendedModeCapabilitiesBase::GetValueE(std::int32_t* value) const { return nonZero(valueE_, value); }
ResultCode CExtendedModeCapabilitiesBase::GetValueG(std::int32_t* value) const { return nonZero(valueG_, value); }

ResultCode CExtendedModeCapabilitiesBase::GetValueF(double* value) const {
  if (!value) return InvalidArgument;
  if (!(valueF_ > 0.0)) return NotSupported;
  *value = valueF_;
  return Ok;
}

ResultCode CExtendedModeCapabilitiesBase::GetValueBlock(std::uint8_t* block16) const {
  if (!block16) return InvalidArgument;
  std::memcpy(block16, block_.data(), block_.size());
  return Ok;
}

ResultCode CExtendedModeCapabilitiesBase::GetCapabilityIdAt(std::int32_t index, std::int32_t* id) const {
  if (!id) return InvalidArgument;
  if (descriptions_.empty()) return NotSupported;
  if (index < 0 || static_cast<std::size_t>(index) >= descriptions_.size()) return OutOfRange;
  *id = std::next(descriptions_.begin(), index)->first;
  return Ok;
}

IExtendedCapabilityDescription* CExtendedModeCapabilitiesBase::Find(const std::int32_t* id) const {
  if (id == nullptr) return nullptr;
  const auto it = descriptions_.find(*id);
  return it == descriptions_.end() ? nullptr : it->second.get();
}

ResultCode CExtendedModeCapabilitiesBase::IsCapabilitySupported(const std::int32_t* id, void* argument) const {
  IExtendedCapabilityDescription* d = Find(id);
  return d ? d->Invoke(1, argument, nullptr) : Ok;
}

ResultCode CExtendedModeCapabilitiesBase::Forward(const std::int32_t* id, int operation, void* first,
                                                  void* second) const {
  IExtendedCapabilityDescription* d = Find(id);
  return d ? d->Invoke(operation, first, second) : NotSupported;
}

ResultCode CExtendedModeCapabilitiesBase::QueryCapability(int slot, const std::int32_t* id, void* first,
                                                          void* second) const {
  using Query = ResultCode (CExtendedModeCapabilitiesBase::*)(const std::int32_t*, void*, void*) const;
  static constexpr Query kQueries[] = {
      &CExtendedModeCapabilitiesBase::QueryCapability7,  &CExtendedModeCapabilitiesBase::QueryCapability8,
      &CExtendedModeCapabilitiesBase::QueryCapability9,  &CExtendedModeCapabilitiesBase::QueryCapability10,
      &CExtendedModeCapabilitiesBase::QueryCapability11, &CExtendedModeCapabilitiesBase::QueryCapability12,
      &CExtendedModeCapabilitiesBase::QueryCapability13, &CExtendedModeCapabilitiesBase::QueryCapability14,
      &CExtendedModeCapabilitiesBase::QueryCapability15, &CExtendedModeCapabilitiesBase::QueryCapability16,
      &CExtendedModeCapabilitiesBase::QueryCapability17, &CExtendedModeCapabilitiesBase::QueryCapability18,
      &CExtendedModeCapabilitiesBase::QueryCapability19};
  if (slot >= 7 && slot <= 19) return (this->*kQueries[slot - 7])(id, first, second);
  switch (slot) {
    case 21: return CheckCapability21(id, first);
    case 22: return CheckCapability22(id, first);
    case 23: return CheckCapability23(id, first);
    case 24: return CheckCapability24(id, first);
    default: return NotSupported;
  }
}

}  // namespace kvi::cdk
