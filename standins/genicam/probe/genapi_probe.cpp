// genapi-probe: loads a GenICam description over a zeroed register space and runs
// commands against its node map, for checking descriptions by hand and in tests.
//   genapi-probe [--zip] <description> [--port <name>] [--regs <image>] [--trace] <command>...
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "GenApi/GenApi.h"
#include "platform/regular_file.h"

using namespace GenApi_3_2_TAVREN;
using GenICam_3_2_TAVREN::GenericException;
using GenICam_3_2_TAVREN::InvalidArgumentException;
using GenICam_3_2_TAVREN::OutOfRangeException;

namespace {

constexpr size_t kRegisterSpace = 1 << 20;

class MemoryPort : public IPort {
public:
  explicit MemoryPort(bool trace) : bytes_(kRegisterSpace, 0), trace_(trace) {}
  EAccessMode GetAccessMode() const override { return RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    if (trace_) std::printf("read 0x%" PRIx64 " %" PRId64 "\n", address, length);
    Check(address, length);
    std::memcpy(buffer, bytes_.data() + address, static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    if (trace_) std::printf("write 0x%" PRIx64 " %" PRId64 "\n", address, length);
    Check(address, length);
    std::memcpy(bytes_.data() + address, buffer, static_cast<size_t>(length));
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

private:
  void Check(int64_t address, int64_t length) const {
    if (address < 0 || length < 0 || static_cast<uint64_t>(address) + static_cast<uint64_t>(length) > bytes_.size())
      throw OutOfRangeException("register access outside the 1 MiB register space");
  }
  std::vector<uint8_t> bytes_;
  bool trace_;
};

const char* TypeName(EInterfaceType t) {
  switch (t) {
    case intfIValue: return "IValue";
    case intfIBase: return "IBase";
    case intfIInteger: return "IInteger";
    case intfIBoolean: return "IBoolean";
    case intfICommand: return "ICommand";
    case intfIFloat: return "IFloat";
    case intfIString: return "IString";
    case intfIRegister: return "IRegister";
    case intfICategory: return "ICategory";
    case intfIEnumeration: return "IEnumeration";
    case intfIEnumEntry: return "IEnumEntry";
    case intfIPort: return "IPort";
  }
  return "?";
}

std::string FloatText(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

INode* Need(INodeMap* map, const std::string& name) {
  INode* node = map->GetNode(name.c_str());
  if (!node) throw InvalidArgumentException("no node named '" + name + "'");
  return node;
}

std::string ValueText(INode* node, bool ignoreCache) {
  switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger: return std::to_string(CIntegerPtr(node)->GetValue(false, ignoreCache));
    case intfIFloat: return FloatText(CFloatPtr(node)->GetValue(false, ignoreCache));
    case intfIBoolean: return CBooleanPtr(node)->GetValue(false, ignoreCache) ? "1" : "0";
    case intfICommand: return CCommandPtr(node)->IsDone() ? "1" : "0";
    default: {
      CValuePtr value(node);
      return value->ToString(false, ignoreCache).str();
    }
  }
}

void SetText(INode* node, const std::string& text) {
  switch (node->GetPrincipalInterfaceType()) {
    case intfIInteger: {
      char* end = nullptr;
      long long v = std::strtoll(text.c_str(), &end, 0);
      if (text.empty() || *end) throw InvalidArgumentException("'" + text + "' is not an integer");
      CIntegerPtr(node)->SetValue(v);
      break;
    }
    case intfIFloat: {
      char* end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      if (text.empty() || *end) throw InvalidArgumentException("'" + text + "' is not a number");
      CFloatPtr(node)->SetValue(v);
      break;
    }
    default: CValuePtr(node)->FromString(text.c_str());
  }
}

void Info(INode* node) {
  std::string line = node->GetName().str() + " type=" + TypeName(node->GetPrincipalInterfaceType()) +
                     " access=" + AccessModeName(node->GetAccessMode());
  if (node->GetPrincipalInterfaceType() == intfIInteger) {
    CIntegerPtr p(node);
    line += " min=" + std::to_string(p->GetMin()) + " max=" + std::to_string(p->GetMax()) +
            " inc=" + std::to_string(p->GetInc());
  } else if (node->GetPrincipalInterfaceType() == intfIFloat) {
    CFloatPtr p(node);
    line += " min=" + FloatText(p->GetMin()) + " max=" + FloatText(p->GetMax()) + " inc=" + FloatText(p->GetInc());
  } else if (node->GetPrincipalInterfaceType() == intfIEnumeration) {
    StringList_t symbolics;
    CEnumerationPtr(node)->GetSymbolics(symbolics);
    line += " entries=";
    for (size_t i = 0; i < symbolics.size(); ++i) line += (i ? "," : "") + symbolics[i].str();
  }
  CSelectorPtr selector(node);
  if (selector && selector->IsSelector()) {
    FeatureList_t selected;
    selector->GetSelectedFeatures(selected);
    line += " selected=";
    for (size_t i = 0; i < selected.size(); ++i) line += (i ? "," : "") + selected[i]->GetNode()->GetName().str();
  }
  std::printf("%s\n", line.c_str());
}

struct Watcher {
  void Fired(INode* node) { std::printf("fired %s\n", node->GetName().c_str()); }
};

// The whole text as a number of the given base, or InvalidArgumentException.
uint64_t Number(const std::string& text, int base, const char* what) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (text.empty() || text[0] == '-' || text[0] == '+' || errno != 0 || *end != '\0')
    throw InvalidArgumentException(std::string("bad ") + what + " '" + text + "'");
  return v;
}

int Usage() {
  std::fprintf(stderr,
               "usage: genapi-probe [--zip] <description> [--port <name>] [--regs <image>] [--trace] <command>...\n"
               "commands: nodes | get N | uget N | set N V | exec N | info N | dump ADDR LEN | watch N |\n"
               "          poll MS | invalidate\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool zip = false, trace = false;
  std::string description, portName = "Device", image;
  std::vector<std::string> commands;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--zip") zip = true;
    else if (a == "--trace") trace = true;
    else if (a == "--port" && i + 1 < argc) portName = argv[++i];
    else if (a == "--regs" && i + 1 < argc) image = argv[++i];
    else if (description.empty() && a.rfind("--", 0) == 0) {
      std::fprintf(stderr, "genapi-probe: unknown option %s\n", a.c_str());
      return Usage();
    } else if (description.empty()) description = a;
    else commands.push_back(a);
  }
  if (description.empty()) return Usage();

  // The register image is read before anything else, and only a regular file:
  // a FIFO, a device or a folder would stall or flood the probe. A longer
  // file gives its first 1 MiB, the register space.
  std::string imageBytes;
  if (!image.empty()) {
    const platform::FileRead read = platform::readRegularFilePrefix(image, kRegisterSpace, &imageBytes);
    if (read != platform::FileRead::Read) {
      std::fprintf(stderr, "genapi-probe: cannot read the register image '%s' (%s)\n", image.c_str(),
                   read == platform::FileRead::Missing ? "no such file" : "not a readable regular file");
      return Usage();
    }
  }
  MemoryPort port(trace);
  std::memcpy(port.Bytes().data(), imageBytes.data(), std::min(imageBytes.size(), kRegisterSpace));

  CNodeMapRef ref;
  try {
    CNodeMapFactory factory(zip ? ContentType_ZippedXml : ContentType_Xml, description.c_str());
    ref._Attach(factory.CreateNodeMap("Device"));
    if (!ref->Connect(&port, portName.c_str())) {
      std::printf("error RuntimeException: the description has no port named '%s'\n", portName.c_str());
      return 1;
    }
  } catch (const GenericException& e) {
    std::printf("error %s: %s\n", e.GetKind(), e.what());
    return 1;
  }

  INodeMap* map = ref._Ptr();
  Watcher watcher;
  for (size_t i = 0; i < commands.size(); ++i) {
    const std::string& c = commands[i];
    auto arg = [&](const char* what) -> std::string {
      if (i + 1 >= commands.size()) throw InvalidArgumentException(c + " needs " + what);
      return commands[++i];
    };
    try {
      if (c == "nodes") {
        NodeList_t nodes;
        map->GetNodes(nodes);
        for (auto* n : nodes) std::printf("%s %s\n", n->GetName().c_str(), TypeName(n->GetPrincipalInterfaceType()));
      } else if (c == "get" || c == "uget") {
        std::string name = arg("a node name");
        std::string value = ValueText(Need(map, name), c == "uget");
        std::printf("%s = %s\n", name.c_str(), value.c_str());
      } else if (c == "set") {
        std::string name = arg("a node name");
        SetText(Need(map, name), arg("a value"));
      } else if (c == "exec") {
        CCommandPtr(Need(map, arg("a node name")))->Execute();
      } else if (c == "info") {
        Info(Need(map, arg("a node name")));
      } else if (c == "dump") {
        std::string a = arg("an address"), l = arg("a length");
        const uint64_t address = Number(a, 16, "address");
        const uint64_t length = Number(l, 0, "length");
        if (address > kRegisterSpace || length > kRegisterSpace - address)
          throw OutOfRangeException("dump outside the 1 MiB register space");
        std::string line;
        char hex[4];
        for (uint64_t k = 0; k < length; ++k) {
          std::snprintf(hex, sizeof hex, k ? " %02x" : "%02x", port.Bytes()[address + k]);
          line += hex;
        }
        std::printf("%s\n", line.c_str());
      } else if (c == "watch") {
        Register(Need(map, arg("a node name")), watcher, &Watcher::Fired, cbPostInsideLock);
      } else if (c == "poll") {
        const uint64_t ms = Number(arg("milliseconds"), 10, "number of milliseconds");
        if (ms > INT64_MAX) throw OutOfRangeException("poll too long");
        map->Poll(static_cast<int64_t>(ms));
      } else if (c == "invalidate") {
        map->InvalidateNodes();
      } else {
        throw InvalidArgumentException("unknown command '" + c + "'");
      }
    } catch (const GenericException& e) {
      std::printf("error %s: %s\n", e.GetKind(), e.what());
    }
    std::fflush(stdout);
  }
  return 0;
}
