// Ordinals 1 and 2 of the QelDunmo64 stand-in over frames written by the
// simulated board's CIF3 frame writer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "boardlayer/TestPattern.h"
#include "qeldunmo/qeldunmo.h"
#include "qelfolva/qelfolva.h"
#include "qelpixbase/held.h"

namespace {

using qel::Held;

// A CIF3 frame of width x height pixels of bytesPerPixel bytes as the
// simulated board writes it; pixel i holds i in its first 10-bit field.
std::vector<std::uint8_t> Cif3Frame(std::uint16_t width, std::uint16_t height, std::uint8_t pixelType,
                                    std::uint8_t depthFlag, std::uint32_t bytesPerPixel) {
  std::vector<std::uint8_t> frame(4096 + std::size_t{width} * height * bytesPerPixel + 8192, 0);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    const std::uint32_t v = static_cast<std::uint32_t>(i % 1024);
    std::memcpy(&frame[4096 + i * bytesPerPixel], &v, bytesPerPixel);
  }
  auto info = std::make_unique<CAM_IMAGE_INFO_V2>();
  *info = {};
  info->width = width;
  info->height = height;
  info->pixelType = pixelType;
  info->depthFlag = depthFlag;
  info->liveFlag = 1;
  info->startTag = 0x44414548;
  info->version = 0x31;
  info->word1 = 0x0102;
  info->dword1 = 0xA1B2C3D4;
  info->dword2 = 0x01020304;
  info->exposureNumerator = 30;
  info->exposureDenominator = 1000;
  info->frameCounter = 5;
  info->endTag = 0x544F4F46;
  const std::uint64_t ae[4] = {1000, 2000, 3000, 4000}, wb[4] = {11, 12, 13, 14}, black[4] = {21, 22, 23, 24};
  std::memcpy(info->exposureLevel, ae, sizeof ae);
  std::memcpy(info->white, wb, sizeof wb);
  std::memcpy(info->black, black, sizeof black);
  const std::uint16_t aeArea[4] = {8, 6, 40, 20}, wbArea[4] = {1, 3, 5, 7}, blackArea[4] = {2, 4, 6, 8},
                      focusArea[4] = {9, 10, 11, 12};
  std::memcpy(info->area0102, aeArea, sizeof aeArea);
  std::memcpy(info->area0201, wbArea, sizeof wbArea);
  std::memcpy(info->area0301, blackArea, sizeof blackArea);
  std::memcpy(info->area0401, focusArea, sizeof focusArea);
  info->largestByte = 0x123456789AULL;
  info->status = 0x4321;
  info->changed = 1;
  for (int b = 0; b < 5; ++b)
    for (int i = 0; i < 1024; ++i) info->blocks[b][i] = static_cast<std::uint8_t>(b * 16 + i);
  CImageInfo writer;
  EXPECT_EQ(writer.WriteImageInfoV2(frame.data(), *info), 1);
  return frame;
}

Held<QELDUNMO::IQelImageHeader> HeaderOf(const std::vector<std::uint8_t>& frame) {
  void* made = nullptr;
  EXPECT_EQ(QelDunmo_CreateHeaderObject(&made, frame.data(), frame.size()), qel::S_OK);
  Held<QELDUNMO::IQelHeaderObject> object(static_cast<QELDUNMO::IQelHeaderObject*>(made));
  qel::Guid iid{};
  void* header = nullptr;
  EXPECT_EQ(object->GetInfoInterfaceId(&iid), qel::S_OK);
  EXPECT_EQ(object->QueryInterface(iid, &header), qel::S_OK);
  return Held<QELDUNMO::IQelImageHeader>(static_cast<QELDUNMO::IQelImageHeader*>(header));
}

TEST(QelDunmoHeader, ReadsTheBoardsSecondVersionHeaderAndFooter) {
  const auto frame = Cif3Frame(800, 600, 6, 0, 4);
  auto h = HeaderOf(frame);
  ASSERT_TRUE(h);
  std::uint16_t a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(h->GetWidth(&a), qel::S_OK);
  EXPECT_EQ(h->GetHeight(&b), qel::S_OK);
  EXPECT_EQ(a, 800);
  EXPECT_EQ(b, 600);
  EXPECT_EQ(h->GetExposure(&a, &b), qel::S_OK);
  EXPECT_EQ(a, 30);
  EXPECT_EQ(b, 1000);
  std::uint32_t word = 0;
  EXPECT_EQ(h->GetHeaderWord(&word), qel::S_OK);
  EXPECT_EQ(word, 0xA1B2C3D4u);
  EXPECT_EQ(h->GetStillWord(&word), qel::S_OK);
  EXPECT_EQ(word, 0x01020304u);
  std::uint64_t s[4] = {};
  EXPECT_EQ(h->GetAESums(&s[0], &s[1], &s[2], &s[3]), qel::S_OK);
  EXPECT_EQ(std::vector<std::uint64_t>(s, s + 4), (std::vector<std::uint64_t>{1000, 2000, 3000, 4000}));
  EXPECT_EQ(h->GetBlock3Sums(&s[0], &s[1], &s[2], &s[3]), qel::S_OK);
  EXPECT_EQ(s[3], 24u);
  EXPECT_EQ(h->GetAEWindow(&a, &b, &c, &d), qel::S_OK);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({8, 6, 40, 20}));
  EXPECT_EQ(h->GetWBWindow(&a, &b, &c, &d), qel::S_OK);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({1, 3, 5, 7}));
  EXPECT_EQ(h->GetFocusWindow(&a, &b, &c, &d), qel::S_OK);
  EXPECT_EQ(std::vector<int>({a, b, c, d}), std::vector<int>({9, 10, 11, 12}));
  std::uint64_t focus = 0;
  EXPECT_EQ(h->GetFocusSum(&focus), qel::S_OK);
  EXPECT_EQ(focus, 0x123456789AULL);
  EXPECT_EQ(h->GetStatusWord(&word), qel::S_OK);
  EXPECT_EQ(word, 0x4321u);
  EXPECT_EQ(h->GetStatusFlagSource(&a), qel::S_OK);
  EXPECT_EQ(a, 1);

  Held<QELDUNMO::IQelDataBlock> block;
  ASSERT_EQ(h->GetRawHeader(block.put()), qel::S_OK);
  ASSERT_EQ(block->GetSize(), 4096u);
  EXPECT_EQ(std::memcmp(block->GetData(), frame.data(), 4096), 0);
  ASSERT_EQ(h->GetRawFooter(block.put()), qel::S_OK);
  ASSERT_EQ(block->GetSize(), 8192u);
  EXPECT_EQ(std::memcmp(block->GetData(), frame.data() + frame.size() - 8192, 8192), 0);
  ASSERT_EQ(h->GetTableD(block.put()), qel::S_OK);
  ASSERT_EQ(block->GetSize(), 256u);
  EXPECT_EQ(static_cast<const std::uint32_t*>(block->GetData())[0], 0x03020100u);
  ASSERT_EQ(h->GetTableA(block.put()), qel::S_OK);
  ASSERT_EQ(block->GetSize(), 8u);
  EXPECT_EQ(static_cast<const std::uint32_t*>(block->GetData())[1], 0x27262524u);
  ASSERT_EQ(h->GetFourValues(block.put()), qel::S_OK);
  ASSERT_EQ(block->GetSize(), 4u);
  EXPECT_EQ(static_cast<const std::uint16_t*>(block->GetData())[0], 0x1110);
}

TEST(QelDunmoHeader, TheFooterIsFoundFromTheFrameSizeWhateverTheGeometry) {
  // A size of no head's geometry: the footer is still read, the geometry is not.
  const auto frame = Cif3Frame(7, 3, 1, 0, 1);
  auto h = HeaderOf(frame);
  ASSERT_TRUE(h);
  std::uint16_t width = 0;
  EXPECT_EQ(h->GetWidth(&width), qel::E_FAIL);
  std::uint64_t s[4] = {};
  EXPECT_EQ(h->GetAESums(&s[0], &s[1], &s[2], &s[3]), qel::S_OK);
  EXPECT_EQ(s[0], 1000u);
  // A live frame cut to a row window keeps its width.
  const auto window = Cif3Frame(1600, 7, 6, 0, 4);
  auto w = HeaderOf(window);
  std::uint16_t height = 0;
  EXPECT_EQ(w->GetWidth(&width), qel::S_OK);
  EXPECT_EQ(w->GetHeight(&height), qel::S_OK);
  EXPECT_EQ(width, 1600);
  EXPECT_EQ(height, 7);
}

TEST(QelDunmoHeader, RefusesFramesWithoutTheTagsOrTooShort) {
  auto frame = Cif3Frame(800, 600, 6, 0, 4);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(QelDunmo_CreateHeaderObject(&out, frame.data(), 4096 + 8191), qel::E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(QelDunmo_CreateHeaderObject(&out, nullptr, frame.size()), qel::E_INVALIDARG);
  EXPECT_EQ(QelDunmo_CreateHeaderObject(nullptr, frame.data(), frame.size()), qel::E_POINTER);
  // One byte short: the footer tag is not where the size puts it.
  EXPECT_EQ(QelDunmo_CreateHeaderObject(&out, frame.data(), frame.size() - 1), qel::E_INVALIDARG);
  frame[0] = 'X';
  EXPECT_EQ(QelDunmo_CreateHeaderObject(&out, frame.data(), frame.size()), qel::E_INVALIDARG);
  EXPECT_EQ(qeldunmo::testing::LiveObjects(), 0);
}

TEST(QelDunmoRawImage, ARawFrameBecomesA14BitPlaneWithItsParameters) {
  struct Case {
    std::uint8_t pixelType, depthFlag;
    std::uint32_t bytes, shift;
  };
  // Four-byte and two-byte pixels carry 10-bit samples, one-byte pixels 8-bit ones.
  for (const Case c : {Case{6, 0, 4, 4}, Case{1, 1, 2, 4}, Case{1, 0, 1, 6}}) {
    const auto frame = Cif3Frame(340, 256, c.pixelType, c.depthFlag, c.bytes);
    Held<qel::IQelImage> image;
    ASSERT_EQ(QelDunmo_CreateRawImage(image.put(), frame.data(), frame.size()), qel::S_OK) << c.bytes;
    EXPECT_EQ(image->GetKind(), qel::kKindSingle);
    EXPECT_EQ(image->GetWidth(), 340u);
    EXPECT_EQ(image->GetHeight(), 256u);
    EXPECT_EQ(image->GetBitDepth(), 14u);
    const auto* samples = static_cast<const std::uint16_t*>(image->GetData());
    const std::uint32_t mask = c.bytes == 1 ? 0xFF : 0x3FF;
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{340 * 256 - 1}})
      EXPECT_EQ(samples[i], ((i % 1024) & mask) << c.shift) << c.bytes << " " << i;
    Held<qel::IQelImageParam> param;
    ASSERT_EQ(image->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())), qel::S_OK);
    std::uint32_t x = 9, y = 9, w = 0, h = 0, count = 0;
    EXPECT_EQ(param->GetRegion(&x, &y, &w, &h), qel::S_OK);
    EXPECT_EQ(std::vector<std::uint32_t>({x, y, w, h}), std::vector<std::uint32_t>({0, 0, 340, 256}));
    EXPECT_EQ(param->GetShiftFrameCount(&count), qel::S_OK);
    EXPECT_EQ(count, 5u);
    Held<qel::IQelBuffer> header, footer;
    ASSERT_EQ(param->GetHeaderBlock(header.put()), qel::S_OK);
    ASSERT_EQ(param->GetFooterBlock(footer.put()), qel::S_OK);
    ASSERT_EQ(header->GetCount() * 2, 4096u);
    ASSERT_EQ(footer->GetCount() * 2, 8192u);
    EXPECT_EQ(std::memcmp(header->GetData(), frame.data(), 4096), 0);
    EXPECT_EQ(std::memcmp(footer->GetData(), frame.data() + frame.size() - 8192, 8192), 0);
  }
}

// A QZ810 raw still as its head sends it: 16-bit samples, two a four-byte
// transfer unit, so the header's width counts units. Sample i holds i % 1024.
std::vector<std::uint8_t> Qz810RawStill(std::uint16_t width, std::uint16_t height) {
  std::vector<std::uint8_t> frame(4096 + std::size_t{width} * height * 2 + 8192, 0);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    const auto v = static_cast<std::uint16_t>(i % 1024);
    std::memcpy(&frame[4096 + i * 2], &v, 2);
  }
  auto info = std::make_unique<CAM_IMAGE_INFO_V2>();
  *info = {};
  info->width = static_cast<std::uint16_t>(width / 2);
  info->height = height;
  info->pixelType = 6;
  info->startTag = 0x44414548;
  info->version = 0x31;
  info->endTag = 0x544F4F46;
  CImageInfo writer;
  EXPECT_EQ(writer.WriteImageInfoV2(frame.data(), *info), 1);
  return frame;
}

TEST(QelDunmoRawImage, QZ810SixteenBitStillsDevelopAtTheirOwnSize) {
  struct Size {
    std::uint16_t width, height;
  };
  for (const Size s : {Size{1434, 1050}, Size{718, 525}, Size{360, 263}}) {
    const auto frame = Qz810RawStill(s.width, s.height);
    Held<qel::IQelImage> raw;
    ASSERT_EQ(QelDunmo_CreateRawImage(raw.put(), frame.data(), frame.size()), qel::S_OK) << s.width;
    EXPECT_EQ(raw->GetWidth(), s.width);
    EXPECT_EQ(raw->GetHeight(), s.height);
    const auto* samples = static_cast<const std::uint16_t*>(raw->GetData());
    const std::size_t count = std::size_t{s.width} * s.height;
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{s.width} + 3, count - 1})
      EXPECT_EQ(samples[i], (i % 1024) << 4) << s.width << " " << i;
    // The raw developer, called as the camera's development manager calls it.
    Held<QELFOLVA::IRawDevelopService> service;
    ASSERT_EQ(CreateRawDevelopServiceInstance(service.put(), nullptr, nullptr), qel::S_OK);
    void* made = nullptr;
    ASSERT_EQ(service->CreateCmdInstance(QELFOLVA::IID_IRawDevelopCmd, &made), qel::S_OK);
    Held<QELFOLVA::IRawDevelopCmd> cmd(static_cast<QELFOLVA::IRawDevelopCmd*>(made));
    ASSERT_EQ(cmd->SetParam(raw.get()), qel::S_OK);
    ASSERT_EQ(cmd->SetOutputBitDepthParam(14), qel::S_OK);
    ASSERT_EQ(cmd->SetDevelopModeParam(1), qel::S_OK);
    ASSERT_EQ(cmd->Execute(), qel::S_OK);
    Held<qel::IQelImage> developed;
    ASSERT_EQ(cmd->GetOutput(developed.put()), qel::S_OK);
    EXPECT_EQ(developed->GetWidth(), s.width);
    EXPECT_EQ(developed->GetHeight(), s.height);
    EXPECT_EQ(developed->GetChannelCount(), 3u);
  }
  // The header reports the still's size in samples as well.
  const auto frame = Qz810RawStill(1434, 1050);
  const auto header = HeaderOf(frame);
  std::uint16_t w = 0, h = 0;
  EXPECT_EQ(header->GetWidth(&w), qel::S_OK);
  EXPECT_EQ(header->GetHeight(&h), qel::S_OK);
  EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({1434, 1050}));
}

TEST(QelDunmoRawImage, UnknownGeometryBadFramesAndInjectedFailures) {
  qeldunmo::testing::ClearCalls();
  const auto odd = Cif3Frame(7, 3, 6, 0, 4);
  Held<qel::IQelImage> image;
  EXPECT_EQ(QelDunmo_CreateRawImage(image.put(), odd.data(), odd.size()), qel::E_INVALIDARG);
  qeldunmo::testing::AddGeometry(7, 3, 4);
  EXPECT_EQ(QelDunmo_CreateRawImage(image.put(), odd.data(), odd.size()), qel::S_OK);
  EXPECT_EQ(image->GetWidth(), 7u);
  qeldunmo::testing::ClearGeometries();
  image.reset();
  EXPECT_EQ(QelDunmo_CreateRawImage(image.put(), odd.data(), 100), qel::E_INVALIDARG);
  EXPECT_EQ(QelDunmo_CreateRawImage(nullptr, odd.data(), odd.size()), qel::E_POINTER);
  const auto frame = Cif3Frame(340, 256, 6, 0, 4);
  qeldunmo::testing::FailNext("raw image", qel::E_OUTOFMEMORY);
  EXPECT_EQ(QelDunmo_CreateRawImage(image.put(), frame.data(), frame.size()), qel::E_OUTOFMEMORY);
  EXPECT_FALSE(image);
  EXPECT_EQ(qeldunmo::testing::LiveObjects(), 0);
}

// The PCI camera's raw frame container: its head is the image's header block, its 16-bit samples
// the image's 14-bit ones; a size that does not match the head's width and height is refused.
// An empty container of width x height samples.
std::vector<std::uint8_t> Container(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> container(69690 + width * height * 2, 0);
  std::memcpy(container.data(), "QZRAW03", 7);
  std::memcpy(&container[10], &width, 4);
  std::memcpy(&container[14], &height, 4);
  return container;
}

TEST(QelDunmoContainer, APciRawFrameContainerBecomesARawImage) {
  constexpr std::uint32_t width = 6, height = 4;
  std::vector<std::uint8_t> container = Container(width, height);
  const std::uint16_t mode = 2;
  std::memcpy(&container[38], &mode, 2);
  container[58 + 100] = 0x5A;  // in the calibration copy
  for (std::uint32_t i = 0; i < width * height; ++i) {
    const auto v = static_cast<std::uint16_t>(0xC000 | (i * 100));
    std::memcpy(&container[69690 + 2 * i], &v, 2);
  }
  Held<qel::IQelImage> image;
  ASSERT_EQ(QelDunmo_CreateRawImage(image.put(), container.data(), container.size()), qel::S_OK);
  EXPECT_EQ(image->GetWidth(), width);
  EXPECT_EQ(image->GetHeight(), height);
  EXPECT_EQ(image->GetBitDepth(), 14u);
  const auto* samples = static_cast<const std::uint16_t*>(image->GetData());
  for (std::uint32_t i = 0; i < width * height; ++i) EXPECT_EQ(samples[i], i * 100) << i;
  Held<qel::IQelImageParam> param;
  ASSERT_EQ(image->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())), qel::S_OK);
  Held<qel::IQelBuffer> head;
  ASSERT_EQ(param->GetHeaderBlock(head.put()), qel::S_OK);
  ASSERT_EQ(head->GetCount() * 2, 69690u);
  EXPECT_EQ(std::memcmp(head->GetData(), container.data(), 69690), 0);
  std::uint32_t count = 0;
  EXPECT_EQ(param->GetShiftFrameCount(&count), qel::S_OK);
  EXPECT_EQ(count, 2u);
  Held<qel::IQelImage> refused;
  EXPECT_EQ(QelDunmo_CreateRawImage(refused.put(), container.data(), container.size() - 2), qel::E_INVALIDARG);
}

// The image carries a two-stage noise-reduction record; its noise model follows the head's
// noise-reduction value (byte 56), 0 counting as 1.
TEST(QelDunmoContainer, TheImageCarriesTheNoiseReductionRecordOfTheHeadsValue) {
  std::vector<std::uint8_t> container = Container(4, 4);
  const struct {
    std::uint16_t value;
    std::uint16_t firstKnot, lastKnot;
  } cases[] = {{0, 8, 24}, {1, 8, 24}, {3, 24, 72}, {9, 24, 72}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::memcpy(&container[56], &c.value, 2);
    Held<qel::IQelImage> image;
    ASSERT_EQ(QelDunmo_CreateRawImage(image.put(), container.data(), container.size()), qel::S_OK);
    Held<qel::IQelImageParam> param;
    ASSERT_EQ(image->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())), qel::S_OK);
    std::uint8_t stages = 0, adaptive = 9;
    ASSERT_EQ(param->GetNrStageNum(&stages), qel::S_OK);
    ASSERT_EQ(param->GetNrAdpcMode(&adaptive), qel::S_OK);
    EXPECT_EQ(stages, 2u);
    EXPECT_EQ(adaptive, 1u);
    auto words = [](qel::IQelBuffer* b) {
      const auto* d = static_cast<const std::uint16_t*>(b->GetData());
      return std::vector<std::uint16_t>(d, d + b->GetCount());
    };
    Held<qel::IQelBuffer> kernels, model, coefficients, gains;
    ASSERT_EQ(param->GetNrKerSize(kernels.put()), qel::S_OK);
    EXPECT_EQ(words(kernels.get()), (std::vector<std::uint16_t>{5, 3}));
    ASSERT_EQ(param->GetNrCffy(0, coefficients.put()), qel::S_OK);
    EXPECT_EQ(words(coefficients.get()), (std::vector<std::uint16_t>{36, 24, 16, 6, 4, 1}));
    ASSERT_EQ(param->GetNrMdlCr(0, model.put()), qel::S_OK);
    const auto knots = words(model.get());
    ASSERT_EQ(knots.size(), 9u);
    EXPECT_EQ(knots.front(), c.firstKnot);
    EXPECT_EQ(knots.back(), c.lastKnot);
    ASSERT_EQ(param->GetNrOrGainCb(gains.put()), qel::S_OK);
    EXPECT_EQ(words(gains.get()), (std::vector<std::uint16_t>{64, 64}));
  }
}

}  // namespace
