#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "cdk/mode_base.h"

namespace {

using namespace kvi::cdk;

class Mode : public CCameraModeBase {
 public:
  using CCameraModeBase::CCameraModeBase;
};

Mode GridMode(std::uint64_t minimum, std::uint64_t maximum, std::uint64_t step) {
  Mode mode({{e_ShutterType, 0}});
  mode.SetExposureLimits(minimum, maximum, step);
  return mode;
}

TEST(ModeBase, ExposureGridRounding) {
  const Mode mode = GridMode(100, 1000, 100);
  struct Case {
    std::uint64_t value;
    bool up;
    std::uint64_t out;
    ResultCode result;
  };
  const Case cases[] = {
      {250, true, 300, Ok},   {300, true, 400, Ok},      {50, true, 100, Ok},     {1100, true, 1000, OutOfRange},
      {250, false, 200, Ok},  {300, false, 200, Ok},     {150, false, 100, OutOfRange},
      {200, false, 100, Ok},  {1100, false, 1000, Ok},   {50, false, 100, OutOfRange},
  };
  for (const Case& c : cases) {
    std::uint64_t out = 0;
    const ResultCode r = c.up ? mode.RoundExposureUp(c.value, &out) : mode.RoundExposureDown(c.value, &out);
    EXPECT_EQ(r, c.result) << (c.up ? "up " : "down ") << c.value;
    EXPECT_EQ(out, c.out) << (c.up ? "up " : "down ") << c.value;
  }
  // Down after up comes back to a grid value.
  for (std::uint64_t v = 100; v < 1000; v += 100) {
    std::uint64_t up = 0, back = 0;
    mode.RoundExposureUp(v, &up);
    mode.RoundExposureDown(up, &back);
    EXPECT_EQ(back, v);
  }
}

TEST(ModeBase, NoGridRefusesRounding) {
  for (std::uint64_t step : {NoExposureGrid, std::uint64_t{0}}) {
    const Mode mode = GridMode(100, 1000, step);
    std::uint64_t out = 7;
    EXPECT_EQ(mode.RoundExposureUp(250, &out), NotSupported);
    EXPECT_EQ(mode.RoundExposureDown(250, &out), NotSupported);
    EXPECT_EQ(out, 7u);
  }
}

TEST(ModeBase, ListConstructor) {
  EXPECT_THROW(
      {
        try {
          Mode mode({{5, 1}, {13, 1}});
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "e_ShutterType must be in list");
          throw;
        }
      },
      std::invalid_argument);

  const Mode mode({{e_ShutterType, 2}, {7, 12}, {e_ShutterType, 9}});
  std::int32_t value = 0;
  EXPECT_TRUE(mode.GetModeProperty(e_ShutterType, &value));
  EXPECT_EQ(value, 2);  // the first of a key wins
  EXPECT_FALSE(mode.GetModeProperty(8, &value));
  EXPECT_EQ(mode.GetInterfaceVersion(), 2);
  EXPECT_EQ(mode.GetColorType(), 1);
  EXPECT_EQ(mode.GetModeKind(), 2);
  std::uint16_t bx = 0, by = 0;
  mode.GetBinning(&bx, &by);
  EXPECT_EQ(bx, 1);
  EXPECT_EQ(by, 1);
  std::uint16_t channels = 9, bytes = 9;
  std::int32_t f3 = 0, f4 = 0;
  mode.GetPixelFormat(&channels, &bytes, &f3, &f4);
  EXPECT_EQ(channels, 0);
  EXPECT_EQ(f3, 1);
  EXPECT_EQ(f4, 1);
  EXPECT_FALSE(mode.SupportsHardwareRoi());
  EXPECT_FALSE(mode.IsAcquisitionMode());

  std::uint8_t block[ParameterBlockSize];
  mode.GetParameterBlock(block);
  for (std::size_t offset = 0; offset < ParameterBlockSize; offset += 8) {
    double d = 0;
    std::memcpy(&d, block + offset, 8);
    const bool one = offset == 24 || offset == 64 || offset == 72 || offset == 80;
    EXPECT_EQ(d, one ? 1.0 : 0.0) << offset;
  }
}

TEST(ModeBase, CopiesShareCapabilities) {
  Mode mode({{e_ShutterType, 0}});
  mode.SetWhiteBalanceCapabilities(std::make_shared<CWhiteBalanceCapabilitiesBase>(4, std::vector<WhiteBalanceOption>{}));
  mode.SetName(L"Template");
  mode.AddListedValue(3, 30);
  const Mode copy(mode);
  EXPECT_EQ(copy.GetWhiteBalanceCapabilities().get(), mode.GetWhiteBalanceCapabilities().get());
  EXPECT_EQ(copy.Name(), L"Template");
  std::int32_t value = 0, extra = 0;
  EXPECT_EQ(copy.GetListedValueEntry(0, &value, &extra), Ok);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(extra, 30);
  EXPECT_EQ(copy.GetListedValueEntry(1, &value, &extra), OutOfRange);
}

TEST(ModeBase, ParameterRanges) {
  Mode mode({{e_ShutterType, 0}});
  mode.SetParameterRange(1, {1.0, 8.0, 0.25, 0});
  mode.SetParameterRange(2, {0.0, 0.0, 0.0, 3});
  double minimum = 0, maximum = 0, step = 0;
  std::int32_t kind = -1;
  EXPECT_EQ(mode.GetParameterRange(1, &minimum, &maximum, &step, &kind), Ok);
  EXPECT_EQ(maximum, 8.0);
  EXPECT_EQ(mode.GetParameterRange(2, &minimum, &maximum, &step, &kind), NotSupported);
  EXPECT_EQ(kind, 3);
  kind = 42;
  EXPECT_EQ(mode.GetParameterRange(3, &minimum, &maximum, &step, &kind), NotSupported);
  EXPECT_EQ(minimum, 1.0);
  EXPECT_EQ(maximum, 1.0);
  EXPECT_EQ(step, 0.0);
  EXPECT_EQ(kind, 42);
  double out = 0;
  EXPECT_EQ(mode.GetParameterListValue(1, 0, &out), NotSupported);

  std::int64_t rmin = 0, rmax = 0, rstep = 0;
  EXPECT_EQ(mode.GetRangedValueLimits(&rmin, &rmax, &rstep), NotSupported);
  mode.SetRangedValueLimits(-5, 5, 1);
  EXPECT_EQ(mode.GetRangedValueLimits(&rmin, &rmax, &rstep), Ok);
  EXPECT_EQ(rmin, -5);
}

TEST(ModeBase, NameSizeInBytes) {
  Mode mode({{e_ShutterType, 0}});
  mode.SetName(L"Full");
  const std::size_t needed = 5 * sizeof(wchar_t);
  wchar_t buffer[8];
  std::wmemset(buffer, L'#', 8);
  std::size_t size = needed;
  EXPECT_EQ(mode.GetName(&size, buffer), BufferTooSmall);
  EXPECT_EQ(size, needed);
  EXPECT_EQ(buffer[0], L'#');
  size = needed + 1;
  EXPECT_EQ(mode.GetName(&size, buffer), Ok);
  EXPECT_STREQ(buffer, L"Full");
}

TEST(Capabilities, WhiteBalanceOptions) {
  std::vector<WhiteBalanceOption> options{{7, {{1031, L"Tageslicht"}, {1033, L"Daylight"}}}, {9, {{1031, L"Nur"}}}};
  const CWhiteBalanceCapabilitiesBase caps(1, std::move(options));
  std::int32_t language = 1036;
  std::uint16_t value = 0;
  std::size_t length = 0;
  wchar_t buffer[16];
  EXPECT_EQ(caps.GetWhiteBalanceOption(0, &language, &value, &length, nullptr), BufferTooSmall);
  EXPECT_EQ(language, 1033);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(length, 9u);
  length = 4;
  EXPECT_EQ(caps.GetWhiteBalanceOption(0, &language, &value, &length, buffer), Ok);
  EXPECT_STREQ(buffer, L"Day");
  language = 1036;
  EXPECT_EQ(caps.GetWhiteBalanceOption(1, &language, &value, &length, buffer), Failed);
  EXPECT_EQ(caps.GetWhiteBalanceOption(2, &language, &value, &length, buffer), OutOfRange);

  const CWhiteBalanceCapabilitiesBase unnamed(4, {});
  EXPECT_EQ(unnamed.GetWhiteBalanceOption(0, &language, &value, &length, buffer), OutOfRange);
  EXPECT_EQ(unnamed.GetCapabilityFlags(), 4);
}

TEST(Capabilities, ShadingAndHotPixelRecords) {
  const ShadingDataFormat format{1, 3, 2, 17, 12, 0, 99};
  const CShadingCorrectionCapabilitiesBase shading(5, &format, 0, 1);
  std::uint16_t channels = 0, bytes = 0, bits = 0;
  std::int32_t a = 0, b = 0, c = 0;
  EXPECT_EQ(shading.GetDataFormat(&channels, &bytes, &a, &b, &bits), Ok);
  EXPECT_EQ(channels, 3);
  EXPECT_EQ(bytes, 2);
  EXPECT_EQ(a, 17);
  EXPECT_EQ(b, 99);
  EXPECT_EQ(bits, 12);
  EXPECT_EQ(shading.GetValueC(&c), NotSupported);
  bool d = false;
  EXPECT_EQ(shading.GetValueD(&d), NotSupported);
  const CShadingCorrectionCapabilitiesBase withC(5, &format, 4, 0x101);
  EXPECT_EQ(withC.GetValueD(&d), Ok);
  EXPECT_TRUE(d);

  std::uint8_t record[32] = {};
  record[0] = 0x2a;
  record[31] = 0x55;
  const CHotPixelsCorrectionCapabilitiesBase hot(1, record);
  std::int32_t first = 0;
  EXPECT_EQ(hot.GetFirstRecordValue(&first), Ok);
  EXPECT_EQ(first, 0x2a);
  EXPECT_EQ(hot.GetRecord().size(), 32u);
  EXPECT_EQ(hot.GetRecord()[31], 0x55);
}

TEST(Capabilities, ExtendedValues) {
  const std::uint8_t block[16] = {1, 2, 3};
  const CExtendedModeCapabilitiesBase empty(0.0, 0, 5, block, 0);
  std::int32_t value = 0, id = 0;
  double f = 0;
  EXPECT_EQ(empty.GetValueE(&value), Ok);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(empty.GetValueF(&f), NotSupported);
  EXPECT_EQ(empty.GetValueG(&value), NotSupported);
  EXPECT_EQ(empty.GetValueH(&value), NotSupported);
  EXPECT_EQ(empty.GetCapabilityIdAt(0, &id), NotSupported);
  std::uint8_t out[16] = {};
  EXPECT_EQ(empty.GetValueBlock(out), Ok);
  EXPECT_EQ(out[2], 3);
  const std::int32_t absent = 4;
  EXPECT_EQ(empty.IsCapabilitySupported(&absent, nullptr), Ok);
  const IExtendedModeCapabilities& slots = empty;
  EXPECT_EQ(slots.QueryCapability9(&absent, nullptr, nullptr), NotSupported);
}

// Each per-id query slot of the interface, and each check of the class, reaches its own operation of
// the id's description.
TEST(Capabilities, ExtendedQueriesReachTheirDescriptionOperations) {
  struct Recorder : IExtendedCapabilityDescription {
    ResultCode Invoke(int operation, void*, void*) override {
      operations.push_back(operation);
      return Ok;
    }
    IExtendedValue* CreateValue() const override { return nullptr; }
    std::vector<int> operations;
  };
  auto recorder = std::make_shared<Recorder>();
  const std::uint8_t block[16] = {};
  const CExtendedModeCapabilitiesBase caps({{42, recorder}}, 0, block, 0.0, 0, 0);
  const IExtendedModeCapabilities& slots = caps;
  const std::int32_t id = 42, absent = 4;
  using Query = ResultCode (IExtendedModeCapabilities::*)(const std::int32_t*, void*, void*) const;
  const Query queries[] = {
      &IExtendedModeCapabilities::QueryCapability7,  &IExtendedModeCapabilities::QueryCapability8,
      &IExtendedModeCapabilities::QueryCapability9,  &IExtendedModeCapabilities::QueryCapability10,
      &IExtendedModeCapabilities::QueryCapability11, &IExtendedModeCapabilities::QueryCapability12,
      &IExtendedModeCapabilities::QueryCapability13, &IExtendedModeCapabilities::QueryCapability14,
      &IExtendedModeCapabilities::QueryCapability15, &IExtendedModeCapabilities::QueryCapability16,
      &IExtendedModeCapabilities::QueryCapability17, &IExtendedModeCapabilities::QueryCapability18,
      &IExtendedModeCapabilities::QueryCapability19};
  for (const Query q : queries) {
    EXPECT_EQ((slots.*q)(&id, nullptr, nullptr), Ok);
    EXPECT_EQ((slots.*q)(&absent, nullptr, nullptr), NotSupported);
  }
  EXPECT_EQ(slots.IsCapabilitySupported(&id, nullptr), Ok);
  for (const int slot : {21, 22, 23, 24, 20, 6}) caps.QueryCapability(slot, &id, nullptr, nullptr);
  EXPECT_EQ(recorder->operations, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1, 16, 17, 19, 20}));
  EXPECT_EQ(caps.QueryCapability(20, &id, nullptr, nullptr), NotSupported);  // the destructor's slot
}

}  // namespace
