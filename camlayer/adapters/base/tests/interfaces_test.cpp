#include <gtest/gtest.h>

#include <memory>

#include "kvi/cam/camera.h"
#include "kvi/cam/extra_value.h"

namespace {

using namespace kvi::cam;

CCamFrame Frame(std::uint32_t layout, std::uint16_t channels, std::uint16_t width, std::uint16_t height,
                std::uint16_t bytes) {
  CCamFrame f;
  f.layout = layout;
  f.channels = channels;
  f.width = width;
  f.height = height;
  f.bytesPerSample = bytes;
  return f;
}

TEST(CamFrameGeometry, ComputesOnlyWhatIsZero) {
  struct Case {
    std::uint32_t layout;
    std::uint16_t channels;
    std::uint32_t stride;
    std::uint32_t size;
  };
  for (const Case c : {Case{LayoutPlanar, 3, 200, 6000}, Case{LayoutBGR, 3, 600, 6000}, Case{LayoutRGB, 3, 600, 6000},
                       Case{LayoutPlanar, 1, 200, 2000}}) {
    const CCamFrame f = Frame(c.layout, c.channels, 100, 10, 2);
    EXPECT_EQ(FrameStride(f), c.stride) << c.layout << " " << c.channels;
    EXPECT_EQ(FrameImageSize(f), c.size) << c.layout << " " << c.channels;
  }
  CCamFrame padded = Frame(LayoutBGR, 3, 100, 10, 1);
  padded.lineStride = 320;
  EXPECT_EQ(FrameImageSize(padded), 3200u);
  EXPECT_EQ(PixelOffset(padded, 2, 1), 320u + 6u);
  padded.imageSize = 4000;
  EXPECT_EQ(FrameImageSize(padded), 4000u);
  const CCamFrame mono = Frame(LayoutPlanar, 1, 100, 10, 2);
  EXPECT_EQ(PixelOffset(mono, 3, 2), 406u);
}

TEST(ExtraValues, AnswerOnlyTheirOwnType) {
  TExtraValue<double> d(2.5);
  std::int32_t i = 77;
  EXPECT_EQ(d.GetInt(&i), CamWrongValueType);
  EXPECT_EQ(i, 77);
  double v = 0;
  EXPECT_EQ(d.GetDouble(&v), CamOk);
  EXPECT_EQ(v, 2.5);
  EXPECT_EQ(d.SetBool(true), CamWrongValueType);
  std::uint64_t other = 5;
  EXPECT_EQ(d.GetOther1(&other), CamWrongValueType);
  EXPECT_EQ(d.SetOther2(1), CamWrongValueType);

  TExtraValue<bool> b(true);
  std::unique_ptr<CExtraValue> copy(b.Clone());
  EXPECT_EQ(copy->SetBool(false), CamOk);
  bool held = false;
  EXPECT_EQ(b.GetBool(&held), CamOk);
  EXPECT_TRUE(held);  // the clone is independent
  EXPECT_EQ(copy->GetBool(&held), CamOk);
  EXPECT_FALSE(held);

  TExtraValue<std::int32_t> n(210);
  EXPECT_EQ(n.SetInt(11), CamOk);
  EXPECT_EQ(n.GetInt(&i), CamOk);
  EXPECT_EQ(i, 11);
  EXPECT_EQ(n.SetDouble(1.0), CamWrongValueType);
}

TEST(CamString, StartsEmptyAndCopiesThroughAssign) {
  CCamString a;
  EXPECT_STREQ(a.GetText(), L"");
  CCamString b(L"Tavren QZ430");
  ICamString& assigned = a.Assign(b);
  EXPECT_EQ(&assigned, &a);
  EXPECT_STREQ(a.GetText(), L"Tavren QZ430");
  b.SetText(nullptr);
  EXPECT_STREQ(b.GetText(), L"");
  EXPECT_STREQ(a.GetText(), L"Tavren QZ430");
}

TEST(InterfaceSet, HoldsItsPointersInTheAgreedOrder) {
  tCameraInterfaceSet set;
  EXPECT_LT(reinterpret_cast<char*>(&set.extension), reinterpret_cast<char*>(&set.lensCorrector));
  EXPECT_LT(reinterpret_cast<char*>(&set.lensCorrector), reinterpret_cast<char*>(&set.repository));
  EXPECT_LT(reinterpret_cast<char*>(&set.repository), reinterpret_cast<char*>(&set.processor));
  EXPECT_LT(reinterpret_cast<char*>(&set.processor), reinterpret_cast<char*>(&set.camera));
  tCapabilities caps;
  caps.SetFeatureFlags(0x318);
  caps.SetChannelGainRange(1.0, 10.0);
  EXPECT_EQ(caps.Read<double>(88), 1.0);
  EXPECT_EQ(caps.Read<double>(96), 10.0);
  EXPECT_EQ(caps.FeatureFlags(), 0x318u);
}

}  // namespace
