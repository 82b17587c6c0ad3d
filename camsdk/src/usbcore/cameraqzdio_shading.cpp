// CCameraQZDIO: shading tables. The application computes the two tables once
// through the outside shading module from two sets of raw frames and sends
// them to the camera, which corrects shading itself.
#include <cmath>
#include <cstring>

#include "qeltessin/qeltessin.h"
#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

// Geometry entries.
enum { kRawWidth = 0, kRawHeight, kTableWidth, kUnused, kEffWidth, kEffHeight, kFirstRow, kBlack, kBits };

// What a transfer sends: the effective rows of the family's table.
constexpr uint32_t kSendWidth = 4160, kSendHeight = 3008, kSendFirstByte = 83200;

// Holds one reference of a module object; the modules' objects come from
// another library, whose type information the vptr check cannot see.
template <class T>
struct ModuleRef {
  T* object = nullptr;
  ModuleRef() = default;
  ModuleRef(const ModuleRef&) = delete;
  ModuleRef& operator=(const ModuleRef&) = delete;
  __attribute__((no_sanitize("vptr"))) ~ModuleRef() {
    if (object) object->Release();
  }
};

// The four phase levels of the flat frames (above black) in the centre square.
void MeasureLevels(const DioSensorGeometry& g, uint32_t count, void** frames, int32_t levels[4]) {
  const int32_t* v = g.values;
  int32_t side = static_cast<int32_t>(std::sqrt(static_cast<double>(v[kEffWidth]) * v[kEffHeight]) * 0.3);
  if (side % 2 != 0) ++side;
  const int32_t left = (v[kEffWidth] - side) / 2, top = (v[kEffHeight] - side) / 2 + v[kFirstRow];
  double total[4] = {};
  for (uint32_t f = 0; f < count; ++f) {
    const auto* samples = static_cast<const uint16_t*>(frames[f]);
    uint64_t sum[4] = {}, n[4] = {};
    for (int32_t y = top; y < top + side; ++y) {
      const uint16_t* row = samples + static_cast<size_t>(y) * v[kRawWidth];
      for (int32_t x = left; x < left + side; ++x) {
        const int phase = (y & 1) * 2 + (x & 1);
        sum[phase] += row[x] & 0x3FFFu;
        ++n[phase];
      }
    }
    for (int p = 0; p < 4; ++p) total[p] += n[p] ? static_cast<double>(sum[p]) / static_cast<double>(n[p]) : 0.0;
  }
  for (int p = 0; p < 4; ++p)
    levels[p] = static_cast<int32_t>(total[p] / count + 0.5) - v[kBlack];
}

// A list of module images holding copies of the frames (an empty list without frames).
__attribute__((no_sanitize("vptr"))) bool MakeFrameList(const DioSensorGeometry& g, uint32_t count, void** frames,
                                                        qel::IQelImageList** out) {
  if (QelPixbase_CreateImageList(out) != qel::S_OK || !*out) return false;
  const uint64_t bytes = static_cast<uint64_t>(g.values[kRawWidth]) * g.values[kRawHeight] * 2;
  for (uint32_t f = 0; frames && f < count; ++f) {
    ModuleRef<qel::IQelImage> image;
    if (QelPixbase_CreateImage(&image.object, qel::kKindSingle, g.values[kRawWidth], g.values[kRawHeight], 16, 1,
                               g.values[kBits]) != qel::S_OK ||
        !image.object || image.object->GetByteCount() < bytes || !image.object->GetData())
      return false;
    std::memcpy(image.object->GetData(), frames[f], bytes);
    if ((*out)->Append(image.object) != qel::S_OK) return false;
  }
  return true;
}

// The module's output must hold at least the raw frame's rows and columns of
// 16-bit samples before rows of the table are taken from it.
__attribute__((no_sanitize("vptr"))) bool HoldsRawFrame(qel::IQelImage* image, const DioSensorGeometry& g) {
  if (!image || !image->GetData()) return false;
  const uint64_t width = image->GetWidth(), height = image->GetHeight();
  return width >= static_cast<uint64_t>(g.values[kRawWidth]) && height >= static_cast<uint64_t>(g.values[kRawHeight]) &&
         image->GetByteCount() >= width * height * 2;
}

__attribute__((no_sanitize("vptr"))) void CopyTable(qel::IQelImage* image, const DioSensorGeometry& g, void* table) {
  const auto* from = static_cast<const uint16_t*>(image->GetData());
  const size_t pitch = image->GetWidth(), width = static_cast<size_t>(g.values[kTableWidth]);
  auto* to = static_cast<uint16_t*>(table);
  for (int32_t y = 0; y < g.values[kRawHeight]; ++y)
    std::memcpy(to + y * width, from + y * pitch, width * sizeof(uint16_t));
}

}  // namespace

int CCameraQZDIO::GetIPShadingDataSize(int bSynchronized, int32_t* size) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(96, GetState())) return 0;
  if (size == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *size = static_cast<int32_t>(GetShadingDataBytes());
  return 1;
}

__attribute__((no_sanitize("vptr"))) int CCameraQZDIO::CalcIPShadingData(int bSynchronized, uint32_t firstCount,
                                                                          void** firstFrames, uint32_t secondCount,
                                                                          void** secondFrames, void* firstTable,
                                                                          void* secondTable) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(97, GetState())) return 0;
  if (firstTable == nullptr && secondTable == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  // A set with frames must not hide a null frame among them.
  for (const auto& [count, frames] : {std::pair{firstCount, firstFrames}, std::pair{secondCount, secondFrames}})
    for (uint32_t f = 0; frames && f < count; ++f)
      if (frames[f] == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  DioSensorGeometry g{};
  GetSensorGeometry(&g);

  QELTESSIN::ShadingCalcParam param{};
  if (secondFrames && secondCount > 0) MeasureLevels(g, secondCount, secondFrames, param.level);
  param.width = g.values[kRawWidth];
  param.height = g.values[kRawHeight];
  param.significantBits = g.values[kBits];
  param.reserved1 = 1;
  param.firstEffectiveRow = g.values[kFirstRow];
  param.effectiveWidth = g.values[kEffWidth];
  param.effectiveHeight = g.values[kEffHeight];
  param.blackLevel = g.values[kBlack];
  param.reserved3 = 3;
  param.reserved4 = 10;

  ModuleRef<qel::IQelService> service;
  ModuleRef<QELTESSIN::IShadingCalcCmd> command;
  ModuleRef<qel::IQelImageList> firstList, secondList, heldFirst, heldSecond;
  ModuleRef<qel::IQelImage> firstOut, secondOut;
  void* made = nullptr;
  bool ok = CreateShadingCalcServiceInstance(&service.object, nullptr, nullptr) == qel::S_OK && service.object &&
            service.object->CreateCmdInstance(QELTESSIN::IID_IShadingCalcCmd, &made) == qel::S_OK && made;
  command.object = static_cast<QELTESSIN::IShadingCalcCmd*>(made);
  ok = ok && MakeFrameList(g, secondCount, secondFrames, &secondList.object) &&
       MakeFrameList(g, firstCount, firstFrames, &firstList.object);
  if (ok) {
    // Each list goes in the record with a reference of its own, when it may be handed on.
    if (secondList.object->CheckList() == qel::S_OK) {
      secondList.object->AddRef();
      heldSecond.object = param.secondFrames = secondList.object;
    }
    if (firstList.object->CheckList() == qel::S_OK) {
      firstList.object->AddRef();
      heldFirst.object = param.firstFrames = firstList.object;
    }
  }
  ok = ok && command.object->SetParam(&param) == qel::S_OK && command.object->Execute() == qel::S_OK &&
       command.object->GetOutput(&firstOut.object, &secondOut.object) == qel::S_OK;
  if (ok && ((firstTable && !HoldsRawFrame(firstOut.object, g)) || (secondTable && !HoldsRawFrame(secondOut.object, g)))) {
    TraceFormat("CalcIPShadingData: the shading module's output is smaller than %dx%d\n", g.values[kRawWidth],
                g.values[kRawHeight]);
    ok = false;
  }
  if (!ok) return Fail(kCAM_API_INTERNAL_ERROR);
  if (firstTable) CopyTable(firstOut.object, g, firstTable);
  if (secondTable) CopyTable(secondOut.object, g, secondTable);
  return 1;
}

int CCameraQZDIO::SetIPShadingMode(int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(98, GetState())) return 0;
  if (index != 0) return Fail(kCAM_API_INVALID_PARAM);
  if (!WriteCoded(CORE_PROPERTY_ID_IMG_SHADING_MODE, ToShadingModeCode(mode), kCAM_API_INVALID_PARAM)) return 0;
  m_kIpShadingMode = mode;
  return 1;
}

int CCameraQZDIO::GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(99, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_SHADING_MODE>(m_kIpShadingMode.load());
  return 1;
}

int CCameraQZDIO::SetIPShadingDataToCamera(int bSynchronized, int32_t index, void* firstTable, void* secondTable) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(100, GetState())) return 0;
  if (index != 0) return Fail(kCAM_API_INVALID_PARAM);
  const void* tables[2] = {firstTable, secondTable};
  for (uint32_t k = 0; k < 2; ++k) {
    if (!tables[k]) continue;
    const uint32_t params[4] = {1, k, kSendWidth, kSendHeight};
    if (SetData(core::CORE_CMD_ID_SEND_SHADING_DATA, params,
                               static_cast<const uint8_t*>(tables[k]) + kSendFirstByte,
                               kSendWidth * kSendHeight * 2, nullptr) != 0)
      return Fail(kCAM_API_INTERNAL_ERROR);
  }
  return 1;
}
