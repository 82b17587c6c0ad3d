#include "platform/file_use.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A file written through a descriptor is synced through that descriptor, and
// its folder after it; each sync that fails says so. A folder that cannot be
// opened has its file's entry synced by its file system's sync, and only
// when that fails too are the bytes synced alone (syncFileToDisk, by the
// name, takes no file system's sync). A fault holds in its folder only, for
// as many syncs as it was set for.
TEST_F(FileUse, AWrittenFileSaysHowFarItReachedTheDisk) {
  using platform::DiskSync;
  using platform::SyncFault;
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  struct Row {
    const char* what;
    SyncFault fault;
    int times;
    DiskSync first, second;
    int error;    // errno of the first
    bool byName;  // what syncFileToDisk says under the fault
  };
  const Row rows[] = {
      {"no fault", SyncFault::None, -1, DiskSync::Synced, DiskSync::Synced, 0, true},
      {"the file's sync fails", SyncFault::FileSyncFails, -1, DiskSync::Failed, DiskSync::Failed, EIO, false},
      {"the folder's sync fails", SyncFault::FolderSyncFails, -1, DiskSync::Failed, DiskSync::Failed, EIO, false},
      {"the folder cannot be opened", SyncFault::FolderOpenRefused, -1, DiskSync::Synced, DiskSync::Synced, 0, false},
      {"neither the folder nor its file system syncs", SyncFault::FileSystemSyncFails, -1, DiskSync::BytesOnly,
       DiskSync::BytesOnly, EIO, false},
      {"the file system's sync fails once", SyncFault::FileSystemSyncFails, 1, DiskSync::BytesOnly, DiskSync::Synced,
       EIO, false},
      {"the file's sync fails once", SyncFault::FileSyncFails, 1, DiskSync::Failed, DiskSync::Synced, EIO, false},
  };
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "more", 4), 4);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    platform::setSyncFaultForTests(root_, row.fault, row.times);
    errno = 0;
    EXPECT_EQ(platform::syncWrittenFile(fd, file_), row.first);
    if (row.error != 0) {
      EXPECT_EQ(errno, row.error);
    }
    EXPECT_EQ(platform::syncWrittenFile(fd, file_), row.second);
    // The same folder spelled another way meets the fault; another folder does not.
    platform::setSyncFaultForTests(root_ / "." / "", row.fault, row.times);
    EXPECT_EQ(platform::syncWrittenFile(fd, file_), row.first);
    EXPECT_EQ(platform::syncFileToDisk(file_), row.times < 0 ? row.byName : true);
    platform::setSyncFaultForTests(elsewhere, row.fault, row.times);
    EXPECT_EQ(platform::syncWrittenFile(fd, file_), DiskSync::Synced);
  }
  platform::setSyncFaultForTests(root_, SyncFault::FileSyncFails);
  platform::setSyncFaultForTests(root_, SyncFault::None);
  EXPECT_EQ(platform::syncWrittenFile(fd, file_), DiskSync::Synced) << "None did not end the fault";
  ::close(fd);

  // Only a regular file's descriptor is synced as one.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(platform::syncWrittenFile(ends[1], root_ / "pipe"), DiskSync::Failed);
  EXPECT_EQ(platform::syncWrittenFile(-1, file_), DiskSync::Failed);
  ::close(ends[0]);
  ::close(ends[1]);
}

// A user who may write into a folder but not read it (mode 1733, another
// user's): the file the user made there is synced, and its entry with its
// file system's sync, as the folder cannot be opened for its own. The
// folder's owner syncs both.
TEST_F(FileUse, AFolderTheWriterMayNotReadHasItsFileSyncedWithItsEntry) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to be another user in a child";
  const fs::path shared = root_ / "dropbox";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01733), 0);
  const fs::path theirs = shared / "movie.avi";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // nobody's ids: this folder is root's.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    if (::open(shared.c_str(), O_RDONLY | O_DIRECTORY) >= 0 || errno != EACCES) ::_exit(11);
    const int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "frames", 6) != 6) ::_exit(12);
    const platform::DiskSync synced = platform::syncWrittenFile(fd, theirs);
    ::_exit(synced == platform::DiskSync::Synced ? 0 : 20 + static_cast<int>(synced));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10+: the child could not be the other user; 20+: the sync's answer";
  const int fd = ::open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(platform::syncWrittenFile(fd, theirs), platform::DiskSync::Synced);
  ::close(fd);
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
