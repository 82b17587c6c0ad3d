// Processor feature probe, timing statistics and string helpers.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/cpu_features.h"
#include "core/strings.h"
#include "core/timing.h"

namespace {

using namespace zorpu;

constexpr uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28, kAvx2 = 1u << 5;

TEST(CpuFeaturesTest, AvxNeedsTheOperatingSystemToSaveYmmState) {
  const struct {
    int32_t maxLeaf;
    uint32_t ecx, ebx7;
    uint64_t xcr0;
    bool avx, avx2;
  } cases[] = {
      {7, kOsxsave | kAvx, kAvx2, 0x7, true, true},   // OS saves x87, SSE and YMM
      {7, kOsxsave | kAvx, kAvx2, 0x3, false, false}, // YMM state not enabled
      {7, kAvx, kAvx2, 0x7, false, false},            // no OSXSAVE at all
      {6, kOsxsave | kAvx, kAvx2, 0x7, true, false},  // leaf 7 not available
      {0, kOsxsave | kAvx, kAvx2, 0x7, false, false}, // leaf 1 not available
  };
  for (const auto& c : cases) {
    CpuidLeaves l;
    l.maxLeaf = c.maxLeaf;
    l.leaf1Ecx = c.ecx;
    l.leaf1Edx = (1u << 25) | (1u << 26);
    l.leaf7Ebx = c.ebx7;
    l.xcr0 = c.xcr0;
    const CpuFeatures f = FeaturesFromLeaves(l);
    EXPECT_EQ(f.avx, c.avx) << c.maxLeaf << " " << c.xcr0;
    EXPECT_EQ(f.avx2, c.avx2) << c.maxLeaf << " " << c.xcr0;
    EXPECT_EQ(f.sse2, c.maxLeaf >= 1);
  }
}

TEST(CpuFeaturesTest, SnapshotIsOneObjectDetectionIsFresh) {
  EXPECT_EQ(&GetCpuFeatures(), &GetCpuFeatures());
  const CpuFeatures a = DetectCpuFeatures(), b = DetectCpuFeatures();
  EXPECT_EQ(a.avx2, b.avx2);
  EXPECT_EQ(a.sse42, GetCpuFeatures().sse42);
#if defined(__x86_64__)
  EXPECT_TRUE(a.sse2);  // every x86-64 processor has it
#endif
}

TEST(Timing, RecordKeepsMinMaxSumAndRing) {
  TimingStatistics s;
  EXPECT_EQ(s.count, 0u);
  EXPECT_EQ(s.min, 1.7976931348623157e308);
  EXPECT_EQ(s.max, 2.2250738585072014e-308);
  s.Record(2.5);
  EXPECT_EQ(s.last, 2.5);
  EXPECT_EQ(s.min, 2.5);
  EXPECT_EQ(s.max, 2.5);
  EXPECT_EQ(s.sum, 2.5);
  EXPECT_EQ(s.ring[0], 2.5);
  for (int i = 1; i <= 9; ++i) s.Record(i);
  EXPECT_EQ(s.count, 10u);
  EXPECT_EQ(s.ring[0], 9.0);  // the tenth run overwrote the first entry
  EXPECT_EQ(s.min, 1.0);
  EXPECT_EQ(s.max, 9.0);
  EXPECT_DOUBLE_EQ(s.sum, 47.5);
}

TEST(Timing, RegistryHandsOutIdsInOrder) {
  TimingRegistry r;
  EXPECT_EQ(RegisterTiming(r, "a"), 0);
  EXPECT_EQ(RegisterTiming(r, "b"), 1);
  EXPECT_EQ(RegisterTiming(r, "PM_Measure::Histogram"), 2);
  EXPECT_EQ(RegisterTiming(r, "PM_Measure::Histogram"), 2);
  EXPECT_EQ(RegisterTiming(r, "pm_measure::histogram"), 3);  // case-sensitive
  const auto list = ListTimings(r);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2].name, "PM_Measure::Histogram");
}

TEST(Timing, ScopedTimingRecordsAlsoWhenTheWorkThrows) {
  TimingRegistry r;
  auto& stats = r.Get(RegisterTiming(r, "work"));
  try {
    ScopedTiming t(stats, r);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(ListTimings(r)[0].count, 1u);
  EXPECT_GE(ListTimings(r)[0].last, 0.0);
}

TEST(Timing, ManyThreadsRecordingOneNameLoseNoRun) {
  TimingRegistry r;
  constexpr int kThreads = 8, kRuns = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRuns; ++i) {
        auto& s = r.Get(RegisterTiming(r, i % 2 ? "odd" : "even"));
        ScopedTiming timing(s, r);
      }
    });
  for (auto& t : threads) t.join();
  const auto list = ListTimings(r);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].count + list[1].count, uint64_t{kThreads} * kRuns);
}

TEST(Strings, ContainsStartsEnds) {
  EXPECT_TRUE(Contains("abc", ""));
  EXPECT_TRUE(Contains("", ""));
  EXPECT_FALSE(Contains("ab", "abc"));
  EXPECT_TRUE(Contains("xabcx", "bc"));
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_FALSE(StartsWith("a", "ab"));
  EXPECT_TRUE(EndsWith(".jpeg", "jpeg"));
  EXPECT_FALSE(EndsWith("peg", ".jpeg"));
  EXPECT_TRUE(EndsWith("x", ""));
}

TEST(Strings, CaseAndTrim) {
  EXPECT_EQ(ToLower("File.JPG\xC4"), "file.jpg\xC4");
  EXPECT_EQ(ToUpper("a.b-z"), "A.B-Z");
  std::string t = " \tx y\r\n";
  Trim(t);
  EXPECT_EQ(t, "x y");
  std::string ws = " \t\n\v\f\r";
  Trim(ws);
  EXPECT_EQ(ws, "");
  std::string high = "\xA0x\xA0";
  Trim(high);
  EXPECT_EQ(high, "\xA0x\xA0");  // bytes above 0x7F are not white space
  std::string l = "  a ";
  TrimLeft(l);
  EXPECT_EQ(l, "a ");
  TrimRight(l);
  EXPECT_EQ(l, "a");
}

TEST(Strings, SplitKeepsEmptyPieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("a,b,,c", ","), (V{"a", "b", "", "c"}));
  EXPECT_EQ(Split("a,", ","), (V{"a", ""}));
  EXPECT_EQ(Split("", ","), (V{""}));
  EXPECT_EQ(Split("abc", ","), (V{"abc"}));
  EXPECT_EQ(Split("a::b", "::"), (V{"a", "b"}));
  EXPECT_EQ(Split("abc", ""), (V{"abc"}));
}

TEST(Strings, PercentDecode) {
  EXPECT_EQ(PercentDecode("a%20b"), "a b");
  EXPECT_EQ(PercentDecode("%4a%4A"), "JJ");
  EXPECT_EQ(PercentDecode("abc%"), "abc%");
  EXPECT_EQ(PercentDecode("%4G"), "%4G");
  EXPECT_EQ(PercentDecode("%%41"), "%A");
  EXPECT_EQ(PercentDecode("a+b%2"), "a+b%2");
}

}  // namespace
