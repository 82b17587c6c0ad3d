#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/credential_store.h"

namespace fs = std::filesystem;

namespace {

class CredentialStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-cred-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    const char* old = std::getenv("XDG_DATA_HOME");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) ::setenv("XDG_DATA_HOME", old_.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
  fs::path storeDir() const { return root_ / "data" / "QzBridge" / "credentials"; }

  fs::path root_;
  std::string old_;
  bool hadOld_ = false;
};

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST_F(CredentialStore, MissingStoreAndMissingTargetReportNotFound) {
  int error = 0;
  std::vector<std::uint8_t> blob;
  EXPECT_FALSE(platform::readCredential("QzBridge/ApiKey", &blob, &error));
  EXPECT_EQ(error, platform::kCredentialNotFound);
  EXPECT_FALSE(platform::deleteCredential("QzBridge/ApiKey", &error));
  EXPECT_EQ(error, platform::kCredentialNotFound);
  EXPECT_FALSE(fs::exists(root_ / "data")) << "reads and deletes must not create the store";
}

TEST_F(CredentialStore, WriteReadReplaceDeleteWithPrivateModes) {
  int error = -1;
  const std::vector<std::uint8_t> first{'k', 0, 'e', 0, 'y', 0};
  ASSERT_TRUE(platform::writeCredential("QzBridge/ApiKey", first, &error)) << error;
  EXPECT_EQ(modeOf(storeDir()), 0700u);
  const fs::path file = storeDir() / "QzBridge%2FApiKey";
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(modeOf(file), 0600u);

  const std::vector<std::uint8_t> second{1, 2, 3};
  ASSERT_TRUE(platform::writeCredential("QzBridge/ApiKey", second, &error));
  std::vector<std::uint8_t> blob;
  ASSERT_TRUE(platform::readCredential("QzBridge/ApiKey", &blob, &error));
  EXPECT_EQ(blob, second);
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(storeDir()), fs::directory_iterator()), 1);

  ASSERT_TRUE(platform::writeCredential("QzBridge/Endpoint", {}, &error));
  ASSERT_TRUE(platform::readCredential("QzBridge/Endpoint", &blob, &error));
  EXPECT_TRUE(blob.empty());

  ASSERT_TRUE(platform::deleteCredential("QzBridge/ApiKey", &error));
  EXPECT_FALSE(platform::readCredential("QzBridge/ApiKey", &blob, &error));
  EXPECT_EQ(error, platform::kCredentialNotFound);
  EXPECT_TRUE(platform::readCredential("QzBridge/Endpoint", &blob, &error)) << "other targets stay";
}

TEST_F(CredentialStore, TightensAFolderThatOthersCouldRead) {
  fs::create_directories(storeDir());
  fs::permissions(storeDir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec);
  int error = 0;
  ASSERT_TRUE(platform::writeCredential("t", {7}, &error));
  EXPECT_EQ(modeOf(storeDir()), 0700u);
}

TEST_F(CredentialStore, NeverFollowsSymbolicLinks) {
  int error = 0;
  ASSERT_TRUE(platform::writeCredential("QzBridge/ApiKey", {1}, &error));
  const fs::path victim = root_ / "victim";
  { std::ofstream(victim) << "keep me"; }

  // A link in place of a credential file is not read through, and a write
  // replaces the link itself, leaving its target alone.
  const fs::path file = storeDir() / "QzBridge%2FApiKey";
  fs::remove(file);
  fs::create_symlink(victim, file);
  std::vector<std::uint8_t> blob;
  EXPECT_FALSE(platform::readCredential("QzBridge/ApiKey", &blob, &error));
  EXPECT_NE(error, platform::kCredentialNotFound);
  ASSERT_TRUE(platform::writeCredential("QzBridge/ApiKey", {9}, &error));
  EXPECT_FALSE(fs::is_symlink(file));
  std::ifstream in(victim);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");

  // A link in place of the store folder makes every operation fail.
  fs::remove_all(storeDir());
  fs::create_directories(root_ / "elsewhere");
  fs::create_symlink(root_ / "elsewhere", storeDir());
  EXPECT_FALSE(platform::writeCredential("QzBridge/ApiKey", {1}, &error));
  EXPECT_FALSE(platform::readCredential("QzBridge/ApiKey", &blob, &error));
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(CredentialStore, AFifoOrAnOversizedFileInTheStoreIsRefusedAtOnce) {
  int error = 0;
  ASSERT_TRUE(platform::writeCredential("QzBridge/ApiKey", {1}, &error));
  const fs::path file = storeDir() / "QzBridge%2FApiKey";
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::vector<std::uint8_t> blob{5};
  EXPECT_FALSE(platform::readCredential("QzBridge/ApiKey", &blob, &error));  // no writer: must not wait
  EXPECT_EQ(error, EINVAL);
  fs::remove(file);
  { std::ofstream(file, std::ios::binary) << std::string(platform::kCredentialSizeLimit + 1, 'x'); }
  EXPECT_FALSE(platform::readCredential("QzBridge/ApiKey", &blob, &error));
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(blob, std::vector<std::uint8_t>{5});
  EXPECT_FALSE(platform::writeCredential("QzBridge/ApiKey",
                                         std::vector<std::uint8_t>(platform::kCredentialSizeLimit + 1), &error));
  EXPECT_EQ(error, EFBIG);
  ASSERT_TRUE(platform::writeCredential("QzBridge/ApiKey",
                                        std::vector<std::uint8_t>(platform::kCredentialSizeLimit, 7), &error));
  ASSERT_TRUE(platform::readCredential("QzBridge/ApiKey", &blob, &error));
  EXPECT_EQ(blob.size(), platform::kCredentialSizeLimit);
}

TEST_F(CredentialStore, TargetNamesCannotEscapeTheStore) {
  int error = 0;
  for (const char* target : {"..", "../../x", "a/b", "."}) {
    ASSERT_TRUE(platform::writeCredential(target, {1}, &error)) << target;
  }
  EXPECT_FALSE(fs::exists(root_ / "data" / "QzBridge" / "x"));
  EXPECT_EQ(std::distance(fs::directory_iterator(storeDir()), fs::directory_iterator()), 4);
  EXPECT_FALSE(platform::writeCredential("", {1}, &error));
  EXPECT_EQ(error, platform::kCredentialBadTarget);
  EXPECT_FALSE(platform::writeCredential(std::string(300, 'a'), {1}, &error));
}

}  // namespace
