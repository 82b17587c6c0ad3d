#pragma once
// Base of every GenTL port: access checks, the stacked loops, the PORT_INFO
// answers, the URL list and the URL_INFO answers. The transfer, the identity
// texts and the URL contents belong to the derived ports; the default URL
// operations take a URL text apart.

#include <string>
#include <vector>

#include "modules/event.h"

namespace VRN_GenTL {

class Port : public EventSource {
 public:
  virtual GC_ERROR Read(uint64_t address, void* pBuffer, size_t* piSize);
  virtual GC_ERROR Write(uint64_t address, const void* pBuffer, size_t* piSize);
  virtual bool IsReadable() { return true; }
  virtual bool IsWritable() { return true; }
  virtual GC_ERROR GetPortInfo(int32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  virtual GC_ERROR GetNumUrls(uint32_t* piCount);
  virtual GC_ERROR GetUrls(char* sText, size_t* piSize);
  virtual GC_ERROR GetUrlInfo(uint32_t index, int32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  virtual std::string GetPortID() = 0;
  virtual std::string GetPortVendor() = 0;
  virtual std::string GetPortModel() = 0;
  virtual std::string GetPortTLType() = 0;
  virtual std::string GetPortModule() = 0;
  virtual std::string GetPortVersion() = 0;
  virtual std::string GetPortName() = 0;
  virtual bool HasDescription() { return false; }
  virtual void UpdateUrlList() { urls.clear(); }
  virtual GC_ERROR GetUrlSchemaVersion(uint32_t index, uint32_t& major, uint32_t& minor);
  virtual GC_ERROR GetUrlFileVersion(uint32_t index, uint32_t& major, uint32_t& minor, uint32_t& subminor);
  virtual GC_ERROR GetUrlSha1Hash(uint32_t index, uint8_t (&digest)[20]);
  virtual GC_ERROR GetUrlFileAddress(uint32_t index, uint64_t& address);
  virtual GC_ERROR GetUrlFileSize(uint32_t index, uint64_t& size);
  virtual GC_ERROR GetUrlScheme(uint32_t index, uint32_t& scheme);
  virtual GC_ERROR GetUrlFileName(uint32_t index, std::string& name);

  GC_ERROR ReadStacked(GenTL::PORT_REGISTER_STACK_ENTRY* entries, size_t* piCount);
  GC_ERROR WriteStacked(GenTL::PORT_REGISTER_STACK_ENTRY* entries, size_t* piCount);

 protected:
  bool initialised = false;
  // Refreshed and read under the object's lock, so concurrent URL queries on
  // one port do not tear it.
  std::vector<std::string> urls;

 private:
  // The URL at index, after a refresh; -1017 when there is none.
  GC_ERROR UrlAt(uint32_t index, std::string& url);
  // The file address (section 1) or size (section 2) of a URL.
  GC_ERROR UrlNumber(uint32_t index, size_t section, const char* name, uint64_t& value);
};

// Cuts at every separator and keeps every piece: n separators give n + 1 pieces.
std::vector<std::string> SplitString(const std::string& text, char separator);

// Text-to-integer conversions that report the failure reasons the URL texts
// carry, without depending on the library's own exception texts.
bool ParseUnsigned64(const std::string& text, int base, uint64_t& value, std::string& reason);
bool ParseSigned32(const std::string& text, int32_t& value, std::string& reason);

}  // namespace VRN_GenTL
