#pragma once
// One conversion through pxcore_ImageConverter_ConvertToBuffer into the caller's memory,
// as applications call it, in megapixels per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "buffer/image_buffer.h"
#include "core/pixel_format.h"
#include "pxcore/pxcore.h"

namespace pxbench {

inline void ExportedConversion(benchmark::State& state, img::Size size, img::PixelFormatId from,
                               img::PixelFormatId to, int32_t mode = 1) {
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  pxcore_IMAGE_HANDLE input = 0;
  void* data = nullptr;
  pxcore_ImageConverter_Construct(&converter);
  pxcore_ImageConverter_SetConversionMode(converter, mode);
  pxcore_Image_Construct(from, size.width, size.height, &input);
  pxcore_Image_GetData(input, &data);
  std::mt19937 random(2);
  const bool wide = img::PixelFormatInfo_ComponentStorageBits(from) == 16;
  for (uint64_t i = 0; i < img::buffer::ByteCountOf(from, size); ++i)
    static_cast<uint8_t*>(data)[i] = uint8_t(random() & (wide && i % 2 ? 0x0F : 0xFF));
  std::vector<uint8_t> out(img::buffer::ByteCountOf(to, size));
  pxcore_IMAGE_HANDLE first = 0;  // fills the converter's pool before the clock runs
  pxcore_ImageConverter_ConvertToBuffer(converter, input, to, out.data(), out.size(), &first);
  pxcore_Image_Destruct(first);
  for (auto _ : state) {
    pxcore_IMAGE_HANDLE wrapped = 0;
    if (pxcore_ImageConverter_ConvertToBuffer(converter, input, to, out.data(), out.size(),
                                              &wrapped) != 0) {
      state.SkipWithError("conversion failed");
      break;
    }
    pxcore_Image_Destruct(wrapped);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(size.width * size.height) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  pxcore_Image_Destruct(input);
  pxcore_ImageConverter_Destruct(converter);
}

}  // namespace pxbench
