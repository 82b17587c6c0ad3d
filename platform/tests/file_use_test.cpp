#include "platform/file_use.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class FileUse : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-fileuse-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    file_ = root_ / "movie.avi";
    std::ofstream(file_) << "an older movie";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_, file_;
};

TEST_F(FileUse, OnlyARegularFileIsSyncedToTheDisk) {
  EXPECT_TRUE(platform::syncFileToDisk(file_));
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {root_ / "missing", root_, fifo}) EXPECT_FALSE(platform::syncFileToDisk(p)) << p;
}

}  // namespace
