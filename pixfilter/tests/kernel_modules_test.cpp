// The kernel modules pixkern_Ref, pixkern_SSE2 and pixkern_AVX2: each slot's
// cases in every module, and every vector slot equal to the reference one.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <random>
#include <thread>

#include "module_helpers.h"
#include "test_rows.h"

namespace {

using namespace pixkern::test;
using flt::IFltProcessor;
using flt::u16;
using flt::u8;

using KernelModules = ModulesTest;

TEST_F(KernelModules, EveryModuleLoadsAndHandsOutOneProcessor) {
  ASSERT_GE(Modules().size(), 2u);  // Ref and SSE2 on any x86-64
  for (const auto& m : Modules()) {
    ASSERT_NE(m.processor, nullptr) << m.name;
    const auto get = reinterpret_cast<flt::GetProcessorFunction>(m.module->symbol("GetProcessor"));
    IFltProcessor* a = nullptr;
    IFltProcessor* b = nullptr;
    std::thread ta([&] { a = get(); }), tb([&] { b = get(); });
    ta.join();
    tb.join();
    EXPECT_EQ(a, m.processor) << m.name;
    EXPECT_EQ(b, m.processor) << m.name;
  }
}

TEST_F(KernelModules, ReservedSlotAndRefLcmsChangeNothing) {
  for (const auto& m : Modules()) m.processor->Reserved7();
  std::unique_ptr<flt::ILcms> owner;
  const u16 table[3] = {1, 2, 3};
  EXPECT_EQ(Ref().CreateLcms(&owner, table, 3, 3, 3, 3), &owner);
  EXPECT_EQ(owner, nullptr);
}

std::vector<u16> Identity() {
  std::vector<u16> t(65536);
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<u16>(i);
  return t;
}

TEST_F(KernelModules, LutAppliesToExactlyTheSamplesOfThePlane) {
  std::vector<u16> inverse(65536);
  for (std::size_t i = 0; i < inverse.size(); ++i) inverse[i] = static_cast<u16>(65535 - i);
  for (const auto& m : Modules()) {
    SCOPED_TRACE(m.name);
    IFltProcessor& p = *m.processor;
    std::unique_ptr<flt::ILut> lut, identity;
    EXPECT_EQ(p.CreateLut(&lut, inverse.data(), 65536), &lut);
    const auto ident = Identity();
    p.CreateLut(&identity, ident.data(), 65536);
    ASSERT_TRUE(lut && identity);

    // Extent products of 0 and 1 byte: no sample.
    for (auto [e3, e4] : {std::pair<flt::u64, flt::u64>{0, 40}, {1, 1}, {40, 0}}) {
      std::vector<u16> row(20, 7);
      const flt::LutPlane plane{row.data(), 0, e3, e4};
      p.ApplyLutInPlace(plane, *lut);
      p.ApplyLut(plane, plane, *lut);
      EXPECT_EQ(row, std::vector<u16>(20, 7));
    }
    // 17 samples (34 bytes), the rest of the buffer untouched.
    std::mt19937 rng(17);
    Row source = RandomRow(rng, 17), out(40, 0x5A5A), in = source;
    in.resize(40, 0x1111);
    const flt::LutPlane src{source.data(), 0, 2, 17}, dst{out.data(), 0, 34, 1};
    p.ApplyLut(src, dst, *lut);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(out[i], i < 17 ? 65535 - source[i] : 0x5A5A) << i;
    const flt::LutPlane inPlane{in.data(), 0, 34, 1};
    p.ApplyLutInPlace(inPlane, *identity);
    p.ApplyLutInPlace(inPlane, *lut);
    for (std::size_t i = 0; i < 40; ++i) EXPECT_EQ(in[i], i < 17 ? 65535 - source[i] : 0x1111) << i;
  }
}

TEST_F(KernelModules, SubSpreadCases) {
  struct Case {
    u16 low, high, v, expected;
  } cases[] = {{1000, 4095, 1000, 0},   {1000, 4095, 1001, 1},     {1000, 4095, 4095, 4095},
               {1000, 4095, 65535, 65535}, {0, 65535, 0, 0},        {0, 65535, 12345, 12345},
               {0, 65535, 65535, 65535}, {500, 500, 900, 0},       {600, 500, 900, 0},
               {100, 4095, 2098, 2048},  {100, 4095, 100, 0}};
  for (const auto& m : Modules())
    for (const auto& c : cases) {
      // Every lane of a vector step and the staged tail.
      std::vector<u16> row(37, c.v);
      m.processor->SubSpread(row.data(), c.low, c.high, 37);
      EXPECT_EQ(row, std::vector<u16>(37, c.expected))
          << m.name << " low " << c.low << " high " << c.high << " v " << c.v;
    }
}

TEST_F(KernelModules, SubSpreadRestoresTheRoundingMode) {
  for (const auto& m : Modules()) {
    const unsigned before = _mm_getcsr();
    std::vector<u16> row(40, 3000);
    m.processor->SubSpread(row.data(), 100, 4000, 40);
    EXPECT_EQ(_mm_getcsr() & 0x6000u, before & 0x6000u) << m.name;
  }
}

TEST_F(KernelModules, ConvertTo8Cases) {
  struct Case {
    u16 v;
    unsigned shift;
    u8 expected;
  } cases[] = {{4095, 4, 255}, {4096, 4, 255}, {0x1234, 8, 0x12}, {0xFFFF, 0, 255}, {0x8000, 0, 255}, {200, 0, 200},
               {0xFFFF, 16, 0}};
  for (const auto& m : Modules())
    for (const auto& c : cases) {
      std::vector<u16> in(45, c.v);
      std::vector<u8> out(48, 0x77);
      m.processor->ConvertTo8(in.data(), out.data(), 45, c.shift);
      for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < 45 ? c.expected : 0x77) << m.name << " " << i;
    }
}

TEST_F(KernelModules, Unpack10Cases) {
  const u8 first[5] = {0xFF, 0x03, 0x00, 0x00, 0x00}, last[5] = {0x00, 0x00, 0x00, 0xC0, 0xFF};
  for (const auto& m : Modules()) {
    SCOPED_TRACE(m.name);
    u16 out[6] = {9, 9, 9, 9, 9, 9};
    m.processor->Unpack10(first, out, 4);
    EXPECT_EQ(std::vector<u16>(out, out + 6), (std::vector<u16>{1023, 0, 0, 0, 9, 9}));
    m.processor->Unpack10(last, out, 4);
    EXPECT_EQ(std::vector<u16>(out, out + 6), (std::vector<u16>{0, 0, 0, 1023, 9, 9}));
    m.processor->Unpack10(last, out, 0);
    EXPECT_EQ(out[0], 0);

    // One sample reads its two bytes and no more.
    const GuardedBytes two(2);
    two.data()[0] = 0x34;
    two.data()[1] = 0x02;
    u16 single[2] = {9, 9};
    m.processor->Unpack10(two.data(), single, 1);
    EXPECT_EQ(single[0], 0x234);
    EXPECT_EQ(single[1], 9);

    // 17 samples: exactly 17 written, the 22 bytes read and none after.
    std::mt19937 rng(5);
    for (std::uint64_t count : {17u, 33u, 64u, 70u}) {
      const std::size_t bytes = (count * 10 + 7) / 8;
      const GuardedBytes packed(bytes);
      for (std::size_t i = 0; i < bytes; ++i) packed.data()[i] = static_cast<u8>(rng());
      std::vector<u16> got(count + 3, 0xBEEF), want(count + 3, 0xBEEF);
      m.processor->Unpack10(packed.data(), got.data(), count);
      Ref().Unpack10(packed.data(), want.data(), count);
      EXPECT_EQ(got, want) << count;
      for (std::size_t i = count; i < count + 3; ++i) EXPECT_EQ(got[i], 0xBEEF);
    }
  }
}

TEST_F(KernelModules, SubMulShadingCases) {
  struct Case {
    const char* what;
    u16 v, dark, low, high;
    unsigned shift;
    u16 expected;
  } cases[] = {
      {"unit gain at 16", 54321, 0, 0, 1, 16, 54321},      {"unit gain at 12, in range", 4095, 0, 4096, 0, 12, 4095},
      {"unit gain at 12, above", 5000, 0, 4096, 0, 12, 4095}, {"double at 16, overflow", 40000, 0, 0, 2, 16, 65535},
      {"double at 16", 30000, 0, 0, 2, 16, 60000},          {"dark above", 100, 200, 0, 9, 16, 0},
      {"shift 14 clamps", 16383, 0, 49152, 0, 14, 16383},   {"shift 14 scales", 1000, 0, 49152, 0, 14, 3000},
      {"shift 10 with dark", 600, 100, 1024, 0, 10, 500},     {"shift 8 overflow", 300, 0, 256, 0, 8, 255},
  };
  for (const auto& m : Modules())
    for (const auto& c : cases) {
      std::vector<u16> row(29, c.v), dark(29, c.dark), low(29, c.low), high(29, c.high);
      m.processor->SubMulShading(row.data(), dark.data(), low.data(), high.data(), 29, c.shift);
      EXPECT_EQ(row, std::vector<u16>(29, c.expected)) << m.name << ": " << c.what;
    }
}

TEST_F(KernelModules, SubMulShadingNullRows) {
  for (const auto& m : Modules()) {
    std::vector<u16> row(21, 900), dark(21, 100), low(21, 0), high(21, 2);
    m.processor->SubMulShading(row.data(), nullptr, low.data(), high.data(), 21, 16);
    EXPECT_EQ(row, std::vector<u16>(21, 1800)) << m.name;
    m.processor->SubMulShading(row.data(), dark.data(), nullptr, high.data(), 21, 16);
    EXPECT_EQ(row, std::vector<u16>(21, 1700)) << m.name;
    m.processor->SubMulShading(row.data(), nullptr, nullptr, nullptr, 21, 12);
    EXPECT_EQ(row, std::vector<u16>(21, 1700)) << m.name;
  }
}

TEST_F(KernelModules, ClampAndInterleaveCases) {
  for (const auto& m : Modules()) {
    std::mt19937 rng(3);
    const Row in = RandomRow(rng, 23);
    Row out(23, 1);
    m.processor->ClampCopy(in.data(), out.data(), 23, 0);
    EXPECT_EQ(out, Row(23, 0)) << m.name;
    m.processor->ClampCopy(in.data(), out.data(), 23, 65535);
    EXPECT_EQ(out, in) << m.name;
    const u16 b = 1, g = 2, r = 3;
    u16 triple[4] = {0, 0, 0, 9};
    m.processor->InterleaveBGR(&b, &g, &r, 1, triple);
    EXPECT_EQ(std::vector<u16>(triple, triple + 4), (std::vector<u16>{1, 2, 3, 9})) << m.name;
  }
}

// Every vector module against the reference one, zero tolerance (SubSpread
// within 1: the vector form computes in single precision).
TEST_F(KernelModules, VectorSlotsEqualTheReference) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<unsigned> shiftOf(8, 16), small(0, 20);
  std::vector<u16> table(65536);
  for (auto& t : table) t = static_cast<u16>(rng());
  for (std::size_t k = 1; k < Modules().size(); ++k) {
    IFltProcessor& p = *Modules()[k].processor;
    SCOPED_TRACE(Modules()[k].name);
    std::unique_ptr<flt::ILut> refLut, lut;
    Ref().CreateLut(&refLut, table.data(), 65536);
    p.CreateLut(&lut, table.data(), 65536);
    for (unsigned count = 0; count <= 70; ++count) {
      SCOPED_TRACE(count);
      const unsigned shift = shiftOf(rng);
      const Row a = RandomRow(rng, count), b = RandomRow(rng, count), c = RandomRow(rng, count);
      Row want(count + 8, 0xABCD), got(count + 8, 0xABCD);
      const flt::LutPlane src{const_cast<u16*>(a.data()), 0, 2, count};
      const flt::LutPlane wantPlane{want.data(), 0, 2, count}, gotPlane{got.data(), 0, 2, count};
      Ref().ApplyLut(src, wantPlane, *refLut);
      p.ApplyLut(src, gotPlane, *lut);
      EXPECT_EQ(got, want) << "ApplyLut";
      Ref().ApplyLutInPlace(wantPlane, *refLut);
      p.ApplyLutInPlace(gotPlane, *lut);
      EXPECT_EQ(got, want) << "ApplyLutInPlace";

      const unsigned s = small(rng);
      Ref().ShiftRight(a.data(), want.data(), s, count);
      p.ShiftRight(a.data(), got.data(), s, count);
      EXPECT_EQ(got, want) << "ShiftRight " << s;

      const u16 max = static_cast<u16>(rng());
      Ref().ClampCopy(a.data(), want.data(), count, max);
      p.ClampCopy(a.data(), got.data(), count, max);
      EXPECT_EQ(got, want) << "ClampCopy";
      Ref().ClampInPlace(want.data(), count, static_cast<u16>(max / 2));
      p.ClampInPlace(got.data(), count, static_cast<u16>(max / 2));
      EXPECT_EQ(got, want) << "ClampInPlace";

      Row wantTriples(3 * count + 4, 7), gotTriples(3 * count + 4, 7);
      Ref().InterleaveBGR(a.data(), b.data(), c.data(), count, wantTriples.data());
      p.InterleaveBGR(a.data(), b.data(), c.data(), count, gotTriples.data());
      EXPECT_EQ(gotTriples, wantTriples) << "InterleaveBGR";

      std::vector<u8> want8(count + 4, 3), got8(count + 4, 3);
      Ref().ConvertTo8(a.data(), want8.data(), static_cast<int>(count), shift - 8);
      p.ConvertTo8(a.data(), got8.data(), static_cast<int>(count), shift - 8);
      EXPECT_EQ(got8, want8) << "ConvertTo8";

      // Gains around unity, so both clamped and exact results occur.
      Row dark = RandomRow(rng, count, 4000), low = RandomRow(rng, count), high = RandomRow(rng, count, 3);
      want.assign(a.begin(), a.end());
      got = want;
      Ref().SubMulShading(want.data(), dark.data(), low.data(), high.data(), count, shift);
      p.SubMulShading(got.data(), dark.data(), low.data(), high.data(), count, shift);
      EXPECT_EQ(got, want) << "SubMulShading " << shift;

      const u16 lowLevel = static_cast<u16>(rng() % 20000), highLevel = static_cast<u16>(lowLevel + 1 + rng() % 40000);
      want.assign(a.begin(), a.end());
      got = want;
      Ref().SubSpread(want.data(), lowLevel, highLevel, count);
      p.SubSpread(got.data(), lowLevel, highLevel, count);
      for (unsigned i = 0; i < count; ++i) EXPECT_NEAR(got[i], want[i], 1) << "SubSpread " << i;

      std::vector<u8> packed((count * 10 + 7) / 8 + 1);
      for (auto& byte : packed) byte = static_cast<u8>(rng());
      want.assign(count + 8, 0xABCD);
      got = want;
      Ref().Unpack10(packed.data(), want.data(), count);
      p.Unpack10(packed.data(), got.data(), count);
      EXPECT_EQ(got, want) << "Unpack10";
    }
  }
}

}  // namespace
