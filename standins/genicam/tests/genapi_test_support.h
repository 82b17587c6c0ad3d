// Helpers shared by the stand-in's tests: a register space behind a port, and loading.
#pragma once

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <zip.h>

#include "GenApi/GenApi.h"

namespace genapi_test {

using namespace GenApi_3_2_TAVREN;

struct Access {
  bool write;
  int64_t address, length;
};

class MemoryPort : public IPort {
public:
  explicit MemoryPort(size_t size = 0x10000) : bytes(size, 0) {}
  EAccessMode GetAccessMode() const override { return mode; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    log.push_back({false, address, length});
    if (failRead) failRead();
    if (address < 0 || length < 0 || static_cast<size_t>(address + length) > bytes.size())
      throw GenICam_3_2_TAVREN::OutOfRangeException("outside the register space");
    std::memcpy(buffer, bytes.data() + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    log.push_back({true, address, length});
    if (failWrite) failWrite(address);
    if (address < 0 || length < 0 || static_cast<size_t>(address + length) > bytes.size())
      throw GenICam_3_2_TAVREN::OutOfRangeException("outside the register space");
    std::memcpy(bytes.data() + address, buffer, static_cast<size_t>(length));
  }
  size_t Reads() const {
    size_t n = 0;
    for (auto& a : log) n += !a.write;
    return n;
  }
  std::vector<uint8_t> bytes;
  std::vector<Access> log;
  EAccessMode mode = RW;
  std::function<void()> failRead;
  // Called before each write with its address; may throw as a port does.
  std::function<void(int64_t)> failWrite;
};

inline std::string DataPath(const std::string& name) { return std::string(GENAPI_TEST_DATA) + "/" + name; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Text as XML character data.
inline std::string XmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else if (c == '&') escaped += "&amp;";
    else escaped += c;
  }
  return escaped;
}

// A node map from XML text, connected to `port` under "Device".
inline void Load(CNodeMapRef& ref, const std::string& xml, IPort* port) {
  ref._LoadXMLFromString(xml.c_str());
  if (port && !ref->Connect(port, "Device")) throw std::runtime_error("no port named Device");
}

inline std::vector<std::string> NodeNames(INodeMap* map) {
  NodeList_t nodes;
  map->GetNodes(nodes);
  std::vector<std::string> names;
  for (auto* n : nodes) names.push_back(n->GetName().str());
  return names;
}

// Zipped bytes holding one member.
inline std::vector<uint8_t> Zip(const std::string& member, const std::string& text) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(archive);
  zip_t* z = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
  zip_source_t* file = zip_source_buffer_create(text.data(), text.size(), 0, &error);
  zip_file_add(z, member.c_str(), file, ZIP_FL_OVERWRITE);
  zip_close(z);
  zip_source_open(archive);
  zip_source_seek(archive, 0, SEEK_END);
  std::vector<uint8_t> bytes(static_cast<size_t>(zip_source_tell(archive)));
  zip_source_seek(archive, 0, SEEK_SET);
  zip_source_read(archive, bytes.data(), bytes.size());
  zip_source_close(archive);
  zip_source_free(archive);
  zip_error_fini(&error);
  return bytes;
}

// One description loaded three ways: from its file, as text and zipped.
struct ThreeWays {
  CNodeMapRef file, text, zip;
  ThreeWays(const std::string& path, const std::string& xml) {
    file._Attach(CNodeMapFactory(ContentType_Xml, path.c_str()).CreateNodeMap("Device"));
    text._Attach(CNodeMapFactory(ContentType_Xml, xml.data(), xml.size()).CreateNodeMap("Device"));
    auto zipped = Zip("Mock.xml", xml);
    zip._Attach(CNodeMapFactory(ContentType_ZippedXml, zipped.data(), zipped.size()).CreateNodeMap("Device"));
  }
};

}  // namespace genapi_test
