#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/cameracorebase.h"
#include "entry/cameraregistry.h"
#include "camsdk/camapi.h"
#include "entry/colorformat.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void BM_SignedYuvInPlace(benchmark::State& state) {
  auto cf = std::make_unique<CColorFormat>();
  std::vector<unsigned char> yuv(static_cast<std::size_t>(kWidth) * kHeight * 2);
  for (std::size_t i = 0; i < yuv.size(); ++i) yuv[i] = static_cast<unsigned char>(i * 31);
  std::vector<unsigned char> buffer(yuv.size() * 2);
  for (auto _ : state) {
    std::copy(yuv.begin(), yuv.end(), buffer.begin());
    cf->YUV422SignedToRGB32InPlace(buffer.data(), kWidth, kHeight);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_SignedYuvInPlace);

void BM_YuvToRgb32(benchmark::State& state) {
  auto cf = std::make_unique<CColorFormat>();
  std::vector<unsigned char> yuv(static_cast<std::size_t>(kWidth) * kHeight * 2, 100);
  std::vector<unsigned char> rgb(yuv.size() * 2);
  for (auto _ : state) {
    cf->YUV422ToRGB32(yuv.data(), kWidth, kHeight, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_YuvToRgb32);

void BM_Rgb32ToSignedYuv(benchmark::State& state) {
  auto cf = std::make_unique<CColorFormat>();
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kWidth) * kHeight * 4, 77);
  std::vector<unsigned char> yuv(rgb.size() / 2);
  for (auto _ : state) {
    cf->RGB32ToYUV422Signed(rgb.data(), kWidth, kHeight, yuv.data());
    benchmark::DoNotOptimize(yuv.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Rgb32ToSignedYuv);

// An entry function with tracing off: handle check, one comparison, one call.
class SizeCamera : public CCameraCoreBase {
 public:
  int Initialize() override { return 1; }
  int Finalize() override { return 1; }
  int InitializeCamera(int32_t, int32_t*, int) override { return 1; }
  int DeleteCamera(int) override { return 1; }
  int GetLVImageSize(int, int32_t* width, int32_t* height) override {
    *width = kWidth;
    *height = kHeight;
    return 1;
  }
};

void BM_EntryFunction(benchmark::State& state) {
  setCameraConstructor(CameraClass::QZ660, [](uint32_t) { return std::make_unique<SizeCamera>(); });
  CAM_HANDLE h = CAM_CreateCameraEx("QZ660:1", 1);
  int32_t w = 0, hgt = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CAM_LV_GetImageSizeEx(h, 1, &w, &hgt));
  }
  CAM_DeleteCameraEx(h, 1);
}
BENCHMARK(BM_EntryFunction);

}  // namespace
