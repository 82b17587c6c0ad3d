// Helpers shared by the stand-in's tests: a register space behind a port, and loading.
#pragma once

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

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
};

inline std::string DataPath(const std::string& name) { return std::string(GENAPI_TEST_DATA) + "/" + name; }

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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

}  // namespace genapi_test
