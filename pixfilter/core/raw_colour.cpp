// The raw colour conversions over the library's shared colour transform.
#include <memory>
#include <mutex>

#include "colour/colour_transform.h"
#include "core/library.h"
#include "core/raw_data.h"

namespace pixkern {
namespace {

struct Shared {
  std::mutex lock;
  IFltColorTransform* transform = nullptr;
};
Shared& TheShared() {
  static Shared shared;
  return shared;
}

// The last fltUninitialize releases it; a later call makes a new one.
struct SharedAtStartUp {
  SharedAtStartUp() {
    TheShared();
    AddReleaseHook([] {
      Shared& s = TheShared();
      std::lock_guard guard(s.lock);
      if (s.transform) s.transform->Release();
      s.transform = nullptr;
    });
  }
} g_sharedAtStartUp;

// Runs body(transform) under the lock; false without a transform or when the
// transform refuses (its messages do not leave the export).
template <class Body>
bool WithShared(Body body) {
  Shared& s = TheShared();
  std::lock_guard guard(s.lock);
  if (!s.transform) s.transform = CreatePixfiltColorTransform();
  if (!s.transform) return false;
  try {
    return body(*s.transform);
  } catch (const char*) {
    return false;
  }
}

bool ToBgr(IFltRawDataSource* source, int width, int height, void* dst, int dstStride, int bits, int sharpness,
           tColorCorrection& colour, bool cmsOnMosaic, bool sixteenBits) {
  return WithShared([&](IFltColorTransform& t) {
    t.Reset();
    t.SetMosaicSource(source, 12 + 4 * sixteenBits);
    t.SetOutputBuffer(dst, width, height, dstStride, bits, false, false);
    t.SetSharpness(sharpness);
    t.SetColorCorrection(&colour);
    t.SetCmsOnMosaic(cmsOnMosaic);
    return t.Transform();
  });
}

}  // namespace
}  // namespace pixkern

using pixkern::ToBgr;
using pixkern::WithShared;

bool fltRGGB2RGGB_cms_unp16(IFltRawDataSource* source, std::uint16_t* R, std::uint16_t* G1, std::uint16_t* G2,
                            std::uint16_t* B, int stride, int planeWidth, int planeHeight, int binning,
                            tShadingRGGB& shading, tColorCorrection& colour, bool sixteenBits) {
  return WithShared([&](IFltColorTransform& t) {
    const int bits = 12 + 4 * sixteenBits;
    t.Reset();
    t.SetMosaicSource(source, bits);
    CFltSplitDataOutput output;
    output.SetPlanes(tRawRGGB{{R, G1, G2, B}}, planeWidth, planeHeight, stride);
    t.SetRawOutput(&output, bits);
    t.SetColorCorrection(&colour);
    t.SetBinning(binning, 1);
    t.SetShading(&shading);
    const bool ok = t.Transform();
    t.Reset();  // the output lives on this stack only
    return ok;
  });
}

bool fltRGGB2BGR_cms_unp16(IFltRawDataSource* source, int width, int height, std::uint8_t* dst, int dstStride,
                           int sharpness, tColorCorrection& colour, bool cmsOnMosaic, bool sixteenBits, bool) {
  return ToBgr(source, width, height, dst, dstStride, 8, sharpness, colour, cmsOnMosaic, sixteenBits);
}

bool fltRGGB2BGR12_cms_unp16(IFltRawDataSource* source, int width, int height, std::uint16_t* dst, int dstStride,
                             int sharpness, tColorCorrection& colour, bool cmsOnMosaic, bool sixteenBits, bool) {
  return ToBgr(source, width, height, dst, dstStride, 12, sharpness, colour, cmsOnMosaic, sixteenBits);
}

bool fltRGGB2RGGB_sep_cms_unp16(std::uint16_t* R, std::uint16_t* G1, std::uint16_t* G2, std::uint16_t* B,
                                int srcStride, std::uint16_t* dR, std::uint16_t* dG1, std::uint16_t* dG2,
                                std::uint16_t* dB, int dstStride, int planeWidth, int planeHeight, int binning,
                                tShadingRGGB& shading, tColorCorrection& colour, bool sixteenBits) {
  if (!R || !G1 || !G2 || !B || !dR || !dG1 || !dG2 || !dB) return false;
  CFltSplitDataSource source;
  source.SetPlanes(tRawRGGB{{R, G1, G2, B}}, planeWidth * binning, planeHeight, srcStride);
  return fltRGGB2RGGB_cms_unp16(&source, dR, dG1, dG2, dB, dstStride, planeWidth, planeHeight, binning, shading,
                                colour, sixteenBits);
}

bool fltRGGB2BGR_sep_cms_unp16(std::uint16_t* R, std::uint16_t* G1, std::uint16_t* G2, std::uint16_t* B, int width,
                               int height, int srcStride, std::uint8_t* dst, int dstStride, int sharpness,
                               tColorCorrection& colour, bool cmsOnMosaic, bool sixteenBits, bool ignored) {
  if (!R || !G1 || !G2 || !B || !dst) return false;
  CFltSplitDataSource source;
  source.SetPlanes(tRawRGGB{{R, G1, G2, B}}, width / 2, height / 2, srcStride);
  return fltRGGB2BGR_cms_unp16(&source, width, height, dst, dstStride, sharpness, colour, cmsOnMosaic, sixteenBits,
                               ignored);
}

bool fltRGGB2BGR12_sep_cms_unp16(std::uint16_t* R, std::uint16_t* G1, std::uint16_t* G2, std::uint16_t* B, int width,
                                 int height, int srcStride, std::uint16_t* dst, int dstStride, int sharpness,
                                 tColorCorrection& colour, bool cmsOnMosaic, bool sixteenBits, bool ignored) {
  if (!R || !G1 || !G2 || !B || !dst) return false;
  CFltSplitDataSource source;
  source.SetPlanes(tRawRGGB{{R, G1, G2, B}}, width / 2, height / 2, srcStride);
  return fltRGGB2BGR12_cms_unp16(&source, width, height, dst, dstStride, sharpness, colour, cmsOnMosaic, sixteenBits,
                                 ignored);
}
