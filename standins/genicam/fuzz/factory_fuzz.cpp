// libFuzzer target over the node-map factory: the first byte picks XML text or zipped
// XML, the rest is the description. A built node map is read through a small register space.
#include <cstdint>
#include <cstring>
#include <vector>

#include "GenApi/GenApi.h"

namespace {

using namespace GenApi_3_2_TAVREN;

class FuzzPort : public IPort {
public:
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    Check(address, length);
    if (length == 0) return;  // an empty register may come with no buffer
    std::memcpy(buffer, bytes_ + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    Check(address, length);
    if (length == 0) return;
    std::memcpy(bytes_ + address, buffer, static_cast<size_t>(length));
  }

private:
  static void Check(int64_t address, int64_t length) {
    if (address < 0 || length < 0 || address > static_cast<int64_t>(sizeof bytes_) ||
        length > static_cast<int64_t>(sizeof bytes_) - address)
      throw GenICam_3_2_TAVREN::OutOfRangeException("outside");
  }
  uint8_t bytes_[4096] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  EContentType type = (data[0] & 1) ? ContentType_ZippedXml : ContentType_Xml;
  try {
    CNodeMapFactory factory(type, data + 1, size - 1);
    CNodeMapRef ref;
    ref._Attach(factory.CreateNodeMap("Device"));
    FuzzPort port;
    ref->Connect(&port);
    NodeList_t nodes;
    ref->GetNodes(nodes);
    for (auto* n : nodes) {
      try {
        n->GetAccessMode();
        CValuePtr value(n);
        if (value.IsValid()) value->ToString();
        CIntegerPtr i(n);
        if (i.IsValid()) {
          i->GetMin();
          i->GetMax();
        }
      } catch (const GenICam_3_2_TAVREN::GenericException&) {
      }
    }
    ref->Poll(1000);
  } catch (const GenICam_3_2_TAVREN::GenericException&) {
  }
  return 0;
}
