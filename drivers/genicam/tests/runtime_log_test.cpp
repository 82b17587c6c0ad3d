// The run-time log as the GenICam cameras keep it: a line for each period of a
// minute or more, three columns without a temperature control.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "cdk/camera_base.h"
#include "cdk/factory.h"
#include "platform/text.h"
#include "runtime_log.h"
#include "testing/runtime_log_testing.h"

namespace {

using namespace kvi::cdk;

using runtimelogtesting::LocalTime;
using Temperature = runtimelogtesting::FakeTemperature;

constexpr char kHeader[] =
    "Start time\tStop time\tRun time(h:mm)\tPeak temperature (\xB0"
    "C)\tAverage temperature (\xB0"
    "C)\r\n";
constexpr char kShortHeader[] = "Start time\tStop time\tRun time(h:mm)\r\n";

class RunTimeLog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("genicamdrv_log_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    directory = platform::utf8ToWide(folder.string() + "/").value();
    cdk_GetICameraFactory()->SetConfigDirectory(directory.c_str());
  }
  void TearDown() override {
    cdk_GetICameraFactory()->SetConfigDirectory(nullptr);
    std::filesystem::remove_all(folder);
  }

  // A clock the test sets; the sampler's minutes never pass on their own.
  CRunTimeLog::Timing Timing() {
    return {[this] { return clock.load(); }, [](platform::Event& stop) { return stop.wait(std::chrono::seconds(60)); }};
  }
  void Period(CRunTimeLog& log, std::time_t start, long seconds, std::shared_ptr<ICameraTemperatureCtrl> control,
              const wchar_t* model = L"QZ430") {
    clock = start;
    log.Start(std::move(control));
    clock = start + seconds;
    log.Finish(model, L"12345678");
  }
  std::string Read(const std::string& name) {
    std::ifstream in(folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path folder;
  std::wstring directory;
  std::atomic<std::time_t> clock{0};
};

TEST_F(RunTimeLog, PeriodsOfAMinuteOrMoreAreLoggedWithTheirRunTime) {
  CRunTimeLog log(CRunTimeLog::Rules::TimedPeriods, Timing());
  const auto warm = std::make_shared<Temperature>(35.0, true);
  Period(log, LocalTime(2026, 3, 5, 9, 7), 59, warm);
  EXPECT_FALSE(std::filesystem::exists(folder / "QZ430-12345678.log"));

  Period(log, LocalTime(2025, 12, 31, 23, 50), 65 * 60, warm);
  std::string text = Read("QZ430-12345678.log");
  ASSERT_EQ(text.size(), 84u + 44u) << text;
  EXPECT_EQ(text.substr(0, 84), kHeader);
  EXPECT_EQ(text.substr(84), "12/31/25 23:50\t1/1/26 00:55\t1:05\t35.0\t35.0\r\n");

  Period(log, LocalTime(2026, 1, 1, 1, 0), 125 * 60, warm);
  text = Read("QZ430-12345678.log");
  EXPECT_EQ(text.substr(84 + 44), "1/1/26 01:00\t1/1/26 03:05\t2:05\t35.0\t35.0\r\n");
  log.Finish(L"QZ430", L"12345678");  // no period open: nothing more
  EXPECT_EQ(Read("QZ430-12345678.log"), text);
}

TEST_F(RunTimeLog, WithoutTemperatureThreeColumnsAndWithoutAGoodSampleAnAverageOfZero) {
  CRunTimeLog log(CRunTimeLog::Rules::TimedPeriods, Timing());
  Period(log, LocalTime(2026, 3, 5, 9, 7), 60, nullptr, L"RB250");
  EXPECT_EQ(Read("RB250-12345678.log"), std::string(kShortHeader) + "3/5/26 09:07\t3/5/26 09:08\t0:01\r\n");
  EXPECT_EQ(std::string(kShortHeader).size(), 37u);

  // Every reading fails: the line shows 0.0, not the quotient 0 / 0.
  Period(log, LocalTime(2026, 3, 5, 9, 7), 8 * 3600 + 35 * 60, std::make_shared<Temperature>(41.3, false),
         L"QZ460");
  EXPECT_EQ(log.SampleCount(), 0u);
  EXPECT_EQ(Read("QZ460-12345678.log"), std::string(kHeader) + "3/5/26 09:07\t3/5/26 17:42\t8:35\t0.0\t0.0\r\n");
}

TEST_F(RunTimeLog, WithoutAConfigurationFolderNothingIsWritten) {
  cdk_GetICameraFactory()->SetConfigDirectory(nullptr);
  const auto before = std::filesystem::current_path();
  CRunTimeLog log(CRunTimeLog::Rules::TimedPeriods, Timing());
  Period(log, LocalTime(2026, 3, 5, 9, 7), 600, std::make_shared<Temperature>(30.0, true));
  EXPECT_FALSE(std::filesystem::exists(before / "QZ430-12345678.log"));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(RunTimeLog, TheSamplerReadsOnceAMinuteUntilTheFinish) {
  std::atomic<int> minutes{2};
  CRunTimeLog log(CRunTimeLog::Rules::TimedPeriods,
                  {[this] { return clock.load(); },
                   [&minutes](platform::Event& stop) {
                     return minutes.fetch_sub(1) > 0 ? false : stop.wait(std::chrono::seconds(60));
                   }});
  clock = LocalTime(2026, 3, 5, 9, 7);
  log.Start(std::make_shared<Temperature>(41.26, true));
  while (minutes.load() >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  clock = clock + 180;
  log.Finish(L"QZ430", L"12345678");
  EXPECT_EQ(log.SampleCount(), 3u);  // one at the start, one for each minute
  EXPECT_EQ(Read("QZ430-12345678.log").substr(84), "3/5/26 09:07\t3/5/26 09:10\t0:03\t41.3\t41.3\r\n");
}

}  // namespace
