// Mirrors and turns through the transformer the exported functions create, and the
// renaming of Bayer formats after them.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "buffer/buffer_pool.h"
#include "capi/modules.h"
#include "core/pixel_format.h"
#include "module_support.h"
#include "processing/image_transformer.h"
#include "processing/transform_modules.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::processing;
using namespace pxtest::modules;
using pxcore::internal::ImgStatusCode;
namespace seams = pxcore::internal::seams;

std::shared_ptr<IfcImage> Mono8(uint64_t w, uint64_t h, const std::string& pixels) {
  auto image = NewImage(pf::Mono8, w, h);
  std::memcpy(image->PixelPointer(0, 0), pixels.data(), w * h);
  return image;
}
std::string Text(const IfcImage& image) {
  const uint8_t* p = image.PixelPointer(0, 0);
  return std::string(p, p + image.ByteCount());
}

// Copying and in place give the same picture.
struct Both {
  std::string copy, inPlace;
};
Both Mirror(ImageTransformer& t, uint64_t w, uint64_t h, const std::string& px, int mode) {
  auto in = Mono8(w, h, px);
  Both r{Text(*t.mirrorImage(*in, mode)), ""};
  EXPECT_EQ(Text(*in), px);
  EXPECT_FALSE(t.mirrorImageInPlace(*in, mode));
  r.inPlace = Text(*in);
  return r;
}

TEST(ImageTransformer, MirrorsOfEvenAndOddImages) {
  auto t = seams::MakeImageTransformer(Factory());
  struct Case {
    uint64_t w, h;
    const char* in;
    int mode;
    const char* out;
  } cases[] = {
      {4, 2, "abcdefgh", 1, "dcbahgfe"}, {4, 2, "abcdefgh", 2, "efghabcd"},
      {4, 2, "abcdefgh", 3, "hgfedcba"}, {3, 2, "abcdef", 1, "cbafed"},
      {3, 2, "abcdef", 2, "defabc"},     {3, 2, "abcdef", 3, "fedcba"},
      {3, 3, "abcdefghi", 3, "ihgfedcba"}, {1, 3, "abc", 1, "abc"},
  };
  for (const Case& c : cases) {
    const Both r = Mirror(*t, c.w, c.h, c.in, c.mode);
    EXPECT_EQ(r.copy, c.out) << c.in << " mode " << c.mode;
    EXPECT_EQ(r.inPlace, c.out) << c.in << " mode " << c.mode << " in place";
  }
}

// A pooled image of no pixels in its rows has no memory at all: its mirrors, copying and
// in place, move nothing and hand no null pointer to memcpy.
TEST(ImageTransformer, ImagesOfNoBytesMirrorToImagesOfNoBytes) {
  auto pool = buffer::MultiFormatBufferPool::Create(buffer::FixedFormatVectorBufferPool::Factory::Create(), 1);
  auto t = seams::MakeImageTransformer(pool);
  for (const Size size : {Size{0, 100}, Size{100, 0}})
    for (int mode : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " mode " << mode);
      auto in = pool->CreateBuffer(pf::Mono8, size)->CreateImage();
      auto out = t->mirrorImage(*in, mode);
      EXPECT_EQ(out->Width(), size.width);
      EXPECT_EQ(out->Height(), size.height);
      EXPECT_EQ(out->ByteCount(), 0u);
      EXPECT_FALSE(t->mirrorImageInPlace(*in, mode));
      EXPECT_EQ(in->ByteCount(), 0u);
    }
}

TEST(ImageTransformer, QuarterAndHalfTurns) {
  auto t = seams::MakeImageTransformer(Factory());
  struct Case {
    uint16_t angle;
    uint64_t w, h;
    const char* out;
  } cases[] = {{90, 2, 3, "cfbead"}, {180, 3, 2, "fedcba"}, {270, 2, 3, "daebfc"}};
  for (const Case& c : cases) {
    auto in = Mono8(3, 2, "abcdef");
    auto out = t->rotateImage(*in, c.angle);
    EXPECT_EQ(out->Width(), c.w);
    EXPECT_EQ(out->Height(), c.h);
    EXPECT_EQ(Text(*out), c.out) << c.angle;
    EXPECT_FALSE(t->rotateImageInPlace(*in, c.angle));
    EXPECT_EQ(in->Width(), c.w);
    EXPECT_EQ(in->Buffer()->Size().width, c.w);
    EXPECT_EQ(in->Buffer()->Size().height, c.h);
    EXPECT_EQ(Text(*in->Buffer()->CreateImage()), c.out) << c.angle << " in place";
  }
  for (uint16_t angle : {90, 270}) {
    auto in = Mono8(3, 2, "abcdef");
    for (int i = 0; i < 4; ++i) t->rotateImageInPlace(*in, angle);
    EXPECT_EQ(Text(*in), "abcdef");
    EXPECT_EQ(in->Width(), 3u);
  }
}

// Every unpacked layout against the pixel mapping, fast path and modules alike.
TEST(ImageTransformer, EveryLayoutMovesWholePixels) {
  using Map = std::function<std::pair<uint64_t, uint64_t>(uint64_t, uint64_t, uint64_t, uint64_t)>;
  struct Op {
    const char* name;
    bool turn;  // quarter turn: output W x H is input H x W
    Map source; // output (x, y), input (w, h) -> input pixel
    std::function<std::shared_ptr<IfcImage>(ImageTransformer&, IfcImage&)> copy;
    std::function<std::shared_ptr<buffer::IfcImageBuffer>(ImageTransformer&, IfcImage&)> inPlace;
  };
  const Op ops[] = {
      {"mirror 1", false, [](auto x, auto y, auto w, auto) { return std::pair(w - 1 - x, y); },
       [](auto& t, auto& i) { return t.mirrorImage(i, 1); }, [](auto& t, auto& i) { return t.mirrorImageInPlace(i, 1); }},
      {"mirror 2", false, [](auto x, auto y, auto, auto h) { return std::pair(x, h - 1 - y); },
       [](auto& t, auto& i) { return t.mirrorImage(i, 2); }, [](auto& t, auto& i) { return t.mirrorImageInPlace(i, 2); }},
      {"mirror 3", false, [](auto x, auto y, auto w, auto h) { return std::pair(w - 1 - x, h - 1 - y); },
       [](auto& t, auto& i) { return t.mirrorImage(i, 3); }, [](auto& t, auto& i) { return t.mirrorImageInPlace(i, 3); }},
      {"turn 90", true, [](auto x, auto y, auto w, auto) { return std::pair(w - 1 - y, x); },
       [](auto& t, auto& i) { return t.rotateImage(i, 90); }, [](auto& t, auto& i) { return t.rotateImageInPlace(i, 90); }},
      {"turn 180", false, [](auto x, auto y, auto w, auto h) { return std::pair(w - 1 - x, h - 1 - y); },
       [](auto& t, auto& i) { return t.rotateImage(i, 180); }, [](auto& t, auto& i) { return t.rotateImageInPlace(i, 180); }},
      {"turn 270", true, [](auto x, auto y, auto, auto h) { return std::pair(y, h - 1 - x); },
       [](auto& t, auto& i) { return t.rotateImage(i, 270); }, [](auto& t, auto& i) { return t.rotateImageInPlace(i, 270); }},
  };
  auto t = seams::MakeImageTransformer(Factory());
  std::mt19937 random(9);
  for (PixelFormatId f : {pf::Mono8, pf::Mono12, pf::BayerRG12, pf::RGB8, pf::BGRa8, pf::RGB12,
                          pf::RGBa12, PixelFormatId(pf::RGB10p32)}) {
    for (Size size : {Size{6, 4}, Size{5, 3}}) {
      auto original = NewImage(f, size.width, size.height);
      for (uint64_t i = 0; i < original->ByteCount(); ++i) original->PixelPointer(0, 0)[i] = uint8_t(random());
      const uint64_t b = original->BytesPerPixel();
      for (const Op& op : ops) {
        // The turns refuse RGB10p32 as packed.
        if (f == pf::RGB10p32 && std::string(op.name).rfind("turn", 0) == 0) continue;
        auto expectMapped = [&](const IfcImage& out, const char* how) {
          ASSERT_EQ(out.Width(), op.turn ? size.height : size.width) << op.name << how;
          for (uint64_t y = 0; y < out.Height(); ++y)
            for (uint64_t x = 0; x < out.Width(); ++x) {
              const auto [sx, sy] = op.source(x, y, size.width, size.height);
              ASSERT_EQ(std::memcmp(out.PixelPointer(x, y), original->PixelPointer(sx, sy), b), 0)
                  << PixelFormatInfo_Name(f) << " " << size.width << "x" << size.height << " "
                  << op.name << how << " at " << x << "," << y;
            }
        };
        expectMapped(*op.copy(*t, *original), "");
        std::shared_ptr<IfcImage> image = original->Clone();
        // A renamed Bayer image lives on in the replacement buffer.
        if (auto replaced = op.inPlace(*t, *image)) image = replaced->CreateImage();
        expectMapped(*image, " in place");
      }
    }
  }
}

// The tiled quarter turns against the plain per-pixel mapping: every pixel width, odd
// widths 1 to 67 and heights 1 to 9, sizes that cross the tiles both ways, and widths
// over several bands of the in-place turn, whose target rows cover source rows unread.
TEST(ImageTransformer, QuarterTurnsMatchThePlainMappingOverOddSizes) {
  auto t = seams::MakeImageTransformer(Factory());
  std::mt19937 random(12);
  std::vector<Size> sizes{{130, 71}, {71, 130}, {64, 33}, {1030, 7}, {529, 131}, {131, 529}, {1537, 2}};
  for (uint64_t h = 1; h <= 9; ++h)
    for (uint64_t w = 1; w <= 67; w += 2) sizes.push_back({w, h});
  for (PixelFormatId f : {pf::Mono8, pf::Mono12, pf::RGB8, pf::BGRa8, pf::RGB12, pf::RGBa12})
    for (const Size& size : sizes)
      for (const uint16_t angle : {90, 270}) {
        auto original = NewImage(f, size.width, size.height);
        for (uint64_t i = 0; i < original->ByteCount(); ++i) original->PixelPointer(0, 0)[i] = uint8_t(random());
        const uint64_t b = original->BytesPerPixel(), w = size.width, h = size.height;
        std::string expected(w * h * b, '\0');
        for (uint64_t y = 0; y < w; ++y)
          for (uint64_t x = 0; x < h; ++x) {
            const auto [sx, sy] = angle == 90 ? std::pair(w - 1 - y, x) : std::pair(y, h - 1 - x);
            std::memcpy(&expected[(y * h + x) * b], original->PixelPointer(sx, sy), b);
          }
        ASSERT_EQ(Text(*t->rotateImage(*original, angle)), expected)
            << PixelFormatInfo_Name(f) << " " << w << "x" << h << " by " << angle;
        ASSERT_FALSE(t->rotateImageInPlace(*original, angle));
        ASSERT_EQ(Text(*original), expected) << PixelFormatInfo_Name(f) << " " << w << "x" << h << " by " << angle << " in place";
      }
}

TEST(ImageTransformer, BayerFormatsAreRenamedForTheirNewCorner) {
  auto t = seams::MakeImageTransformer(Factory());
  struct Case {
    PixelFormatId in;
    Size size;
    int mode;          // mirror mode, or 0 for a turn
    uint16_t angle;
    PixelFormatId out;
  } cases[] = {
      {pf::BayerRG8, {4, 4}, 1, 0, pf::BayerGR8},    {pf::BayerRG8, {4, 4}, 2, 0, pf::BayerGB8},
      {pf::BayerRG8, {4, 4}, 3, 0, pf::BayerBG8},    {pf::BayerRG8, {5, 4}, 1, 0, pf::BayerRG8},
      {pf::BayerRG8, {5, 4}, 2, 0, pf::BayerGB8},    {pf::BayerGR10, {4, 3}, 0, 90, pf::BayerRG10},
      {pf::BayerGR10, {5, 3}, 0, 90, pf::BayerGB10}, {pf::BayerGR10, {5, 4}, 0, 270, pf::BayerBG10},
      {pf::BayerGR10, {5, 3}, 0, 180, pf::BayerGR10}, {pf::BayerBG12, {4, 4}, 0, 180, pf::BayerRG12},
      {pf::Mono8, {4, 4}, 3, 0, pf::Mono8},
  };
  for (const Case& c : cases) {
    auto in = NewImage(c.in, c.size.width, c.size.height);
    auto out = c.mode ? t->mirrorImage(*in, c.mode) : t->rotateImage(*in, c.angle);
    EXPECT_EQ(out->PixelFormat(), c.out) << PixelFormatInfo_Name(c.in) << " " << c.mode << "/" << c.angle;
    auto replaced = c.mode ? t->mirrorImageInPlace(*in, c.mode) : t->rotateImageInPlace(*in, c.angle);
    EXPECT_EQ(replaced ? replaced->PixelFormat() : c.in, c.out) << "in place";
  }
  // The replacement buffer holds the same bytes.
  auto bayer = NewImage(pf::BayerRG8, 4, 2);
  const uint8_t* bytes = bayer->Buffer()->Data();
  auto replaced = t->mirrorImageInPlace(*bayer, 1);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->PixelFormat(), pf::BayerGR8);
  EXPECT_EQ(replaced->Data(), bytes);
  // Depth and packing stay; vendor formats have no family.
  EXPECT_EQ(MirroredPixelFormatX(*NewImage(pf::BayerGB10p, 4, 2)), pf::BayerBG10p);
  EXPECT_EQ(MirroredPixelFormatY(pf::BayerRG12p, {4, 4}), pf::BayerGB12p);
  EXPECT_EQ(MirroredPixelFormatY(pf::BayerRG10g40VRN, {4, 4}), pf::BayerRG10g40VRN);
  EXPECT_EQ(RotatedPixelFormat(*NewImage(pf::BayerRG8, 4, 4), 45), 0);
}

TEST(ImageTransformer, RefusedModesAnglesAndPackedImages) {
  auto t = seams::MakeImageTransformer(Factory());
  auto image = Mono8(2, 2, "abcd");
  for (uint16_t angle : {0, 45, 360}) {
    auto e = pxtest::ExpectModuleError([&] { t->rotateImage(*image, angle); }, ImgStatusCode::Error,
                                       "img::ImageTransformer: Rotation mode not supported!");
    EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::processing::ImageTransformer::rotateImage()@"));
    EXPECT_EQ(e.ModuleId(), 9003);
    pxtest::ExpectModuleError([&] { t->rotateImageInPlace(*image, angle); }, ImgStatusCode::Error,
                              "img::ImageTransformer: Rotation mode not supported!");
  }
  for (int mode : {0, 4}) {
    pxtest::ExpectModuleError([&] { t->mirrorImage(*image, mode); }, ImgStatusCode::Error,
                              "img::ImageTransformer: Mirror mode not supported!");
    pxtest::ExpectModuleError([&] { t->mirrorImageInPlace(*image, mode); }, ImgStatusCode::Error,
                              "img::ImageTransformer: Mirror mode not supported!");
  }
  EXPECT_EQ(Text(*image), "abcd");
  auto packed = NewImage(pf::Mono10p, 4, 4);
  pxtest::ExpectModuleError([&] { t->rotateImage(*packed, 45); }, ImgStatusCode::ImageFormatNotSupported,
                            "Packed image formats not yet implemented: Mono10p");
  // The mirror modules refuse packed rows rather than move bytes that miss them.
  std::memset(packed->PixelPointer(0, 0), 0x3C, packed->ByteCount());
  auto e = pxtest::ExpectModuleError([&] { t->mirrorImageInPlace(*packed, 1); },
                                     ImgStatusCode::ImageFormatNotSupported,
                                     "Pixel format Mono10p is not supported!");
  EXPECT_EQ(e.ModuleId(), 9000);
  pxtest::ExpectModuleError([&] { t->mirrorImage(*packed, 2); }, ImgStatusCode::ImageFormatNotSupported,
                            "Pixel format Mono10p is not supported!");
  EXPECT_EQ(packed->PixelPointer(0, 0)[0], 0x3C);
}

TEST(TransformModules, CopiesCheckTheOutputAndInPlaceTurnsNeedTheWholeBuffer) {
  auto in = Mono8(3, 2, "abcdef");
  auto wrong = NewImage(pf::Mono8, 3, 2), wide = NewImage(pf::Mono12, 2, 3);
  std::memset(wrong->PixelPointer(0, 0), 'z', 6);
  ImageRotateClockwise90 turn;
  pxtest::ExpectModuleError([&] { turn.Process(*in, *wrong); }, ImgStatusCode::InvalidParameterZorpu,
                            "Ensure failed @ img::processing::TImageRotateClockwise90_Impl::Process()");
  pxtest::ExpectModuleError([&] { turn.Process(*in, *wide); }, ImgStatusCode::InvalidParameterZorpu,
                            "Ensure failed @ img::processing::TImageRotateClockwise90_Impl::Process()");
  EXPECT_EQ(Text(*wrong), "zzzzzz");
  auto whole = Mono8(4, 4, "abcdefghijklmnop");
  auto region = whole->Region({1, 1}, {2, 3});
  ImageRotateCounterClockwise90_Inplace turnInPlace;
  pxtest::ExpectModuleError(
      [&] { turnInPlace.Process(*region); }, ImgStatusCode::InvalidParameterZorpu,
      "Ensure failed @ img::processing::TImageRotateCounterClockwise90_Inplace_Impl::Process()");
  EXPECT_EQ(Text(*whole), "abcdefghijklmnop");
  // Mirrors work inside a region and leave the rest of the buffer.
  ImageMirrorX_Inplace mirror;
  mirror.Process(*region);
  EXPECT_EQ(Text(*whole), "abcdegfhikjlmonp");
}

TEST(BasicModulesThreads, TransformerServesEightThreads) {
  auto t = seams::MakeImageTransformer(Factory());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      for (int i = 0; i < 30; ++i) {
        auto a = Mono8(3, 2, "abcdef");
        auto b = NewImage(pf::RGB8, 3, 2);
        wrong += Text(*t->rotateImage(*a, 90)) != "cfbead";
        wrong += Text(*t->mirrorImage(*a, 3)) != "fedcba";
        t->rotateImageInPlace(*(k % 2 ? a : b), 270);
        t->mirrorImageInPlace(*b, 1);
        wrong += k % 2 && Text(*a) != "daebfc";
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
