#pragma once
// Writes the camera's GenICam description: one value node over one register
// per feature, listed in the Root category, and remembers each register's
// feature so that the camera can name what the host writes.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace u3vsim {

struct NamedRegister {
  enum Kind { integer, floating, enumeration, boolean, command, text } kind;
  std::string name;
  std::vector<std::pair<std::string, std::uint32_t>> entries;  // of an enumeration
};

class XmlWriter {
 public:
  using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

  // Registers whose value the camera changes on its own are read anew each time.
  explicit XmlWriter(bool volatileRegisters) : noCache_(volatileRegisters ? "<Cachable>NoCache</Cachable>" : "") {}

  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char line[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    body_ += line;
  }
  void feature(const char* name) { root_.push_back(name); }

  void intReg(const char* name, std::uint64_t address, unsigned length, const char* access, const char* extra = "") {
    feature(name);
    add("<Integer Name=\"%s\" NameSpace=\"Standard\">%s<pValue>%sReg</pValue></Integer>\n", name, extra, name);
    reg("IntReg", name, address, length, access, "<Sign>Unsigned</Sign>");
    named(address, NamedRegister::integer, name);
  }
  void floatReg(const char* name, std::uint64_t address, const char* access, const char* extra = "") {
    feature(name);
    add("<Float Name=\"%s\" NameSpace=\"Standard\">%s<pValue>%sReg</pValue></Float>\n", name, extra, name);
    reg("FloatReg", name, address, 8, access, "");
    named(address, NamedRegister::floating, name);
  }
  void command(const char* name, std::uint64_t address) {
    feature(name);
    add("<Command Name=\"%s\" NameSpace=\"Standard\"><pValue>%sReg</pValue><CommandValue>1</CommandValue></Command>\n",
        name, name);
    reg("IntReg", name, address, 4, "WO", "<Sign>Unsigned</Sign>");
    named(address, NamedRegister::command, name);
  }
  void enumReg(const char* name, std::uint64_t address, const Entries& entries, const char* access = "RW",
               const char* extra = "") {
    feature(name);
    add("<Enumeration Name=\"%s\" NameSpace=\"Standard\">%s\n", name, extra);
    for (const auto& [entry, value] : entries)
      add("  <EnumEntry Name=\"%s\" NameSpace=\"Standard\"><Value>0x%08X</Value></EnumEntry>\n", entry.c_str(), value);
    add("  <pValue>%sReg</pValue></Enumeration>\n", name);
    reg("IntReg", name, address, 4, access, "<Sign>Unsigned</Sign>");
    named(address, NamedRegister::enumeration, name, entries);
  }
  void boolReg(const char* name, std::uint64_t address) {
    feature(name);
    add("<Boolean Name=\"%s\" NameSpace=\"Standard\"><pValue>%sReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue>"
        "</Boolean>\n",
        name, name);
    reg("IntReg", name, address, 4, "RW", "<Sign>Unsigned</Sign>");
    named(address, NamedRegister::boolean, name);
  }
  void stringReg(const char* name, std::uint64_t address, unsigned length, const char* access) {
    feature(name);
    add("<StringReg Name=\"%s\" NameSpace=\"Standard\"><Address>0x%llX</Address><Length>%u</Length>"
        "<AccessMode>%s</AccessMode><pPort>Device</pPort></StringReg>\n",
        name, static_cast<unsigned long long>(address), length, access);
    named(address, NamedRegister::text, name);
  }
  // A register of an integer, float or enumeration feature that one more name also reaches.
  void alias(std::uint64_t address, const std::string& name) { named_[address].name = name; }

  std::string text(const std::string& head) const {
    std::string x = head + "<Category Name=\"Root\" NameSpace=\"Standard\">\n";
    for (const auto& n : root_) x += "  <pFeature>" + n + "</pFeature>\n";
    return x + "</Category>\n" + body_ + "<Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
  }
  const std::map<std::uint64_t, NamedRegister>& registers() const { return named_; }

  void reg(const char* kind, const char* name, std::uint64_t address, unsigned length, const char* access,
           const char* sign, const char* extra = "") {
    add("<%s Name=\"%sReg\"><Address>0x%llX</Address>%s<Length>%u</Length><AccessMode>%s</AccessMode>%s"
        "<pPort>Device</pPort>%s<Endianess>LittleEndian</Endianess></%s>\n",
        kind, name, static_cast<unsigned long long>(address), extra, length, access, noCache_, sign, kind);
  }
  void named(std::uint64_t address, NamedRegister::Kind kind, const std::string& name, const Entries& entries = {}) {
    named_[address] = NamedRegister{kind, name, entries};
  }

 private:
  const char* noCache_;
  std::vector<std::string> root_;
  std::string body_;
  std::map<std::uint64_t, NamedRegister> named_;
};

}  // namespace u3vsim
