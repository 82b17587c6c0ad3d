#include "platform/file_use.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

// A rename onto a free name moves the file (a link as a link); onto a taken
// one (a file, a dangling link, a folder) it is refused and both stay as they were.
TEST_F(FileUse, ARenameThatReplacesNothingTakesOnlyAFreeName) {
  const fs::path moved = root_ / "movie.avi.moved";
  ASSERT_TRUE(platform::renameNoReplace(file_, moved));
  EXPECT_FALSE(fs::exists(file_));
  const auto text = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(text(moved), "an older movie");

  const fs::path other = root_ / "other", link = root_ / "dangling", folder = root_ / "folder";
  std::ofstream(other) << "another program's";
  fs::create_symlink(root_ / "nowhere", link);
  fs::create_directory(folder);
  for (const fs::path& taken : {other, link, folder}) {
    SCOPED_TRACE(taken.string());
    errno = 0;
    EXPECT_FALSE(platform::renameNoReplace(moved, taken));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(text(moved), "an older movie");
  }
  EXPECT_EQ(text(other), "another program's");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_empty(folder));

  const fs::path linkMoved = root_ / "dangling.moved";
  ASSERT_TRUE(platform::renameNoReplace(link, linkMoved));
  EXPECT_TRUE(fs::is_symlink(linkMoved));
  EXPECT_EQ(fs::read_symlink(linkMoved), root_ / "nowhere");
  EXPECT_FALSE(platform::renameNoReplace(root_ / "missing", root_ / "free"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
