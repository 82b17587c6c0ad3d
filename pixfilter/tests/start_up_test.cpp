// Start-up, settings file, implementation choice, thread count and use count.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/library.h"
#include "pixkern/pixkern.h"
#include "platform/module.h"
#include "probe_folder.h"
#include "test_rows.h"

namespace {

using namespace pixkern;
using pixkern::test::ProbeFolder;
using pixkern::test::KeepImplementation;

TEST(PixkernSettings, EnableSse2ZeroInstallsThePlainObject) {
  if (!tensa::testSIMD(tensa::SIMD_SSE2)) GTEST_SKIP() << "no SSE2 here";
  const ProbeFolder vector("");
  EXPECT_EQ(vector.Run("packusub")["packusub"], "255");
  const ProbeFolder forbidden("[PixFilt]\nEnableSSE2=0\nEnableSSE42=1\n");
  EXPECT_EQ(forbidden.Run("packusub")["packusub"], "0");
  const ProbeFolder sse42Off("[PixFilt]\nEnableSSE42=0\n");
  EXPECT_EQ(sse42Off.Run("packusub")["packusub"], "255");
  // The cap lowers what the file allows.
  EXPECT_EQ(vector.Run("packusub", "plain")["packusub"], "0");
}

TEST(PixkernSettings, MaxThreadCountIsClampedAndReadOnce) {
  const struct {
    const char* ini;
    const char* threads;
  } cases[] = {
      {"[PixFilt]\nMaxThreadCount=0\n", "1"},  {"[PixFilt]\nMaxThreadCount=12\n", "8"},
      {"[PixFilt]\nMaxThreadCount=-1\n", "8"}, {"[PixFilt]\nMaxThreadCount=3\n", "3"},
      {"[PixFilt]\nMaxThreadCount=x\n", "1"},  {"", "6"},
  };
  for (const auto& c : cases) {
    const ProbeFolder folder(c.ini);
    const auto answers = folder.Run("threads");
    EXPECT_EQ(answers.at("status"), "0") << c.ini;
    EXPECT_EQ(answers.count("threads") ? answers.at("threads") : "", c.threads) << c.ini;
  }
}

// The pipelined transform's worker count is bounded as MaxThreadCount is: a
// count of a hundred thousand or more neither takes the memory of that many
// worker plans nor overflows the tiling, and the frame comes out as with 4.
TEST(PixkernSettings, ModernThreadCountIsClampedAndTheFrameRuns) {
  const std::vector<std::string> modules{"libpixkern_Ref.so", "libpixkern_SSE2.so", "libpixkern_AVX2.so"};
  const ProbeFolder four("[PixFilt]\nUseModernTransform=1\nModernThreadCount=4\n", modules);
  const auto expected = four.Run("driver");
  ASSERT_EQ(expected.at("status"), "0");
  ASSERT_EQ(expected.at("direct"), "0");  // the pipelined transform is the one that ran
  ASSERT_EQ(expected.at("run"), "1");
  for (const char* count : {"100000", "2147483647", "-1", "0"}) {
    const ProbeFolder folder(std::string("[PixFilt]\nUseModernTransform=1\nModernThreadCount=") + count + "\n",
                             modules);
    const auto answers = folder.Run("driver");
    EXPECT_EQ(answers.at("status"), "0") << count;
    EXPECT_EQ(answers.count("run") ? answers.at("run") : "", "1") << count;
    EXPECT_EQ(answers.count("pixel") ? answers.at("pixel") : "", expected.at("pixel")) << count;
    EXPECT_EQ(answers.count("middle") ? answers.at("middle") : "", expected.at("middle")) << count;
  }
}

// A settings file that is no regular file is not read: a FIFO with no writer
// would stall the load, a device would be read for ever. Both give the
// defaults at once; a byte-order mark does not hide the first section, and a
// huge file is read only as far as its settings can reach.
TEST(PixkernSettings, OnlyTheStartOfARegularFileIsRead) {
  const bool vector = tensa::testSIMD(tensa::SIMD_SSE2);
  const std::string defaults = vector ? "255" : "0";
  const auto runs = [&](const ProbeFolder& folder, const char* threads, const char* packed, const char* what) {
    const auto started = std::chrono::steady_clock::now();
    auto answers = folder.Run("threads packusub");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answers["status"], "0") << what;
    EXPECT_EQ(answers["threads"], threads) << what;
    EXPECT_EQ(answers["packusub"], packed) << what;
    EXPECT_LT(took, std::chrono::seconds(30)) << what;
  };
  {
    const ProbeFolder fifo("");
    ASSERT_EQ(::mkfifo((fifo.Folder() / "pixkern.ini").c_str(), 0600), 0);
    runs(fifo, "6", defaults.c_str(), "fifo");
  }
  {
    const ProbeFolder zero("");
    std::filesystem::create_symlink("/dev/zero", zero.Folder() / "pixkern.ini");
    runs(zero, "6", defaults.c_str(), "link to /dev/zero");
  }
  {
    const ProbeFolder marked("\xEF\xBB\xBF[PixFilt]\nMaxThreadCount=3\nEnableSSE2=0\n");
    runs(marked, "3", "0", "byte-order mark");
  }
  {
    // 2 GB of nothing behind the section (sparse, so it costs no disk), then a
    // key that lies too far to be read.
    const ProbeFolder huge("[PixFilt]\nMaxThreadCount=2\n");
    const auto file = huge.Folder() / "pixkern.ini";
    std::filesystem::resize_file(file, 2ull << 30);
    std::ofstream(file, std::ios::app) << "\nEnableSSE2=0\n";
    runs(huge, "2", defaults.c_str(), "huge file");
  }
}

TEST(PixkernSettings, DecoderCoresSetTheDefaultBeforeTheFirstRead) {
  const ProbeFolder folder("");
  auto answers = folder.Run("cores:4:8:2 threads");
  EXPECT_EQ(answers["cores"], "1:3");  // previous 6 x 4 / 8, new default 8 x 2 / 4
  EXPECT_EQ(answers["threads"], "4");
  answers = folder.Run("cores:1:1:-2 threads");
  EXPECT_EQ(answers["cores"], "0:12345");  // refused, previous untouched
  EXPECT_EQ(answers["threads"], "6");
  answers = folder.Run("cores:4:8:0 threads");
  EXPECT_EQ(answers["cores"], "0:12345");
  EXPECT_EQ(answers["threads"], "6");
  answers = folder.Run("threads cores:4:8:2 threads");  // too late: the count is read
  EXPECT_EQ(answers["threads"], "6");
  // The key wins over the default.
  const ProbeFolder keyed("[PixFilt]\nMaxThreadCount=5\n");
  EXPECT_EQ(keyed.Run("cores:4:8:2 threads")["threads"], "5");
}

TEST(PixkernSettings, InitProcessorFollowsTheCap) {
  if (!tensa::testSIMD(tensa::SIMD_SSE42)) GTEST_SKIP() << "no SSE4.2 here";
  const ProbeFolder folder("[PixFilt]\nEnableSSE2=0\n");  // the keys play no part here
  EXPECT_EQ(folder.Run("initproc:16")["initproc"], "16");
  EXPECT_EQ(folder.Run("initproc:16", "sse2")["initproc"], "4");
  EXPECT_EQ(folder.Run("initproc:16", "plain")["initproc"], "0");
  EXPECT_EQ(folder.Run("initproc:7")["initproc"], "0");
  EXPECT_EQ(folder.Run("initproc:4 packusub")["packusub"], "255");
  EXPECT_EQ(folder.Run("initproc:7 packusub")["packusub"], "0");
}

TEST(PixkernStartUp, TheChoiceReadsAKeyOnlyAfterItsProbe) {
  const struct {
    bool sse2, sse42;
    int enableSse2, enableSse42;
    ImplKind kind;
    std::vector<std::string> read;
  } cases[] = {
      {true, true, 1, 1, ImplKind::Sse42, {"EnableSSE2", "EnableSSE42"}},
      {true, true, 1, 0, ImplKind::Sse2, {"EnableSSE2", "EnableSSE42"}},
      {true, true, 0, 1, ImplKind::Cpp, {"EnableSSE2"}},
      {true, false, 1, 1, ImplKind::Sse2, {"EnableSSE2"}},
      {false, true, 1, 1, ImplKind::Cpp, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> read;
    const ImplKind kind = ChooseAtLoad(c.sse2, c.sse42, [&](std::string_view key, int defaultValue) {
      EXPECT_EQ(defaultValue, 1);
      read.emplace_back(key);
      return key == "EnableSSE2" ? c.enableSse2 : c.enableSse42;
    });
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(read, c.read);
  }
}

TEST(PixkernStartUp, FlagsFollowTheProbeTheVendorAndTheCap) {
  platform::cpu::Features probe;
  probe.vendor = "GenuineIntel";
  probe.sse = probe.sse2 = probe.sse41 = probe.sse42 = probe.avx = true;
  tCpuFeatures f = CpuFeaturesFrom(probe, IsaLevel::Avx2);
  EXPECT_TRUE(f.hasSSE && f.hasSSE2 && f.hasSSE42 && f.hasAVX);
  probe.vendor = "AuthenticAMD";
  EXPECT_FALSE(CpuFeaturesFrom(probe, IsaLevel::Avx2).hasSSE42);
  probe.vendor = "GenuineIntel";
  f = CpuFeaturesFrom(probe, IsaLevel::Sse42);
  EXPECT_TRUE(f.hasSSE42);
  EXPECT_FALSE(f.hasAVX);
  f = CpuFeaturesFrom(probe, IsaLevel::Plain);
  EXPECT_FALSE(f.hasSSE || f.hasSSE2 || f.hasSSE42 || f.hasAVX);
  probe.avx = false;  // the probe says no AVX (no state saved): no execution test overrides it
  EXPECT_FALSE(CpuFeaturesFrom(probe, IsaLevel::Avx2).hasAVX);

  EXPECT_EQ(IsaCapFromText(nullptr), IsaLevel::Avx2);
  EXPECT_EQ(IsaCapFromText("sse2"), IsaLevel::Sse2);
  EXPECT_EQ(IsaCapFromText("plain"), IsaLevel::Plain);
  EXPECT_EQ(IsaCapFromText("SSE2"), IsaLevel::Avx2);  // no level named: no cap
  // This process's flags honour its cap.
  const IsaLevel cap = IsaCap();
  EXPECT_EQ(cap, IsaCapFromText(std::getenv("PIXKERN_SIMD")));
  EXPECT_EQ(gCpuFeatures.hasAVX, platform::cpu::features().avx && cap >= IsaLevel::Avx);
  EXPECT_EQ(gCpuFeatures.hasSSE2, platform::cpu::features().sse2 && cap >= IsaLevel::Sse2);
}

TEST(PixkernStartUp, InitProcessorGivesTheUnitInForce) {
  KeepImplementation keep;
  const char* env = std::getenv("PIXKERN_SIMD");
  const std::string cap = env ? env : "";
  const bool sse42 = tensa::testSIMD(tensa::SIMD_SSE42), sse2 = tensa::testSIMD(tensa::SIMD_SSE2);
  const int expected16 = cap == "plain" ? 0 : cap == "sse2" ? (sse2 ? 4 : 0) : (sse42 ? 16 : sse2 ? 4 : 0);
  EXPECT_EQ(fltInitProcessor(tensa::SIMD_SSE42), expected16);
  EXPECT_EQ(CurrentImpl(), &ImplOf(expected16 == 16 ? ImplKind::Sse42OnSse2
                                   : expected16 == 4 ? ImplKind::Sse2
                                                     : ImplKind::Cpp));
  EXPECT_EQ(fltInitProcessor(static_cast<tensa::ESIMDUnit>(7)), 0);
  EXPECT_EQ(CurrentImpl(), &ImplOf(ImplKind::Cpp));
  EXPECT_EQ(fltInitProcessor(tensa::SIMD_NONE), 0);
}

TEST(PixkernStartUp, AnImplementationChangeNeverPullsAnObjectFromUnderARunningKernel) {
  KeepImplementation keep;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread worker([&] {
    std::vector<std::uint16_t> row(4096);
    for (int round = 0; round < 400 && !stop; ++round) {
      std::fill(row.begin(), row.end(), 3000);
      sub_spread(row.data(), 1000, 3000, static_cast<unsigned>(row.size()));
      for (auto v : row)
        if (v != 3000) ++bad;
    }
  });
  for (int i = 0; i < 2000; ++i) fltInitProcessor(i % 2 ? tensa::SIMD_SSE42 : tensa::SIMD_NONE);
  stop = true;
  worker.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(PixkernStartUp, ThreadCountAndDecoderCoreRules) {
  for (const auto& [value, expected] : std::vector<std::pair<int, unsigned>>{
           {0, 1}, {1, 1}, {2, 2}, {7, 7}, {8, 8}, {12, 8}, {-1, 8}, {-100, 8}})
    EXPECT_EQ(ClampThreadCount(value), expected) << value;

  const struct {
    unsigned cores, logical, requested;
    bool done;
    unsigned previous, after;
  } cases[] = {
      {4, 8, 2, true, 3, 4},                          // the worked case
      {4, 8, 4, true, 3, 8},                          {4, 8, 5, false, 99, 6},
      {8, 8, static_cast<unsigned>(-1), true, 6, 8},  {4, 4, static_cast<unsigned>(-2), true, 6, 3},
      {1, 1, static_cast<unsigned>(-2), false, 99, 6}, {2, 2, static_cast<unsigned>(-3), false, 99, 6},
      {3, 6, static_cast<unsigned>(-3), true, 3, 2},  {4, 8, 0, false, 99, 6},
      {16, 32, 16, true, 3, 8},                       // at most 8
  };
  for (const auto& c : cases) {
    unsigned defaultCount = 6, previous = 99;
    EXPECT_EQ(DecoderCores(c.requested, {c.cores, c.logical}, defaultCount, &previous), c.done) << c.requested;
    EXPECT_EQ(previous, c.previous) << c.cores << " " << c.requested;
    EXPECT_EQ(defaultCount, c.after) << c.cores << " " << c.requested;
  }
}

TEST(PixkernStartUp, TheLastUninitializeRunsTheReleaseHooksOnce) {
  static int released = 0;  // the hook stays registered for the process
  AddReleaseHook([] { ++released; });
  EXPECT_TRUE(fltInitialize());
  EXPECT_TRUE(fltInitialize());
  fltUninitialize();
  EXPECT_EQ(released, 0);
  fltUninitialize();
  EXPECT_EQ(released, 1);
  fltUninitialize();  // below zero: nothing more
  EXPECT_EQ(released, 1);
  fltInitialize();  // back to zero, not through one
  EXPECT_EQ(released, 1);
  int made = 0;
  SetFloatInitializer([&] { ++made; });
  EXPECT_TRUE(fltInitializeFloat());
  EXPECT_TRUE(fltUninitializeFloat());
  EXPECT_EQ(made, 1);
  SetFloatInitializer(nullptr);
}

}  // namespace

namespace {

TEST(PixkernExports, TheLibraryIsFoundByItsNames) {
  std::string error;
  const auto library = platform::Module::load(platform::programFolder() / platform::moduleFileName("pixkern"), &error);
  ASSERT_TRUE(library) << error;
  using Cores = bool (*)(unsigned, unsigned*);
  auto cores = reinterpret_cast<Cores>(library->symbol("SetNumberOfDecoderCores"));
  ASSERT_NE(cores, nullptr);  // the one flat C name
  unsigned previous = 77;
  EXPECT_FALSE(cores(0, &previous));
  EXPECT_EQ(previous, 77u);
  // The others keep their C++ names.
  for (const char* name : {"_Z8packusubPtPhii", "_Z10sub_spreadPtttj", "_Z17fltGetThreadCountv",
                           "_Z13filter5x5_symPA5_PKtPsjPA5_A5_Kii", "_Z16fltInitProcessorN5tensa9ESIMDUnitE"})
    EXPECT_NE(library->symbol(name), nullptr) << name;
  EXPECT_EQ(library->symbol("packusub"), nullptr);
}

}  // namespace
