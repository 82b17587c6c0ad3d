#include "processing/rawprocmgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <utility>

#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "qeldunmo/qeldunmo.h"

extern "C" {
qel::HRESULT CreateBleachCorrectionServiceInstance(QELSOLLUM::IBleachCorrectionService** service,
                                                   const wchar_t* clientName, const wchar_t* settingFilePath);
qel::HRESULT CreateImgCombineServiceInstance(QELBREVIK::IImgCombineService** service, const wchar_t* clientName,
                                             const wchar_t* settingFilePath);
qel::HRESULT CreateHalationRejectionServiceInstance(QELQINTAR::IHalationRejectionService** service,
                                                    const wchar_t* clientName, const wchar_t* settingFilePath);
qel::HRESULT CreateNoiseReductionServiceInstance(QELLORVAN::INoiseReductionService** service,
                                                 const wchar_t* clientName, const wchar_t* settingFilePath);
}

namespace {

using qel::HRESULT;
using qel::Held;

template <class T>
void** AsOut(T** out) {
  return reinterpret_cast<void**>(out);
}

HRESULT ImageParamOf(qel::IQelImage* image, Held<qel::IQelImageParam>& param) {
  return image->QueryInterface(qel::IID_IQelImageParam, AsOut(param.put()));
}

// The notifiable part of a command, behind its command interface.
template <class Cmd>
void HandSink(Cmd* command, qel::IQelEventSink<Cmd>* sink) {
  if (auto* notifiable = dynamic_cast<qel::IQelNotifiable<Cmd>*>(command)) notifiable->SetEventSink(sink);
}

bool DumpsEnabled() {
  return platform::ini::getInt(sdkframe::settingsFile(), "DEBUG", "OutputRawFile", 0) != 0;
}

// "CaptureSIA_(YYYYMMDD hhmmss)" with the local time, and what follows.
bool DumpName(char* name, std::size_t size, const char* tail) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  if (!localtime_r(&now, &t)) return false;
  std::snprintf(name, size, "CaptureSIA_(%04d%02d%02d %02d%02d%02d)%s", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, tail);
  return true;
}

// Header and footer blocks are 16-bit buffers.
void WriteBlock(std::FILE* file, qel::IQelBuffer* block) {
  if (block->GetData()) std::fwrite(block->GetData(), 2, static_cast<std::size_t>(block->GetCount()), file);
}

}  // namespace

// ---------------------------------------------------------------- sinks

template <class Cmd>
int CRawProcMgr::CQelRawDevelopEventSink<Cmd>::NotifyProgress(std::uint32_t count, std::uint32_t total) {
  OutputDebugLogFormatA("CQelRawDevelopEventSink::NotifyProgress uCount = %d uTotalCount = %d\n",
                        static_cast<int>(count), static_cast<int>(total));
  if (cancelRequested.load() != 0) return 0;
  owner_->UpdateProgress(count, total, 0);
  return 1;
}

template <class Cmd>
void CRawProcMgr::CQelRawDevelopEventSink<Cmd>::NotifyCompletion(qel::HRESULT, Cmd* command) {
  OutputDebugLogA("CQelRawDevelopEventSink::NotifyCompletion\n");
  if (command) command->Release();
  owner_->UpdateProgress(0, 0, 1);
}

// ---------------------------------------------------------------- set-up

CRawProcMgr::CRawProcMgr() = default;

CRawProcMgr::~CRawProcMgr() {
  Finalize();
  ReleaseLuts();
}

void CRawProcMgr::Finalize() {
  shiftImages.reset();
  bleachService_.reset();
  combineService_.reset();
  developService_.reset();
  halationService_.reset();
  noiseService_.reset();
  std::apply([](auto&... sink) { (sink.reset(), ...); }, sinks_);
}

int CRawProcMgr::Initialize() {
  SENCOR_COVER();
  Finalize();
  const bool created = QelPixbase_CreateImageList(shiftImages.put()) == qel::S_OK &&
                       CreateBleachCorrectionServiceInstance(bleachService_.put(), nullptr, nullptr) == qel::S_OK &&
                       CreateImgCombineServiceInstance(combineService_.put(), nullptr, nullptr) == qel::S_OK &&
                       CreateRawDevelopServiceInstance(developService_.put(), nullptr, nullptr) == qel::S_OK &&
                       CreateHalationRejectionServiceInstance(halationService_.put(), nullptr, nullptr) == qel::S_OK &&
                       CreateNoiseReductionServiceInstance(noiseService_.put(), nullptr, nullptr) == qel::S_OK;
  if (!created) {
    Finalize();
    return 0;
  }
  bool allocated = true;
  std::apply(
      [&](auto&... sink) {
        ((sink.reset(new (std::nothrow) typename std::decay_t<decltype(sink)>::element_type(this)),
          allocated = allocated && sink != nullptr),
         ...);
      },
      sinks_);
  if (!allocated) {
    Finalize();
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- progress

int CRawProcMgr::StartProgress(std::uint16_t stepCount, std::uint32_t dataSize, std::uint16_t shiftType) {
  if (dataSize == 0) stripCount = 1;
  else if (shiftType == 1) stripCount = static_cast<std::uint16_t>((dataSize >> 23) + 1);
  else if (shiftType >= 2 && shiftType <= 4) stripCount = static_cast<std::uint16_t>((dataSize >> 24) + 1);
  else stripCount = 1;
  totalSteps = static_cast<std::uint32_t>(stripCount) + stepCount - 1;
  doneSteps = 0;
  progressPercent = 0;
  SetCancel(0);
  return 1;
}

int CRawProcMgr::ClearProgress() {
  totalSteps = 0;
  doneSteps = 0;
  progressPercent = 0;
  return 1;
}

void CRawProcMgr::UpdateProgress(std::uint32_t count, std::uint32_t total, std::uint32_t done) {
  const std::uint32_t steps = totalSteps.load();
  // A series without steps, or a report without a total, has no share to give.
  if (steps == 0) return;
  const std::uint32_t stepShare = 100 / steps;
  if (done != 0) {
    const std::uint32_t finished = ++doneSteps;
    progressPercent = finished == steps ? 100u : std::min<std::uint32_t>(100, stepShare * finished);
  } else {
    const std::uint32_t share = total * steps;
    if (share == 0) return;
    progressPercent = std::min<std::uint32_t>(100, stepShare * doneSteps.load() + count * 100 / share);
  }
  OutputDebugLogFormatA("CRawProcMgr::UpdateProgress Progress = %d / 100\n", static_cast<int>(progressPercent.load()));
}

void CRawProcMgr::SetCancel(std::uint32_t flag) {
  std::apply([flag](auto&... sink) { ((sink ? sink->cancelRequested.store(flag) : void()), ...); }, sinks_);
}

// ---------------------------------------------------------------- settings

int CRawProcMgr::SetOutputBitDepth(std::uint16_t bits) {
  outputBitDepth = bits;
  return 1;
}

int CRawProcMgr::SetDevelopMode(std::uint16_t mode) {
  developMode = mode;
  return 1;
}

int CRawProcMgr::SetDevelopFlag(std::uint16_t flag) {
  developFlag = flag;
  return 1;
}

void CRawProcMgr::ReleaseLuts() {
  for (auto& lut : developLuts) lut.reset();
}

int CRawProcMgr::SetDevelopLuts(qel::IQelBuffer* lut1, qel::IQelBuffer* lut2, qel::IQelBuffer* lut3,
                                qel::IQelBuffer* lut4) {
  qel::IQelBuffer* tables[4] = {lut1, lut2, lut3, lut4};
  for (auto* table : tables)
    if (table) table->AddRef();
  for (int i = 0; i < 4; ++i) developLuts[i].reset(tables[i]);
  return 1;
}

void CRawProcMgr::ClearShiftImages() {
  if (shiftImages) shiftImages->Clear();
}

void CRawProcMgr::Reset() {
  ClearShiftImages();
  ReleaseLuts();
}

// ---------------------------------------------------------------- shift series

int CRawProcMgr::RawAddStitchImage(const void* frame, std::uint64_t size, std::uint32_t) {
  if (!frame || size == 0 || !shiftImages) return 0;
  DumpShiftFrame(frame, size, shiftImages->GetCount() + 1);
  Held<qel::IQelImage> image;
  if (QelDunmo_CreateRawImage(image.put(), frame, size) != qel::S_OK) return 0;
  std::uint32_t frameCount = 0;
  Held<qel::IQelImageParam> param;
  if (ImageParamOf(image.get(), param) == qel::S_OK) param->GetShiftFrameCount(&frameCount);
  OutputDebugLogFormatA("CRawProcMgr::RawAddStitchImage Shift Frame Count = %d\n", static_cast<int>(frameCount));
  if (shiftImages->Append(image.get()) != qel::S_OK) return 0;
  OutputDebugLogFormatA("CRawProcMgr::RawAddStitchImage AddCount = %d\n", static_cast<int>(shiftImages->GetCount()));
  return 1;
}

int CRawProcMgrQZ650::RawAddStitchImage(const void* frame, std::uint64_t size, std::uint32_t) {
  OutputDebugLogA("CRawProcMgrQZ650::RawAddStitchImage Start\n");
  if (!frame || size == 0 || !shiftImages) return 0;
  Held<qel::IQelImage> image;
  if (QelDunmo_CreateRawImage(image.put(), frame, size) != qel::S_OK) return 0;
  if (shiftImages->Append(image.get()) != qel::S_OK) return 0;
  OutputDebugLogA("CRawProcMgrQZ650::RawAddStitchImage End\n");
  return 1;
}

bool CRawProcMgr::CheckShiftImageCount(std::uint16_t shiftType) {
  if (!shiftImages) return false;
  const std::uint64_t count = shiftImages->GetCount();
  switch (shiftType) {
    case 1: return count == 9;
    case 2:
    case 4: return count == 4;
    case 3: return count == 36;
    default: return false;
  }
}

int CRawProcMgr::RawBleachCorrection(std::uint16_t shiftType) {
  if (!bleachService_ || !CheckShiftImageCount(shiftType)) return 0;
  Held<QELSOLLUM::IBleachCorrectionCmd> cmd;
  if (bleachService_->CreateCmdInstance(QELSOLLUM::IID_IBleachCorrectionCmd, AsOut(cmd.put())) != qel::S_OK) return 0;
  Held<qel::IQelImageList> corrected;
  if (cmd->SetParam(shiftImages.get(), 0, 0) != qel::S_OK) return 0;
  HandSink(cmd.get(), SinkOf<QELSOLLUM::IBleachCorrectionCmd>());
  if (cmd->Execute() != qel::S_OK || cmd->GetOutput(corrected.put()) != qel::S_OK || !corrected) return 0;
  shiftImages->Clear();
  shiftImages.reset(corrected.release());
  for (std::uint32_t i = 0; i < shiftImages->GetCount(); ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "Bleach_%02u", i);
    DumpRawImage(shiftImages->GetAt(i), suffix);
  }
  return 1;
}

template <class Cmd>
HRESULT CRawProcMgr::CombineWith(const qel::Guid& iid, qel::IQelImage** combined) {
  Held<Cmd> cmd;
  if (const HRESULT hr = combineService_->CreateCmdInstance(iid, AsOut(cmd.put())); hr != qel::S_OK) return hr;
  if (const HRESULT hr = cmd->SetParam(shiftImages.get()); hr != qel::S_OK) return hr;
  HandSink(cmd.get(), SinkOf<Cmd>());
  if (const HRESULT hr = cmd->Execute(); hr != qel::S_OK) return hr;
  return cmd->GetResult(combined);
}

int CRawProcMgr::RawCombineImages(qel::IQelImage** out, std::uint16_t shiftType) {
  if (!combineService_ || !out || !CheckShiftImageCount(shiftType)) return 0;
  Held<qel::IQelImageParam> firstParam;
  qel::IQelImage* first = shiftImages->GetAt(0);
  if (!first || ImageParamOf(first, firstParam) != qel::S_OK) return 0;
  Held<qel::IQelImage> combined;
  HRESULT hr = qel::E_FAIL;
  if (shiftType == 1) hr = CombineWith<QELBREVIK::I3x3ImageCombineCmd>(QELBREVIK::IID_I3x3ImageCombineCmd, combined.put());
  else if (shiftType == 2 || shiftType == 3)
    hr = CombineWith<QELBREVIK::IShift3CCDImageConvertCmd>(QELBREVIK::IID_IShift3CCDImageConvertCmd, combined.put());
  else if (shiftType == 4)
    hr = CombineWith<QELBREVIK::IShiftSDZImageConvertCmd>(QELBREVIK::IID_IShiftSDZImageConvertCmd, combined.put());
  if (hr != qel::S_OK || !combined) return 0;
  combined->SetImageInfo(firstParam.get());
  // The first frame's region is one frame's: the development covers the whole combination, or
  // one colour plane of a three-CCD conversion.
  Held<qel::IQelImageParam> combinedParam;
  if (ImageParamOf(combined.get(), combinedParam) != qel::S_OK ||
      combinedParam->SetRegion(0, 0, combined->GetWidth(),
                               shiftType == 1 ? combined->GetHeight() : combined->GetHeight() / 3) != qel::S_OK)
    return 0;
  *out = combined.release();
  return 1;
}

// ---------------------------------------------------------------- development

int CRawProcMgr::RawDevelopBuffer(qel::IQelImage** out, const void* data, std::uint64_t size, std::uint16_t type) {
  if (!out || !data || size == 0) return 0;
  Held<qel::IQelImage> raw;
  if (QelDunmo_CreateRawImage(raw.put(), data, size) != qel::S_OK) return 0;
  return RawDevelop(out, raw.get(), type);
}

int CRawProcMgr::RawDevelop(qel::IQelImage** out, qel::IQelImage* raw, std::uint16_t type) {
  if (!out || !raw) return 0;
  DumpRawImage(raw, nullptr);
  Held<qel::IQelImage> developed;
  HRESULT hr = qel::E_FAIL;
  switch (type) {
    case 0: hr = RawDevelopNormal(raw, developed.put()); break;
    case 1: hr = RawDevelopShift(raw, developed.put()); break;
    case 2:
    case 3:
    case 4: hr = RawDevelopShift3CCD(raw, developed.put()); break;
    default: return 0;
  }
  if (hr != qel::S_OK || !developed) return 0;
  *out = developed.release();
  return 1;
}

HRESULT CRawProcMgr::SetLutsOnImage(qel::IQelImage* raw) {
  if (!developLuts[0] && !developLuts[1] && !developLuts[2] && !developLuts[3]) return qel::S_OK;
  Held<qel::IQelImageParam> param;
  if (ImageParamOf(raw, param) != qel::S_OK) return qel::S_OK;
  if (const HRESULT hr = param->SetColorLuts(developLuts[0].get(), developLuts[1].get(), developLuts[2].get());
      hr != qel::S_OK)
    return hr;
  return param->SetFourthLut(developLuts[3].get());
}

// Steps 1 to 3 of every development: the tables, the command and its settings, the sink.
template <class Cmd>
HRESULT CRawProcMgr::CreateDevelopCmd(const qel::Guid& iid, qel::IQelImage* raw, Held<Cmd>& cmd) {
  if (!raw) return qel::E_INVALIDARG;
  if (!developService_) return qel::E_FAIL;
  if (const HRESULT hr = SetLutsOnImage(raw); hr != qel::S_OK) return hr;
  if (const HRESULT hr = developService_->CreateCmdInstance(iid, AsOut(cmd.put())); hr != qel::S_OK) return hr;
  HRESULT hr = cmd->SetParam(raw);
  if (hr == qel::S_OK) hr = cmd->SetOutputBitDepthParam(outputBitDepth);
  if (hr == qel::S_OK) hr = cmd->SetDevelopModeParam(developMode);
  if (hr == qel::S_OK) hr = cmd->SetDevelopFlagParam(developFlag);
  if (hr != qel::S_OK) return hr;
  SinkOf<Cmd>()->cancelRequested = 0;
  HandSink(cmd.get(), SinkOf<Cmd>());
  return qel::S_OK;
}

HRESULT CRawProcMgr::RawDevelopNormal(qel::IQelImage* raw, qel::IQelImage** out) {
  if (!out) return qel::E_INVALIDARG;
  Held<QELFOLVA::IRawDevelopCmd> cmd;
  if (const HRESULT hr = CreateDevelopCmd(QELFOLVA::IID_IRawDevelopCmd, raw, cmd); hr != qel::S_OK) return hr;
  if (const HRESULT hr = cmd->Execute(); hr != qel::S_OK) return hr;
  return cmd->GetOutput(out);
}

template <class Cmd>
HRESULT CRawProcMgr::RawDevelopShifted(const qel::Guid& iid, qel::IQelImage* raw, qel::IQelImage** out) {
  if (!out) return qel::E_INVALIDARG;
  Held<Cmd> cmd;
  if (const HRESULT hr = CreateDevelopCmd(iid, raw, cmd); hr != qel::S_OK) return hr;
  if (stripCount < 2) {
    if (const HRESULT hr = cmd->Execute(); hr != qel::S_OK) return hr;
    return cmd->GetOutput(out);
  }
  Held<qel::IQelImageParam> param;
  if (const HRESULT hr = ImageParamOf(raw, param); hr != qel::S_OK) return hr;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  if (const HRESULT hr = param->GetRegion(&x, &y, &width, &height); hr != qel::S_OK) return hr;
  const bool eight = outputBitDepth == 8;
  Held<qel::IQelImage> output;
  if (const HRESULT hr = QelPixbase_CreateImage(output.put(), qel::kKindBgr, width, height, eight ? 8 : 16, 3,
                                                outputBitDepth);
      hr != qel::S_OK)
    return hr;
  Held<qel::IQelImageParam> copy;
  if (const HRESULT hr = param->Copy(copy.put()); hr != qel::S_OK) return hr;
  if (const HRESULT hr = output->SetImageInfo(copy.get()); hr != qel::S_OK) return hr;
  const std::uint64_t rowBytes = std::uint64_t{width} * 3 * (eight ? 1 : 2);
  for (std::uint32_t index = 1; index <= stripCount; ++index) {
    std::uint32_t stripX = 0, stripY = 0, stripWidth = 0, stripHeight = 0;
    CalcStripRegion(index, stripCount, width, height, &stripX, &stripY, &stripWidth, &stripHeight);
    if (const HRESULT hr = cmd->SetRegion(stripX, stripY, width, stripHeight); hr != qel::S_OK) return hr;
    if (const HRESULT hr = cmd->Execute(); hr != qel::S_OK) return hr;
    Held<qel::IQelImage> strip;
    if (const HRESULT hr = cmd->GetOutput(strip.put()); hr != qel::S_OK) return hr;
    if (!strip) return qel::E_FAIL;
    // A strip that does not fit the rows left would write past the output.
    const std::uint64_t offset = stripY * rowBytes, bytes = strip->GetByteCount();
    if (offset > output->GetByteCount() || bytes > output->GetByteCount() - offset) return qel::E_FAIL;
    std::memcpy(static_cast<std::uint8_t*>(output->GetData()) + offset, strip->GetData(), bytes);
  }
  *out = output.release();
  return qel::S_OK;
}

HRESULT CRawProcMgr::RawDevelopShift(qel::IQelImage* raw, qel::IQelImage** out) {
  return RawDevelopShifted<QELFOLVA::IShiftRawDevelopCmd>(QELFOLVA::IID_IShiftRawDevelopCmd, raw, out);
}

HRESULT CRawProcMgr::RawDevelopShift3CCD(qel::IQelImage* raw, qel::IQelImage** out) {
  return RawDevelopShifted<QELFOLVA::IShift3CCDRawDevelopCmd>(QELFOLVA::IID_IShift3CCDRawDevelopCmd, raw, out);
}

void CRawProcMgr::CalcStripRegion(std::uint32_t index, std::uint32_t count, std::uint32_t width,
                                  std::uint32_t height, std::uint32_t* x, std::uint32_t* y,
                                  std::uint32_t* regionWidth, std::uint32_t* stripHeight) {
  if (index > count || index == 0 || count == 0 || width == 0 || height == 0) return;
  const auto rows = static_cast<std::uint32_t>(static_cast<double>(height / count) + 0.5);
  *x = 0;
  *regionWidth = width;
  *y = (index - 1) * rows;
  *stripHeight = index == count ? height - *y : rows;
}

// ---------------------------------------------------------------- after development

int CRawProcMgr::RawHalationRejection(qel::IQelImage** out, qel::IQelImage* image, std::uint32_t strength,
                                      std::uint32_t saturation, std::uint32_t asymmetryLevel, std::uint16_t value,
                                      std::uint32_t mode) {
  if (!out || !image || !halationService_) return 0;
  Held<QELQINTAR::IHalationRejectionCmd> cmd;
  if (halationService_->CreateCmdInstance(QELQINTAR::IID_IHalationRejectionCmd, AsOut(cmd.put())) != qel::S_OK)
    return 0;
  // A level the command rejects leaves the tables zero.
  QELQINTAR::AsymmetryTable table{};
  if (outputBitDepth == 8) cmd->GetAsymmetryTable8(static_cast<std::int32_t>(asymmetryLevel), &table);
  else cmd->GetAsymmetryTable14(static_cast<std::int32_t>(asymmetryLevel), &table);

  Held<qel::IQelImageParam> param;
  if (ImageParamOf(image, param) != qel::S_OK) return 0;
  void* made = nullptr;
  if (QelPixbase_CreateObject(qel::CLSID_QelIntArray, &made) != qel::S_OK) return 0;
  Held<qel::IQelBuffer> points(static_cast<qel::IQelBuffer*>(made));
  if (points->Allocate(15) != qel::S_OK) return 0;
  using Setter = HRESULT (qel::IQelImageParam::*)(qel::IQelBuffer*);
  const std::pair<const std::uint32_t*, Setter> parts[3] = {{table.in, &qel::IQelImageParam::SetAsymmetryIn},
                                                            {table.slope, &qel::IQelImageParam::SetAsymmetrySlp},
                                                            {table.out, &qel::IQelImageParam::SetAsymmetryOut}};
  for (const auto& [values, set] : parts) {
    std::memcpy(points->GetData(), values, 15 * sizeof(std::uint32_t));
    if ((param.get()->*set)(points.get()) != qel::S_OK) return 0;
  }
  // Modes outside 0 to 3 go as 0.
  const std::uint16_t sentMode = mode <= 3 ? static_cast<std::uint16_t>(mode) : 0;
  if (param->SetStrength(static_cast<std::int32_t>(strength)) != qel::S_OK ||
      param->SetSaturation(static_cast<std::int32_t>(saturation)) != qel::S_OK ||
      param->SetHalationValueMode(value, sentMode) != qel::S_OK)
    return 0;
  SinkOf<QELQINTAR::IHalationRejectionCmd>()->cancelRequested = 0;
  HandSink(cmd.get(), SinkOf<QELQINTAR::IHalationRejectionCmd>());
  Held<qel::IQelImage> result;
  if (cmd->SetParam(image) != qel::S_OK || cmd->Execute() != qel::S_OK || cmd->GetOutput(result.put()) != qel::S_OK)
    return 0;
  *out = result.release();
  return 1;
}

int CRawProcMgr::RawNoiseReduction(qel::IQelImage** out, qel::IQelImage* image, std::uint32_t mode) {
  if (!out || !image || !noiseService_) return 0;
  Held<QELLORVAN::INoiseReductionCmd> cmd;
  if (noiseService_->CreateCmdInstance(QELLORVAN::IID_INoiseReductionCmd, AsOut(cmd.put())) != qel::S_OK) return 0;
  const std::uint16_t sent = mode >= 1 && mode <= 3 ? static_cast<std::uint16_t>(mode) : 0;
  Held<qel::IQelImageParam> param;
  if (ImageParamOf(image, param) != qel::S_OK || param->SetNoiseReductionMode(sent) != qel::S_OK) return 0;
  SinkOf<QELLORVAN::INoiseReductionCmd>()->cancelRequested = 0;
  HandSink(cmd.get(), SinkOf<QELLORVAN::INoiseReductionCmd>());
  Held<qel::IQelImage> result;
  if (cmd->SetParam(image) != qel::S_OK || cmd->Execute() != qel::S_OK || cmd->GetOutput(result.put()) != qel::S_OK)
    return 0;
  *out = result.release();
  return 1;
}

// ---------------------------------------------------------------- debug dumps

void CRawProcMgr::DumpShiftFrame(const void* frame, std::uint64_t size, std::uint64_t position) {
  if (!DumpsEnabled()) return;
  char tail[32], name[96];
  std::snprintf(tail, sizeof tail, "_%02d.raw", static_cast<int>(position));
  if (!DumpName(name, sizeof name, tail)) return;
  platform::writeRegularFile(name, frame, static_cast<std::size_t>(size));
}

void CRawProcMgr::DumpRawImage(qel::IQelImage* image, const char* suffix) {
  if (!image || !DumpsEnabled()) return;
  Held<qel::IQelImageParam> param;
  Held<qel::IQelBuffer> header, footer;
  if (ImageParamOf(image, param) != qel::S_OK || param->GetHeaderBlock(header.put()) != qel::S_OK ||
      param->GetFooterBlock(footer.put()) != qel::S_OK || !header || !footer)
    return;
  const std::string tail = suffix ? "_" + std::string(suffix) + ".raw" : std::string(".raw");
  char name[96];
  if (!DumpName(name, sizeof name, tail.c_str())) return;
  // An earlier dump of the name is replaced only once this one is whole.
  platform::FileReplacement file(name);
  if (!file.stream()) return;
  WriteBlock(file.stream(), header.get());
  if (image->GetData())
    std::fwrite(image->GetData(), 1, static_cast<std::size_t>(image->GetByteCount()), file.stream());
  WriteBlock(file.stream(), footer.get());
  file.commit();
}
