// The colour histogram of a frame's measurement region for the camera layer.
#include <algorithm>
#include <cmath>

#include "catalogue.h"
#include "frame_processor.h"
#include "hr_settings.h"
#include "pixkern/pixkern.h"
#include "tensa/tensa.h"
#include "tk340_modes.h"

namespace kvi::cdk {

namespace {

// Maps counts taken after a hardware gain g back to the light before it: bin i collects the raw
// values that g spreads over [i x g, (i + 1) x g); the top bin keeps what lies above.
void RescaleHistogram(std::uint32_t* counts, std::size_t bins, double gain, std::vector<std::uint32_t>& scratch) {
  scratch.assign(bins, 0);
  for (std::size_t i = 0; i < bins; ++i) {
    const auto lo = static_cast<std::size_t>(static_cast<double>(i) * gain + 0.5);
    const auto hi = std::min(static_cast<std::size_t>(static_cast<double>(i + 1) * gain + 0.5), bins);
    for (std::size_t j = lo; j < hi; ++j) scratch[i] += counts[j];
  }
  for (auto j = static_cast<std::size_t>(static_cast<double>(bins) * gain + 0.5); j < bins; ++j)
    scratch[bins - 1] += counts[j];
  tensa::copy(scratch.data(), counts, bins);
}

}  // namespace

ResultCode CFrameProcessor::MeasureFrame(ICamRawFrame* raw, ICameraSettings* settings, IFrameHistogram* sink) {
  if (!sink || sink->GetHistogramKind() != 1 || !raw || !settings || !RawFrameHolds(*raw)) return InvalidArgument;
  std::uint32_t* const out[3] = {sink->GetChannelBins(0), sink->GetChannelBins(1), sink->GetChannelBins(2)};
  if (!out[0] || !out[1] || !out[2]) return InvalidArgument;

  CamRect roi, region;
  settings->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  settings->GetMeasurementRegion(&region.x, &region.y, &region.width, &region.height);
  CamRect r{0, 0, roi.width, roi.height};
  if (roi.width >= region.width && roi.height >= region.height)
    r = {std::max(region.x - roi.x, 0), std::max(region.y - roi.y, 0), region.width, region.height};

  const auto current = settings->GetMode(-1);
  if (!current) return Failed;
  if (HighResolution()) {
    if (const auto* hr = dynamic_cast<const CVRNModeHR*>(current.get()); hr && hr->Resized()) {
      std::uint16_t W = 0, H = 0;
      current->GetImageSize(&W, &H);
      if (W > 0 && H > 0) {
        r.x = r.x * hr->AreaWidth() / W;
        r.width = r.width * hr->AreaWidth() / W;
        r.y = r.y * hr->AreaHeight() / H;
        r.height = r.height * hr->AreaHeight() / H;
      }
    }
  }
  const int bytes = std::max<int>(raw->GetBytesPerSample(), 1);
  const int stride = raw->GetLineStride() / bytes;
  const SampleFormat format = ModeSampleFormat(*current);
  const int bits = std::clamp<int>(format.bits, 8, 16);
  const std::size_t bins = std::size_t{1} << bits;
  if (sink->GetBinCount() < bins && sink->GetBinCount() != 0) return InvalidArgument;
  // The mode's samples are counted: a frame of another sample width would be read past its end.
  if ((bits > 8) != (bytes == 2)) return InvalidArgument;

  double gains[3] = {1.0, 1.0, 1.0};
  const bool rescale = !HighResolution() && Engine().Kind() != cmos::kTK320;
  if (rescale) {
    if (auto correction = std::dynamic_pointer_cast<CFrameCorrectionSettings>(
            settings->GetSubSettings(SubSettingsFrameCorrection)))
      for (int c = 0; c < 3; ++c)
        if (correction->GetCorrectionValue(c + 5, &gains[c]) != Ok || !(gains[c] > 0)) gains[c] = 1.0;
  }

  // Whole quads, and never past the delivered frame.
  const int x = r.x & ~1, y = r.y & ~1;
  int width = (r.width + (r.x & 1) + 1) & ~1, height = (r.height + (r.y & 1) + 1) & ~1;
  width = std::min(width, (static_cast<int>(raw->GetWidth()) - x) & ~1);
  height = std::min(height, (static_cast<int>(raw->GetHeight()) - y) & ~1);
  if (bits > 8) {
    for (auto* channel : out) std::fill(channel, channel + bins, 0u);
    if (width > 0 && height > 0 && raw->GetData())
      ComputeRggbHistogram16(Engine(), reinterpret_cast<std::uint16_t*>(raw->GetData()), out, x, y, width, height,
                             stride, bits);
  } else if (width > 0 && height > 0 && raw->GetData()) {
    fltHistogramRGGB_mosaic_unp8(raw->GetData() + std::size_t(y) * raw->GetLineStride() + x, width, height,
                                 raw->GetLineStride(), out);
  } else {
    for (auto* channel : out) std::fill(channel, channel + bins, 0u);
  }
  if (rescale)
    for (int c = 0; c < 3; ++c)
      if (gains[c] != 1.0) RescaleHistogram(out[c], bins, gains[c], rescale_);
  return Ok;
}

}  // namespace kvi::cdk
