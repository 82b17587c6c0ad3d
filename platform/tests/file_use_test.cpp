#include "platform/file_use.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

TEST_F(FileUse, AFileNoOneHasOpenIsFreeAndOneHeldAnywhereIsNot) {
  EXPECT_FALSE(platform::fileOpenAnywhere(file_));

  // Held by this process, read-only or for writing.
  for (const int mode : {O_RDONLY, O_WRONLY}) {
    const int fd = ::open(file_.c_str(), mode);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(platform::fileOpenAnywhere(file_)) << "mode " << mode;
    ::close(fd);
  }
  EXPECT_FALSE(platform::fileOpenAnywhere(file_));

  // Held by another process, until it lets go.
  int held[2], release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    if (::open(file_.c_str(), O_RDONLY) >= 0 && ::write(held[1], "h", 1) == 1) (void)::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(held[0], &c, 1), 1);
  EXPECT_TRUE(platform::fileOpenAnywhere(file_));
  ASSERT_EQ(::write(release[1], "r", 1), 1);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(platform::fileOpenAnywhere(file_));
  for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);
}

// What cannot be told counts as held: nothing there, a folder, a FIFO (not
// waited on), a link to a device.
TEST_F(FileUse, WhatIsNoRegularFileCountsAsHeld) {
  const fs::path fifo = root_ / "fifo", link = root_ / "device";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/null", link);
  for (const fs::path& p : {root_ / "missing", root_, fifo, link}) EXPECT_TRUE(platform::fileOpenAnywhere(p)) << p;
}

// Removing a name frees the blocks its file holds, and only when nothing else
// keeps the file: a sparse file frees what it holds, not its size.
TEST_F(FileUse, RemovingANameFreesTheBlocksOfAFileNothingElseKeeps) {
  const fs::path whole = root_ / "whole.avi", sparse = root_ / "sparse.avi", link = root_ / "link.avi";
  const std::string bytes(1 << 20, 'k');
  std::ofstream(whole, std::ios::binary) << bytes;
  {
    std::ofstream out(sparse, std::ios::binary);
    out << "RIFF";
  }
  fs::resize_file(sparse, 20u << 20);
  struct stat st {};
  ASSERT_EQ(::stat(sparse.c_str(), &st), 0);
  ASSERT_LT(uint64_t(st.st_blocks) * 512, 1u << 20) << "the file system made no sparse file";
  EXPECT_GE(platform::bytesFreedByRemoving(whole), bytes.size());
  EXPECT_EQ(platform::bytesFreedByRemoving(sparse), uint64_t(st.st_blocks) * 512);
  fs::create_symlink(whole, link);
  EXPECT_EQ(platform::bytesFreedByRemoving(link), 0u);
  for (const auto& missing : {root_ / "missing", root_}) EXPECT_EQ(platform::bytesFreedByRemoving(missing), 0u);
  // Another name for it, or an open descriptor: nothing comes back yet.
  fs::create_hard_link(whole, root_ / "second.avi");
  EXPECT_EQ(platform::bytesFreedByRemoving(whole), 0u);
  fs::remove(root_ / "second.avi");
  const int fd = ::open(whole.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::bytesFreedByRemoving(whole), 0u);
  ::close(fd);
  EXPECT_GE(platform::bytesFreedByRemoving(whole), bytes.size());
}

TEST_F(FileUse, OnlyARegularFileIsSyncedToTheDisk) {
  EXPECT_TRUE(platform::syncFileToDisk(file_));
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {root_ / "missing", root_, fifo}) EXPECT_FALSE(platform::syncFileToDisk(p)) << p;
}

}  // namespace
