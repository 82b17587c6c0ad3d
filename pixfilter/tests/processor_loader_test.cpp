// The per-processor module loader: flags, request mapping, the modules it
// picks, its "Using module : " lines, references and unloading.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/library.h"
#include "core/processor_loader.h"
#include "platform/debug_output.h"
#include "platform/text_sink.h"
#include "probe_folder.h"

namespace {

using flt::CProcessorRef;
using pixkern::test::ProbeFolder;

constexpr unsigned kSse = flt::kIsaSse | flt::kIsaSse2;
constexpr unsigned kSse41 = kSse | flt::kIsaSse41;
constexpr unsigned kAvx2All = kSse41 | flt::kIsaAvxUsable | flt::kIsaAvx2 | flt::kIsaFma;

TEST(ProcessorLoader, RequestsMapByTheFlags) {
  struct Case {
    int request;
    unsigned flags;
    int expected;
  } cases[] = {
      {-1, 0, -1},                                {-1, kAvx2All, -1},
      {3, kAvx2All, 0},                           {4, kAvx2All, 4},
      {4, kAvx2All & ~flt::kIsaAvxUsable, 0},     // the system does not save the AVX state
      {4, kAvx2All & ~flt::kIsaFma, 0},           // the module uses FMA
      {4, kSse41, 0},                             {6, kAvx2All, 4},
      {6, kAvx2All & ~flt::kIsaAvxUsable, 2},     {6, kSse41, 2},
      {6, kSse, 1},                               {6, 0, -1},
      {2, kSse, 2},                               {1, kSse, 1},
      {1, 0, 0},                                  {2, 0, 0},
      {5, kAvx2All, 5},                           // no entry: Load finds none
  };
  for (const auto& c : cases)
    EXPECT_EQ(flt::MapRequest(c.request, c.flags), c.expected) << c.request << " flags " << c.flags;
  EXPECT_EQ(flt::ModuleOfRequest(5), nullptr);
  EXPECT_STREQ(flt::ModuleOfRequest(2), "pixkern_SSE41");
}

TEST(ProcessorLoader, FlagsFollowTheProbeAndTheCap) {
  platform::cpu::Features probe;
  probe.sse = probe.sse2 = probe.sse41 = probe.avx = probe.avx2 = probe.fma = true;
  platform::cpu::CpuidLeaves leaves;
  leaves.maxLeaf = 7;
  leaves.leaf7Ebx = (1u << 5) | (1u << 16) | (1u << 26) | (1u << 27) | (1u << 28);
  using pixkern::IsaLevel;
  const auto at = [&](IsaLevel cap) { return flt::CpuIsaFlagsFrom(probe, leaves, static_cast<int>(cap)); };
  EXPECT_EQ(at(IsaLevel::Avx2), kAvx2All | flt::kIsaAvx512);
  EXPECT_EQ(at(IsaLevel::Avx), kSse41 | flt::kIsaAvxUsable);
  EXPECT_EQ(at(IsaLevel::Sse42), kSse41);
  EXPECT_EQ(at(IsaLevel::Sse2), kSse);
  EXPECT_EQ(at(IsaLevel::Plain), 0u);
  // AVX2 and AVX-512 only when leaf 7 exists.
  leaves.maxLeaf = 6;
  EXPECT_EQ(at(IsaLevel::Avx2) & (flt::kIsaAvx2 | flt::kIsaAvx512), 0u);
  // AVX state not saved: the probe reports no AVX, and the AVX2 module is refused.
  leaves.maxLeaf = 7;
  probe.avx = false;
  EXPECT_EQ(flt::MapRequest(4, at(IsaLevel::Avx2)), 0);
}

// The debugger output of one block, kept while it runs.
class DebugLines {
 public:
  DebugLines() { previous_ = platform::setDebugOutputSink(&sink_); }
  ~DebugLines() { platform::setDebugOutputSink(previous_); }
  std::vector<std::string> Lines() const { return sink_.texts(); }

 private:
  platform::CollectingTextSink sink_;
  platform::TextSink* previous_ = nullptr;
};

std::string UsingLine(const char* base) { return "Using module : " + platform::moduleFileName(base) + "\n"; }

TEST(ProcessorLoader, LoadBestTakesTheReferenceModuleThenTheBestThatLoads) {
  std::vector<std::string> attempts;
  flt::loader::SetAttemptObserver([&](const std::string& file) { attempts.push_back(file); });
  const DebugLines debug;
  const CProcessorRef best = CProcessorRef::LoadBest();
  flt::loader::SetAttemptObserver(nullptr);
  ASSERT_TRUE(best);

  const unsigned flags = flt::CpuIsaFlags();
  const bool avx2 = flt::MapRequest(4, flags) == 4;
  const bool sse2 = (flags & flt::kIsaSse2) != 0;
  std::vector<std::string> expected = {UsingLine("pixkern_Ref")};
  if (avx2)
    expected.push_back(UsingLine("pixkern_AVX2"));
  else if (sse2)
    expected.push_back(UsingLine("pixkern_SSE2"));
  EXPECT_EQ(debug.Lines(), expected);

  bool sse41Tried = false;
  for (const auto& a : attempts) sse41Tried |= a.find(platform::moduleFileName("pixkern_SSE41")) != std::string::npos;
  EXPECT_EQ(sse41Tried, !avx2 && sse2);

  const CProcessorRef direct = CProcessorRef::Load(avx2 ? 4 : sse2 ? 1 : -1);
  EXPECT_EQ(best.get(), direct.get());
}

TEST(ProcessorLoader, RequestThreeAndUnknownRequestsGiveNothing) {
  const DebugLines debug;
  EXPECT_FALSE(CProcessorRef::Load(3));
  EXPECT_FALSE(CProcessorRef::Load(5));
  EXPECT_FALSE(CProcessorRef::Load(-7));
  EXPECT_TRUE(debug.Lines().empty());
  const CProcessorRef empty;
  const CProcessorRef copy(empty);
  EXPECT_FALSE(copy);
}

TEST(ProcessorLoader, TheLastReferenceUnloadsItsModule) {
  const auto file = platform::moduleFileName("pixkern_Ref");
  const auto path = (platform::programFolder() / file).string();
  if (platform::Module::loaded(path)) GTEST_SKIP() << "pixkern_Ref is held by another test of this process";
  {
    CProcessorRef first = CProcessorRef::Load(-1);
    ASSERT_TRUE(first);
    CProcessorRef copy(first);
    CProcessorRef assigned;
    assigned = copy;
    EXPECT_EQ(copy.get(), first.get());
    EXPECT_EQ(assigned.get(), first.get());
    first = CProcessorRef();
    copy = CProcessorRef();
    EXPECT_NE(platform::Module::loaded(path), nullptr);
  }
  EXPECT_EQ(platform::Module::loaded(path), nullptr);
}

TEST(ProcessorLoader, ConcurrentLoadsGiveOneProcessor) {
  std::vector<CProcessorRef> refs(8);
  std::vector<std::thread> threads;
  for (auto& r : refs) threads.emplace_back([&r] { r = CProcessorRef::LoadBest(); });
  for (auto& t : threads) t.join();
  std::set<flt::IFltProcessor*> seen;
  for (const auto& r : refs) seen.insert(r.get());
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_NE(*seen.begin(), nullptr);
}

// The library in a folder of its own: what pixkern finds beside itself.
TEST(ProcessorLoader, ModulesAreFoundBesidePixkern) {
  const std::vector<std::string> modules = {platform::moduleFileName("pixkern_Ref"),
                                            platform::moduleFileName("pixkern_SSE2"),
                                            platform::moduleFileName("pixkern_AVX2")};
  const ProbeFolder without("");
  auto answers = without.Run("unpack10 subspread modules");
  EXPECT_EQ(answers["unpack10"], "43690");  // nothing written
  EXPECT_EQ(answers["subspread"], "2048");  // the row function in place of a module
  EXPECT_EQ(answers["modules"], "");

  const ProbeFolder with("", modules);
  const std::string ref = "Using module : " + modules[0];
  EXPECT_EQ(with.Run("unpack10 modules", "plain")["modules"], ref);
  answers = with.Run("unpack10 modules", "sse2");
  EXPECT_EQ(answers["unpack10"], "1023");
  EXPECT_EQ(answers["modules"], ref + "|Using module : " + modules[1]);
  EXPECT_EQ(with.Run("subspread")["subspread"], "2048");
  const auto& cpu = platform::cpu::features();
  if (cpu.avx && cpu.avx2 && cpu.fma) {
    EXPECT_EQ(with.Run("unpack10 modules")["modules"], ref + "|Using module : " + modules[2]);
  }
}

}  // namespace
