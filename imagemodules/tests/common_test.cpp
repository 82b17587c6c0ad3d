// Scaffolding the modules share: the run's log lines and the fork-join loop.
#include <atomic>
#include <cwctype>

#include "qel_log.h"
#include "qel_parallel.h"
#include "qel_test_support.h"

using namespace qel;

namespace {

TEST(QelCommon, LogLinesCarryLevelDateTimeAndMessage) {
  LogList list;
  const struct {
    int level;
    std::wstring word;
  } levels[] = {{4000, L"ERROR"}, {4001, L"WARN "}, {4002, L"INFO "}, {17, L"Unknown"}};
  for (const auto& l : levels) AppendLogLine(&list, l.level, L"#%s# (%d,%d)", L"cKerSize", 4, -2);
  ASSERT_EQ(list.size(), 4u);
  // "dddd/dd/dd dd:dd:dd" between the level word and the message.
  const std::wstring shape = L"0000/00/00 00:00:00 ";
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::wstring head = levels[i].word + L" ";
    ASSERT_EQ(list[i].rfind(head, 0), 0u);
    const std::wstring stamp = list[i].substr(head.size(), shape.size());
    for (std::size_t k = 0; k < shape.size(); ++k)
      EXPECT_TRUE(shape[k] == L'0' ? std::iswdigit(stamp[k]) != 0 : stamp[k] == shape[k]) << list[i];
    EXPECT_EQ(list[i].substr(head.size() + shape.size()), L"#cKerSize# (4,-2)");
  }
  AppendLogLine(nullptr, 4000, L"no list: nothing happens");
  AppendLogLine(&list, 4000, L"100%% %s", std::wstring(3000, L'x').c_str());
  EXPECT_EQ(list.back().size(), 2047u) << "a long message is cut, not dropped";
}

TEST(QelCommon, ParallelLoopVisitsEveryIndexOnceForAnyThreadCount) {
  for (int threads : {0, 1, 2, 5}) {
    setParallelThreads(threads);
    for (std::int64_t count : {0, 1, 3, 1000}) {
      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(count));
      parallelFor(count, [&](std::int64_t i) { seen[static_cast<std::size_t>(i)]++; });
      for (const auto& s : seen) ASSERT_EQ(s.load(), 1) << threads << " threads, " << count;
    }
  }
  setParallelThreads(0);
  EXPECT_GE(parallelThreads(), 1);
}

}  // namespace
