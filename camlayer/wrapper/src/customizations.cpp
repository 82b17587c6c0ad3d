#include "kesa/customizations.h"

#include <cmath>
#include <cwchar>

namespace kvi::cam {

namespace {

std::vector<tAdjustmentStep> StepList(int perEv, const wchar_t* const* labels) {
  std::vector<tAdjustmentStep> steps;
  const int last = 2 * perEv;
  for (int step = -last; step <= last; ++step)
    steps.push_back({step, std::pow(2.0, static_cast<double>(step) / perEv), labels[step + last]});
  return steps;
}

}  // namespace

std::vector<tAdjustmentStep> ThirdsSteps() {
  static const wchar_t* const labels[] = {L"-2",    L"-1 2/3", L"-1 1/3", L"-1",    L"-2/3",  L"-1/3", L"0",
                                          L"1/3",   L"2/3",    L"1",      L"1 1/3", L"1 2/3", L"2"};
  return StepList(3, labels);
}

std::vector<tAdjustmentStep> SixthsSteps() {
  static const wchar_t* const labels[] = {
      L"-2",  L"-1 5/6", L"-1 2/3", L"-1 1/2", L"-1 1/3", L"-1 1/6", L"-1",    L"-5/6",  L"-2/3",
      L"-1/2", L"-1/3",  L"-1/6",   L"0",      L"1/6",    L"1/3",    L"1/2",   L"2/3",   L"5/6",
      L"1",   L"1 1/6",  L"1 1/3",  L"1 1/2",  L"1 2/3",  L"1 5/6",  L"2"};
  return StepList(6, labels);
}

std::vector<tAdjustmentStep> CDefaultCustomization::GetAeAdjustmentSteps() const { return ThirdsSteps(); }

double ContrastTargetLevel(bool peakMetering, const tContrast* contrast) {
  if (peakMetering) return 0.931;
  if (!contrast || !contrast->given || contrast->contrast <= 1.0) return 0.48;
  return 0.48 + 0.295 * (contrast->contrast - 1.0);
}

namespace {

// The singletons, in lookup order: longer patterns before the shorter ones they contain.
CHV610Customization g_hv610(L"HV610");
CHV510Customization g_hv510(L"HV510");
CHV520Customization g_hv520(L"HV520");
CHV520Customization g_wn410(L"WN410");
CHV530Customization g_hv530(L"HV530");
CHV530Customization g_wn420(L"WN420");
CWN430Customization g_wn430(L"WN430");
CTK310Customization g_tk310(L"TK310");
CTK310Customization g_rb240(L"RB240");
CTK330Customization g_tk330(L"TK330");
CTK320Customization g_tk320(L"TK320");
CTK340Customization g_tk340(L"TK340");
CRB220Customization g_rb220(L"RB220");
CQZ4xCustomization g_qz420(L"Tavren QZ420");
CQZ4xCustomization g_qz450(L"Tavren QZ450");
CQZ640Customization g_qz640(L"Tavren QZ640");
CQZ640Customization g_qz640wdr(L"Tavren QZ640 WDR");
CQZ650Customization g_qz650(L"Tavren QZ650");
CQZ810Customization g_qz810(L"Tavren QZ810");
CQZ810Customization g_qz810wdr(L"Tavren QZ810 WDR");
CJL710Customization g_jl710(L"JL710");
CNSXSimCustomization g_nsxSim(L"NSX Camera Simulator");
CNSXSimBWCustomization g_nsxSimBw(L"NSX Camera Simulator BW");
CDummyCamCustomization g_dummy(L"Dummy Camera");
CCoolSnapHQ2Customization g_coolSnap(L"Photometrics CoolSnap HQ2");
CAndorIxonUltraCustomization g_ixon897(L"Andor iXon Ultra/Life 897");
CAndorIxonUltra888Customization g_ixon888(L"Andor iXon Ultra/Life 888");
CAndorIxonX3Customization g_ixonX3(L"Andor iXonX3 DU897");
CHamamatsuCustomization g_imagEm(L"Hamamatsu ImagEM X2 9100-23B");
CHamamatsuCustomization g_orcaFlash(L"Hamamatsu ORCA-Flash4.0");
CHamamatsuCustomization g_orcaR2(L"Hamamatsu ORCA-R\u00b2");
C11440_36UCustomization g_c11440(L"Hamamatsu C11440-36U");
C14440_20UPCustomization g_c14440(L"Hamamatsu C14440-20UP");
C12741_03Customization g_c12741(L"Hamamatsu C12741-03");
CRetiga6000Customization g_retiga(L"QImaging Retiga 6000 Mono");
CAndorZylaNeoCustomization g_zyla(L"Andor Zyla");
CAndorZylaNeoCustomization g_neo(L"Andor Neo");
CAndorZylaNeoCustomization g_sona(L"Andor Sona");
COptiMOSCustomization g_optiMos(L"QImaging optiMOS");
CPhotometricsPrime95BCustomization g_prime95b(L"Photometrics Prime 95B");
CPhotometricsPrimeBSIExpressCustomization g_primeBsiExpress(L"Photometrics Prime BSI Express");
CPhotometricsPrimeBSICustomization g_primeBsi(L"Photometrics Prime BSI");
CPhotometricsPrimeCustomization g_prime(L"Photometrics Prime");
CPhotometricsMomentCustomization g_moment(L"Photometrics Moment");
CIMXCustomization<1> g_ks512c(L"KS-512C");
CQZ430MCustomization g_qz430m(L"Tavren QZ430M");
CQZ430_460Customization g_qz430(L"Tavren QZ430");
CQZ430_460Customization g_qz460(L"Tavren QZ460");
CPVC7710MCustomization g_zrm800(L"Tavren ZRM800-CAM-M");
CRB250Customization g_rb250(L"Tavren RB250");
CIMX253M_524MCustomization g_ks524m(L"KS-524M");
CAdapterTestCamCustomization g_shading32(L"Shading32", true);
CAdapterTestCamCustomization g_shadingLegacy(L"ShadingLegacy", false);
CMirrorAdapterTestCamCustomization g_mirror(L"Mirror", true);
CMirrorAdapterTestCamCustomization g_mirrorTensa(L"MirrorTENSA", false);
CDefaultCustomization g_default;

}  // namespace

const std::vector<const CDefaultCustomization*>& CustomizationRegistry() {
  static const std::vector<const CDefaultCustomization*> registry{
      &g_hv610,     &g_hv510,       &g_hv520,     &g_wn410,        &g_hv530,      &g_wn420,     &g_wn430,
      &g_tk310,     &g_rb240,       &g_tk330,     &g_tk320,        &g_tk340,      &g_rb220,     &g_qz420,
      &g_qz450,     &g_qz640,       &g_qz640wdr,  &g_qz650,        &g_qz810,      &g_qz810wdr,  &g_jl710,
      &g_nsxSim,    &g_nsxSimBw,    &g_dummy,     &g_coolSnap,     &g_ixon897,    &g_ixon888,   &g_ixonX3,
      &g_imagEm,    &g_orcaFlash,   &g_orcaR2,    &g_c11440,       &g_c14440,     &g_c12741,    &g_retiga,
      &g_zyla,      &g_neo,         &g_sona,      &g_optiMos,      &g_prime95b,   &g_primeBsiExpress,
      &g_primeBsi,  &g_prime,       &g_moment,    &g_ks512c,       &g_qz430m,     &g_qz430,     &g_qz460,
      &g_zrm800,    &g_rb250,       &g_ks524m,    &g_shading32,    &g_shadingLegacy, &g_mirror, &g_mirrorTensa,
      &g_default};
  return registry;
}

const CDefaultCustomization* FindModelCustomization(const wchar_t* modelName) {
  for (const CDefaultCustomization* c : CustomizationRegistry()) {
    const wchar_t* pattern = c->Pattern();
    if (!pattern) return c;
    if (modelName && std::wcsstr(modelName, pattern)) return c;
  }
  return &g_default;
}

}  // namespace kvi::cam
