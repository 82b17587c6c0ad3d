#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "bridge_process.h"
#include "platform/credential_store.h"
#include "qzbridge/credentials.h"

namespace qzbridge::test {
namespace {

class Credentials : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv env_{{{"XDG_DATA_HOME", dir_.path().string()}}};
};

TEST_F(Credentials, EmptyStoreGivesTheDefaultEndpoint) {
  const StoredCredentials c = loadStoredCredentials(true);
  EXPECT_EQ(c.endpoint, "wss://127.0.0.1:8443/device/ws");
  EXPECT_FALSE(c.hasStoredApiKey);
  EXPECT_EQ(c.apiKey, "");
}

TEST_F(Credentials, RoundTripsAndDeletes) {
  const std::string key = "cl\xC3\xA9-\xF0\x9F\x94\x91-\xE6\x97\xA5";
  ASSERT_TRUE(writeStoredApiKey(u"cl\u00E9-\U0001F511-\u65E5"));
  EXPECT_EQ(readStoredApiKey(), key);
  StoredCredentials c = loadStoredCredentials(false);
  EXPECT_TRUE(c.hasStoredApiKey);
  EXPECT_EQ(c.apiKey, "") << "only given when asked for";
  EXPECT_EQ(loadStoredCredentials(true).apiKey, key);

  ASSERT_TRUE(writeStoredEndpoint(u""));
  EXPECT_EQ(loadStoredCredentials(false).endpoint, "") << "a stored empty endpoint is not the default";
  ASSERT_TRUE(writeStoredEndpoint(u"wss://e/device/ws"));
  EXPECT_EQ(readStoredEndpoint(), u"wss://e/device/ws");

  deleteStoredApiKey();
  deleteStoredApiKey();  // a missing key is no error
  EXPECT_FALSE(loadStoredCredentials(true).hasStoredApiKey);
}

TEST_F(Credentials, EmptyAndOddBlobs) {
  ASSERT_TRUE(writeStoredApiKey(u""));
  EXPECT_FALSE(loadStoredCredentials(true).hasStoredApiKey) << "a zero-byte key is no key";
  EXPECT_EQ(readStoredApiKey(), "");
  int error = 0;
  ASSERT_TRUE(platform::writeCredential(kApiKeyTarget, {'a', 0, 'b'}, &error));
  EXPECT_EQ(readStoredApiKey(), "a") << "an odd last byte is ignored";
  ASSERT_TRUE(platform::writeCredential(kApiKeyTarget, {0x00, 0xD8}, &error));  // lone surrogate
  EXPECT_EQ(readStoredApiKey(), std::nullopt);
}

TEST_F(Credentials, AFifoInPlaceOfTheKeyIsNoKeyAndNeverWaitedOn) {
  ASSERT_TRUE(writeStoredApiKey(u"k"));
  const auto file = dir_.path() / "QzBridge" / "credentials" / "QzBridge%2FApiKey";
  ASSERT_TRUE(std::filesystem::remove(file));
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const StoredCredentials c = loadStoredCredentials(true);
  EXPECT_FALSE(c.hasStoredApiKey);
  EXPECT_EQ(c.apiKey, "");
}

TEST(SecureWipe, ZeroesAndReleases) {
  std::string s(40, 'k');
  secureWipe(s);
  EXPECT_TRUE(s.empty());
  EXPECT_LE(s.capacity(), 15u);
  std::string empty;
  secureWipe(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace qzbridge::test
