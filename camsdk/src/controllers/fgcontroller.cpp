#include "controllers/fgcontroller.h"

#include <cstring>

#include "boardlayer/VirtualCamera.h"
#include "entry/errorconverterqz.h"
#include "entry/sdkframe.h"

namespace {

constexpr uint64_t pack(int32_t last, int32_t detail) {
  return static_cast<uint64_t>(static_cast<uint32_t>(last)) << 32 | static_cast<uint32_t>(detail);
}

}  // namespace

CFgController::CFgController(void** parts)
    : m_pBoard(parts ? static_cast<CVirtualCamera*>(parts[kPartBoard]) : nullptr),
      m_pConverter(parts ? static_cast<CCoordinatesConverterQZ*>(parts[kPartConverter]) : nullptr),
      m_pErrorConverter(parts ? static_cast<CErrorConverterQZ*>(parts[kPartErrorConverter]) : nullptr),
      m_errorPair(pack(kCAM_NO_ERROR, kCAM_DETAIL_NONE)) {
  MemoryLVCondition();
}

CFgController::~CFgController() = default;

uint64_t CFgController::RoundDiv(uint64_t a, uint64_t b) {
  if (b == 0) return 0;
  return a / b + (a % b >= b / 2 ? 1 : 0);
}

void CFgController::SetError(tagCAM_ERROR error) { m_errorPair = pack(error, kCAM_DETAIL_NONE); }

void CFgController::ConvertCameraBoardFuncError(int32_t result) {
  tagCAM_ERROR last = kCAM_API_INTERNAL_ERROR, detail = kCAM_DETAIL_NONE;
  if (m_pErrorConverter) {
    m_pErrorConverter->ConvertCameraBoardFuncError(result, &last, &detail);
  } else {
    CErrorConverterQZ plain(nullptr, nullptr);
    plain.ConvertCameraBoardFuncError(result, &last, &detail);
  }
  m_errorPair = pack(last, detail);
}

int CFgController::CopyLastError(tagCAM_ERROR* last) const {
  if (last) *last = static_cast<tagCAM_ERROR>(static_cast<int32_t>(m_errorPair.load() >> 32));
  return 1;
}

int CFgController::CopyDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) const {
  const uint64_t pair = m_errorPair.load();
  if (last) *last = static_cast<tagCAM_ERROR>(static_cast<int32_t>(pair >> 32));
  if (detail) *detail = static_cast<tagCAM_ERROR>(static_cast<int32_t>(pair & 0xFFFFFFFFu));
  return 1;
}

int CFgController::MemoryLVCondition() {
  if (!m_pConverter) return 1;
  long width = 0, height = 0, x = 0, y = 0;
  m_pConverter->GetLVImageSize(&width, &height, &m_stLVCondition.imageSize);
  m_pConverter->GetLVZoom(&x, &y, &m_stLVCondition.zoomValue);
  m_pConverter->GetLVOrientation(&m_stLVCondition.orientation);
  m_stLVCondition.width = static_cast<int32_t>(width);
  m_stLVCondition.height = static_cast<int32_t>(height);
  m_stLVCondition.zoomX = static_cast<int32_t>(x);
  m_stLVCondition.zoomY = static_cast<int32_t>(y);
  return 1;
}

bool CFgController::WriteParam(int id, uint16_t* words, long bytes) {
  // A head known lost is asked nothing more: the write fails at once with its loss.
  const tagMALRESULT r = HeadKnownLost(m_pErrorConverter)
                             ? MAL_ERR_TIMEOUT
                             : m_pBoard->SetCameraParam(static_cast<tagE_PRMID>(id), words, bytes);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

bool CFgController::ReadParam(int id, uint16_t* words, long bytes) {
  long size = bytes;
  const tagMALRESULT r = HeadKnownLost(m_pErrorConverter)
                             ? MAL_ERR_TIMEOUT
                             : m_pBoard->GetCameraParam(static_cast<tagE_PRMID>(id), words, &size);
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

bool CFgController::SensorArea(const tagCAM_RECTANGLE_EX* region, int noOrientation, uint16_t words[4]) {
  tagCAM_CCD_REGION sensor{};
  if (!m_pConverter || !m_pConverter->ConvertToCCDCoordinates(region, &sensor, noOrientation)) return false;
  words[0] = static_cast<uint16_t>(sensor.x);
  words[1] = static_cast<uint16_t>(sensor.y);
  words[2] = static_cast<uint16_t>(sensor.width);
  words[3] = static_cast<uint16_t>(sensor.height);
  return true;
}

tagCAM_RECTANGLE_EX CFgController::RegionOrFull(const tagCAM_RECTANGLE_EX* region) {
  if (region) return *region;
  tagCAM_RECTANGLE_EX full{};
  if (m_pConverter) m_pConverter->GetMovieFullRegion(&full);
  return full;
}

void CFgController::TraceArea(const char* format, const uint16_t area[4]) {
  OutputDebugLogFormatA(format, area[0], area[1], area[2], area[3]);
}

bool CFgController::SameArea(const uint16_t a[4], const uint16_t b[4]) { return std::memcmp(a, b, 8) == 0; }

void CFgController::CopyArea(uint16_t* to, const uint16_t from[4]) { std::memcpy(to, from, 8); }
