// The standard path: the same trees with unaligned accessors, single values
// only, in bands; and the plain means.
#include "floatshading/dispatch.h"

namespace simd_et {
namespace {

template <class E>
void Standard16(unsigned short* output, int width, int outputStride, const Expr<E>& expr, int rows, int bands) {
  CImgAccessor<0, std::uint16_t> dst{output, width, outputStride};
  AssignImgStandardAuto(dst, expr, rows, bands);
}

}  // namespace

bool RunShadingGainStandard(const ShadingGainArgs& a) {
  Standard16(a.output, a.width, a.outputStride,
             MakeGainDarkExpr(View<0>(RegionOf(a.gain, a.x, a.y, a.calibrationStride), a.width, a.calibrationStride),
                              View<0>(a.raw, a.width, a.rawStride),
                              View<0>(RegionOf(a.dark, a.x, a.y, a.calibrationStride), a.width, a.calibrationStride),
                              a.darkFactor, a.gainFactor, a.maximum),
             a.height, a.bands);
  return true;
}

bool RunShadingDarkStandard(const ShadingDarkArgs& a) {
  Standard16(a.output, a.width, a.outputStride,
             MakeDarkExpr(View<0>(a.raw, a.width, a.rawStride),
                          View<0>(RegionOf(a.dark, a.x, a.y, a.calibrationStride), a.width, a.calibrationStride),
                          a.darkFactor, a.maximum),
             a.height, a.bands);
  return true;
}

bool RunShadingOffsetGainStandard(const ShadingOffsetGainArgs& a) {
  Standard16(
      a.output, a.width, a.outputStride,
      MakeGainDarkOffsetExpr(View<0>(RegionOf(a.gain, a.x, a.y, a.calibrationStride), a.width, a.calibrationStride),
                             View<0>(a.raw, a.width, a.rawStride),
                             View<0>(RegionOf(a.dark, a.x, a.y, a.calibrationStride), a.width, a.calibrationStride),
                             a.offset, a.darkFactor, a.gainFactor, a.maximum),
      a.height, a.bands);
  return true;
}

bool RunShadingOffsetDarkStandard(const ShadingOffsetDarkArgs& a) {
  Standard16(a.output, a.width, a.outputStride,
             MakeDarkOffsetExpr(View<0>(a.raw, a.width, a.rawStride),
                                View<0>(RegionOf(a.dark, a.x, a.y, a.calibrationStride), a.width, a.calibrationStride),
                                a.offset, a.darkFactor, a.maximum),
             a.height, a.bands);
  return true;
}

bool RunStandardProcessingStandard(const StandardProcessingArgs& a) {
  Standard16(a.output, a.width, a.outputStride,
             MakeOffsetGainExpr(View<0>(a.raw, a.width, a.rawStride), a.blackLevel, a.gain, a.maximum), a.height,
             a.bands);
  return true;
}

void ComputeDarkImageStandard(const DarkImageArgs& a) {
  CImgAccessor<0, float> dst{a.darkImage, a.width, a.floatStride};
  AssignImgStandard(dst, MakeDarkImageExpr(View<0>(a.darkFrame, a.width, a.rawStride), a.k), a.height);
}

void ComputeGainImageStandard(const GainImageArgs& a) {
  CImgAccessor<0, float> dst{a.gainImage, a.width, a.floatStride};
  AssignImgStandard(dst,
                    MakeGainImageExpr(View<0>(a.bright, a.width, a.rawStride),
                                      View<0>(a.darkImage, a.width, a.floatStride), a.k, a.percentile, a.bins),
                    a.height);
}

template <class T>
float ComputeMeanNoOptMT(const CImgAccessor<0, T>& image, int rows, int bands) {
  return ComputeMeanNoOptMTEx(MeanExpr(image), rows, bands);
}
template float ComputeMeanNoOptMT<int>(const CImgAccessor<0, int>&, int, int);
template float ComputeMeanNoOptMT<float>(const CImgAccessor<0, float>&, int, int);

}  // namespace simd_et
