#include "modules/local_port.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

#include "capi/last_error.h"
#include "resources/descriptions.h"

namespace VRN_GenTL {

using namespace GenTL;
using namespace VRN_LibUtil;

GC_ERROR StatusToGenTLError(NTSTATUS status) {
  switch (static_cast<uint32_t>(status)) {
    case 0: return GC_ERR_SUCCESS;
    case 0xC00000B5: return GC_ERR_TIMEOUT;
    case 0xC00000E9: return GC_ERR_IO;
    case 0xC0000120: return GC_ERR_ABORT;
    case 0xC00002A5: return GC_ERR_RESOURCE_IN_USE;
    case 0xC0000022: return GC_ERR_ACCESS_DENIED;
    case 0xC0000002: return GC_ERR_NOT_IMPLEMENTED;
    case 0xC0000008: return GC_ERR_INVALID_HANDLE;
    case 0xC000000D: return GC_ERR_INVALID_PARAMETER;
    case 0xC000000E: return GC_ERR_NOT_AVAILABLE;
    case 0xC0000017: return GC_ERR_OUT_OF_MEMORY;
    default: return GC_ERR_ERROR;
  }
}

namespace {

// A failing word of a port transfer, reported with its address.
GC_ERROR ReportWord(NTSTATUS status, uint64_t address, bool reading) {
  const char* verb = reading ? ": Reading register at address " : ": Writing to register at address ";
  switch (static_cast<uint32_t>(status)) {
    case 0xC000000E:
      return Fail(GC_ERR_INVALID_ADDRESS, verb, Hex{address}, " failed! Code: ", Hex{uint32_t(status)}, ".");
    case 0xC000000D:
      return Fail(StatusToGenTLError(status), ": Register at address ", Hex{address}, " not found.");
    case 0xC0000022:
      return Fail(StatusToGenTLError(status), ": Register at address ", Hex{address},
                  reading ? " is not readable." : " is not writeable.");
    default: return Fail(StatusToGenTLError(status), verb, Hex{address}, " failed! Code: ", Hex{uint32_t(status)}, ".");
  }
}

}  // namespace

GC_ERROR DeclareRegisters(const RegisterTable& table, GC_ERROR (*codeFor)(const char* name, NTSTATUS status)) {
  for (auto& [name, declare] : table) {
    const NTSTATUS status = declare();
    if (status < 0)
      return Fail(codeFor ? codeFor(name, status) : GC_ERR_CUSTOM_ID, "Initializing port failed at register '", name,
                  "'! Code: ", Hex{uint32_t(status)}, ".");
  }
  return GC_ERR_SUCCESS;
}

LocalPort::~LocalPort() {
  if (initialised) {
    LastErrorGuard guard;
    ReleasePort();
  }
}

GC_ERROR LocalPort::InitializePort() {
  if (initialised) return Fail(GC_ERR_RESOURCE_IN_USE, "Module port is initialized already!");
  GC_ERROR result = InitRegisters();
  if (result < 0) return result;
  if (HasDescription()) {
    result = LoadDescription(GetDescriptionResourceId(), GetDescriptionAddress());
    if (result < 0) return result;
    Lock guard(lock);
    UpdateUrlList();
  }
  initialised = true;
  return result;
}

GC_ERROR LocalPort::ReleasePort() {
  if (!initialised) return Fail(GC_ERR_NOT_AVAILABLE, "Module port is not initialized!");
  ReleaseRegisters();
  Clear();
  descriptionAddress_ = 0;
  descriptionSize_ = 0;
  descriptionRevision_ = 0;
  schemaMajor_ = schemaMinor_ = 0;
  fileMajor_ = fileMinor_ = fileSubminor_ = 0;
  {
    Lock guard(lock);
    urls.clear();
  }
  descriptionFileName_.clear();
  initialised = false;
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::LoadDescription(uint16_t resourceId, uint64_t address) {
  const char* prefix = "Adding XML data to module register map failed! ";
  if (address % 4 != 0)
    return Fail(GC_ERR_CUSTOM_ID, prefix, "Register address ", Hex{address}, " is not 4-byte aligned.");
  const EmbeddedDescription* description = FindDescription(resourceId);
  if (!description) return Fail(GC_ERR_CUSTOM_ID, prefix, "XML file resource not found.");
  descriptionAddress_ = address;
  descriptionSize_ = static_cast<uint32_t>(description->size);
  descriptionRevision_ = 0;
  schemaMajor_ = 1;
  schemaMinor_ = 1;
  fileMajor_ = 1;
  fileMinor_ = 0;
  fileSubminor_ = 0;
  const uint8_t* text = description->data;
  uint64_t padded = (uint64_t{descriptionSize_} + 3) / 4 * 4;
  std::vector<uint8_t> copy;
  if (padded != descriptionSize_) {
    try {
      copy.assign(padded, 0);
    } catch (const std::bad_alloc& e) {
      return Fail(GC_ERR_OUT_OF_MEMORY, prefix, "No memory for XML file data. Code: ", e.what(), ".");
    }
    std::memcpy(copy.data(), text, descriptionSize_);
    text = copy.data();
  }
  NTSTATUS status = AddBlockRegister(address, kAccessRead, text, padded, nullptr, nullptr, nullptr);
  if (status < 0) return Fail(GC_ERR_CUSTOM_ID, prefix, "Code: ", Hex{uint32_t(status)}, ".");
  SHA1(description->data, descriptionSize_, descriptionSha1_);
  return GC_ERR_SUCCESS;
}

void LocalPort::UpdateUrlList() {
  if (!urls.empty()) return;
  std::ostringstream url;
  descriptionFileName_ = "Corlis_" + GetPortName() + "_rev" + std::to_string(descriptionRevision_) + ".xml";
  url << "local:" << descriptionFileName_ << ';' << std::hex << descriptionAddress_ << ';' << std::uppercase
      << descriptionSize_;
  urls.push_back(url.str());
}

GC_ERROR LocalPort::UrlInfoCheck(uint32_t index) {
  if (!initialised) return Fail(GC_ERR_INVALID_HANDLE, "Module port is not initialized!");
  if (!HasDescription()) return Fail(GC_ERR_NOT_AVAILABLE, "Module port does not provide an xml file!");
  if (index != 0)
    return Fail(GC_ERR_INVALID_INDEX, "URL index ", index, " is out of bounds! Only one URL (index 0) is implemented.");
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::GetUrlSchemaVersion(uint32_t index, uint32_t& major, uint32_t& minor) {
  if (GC_ERROR r = UrlInfoCheck(index); r < 0) return r;
  major = schemaMajor_;
  minor = schemaMinor_;
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::GetUrlFileVersion(uint32_t index, uint32_t& major, uint32_t& minor, uint32_t& subminor) {
  if (GC_ERROR r = UrlInfoCheck(index); r < 0) return r;
  major = fileMajor_;
  minor = fileMinor_;
  subminor = fileSubminor_;
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::GetUrlSha1Hash(uint32_t index, uint8_t (&digest)[20]) {
  if (GC_ERROR r = UrlInfoCheck(index); r < 0) return r;
  std::memcpy(digest, descriptionSha1_, sizeof digest);
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::GetUrlFileAddress(uint32_t index, uint64_t& address) {
  if (GC_ERROR r = UrlInfoCheck(index); r < 0) return r;
  address = descriptionAddress_;
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::GetUrlFileSize(uint32_t index, uint64_t& size) {
  if (GC_ERROR r = UrlInfoCheck(index); r < 0) return r;
  size = descriptionSize_;
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::GetUrlScheme(uint32_t index, uint32_t& scheme) {
  if (GC_ERROR r = UrlInfoCheck(index); r < 0) return r;
  scheme = URL_SCHEME_LOCAL;
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::GetUrlFileName(uint32_t index, std::string& name) {
  if (GC_ERROR r = UrlInfoCheck(index); r < 0) return r;
  name = descriptionFileName_;
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::TransferCheck(bool reading, uint64_t address, const void* pBuffer, size_t* piSize) {
  auto refuse = [&](GC_ERROR code, const char* text) {
    if (piSize) *piSize = 0;
    return Fail(code, text);
  };
  if (!initialised) return refuse(GC_ERR_INVALID_HANDLE, "Module port is not initialized!");
  GC_ERROR access = reading ? Port::Read(address, const_cast<void*>(pBuffer), piSize)
                            : Port::Write(address, pBuffer, piSize);
  if (access < 0) {
    if (piSize) *piSize = 0;
    return access;
  }
  if (!pBuffer) return refuse(GC_ERR_INVALID_PARAMETER, "Buffer pointer is NULL!");
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Size pointer is NULL!");
  if (*piSize == 0) return refuse(GC_ERR_INVALID_PARAMETER, "Buffer size is 0!");
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::Read(uint64_t address, void* pBuffer, size_t* piSize) {
  // The module's lock before the map's, the order the module's own
  // operations take them in, so a write callback that reaches into the module
  // cannot deadlock against them.
  Lock guard(lock);
  if (GC_ERROR r = TransferCheck(true, address, pBuffer, piSize); r < 0) return r;
  auto* out = static_cast<uint8_t*>(pBuffer);
  const uint64_t end = address + *piSize;
  uint64_t done = 0;
  for (uint64_t word = address & ~uint64_t{3}; word < end; word += 4) {
    uint32_t value = 0;
    NTSTATUS status = RegisterMap::Read(word, value);
    if (status < 0) {
      *piSize = done;
      return ReportWord(status, word, true);
    }
    for (uint64_t byte = std::max(word, address); byte < std::min(word + 4, end); ++byte, ++done)
      out[byte - address] = uint8_t(value >> (8 * (byte - word)));
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR LocalPort::Write(uint64_t address, const void* pBuffer, size_t* piSize) {
  Lock guard(lock);
  if (GC_ERROR r = TransferCheck(false, address, pBuffer, piSize); r < 0) return r;
  const auto* in = static_cast<const uint8_t*>(pBuffer);
  const uint64_t end = address + *piSize;
  uint64_t done = 0;
  for (uint64_t word = address & ~uint64_t{3}; word < end; word += 4) {
    uint64_t first = std::max(word, address), last = std::min(word + 4, end);
    uint32_t value = 0;
    if (first != word || last != word + 4) {  // partly covered: keep the other bytes
      NTSTATUS status = RegisterMap::Read(word, value);
      if (status < 0) {
        *piSize = done;
        return ReportWord(status, word, true);
      }
    }
    for (uint64_t byte = first; byte < last; ++byte) {
      uint32_t shift = uint32_t(8 * (byte - word));
      value = (value & ~(uint32_t{0xFF} << shift)) | uint32_t(in[byte - address]) << shift;
    }
    NTSTATUS status = RegisterMap::Write(word, value);
    if (status < 0) {
      *piSize = done;
      return ReportWord(status, word, false);
    }
    done += last - first;
  }
  return GC_ERR_SUCCESS;
}

}  // namespace VRN_GenTL
