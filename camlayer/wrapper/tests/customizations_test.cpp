#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <string>

#include "kesa/customizations.h"

namespace {

using namespace kvi::cam;

TEST(Customizations, FirstMatchingPatternWins) {
  const auto& registry = CustomizationRegistry();
  ASSERT_EQ(registry.size(), 56u);
  EXPECT_EQ(registry.back()->Pattern(), nullptr);

  EXPECT_NE(dynamic_cast<const CQZ430MCustomization*>(FindModelCustomization(L"Tavren QZ430M")), nullptr);
  const auto* qz430 = FindModelCustomization(L"Tavren QZ430");
  EXPECT_NE(dynamic_cast<const CQZ430_460Customization*>(qz430), nullptr);
  EXPECT_STREQ(qz430->Pattern(), L"Tavren QZ430");
  EXPECT_EQ(FindModelCustomization(L"Tavren QZ640 WDR"), registry[15]);  // entry 16 shadows entry 17
  EXPECT_EQ(FindModelCustomization(L"Tavren QZ810 WDR"), registry[18]);
  EXPECT_EQ(FindModelCustomization(L"NSX Camera Simulator BW"), registry[21]);
  EXPECT_EQ(FindModelCustomization(L"Photometrics Prime BSI Express 2"), registry[40]);
  EXPECT_EQ(FindModelCustomization(L"Photometrics Prime 2"), registry[42]);
  EXPECT_EQ(FindModelCustomization(L"Unknown Camera"), registry.back());
  EXPECT_EQ(FindModelCustomization(nullptr), registry.back());
  EXPECT_EQ(FindModelCustomization(L"tavren qz430"), registry.back());  // case-sensitive
}

TEST(Customizations, TargetLevels) {
  const auto* qz430 = FindModelCustomization(L"Tavren QZ430");
  EXPECT_EQ(qz430->GetAeTargetLevel(true, nullptr), 0.859375);
  EXPECT_EQ(qz430->GetAeTargetLevel(false, nullptr), 0.5859375);
  EXPECT_EQ(qz430->GetAeTolerance(), 0.03);

  const auto* rb250 = FindModelCustomization(L"Tavren RB250");
  ASSERT_NE(dynamic_cast<const CRB250Customization*>(rb250), nullptr);
  const tContrast one{1.0, true}, two{2.0, true}, half{0.5, true}, notGiven{2.0, false};
  EXPECT_DOUBLE_EQ(rb250->GetAeTargetLevel(false, &one), 0.48);
  EXPECT_DOUBLE_EQ(rb250->GetAeTargetLevel(false, &two), 0.775);
  EXPECT_DOUBLE_EQ(rb250->GetAeTargetLevel(false, &half), 0.48);
  EXPECT_DOUBLE_EQ(rb250->GetAeTargetLevel(false, &notGiven), 0.48);
  EXPECT_DOUBLE_EQ(rb250->GetAeTargetLevel(true, &two), 0.931);

  const auto* fallback = FindModelCustomization(L"X");
  EXPECT_EQ(fallback->GetAeTargetLevel(true, nullptr), 0.97);
  EXPECT_EQ(fallback->GetAeTargetLevel(false, nullptr), 0.804);
}

TEST(Customizations, AdjustmentSteps) {
  const auto thirds = FindModelCustomization(L"X")->GetAeAdjustmentSteps();
  ASSERT_EQ(thirds.size(), 13u);
  EXPECT_EQ(thirds.front().id, -6);
  EXPECT_DOUBLE_EQ(thirds.front().factor, 0.25);
  EXPECT_EQ(thirds.front().label, L"-2");
  EXPECT_EQ(thirds.back().id, 6);
  EXPECT_DOUBLE_EQ(thirds.back().factor, 4.0);
  EXPECT_EQ(thirds.back().label, L"2");
  EXPECT_EQ(thirds[7].label, L"1/3");
  EXPECT_DOUBLE_EQ(thirds[7].factor, std::pow(2.0, 1.0 / 3));

  const auto sixths = FindModelCustomization(L"Tavren QZ430")->GetAeAdjustmentSteps();
  ASSERT_EQ(sixths.size(), 25u);
  EXPECT_EQ(sixths.front().id, -12);
  EXPECT_EQ(sixths[15].label, L"1/2");
  EXPECT_DOUBLE_EQ(sixths[15].factor, std::sqrt(2.0));
  EXPECT_EQ(sixths[21].label, L"1 1/2");
}

TEST(Customizations, ValuesThatDifferByModel) {
  bool out = true;
  const auto* hv520 = FindModelCustomization(L"HV520");
  EXPECT_FALSE(hv520->Value21(&out));
  EXPECT_FALSE(out);
  EXPECT_TRUE(FindModelCustomization(L"WN420 camera")->Value21(&out));
  EXPECT_TRUE(out);
  EXPECT_TRUE(FindModelCustomization(L"X")->Value21(&out));
  EXPECT_FALSE(out);

  struct Case {
    const wchar_t* model;
    int skip;
    bool value4;
    bool value6;
    bool value25;
    bool autoWb;
  };
  for (const Case c : {Case{L"X", 3, true, false, true, false}, Case{L"Hamamatsu C14440-20UP", 2, true, true, false, false},
                       Case{L"Hamamatsu C12741-03", 3, false, true, false, false},
                       Case{L"Andor Zyla 4.2", 0, false, true, true, false}, Case{L"Tavren QZ430M", 4, false, false, false, false},
                       Case{L"Tavren QZ460", 4, false, false, true, true}, Case{L"TK320", 3, false, false, true, true}}) {
    const auto* m = FindModelCustomization(c.model);
    const std::string name(c.model, c.model + std::wcslen(c.model));
    EXPECT_EQ(m->GetAeSkipFrames(), c.skip) << name;
    EXPECT_EQ(m->Value4(), c.value4) << name;
    EXPECT_EQ(m->Value6(), c.value6) << name;
    EXPECT_EQ(m->Value25(), c.value25) << name;
    EXPECT_EQ(m->SupportsAutoWhiteBalance(), c.autoWb) << name;
  }
  EXPECT_EQ(FindModelCustomization(L"Tavren QZ420")->Value26(), 50);
  EXPECT_EQ(FindModelCustomization(L"TK340")->Value23(false), 9);
  EXPECT_EQ(FindModelCustomization(L"Tavren QZ430M")->Value23(true), 4);
  EXPECT_EQ(FindModelCustomization(L"Tavren QZ430M")->Value23(false), 2);
  EXPECT_TRUE(FindModelCustomization(L"Shading32")->Value6());
  EXPECT_FALSE(FindModelCustomization(L"ShadingLegacy")->Value6());
  EXPECT_TRUE(FindModelCustomization(L"Mirror")->Value24());
  EXPECT_EQ(FindModelCustomization(L"MirrorTENSA"), CustomizationRegistry()[53]);  // "Mirror" matches first
  EXPECT_TRUE(FindModelCustomization(L"Tavren QZ430")->HasMeteringVariants(12));
  EXPECT_FALSE(FindModelCustomization(L"X")->HasMeteringVariants(6));
}

}  // namespace
