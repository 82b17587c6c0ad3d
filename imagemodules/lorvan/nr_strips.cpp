#include "nr_strips.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/clock.h"
#include "qel_parallel.h"

namespace qel::lorvan {
namespace {

constexpr std::int64_t kStripBytes = 10'000'000;
constexpr int kOverlap = 12;

void logError(const wchar_t* name, const wchar_t* text) {
  OutputDebugLog((std::wstring(name) + L"::Execute()  " + text).c_str());
}

}  // namespace

std::optional<StripPlan> planStrips(std::int64_t w, std::int64_t h, std::int64_t c) {
  const std::int64_t room = kStripBytes - 48 * c * w;
  if (room <= 0) return std::nullopt;
  StripPlan plan;
  std::int64_t n = (2 * c * w * h) / room + 1;
  std::int64_t f = h;
  if (n > 1) {
    const std::int64_t q = h / n;
    f = (h % n == 0 && q % 4 == 0) ? q : q - (q % 4) + 4;
    // Strips that would start past the last row are not run.
    n = std::min(n, (h + f - 1) / f);
  }
  plan.count = static_cast<std::uint32_t>(n);
  plan.rows = static_cast<std::int32_t>(f);
  return plan;
}

HRESULT executeStrips(const wchar_t* name, NrRunState& st, NrDc7Param* param, bool lowByteOutput,
                      const std::function<void(std::uint32_t, std::uint32_t)>& progress) {
  if (!param) return logError(name, L"NrDc7Param is NULL or invalid"), E_INVALIDARG;
  if (!st.work) return logError(name, L"InputImage is NULL or invalid"), E_INVALIDARG;
  NrImageDesc& work = *st.work;
  if (work.colorType == -1) return logError(name, L"ImageType of InputImage is invalid"), E_INVALIDARG;
  if (work.width <= 1) return logError(name, L"Width of InputImage is NULL or invalid"), E_INVALIDARG;
  if (work.height <= 1) return logError(name, L"Height of InputImage is NULL or invalid"), E_INVALIDARG;
  // Nothing is read or written past the images.
  if (!supportedDepth(st.inputDepth) || !st.input || st.inputBytes < st.inputBytesNeeded())
    return logError(name, L"InputImage is NULL or invalid"), E_INVALIDARG;
  const std::uint64_t outSamples = std::uint64_t(work.width) * work.height * work.channels;
  if (!st.output || st.outputBytes < outSamples * (lowByteOutput ? 1 : 2))
    return logError(name, L"Output image memory is NULL"), E_INVALIDARG;

  const int w = work.width, h = work.height, c = work.channels, depth = st.inputDepth;
  const auto plan = planStrips(w, h, c);
  if (!plan) return logError(name, L"Width of InputImage is NULL or invalid"), E_INVALIDARG;
  const std::uint32_t n = plan->count;
  const int f = plan->rows;
  // The pyramid keeps level sizes in 16 bits: refuse before anything is written.
  const int maxRows = n == 1 ? h : std::min(h, f + 2 * kOverlap);
  if (IsValidParam(nullptr, param) &&
      (borderedSize(w, *param) > std::numeric_limits<std::int16_t>::max() ||
       borderedSize(maxRows, *param) > std::numeric_limits<std::int16_t>::max()))
    return logError(name, L"Width of InputImage is NULL or invalid"), E_INVALIDARG;

  const SeparateInput separate(st);
  if (progress) progress(0, n);
  const bool convert = work.colorType == 0;
  const std::int64_t started = platform::performanceCounter();
  const std::int64_t rowSamples = std::int64_t(w) * c;

  for (std::uint32_t g = 0; g < n; ++g) {
    const std::int64_t outFirst = std::int64_t(g) * f;
    const std::int64_t outEnd = g + 1 == n ? h : std::min<std::int64_t>(h, outFirst + f);
    const std::int64_t first = g == 0 ? 0 : outFirst - kOverlap;
    const std::int64_t end = n == 1 ? h : std::min<std::int64_t>(h, outEnd + kOverlap);
    const std::int64_t rows = end - first;
    work.height = static_cast<std::int32_t>(rows);
    work.colorType = convert ? 0 : 1;

    WorkBuffer in, out;
    if (in.allocate(std::uint64_t(rows) * rowSamples) != S_OK ||
        out.allocate(std::uint64_t(rows) * rowSamples) != S_OK) {
      work.height = h;
      return E_OUTOFMEMORY;
    }
    work.samples = in.data();
    st.load(in.data(), first * rowSamples, rows * rowSamples);
    if (convert) {
      RgbToYCbCr16(in.data(), w, static_cast<int>(rows));
      work.colorType = 1;
    }

    LogList messages;
    NrImageDesc result;
    result.samples = out.data();
    bool ok;
    {
      CNrDc7Engine engine;  // its level buffers go with it
      engine.messages = &messages;
      ok = NoiseReductionDc7(&engine, &work, param, &result);
    }
    if (!ok) {
      for (const auto& line : messages) LogTraceV(L"%s\n", line.c_str());
      st.work.reset();  // a new SetParam is needed
      return E_INVALIDARG;
    }
    if (convert) YCbCrToRgb16(out.data(), w, static_cast<int>(rows), work.bits);

    const std::int64_t skip = outFirst - first;
    parallelFor(outEnd - outFirst, [&](std::int64_t r) {
      const std::int16_t* src = out.data() + (skip + r) * rowSamples;
      const std::int64_t to = (outFirst + r) * rowSamples;
      if (lowByteOutput) {
        auto* dst = static_cast<std::uint8_t*>(st.output) + to;
        for (std::int64_t i = 0; i < rowSamples; ++i) dst[i] = static_cast<std::uint8_t>(src[i]);
      } else {
        std::copy_n(src, rowSamples, static_cast<std::int16_t*>(st.output) + to);
      }
    });
    if (progress) progress(g + 1, n);
  }
  work.height = h;

  if (work.bits != 8) restoreDepth(static_cast<std::int16_t*>(st.output), std::int64_t(h) * rowSamples, depth);
  const auto ms = (platform::performanceCounter() - started) * 1000 / platform::performanceFrequency();
  LogTraceV((std::wstring(name) + L"::time(%d )\n").c_str(), static_cast<int>(ms));
  return S_OK;
}

}  // namespace qel::lorvan
