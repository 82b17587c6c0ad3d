#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "boardlayer/MalCore.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "test_support.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool waitForSize(const fs::path& p, size_t atLeast) {
  for (int i = 0; i < 300; ++i) {
    std::error_code ec;
    if (fs::exists(p, ec) && fs::file_size(p, ec) >= atLeast) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

struct LogTask : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() / ("boardex-log-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / "log.txt";
    core.SetLoggingLevel(MAL_LOGGING_ALL);
  }
  void TearDown() override {
    core.Exit();
    core.SetLoggingLevel(MAL_LOGGING_OFF);
    fs::remove_all(dir);
  }
  fs::path dir, file;
  LoggingCore core;
};

TEST_F(LogTask, WritesWholeLinesWithCrLfAndCutsLongOnes) {
  ASSERT_EQ(core.Start(file.c_str()), MAL_OK);
  core.Line("malStartScan(0x1, 2)");
  core.Raw(std::string(300, 'x'));
  core.Flush();
  const std::string expected = "malStartScan(0x1, 2)\r\n" + std::string(253, 'x') + "\r\n";
  ASSERT_TRUE(waitForSize(file, expected.size()));
  EXPECT_EQ(slurp(file), expected);
}

TEST_F(LogTask, FlushesAfterFortyLinesOrAKilobyte) {
  ASSERT_EQ(core.Start(file.c_str()), MAL_OK);
  for (int i = 0; i < 41; ++i) core.Line("0123456789");
  // No explicit flush: the line count alone gets them to the file.
  ASSERT_TRUE(waitForSize(file, 41 * 12));
  core.Exit();

  fs::remove(file);
  ASSERT_EQ(core.Start(file.c_str()), MAL_OK);
  const std::string line(240, 'y');
  for (int i = 0; i < 5; ++i) core.Line(line.c_str());  // 1210 bytes
  ASSERT_TRUE(waitForSize(file, 5 * 242));
}

TEST_F(LogTask, AppendsToAnExistingFile) {
  std::ofstream(file, std::ios::binary) << "old\r\n";
  ASSERT_EQ(core.Start(file.c_str()), MAL_OK);
  core.Line("new");
  core.Exit();
  EXPECT_EQ(slurp(file), "old\r\nnew\r\n");
}

TEST_F(LogTask, LevelOneLeavesOutTheObjectsOwnThreads) {
  for (auto level : {MAL_LOGGING_NOT_OWN_THREADS, MAL_LOGGING_ALL}) {
    fs::remove(file);
    core.SetLoggingLevel(level);
    ASSERT_EQ(core.Start(file.c_str()), MAL_OK);
    core.SendMalMessage(CAM_EXT_TRIGGER, 0, 0);  // logged on the object's event thread
    ASSERT_TRUE(core.handled.wait(3000ms));
    core.Line("from a caller");
    core.Exit();
    const std::string text = slurp(file);
    EXPECT_NE(text.find("from a caller"), std::string::npos) << level;
    EXPECT_EQ(text.find("from the event thread") != std::string::npos, level == MAL_LOGGING_ALL) << level;
  }
}

TEST_F(LogTask, NothingIsWrittenWhenLoggingIsOff) {
  core.SetLoggingLevel(MAL_LOGGING_OFF);
  ASSERT_EQ(core.Start(file.c_str()), MAL_OK);
  core.Line("hidden");
  core.Exit();
  EXPECT_EQ(slurp(file), "");
}

TEST_F(LogTask, DefaultFileIsMalTestLogInTheWorkingDirectory) {
  const auto old = fs::current_path();
  fs::current_path(dir);
  std::free(CMalCore::ms_pcLogFileName);
  CMalCore::ms_pcLogFileName = nullptr;
  ASSERT_EQ(core.Start(nullptr), MAL_OK);
  core.Line("hello");
  core.Exit();
  fs::current_path(old);
  EXPECT_EQ(slurp(dir / "MalTestLog.txt"), "hello\r\n");
}

TEST_F(LogTask, AnUnwritableFileEndsTheTaskAndLaterLinesAreDropped) {
  ASSERT_EQ(core.Start((dir / "no-such-folder" / "log.txt").c_str()), MAL_OK);
  core.Line("lost");
  core.Exit();
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
  EXPECT_EQ(CMalCore::ms_lCntrLogRef.load(), 0);
}

}  // namespace
