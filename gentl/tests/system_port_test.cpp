// The system module's port as a consumer reads it: its one local URL, the
// embedded description in the register space, byte-wise access, its
// registers, and a node map of the GenApi stand-in built from the text.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <pugixml.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "GenApi/GenApi.h"
#include "producer_loader.h"

namespace gentl_test {
namespace {

std::string SourceDescription() {
  std::ifstream in(std::string(GENTL_RESOURCES) + "/Corlis_TLPort.xml", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class GentlSystemPort : public ::testing::Test {
 protected:
  Producer p;
  TL_HANDLE tl = nullptr;
  void SetUp() override {
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  }
  template <typename T>
  T UrlInfo(int32_t command, INFO_DATATYPE expected) {
    T value{};
    INFO_DATATYPE type = 0;
    size_t size = sizeof value;
    EXPECT_EQ(p.GCGetPortURLInfo(tl, 0, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
    EXPECT_EQ(type, expected);
    return value;
  }
  std::string UrlText(int32_t command) {
    char text[256] = {};
    INFO_DATATYPE type = 0;
    size_t size = sizeof text;
    EXPECT_EQ(p.GCGetPortURLInfo(tl, 0, command, &type, text, &size), GC_ERR_SUCCESS);
    return text;
  }
  uint32_t ReadWord(uint64_t address) {
    uint32_t value = 0;
    size_t size = 4;
    EXPECT_EQ(p.GCReadPort(tl, address, &value, &size), GC_ERR_SUCCESS) << std::hex << address;
    return value;
  }
  std::string ReadString(uint64_t address, size_t length) {
    std::string bytes(length, '\0');
    size_t size = length;
    EXPECT_EQ(p.GCReadPort(tl, address, bytes.data(), &size), GC_ERR_SUCCESS);
    return bytes.c_str();
  }
};

TEST_F(GentlSystemPort, OneLocalUrlForTheEmbeddedDescription) {
  const std::string source = SourceDescription();
  ASSERT_FALSE(source.empty());
  uint32_t count = 0;
  ASSERT_EQ(p.GCGetNumPortURLs(tl, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  std::ostringstream url;
  url << "local:Corlis_TLPort_rev0.xml;468;" << std::hex << std::uppercase << source.size();
  EXPECT_EQ(UrlText(URL_INFO_URL), url.str());
  EXPECT_EQ(UrlText(URL_INFO_FILENAME), "Corlis_TLPort_rev0.xml");
  EXPECT_EQ(UrlInfo<uint64_t>(URL_INFO_FILE_REGISTER_ADDRESS, INFO_DATATYPE_UINT64), 0x468u);
  EXPECT_EQ(UrlInfo<uint64_t>(URL_INFO_FILE_SIZE, INFO_DATATYPE_UINT64), source.size());
  EXPECT_EQ(UrlInfo<int32_t>(URL_INFO_SCHEME, INFO_DATATYPE_INT32), URL_SCHEME_LOCAL);
  EXPECT_EQ(UrlInfo<int32_t>(URL_INFO_SCHEMA_VER_MAJOR, INFO_DATATYPE_INT32), 1);
  EXPECT_EQ(UrlInfo<int32_t>(URL_INFO_SCHEMA_VER_MINOR, INFO_DATATYPE_INT32), 1);
  EXPECT_EQ(UrlInfo<int32_t>(URL_INFO_FILE_VER_MAJOR, INFO_DATATYPE_INT32), 1);
  EXPECT_EQ(UrlInfo<int32_t>(URL_INFO_FILE_VER_MINOR, INFO_DATATYPE_INT32), 0);
  EXPECT_EQ(UrlInfo<int32_t>(URL_INFO_FILE_VER_SUBMINOR, INFO_DATATYPE_INT32), 0);
  uint8_t expected[20];
  SHA1(reinterpret_cast<const uint8_t*>(source.data()), source.size(), expected);
  uint8_t digest[20] = {};
  INFO_DATATYPE type = 0;
  size_t size = sizeof digest;
  ASSERT_EQ(p.GCGetPortURLInfo(tl, 0, URL_INFO_FILE_SHA1_HASH, &type, digest, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(0, std::memcmp(digest, expected, 20));

  size = sizeof digest;
  EXPECT_EQ(p.GCGetPortURLInfo(tl, 1, URL_INFO_URL, &type, digest, &size), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(p.LastError().second, "URL index 1 is out of bounds! URL count: 1.");

  // The text byte for byte, then zeros up to the next word.
  size_t padded = (source.size() + 3) / 4 * 4;
  std::string text(padded, '#');
  size = padded;
  ASSERT_EQ(p.GCReadPort(tl, 0x468, text.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, padded);
  EXPECT_EQ(text.substr(0, source.size()), source);
  EXPECT_EQ(text.substr(source.size()), std::string(padded - source.size(), '\0'));
  char byte = 'x';
  size = 1;
  EXPECT_EQ(p.GCWritePort(tl, 0x468, &byte, &size), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(p.LastError().second, ": Register at address 468 is not writeable.");
}

TEST_F(GentlSystemPort, ByteWiseAccess) {
  char two[2] = {};
  size_t size = 2;
  ASSERT_EQ(p.GCReadPort(tl, 1, two, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(std::string(two, 2), "AV");  // bytes 1 and 2 of "TAVREN ..."
  EXPECT_EQ(size, 2u);
  char six[6] = {};
  size = 6;
  ASSERT_EQ(p.GCReadPort(tl, 0, six, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(std::string(six, 6), "TAVREN");

  uint8_t bytes[8] = {};
  size = 8;  // the last register word, then none
  EXPECT_EQ(p.GCReadPort(tl, 0x444, bytes, &size), GC_ERR_INVALID_ADDRESS);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(p.LastError().second, ": Reading register at address 448 failed! Code: c000000e.");
  size = 0;
  EXPECT_EQ(p.GCReadPort(tl, 0, bytes, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError().second, "Buffer size is 0!");

  // One byte of a read-write register changes that byte only.
  uint32_t timeout = 0x11223344;
  size = 4;
  ASSERT_EQ(p.GCWritePort(tl, 0x350, &timeout, &size), GC_ERR_SUCCESS);
  uint8_t one = 0xAB;
  size = 1;
  ASSERT_EQ(p.GCWritePort(tl, 0x351, &one, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(ReadWord(0x350), 0x1122AB44u);
  // ... and of a write-only one fails, since the rest cannot be read.
  size = 1;
  EXPECT_EQ(p.GCWritePort(tl, 0x34D, &one, &size), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(p.LastError().second, ": Register at address 34c is not readable.");
  EXPECT_EQ(size, 0u);
}

TEST_F(GentlSystemPort, Registers) {
  EXPECT_EQ(ReadString(0x0, 64), "TAVREN GenICam Producer (U3VK)");
  EXPECT_EQ(ReadString(0xA0, 32), "1.8.2.1");
  EXPECT_EQ(ReadString(0xC0, 64), "tavren_u3vgentlk.cti");
  EXPECT_EQ(ReadString(0x424, 32), "n.a.");
  EXPECT_EQ(ReadWord(0x340), 4u);
  EXPECT_EQ(ReadWord(0x344), 1u);
  EXPECT_EQ(ReadWord(0x348), 5u);
  EXPECT_EQ(ReadWord(0x41C), 100u);
  EXPECT_EQ(ReadWord(0x444), 0u);
  for (uint64_t address : {0x448u, 0x44Cu, 0x450u, 0x454u, 0x458u, 0x45Cu, 0x460u, 0x464u}) {
    uint32_t value = 0;
    size_t size = 4;
    EXPECT_EQ(p.GCReadPort(tl, address, &value, &size), GC_ERR_INVALID_ADDRESS) << std::hex << address;
  }
  // InterfaceUpdateList: 2 does nothing; 1 runs the update.
  uint32_t count = 7;
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &count), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(p.LastError().second, "Module TAVREN GenICam Producer (U3VK) has not updated its child list yet!");
  uint32_t value = 2;
  size_t size = 4;
  ASSERT_EQ(p.GCWritePort(tl, 0x34C, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &count), GC_ERR_NOT_AVAILABLE);
  value = 1;
  ASSERT_EQ(p.GCWritePort(tl, 0x34C, &value, &size), GC_ERR_SUCCESS);
  ASSERT_EQ(p.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);  // the USB3 Vision interface, offered with or without the driver
  EXPECT_EQ(ReadString(0x35C, 64), "Corlis USB3 Vision Ifc");
  EXPECT_EQ(ReadString(0x39C, 128), "Corlis USB3 Vision");
  EXPECT_EQ(ReadWord(0x41C), 4u);
  // A selector equal to the count is refused and leaves the selected texts empty.
  value = ReadWord(0x354);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(p.GCWritePort(tl, 0x358, &value, &size), GC_ERR_INVALID_ADDRESS);
  EXPECT_EQ(ReadString(0x35C, 64), "");
  EXPECT_EQ(ReadWord(0x41C), 100u);

  // The second TLOpen is refused and the first handle stays valid.
  TL_HANDLE second = nullptr;
  EXPECT_EQ(p.TLOpen(&second), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.LastError().second, "Module TAVREN GenICam Producer (U3VK) is open already!");
  EXPECT_EQ(ReadWord(0x340), 4u);
}

// The stand-in's port over the producer's port functions.
class ProducerPort : public GenApi_3_2_TAVREN::IPort {
 public:
  ProducerPort(Producer& p, void* handle) : p_(p), handle_(handle) {}
  GenApi_3_2_TAVREN::EAccessMode GetAccessMode() const override { return GenApi_3_2_TAVREN::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    size_t size = static_cast<size_t>(length);
    if (p_.GCReadPort(handle_, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
      throw GenICam_3_2_TAVREN::AccessException("port read failed");
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    size_t size = static_cast<size_t>(length);
    if (p_.GCWritePort(handle_, static_cast<uint64_t>(address), buffer, &size) != GC_ERR_SUCCESS)
      throw GenICam_3_2_TAVREN::AccessException("port write failed");
  }

 private:
  Producer& p_;
  void* handle_;
};

TEST_F(GentlSystemPort, DescriptionExplainsTheRegisters) {
  const std::string source = SourceDescription();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(source.c_str())) << "not well-formed";
  auto root = doc.child("RegisterDescription");
  EXPECT_STREQ(root.attribute("ModelName").value(), "Corlis_GenTL_System");
  size_t registers = 0;
  for (auto node : root.select_nodes("//*[pPort]")) {
    auto element = node.node();
    ++registers;
    EXPECT_STREQ(element.child_value("pPort"), "TLPort") << element.attribute("Name").value();
    uint64_t address = std::stoull(element.child_value("Address"), nullptr, 0);
    uint64_t length = std::stoull(element.child_value("Length"), nullptr, 0);
    EXPECT_LE(address + length, 0x468u) << element.attribute("Name").value();
  }
  EXPECT_GT(registers, 20u);
  EXPECT_EQ(root.select_nodes("//Port").size(), 1u);

  using namespace GenApi_3_2_TAVREN;
  // The text as a consumer gets it: through the port, from the URL's address.
  std::string text(source.size(), '\0');
  size_t size = text.size();
  ASSERT_EQ(p.GCReadPort(tl, 0x468, text.data(), &size), GC_ERR_SUCCESS);
  CNodeMapRef map("System");
  map._LoadXMLFromString(text.c_str());
  ProducerPort port(p, tl);
  ASSERT_TRUE(map._Connect(&port, "TLPort"));
  CStringPtr id = map._GetNode("TLID");
  EXPECT_EQ(std::string(id->GetValue().c_str()), "TAVREN GenICam Producer (U3VK)");
  CIntegerPtr minor = map._GetNode("GenTLVersionMinor");
  EXPECT_EQ(minor->GetValue(), 5);
  CEnumerationPtr type = map._GetNode("InterfaceType");
  EXPECT_EQ(std::string(type->ToString().c_str()), "Unknown");
  EXPECT_EQ(type->GetIntValue(), 100);
  CEnumerationPtr tlType = map._GetNode("TLType");
  EXPECT_EQ(std::string(tlType->ToString().c_str()), "USB3Vision");
  CBooleanPtr driver = map._GetNode("HasDriverComponent");
  EXPECT_TRUE(driver->GetValue());  // the USB3 Vision kernel driver
}

}  // namespace
}  // namespace gentl_test
