#pragma once
// Profiles the colour tests make with Little CMS 2: sRGB, RGB spaces with the
// sRGB primaries and plain gamma curves, and a camera input profile. Each
// carries its 'desc' text and its computed profile ID.
#include <lcms2.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace pixkern::test {

struct TestProfile {
  std::string fileName;
  std::string description;
  std::vector<unsigned char> bytes;
  std::array<unsigned char, 16> id{};
};

inline void SetDescription(cmsHPROFILE profile, const std::string& text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text.c_str());
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

inline TestProfile Finish(cmsHPROFILE profile, const std::string& file, const std::string& description) {
  SetDescription(profile, description);
  cmsMD5computeID(profile);
  TestProfile p{file, description, {}, {}};
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  p.bytes.resize(size);
  cmsSaveProfileToMem(profile, p.bytes.data(), &size);
  std::memcpy(p.id.data(), p.bytes.data() + 84, 16);
  cmsCloseProfile(profile);
  return p;
}

// RGB with the sRGB primaries and white, each channel a plain power curve.
inline cmsHPROFILE GammaRgb(double gamma, cmsProfileClassSignature cls) {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.3000, 0.6000, 1.0}, {0.1500, 0.0600, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsSetDeviceClass(profile, cls);
  return profile;
}

inline TestProfile SrgbProfile() { return Finish(cmsCreate_sRGBProfile(), "sRGB.icc", "sRGB test display"); }
inline TestProfile Gamma18Profile() {
  return Finish(GammaRgb(1.8, cmsSigDisplayClass), "gamma18.icc", "RGB gamma 1.8");
}
inline TestProfile Gamma22Profile() {
  return Finish(GammaRgb(2.2, cmsSigDisplayClass), "gamma22.icc", "RGB gamma 2.2");
}
// A camera's input profile: wider primaries, gamma 1.0, class 'scnr'.
inline TestProfile CameraProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 5003);
  const cmsCIExyYTRIPLE primaries = {{0.7000, 0.2900, 1.0}, {0.2100, 0.7100, 1.0}, {0.1400, 0.0500, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsSetDeviceClass(profile, cmsSigInputClass);
  return Finish(profile, "camera.icc", "Test camera");
}
// The monitor: sRGB under the name the file form opens.
inline TestProfile MonitorProfile() {
  TestProfile p = Finish(cmsCreate_sRGBProfile(), "monitor.icm", "Test monitor");
  return p;
}

// A Little CMS transform between two of them, in one format at both ends.
inline cmsHTRANSFORM TransformBetween(const TestProfile& in, const TestProfile& out, cmsUInt32Number format) {
  cmsHPROFILE a = cmsOpenProfileFromMem(in.bytes.data(), static_cast<cmsUInt32Number>(in.bytes.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(out.bytes.data(), static_cast<cmsUInt32Number>(out.bytes.size()));
  cmsHTRANSFORM t = a && b ? cmsCreateTransform(a, format, b, format, INTENT_PERCEPTUAL, 0) : nullptr;
  if (a) cmsCloseProfile(a);
  if (b) cmsCloseProfile(b);
  return t;
}

inline std::vector<TestProfile> AllTestProfiles() {
  return {SrgbProfile(), Gamma18Profile(), Gamma22Profile(), CameraProfile(), MonitorProfile()};
}

}  // namespace pixkern::test
