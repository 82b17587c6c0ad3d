#include "bleachcorrectioncmd.h"

#include <string>

#include "bayerluts.h"
#include "platform/clock.h"

namespace qel::sollum {
namespace {

constexpr const wchar_t* kSource = L"bleachcorrectioncmd";

}  // namespace

std::uint32_t CBleachCorrectionCmd::Release() { return count_.release(this); }

CBleachCorrectionCmd::~CBleachCorrectionCmd() { sink_ = nullptr; }

HRESULT CBleachCorrectionCmd::SetParam(IQelImageList* shots, std::int32_t mode, std::uint32_t threshold) {
  QEL_COVER(kSource);
  if (!shots) return E_INVALIDARG;
  output_.reset();
  Held<IQelImage> first;
  if (const HRESULT hr = shots->GetItem(first.put(), 0); hr != S_OK) return hr;
  if (first->GetKind() != kKindSingle) return E_INVALIDARG;
  mode_ = mode;
  threshold_ = threshold;
  startColor_ = 0;
  width_ = first->GetWidth();
  height_ = first->GetHeight();
  bitDepth_ = first->GetBitDepth();
  shotCount_ = static_cast<std::uint32_t>(shots->GetCount());

  Held<IQelImageParam> param;
  if (const HRESULT hr = first->QueryInterface(IID_IQelImageParam, reinterpret_cast<void**>(param.put())); hr != S_OK)
    return hr;
  if (const HRESULT hr = param->GetRegion(&validX0_, &validY0_, &validWidth_, &validHeight_); hr != S_OK) return hr;

  Held<IQelImageList> copies;
  if (const HRESULT hr = QelPixbase_CreateImageList(copies.put()); hr != S_OK) return hr;
  for (std::uint32_t i = 0; i < shotCount_; ++i) {
    IQelImage* shot = shots->GetAt(i);
    Held<IQelImage> copy;
    const HRESULT hr = shot ? shot->Copy(copy.put()) : E_INVALIDARG;
    if (hr != S_OK) {
      copies->Clear();
      return hr;
    }
    copies->Append(copy.get());
  }
  output_.reset(copies.release());
  return S_OK;
}

HRESULT CBleachCorrectionCmd::GetOutput(IQelImageList** output) {
  QEL_COVER(kSource);
  if (!output) return E_INVALIDARG;
  if (!output_) return E_FAIL;
  output_->AddRef();
  *output = output_.get();
  return S_OK;
}

HRESULT CBleachCorrectionCmd::check() {
  auto fail = [](const wchar_t* what) {
    QEL_COVER(kSource);
    OutputDebugLog((std::wstring(L"CBleachCorrectionCmd::Execute()  ") + what).c_str());
    return E_INVALIDARG;
  };
  // The walks go over pairs of rows and pixels: odd sizes would run past a row.
  if (!output_) return fail(L"InputImage is NULL or invalid");
  if (width_ < 2 || width_ % 2) return fail(L"Width of InputImage is NULL or invalid");
  if (height_ < 2 || height_ % 2) return fail(L"Height of InputImage is NULL or invalid");
  if (shotCount_ != 4 && shotCount_ != 9 && shotCount_ != 36) return fail(L"Number of InputImage is invalid");
  if (width_ < validX0_) return fail(L"ValidX0 is NULL or invalid");
  if (height_ < validY0_) return fail(L"ValidY0 is NULL or invalid");
  if (width_ < std::uint64_t{validX0_} + validWidth_ || validWidth_ % 2) return fail(L"ValidWidth is NULL or invalid");
  if (height_ < std::uint64_t{validY0_} + validHeight_ || validHeight_ % 2)
    return fail(L"ValidHeight is NULL or invalid");
  if (startColor_ > 4 || (bitDepth_ != 10 && bitDepth_ != 12 && bitDepth_ != 14 && bitDepth_ != 16))
    return fail(L"StartColor is NULL or invalid");
  // Every shot is read and written as a block of the first shot's size.
  const std::uint64_t bytes = std::uint64_t{width_} * height_ * 2;
  if (output_->GetCount() != shotCount_) return fail(L"InputImage is NULL or invalid");
  for (std::uint32_t i = 0; i < shotCount_; ++i) {
    IQelImage* shot = output_->GetAt(i);
    if (!shot || shot->GetWidth() != width_ || shot->GetHeight() != height_ || shot->GetByteCount() < bytes ||
        !shot->GetData())
      return fail(L"InputImage is NULL or invalid");
  }
  return S_OK;
}

HRESULT CBleachCorrectionCmd::Execute() {
  if (sink_) {
    QEL_COVER(kSource);
    sink_->NotifyProgress(0, shotCount_);
  }
  if (const HRESULT hr = check(); hr != S_OK) return hr;
  const std::int64_t started = platform::performanceCounter();
  if (const HRESULT hr = correct(); hr != S_OK) return hr;
  LogTraceV(L"CBleachCorrectionCmd::Execute()\n");
  const auto ms = static_cast<std::uint32_t>((platform::performanceCounter() - started) * 1000 /
                                             platform::performanceFrequency());
  LogTraceV(L"CBleachCorrectionCmd::time(%d )\n", ms);
  if (sink_) {
    QEL_COVER(kSource);
    AddRef();
    sink_->NotifyCompletion(S_OK, this);
  }
  return S_OK;
}

HRESULT CBleachCorrectionCmd::correct() {
  const std::uint32_t top = (1u << bitDepth_) - 1;
  const std::uint64_t entries = std::uint64_t{top} + 1;
  // Every working table is made before the first shot changes, so a table
  // that cannot be sized leaves the shots as they were.
  ModuleBuffer<std::uint16_t> luts[4] = {ModuleBuffer<std::uint16_t>(CLSID_QelWordBuffer),
                                         ModuleBuffer<std::uint16_t>(CLSID_QelWordBuffer),
                                         ModuleBuffer<std::uint16_t>(CLSID_QelWordBuffer),
                                         ModuleBuffer<std::uint16_t>(CLSID_QelWordBuffer)};
  for (auto& lut : luts) {
    if (const HRESULT hr = lut.allocate(entries); hr != S_OK) {
      QEL_COVER(kSource);
      OutputDebugLog(L"CBleachCorrectionCmd::Execute() LUT memory error\n");
      return E_OUTOFMEMORY;
    }
    std::fill(lut.data(), lut.data() + entries, std::uint16_t{0});
  }
  ModuleBuffer<std::uint32_t> hist[8];
  for (auto& h : hist)
    if (h.allocate(entries) != S_OK) {
      QEL_COVER(kSource);
      OutputDebugLog(L"CBleachCorrectionCmd::Execute() HIST memory error\n");
      return E_OUTOFMEMORY;
    }
  ModuleBuffer<std::uint16_t> identity(CLSID_QelWordBuffer);
  if (identity.allocate(entries) != S_OK) return E_OUTOFMEMORY;
  for (std::uint32_t v = 0; v <= top; ++v) identity.data()[v] = static_cast<std::uint16_t>(v);

  std::uint32_t* const reference[4] = {hist[0].data(), hist[1].data(), hist[2].data(), hist[3].data()};
  std::uint32_t* const current[4] = {hist[4].data(), hist[5].data(), hist[6].data(), hist[7].data()};
  std::uint16_t* const tables[4] = {luts[0].data(), luts[1].data(), luts[2].data(), luts[3].data()};
  const auto* shot0 = static_cast<const std::uint16_t*>(output_->GetAt(0)->GetData());
  CountBayerHistograms(shot0, top, width_, validX0_, validY0_, validWidth_, validHeight_, startColor_, reference);

  const double threshold = threshold_;
  for (std::uint32_t j = 1; j < shotCount_; ++j) {
    auto* shot = static_cast<std::uint16_t*>(output_->GetAt(j)->GetData());
    CountBayerHistograms(shot, top, width_, validX0_, validY0_, validWidth_, validHeight_, startColor_, current);
    bool flags[4];
    if (mode_ == 1) {
      for (int c = 0; c < 4; ++c) flags[c] = CumulativeDistance(reference[c], current[c], top) >= threshold;
    } else if (mode_ == 2) {
      bool any = false;
      for (int c = 0; c < 4; ++c) any = CumulativeDistance(reference[c], current[c], top) >= threshold || any;
      for (bool& f : flags) f = any;
    } else {
      for (bool& f : flags) f = true;
    }
    for (int c = 0; c < 4; ++c)
      if (flags[c]) BuildMatchingLut(reference[c], current[c], top, tables[c]);
    if (mode_ == 3)
      for (int c = 0; c < 4; ++c) flags[c] = TableMovesLevel(tables[c], top, threshold);
    const std::uint16_t* const use[4] = {tables[0], tables[1], tables[2], tables[3]};
    ApplyBayerLuts(shot, width_, height_, top, use, flags, identity.data());
    if (sink_) sink_->NotifyProgress(j, shotCount_);
  }
  return S_OK;
}

}  // namespace qel::sollum
