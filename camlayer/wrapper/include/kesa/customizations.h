#pragma once
// Per-model camera customizations: one process-wide registry of singletons,
// each bound to camera models by a name pattern. The first entry whose
// pattern occurs in a model name wins; the last entry, the default, has none.

#include <cstddef>
#include <vector>

#include "kvi/cam/customization.h"

namespace kvi::cam {

class CDefaultCustomization : public ICameraCustomization {
 public:
  constexpr explicit CDefaultCustomization(const wchar_t* pattern = nullptr) : pattern_(pattern) {}
  CDefaultCustomization(const CDefaultCustomization&) = delete;
  CDefaultCustomization& operator=(const CDefaultCustomization&) = delete;

  double GetAeTargetLevel(bool peakMetering, const tContrast*) const override { return peakMetering ? 0.97 : 0.804; }
  double GetAeTolerance() const override { return 0.01; }
  double GetAePeakFraction() const override { return 0.0001; }
  int GetAeSkipFrames() const override { return 3; }
  bool Value4() const override { return true; }
  bool Value5() const override { return true; }
  bool Value6() const override { return false; }
  double Value7() const override { return 1.0; }
  int Value8() const override { return 0; }
  int Value9() const override { return 0; }
  int Value10() const override { return 8; }
  bool SupportsAutoWhiteBalance() const override { return false; }
  bool Value12() const override { return false; }
  int Value13() const override { return 14; }
  double Value14() const override { return -1.0; }
  double Value15() const override { return -1.0; }
  double Value16() const override { return -1.0; }
  bool Value17() const override { return true; }
  int Value18() const override { return 1; }
  bool Value19() const override { return false; }
  bool Value20() const override { return false; }
  bool Value21(bool* out) const override {
    if (out) *out = false;
    return true;
  }
  bool HasMeteringVariants(int) const override { return false; }
  int Value23(bool) const override { return 2; }
  bool Value24() const override { return true; }
  bool Value25() const override { return true; }
  int Value26() const override { return 8; }
  bool Value27() const override { return false; }
  std::vector<tAdjustmentStep> GetAeAdjustmentSteps() const override;

  // Null for the default.
  const wchar_t* Pattern() const { return pattern_; }

 private:
  const wchar_t* pattern_;
};

// Exposure-compensation lists: thirds from -2 to 2 EV (the default) and sixths.
std::vector<tAdjustmentStep> ThirdsSteps();
std::vector<tAdjustmentStep> SixthsSteps();

// A target level of a with peak metering, else b.
class CPeakTargetCustomization : public CDefaultCustomization {
 public:
  constexpr CPeakTargetCustomization(const wchar_t* pattern, double peak, double mean)
      : CDefaultCustomization(pattern), peak_(peak), mean_(mean) {}
  double GetAeTargetLevel(bool peakMetering, const tContrast*) const override { return peakMetering ? peak_ : mean_; }

 private:
  double peak_;
  double mean_;
};

class CHV610Customization : public CPeakTargetCustomization {
 public:
  constexpr explicit CHV610Customization(const wchar_t* p) : CPeakTargetCustomization(p, 0.97, 0.875) {}
  int GetAeSkipFrames() const override { return 5; }
  bool Value4() const override { return false; }
};

class CHV510Customization : public CPeakTargetCustomization {
 public:
  constexpr explicit CHV510Customization(const wchar_t* p) : CPeakTargetCustomization(p, 0.88, 0.804) {}
  double GetAeTolerance() const override { return 0.015; }
  double GetAePeakFraction() const override { return 0.0005; }
  int GetAeSkipFrames() const override { return 5; }
  bool Value4() const override { return false; }
  double Value7() const override { return 2.698; }
};

class CHV520Customization : public CPeakTargetCustomization {
 public:
  constexpr explicit CHV520Customization(const wchar_t* p) : CPeakTargetCustomization(p, 0.89, 0.875) {}
  int GetAeSkipFrames() const override { return 5; }
  bool Value4() const override { return false; }
  double Value7() const override { return 2.968; }
  bool Value21(bool* out) const override {
    if (out) *out = false;
    return false;
  }
};

class CHV530Customization : public CPeakTargetCustomization {
 public:
  constexpr explicit CHV530Customization(const wchar_t* p) : CPeakTargetCustomization(p, 0.91, 0.875) {}
  double GetAeTolerance() const override { return 0.015; }
  double GetAePeakFraction() const override { return 0.0005; }
  int GetAeSkipFrames() const override { return 5; }
  bool Value4() const override { return false; }
  double Value7() const override { return 2.479; }
  bool Value21(bool* out) const override {
    if (out) *out = true;
    return true;
  }
};

class CWN430Customization : public CPeakTargetCustomization {
 public:
  constexpr explicit CWN430Customization(const wchar_t* p) : CPeakTargetCustomization(p, 0.91, 0.875) {}
  double GetAeTolerance() const override { return 0.015; }
  double GetAePeakFraction() const override { return 0.0005; }
  int GetAeSkipFrames() const override { return 5; }
  bool Value4() const override { return false; }
  double Value7() const override { return 2.479; }
  bool SupportsAutoWhiteBalance() const override { return true; }
  double Value14() const override { return 0.985; }
  double Value15() const override { return 0.99; }
  int Value18() const override { return 4; }
  bool Value19() const override { return true; }
  bool Value20() const override { return true; }
};

// Peak 0.9 / 0.804, no value 4, the given value 7.
class CTKFamilyCustomization : public CPeakTargetCustomization {
 public:
  constexpr CTKFamilyCustomization(const wchar_t* p, double value7) : CPeakTargetCustomization(p, 0.9, 0.804), value7_(value7) {}
  bool Value4() const override { return false; }
  double Value7() const override { return value7_; }

 private:
  double value7_;
};

class CTK310Customization : public CTKFamilyCustomization {
 public:
  constexpr explicit CTK310Customization(const wchar_t* p) : CTKFamilyCustomization(p, 2.684) {}
};

class CTK330Customization : public CTKFamilyCustomization {
 public:
  constexpr explicit CTK330Customization(const wchar_t* p) : CTKFamilyCustomization(p, 2.665) {}
};

class CTK320Customization : public CTKFamilyCustomization {
 public:
  constexpr explicit CTK320Customization(const wchar_t* p) : CTKFamilyCustomization(p, 2.684) {}
  double GetAeTolerance() const override { return 0.03; }
  int Value8() const override { return 3; }
  bool SupportsAutoWhiteBalance() const override { return true; }
  double Value14() const override { return 0.94; }
  double Value15() const override { return 0.97; }
  bool Value20() const override { return true; }
};

class CTK340Customization : public CTKFamilyCustomization {
 public:
  constexpr explicit CTK340Customization(const wchar_t* p) : CTKFamilyCustomization(p, 2.684) {}
  double GetAeTolerance() const override { return 0.03; }
  int GetAeSkipFrames() const override { return 2; }
  int Value8() const override { return 3; }
  bool SupportsAutoWhiteBalance() const override { return true; }
  double Value14() const override { return 0.98; }
  double Value15() const override { return 0.998; }
  bool Value19() const override { return true; }
  bool Value20() const override { return true; }
  int Value23(bool) const override { return 9; }
};

class CRB220Customization : public CTKFamilyCustomization {
 public:
  constexpr explicit CRB220Customization(const wchar_t* p) : CTKFamilyCustomization(p, 2.665) {}
};

class CQZ4xCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  bool Value5() const override { return false; }
  int Value10() const override { return 1; }
  bool Value12() const override { return true; }
  int Value26() const override { return 50; }
};

class CQZ640Customization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  bool Value5() const override { return false; }
  bool Value12() const override { return true; }
};

class CQZ650Customization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  bool Value5() const override { return false; }
  int Value10() const override { return 4; }
  bool Value12() const override { return true; }
  int Value13() const override { return 13; }
};

class CQZ810Customization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  bool Value5() const override { return false; }
  bool Value25() const override { return false; }
};

class CJL710Customization : public CPeakTargetCustomization {
 public:
  constexpr explicit CJL710Customization(const wchar_t* p) : CPeakTargetCustomization(p, 0.85, 0.804) {}
};

class CNSXSimCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
};

class CNSXSimBWCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
};

class CDummyCamCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  bool Value25() const override { return false; }
  bool Value27() const override { return true; }
};

class CCoolSnapHQ2Customization : public CPeakTargetCustomization {
 public:
  constexpr explicit CCoolSnapHQ2Customization(const wchar_t* p) : CPeakTargetCustomization(p, 0.9, 0.804) {}
};

class CAndorIxonUltraCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  bool Value4() const override { return false; }
  bool Value5() const override { return false; }
  bool Value6() const override { return true; }
};

class CAndorIxonUltra888Customization : public CAndorIxonUltraCustomization {
 public:
  using CAndorIxonUltraCustomization::CAndorIxonUltraCustomization;
};

// The cameras whose value 6 is true and nothing else differs.
class CValue6Customization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  bool Value6() const override { return true; }
};

class CAndorIxonX3Customization : public CValue6Customization {
 public:
  using CValue6Customization::CValue6Customization;
};

class CHamamatsuCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  bool Value6() const override { return true; }
  bool Value25() const override { return false; }
};

class C11440_36UCustomization : public CHamamatsuCustomization {
 public:
  using CHamamatsuCustomization::CHamamatsuCustomization;
  bool Value4() const override { return false; }
};

class C12741_03Customization : public CHamamatsuCustomization {
 public:
  using CHamamatsuCustomization::CHamamatsuCustomization;
  bool Value4() const override { return false; }
};

class C14440_20UPCustomization : public CHamamatsuCustomization {
 public:
  using CHamamatsuCustomization::CHamamatsuCustomization;
  double GetAeTolerance() const override { return 0.05; }
  int GetAeSkipFrames() const override { return 2; }
};

class CRetiga6000Customization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  int GetAeSkipFrames() const override { return 0; }
  bool Value4() const override { return false; }
};

class CAndorZylaNeoCustomization : public CRetiga6000Customization {
 public:
  using CRetiga6000Customization::CRetiga6000Customization;
  bool Value6() const override { return true; }
};

class COptiMOSCustomization : public CValue6Customization {
 public:
  using CValue6Customization::CValue6Customization;
  int Value13() const override { return 12; }
};

class CPhotometricsPrime95BCustomization : public CValue6Customization {
 public:
  using CValue6Customization::CValue6Customization;
};
class CPhotometricsPrimeBSIExpressCustomization : public CValue6Customization {
 public:
  using CValue6Customization::CValue6Customization;
};
class CPhotometricsPrimeBSICustomization : public CValue6Customization {
 public:
  using CValue6Customization::CValue6Customization;
};
class CPhotometricsPrimeCustomization : public CValue6Customization {
 public:
  using CValue6Customization::CValue6Customization;
};
class CPhotometricsMomentCustomization : public CValue6Customization {
 public:
  using CValue6Customization::CValue6Customization;
};

template <int N>
class CIMXCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  double GetAeTolerance() const override { return 0.03; }
  bool Value4() const override { return false; }
};

class CIMX253M_524MCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  double GetAeTolerance() const override { return 0.03; }
  bool Value25() const override { return false; }
};

// Target 0.931 with peak metering; otherwise 0.48, raised by 0.295 per unit of contrast above 1.
double ContrastTargetLevel(bool peakMetering, const tContrast* contrast);

class CQZ430MCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  double GetAeTargetLevel(bool peak, const tContrast* c) const override { return ContrastTargetLevel(peak, c); }
  double GetAeTolerance() const override { return 0.03; }
  int GetAeSkipFrames() const override { return 4; }
  bool Value4() const override { return false; }
  double Value14() const override { return 0.7; }
  double Value15() const override { return 0.9; }
  bool Value19() const override { return true; }
  bool Value20() const override { return true; }
  bool HasMeteringVariants(int) const override { return true; }
  int Value23(bool argument) const override { return argument ? 4 : 2; }
  bool Value25() const override { return false; }
  bool Value27() const override { return true; }
  std::vector<tAdjustmentStep> GetAeAdjustmentSteps() const override { return SixthsSteps(); }
};

class CQZ430_460Customization : public CPeakTargetCustomization {
 public:
  constexpr explicit CQZ430_460Customization(const wchar_t* p) : CPeakTargetCustomization(p, 0.859375, 0.5859375) {}
  double GetAeTolerance() const override { return 0.03; }
  int GetAeSkipFrames() const override { return 4; }
  bool Value4() const override { return false; }
  bool SupportsAutoWhiteBalance() const override { return true; }
  double Value14() const override { return 0.98; }
  double Value15() const override { return 0.998; }
  bool Value19() const override { return true; }
  bool Value20() const override { return true; }
  bool HasMeteringVariants(int) const override { return true; }
  bool Value27() const override { return true; }
  std::vector<tAdjustmentStep> GetAeAdjustmentSteps() const override { return SixthsSteps(); }
};

class CPVC7710MCustomization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  double GetAeTargetLevel(bool peak, const tContrast* c) const override { return ContrastTargetLevel(peak, c); }
  double GetAeTolerance() const override { return 0.03; }
  bool Value4() const override { return false; }
  double Value14() const override { return 0.7; }
  double Value15() const override { return 0.9; }
  bool Value19() const override { return true; }
  bool HasMeteringVariants(int) const override { return true; }
  int Value23(bool argument) const override { return argument ? 4 : 2; }
  bool Value25() const override { return false; }
  bool Value27() const override { return true; }
  std::vector<tAdjustmentStep> GetAeAdjustmentSteps() const override { return SixthsSteps(); }
};

class CRB250Customization : public CDefaultCustomization {
 public:
  using CDefaultCustomization::CDefaultCustomization;
  double GetAeTargetLevel(bool peak, const tContrast* c) const override { return ContrastTargetLevel(peak, c); }
  double GetAeTolerance() const override { return 0.03; }
  int GetAeSkipFrames() const override { return 4; }
  bool Value4() const override { return false; }
  bool SupportsAutoWhiteBalance() const override { return true; }
  double Value14() const override { return 0.7; }
  double Value15() const override { return 0.9; }
  int Value23(bool argument) const override { return argument ? 4 : 2; }
};

// Test cameras of the adapters; the flag answers value 6.
class CAdapterTestCamCustomization : public CDefaultCustomization {
 public:
  constexpr CAdapterTestCamCustomization(const wchar_t* p, bool flag) : CDefaultCustomization(p), flag_(flag) {}
  bool Value6() const override { return flag_; }

 private:
  bool flag_;
};

// The flag answers value 24.
class CMirrorAdapterTestCamCustomization : public CDefaultCustomization {
 public:
  constexpr CMirrorAdapterTestCamCustomization(const wchar_t* p, bool flag) : CDefaultCustomization(p), flag_(flag) {}
  bool Value24() const override { return flag_; }

 private:
  bool flag_;
};

// The registry in lookup order.
const std::vector<const CDefaultCustomization*>& CustomizationRegistry();
// The customization for a camera-layer model name; never null.
const CDefaultCustomization* FindModelCustomization(const wchar_t* modelName);

}  // namespace kvi::cam
