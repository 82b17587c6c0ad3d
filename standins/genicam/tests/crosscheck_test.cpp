// Cross-check against an independent GenICam evaluator (aravis): the same description over
// the same register bytes must give the same value, range, increment, access mode and
// enumeration entries for every feature. Known differences are listed with their reason.
#include <gtest/gtest.h>

#include <arv.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "genapi_test_support.h"
#include "platform/module.h"

using namespace genapi_test;
using GenICam_3_2_TAVREN::GenericException;

namespace {

constexpr size_t kImageSize = 0x1000;
using Facts = std::map<std::string, std::string>;  // "<node>.<property>" -> text

std::string FloatText(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

// Register images: zeros, and two patterns with the selectors and flags set to values
// that keep the indexed registers inside the image.
std::vector<uint8_t> Image(int which, const std::string& description) {
  std::vector<uint8_t> bytes(kImageSize, 0);
  if (which == 0) return bytes;
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(which == 1 ? i * 7 + 3 : i * 13 + 101);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  if (description == "evaluation.xml") {
    put32(0x10, which == 0 ? 0 : which == 1 ? 2 : 3);  // TableIndex: literal entries, then another node's
    put32(0x14, which == 0 ? 1 : which == 1 ? 9 : 2);  // FloatIndex: past the table (the default) once
    put32(0x18, which == 0 ? 0 : which == 1 ? 1 : 3);  // RegisterIndex: which register of each array
    return bytes;
  }
  if (description == "camera.xml") {
    put32(0x240, which);                                  // GainSelector
    put32(0x210, which == 1 ? 0x01100007 : 0x12345678);   // PixelFormat: an entry, then none
    put32(0x230, which == 1 ? 2 : 7);                     // AcquisitionMode
    put32(0x204, which == 1 ? 4096 : 1000);               // WidthMax
    put32(0x208, which == 1 ? 480 : 0x10000);             // Height inside and outside its range
    bytes[0] = 'T';
    bytes[31] = 0;
  } else {
    bytes[0x00] = static_cast<uint8_t>(which);  // Byte: 1 then 2 (availability, implementation, lock)
    bytes[0x6c] = static_cast<uint8_t>(which);  // SelectorReg
    put32(0x58, which == 1 ? 1 : 2);            // ModeReg
    bytes[0x4f] = 0;                            // Text ends inside its register once
  }
  return bytes;
}

const char* AccessText(EAccessMode m) { return AccessModeName(m); }

template <class F>
std::string Try(F f) {
  try {
    return f();
  } catch (const GenericException&) {
    return "error";
  }
}

// Values written, in order, before the facts are gathered: (node, value text).
using Writes = std::vector<std::pair<std::string, std::string>>;

Facts Ours(const std::string& xml, const std::vector<uint8_t>& image, const Writes& writes = {}) {
  MemoryPort port(kImageSize);
  port.bytes = image;
  CNodeMapRef ref;
  Load(ref, xml, &port);
  Facts facts;
  for (const auto& [name, value] : writes)
    facts[name + ".write " + value] = Try([&, &name = name, &value = value] {
      CValuePtr(ref->GetNode(name.c_str()))->FromString(value.c_str());
      return std::string("done");
    });
  NodeList_t nodes;
  ref->GetNodes(nodes);
  for (INode* n : nodes) {
    std::string name = n->GetName().str();
    auto type = n->GetPrincipalInterfaceType();
    if (type == intfIEnumEntry || type == intfIPort || type == intfICategory || type == intfICommand ||
        type == intfIRegister)
      continue;
    facts[name + ".access"] = AccessText(n->GetAccessMode());
    if (type == intfIInteger) {
      CIntegerPtr p(n);
      facts[name + ".value"] = Try([&] { return std::to_string(p->GetValue()); });
      facts[name + ".min"] = Try([&] { return std::to_string(p->GetMin()); });
      facts[name + ".max"] = Try([&] { return std::to_string(p->GetMax()); });
      facts[name + ".inc"] = Try([&] { return std::to_string(p->GetInc()); });
    } else if (type == intfIFloat) {
      CFloatPtr p(n);
      facts[name + ".value"] = Try([&] { return FloatText(p->GetValue()); });
      facts[name + ".min"] = Try([&] { return FloatText(p->GetMin()); });
      facts[name + ".max"] = Try([&] { return FloatText(p->GetMax()); });
      if (p->HasInc()) facts[name + ".inc"] = Try([&] { return FloatText(p->GetInc()); });
    } else if (type == intfIBoolean) {
      facts[name + ".value"] = Try([&] { return std::string(CBooleanPtr(n)->GetValue() ? "1" : "0"); });
    } else if (type == intfIString) {
      facts[name + ".value"] = Try([&] { return CStringPtr(n)->GetValue().str(); });
    } else if (type == intfIEnumeration) {
      CEnumerationPtr p(n);
      facts[name + ".value"] = Try([&] { return p->ToString().str(); });
      facts[name + ".entries"] = Try([&] {
        StringList_t symbolics;
        p->GetSymbolics(symbolics);
        std::string out;
        for (auto& s : symbolics) out += (out.empty() ? "" : ",") + s.str();
        return out;
      });
    }
  }
  return facts;
}

std::string Arv(GError*& error, const std::string& value) {
  if (!error) return value;
  g_clear_error(&error);
  return "error";
}

Facts Theirs(const std::string& path, const std::vector<uint8_t>& image, const Facts& ours,
             const Writes& writes = {}) {
  arv_set_fake_camera_genicam_filename(path.c_str());
  GError* error = nullptr;
  ArvDevice* device = arv_fake_device_new("CROSSCHECK", &error);
  if (!device) {
    std::string why = error ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("the independent evaluator has no device: " + why);
  }
  arv_fake_camera_write_memory(arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(device)), 0,
                               static_cast<guint32>(image.size()), image.data());
  ArvGc* gc = arv_device_get_genicam(device);
  arv_gc_set_register_cache_policy(gc, ARV_REGISTER_CACHE_POLICY_DISABLE);
  Facts facts;
  for (const auto& [name, value] : writes) {
    ArvGcNode* node = arv_gc_get_node(gc, name.c_str());
    if (!node || !ARV_IS_GC_FEATURE_NODE(node)) {
      facts[name + ".write " + value] = "missing";
      continue;
    }
    arv_gc_feature_node_set_value_from_string(ARV_GC_FEATURE_NODE(node), value.c_str(), &error);
    facts[name + ".write " + value] = Arv(error, "done");
  }
  std::set<std::string> names;
  for (auto& [key, value] : ours)
    if (key.find(".write ") == std::string::npos) names.insert(key.substr(0, key.find('.')));
  for (const std::string& name : names) {
    ArvGcNode* node = arv_gc_get_node(gc, name.c_str());
    if (!node || !ARV_IS_GC_FEATURE_NODE(node)) {
      facts[name + ".access"] = "missing";
      continue;
    }
    ArvGcFeatureNode* feature = ARV_GC_FEATURE_NODE(node);
    std::string access;
    if (!arv_gc_feature_node_is_implemented(feature, &error)) access = Arv(error, "NI");
    else if (!arv_gc_feature_node_is_available(feature, &error)) access = Arv(error, "NA");
    else {
      ArvGcAccessMode mode = arv_gc_feature_node_get_actual_access_mode(feature);
      access = mode == ARV_GC_ACCESS_MODE_RO ? "RO" : mode == ARV_GC_ACCESS_MODE_WO ? "WO" : "RW";
      if (access == "RW" && arv_gc_feature_node_is_locked(feature, &error)) access = "RO";
      g_clear_error(&error);
    }
    facts[name + ".access"] = access;
    if (ARV_IS_GC_ENUMERATION(node)) {
      auto* e = ARV_GC_ENUMERATION(node);
      const char* s = arv_gc_enumeration_get_string_value(e, &error);
      facts[name + ".value"] = Arv(error, s ? s : "");
      guint n = 0;
      const char** values = arv_gc_enumeration_dup_available_string_values(e, &n, &error);
      std::string out;
      for (guint i = 0; i < n; ++i) out += (out.empty() ? "" : ",") + std::string(values[i]);
      g_free(values);
      facts[name + ".entries"] = Arv(error, out);
    } else if (ARV_IS_GC_INTEGER(node)) {
      auto* p = ARV_GC_INTEGER(node);
      int64_t v = arv_gc_integer_get_value(p, &error);
      facts[name + ".value"] = Arv(error, std::to_string(v));
      v = arv_gc_integer_get_min(p, &error);
      facts[name + ".min"] = Arv(error, std::to_string(v));
      v = arv_gc_integer_get_max(p, &error);
      facts[name + ".max"] = Arv(error, std::to_string(v));
      v = arv_gc_integer_get_inc(p, &error);
      facts[name + ".inc"] = Arv(error, std::to_string(v));
    } else if (ARV_IS_GC_FLOAT(node)) {
      auto* p = ARV_GC_FLOAT(node);
      double v = arv_gc_float_get_value(p, &error);
      facts[name + ".value"] = Arv(error, FloatText(v));
      v = arv_gc_float_get_min(p, &error);
      facts[name + ".min"] = Arv(error, FloatText(v));
      v = arv_gc_float_get_max(p, &error);
      facts[name + ".max"] = Arv(error, FloatText(v));
      if (ours.count(name + ".inc")) {
        v = arv_gc_float_get_inc(p, &error);
        facts[name + ".inc"] = Arv(error, FloatText(v));
      }
    } else if (ARV_IS_GC_BOOLEAN(node)) {
      gboolean b = arv_gc_boolean_get_value(ARV_GC_BOOLEAN(node), &error);
      facts[name + ".value"] = Arv(error, b ? "1" : "0");
    } else if (ARV_IS_GC_STRING(node)) {
      const char* s = arv_gc_string_get_value(ARV_GC_STRING(node), &error);
      facts[name + ".value"] = Arv(error, s ? s : "");
    }
  }
  g_object_unref(device);
  return facts;
}

// Where the two differ on purpose, by "<node>.<property>" and the reason.
const std::map<std::string, std::string>& KnownDifferences() {
  static const std::map<std::string, std::string> known = [] {
    std::map<std::string, std::string> m;
    auto add = [&](std::initializer_list<const char*> keys, const char* reason) {
      for (const char* k : keys) m[k] = reason;
    };
    add({"PayloadSize.min", "PayloadSize.max", "PayloadSize.inc", "Sum.min", "Sum.max", "Sum.inc", "Quotient.min",
         "Quotient.max", "Quotient.inc", "AutoPossible.min", "AutoPossible.max", "AutoPossible.inc", "ByteIsOne.min",
         "ByteIsOne.max", "ByteIsOne.inc", "ByteIsTwo.min", "ByteIsTwo.max", "ByteIsTwo.inc", "Root2.min", "Root2.max",
         "Angle.min", "Angle.max"},
        "a formula has no range in the evaluator; the stand-in answers its type's limits and increment 1, since "
        "the camera API reads minimum, maximum and increment of every integer and float node");
    add({"Masked.inc", "MaskedBit.inc", "StatusLow.inc", "StatusFlag.inc"},
        "the evaluator has no increment for bit fields; the stand-in answers 1, as for every other integer register");
    add({"PixelFormat.value", "AcquisitionMode.value"},
        "no entry has the register's value: the stand-in reports no current entry and its name fails, the "
        "evaluator answers an empty name");
    add({"OnlyWhenByteIsOne.value", "ImplementedWhenByteSet.value"},
        "the stand-in refuses to read a node that is not available or not implemented (AccessException); the "
        "evaluator reads its register anyway");
    return m;
  }();
  return known;
}

}  // namespace

namespace {

// The camera description the mock GenTL producer serves.
std::string MockCameraXml() {
  std::string error;
  auto module = platform::Module::load(platform::programFolder() / "mockgentl.cti", &error);
  if (!module) throw std::runtime_error("mockgentl.cti: " + error);
  using GetXml = int32_t (*)(int32_t, char*, size_t*);
  auto get = reinterpret_cast<GetXml>(module->symbol("MockTL_GetCameraXML"));
  if (!get) throw std::runtime_error("mockgentl.cti has no MockTL_GetCameraXML");
  size_t size = 0;
  get(0, nullptr, &size);
  std::string xml(size, '\0');
  if (get(0, xml.data(), &size) != 0) throw std::runtime_error("MockTL_GetCameraXML failed");
  return xml;
}

}  // namespace

TEST(MockCameraDescription, FileTextAndZipGiveTheSameNodesInTheSameOrder) {
  const std::string xml = MockCameraXml();
  const std::string path = ::testing::TempDir() + "/mock_camera.xml";
  { std::ofstream(path, std::ios::binary) << xml; }
  ThreeWays maps(path, xml);
  auto& fromFile = maps.file;
  auto& fromText = maps.text;
  auto& fromZip = maps.zip;
  auto names = NodeNames(fromText._Ptr());
  EXPECT_GT(names.size(), 60u);
  EXPECT_EQ(names, NodeNames(fromFile._Ptr()));
  EXPECT_EQ(names, NodeNames(fromZip._Ptr()));
  EXPECT_EQ(fromZip->GetNode("Device")->GetPrincipalInterfaceType(), 11);
  EXPECT_EQ(fromZip->GetNode("EnumEntry_PixelFormat_Mono8")->GetPrincipalInterfaceType(), 10);
  EXPECT_EQ(fromZip->GetNode("Width")->GetPrincipalInterfaceType(), 2);
  MemoryPort port(0x20000);
  EXPECT_TRUE(fromZip->Connect(&port, "Device"));
  CIntegerPtr(fromZip->GetNode("Width"))->SetValue(640);
  EXPECT_EQ(CIntegerPtr(fromZip->GetNode("Width"))->GetValue(false, true), 640);
}

namespace {

// The mock's description compared over a zeroed register space.
std::vector<std::string> MockMismatches() {
  const std::string xml = MockCameraXml();
  const std::string path = ::testing::TempDir() + "/mock_camera_check.xml";
  { std::ofstream(path, std::ios::binary) << xml; }
  std::vector<uint8_t> image(ARV_FAKE_CAMERA_MEMORY_SIZE, 0);  // the mock's registers lie above 0x1000
  Facts ours = Ours(xml, image);
  Facts theirs = Theirs(path, image, ours);
  std::vector<std::string> out;
  for (auto& [key, value] : ours) {
    auto it = theirs.find(key);
    std::string other = it == theirs.end() ? "(not asked)" : it->second;
    if (other != value) out.push_back(key + " = " + value + ", the evaluator gives " + other);
  }
  return out;
}

}  // namespace

TEST(IndependentEvaluator, AgreesOnTheMockCameraDescription) {
  const std::map<std::string, std::string> known = {
      {"ChunkWidth.access", "a chunk port without an attached buffer is not available in the stand-in"},
      {"ChunkWidthReg.access", "the same: its register reads through the unattached chunk port"},
      {"ChunkHeight.access", "a chunk port without an attached buffer is not available in the stand-in"},
      {"ChunkHeightReg.access", "the same: its register reads through the unattached chunk port"},
      {"ChunkPixelFormat.access", "a chunk port without an attached buffer is not available in the stand-in"},
      {"ChunkPixelFormatReg.access", "the same: its register reads through the unattached chunk port"},
      {"EventExposureEndFrameID.access", "an event port without a delivered event is not available in the stand-in"},
      {"EventExposureEndFrameIDReg.access", "the same: its register reads through the empty event port"},
      {"PixelFormat.value", "no entry has the value 0: the stand-in reports no current entry and its name fails, "
                            "the evaluator answers an empty name"},
  };
  std::string all;
  std::set<std::string> seen;
  for (auto& line : MockMismatches()) {
    std::string key = line.substr(0, line.find(" = "));
    auto it = known.find(key);
    if (it == known.end()) {
      all += line + "\n";
      continue;
    }
    seen.insert(key);
    std::printf("known difference: Mock.xml: %s (%s)\n", line.c_str(), it->second.c_str());
  }
  EXPECT_TRUE(all.empty()) << all;
  EXPECT_EQ(seen.size(), known.size());
}

TEST(IndependentEvaluator, AgreesOnEveryFeatureOverThreeRegisterImages) {
  std::map<std::string, std::string> explained;
  std::vector<std::string> unexplained;
  size_t compared = 0;
  for (const std::string description : {"camera.xml", "full.xml"}) {
    std::string path = DataPath(description);
    std::string xml = ReadAll(path);
    for (int which = 0; which < 3; ++which) {
      auto image = Image(which, description);
      Facts ours = Ours(xml, image);
      Facts theirs = Theirs(path, image, ours);
      for (auto& [key, value] : ours) {
        ++compared;
        auto it = theirs.find(key);
        std::string other = it == theirs.end() ? "(not asked)" : it->second;
        if (other == value) continue;
        std::string line = description + " image " + std::to_string(which) + ": " + key + " = " + value +
                           ", the evaluator gives " + other;
        auto known = KnownDifferences().find(key);
        if (known != KnownDifferences().end()) explained[line] = known->second;
        else unexplained.push_back(line);
      }
    }
  }
  EXPECT_GT(compared, 300u);
  std::set<std::string> seen;
  for (auto& [line, reason] : explained) {
    std::printf("known difference: %s (%s)\n", line.c_str(), reason.c_str());
    seen.insert(line.substr(line.find(": ") + 2, line.find(" = ") - line.find(": ") - 2));
  }
  for (auto& [key, reason] : KnownDifferences()) EXPECT_TRUE(seen.count(key)) << key << " no longer differs";
  std::string all;
  for (auto& line : unexplained) all += line + "\n";
  EXPECT_TRUE(unexplained.empty()) << all;
}

// Rules of the standard that an evaluator gets right or wrong as a whole: the
// tables an index selects (Integer and Float, literal entries, another node's
// value, the default), the register arrays an index selects (stepped by the
// register's length, by Offset, by pOffset), ROUND with a precision, and a
// converter over an integer without range, read over three register images
// and again after writes.
TEST(IndependentEvaluator, AgreesOnIndexedTablesRoundingAndUnboundedConverters) {
  const std::string path = DataPath("evaluation.xml");
  const std::string xml = ReadAll(path);
  const std::vector<Writes> rounds = {
      {},
      {{"Table", "444"}, {"FloatTable", "12.5"}},
      {{"Tenfold", "20002"}, {"FloatTenfold", "123450"}, {"RegisterIndex", "2"}, {"Stepped", "305419896"}},
      {{"TableIndex", "3"}, {"Table", "555"}, {"FloatIndex", "0"}, {"FloatTable", "-7.5"}},
  };
  // A formula has no range in the evaluator (see KnownDifferences).
  const std::set<std::string> formulaRanges = {"Rounded.min",     "Rounded.max",        "RoundedTwo.min",
                                               "RoundedTwo.max",  "RoundedHundreds.min", "RoundedHundreds.max"};
  size_t compared = 0;
  std::string all;
  std::set<std::string> seen;
  for (int which = 0; which < 3; ++which) {
    const auto image = Image(which, "evaluation.xml");
    for (const auto& writes : rounds) {
      Facts ours = Ours(xml, image, writes);
      Facts theirs = Theirs(path, image, ours, writes);
      for (auto& [key, value] : ours) {
        ++compared;
        auto it = theirs.find(key);
        std::string other = it == theirs.end() ? "(not asked)" : it->second;
        if (other == value) continue;
        const std::string line =
            "image " + std::to_string(which) + ": " + key + " = " + value + ", the evaluator gives " + other;
        if (formulaRanges.count(key)) {
          seen.insert(key);
          continue;
        }
        all += line + "\n";
      }
    }
  }
  EXPECT_GT(compared, 150u);
  EXPECT_TRUE(all.empty()) << all;
  EXPECT_EQ(seen, formulaRanges);
}

// Formulas of over 100,000 operators, every operator class among them, over two
// registers of the image: both evaluators give the same value.
TEST(IndependentEvaluator, AgreesOnLongFormulasOfEveryOperator) {
  const std::string group =
      "+(P*3-Q)%7-(P<<2)/(Q+1)+(P&Q|P^5)-(P>Q)*2+(Q<>0&&P>=1||0)+-P+~Q-(P=Q)+(P<Q?P:Q)-2**3+(Q>>1)";
  const std::string floatGroup = "+P*0.5-Q/4+(P>Q?P:Q)-(P<=Q)*1.5+-P+Q**2/1000";
  std::string intFormula = "1", floatFormula = "0.25";
  for (int i = 0; i < 4000; ++i) intFormula += group;  // some 30 operators each
  for (int i = 0; i < 8000; ++i) floatFormula += floatGroup;  // some 15 each
  const std::string path = ::testing::TempDir() + "/crosscheck_long_formulas.xml";
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                         "<RegisterDescription ModelName=\"Long\" VendorName=\"Tavren\" StandardNameSpace=\"None\" "
                         "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
                         "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
                         "ProductGuid=\"00000000-0000-0000-0000-000000000007\" "
                         "VersionGuid=\"00000000-0000-0000-0000-000000000008\" "
                         "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">"
                         "<IntReg Name=\"P\"><Address>0x20</Address><Length>1</Length><AccessMode>RO</AccessMode>"
                         "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
                         "<IntReg Name=\"Q\"><Address>0x21</Address><Length>1</Length><AccessMode>RO</AccessMode>"
                         "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
                         "<IntSwissKnife Name=\"LongInteger\"><pVariable Name=\"P\">P</pVariable>"
                         "<pVariable Name=\"Q\">Q</pVariable><Formula>"
                      << XmlEscaped(intFormula)
                      << "</Formula></IntSwissKnife>"
                         "<SwissKnife Name=\"LongFloat\"><pVariable Name=\"P\">P</pVariable>"
                         "<pVariable Name=\"Q\">Q</pVariable><Formula>"
                      << XmlEscaped(floatFormula)
                      << "</Formula></SwissKnife>"
                         "<Port Name=\"Device\"/></RegisterDescription>";
  const std::string xml = ReadAll(path);
  size_t compared = 0;
  std::string all;
  for (int which = 0; which < 3; ++which) {
    const auto image = Image(which, "long formulas");
    Facts ours = Ours(xml, image);
    Facts theirs = Theirs(path, image, ours);
    for (const char* key : {"LongInteger.value", "LongFloat.value", "P.value", "Q.value"}) {
      ASSERT_TRUE(ours.count(key)) << key;
      ++compared;
      EXPECT_NE(ours[key], "error") << key;
      if (ours[key] != theirs[key])
        all += "image " + std::to_string(which) + ": " + key + " = " + ours[key] + ", the evaluator gives " +
               theirs[key] + "\n";
    }
  }
  EXPECT_EQ(compared, 12u);
  EXPECT_TRUE(all.empty()) << all;
}
