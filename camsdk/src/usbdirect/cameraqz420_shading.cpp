// CCameraQZ420: the white-balance evaluation of raw sensor frames and the
// shading data the outside shading module computes from them.
#include <cmath>
#include <cstring>

#include "qelpixbase/qelpixbase.h"
#include "qeltessin/qeltessin.h"
#include "usbdirect/cameraqz420.h"
#include "usbdirect/cameraqz420trace.h"

namespace {

// Holds one reference of a module object; the modules' objects come from
// another library, whose type information the vptr check cannot see.
template <class T>
struct Held {
  T* object = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  __attribute__((no_sanitize("vptr"))) ~Held() {
    if (object) object->Release();
  }
};

// The record the shading module takes: the camera's 64 bytes, then the two frame lists.
struct ShadingRecord {
  uint32_t means[4];
  uint32_t sensorWidth, sensorHeight, bits, one;
  uint32_t left, top, width, height;
  uint32_t constant32, constant4;
  uint64_t constant10;
};
static_assert(sizeof(ShadingRecord) == 64);
static_assert(sizeof(QELTESSIN::ShadingCalcParam) == 80);

}  // namespace

tagCAM_RECTANGLE_EX QZ420CentredSquare(uint32_t w, uint32_t h) {
  uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(w * h * 30 / 100)));
  if (side % 2) ++side;
  const int32_t left = static_cast<int32_t>((w - side) / 2), top = static_cast<int32_t>((h - side) / 2);
  return {left, top, left + static_cast<int32_t>(side) - 1, top + static_cast<int32_t>(side) - 1};
}

int CCameraQZ420::GetWBEvaluation(const uint16_t* const* frames, uint32_t count, uint32_t* means) {
  if (!frames || !means || count == 0) return 0;
  const uint32_t w = GetSensorWidth(), h = GetSensorHeight();
  const tagCAM_RECTANGLE_EX square = QZ420CentredSquare(w, h);
  QZ420_TRACE("GetWBEvaluation", "CCameraQZ420::GetWBEvaluation EvaArea Left:%d Top:%d Right:%d Bottom:%d\n",
              square.left, square.top, square.right, square.bottom);
  double total[4] = {};
  for (uint32_t f = 0; f < count; ++f) {
    if (!frames[f]) return 0;
    uint64_t sum[4] = {}, n[4] = {};
    for (int32_t y = square.top; y <= square.bottom; ++y) {
      const uint16_t* row = frames[f] + std::size_t(y) * w;
      for (int32_t x = square.left; x <= square.right; ++x) {
        const int site = (y & 1) * 2 + (x & 1);
        sum[site] += row[x] & 0x0FFF;
        ++n[site];
      }
    }
    for (int s = 0; s < 4; ++s)
      if (n[s]) total[s] += static_cast<double>(sum[s]) / static_cast<double>(n[s]);
  }
  for (int s = 0; s < 4; ++s) means[s] = static_cast<uint32_t>(total[s] / count + 0.5);
  return 1;
}

int CCameraQZ420::GetShadingCalcInfo(void* record, const uint32_t* means) {
  if (!record) return 0;
  ShadingRecord r{};
  if (means) std::memcpy(r.means, means, sizeof r.means);
  r.sensorWidth = GetSensorWidth();
  r.sensorHeight = GetSensorHeight();
  r.bits = 12;
  r.one = 1;
  tagCAM_RECTANGLE_EX area{};
  GetEffectiveArea(&area);
  r.left = static_cast<uint32_t>(area.left);
  r.top = static_cast<uint32_t>(area.top);
  r.width = static_cast<uint32_t>(area.right - area.left + 1);
  r.height = static_cast<uint32_t>(area.bottom - area.top + 1);
  r.constant32 = 32;
  r.constant4 = 4;
  r.constant10 = 10;
  std::memcpy(record, &r, sizeof r);
  return 1;
}

__attribute__((no_sanitize("vptr"))) int CCameraQZ420::CalcShadingDataByModule(const uint16_t* const* frames,
                                                                                uint32_t count, const uint32_t* means,
                                                                                void* destination) {
  if (!frames || count == 0 || !destination) return 0;
  const uint32_t w = GetSensorWidth(), h = GetSensorHeight();
  const std::size_t bytes = std::size_t(w) * h * 2;
  QELTESSIN::ShadingCalcParam param{};
  GetShadingCalcInfo(&param, means);

  Held<qel::IQelService> service;
  Held<QELTESSIN::IShadingCalcCmd> command;
  Held<qel::IQelImageList> frameList, firstList;
  Held<qel::IQelImage> firstOut, secondOut;
  void* made = nullptr;
  if (CreateShadingCalcServiceInstance(&service.object, nullptr, nullptr) != qel::S_OK || !service.object ||
      service.object->CreateCmdInstance(QELTESSIN::IID_IShadingCalcCmd, &made) != qel::S_OK || !made)
    return 0;
  command.object = static_cast<QELTESSIN::IShadingCalcCmd*>(made);
  if (QelPixbase_CreateImageList(&frameList.object) != qel::S_OK || !frameList.object ||
      QelPixbase_CreateImageList(&firstList.object) != qel::S_OK || !firstList.object)
    return 0;
  // 12-bit samples, each in a 16-bit word as the frames hold them.
  for (uint32_t f = 0; f < count; ++f) {
    Held<qel::IQelImage> image;
    if (!frames[f] || QelPixbase_CreateImage(&image.object, qel::kKindSingle, w, h, 16, 1, 12) != qel::S_OK ||
        !image.object || image.object->GetByteCount() < bytes || !image.object->GetData())
      return 0;
    std::memcpy(image.object->GetData(), frames[f], bytes);
    if (frameList.object->Append(image.object) != qel::S_OK) return 0;
  }
  // The frames go in the second list; the first stays empty.
  param.firstFrames = firstList.object;
  param.secondFrames = frameList.object;
  if (command.object->SetParam(&param) != qel::S_OK || command.object->Execute() != qel::S_OK ||
      command.object->GetOutput(&firstOut.object, &secondOut.object) != qel::S_OK)
    return 0;
  qel::IQelImage* result = secondOut.object;
  // Taken only when it holds the whole sensor's samples.
  if (!result || !result->GetData() || result->GetWidth() != w || result->GetHeight() < h ||
      result->GetByteCount() < bytes)
    return 0;
  std::memcpy(destination, result->GetData(), bytes);
  return 1;
}
