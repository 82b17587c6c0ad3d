#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/ini.h"

namespace fs = std::filesystem;
namespace ini = platform::ini;

namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qz-ini-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    file_ = dir_ / "Sencor.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_, file_;
};

TEST_F(IniFile, ReadsWithProfileStringRules) {
  write("; comment\r\nstray=1\r\n[Log]\r\n  OutputLog = 1  \r\nName=\"quoted value\"\r\nEmpty=\r\n"
        "[log]\r\nOutputLog=7\r\n[QZ650]\r\nSimulator=0x1F\r\n");
  EXPECT_EQ(ini::getInt(file_, "LOG", "outputlog", 0), 1);  // case-insensitive, first section wins
  EXPECT_EQ(ini::getInt(file_, "QZ650", "Simulator", 0), 31);
  EXPECT_EQ(ini::getString(file_, "Log", "Name", "d"), "quoted value");
  EXPECT_EQ(ini::getString(file_, "Log", "Empty", "d"), "");
  EXPECT_EQ(ini::getString(file_, "Log", "Missing", "d"), "d");
  EXPECT_FALSE(ini::find(file_, "Nope", "OutputLog"));
  EXPECT_FALSE(ini::find(file_, "", "stray"));  // keys before any section belong to none
  EXPECT_EQ(ini::sections(file_), (std::vector<std::string>{"Log", "log", "QZ650"}));
  EXPECT_EQ(ini::keys(file_, "Log"), (std::vector<std::string>{"OutputLog", "Name", "Empty"}));
}

TEST_F(IniFile, IntegerValues) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"12", 12},   {"-3", -3},         {"+4", 4},          {"2x", 2},         {"abc", 0},
               {"", 0},      {"0x10", 16},       {"0xZ", 0},         {"4294967295", -1}, {" 08 ", 8}};
  for (const auto& c : cases) {
    write(std::string("[S]\nK=") + c.text + "\n");
    EXPECT_EQ(ini::getInt(file_, "S", "K", 99), c.expected) << c.text;
  }
  EXPECT_EQ(ini::getInt(file_, "S", "Other", 99), 99);
  EXPECT_EQ(ini::getInt(dir_ / "missing.ini", "S", "K", -5), -5);
}

TEST_F(IniFile, BoundedReadTakesOnlyTheStartOfARegularFile) {
  write("\xEF\xBB\xBF[S]\nK=12\nFar=7\n");
  EXPECT_EQ(ini::getIntBounded(file_, "S", "K", 99, 4096), 12);  // the mark is skipped
  EXPECT_EQ(ini::getIntBounded(file_, "S", "Far", 99, 14), 99);  // past the bound
  EXPECT_EQ(ini::getIntBounded(dir_ / "missing.ini", "S", "K", -5, 4096), -5);
  const fs::path fifo = dir_ / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ini::getIntBounded(fifo, "S", "K", 4, 4096), 4);  // no writer: never waits
  EXPECT_EQ(ini::getIntBounded("/dev/zero", "S", "K", 5, 4096), 5);
  EXPECT_EQ(ini::getIntBounded(dir_, "S", "K", 6, 4096), 6);
}

TEST_F(IniFile, BufferFormTruncates) {
  write("[S]\nK=abcdef\n");
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(ini::getString(file_, "S", "K", "", buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(ini::getString(file_, "S", "K", "", buf, 0), 0u);
  EXPECT_EQ(ini::getString(file_, "S", "none", "zz", buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "zz");
}

TEST_F(IniFile, WritesReplaceDeleteAndKeepTheRest) {
  write("; keep me\n[A]\nx=1\ny=2\n\n[B]\nz=3\n");
  ASSERT_TRUE(ini::writeString(file_, "a", "X", "10"));   // replaces in place
  ASSERT_TRUE(ini::writeString(file_, "A", "w", "new"));  // appended to its section
  ASSERT_TRUE(ini::writeString(file_, "C", "k", "v"));    // new section at the end
  EXPECT_EQ(read(), "; keep me\n[A]\nX=10\ny=2\nw=new\n\n[B]\nz=3\n[C]\nk=v\n");
  ASSERT_TRUE(ini::writeString(file_, "A", "y", std::nullopt));
  ASSERT_TRUE(ini::writeString(file_, "B", std::nullopt, std::nullopt));
  ASSERT_TRUE(ini::writeString(file_, "Gone", "k", std::nullopt));  // nothing to delete is fine
  EXPECT_EQ(read(), "; keep me\n[A]\nX=10\nw=new\n\n[C]\nk=v\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFile, WriteCreatesFileKeepsCrLfAndRefusesBadNames) {
  ASSERT_TRUE(ini::writeString(file_, "Log", "OutputLog", "1"));
  EXPECT_EQ(ini::getInt(file_, "Log", "OutputLog", 0), 1);
  write("[S]\r\na=1\r\n");
  ASSERT_TRUE(ini::writeString(file_, "S", "b", "2"));
  EXPECT_EQ(read(), "[S]\r\na=1\r\nb=2\r\n");
  EXPECT_FALSE(ini::writeString(file_, "", "k", "v"));
  EXPECT_FALSE(ini::writeString(file_, "a]b", "k", "v"));
  EXPECT_FALSE(ini::writeString(file_, "S", "k=1", "v"));
  EXPECT_FALSE(ini::writeString(file_, "S", "k", "line\nbreak"));
  EXPECT_FALSE(ini::writeString(dir_ / "no" / "such" / "dir.ini", "S", "k", "v"));
  EXPECT_EQ(read(), "[S]\r\na=1\r\nb=2\r\n");
}

TEST(Clock, MonotonicWithPositiveFrequency) {
  EXPECT_GT(platform::performanceFrequency(), 0);
  const auto a = platform::performanceCounter();
  const auto b = platform::performanceCounter();
  EXPECT_GE(b, a);
  EXPECT_DOUBLE_EQ(platform::ticksToMilliseconds(platform::performanceFrequency()), 1000.0);
}

}  // namespace
