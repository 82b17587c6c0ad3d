// The home folder and path of a saved camera description, and the write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

#include "modules/description_file.h"
#include "platform/testkit/hostile_files.h"

namespace {

using namespace VRN_GenTL;

// Sets or clears the four variables for one case and puts them back after.
class Environment {
 public:
  Environment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~Environment() {
    for (size_t i = 0; i < std::size(kNames); ++i)
      saved_[i] ? setenv(kNames[i], saved_[i]->c_str(), 1) : unsetenv(kNames[i]);
  }
  void Set(const char* profile, const char* drive, const char* path, const char* home) {
    const char* values[] = {profile, drive, path, home};
    for (size_t i = 0; i < std::size(kNames); ++i) values[i] ? setenv(kNames[i], values[i], 1) : unsetenv(kNames[i]);
  }

 private:
  static constexpr const char* kNames[] = {"USERPROFILE", "HOMEDRIVE", "HOMEPATH", "HOME"};
  std::vector<std::optional<std::string>> saved_;
};

TEST(DescriptionFile, HomeDirectoryOrder) {
  Environment env;
  struct Case {
    const char *profile, *drive, *path, *home, *expected;
  } cases[] = {
      {"C:\\Users\\u", "D:", "\\x", "/home/u", "C:\\Users\\u"},
      {nullptr, "D:", "\\x", "/home/u", "D:\\x"},
      {nullptr, "D:", nullptr, "/home/u", "/home/u"},
      {nullptr, nullptr, "\\x", nullptr, ""},
  };
  for (const auto& c : cases) {
    env.Set(c.profile, c.drive, c.path, c.home);
    EXPECT_EQ(GetHomeDirectory(), c.expected);
  }
}

TEST(DescriptionFile, PathKeepsThePlainFileName) {
  EXPECT_EQ(RemoteDescriptionPath("C:\\Users\\u", "cam.zip"), "C:\\Users\\u/cam.zip");
  EXPECT_EQ(RemoteDescriptionPath("", "cam.zip"), ".//cam.zip");
  EXPECT_EQ(RemoteDescriptionPath("/h", "../../etc/x.xml"), "/h/x.xml");
  EXPECT_EQ(RemoteDescriptionPath("/h", "C:evil\\dir\\y.zip"), "/h/y.zip");
  EXPECT_EQ(RemoteDescriptionPath("/h", std::string("z.xml\0tail", 10)), "/h/z.xml");
}

TEST(DescriptionFile, WriteReplacesTheFileByteForByte) {
  const auto dir = std::filesystem::temp_directory_path() / ("gentl_desc_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "cam.zip").string();
  { std::ofstream(path) << "an older and longer file"; }
  const std::vector<uint8_t> bytes = {0x50, 0x4B, 0x00, 0xFF, 0x0A};
  EXPECT_EQ(WriteDescriptionFile(path, bytes), 0);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(WriteDescriptionFile((dir / "missing" / "x").string(), bytes), static_cast<int32_t>(0xC00000E9u));
  std::filesystem::remove_all(dir);
}

// A FIFO, a device link or a folder in the description's place is left
// alone and the write fails at once.
TEST(DescriptionFile, WhatIsNoPlainFileIsNotWritten) {
  const auto dir = std::filesystem::temp_directory_path() / ("gentl_desc_hostile_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "cam.xml").string();
  const std::vector<uint8_t> bytes = {'<', 'x', '/', '>'};
  EXPECT_EQ(platform::testkit::hostileAnswersInChild(
                path, "", [&] { return WriteDescriptionFile(path, bytes) == static_cast<int32_t>(0xC00000E9u); },
                {platform::testkit::Hostile::Fifo, platform::testkit::Hostile::LinkToZero,
                 platform::testkit::Hostile::Folder}),
            "");
  std::filesystem::remove_all(dir);
}

}  // namespace
