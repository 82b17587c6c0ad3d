#include "noisereductioncmd.h"

namespace qel::lorvan {
namespace {
constexpr const wchar_t* kSource = L"customnoisereductioncmd";
constexpr const wchar_t* kName = L"CCustomNoiseReductionCmd";
}  // namespace

std::uint32_t CCustomNoiseReductionCmd::Release() { return count_.release(this); }

CCustomNoiseReductionCmd::~CCustomNoiseReductionCmd() = default;

HRESULT CCustomNoiseReductionCmd::SetParam(IQelImage* input, IQelImage* output, std::uint32_t patternId) {
  QEL_COVER(kSource);
  state_ = NrRunState();
  param_ = nullptr;
  output_ = nullptr;
  if (input && output) {
    // The caller's output must take exactly what the run writes.
    if (!sameLayout(input, output)) {
      QEL_COVER(kSource);
      OutputDebugLog(L"CCustomNoiseReductionCmd::SetParam()  OutputImage is invalid");
      return E_INVALIDARG;
    }
    if (patternId == 0 || patternId > paramCount_) {
      QEL_COVER(kSource);
      return S_OK;
    }
    param_ = params_[patternId - 1]->record();
    try {
      if (state_.describe(input)) {
        state_.output = output->GetData();
        state_.outputBytes = output->GetByteCount();
      }
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    output_ = output;
  }
  LogTraceV(L"CCustomNoiseReductionCmd::SetParam(InputImage = %p . PatternID=%d)\n", static_cast<void*>(input),
            static_cast<int>(patternId));
  return S_OK;
}

HRESULT CCustomNoiseReductionCmd::Execute() {
  QEL_COVER(kSource);
  HRESULT hr;
  try {
    const bool lowByte = state_.work && state_.work->colorType == 0 && state_.work->bits == 8;
    hr = executeStrips(kName, state_, param_, lowByte, [this](std::uint32_t done, std::uint32_t total) {
      if (sink_) sink_->NotifyProgress(done, total);
    });
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (hr != S_OK) return hr;
  if (sink_) {
    AddRef();
    sink_->NotifyCompletion(S_OK, this);
  }
  OutputDebugLog(L"CCustomNoiseReductionCmd::Execute()\n");
  return S_OK;
}

HRESULT CCustomNoiseReductionCmd::GetOutput(IQelImage** output) {
  QEL_COVER(kSource);
  if (!output) {
    OutputDebugLog(L"CCustomNoiseReductionCmd::Execute()  Output image memory is NULL");
    return E_INVALIDARG;
  }
  *output = output_;
  LogTraceV(L"CCustomNoiseReductionCmd::GetOutput(%p)\n", static_cast<void*>(output));
  return S_OK;
}

}  // namespace qel::lorvan
