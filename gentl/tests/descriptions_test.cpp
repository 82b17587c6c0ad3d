// The four embedded descriptions: the bytes are the files', each is
// well-formed, names its module's port from every register, keeps its
// registers below the address where the text itself begins, and builds a
// node map in the GenApi stand-in.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "GenApi/GenApi.h"
#include "resources/descriptions.h"

namespace {

struct Description {
  uint16_t id;
  const char* file;
  const char* model;
  const char* port;
  uint64_t address;  // where the module's port places the text
};

const Description kDescriptions[] = {
    {101, "Corlis_TLPort.xml", "Corlis_GenTL_System", "TLPort", 0x468},
    {104, "Corlis_InterfacePort.xml", "Corlis_GenTL_Interface", "InterfacePort", 0x2D4},
    {105, "Corlis_DevicePort.xml", "Corlis_GenTL_Device", "DevicePort", 0x4B0},
    {109, "Corlis_StreamPort.xml", "Corlis_GenTL_DataStream", "StreamPort", 0xF4},
};

std::string ReadFile(const std::string& name) {
  std::ifstream in(std::string(GENTL_RESOURCES) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GentlDescription : public ::testing::TestWithParam<Description> {};

TEST_P(GentlDescription, ExplainsItsModulesRegisters) {
  const auto& d = GetParam();
  const std::string text = ReadFile(d.file);
  ASSERT_FALSE(text.empty());
  const auto* embedded = VRN_GenTL::FindDescription(d.id);
  ASSERT_NE(embedded, nullptr);
  ASSERT_EQ(embedded->size, text.size());
  EXPECT_EQ(0, std::memcmp(embedded->data, text.data(), text.size()));

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(text.c_str())) << "not well-formed";
  auto root = doc.child("RegisterDescription");
  EXPECT_STREQ(root.attribute("ModelName").value(), d.model);
  EXPECT_STREQ(root.attribute("VendorName").value(), "Corlis");
  EXPECT_STREQ(root.attribute("SchemaMinorVersion").value(), "1");
  auto ports = root.select_nodes("//Port");
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_STREQ(ports.first().node().attribute("Name").value(), d.port);
  size_t registers = 0;
  for (auto hit : root.select_nodes("//*[pPort]")) {
    auto node = hit.node();
    ++registers;
    std::string name = node.attribute("Name").value();
    EXPECT_STREQ(node.child_value("pPort"), d.port) << name;
    uint64_t address = std::stoull(node.child_value("Address"), nullptr, 0);
    uint64_t length = std::stoull(node.child_value("Length"), nullptr, 0);
    EXPECT_LE(address + length, d.address) << name;
  }
  EXPECT_GT(registers, 20u);
  // Every node carries the texts a consumer shows.
  for (auto hit : root.select_nodes("//*[@Name and not(self::pVariable)]")) {
    auto node = hit.node();
    EXPECT_TRUE(node.child("ToolTip")) << node.attribute("Name").value();
    EXPECT_TRUE(node.child("Visibility")) << node.attribute("Name").value();
  }

  using namespace GenApi_3_2_TAVREN;
  CNodeMapRef map("Module");
  ASSERT_NO_THROW(map._LoadXMLFromString(text.c_str()));
  EXPECT_NE(map._GetNode("Root"), nullptr);
  EXPECT_NE(map._GetNode(d.port), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Gentl, GentlDescription, ::testing::ValuesIn(kDescriptions),
                         [](const auto& info) { return std::string(info.param.port); });

}  // namespace
