#include "halationrejectioncmd.h"

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "qel_parallel.h"

namespace qel::qintar {
namespace {

constexpr const wchar_t* kSource = L"halationrejectioncmd";
constexpr std::int64_t kStripBudget = 13'000'000;

HRESULT copyTable(const AsymmetryRow* set, std::int32_t level, QELQINTAR::AsymmetryTable* table) {
  QEL_COVER(kSource);
  if (!table || static_cast<std::uint32_t>(level) > 100 || level % 10 != 0) return E_INVALIDARG;
  const AsymmetryRow& row = set[level / 10];
  for (int i = 0; i < kSegments; ++i) {
    table->in[i] = static_cast<std::uint32_t>(row.in[i]);
    table->slope[i] = static_cast<std::uint32_t>(row.slope[i]);
    table->out[i] = static_cast<std::uint32_t>(row.out[i]);
  }
  return S_OK;
}

// Copies a getter's array into a field: as many as it holds and fit.
template <class Element, std::size_t N, class Getter>
void readArray(Getter get, std::int32_t (&field)[N]) {
  IQelBuffer* raw = nullptr;
  if (get(&raw) != S_OK || !raw) {
    if (raw) raw->Release();
    return;
  }
  Held<IQelBuffer> buffer(raw);
  const auto* data = static_cast<const Element*>(buffer->GetData());
  if (!data) return;
  const auto n = std::min<std::uint64_t>(buffer->GetCount(), N);
  for (std::uint64_t i = 0; i < n; ++i) field[i] = static_cast<std::int32_t>(data[i]);
}

void readParam(IQelImageParam* ip, OrvaneParam& p) {
  ip->GetHrStrength(&p.Strength);
  ip->GetHrSaturation(&p.Saturation);
  ip->GetHrAsymMode(&p.AsymMode);
  ip->GetHrBlendMode(&p.BlendMode);
  ip->GetHrExecSwitch(&p.ExecSwitch);
  ip->GetHrLpfCoefSum(&p.LpfCoefSum);
  ip->GetHrLpfCoefSumDiv(&p.LpfCoefSumDiv);
  ip->GetHrLpfCoefSumDivBit(&p.LpfCoefSumDivBit);
  readArray<std::uint16_t>([&](IQelBuffer** o) { return ip->GetHrFilterCoef(o); }, p.FilterCoef);
  readArray<std::uint32_t>([&](IQelBuffer** o) { return ip->GetHrAsymmetryIn(o); }, p.AsymmetryIn);
  readArray<std::uint32_t>([&](IQelBuffer** o) { return ip->GetHrAsymmetrySlp(o); }, p.AsymmetrySlp);
  readArray<std::uint32_t>([&](IQelBuffer** o) { return ip->GetHrAsymmetryOut(o); }, p.AsymmetryOut);
  readArray<std::uint16_t>([&](IQelBuffer** o) { return ip->GetHrNoiseSupSlp1(o); }, p.NoiseSupSlp1);
  readArray<std::uint16_t>([&](IQelBuffer** o) { return ip->GetHrNoiseSupSlp2(o); }, p.NoiseSupSlp2);
  readArray<std::uint16_t>([&](IQelBuffer** o) { return ip->GetHrNoiseSupBin(o); }, p.NoiseSupBin);
  readArray<std::uint16_t>([&](IQelBuffer** o) { return ip->GetHrNoiseSupTanhIn(o); }, p.NoiseSupTanhIn);
  readArray<std::uint16_t>([&](IQelBuffer** o) { return ip->GetHrNoiseSupTanhSlp(o); }, p.NoiseSupTanhSlp);
  readArray<std::uint16_t>([&](IQelBuffer** o) { return ip->GetHrNoiseSupTanhOut(o); }, p.NoiseSupTanhOut);
  readArray<std::int16_t>([&](IQelBuffer** o) { return ip->GetHrRgb2YCbCr(o); }, p.Rgb2YCbCr);
  readArray<std::int16_t>([&](IQelBuffer** o) { return ip->GetHrYCbCr2Rgb(o); }, p.YCbCr2Rgb);
}

}  // namespace

HrStrips ordinaryStrips(std::int64_t w, std::int64_t h, std::int64_t c) {
  std::int64_t n = (2 * w * h * c) / kStripBudget + 1;
  while (h % n != 0) {
    ++n;
    if (n >= h) {
      n = 1;
      break;
    }
  }
  return {static_cast<std::int32_t>(n), static_cast<std::int32_t>(h / n)};
}

HrStrips customStrips(std::int64_t w, std::int64_t h, std::int64_t c) {
  const std::int64_t n = (2 * w * h * c) / kStripBudget + 1;
  return {static_cast<std::int32_t>(n), static_cast<std::int32_t>(n == 1 ? h : h / n + 1)};
}

void logTime(const wchar_t* name, std::int64_t started) {
  const auto ms = (platform::performanceCounter() - started) * 1000 / platform::performanceFrequency();
  LogTraceV((std::wstring(name) + L"::time(%d )\n").c_str(), static_cast<int>(ms));
}

void logMessages(const LogList& messages) {
  for (const auto& line : messages) LogTraceV(L"%s\n", line.c_str());
}

HRESULT checkInput(const wchar_t* name, const ImageSource& src, const OrvaneParam* param) {
  auto fail = [&](const wchar_t* text) {
    OutputDebugLog((std::wstring(name) + L"::Execute()  " + text).c_str());
    return E_INVALIDARG;
  };
  if (!param) return fail(L"OrvaneParam is NULL or invalid");
  if (!src.work) return fail(L"InputImage is NULL or invalid");
  if (src.work->colorType == -1) return fail(L"ImageType of InputImage is invalid");
  if (src.work->width < 121 || src.work->width > 10000) return fail(L"Width of InputImage is NULL or invalid");
  if (src.work->height < 91 || src.work->height > 10000) return fail(L"Height of InputImage is NULL or invalid");
  // Unsupported depths, and images shorter than what the run reads.
  if (!supportedDepth(src.inputDepth) || !src.input || src.inputBytes < src.inputBytesNeeded())
    return fail(L"InputImage is NULL or invalid");
  return S_OK;
}

HRESULT correctStrip(const wchar_t* name, CCrdcVeltDRCorrection& engine, ImageSource& source, const OrvaneParam& param,
                     const HrStrips& strips, std::int32_t index, std::int64_t first, std::int64_t samples,
                     std::int64_t started, const LogList& messages, WorkBuffer& strip) {
  if (strip.allocate(samples) != S_OK) return E_OUTOFMEMORY;
  const NrImageDesc& work = *source.work;
  const bool convert = work.colorType == 1;
  source.load(strip.data(), first, samples);
  if (convert) YCbCrToRgb16(strip.data(), work.width, strips.rows, work.bits);
  const bool ok = work.bits == 8
                      ? ProcessStrip8bit(engine, strip.data(), param, strips.count, index + 1, strips.rows)
                      : ProcessStrip14bit(engine, strip.data(), param, strips.count, index + 1, strips.rows);
  if (!ok) {
    logTime(name, started);
    logMessages(messages);
    return E_INVALIDARG;
  }
  if (convert) RgbToYCbCr16(strip.data(), work.width, strips.rows);
  return S_OK;
}

std::uint32_t CHalationRejectionCmd::Release() { return count_.release(this); }

CHalationRejectionCmd::~CHalationRejectionCmd() = default;

HRESULT CHalationRejectionCmd::SetParam(IQelImage* input) {
  QEL_COVER(kSource);
  source_ = ImageSource();
  output_.reset();
  if (input) {
    try {
      source_.describe(input);
      param_ = std::make_unique<OrvaneParam>();
      std::memset(param_.get(), 0, sizeof(OrvaneParam));
      param_->width = source_.work->width;
      param_->height = source_.work->height;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    void* raw = nullptr;
    const HRESULT hr = input->QueryInterface(IID_IQelImageParam, &raw);
    if (hr != S_OK || !raw) {
      QEL_COVER(kSource);
      if (raw) static_cast<IQelImageParam*>(raw)->Release();
      return hr != S_OK ? hr : E_NOINTERFACE;
    }
    Held<IQelImageParam> ip(static_cast<IQelImageParam*>(raw));
    readParam(ip.get(), *param_);
    imageParam_.reset(ip.release());
  }
  LogTraceV(L"CHalationRejectionCmd::SetParam(%p)\n", static_cast<void*>(input));
  return S_OK;
}

HRESULT CHalationRejectionCmd::Execute() {
  QEL_COVER(kSource);
  if (const HRESULT hr = checkInput(L"CHalationRejectionCmd", source_, param_.get()); hr != S_OK) return hr;
  output_.reset();
  NrImageDesc& work = *source_.work;
  const bool convert = work.colorType == 1;
  const bool eight = work.bits == 8;
  const std::int64_t w = work.width, h = work.height, c = work.channels;
  const std::int64_t total = w * h * c;
  const HrStrips strips = ordinaryStrips(w, h, c);
  const std::uint32_t progressTotal = static_cast<std::uint32_t>(strips.count) + 2;
  if (sink_) sink_->NotifyProgress(0, progressTotal);

  LogList messages;
  try {
    CCrdcVeltDRCorrection engine(&messages);
    const std::int64_t started = platform::performanceCounter();
    {
      WorkBuffer whole;
      if (whole.allocate(total) != S_OK) return E_OUTOFMEMORY;
      source_.load(whole.data(), 0, total);
      if (convert) YCbCrToRgb16(whole.data(), work.width, work.height, work.bits);
      const bool ok = eight ? PrepareWholeImage8bit(engine, whole.data(), *param_)
                            : PrepareWholeImage14bit(engine, whole.data(), *param_);
      if (!ok) {
        QEL_COVER(kSource);
        logMessages(messages);
        return E_INVALIDARG;
      }
    }
    Held<IQelImage> output;
    const std::uint32_t significant = source_.inputDepth;
    if (QelPixbase_CreateImage(output.put(), source_.inputType, work.width, work.height, 16, 3, significant) != S_OK)
      return E_OUTOFMEMORY;
    auto* out = static_cast<std::int16_t*>(output->GetData());
    if (sink_) sink_->NotifyProgress(1, progressTotal);

    const std::int64_t stripSamples = total / strips.count;
    for (std::int32_t g = 0; g < strips.count; ++g) {
      WorkBuffer strip;
      if (const HRESULT hr = correctStrip(L"CHalationRejectionCmd", engine, source_, *param_, strips, g,
                                          g * stripSamples, stripSamples, started, messages, strip);
          hr != S_OK) {
        if (hr == E_INVALIDARG) QEL_COVER(kSource);
        return hr;
      }
      std::copy_n(strip.data(), stripSamples, out + g * stripSamples);
      if (!eight) restoreDepth(out + g * stripSamples, stripSamples, source_.inputDepth);
      if (sink_) sink_->NotifyProgress(static_cast<std::uint32_t>(g) + 2, progressTotal);
    }
    logTime(L"CHalationRejectionCmd", started);
    output_.reset(output.release());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  OutputDebugLog(L"CHalationRejectionCmd::Execute()\n");
  if (sink_) {
    sink_->NotifyProgress(progressTotal, progressTotal);
    AddRef();
    sink_->NotifyCompletion(S_OK, this);
  }
  return S_OK;
}

HRESULT CHalationRejectionCmd::GetOutput(IQelImage** output) {
  QEL_COVER(kSource);
  if (!output) {
    OutputDebugLog(L"CHalationRejectionCmd::GetOutput()  Output image memory is NULL");
    return E_INVALIDARG;
  }
  *output = nullptr;
  if (!output_) return E_FAIL;  // no successful run, or its image was handed out
  Held<IQelImage> handed;
  if (source_.inputType == kKindBgr && source_.inputDepth == 8) {
    const HRESULT hr = QelPixbase_CreateImage(handed.put(), kKindBgr, output_->GetWidth(), output_->GetHeight(), 8, 3, 8);
    if (hr != S_OK) return hr;
    const auto* src = static_cast<const std::uint16_t*>(output_->GetData());
    auto* dst = static_cast<std::uint8_t*>(handed->GetData());
    const std::int64_t rowSamples = std::int64_t(output_->GetWidth()) * 3;
    parallelFor(output_->GetHeight(), [&](std::int64_t y) {
      for (std::int64_t i = y * rowSamples; i < (y + 1) * rowSamples; ++i) dst[i] = static_cast<std::uint8_t>(src[i]);
    });
    output_.reset();
  } else {
    handed.reset(output_.release());
  }
  if (imageParam_) {
    IQelImageParam* copy = nullptr;
    if (imageParam_->Copy(&copy) == S_OK && copy) {
      handed->SetImageInfo(copy);
      copy->Release();
    }
  }
  *output = handed.release();
  LogTraceV(L"CHalationRejectionCmd::GetOutput(%p)\n", static_cast<void*>(output));
  return S_OK;
}

HRESULT CHalationRejectionCmd::GetAsymmetryTable8(std::int32_t level, QELQINTAR::AsymmetryTable* table) {
  return copyTable(kAsymmetry8, level, table);
}
HRESULT CHalationRejectionCmd::GetAsymmetryTable10(std::int32_t level, QELQINTAR::AsymmetryTable* table) {
  return copyTable(kAsymmetry10, level, table);
}
HRESULT CHalationRejectionCmd::GetAsymmetryTable14(std::int32_t level, QELQINTAR::AsymmetryTable* table) {
  return copyTable(kAsymmetry14, level, table);
}

}  // namespace qel::qintar
