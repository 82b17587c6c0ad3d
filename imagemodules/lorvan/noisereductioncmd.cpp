#include "noisereductioncmd.h"

#include "qel_parallel.h"

namespace qel::lorvan {
namespace {
constexpr const wchar_t* kSource = L"noisereductioncmd";
constexpr const wchar_t* kName = L"CNoiseReductionCmd";
}  // namespace

std::uint32_t CNoiseReductionCmd::Release() { return count_.release(this); }

CNoiseReductionCmd::~CNoiseReductionCmd() = default;

HRESULT CNoiseReductionCmd::SetParam(IQelImage* input) {
  QEL_COVER(kSource);
  state_ = NrRunState();
  param_.reset();
  output_.reset();
  executed_ = false;
  if (!input) {
    LogTraceV(L"CNoiseReductionCmd::SetParam(InputImage = %p)\n", static_cast<void*>(input));
    return S_OK;
  }
  try {
    if (state_.describe(input)) {
      QEL_COVER(kSource);
      if (QelPixbase_CreateImage(output_.put(), input->GetKind(), input->GetWidth(), input->GetHeight(), 16, 3,
                                 input->GetBitDepth()) == S_OK) {
        state_.output = output_->GetData();
        state_.outputBytes = output_->GetByteCount();
      }
    }
    param_ = std::make_unique<NrDc7Param>();
    if (const HRESULT hr = ReadParamFromImage(input, *param_); hr != S_OK) {
      param_.reset();
      return hr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  LogTraceV(L"CNoiseReductionCmd::SetParam(InputImage = %p)\n", static_cast<void*>(input));
  return S_OK;
}

HRESULT CNoiseReductionCmd::Execute() {
  QEL_COVER(kSource);
  executed_ = false;
  HRESULT hr;
  try {
    hr = executeStrips(kName, state_, param_.get(), false, [this](std::uint32_t done, std::uint32_t total) {
      if (sink_) sink_->NotifyProgress(done, total);
    });
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (hr != S_OK) return hr;
  executed_ = true;
  if (sink_) {
    AddRef();
    sink_->NotifyCompletion(S_OK, this);
  }
  OutputDebugLog(L"CNoiseReductionCmd::Execute()\n");
  return S_OK;
}

HRESULT CNoiseReductionCmd::GetOutput(IQelImage** output) {
  QEL_COVER(kSource);
  if (!output) {
    OutputDebugLog(L"CNoiseReductionCmd::Execute()  Output image memory is NULL");
    return E_INVALIDARG;
  }
  *output = nullptr;
  if (!output_) return E_FAIL;
  if (state_.inputType == kKindBgr && state_.inputDepth == 8) {
    // The 8-bit image exists only once a run has filled the samples.
    if (!executed_) return E_FAIL;
    Held<IQelImage> narrow;
    const HRESULT hr = QelPixbase_CreateImage(narrow.put(), kKindBgr, output_->GetWidth(), output_->GetHeight(), 8,
                                              3, 8);
    if (hr != S_OK) return hr;
    const auto* src = static_cast<const std::uint16_t*>(output_->GetData());
    auto* dst = static_cast<std::uint8_t*>(narrow->GetData());
    const std::int64_t rowSamples = std::int64_t(output_->GetWidth()) * 3;
    parallelFor(output_->GetHeight(), [&](std::int64_t y) {
      for (std::int64_t i = y * rowSamples; i < (y + 1) * rowSamples; ++i) dst[i] = static_cast<std::uint8_t>(src[i]);
    });
    *output = narrow.release();
  } else {
    output_->AddRef();
    *output = output_.get();
  }
  LogTraceV(L"CNoiseReductionCmd::GetOutput(%p)\n", static_cast<void*>(output));
  return S_OK;
}

}  // namespace qel::lorvan
