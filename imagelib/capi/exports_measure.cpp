// pxcore_Histogram_* and pxcore_PixelLine_*: measure once, read the snapshot back.
#include <algorithm>

#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "capi/modules.h"
#include "core/image.h"
#include "pxcore/pxcore.h"

using namespace pxcore::internal;
using img::processing::HistogramData;
using img::processing::LineData;

namespace {
InstanceManager& Registry() { return InstanceManager::Instance(); }

template <class T, class Read>
int32_t HistogramGetter(pxcore_HISTOGRAM_HANDLE h, T* out, const char* name, Read read) {
  return GuardedCall([&]() -> int32_t {
    auto data = Registry().GetHistogramData(h);
    if (!data) return InvalidHandle("histogramHandle");
    if (!out) return NullPointer(name);
    *out = read(*data);
    return 0;
  });
}

template <class T, class Read>
int32_t HistogramChannelGetter(pxcore_HISTOGRAM_HANDLE h, uint64_t channelIndex, T* out,
                               const char* name, Read read) {
  return GuardedCall([&]() -> int32_t {
    auto data = Registry().GetHistogramData(h);
    if (!data) return InvalidHandle("histogramHandle");
    if (!out) return NullPointer(name);
    if (channelIndex >= data->channels.size())
      return StoreLastError(6, "channelIndex is out of range!");
    *out = read(data->channels[channelIndex]);
    return 0;
  });
}

template <class T, class Read>
int32_t LineGetter(pxcore_PIXEL_LINE_HANDLE h, T* out, const char* name, Read read) {
  return GuardedCall([&]() -> int32_t {
    auto data = Registry().GetLineData(h);
    if (!data) return InvalidHandle("pixelLineHandle");
    if (!out) return NullPointer(name);
    *out = read(*data);
    return 0;
  });
}

// The count query of the two array getters.
template <class T>
int32_t CopyArray(const std::vector<T>& values, T* out, uint64_t* size, const char* tooSmall) {
  if (!out) {
    *size = values.size();
    return 0;
  }
  if (*size < values.size()) return StoreLastError(4, tooSmall);
  std::copy(values.begin(), values.end(), out);
  *size = values.size();
  return 0;
}
}  // namespace

pxcore_RETURN_CODE pxcore_Histogram_Construct(pxcore_IMAGE_HANDLE imageHandle,
                                              pxcore_HISTOGRAM_HANDLE* histogramHandle) {
  return GuardedCall([&]() -> int32_t {
    auto buffer = Registry().GetImageBuffer(imageHandle);
    if (!buffer) return InvalidHandle("imageHandle");
    if (!histogramHandle) return NullPointer("histogramHandle");
    if (int32_t code = RefusePackedFormat(buffer->PixelFormat(), "Histogram")) return code;
    auto image = buffer->CreateImage();
    img::processing::Histogram histogram;
    histogram.Process(*image);
    auto data = std::make_shared<HistogramData>(histogram.GetHistogramData());
    *histogramHandle = Registry().AddHistogramData(data);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_Histogram_Destruct(pxcore_HISTOGRAM_HANDLE h) {
  return GuardedCall([&]() -> int32_t {
    if (!Registry().GetHistogramData(h)) return InvalidHandle("histogramHandle");
    Registry().RemoveHistogramData(h);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_Histogram_GetNumChannels(pxcore_HISTOGRAM_HANDLE h, uint64_t* numChannels) {
  return HistogramGetter(h, numChannels, "numChannels",
                         [](const HistogramData& d) { return uint64_t{d.channels.size()}; });
}

pxcore_RETURN_CODE pxcore_Histogram_GetPixelFormat(pxcore_HISTOGRAM_HANDLE h, int32_t* pixelFormat) {
  return HistogramGetter(h, pixelFormat, "pixelFormat",
                         [](const HistogramData& d) { return d.pixelFormat; });
}

pxcore_RETURN_CODE pxcore_Histogram_GetPixelCountForChannel(pxcore_HISTOGRAM_HANDLE h,
                                                            uint64_t channelIndex,
                                                            uint64_t* pixelCount) {
  return HistogramChannelGetter(h, channelIndex, pixelCount, "pixelCount",
                                [](const img::processing::HistogramChannel& c) { return c.pixelCount; });
}

pxcore_RETURN_CODE pxcore_Histogram_GetPixelSumForChannel(pxcore_HISTOGRAM_HANDLE h,
                                                          uint64_t channelIndex, uint64_t* pixelSum) {
  return HistogramChannelGetter(h, channelIndex, pixelSum, "pixelSum",
                                [](const img::processing::HistogramChannel& c) { return c.pixelSum; });
}

pxcore_RETURN_CODE pxcore_Histogram_GetBinsForChannel(pxcore_HISTOGRAM_HANDLE h,
                                                      uint64_t channelIndex, uint64_t* bins,
                                                      uint64_t* binsSize) {
  return GuardedCall([&]() -> int32_t {
    auto data = Registry().GetHistogramData(h);
    if (!data) return InvalidHandle("histogramHandle");
    if (!binsSize) return NullPointer("binsSize");
    if (channelIndex >= data->channels.size())
      return StoreLastError(6, "channelIndex is out of range!");
    const std::vector<uint64_t>& values = data->channels[channelIndex].bins;
    return CopyArray(values, bins, binsSize, "*bins is too small!");
  });
}

pxcore_RETURN_CODE pxcore_PixelLine_Construct(pxcore_IMAGE_HANDLE imageHandle, int32_t orientation,
                                              uint64_t offset,
                                              pxcore_PIXEL_LINE_HANDLE* pixelLineHandle) {
  return GuardedCall([&]() -> int32_t {
    auto buffer = Registry().GetImageBuffer(imageHandle);
    if (!buffer) return InvalidHandle("imageHandle");
    if (int32_t code = RefusePackedFormat(buffer->PixelFormat(), "PixelLine")) return code;
    if (!pixelLineHandle) return NullPointer("pixelLineHandle");
    // Orientation 0 is a row; every other value collects a column, so it is checked
    // against the width like 1.
    const bool row = orientation == 0;
    if (offset >= (row ? buffer->Size().height : buffer->Size().width))
      return StoreLastError(6, "offset is out of range!");
    auto image = buffer->CreateImage();
    img::processing::CollectLine collect(orientation, offset);
    collect.Process(*image);
    auto data = std::make_shared<LineData>(collect.GetLineData());
    *pixelLineHandle = Registry().AddLineData(data);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_PixelLine_Destruct(pxcore_PIXEL_LINE_HANDLE h) {
  return GuardedCall([&]() -> int32_t {
    if (!Registry().GetLineData(h)) return InvalidHandle("pixelLineHandle");
    Registry().RemoveLineData(h);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_PixelLine_GetNumChannels(pxcore_PIXEL_LINE_HANDLE h, uint64_t* numChannels) {
  return LineGetter(h, numChannels, "numChannels",
                    [](const LineData& d) { return uint64_t{d.values.size()}; });
}
pxcore_RETURN_CODE pxcore_PixelLine_GetPixelFormat(pxcore_PIXEL_LINE_HANDLE h, int32_t* pixelFormat) {
  return LineGetter(h, pixelFormat, "pixelFormat", [](const LineData& d) { return d.pixelFormat; });
}
pxcore_RETURN_CODE pxcore_PixelLine_GetOrientation(pxcore_PIXEL_LINE_HANDLE h, int32_t* orientation) {
  return LineGetter(h, orientation, "orientation",
                    [](const LineData& d) { return d.horizontal ? 0 : 1; });
}
pxcore_RETURN_CODE pxcore_PixelLine_GetOffset(pxcore_PIXEL_LINE_HANDLE h, uint64_t* offset) {
  return LineGetter(h, offset, "offset", [](const LineData& d) { return d.offset; });
}

pxcore_RETURN_CODE pxcore_PixelLine_GetValuesForChannel(pxcore_PIXEL_LINE_HANDLE h,
                                                        uint64_t channelIndex, uint32_t* values,
                                                        uint64_t* valuesSize) {
  return GuardedCall([&]() -> int32_t {
    auto data = Registry().GetLineData(h);
    if (!data) return InvalidHandle("pixelLineHandle");
    if (!valuesSize) return NullPointer("valuesSize");
    if (channelIndex >= data->values.size())
      return StoreLastError(6, "channelIndex is out of range!");
    return CopyArray(data->values[channelIndex], values, valuesSize, "*values is too small!");
  });
}
