#include <algorithm>
#include <memory>
#include <vector>

#include "entry/colorformat.h"
#include "sdktest.h"

namespace {

using Bytes = std::vector<unsigned char>;

class ColorFormat : public SdkTest {
 protected:
  std::unique_ptr<CColorFormat> cf = std::make_unique<CColorFormat>();
};

using Encoder = void (CColorFormat::*)(const unsigned char*, int32_t, int32_t, unsigned char*) const;

TEST_F(ColorFormat, EncodersOnKnownColours) {
  struct Case {
    Encoder encode;
    Bytes pixels;  // two pixels, B G R x
    Bytes yuv;
  } cases[] = {
      {&CColorFormat::RGB32ToYUV422Mean, {0, 0, 0, 9, 0, 0, 0, 9}, {0, 128, 0, 128}},
      {&CColorFormat::RGB32ToYUV422Simple, {0, 0, 0, 9, 0, 0, 0, 9}, {0, 128, 0, 128}},
      {&CColorFormat::RGB32ToYUV422Signed, {0, 0, 0, 9, 0, 0, 0, 9}, {0, 0, 0, 0}},
      {&CColorFormat::RGB32ToYUV422Mean, {255, 255, 255, 0, 255, 255, 255, 0}, {255, 128, 255, 128}},
      {&CColorFormat::RGB32ToYUV422Signed, {255, 255, 255, 0, 255, 255, 255, 0}, {255, 0, 255, 0}},
      // Pure blue, then black: Simple takes chroma from the left pixel only.
      {&CColorFormat::RGB32ToYUV422Simple, {255, 0, 0, 0, 0, 0, 0, 0}, {85, 255, 0, 43}},
      // Mean: Y 85 and 0, M 42; U = 127 - 42 + 128 = 213, V = 0 - 42 + 128 = 86.
      {&CColorFormat::RGB32ToYUV422Mean, {255, 0, 0, 0, 0, 0, 0, 0}, {85, 213, 0, 86}},
      // Signed blue: Y0 = 7395 >> 8 = 28, M 14, Bm 127: U = (9 * 113) >> 4 = 63;
      // Rm 0: V = (91 * -14) >> 7 = -10 (rounds down).
      {&CColorFormat::RGB32ToYUV422Signed, {255, 0, 0, 0, 0, 0, 0, 0}, {28, 63, 0, static_cast<unsigned char>(-10)}},
      // Saturated signed chroma: full red beside full red.
      {&CColorFormat::RGB32ToYUV422Signed, {0, 0, 255, 0, 0, 0, 255, 0}, {76, static_cast<unsigned char>(-43), 76, 127}},
  };
  for (const auto& c : cases) {
    Bytes out(4, 0xEE);
    ((*cf).*c.encode)(c.pixels.data(), 2, 1, out.data());
    EXPECT_EQ(out, c.yuv);
  }
}

TEST_F(ColorFormat, IntegerDecoderClampsAndKeepsTheFourthByte) {
  const Bytes yuv = {200, 255, 10, 0};
  Bytes out = {1, 1, 1, 0x77, 1, 1, 1, 0x66};
  cf->YUV422ToRGB32(yuv.data(), 2, 1, out.data());
  EXPECT_EQ(out, (Bytes{255, 201, 72, 0x77, 137, 11, 0, 0x66}));
}

TEST_F(ColorFormat, FloatDecoderTruncatesAndClamps) {
  const Bytes yuv = {100, 200, 50, 28};  // u = 72, v = -100
  Bytes out(8, 0x55);
  cf->YUV422ToRGB32Float(yuv.data(), 2, 1, out.data());
  // B = 100 + 127.6875 = 227.68 -> 227; G = 100 - 24.78 + 71.43 = 146.65 -> 146; R = 100 - 140.23 -> 0.
  EXPECT_EQ(out, (Bytes{227, 146, 0, 0x55, 177, 96, 0, 0x55}));
}

TEST_F(ColorFormat, EncodeThenDecodeKeepsGrey) {
  Bytes pixels;
  for (int v : {0, 17, 128, 254}) pixels.insert(pixels.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v), static_cast<unsigned char>(v), 0});
  Bytes yuv(8), back(16, 0);
  cf->RGB32ToYUV422Mean(pixels.data(), 4, 1, yuv.data());
  cf->YUV422ToRGB32(yuv.data(), 4, 1, back.data());
  EXPECT_EQ(back, pixels);
}

// The table decoder written out from the formulas, into a separate buffer.
Bytes signedReference(const Bytes& yuv) {
  auto sb = [](unsigned char v) { return static_cast<int>(static_cast<int8_t>(v)); };
  auto sat = [](int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); };
  Bytes out;
  for (std::size_t i = 0; i + 3 < yuv.size(); i += 4) {
    const int r = (359 * sb(yuv[i + 3])) >> 8, b = (227 * sb(yuv[i + 1])) >> 7;
    const int g = (1463 * sb(yuv[i + 3]) + 705 * sb(yuv[i + 1])) >> 11;
    for (int p = 0; p < 2; ++p) {
      const int y = yuv[i + p * 2];
      out.insert(out.end(), {sat(y + b), sat(y - g), sat(y + r), 0});
    }
  }
  return out;
}

TEST_F(ColorFormat, SignedInPlaceMatchesASeparateConversion) {
  const Bytes yuv = {0, 0x80, 255, 127, 255, 127, 0, 0x80, 10, 0, 20, 0, 128, 0x9C, 64, 0x33};  // 4 x 2 pixels
  Bytes buffer(32, 0);
  std::copy(yuv.begin(), yuv.end(), buffer.begin());
  cf->YUV422SignedToRGB32InPlace(buffer.data(), 4, 2);
  Bytes expected = signedReference(yuv);
  for (std::size_t i = 3; i < buffer.size(); i += 4) buffer[i] = 0;  // fourth bytes are not written
  EXPECT_EQ(buffer, expected);
  // Y 0 with U -128 gives blue 0; Y 255 with U 127 gives blue 255.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[8], 255);
}

TEST_F(ColorFormat, ExtremesStayInsideTheSaturationTable) {
  // Every (Y, U, V) corner, through the in-place decoder (ASan watches the table reads).
  Bytes yuv;
  for (int y : {0, 255})
    for (int u : {0x80, 0x7F, 0})
      for (int v : {0x80, 0x7F, 0}) yuv.insert(yuv.end(), {static_cast<unsigned char>(y), static_cast<unsigned char>(u), static_cast<unsigned char>(y), static_cast<unsigned char>(v)});
  while (yuv.size() % 8 != 0) yuv.insert(yuv.end(), {0, 0, 0, 0});
  Bytes buffer(yuv.size() * 2, 0);
  std::copy(yuv.begin(), yuv.end(), buffer.begin());
  cf->YUV422SignedToRGB32InPlace(buffer.data(), static_cast<int32_t>(yuv.size() / 2), 1);
  Bytes expected = signedReference(yuv);
  for (std::size_t i = 3; i < buffer.size(); i += 4) buffer[i] = 0;
  EXPECT_EQ(buffer, expected);
}

TEST_F(ColorFormat, BadSizesConvertNothing) {
  Bytes in(64, 7), out(64, 0xAA);
  cf->RGB32ToYUV422Mean(in.data(), 3, 1, out.data());
  cf->RGB32ToYUV422Signed(in.data(), -2, 1, out.data());
  cf->YUV422ToRGB32(in.data(), 2, 0, out.data());
  cf->YUV422ToRGB32Float(nullptr, 2, 1, out.data());
  cf->RGB32ToYUV422Simple(in.data(), 2, 1, nullptr);
  EXPECT_EQ(out, Bytes(64, 0xAA));
  cf->YUV422SignedToRGB32InPlace(out.data(), 3, 1);
  cf->YUV422SignedToRGB32InPlace(nullptr, 4, 1);
  EXPECT_EQ(out, Bytes(64, 0xAA));
}

TEST_F(ColorFormat, DecodersProfileThemselvesWhenTracing) {
  settings("[Log]\nOutputLog=1\n");
  auto traced = std::make_unique<CColorFormat>();
  logkit::startCapture();
  const Bytes yuv = {1, 2, 3, 4};
  Bytes out(8);
  traced->YUV422ToRGB32(yuv.data(), 2, 1, out.data());
  traced->YUV422ToRGB32Float(yuv.data(), 2, 1, out.data());
  int profiles = 0;
  for (const auto& r : logkit::captured())
    if (r.channel == "debug" && r.text.find(L"[Debug],Profile Time=") != std::wstring::npos) ++profiles;
  EXPECT_EQ(profiles, 2);
}

}  // namespace
