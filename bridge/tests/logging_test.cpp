#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <thread>

#include "qzbridge/logging.h"

namespace qzbridge {
namespace {

TEST(Redaction, HidesSecretsAndKeepsEverythingElse) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"Authorization: Bearer abcDEF123.-_~+/=", "Authorization: Bearer ***"},
      {"bearer   abcdef tail", "bearer   *** tail"},
      {"Bearer abcde", "Bearer abcde"},  // five characters stay
      {"Bearerabcdefgh", "Bearerabcdefgh"},
      {"apiKey=s3cr3t,next", "apiKey=***,next"},
      {"API_KEY : s3cr3t; more", "API_KEY : ***; more"},
      {"api-key:xyz other", "api-key:*** other"},
      {"apikey='quoted'", "apikey='quoted'"},
      {R"({"apiKey":"k\"ey","mode":"mock"})", R"({"apiKey":"***","mode":"mock"})"},
      {R"({"api_key" : "abc)", R"({"api_key" : "***)"},  // cut short in a log text
      {"wss://h/ws?apiKey=abc&x=1", "wss://h/ws?apiKey=***&x=1"},
      {"wss://h/ws?x=1&key=abc#frag", "wss://h/ws?x=1&key=***#frag"},
      {"wss://h/ws?access_token=tok&token=t2", "wss://h/ws?access_token=***&token=***"},
      {"wss://h/ws?monkey=banana", "wss://h/ws?monkey=banana"},
      {"nothing to hide here", "nothing to hide here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redactSecrets(c.in), c.out) << c.in;
}

TEST(Redaction, LongValuesDoNotExhaustTheStack) {
  const std::string longKey(4 << 20, 'a');
  EXPECT_EQ(redactSecrets("?key=" + longKey + " end"), "?key=*** end");
  EXPECT_EQ(redactSecrets("Bearer " + longKey), "Bearer ***");
}

TEST(Loggers, OneLoggerPerNameAcrossThreads) {
  std::vector<std::shared_ptr<spdlog::logger>> got(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { got[i] = getLogger("race-test"); });
  for (auto& t : threads) t.join();
  for (auto& l : got) EXPECT_EQ(l, got[0]);
  EXPECT_EQ(got[0]->name(), "race-test");
  EXPECT_NE(spdlog::default_logger()->name(), "") << "the library's stdout default is replaced";
}

}  // namespace
}  // namespace qzbridge
