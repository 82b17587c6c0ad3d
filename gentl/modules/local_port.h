#pragma once
// The port of a module whose registers the producer keeps itself: the
// module's registers and its GenICam description in one register map, one
// local URL, byte-wise access over the words.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "libutil/register_map.h"
#include "modules/port.h"

namespace VRN_GenTL {

class LocalPort : public Port, protected VRN_LibUtil::RegisterMap {
 public:
  LocalPort() : VRN_LibUtil::RegisterMap(100) {}
  ~LocalPort() override;

  GC_ERROR InitializePort();
  GC_ERROR ReleasePort();
  GC_ERROR LoadDescription(uint16_t resourceId, uint64_t address);

  GC_ERROR Read(uint64_t address, void* pBuffer, size_t* piSize) override;
  GC_ERROR Write(uint64_t address, const void* pBuffer, size_t* piSize) override;
  bool HasDescription() override { return GetDescriptionResourceId() != 0; }
  void UpdateUrlList() override;
  GC_ERROR GetUrlSchemaVersion(uint32_t index, uint32_t& major, uint32_t& minor) override;
  GC_ERROR GetUrlFileVersion(uint32_t index, uint32_t& major, uint32_t& minor, uint32_t& subminor) override;
  GC_ERROR GetUrlSha1Hash(uint32_t index, uint8_t (&digest)[20]) override;
  GC_ERROR GetUrlFileAddress(uint32_t index, uint64_t& address) override;
  GC_ERROR GetUrlFileSize(uint32_t index, uint64_t& size) override;
  GC_ERROR GetUrlScheme(uint32_t index, uint32_t& scheme) override;
  GC_ERROR GetUrlFileName(uint32_t index, std::string& name) override;

  bool PortInitialised() const { return initialised; }

 protected:
  virtual GC_ERROR InitRegisters() = 0;
  virtual void ReleaseRegisters() {}
  virtual uint16_t GetDescriptionResourceId() { return 0; }
  virtual uint64_t GetDescriptionAddress() { return 0; }

  // The module's own view of its registers.
  VRN_LibUtil::RegisterMap& Registers() { return *this; }

 private:
  GC_ERROR UrlInfoCheck(uint32_t index);
  // The checks before a transfer; sets the size to 0 when it refuses.
  GC_ERROR TransferCheck(bool reading, uint64_t address, const void* pBuffer, size_t* piSize);

  uint64_t descriptionAddress_ = 0;
  uint32_t descriptionSize_ = 0;
  uint32_t descriptionRevision_ = 0;
  uint32_t schemaMajor_ = 0, schemaMinor_ = 0;
  uint32_t fileMajor_ = 0, fileMinor_ = 0, fileSubminor_ = 0;
  std::string descriptionFileName_;
  uint8_t descriptionSha1_[20] = {};
};

// A module's registers in declaration order, each with the name its failure names.
using RegisterTable = std::vector<std::pair<const char*, std::function<VRN_LibUtil::NTSTATUS()>>>;
// Declares in order; the first failure stops with "Initializing port failed at
// register '<name>'! Code: <status>." and the code `codeFor` gives (-10000 without it).
GC_ERROR DeclareRegisters(const RegisterTable& table,
                          GC_ERROR (*codeFor)(const char* name, VRN_LibUtil::NTSTATUS status) = nullptr);

// The status a register write callback returns for a GenTL code.
VRN_LibUtil::NTSTATUS GenTLErrorToStatus(GC_ERROR code);

// NTSTATUS of a register or kernel request -> GenTL code.
GC_ERROR StatusToGenTLError(VRN_LibUtil::NTSTATUS status);

}  // namespace VRN_GenTL
