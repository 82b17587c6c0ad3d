#include "imgcombinecmd.h"

#include <atomic>
#include <mutex>

#include "platform/clock.h"
#include "qel_parallel.h"

namespace qel::brevik {
namespace {

constexpr const wchar_t* kSource3x3 = L"c3x3imagecombinecmd";
constexpr const wchar_t* kSource3ccd = L"cshift3ccdimageconvertcmd";

// A held list is emptied before it is let go.
void dropList(IQelImageList*& list) {
  if (!list) return;
  list->Clear();
  list->Release();
  list = nullptr;
}

// Placement of shot i in the 3x3 result: row and column offsets, and the
// shot's last rows and columns that fall outside it.
constexpr int kRowOffset[9] = {0, 0, 0, 2, 2, 2, 4, 4, 4};
constexpr int kColOffset[9] = {0, 2, 4, 0, 2, 4, 0, 2, 4};

}  // namespace

// ---------------------------------------------------------------- 3x3

std::uint32_t C3x3ImageCombineCmd::Release() { return count_.release(this); }

C3x3ImageCombineCmd::~C3x3ImageCombineCmd() {
  dropList(list_);
  sink_ = nullptr;
}

HRESULT C3x3ImageCombineCmd::SetParam(IQelImageList* shots) {
  QEL_COVER(kSource3x3);
  if (!shots) return E_INVALIDARG;
  if (shots->GetCount() < 9) return E_FAIL;
  dropList(list_);
  shots->AddRef();
  list_ = shots;
  return S_OK;
}

HRESULT C3x3ImageCombineCmd::GetResult(IQelImage** result) {
  QEL_COVER(kSource3x3);
  if (!result) return E_INVALIDARG;
  if (!result_) return E_FAIL;
  result_->AddRef();
  *result = result_.get();
  return S_OK;
}

HRESULT C3x3ImageCombineCmd::Execute() {
  QEL_COVER(kSource3x3);
  return CombineImage();
}

HRESULT C3x3ImageCombineCmd::CombineImage() {
  LogTraceV(L"C3x3ImageCombineCmd::CombineImage()-Start\n");
  result_.reset();
  IQelImage* first = list_ ? list_->GetAt(0) : nullptr;
  if (!first) return E_FAIL;
  const std::uint32_t w = first->GetWidth(), h = first->GetHeight();
  // Every shot is read as a W x H block of samples.
  if (!shotsOfSize(list_, 9, w, h) || std::uint64_t{w} * 3 > UINT32_MAX || std::uint64_t{h} * 3 > UINT32_MAX) {
    QEL_COVER(kSource3x3);
    return E_INVALIDARG;
  }
  Held<IQelImage> result;
  if (const HRESULT hr = QelPixbase_CreateImage(result.put(), kKindSingle, 3 * w, 3 * h, 16, 1, 14); hr != S_OK) {
    LogTraceV(L"C3x3ImageCombineCmd::CombineImage()-End2( Err = %d )\n", hr);
    return hr;
  }
  const std::uint16_t* shots[9];
  for (std::uint32_t i = 0; i < 9; ++i) shots[i] = static_cast<const std::uint16_t*>(list_->GetAt(i)->GetData());
  auto* out = static_cast<std::uint16_t*>(result->GetData());
  const std::size_t outWidth = 3 * std::size_t{w};

  // The sink may be written for one thread: its calls are made one at a time.
  std::atomic<bool> proceed{true};
  std::mutex sinkLock;
  std::uint32_t done = 0;
  CycleStart(1);
  parallelFor(9, [&](std::int64_t i) {
    if (!proceed.load()) return;
    const std::size_t rows = h - std::min<std::uint32_t>(h, kRowOffset[i] / 3);
    const std::size_t cols = w - std::min<std::uint32_t>(w, kColOffset[i] / 3);
    for (std::size_t y = 0; y < rows; ++y) {
      const std::uint16_t* from = shots[i] + y * w;
      std::uint16_t* to = out + (3 * y + kRowOffset[i]) * outWidth + kColOffset[i];
      for (std::size_t x = 0; x < cols; ++x) to[3 * x] = from[x];
    }
    if (sink_) {
      std::lock_guard lock(sinkLock);
      if (sink_->NotifyProgress(done + 1, 9) == 0) proceed.store(false);
      ++done;
    }
  });
  CycleEnd(1);
  LogTraceV(L"Profile[%d]: Time=%lf[ms], Count=%I64d\n", 1, GetCycleTimeSpan(1), GetCallCount(1));

  // Stored first: the sink may take the result from inside its completion call.
  result_.reset(result.release());
  if (sink_) {
    AddRef();
    sink_->NotifyCompletion(S_OK, this);
  }
  LogTraceV(L"C3x3ImageCombineCmd::CombineImage()-End( Err = %d )\n", 0);
  return S_OK;
}

// ---------------------------------------------------------------- three-CCD

std::uint32_t CShift3CCDImageConvertCmd::Release() { return count_.release(this); }

CShift3CCDImageConvertCmd::~CShift3CCDImageConvertCmd() {
  dropInput();
  sink_ = nullptr;
}

void CShift3CCDImageConvertCmd::dropInput() {
  dropList(list_);
  shots_.clear();
  shotCount_ = 0;
  bitDepth_ = 0;
}

HRESULT CShift3CCDImageConvertCmd::SetParam(IQelImageList* shots) {
  QEL_COVER(kSource3ccd);
  if (!shots) {
    OutputDebugLog(L"CShift3CCDImageConvertCmd::SetParam()  pInputImage memory is NULL");
    return E_INVALIDARG;
  }
  dropInput();
  const auto count = static_cast<std::uint8_t>(shots->GetCount());
  if (count != 4 && count != 36) {
    QEL_COVER(kSource3ccd);
    OutputDebugLog(L"CShift3CCDImageConvertCmd::SetParam()  Number of pInputImage is invalid");
    return E_INVALIDARG;
  }
  shots->AddRef();
  list_ = shots;
  shotCount_ = count;
  for (std::uint32_t i = 0; i < count; ++i) {
    IQelImage* shot = shots->GetAt(i);
    shots_.push_back(shot ? static_cast<const std::uint16_t*>(shot->GetData()) : nullptr);
  }
  LogTraceV(L"CShift3CCDImageConvertCmd::SetParam(pInputImage = %p)\n", static_cast<void*>(shots));
  return S_OK;
}

HRESULT CShift3CCDImageConvertCmd::GetResult(IQelImage** result) {
  QEL_COVER(kSource3ccd);
  if (!result) {
    OutputDebugLog(L"CShift3CCDImageConvertCmd::GetResult()  Output image memory is NULL");
    return E_INVALIDARG;
  }
  if (!result_) return E_FAIL;
  result_->AddRef();
  *result = result_.get();
  LogTraceV(L"CShift3CCDImageConvertCmd::GetResult(%p)\n", static_cast<void*>(*result));
  return S_OK;
}

HRESULT CShift3CCDImageConvertCmd::CheckInput() {
  if (shots_.empty()) {
    OutputDebugLog(L"CShift3CCDImageConvertCmd::Execute()  InputImage is NULL or invalid");
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT CShift3CCDImageConvertCmd::Execute() {
  if (sink_) {
    QEL_COVER(kSource3ccd);
    sink_->NotifyProgress(0, 1);
  }
  if (const HRESULT hr = CheckInput(); hr != S_OK) return hr;

  auto refuse = [] {
    QEL_COVER(kSource3ccd);
    OutputDebugLog(L"CShift3CCDImageConvertCmd::Execute()  InputImage is NULL or invalid");
    return E_INVALIDARG;
  };
  Held<IQelImage> sizeSource;
  IQelImage* second = list_->GetAt(1);
  if (!second) return refuse();
  if (const HRESULT hr = second->Copy(sizeSource.put()); hr != S_OK) return hr;
  const std::uint32_t w = sizeSource->GetWidth(), h = sizeSource->GetHeight();
  bitDepth_ = sizeSource->GetBitDepth();
  // Every shot is read as a W x H block of samples, from the pointers SetParam took.
  bool fits = shotsOfSize(list_, shotCount_, w, h) && std::uint64_t{h} * 9 <= UINT32_MAX &&
              std::uint64_t{w} * 3 <= UINT32_MAX;
  for (std::uint32_t i = 0; fits && i < shotCount_; ++i) fits = list_->GetAt(i)->GetData() == shots_[i];
  if (!fits) return refuse();
  const bool four = shotCount_ == 4;
  Held<IQelImage> result;
  if (const HRESULT hr = QelPixbase_CreateImage(result.put(), kKindSingle, four ? w : 3 * w, four ? 3 * h : 9 * h, 16,
                                                1, bitDepth_);
      hr != S_OK)
    return hr;

  LogList messages;
  const std::int64_t started = platform::performanceCounter();
  bool ok;
  {
    CShift3CCDImageCombine worker(&messages);
    ok = worker.Shift3CCDImageCombine(shots_.data(), w, h, static_cast<std::uint16_t*>(result->GetData()),
                                      shotCount_);
    const std::int64_t ticks = platform::performanceCounter() - started;
    const std::int64_t ms = ticks * 1000 / platform::performanceFrequency();
    LogTraceV(L"[Shift3CCDImageConvert] Time = %8d ms - %3.8f seconds\n", static_cast<int>(ms),
              static_cast<double>(ticks) / static_cast<double>(platform::performanceFrequency()));
  }
  if (!ok) {
    LogTraceV(L"CShift3CCDImageConvertCmd::Execute():E-FAIL\n");
    return E_INVALIDARG;
  }
  result_.reset(result.release());
  if (sink_) {
    sink_->NotifyProgress(1, 1);
    AddRef();
    sink_->NotifyCompletion(S_OK, this);
  } else {
    LogTraceV(L"CShift3CCDImageConvertCmd::Execute()\n");
  }
  return S_OK;
}

}  // namespace qel::brevik
