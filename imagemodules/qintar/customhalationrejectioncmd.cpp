#include <cstring>
#include <string>

#include "halationrejectioncmd.h"
#include "platform/clock.h"
#include "qel_parallel.h"

namespace qel::qintar {
namespace {
constexpr const wchar_t* kSource = L"customhalationrejectioncmd";

HRESULT range(std::int32_t* min, std::int32_t* max, std::int32_t* step, std::int32_t a, std::int32_t b,
              std::int32_t c) {
  QEL_COVER(kSource);
  if (!min || !max || !step) return E_INVALIDARG;
  *min = a;
  *max = b;
  *step = c;
  return S_OK;
}
}  // namespace

std::uint32_t CCustomHalationRejectionCmd::Release() { return count_.release(this); }

CCustomHalationRejectionCmd::~CCustomHalationRejectionCmd() = default;

HRESULT CCustomHalationRejectionCmd::SetParam(IQelImage* input, IQelImage* output, const std::int32_t* asymmetry,
                                              const std::int32_t* saturation, const std::int32_t* strength,
                                              const QELQINTAR::NoiseSuppression* noise) {
  QEL_COVER(kSource);
  source_ = ImageSource();
  output_ = nullptr;
  if (input && output) {
    // The caller's output is the run's whole-image copy and its result.
    if (!sameLayout(input, output)) {
      QEL_COVER(kSource);
      OutputDebugLog(L"CCustomHalationRejectionCmd::SetParam()  OutputImage is invalid");
      return E_INVALIDARG;
    }
    try {
      source_.describe(input);
      source_.output = output->GetData();
      source_.outputBytes = output->GetByteCount();
      output_ = output;
      level_ = !asymmetry || *asymmetry == -1                                        ? 50
               : static_cast<std::uint32_t>(*asymmetry) > 100 || *asymmetry % 10 != 0 ? -1
                                                                                      : *asymmetry;
      CustomArguments args;
      args.level = level_;
      args.saturation = saturation;
      args.strength = strength;
      if (noise) {
        args.slope1 = noise->slope1;
        args.slope2 = noise->slope2;
        args.bin = noise->bin;
      }
      args.eightBit = source_.inputDepth == 8;
      param_ = std::make_unique<OrvaneParam>();
      buildCustomParam(*param_, source_.work->width, source_.work->height, args);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  LogTraceV(L"CCustomHalationRejectionCmd::SetParam(%p)\n", static_cast<void*>(input));
  return S_OK;
}

HRESULT CCustomHalationRejectionCmd::Execute() {
  QEL_COVER(kSource);
  if (const HRESULT hr = checkInput(L"CCustomHalationRejectionCmd", source_, param_.get()); hr != S_OK) return hr;
  if (!source_.output) {
    OutputDebugLog(L"CCustomHalationRejectionCmd::Execute()  Output image memory is NULL");
    return E_INVALIDARG;
  }
  NrImageDesc& work = *source_.work;
  const bool convert = work.colorType == 1;
  const bool eight = work.bits == 8;
  const bool bytes = eight && work.colorType == 0;
  const std::int64_t w = work.width, h = work.height, c = work.channels;
  const std::int64_t total = w * h * c;
  const HrStrips strips = customStrips(w, h, c);
  const std::int64_t stripSamples = std::int64_t(strips.rows) * w * c;
  const std::uint32_t progressTotal = static_cast<std::uint32_t>(strips.count) + 2;
  if (sink_) sink_->NotifyProgress(0, progressTotal);

  LogList messages;
  try {
    const SeparateInput separate(source_);
    CCrdcVeltDRCorrection engine(&messages);
    const std::int64_t started = platform::performanceCounter();
    auto* out16 = static_cast<std::int16_t*>(source_.output);
    bool ok;
    if (bytes) {
      ok = PrepareWholeImage8bitBytes(engine, static_cast<const std::uint8_t*>(source_.input), *param_);
    } else {
      source_.load(out16, 0, total);
      if (convert) YCbCrToRgb16(out16, work.width, work.height, work.bits);
      ok = eight ? PrepareWholeImage8bit(engine, out16, *param_) : PrepareWholeImage14bit(engine, out16, *param_);
    }
    if (!ok) {
      QEL_COVER(kSource);
      logMessages(messages);
      return E_INVALIDARG;
    }
    if (sink_) sink_->NotifyProgress(1, progressTotal);

    for (std::int32_t g = 0; g < strips.count; ++g) {
      // The last strip ends at the image's end and overlaps the one before.
      const std::int64_t first = g + 1 < strips.count ? g * stripSamples : total - stripSamples;
      WorkBuffer strip;
      if (const HRESULT hr = correctStrip(L"CCustomHalationRejectionCmd", engine, source_, *param_, strips, g, first,
                                          stripSamples, started, messages, strip);
          hr != S_OK) {
        if (hr == E_INVALIDARG) QEL_COVER(kSource);
        return hr;
      }
      if (bytes) {
        auto* dst = static_cast<std::uint8_t*>(source_.output) + first;
        for (std::int64_t i = 0; i < stripSamples; ++i) dst[i] = static_cast<std::uint8_t>(strip.data()[i]);
      } else {
        std::copy_n(strip.data(), stripSamples, out16 + first);
        if (!eight) restoreDepth(out16 + first, stripSamples, source_.inputDepth);
      }
      if (sink_) sink_->NotifyProgress(static_cast<std::uint32_t>(g) + 2, progressTotal);
    }
    logTime(L"CCustomHalationRejectionCmd", started);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  OutputDebugLog(L"CCustomHalationRejectionCmd::Execute()\n");
  if (sink_) {
    sink_->NotifyProgress(progressTotal, progressTotal);
    AddRef();
    sink_->NotifyCompletion(S_OK, this);
  }
  return S_OK;
}

HRESULT CCustomHalationRejectionCmd::GetAsymmetry(std::int32_t* level) {
  QEL_COVER(kSource);
  if (!level) return E_INVALIDARG;
  if (!param_) return E_FAIL;
  *level = level_;
  return S_OK;
}

HRESULT CCustomHalationRejectionCmd::GetAsymmetryRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) {
  return range(min, max, step, 0, 100, 10);
}

HRESULT CCustomHalationRejectionCmd::GetSaturation(std::int32_t* value) {
  QEL_COVER(kSource);
  if (!value) return E_INVALIDARG;
  if (!param_) return E_FAIL;
  *value = param_->Saturation;
  return S_OK;
}

HRESULT CCustomHalationRejectionCmd::GetSaturationRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) {
  return range(min, max, step, 0, 255, 1);
}

HRESULT CCustomHalationRejectionCmd::GetStrength(std::int32_t* value) {
  QEL_COVER(kSource);
  if (!value) return E_INVALIDARG;
  if (!param_) return E_FAIL;
  *value = param_->Strength;
  return S_OK;
}

HRESULT CCustomHalationRejectionCmd::GetStrengthRange(std::int32_t* min, std::int32_t* max, std::int32_t* step) {
  return range(min, max, step, 0, 255, 1);
}

HRESULT CCustomHalationRejectionCmd::GetNoiseSuppression(QELQINTAR::NoiseSuppression* value) {
  QEL_COVER(kSource);
  if (!value) return E_INVALIDARG;
  if (!param_) return E_FAIL;
  for (int k = 0; k < 8; ++k) {
    value->slope1[k] = static_cast<std::uint32_t>(param_->NoiseSupSlp1[k]);
    value->slope2[k] = static_cast<std::uint32_t>(param_->NoiseSupSlp2[k]);
    value->bin[k] = static_cast<std::uint32_t>(param_->NoiseSupBin[k]);
  }
  return S_OK;
}

HRESULT CCustomHalationRejectionCmd::GetNoiseSuppressionRange(std::int32_t* s1Min, std::int32_t* s1Max,
                                                              std::int32_t* s1Step, std::int32_t* s2Min,
                                                              std::int32_t* s2Max, std::int32_t* s2Step,
                                                              std::int32_t* binMin, std::int32_t* binMax,
                                                              std::int32_t* binStep) {
  if (range(s1Min, s1Max, s1Step, 0, 16383, 1) != S_OK || range(s2Min, s2Max, s2Step, 0, 8191, 1) != S_OK ||
      range(binMin, binMax, binStep, 0, 1023, 1) != S_OK)
    return E_INVALIDARG;
  return S_OK;
}

HRESULT CCustomHalationRejectionCmd::GetOutput(IQelImage** output) {
  QEL_COVER(kSource);
  if (!output) {
    OutputDebugLog(L"CCustomHalationRejectionCmd::GetOutput()  Output image memory is NULL");
    return E_INVALIDARG;
  }
  *output = output_;
  LogTraceV(L"CCustomHalationRejectionCmd::GetOutput(%p)\n", static_cast<void*>(output));
  return S_OK;
}

}  // namespace qel::qintar
