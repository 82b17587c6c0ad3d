#include <gtest/gtest.h>

#include "qzbridge/rpc.h"

namespace qzbridge {
namespace {

using nlohmann::json;

RpcMethodTable makeTable() {
  RpcMethodTable t;
  registerRpcMethod(t, "echo", [](const json& p) { return p; });
  registerRpcMethod(t, "get_status", [](const json&) { return json{{"ok", true}}; });
  registerRpcMethod(t, "fail", [](const json&) -> json { throwRpcError(-32002, "camera is not open"); });
  registerRpcMethod(t, "boom", [](const json&) -> json { throw std::runtime_error("it broke"); });
  registerRpcMethod(t, "weird", [](const json&) -> json { throw 42; });
  registerRpcMethod(t, "badtext", [](const json&) { return json("ab\xff"); });
  return t;
}

struct Case {
  const char* text;
  std::optional<std::string> reply;
};

TEST(JsonRpc, EnvelopesBatchesAndErrors) {
  const std::vector<Case> cases = {
      {"[]", R"({"error":{"code":-32600,"message":"empty batch"},"id":null,"jsonrpc":"2.0"})"},
      {"[1,2]",
       R"([{"error":{"code":-32600,"message":"message must be a JSON object"},"id":null,"jsonrpc":"2.0"},)"
       R"({"error":{"code":-32600,"message":"message must be a JSON object"},"id":null,"jsonrpc":"2.0"}])"},
      {"[[]]", R"([{"error":{"code":-32600,"message":"message must be a JSON object"},"id":null,"jsonrpc":"2.0"}])"},
      {R"([{"jsonrpc":"2.0","method":"echo"},{"jsonrpc":"2.0","method":"get_status"}])", std::nullopt},
      {R"([{"jsonrpc":"2.0","method":"echo"},{"jsonrpc":"2.0","method":"get_status","id":"a"}])",
       R"([{"id":"a","jsonrpc":"2.0","result":{"ok":true}}])"},
      {R"({"jsonrpc":"2.0","method":"nope"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"nope","id":1})",
       R"({"error":{"code":-32601,"message":"unknown method: nope"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"get_status","id":1.5})",
       R"({"error":{"code":-32600,"message":"id must be string|number|null"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"get_status","id":1.0})",
       R"({"error":{"code":-32600,"message":"id must be string|number|null"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"get_status","id":true})",
       R"({"error":{"code":-32600,"message":"id must be string|number|null"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"get_status","id":null})", R"({"id":null,"jsonrpc":"2.0","result":{"ok":true}})"},
      {R"({"jsonrpc":2.0,"method":"get_status","id":3})",
       R"({"error":{"code":-32600,"message":"missing or invalid \"jsonrpc\":\"2.0\""},"id":3,"jsonrpc":"2.0"})"},
      {R"({"method":"get_status"})",
       R"({"error":{"code":-32600,"message":"missing or invalid \"jsonrpc\":\"2.0\""},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","id":4})",
       R"({"error":{"code":-32600,"message":"missing \"method\" string"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"get_status","params":5,"id":3})",
       R"({"error":{"code":-32602,"message":"\"params\" must be object or array"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"echo","params":[1,"x"],"id":-9})", R"({"id":-9,"jsonrpc":"2.0","result":[1,"x"]})"},
      {R"({"jsonrpc":"2.0","method":"echo","id":5})", R"({"id":5,"jsonrpc":"2.0","result":{}})"},
      {R"({"jsonrpc":"2.0","method":"fail","id":6})",
       R"({"error":{"code":-32002,"message":"camera is not open"},"id":6,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"boom","id":7})",
       R"({"error":{"code":-32603,"message":"it broke"},"id":7,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"weird","id":8})",
       R"({"error":{"code":-32603,"message":"unknown error"},"id":8,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"boom"})", std::nullopt},
      {R"({"jsonrpc":"2.0","method":"fail"})", std::nullopt},
      // Text that is not UTF-8 is replaced, not thrown.
      {R"({"jsonrpc":"2.0","method":"badtext","id":9})", "{\"id\":9,\"jsonrpc\":\"2.0\",\"result\":\"ab\xEF\xBF\xBD\"}"},
  };
  const RpcMethodTable table = makeTable();
  for (const Case& c : cases) EXPECT_EQ(handleRpcText(table, c.text), c.reply) << c.text;
}

TEST(JsonRpc, TextThatIsNotOneJsonValueIsAParseError) {
  const RpcMethodTable table = makeTable();
  for (const char* text : {R"({"a":1} {"b":2})", "[1,]", R"({"jsonrpc":"2.0" /* c */})", "", "\xff"}) {
    const auto reply = handleRpcText(table, text);
    ASSERT_TRUE(reply) << text;
    const json j = json::parse(*reply);
    EXPECT_EQ(j["error"]["code"], -32700) << text;
    EXPECT_TRUE(j["id"].is_null());
    EXPECT_NE(j["error"]["message"].get<std::string>().find("parse_error"), std::string::npos);
  }
}

// The parser's depth is never reached: the text is refused first, and the
// limit counts brackets outside strings only.
TEST(JsonRpc, DeepNestingAndNulBytesAreRefusedBeforeParsing) {
  const RpcMethodTable table = makeTable();
  auto echo = [](const std::string& params) {
    return R"({"jsonrpc":"2.0","method":"echo","id":1,"params":)" + params + "}";
  };
  auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  auto objects = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(levels, '}');
  };
  const std::string deep = R"({"error":{"code":-32700,"message":"JSON nesting deeper than 64 levels"},"id":null,"jsonrpc":"2.0"})";
  const std::string nul = R"({"error":{"code":-32700,"message":"NUL byte in the JSON text"},"id":null,"jsonrpc":"2.0"})";
  struct TextCase {
    std::string text;
    std::string reply;
  };
  const std::vector<TextCase> cases = {
      {echo(nested(63)), R"({"id":1,"jsonrpc":"2.0","result":)" + nested(63) + "}"},  // 64 levels with the envelope
      {echo(nested(64)), deep},
      {"[" + echo(nested(63)) + "]", deep},  // the batch counts as a level
      {echo(objects(65)), deep},
      {echo(objects(63)), R"({"id":1,"jsonrpc":"2.0","result":)" + objects(63) + "}"},
      {echo(R"({"s":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"[["})"),
       R"({"id":1,"jsonrpc":"2.0","result":{"s":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"[["}})"},
      {echo("{}") + std::string(1, '\0') + "junk", nul},
      {echo("{}") + std::string(1, '\0'), nul},
      {nested(2u << 20), deep},  // as deep as 4 MiB allows
  };
  for (const auto& c : cases) EXPECT_EQ(handleRpcText(table, c.text), c.reply) << c.text.substr(0, 120);
}

TEST(JsonRpc, Builders) {
  EXPECT_EQ(makeRpcNotification("event", nullptr), R"({"jsonrpc":"2.0","method":"event"})");
  EXPECT_EQ(makeRpcNotification("event", json{{"type", "bridge_connected"}}),
            R"({"jsonrpc":"2.0","method":"event","params":{"type":"bridge_connected"}})");
  EXPECT_EQ(makeRpcError("x", 1, "m", json{{"k", 2}}).dump(),
            R"({"error":{"code":1,"data":{"k":2},"message":"m"},"id":"x","jsonrpc":"2.0"})");
  RpcMethodTable t;
  registerRpcMethod(t, "m", [](const json&) { return json(1); });
  registerRpcMethod(t, "m", [](const json&) { return json(2); });
  EXPECT_EQ(handleRpcText(t, R"({"jsonrpc":"2.0","method":"m","id":1})"), R"({"id":1,"jsonrpc":"2.0","result":2})");
}

}  // namespace
}  // namespace qzbridge
