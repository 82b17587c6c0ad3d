// Integer, float, boolean and string feature nodes through the exports, over
// the mock camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bounded.h"
#include "last_error.h"
#include "node_tree.h"

namespace vision_test {
namespace {

class ValueNodeExports : public NodeTree {
 protected:
  void SetUp() override {
    NodeTree::SetUp();
    if (HasFatalFailure()) return;
    std::string xml = CameraXml();
    xml.insert(xml.find("  <Port Name=\"Device\"/>"),
               "  <Integer Name=\"Binning\">\n    <Value>2</Value>\n    <Min>1</Min>\n    <Max>8</Max>\n"
               "    <ValidValueSet>1;2;4;8</ValidValueSet>\n  </Integer>\n"
               "  <Float Name=\"Plain\">\n    <Value>1.5</Value>\n  </Float>\n"
               "  <String Name=\"Label\">\n    <Value>x</Value>\n  </String>\n");
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Cam.xml", xml.data(), xml.size(), 0x10000, 0), 0);
    OpenRemoteNodeMap();
    if (HasFatalFailure()) return;
    mock->MockTL_ClearCallLog();
  }
  size_t PortReads() { return mock.CallsOf({"GCReadPort"}).size(); }
};

// A feature read racing the destruct of its device or of its producer
// library: no call reaches the producer with a handle it has closed, and
// the read answers its value, 10 (its handle is gone) or "Pointer has
// expired!" (its module is). Twenty rounds of each.
TEST_F(ValueNodeExports, AReadRacingADestructNeverUsesAClosedHandle) {
  const std::vector<std::string> portCalls = {"GCReadPort", "GCWritePort", "GCGetPortInfo", "GCGetPortURLInfo",
                                              "GCGetNumPortURLs"};
  const std::vector<std::string> closes = {"DevClose", "IFClose", "TLClose", "GCCloseLib"};
  const auto startsWithOneOf = [](const std::string& line, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return line == name || line.rfind(name + " ", 0) == 0; });
  };
  for (int round = 0; round < 40; ++round) {
    const bool wholeLibrary = round % 2 == 1;
    if (round > 0) {
      // A fresh tree: the last round destroyed the device or the whole library.
      if (library == nullptr) {
        OpenToTheDescriptor();
        ASSERT_FALSE(HasFatalFailure());
      }
      OpenRemoteNodeMap();
      ASSERT_FALSE(HasFatalFailure());
    }
    auto* width = As<VISION_INTEGER_NODE>("Width", VISION_Node_ToIntegerNode);
    mock->MockTL_ClearCallLog();
    std::atomic<int> reads{0};
    std::atomic<int32_t> ended{-1};
    std::string endText;
    std::thread reader([&] {
      for (;;) {
        int64_t value = 0;
        // Policy 1: every read goes to the camera.
        const int32_t code = VISION_IntegerNode_GetValue(width, 1, &value);
        if (code != 0) {
          endText = ReadLastError().text;
          ended = code;
          return;
        }
        ++reads;
      }
    });
    while (reads < 3) std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (wholeLibrary) {
      EXPECT_EQ(VISION_ProducerLibrary_Destruct(library), 0) << ReadLastError().text;
      library = nullptr;
    } else {
      EXPECT_EQ(VISION_Device_Destruct(dev), 0) << ReadLastError().text;
    }
    ASSERT_TRUE(vision_test::FinishesWithin([&] { reader.join(); })) << "round " << round;
    const int32_t code = ended;
    EXPECT_TRUE(code == 10 || (code == 1 && endText.find("Pointer has expired!") != std::string::npos))
        << "round " << round << ": " << code << " " << endText;

    const auto log = mock.CallLog();
    const auto closed = std::find_if(log.begin(), log.end(),
                                     [&](const std::string& line) { return startsWithOneOf(line, closes); });
    ASSERT_NE(closed, log.end()) << "round " << round;
    for (auto line = closed; line != log.end(); ++line)
      EXPECT_FALSE(startsWithOneOf(*line, portCalls)) << "round " << round << ": " << *line << " after " << *closed;
  }
}

TEST_F(ValueNodeExports, IntegerValueCachePolicyRangeAndValidValues) {
  auto* width = As<VISION_INTEGER_NODE>("Width", VISION_Node_ToIntegerNode);
  int64_t value = 0;
  ASSERT_EQ(VISION_IntegerNode_GetValue(width, 0, &value), 0) << ReadLastError().text;
  EXPECT_EQ(value, 640);
  // Policy 1 reads past GenApi's cache; 0 and 2 answer from it.
  for (const int32_t policy : {0, 2, 1}) {
    mock->MockTL_ClearCallLog();
    ASSERT_EQ(VISION_IntegerNode_GetValue(width, policy, &value), 0);
    EXPECT_EQ(PortReads(), policy == 1 ? 1u : 0u) << policy;
  }
  int64_t maximum = 0;
  ASSERT_EQ(VISION_IntegerNode_GetMaximum(width, &maximum), 0);
  EXPECT_EQ(maximum, 4096);
  EXPECT_EQ(VISION_IntegerNode_SetValue(width, maximum + 1), 12);
  EXPECT_FALSE(ReadLastError().text.empty());
  ASSERT_EQ(VISION_IntegerNode_SetValue(width, 800), 0);
  ASSERT_EQ(VISION_IntegerNode_GetValue(width, 1, &value), 0);
  EXPECT_EQ(value, 800);
  EXPECT_EQ(VISION_IntegerNode_GetValue(width, 0, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "value is not a valid pointer!");

  auto* binning = As<VISION_INTEGER_NODE>("Binning", VISION_Node_ToIntegerNode);
  size_t size = 0;
  ASSERT_EQ(VISION_IntegerNode_GetValidValues(binning, nullptr, &size), 0);
  ASSERT_EQ(size, 4 * sizeof(int64_t));
  std::vector<int64_t> values(4);
  size_t short_ = size - 1;
  EXPECT_EQ(VISION_IntegerNode_GetValidValues(binning, values.data(), &short_), 6);
  EXPECT_EQ(ReadLastError().text, "validValues is too small!");
  ASSERT_EQ(VISION_IntegerNode_GetValidValues(binning, values.data(), &size), 0);
  EXPECT_EQ(values, (std::vector<int64_t>{1, 2, 4, 8}));

  VISION_NODE* back = nullptr;
  ASSERT_EQ(VISION_IntegerNode_ToNode(width, &back), 0);
  EXPECT_EQ(back, Find("Width"));
  EXPECT_EQ(VISION_IntegerNode_ToNode(width, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "nodeHandle is not a valid pointer!");
  EXPECT_EQ(VISION_IntegerNode_GetValue(reinterpret_cast<VISION_INTEGER_NODE*>(Find("Height")), 0, &value), 10);
  EXPECT_EQ(ReadLastError().text, "integerNodeHandle is invalid!");
}

TEST_F(ValueNodeExports, FloatValueUnitAndIncrement) {
  auto* exposure = As<VISION_FLOAT_NODE>("ExposureTime", VISION_Node_ToFloatNode);
  ASSERT_EQ(VISION_FloatNode_SetValue(exposure, 10000.0), 0) << ReadLastError().text;
  double value = 0;
  ASSERT_EQ(VISION_FloatNode_GetValue(exposure, 1, &value), 0);
  EXPECT_EQ(value, 10000.0);
  EXPECT_EQ(ReadString(exposure, VISION_FloatNode_GetUnit), "us");
  char unit[4] = "abc";
  size_t unitSize = sizeof unit;
  ASSERT_EQ(VISION_FloatNode_GetUnit(As<VISION_FLOAT_NODE>("Plain", VISION_Node_ToFloatNode), unit, &unitSize), 0);
  EXPECT_EQ(unitSize, 1u);
  EXPECT_EQ(unit[0], '\0');
  EXPECT_EQ(unit[1], 'b');
  int8_t bytes[2] = {7, 7};
  ASSERT_EQ(VISION_FloatNode_GetHasConstantIncrement(exposure, bytes), 0);
  EXPECT_LE(bytes[0], 1);
  EXPECT_EQ(bytes[1], 7);
  EXPECT_EQ(VISION_FloatNode_GetValue(exposure, 0, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "value is not a valid pointer!");
  EXPECT_EQ(VISION_FloatNode_SetValue(exposure, 1.0), 12);
}

TEST_F(ValueNodeExports, BooleanTakesTheByteAsSigned) {
  auto* chunkMode = As<VISION_BOOLEAN_NODE>("ChunkModeActive", VISION_Node_ToBooleanNode);
  const struct {
    int8_t in;
    int8_t out;
  } cases[] = {{2, 1}, {-1, 0}, {127, 1}, {0, 0}, {1, 1}, {-128, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(VISION_BooleanNode_SetValue(chunkMode, c.in), 0) << ReadLastError().text;
    int8_t value = 9;
    ASSERT_EQ(VISION_BooleanNode_GetValue(chunkMode, 1, &value), 0);
    EXPECT_EQ(value, c.out) << int(c.in);
  }
}

TEST_F(ValueNodeExports, StringSetValueTakesSizeMinusOneBytesUpToTheirFirstNul) {
  auto* label = As<VISION_STRING_NODE>("Label", VISION_Node_ToStringNode);
  ASSERT_EQ(VISION_StringNode_SetValue(label, "abc", 4), 0) << ReadLastError().text;
  EXPECT_EQ(ReadString(label, [](VISION_STRING_NODE* n, char* v, size_t* s) { return VISION_StringNode_GetValue(n, 0, v, s); }),
            "abc");
  // Size 0 and any size past the longest string are one length error.
  for (const size_t size : {size_t{0}, SIZE_MAX, SIZE_MAX - 1}) {
    EXPECT_EQ(VISION_StringNode_SetValue(label, "abc", size), 1) << size;
    EXPECT_EQ(ReadLastError().text, "string too long") << size;
  }
  const char withNul[6] = {'a', 'b', '\0', 'c', 'd', 'e'};
  ASSERT_EQ(VISION_StringNode_SetValue(label, withNul, 6), 0);
  EXPECT_EQ(ReadString(label, [](VISION_STRING_NODE* n, char* v, size_t* s) { return VISION_StringNode_GetValue(n, 0, v, s); }),
            "ab");
  EXPECT_EQ(VISION_StringNode_SetValue(label, nullptr, 4), 8);
  EXPECT_EQ(ReadLastError().text, "value is not a valid pointer!");
}


// Handles of a node map's nodes leave with it: an export on one is refused
// before anything reaches GenApi or the producer.
TEST_F(ValueNodeExports, HandlesOfAReleasedNodeMapAreRefused) {
  auto* node = Find("Height");
  auto* width = As<VISION_INTEGER_NODE>("Width", VISION_Node_ToIntegerNode);
  auto* buffer = As<VISION_REGISTER_NODE>("FileAccessBuffer", VISION_Node_ToRegisterNode);
  auto* pixelFormat = As<VISION_ENUMERATION_NODE>("PixelFormat", VISION_Node_ToEnumerationNode);
  VISION_ENUMERATION_ENTRY_NODE* mono8 = nullptr;
  ASSERT_EQ(VISION_EnumerationNode_FindEntryBySymbolicValue(pixelFormat, "Mono8", 6, &mono8), 0)
      << ReadLastError().text;
  ASSERT_EQ(VISION_Device_Destruct(dev), 0) << ReadLastError().text;
  mock->MockTL_ClearCallLog();

  int64_t value = 0;
  uint8_t bytes[4] = {};
  size_t size = 0;
  const std::vector<std::tuple<const char*, std::function<int32_t()>>> calls = {
      {"nodeHandle is invalid!", [&] { return VISION_Node_GetName(node, nullptr, &size); }},
      {"integerNodeHandle is invalid!", [&] { return VISION_IntegerNode_GetValue(width, 1, &value); }},
      {"registerNodeHandle is invalid!", [&] { return VISION_RegisterNode_Read(buffer, 1, bytes, sizeof bytes); }},
      {"enumerationEntryNodeHandle is invalid!", [&] { return VISION_EnumerationEntryNode_GetValue(mono8, &value); }},
  };
  for (const auto& [text, call] : calls) {
    EXPECT_EQ(call(), 10) << text;
    EXPECT_EQ(ReadLastError().text, text);
  }
  EXPECT_TRUE(mock.CallsOf({"GCReadPort", "GCWritePort"}).empty());
}

// Converters of the camera's description whose FormulaTo gives what their
// register cannot hold: the write through the exports is refused as out of
// range (12) and the register keeps its value.
class FormulaNodeExports : public NodeTree {
 protected:
  static constexpr uint64_t kRawAddress = 0x6000;
  static constexpr const char* kFormulas[] = {"LN(FROM-FROM)",  "EXP(1000)",        "FROM*1E30",
                                              "FROM*FROM*FROM", "0-FROM*FROM*FROM", "FROM**5"};
  void SetUp() override {
    NodeTree::SetUp();
    if (HasFatalFailure()) return;
    std::string nodes;
    const auto converter = [&](const char* kind, const std::string& name, const std::string& formula) {
      nodes += std::string("  <") + kind + " Name=\"" + name + "\">\n    <FormulaTo>" + formula +
               "</FormulaTo>\n    <FormulaFrom>TO</FormulaFrom>\n    <pValue>FormulaRaw</pValue>\n  </" + kind + ">\n";
    };
    for (size_t i = 0; i < std::size(kFormulas); ++i) {
      converter("IntConverter", "IntFormula" + std::to_string(i), kFormulas[i]);
      converter("Converter", "FloatFormula" + std::to_string(i), kFormulas[i]);
    }
    converter("IntConverter", "IntDouble", "FROM*2");
    converter("Converter", "FloatDouble", "FROM*2");
    nodes += "  <IntReg Name=\"FormulaRaw\">\n    <Address>0x6000</Address>\n    <Length>8</Length>\n"
             "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Sign>Signed</Sign>\n"
             "    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n";
    std::string xml = CameraXml();
    xml.insert(xml.find("  <Port Name=\"Device\"/>"), nodes);
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Cam.xml", xml.data(), xml.size(), 0x10000, 0), 0);
    OpenRemoteNodeMap();
  }
  int64_t Raw() {
    int64_t value = 0;
    EXPECT_EQ(mock->MockTL_ReadPortMemory("Device", kRawAddress, &value, sizeof value), 0);
    return value;
  }
};

TEST_F(FormulaNodeExports, AWriteItsRegisterCannotHoldIsRefused) {
  const int64_t kept = 1234;
  ASSERT_EQ(mock->MockTL_WritePortMemory("Device", kRawAddress, &kept, sizeof kept), 0);
  for (size_t i = 0; i < std::size(kFormulas); ++i) {
    SCOPED_TRACE(kFormulas[i]);
    auto* integer = As<VISION_INTEGER_NODE>("IntFormula" + std::to_string(i), VISION_Node_ToIntegerNode);
    EXPECT_EQ(VISION_IntegerNode_SetValue(integer, 3000000), 12);
    EXPECT_NE(ReadLastError().text.find("FormulaTo"), std::string::npos) << ReadLastError().text;
    EXPECT_EQ(Raw(), kept);
    auto* floating = As<VISION_FLOAT_NODE>("FloatFormula" + std::to_string(i), VISION_Node_ToFloatNode);
    EXPECT_EQ(VISION_FloatNode_SetValue(floating, 3e6), 12);
    EXPECT_NE(ReadLastError().text.find("FormulaTo"), std::string::npos) << ReadLastError().text;
    EXPECT_EQ(Raw(), kept);
  }
  // A result the register holds is written.
  ASSERT_EQ(VISION_IntegerNode_SetValue(As<VISION_INTEGER_NODE>("IntDouble", VISION_Node_ToIntegerNode), 3000000), 0)
      << ReadLastError().text;
  EXPECT_EQ(Raw(), 6000000);
  ASSERT_EQ(VISION_FloatNode_SetValue(As<VISION_FLOAT_NODE>("FloatDouble", VISION_Node_ToFloatNode), 5e6), 0)
      << ReadLastError().text;
  EXPECT_EQ(Raw(), 10000000);
}

}  // namespace
}  // namespace vision_test
