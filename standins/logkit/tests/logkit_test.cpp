#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "logkit/logkit.h"
#include "platform/clock.h"
#include "platform/testkit/hostile_files.h"

namespace fs = std::filesystem;

namespace {

class Logkit : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = fs::temp_directory_path() / ("qz-logkit-" + std::to_string(::getpid()) + ".log");
    fs::remove(file_);
    logkit::setLogFile(file_);
    logkit::startCapture();
  }
  void TearDown() override {
    logkit::stopCapture();
    logkit::setLogFile({});
    fs::remove_all(file_);
  }
  std::string fileText() const {
    std::ifstream in(file_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path file_;
};

// A log file that is no plain file (a FIFO, a device link, a folder) takes
// no lines and stalls no caller; the lines still reach the capture.
TEST_F(Logkit, ALogFileThatIsNoPlainFileStallsNoCaller) {
  using platform::testkit::Hostile;
  for (const Hostile kind : platform::testkit::nonFileKinds()) {
    platform::testkit::place(kind, file_);
    logkit::setLogFile(file_);
    EXPECT_TRUE(platform::testkit::answersWithin(platform::testkit::kAnswerWithin, file_,
                                                 [] { OutputDebugLog(L"a line\n"); }))
        << platform::testkit::name(kind);
  }
  EXPECT_EQ(logkit::captured().size(), 4u);
  fs::remove_all(file_);
  logkit::setLogFile(file_);
  OutputDebugLog(L"then a file\n");
  EXPECT_NE(fileText().find("then a file"), std::string::npos);
}

TEST_F(Logkit, TraceAndChannelLinesReachFileAndCapture) {
  LogTraceStdF(L"===== CAM_InitCameraEx =====\n", L"[Comm]", L"CAM_InitCameraEx", 42);
  OutputDebugLog(L"オブジェクト生成済み\n");
  _log_comm(1, L"comm", -2, 3, 4, 0x1'0000'0000LL);
  _log_error(5, L"err", 6, 7, 8);
  _log_ui(9, L"ui", 10, 11, 12, 13, 14);
  _log_loginfo(15, L"info", 16, 17);

  const auto records = logkit::captured();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].channel, "trace");
  EXPECT_EQ(records[0].text, L"===== CAM_InitCameraEx =====\n");
  EXPECT_EQ(records[0].category, L"[Comm]");
  EXPECT_EQ(records[0].source, L"CAM_InitCameraEx");
  EXPECT_EQ(records[0].line, 42u);
  EXPECT_EQ(records[2].numbers, (std::vector<std::int64_t>{1, -2, 3, 4, 0x1'0000'0000LL}));
  EXPECT_EQ(records[3].numbers, (std::vector<std::int64_t>{5, 6, 7, 8}));
  EXPECT_EQ(records[4].numbers, (std::vector<std::int64_t>{9, 10, 11, 12, 13, 14}));
  EXPECT_EQ(records[5].numbers, (std::vector<std::int64_t>{15, 16, 17}));

  const auto text = fileText();
  EXPECT_NE(text.find("[trace] [Comm] CAM_InitCameraEx(42) ===== CAM_InitCameraEx =====\n"), std::string::npos);
  EXPECT_NE(text.find("[debug] オブジェクト生成済み\n"), std::string::npos);
  EXPECT_NE(text.find("[comm] 1 -2 3 4 4294967296 comm\n"), std::string::npos);
}

TEST_F(Logkit, NullTextsAreEmptyLines) {
  OutputDebugLog(nullptr);
  LogTraceStdF(nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(logkit::captured().size(), 2u);
  EXPECT_TRUE(logkit::captured()[1].text.empty());
}

TEST_F(Logkit, CycleCountersAndCoverSequences) {
  ResetAll();
  CycleStart(64);
  CycleEnd(64);
  CycleStart(64);
  CycleEnd(64);
  EXPECT_EQ(GetCallCount(64), 2);
  EXPECT_GE(GetCycleTimeSpan(64), 0.0);
  EXPECT_EQ(GetCallCount(-1), 0);
  EXPECT_EQ(GetCallCount(logkit::kCounters), 0);
  CycleEnd(logkit::kCounters);  // ignored, no crash
  EXPECT_DOUBLE_EQ(CycleToTimeSpan(platform::performanceFrequency() / 2), 500.0);

  EXPECT_EQ(ReadCoverSequence(0), 1);
  WriteCoverSequence(0, 0);
  EXPECT_EQ(ReadCoverSequence(0), 0);
  EXPECT_EQ(ReadCoverSequence(7), 1);
  ResetAll();
  EXPECT_EQ(ReadCoverSequence(0), 1);
  EXPECT_EQ(GetCallCount(64), 0);
}

TEST_F(Logkit, NoFileWhenPathIsEmpty) {
  logkit::setLogFile({});
  OutputDebugLog(L"only in memory");
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(logkit::captured().size(), 1u);
}

}  // namespace

namespace {

TEST_F(Logkit, WideFormatsReadAsOnWindows) {
  const wchar_t* nullText = nullptr;
  const struct {
    std::wstring expected;
    std::function<void()> call;
  } cases[] = {
      {L"name=QelLorvan64 .", [] { LogTraceV(L"name=%s .", L"QelLorvan64"); }},
      {L"(ClientName = (null) . SettingFilePath = (null))\n",
       [&] { LogTraceV(L"(ClientName = %s . SettingFilePath = %s)\n", nullText, nullText); }},
      {L"t=-5000000000 ms", [] { LogTraceV(L"t=%I64d ms", -5000000000LL); }},
      {L"narrow [ab ] 7|0042|ff", [] { LogTraceV(L"narrow [%-3hs] %d|%04d|%x", "ab", 7, 42, 255u); }},
      {L"%d 1.50 x", [] { LogTraceV(L"%%d %.2f %c", 1.5, static_cast<wint_t>(L'x')); }},
  };
  for (const auto& c : cases) {
    logkit::startCapture();
    c.call();
    const auto records = logkit::captured();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, c.expected);
  }
}

TEST_F(Logkit, CoverageLineKeepsCategoryAndOrigin) {
  LogTraceStdV(L"ONE TIME %s", L"[Cover]", L"noisereductionservice", 57, L"true");
  const auto records = logkit::captured();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, L"ONE TIME true");
  EXPECT_EQ(records[0].category, L"[Cover]");
  EXPECT_EQ(records[0].source, L"noisereductionservice");
  EXPECT_EQ(records[0].line, 57u);
}

}  // namespace
