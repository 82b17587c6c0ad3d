#include "modules/port.h"

#include <cctype>
#include <cstring>

#include "capi/last_error.h"
#include "capi/producer_info.h"

namespace VRN_GenTL {

using namespace GenTL;
using VRN_LibUtil::Lock;

std::vector<std::string> SplitString(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The standard conversion's rules: leading white space, a sign, "0x" before
// hexadecimal digits; reading stops at the first character that is no digit.
// False with "invalid" when there is no digit, "range" when it overflows.
bool Convert(const std::string& text, int base, bool& negative, uint64_t& magnitude, const char*& failure) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (base == 16 && i + 2 < text.size() + 1 && i + 1 < text.size() && text[i] == '0' &&
      (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() && DigitValue(text[i + 2]) < 16)
    i += 2;
  magnitude = 0;
  bool any = false, overflow = false;
  for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
    any = true;
    uint64_t digit = DigitValue(text[i]);
    if (magnitude > (~uint64_t{0} - digit) / base) overflow = true;
    magnitude = magnitude * base + digit;
  }
  if (!any) failure = "invalid";
  else if (overflow) failure = "range";
  else failure = nullptr;
  return failure == nullptr;
}

}  // namespace

bool ParseUnsigned64(const std::string& text, int base, uint64_t& value, std::string& reason) {
  bool negative;
  uint64_t magnitude;
  const char* failure;
  if (!Convert(text, base, negative, magnitude, failure)) {
    reason = std::string(failure) == "invalid" ? "invalid stoull argument" : "stoull argument out of range";
    return false;
  }
  value = negative ? uint64_t{0} - magnitude : magnitude;
  return true;
}

bool ParseSigned32(const std::string& text, int32_t& value, std::string& reason) {
  bool negative;
  uint64_t magnitude;
  const char* failure;
  bool ok = Convert(text, 10, negative, magnitude, failure);
  if (ok && magnitude > (negative ? uint64_t{2147483648u} : uint64_t{2147483647u})) {
    ok = false;
    failure = "range";
  }
  if (!ok) {
    reason = std::string(failure) == "invalid" ? "invalid stoi argument" : "stoi argument out of range";
    return false;
  }
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
  return true;
}

GC_ERROR Port::Read(uint64_t, void*, size_t*) {
  if (!IsReadable()) return Fail(GC_ERR_ACCESS_DENIED, "Port read access denied!");
  return GC_ERR_SUCCESS;
}

GC_ERROR Port::Write(uint64_t, const void*, size_t*) {
  if (!IsWritable()) return Fail(GC_ERR_ACCESS_DENIED, "Port write access denied!");
  return GC_ERR_SUCCESS;
}

namespace {

// The stacked loop shared by reads and writes: each entry through the port's
// own transfer; the first failure ends it and the count says how many are done.
template <typename Transfer>
GC_ERROR Stacked(bool allowed, const char* denied, PORT_REGISTER_STACK_ENTRY* entries, size_t* piCount,
                 Transfer transfer) {
  auto fail = [&](GC_ERROR code, const char* text) {
    if (piCount) *piCount = 0;
    return Fail(code, text);
  };
  if (!allowed) return fail(GC_ERR_ACCESS_DENIED, denied);
  if (!entries) return fail(GC_ERR_INVALID_PARAMETER, "Entries pointer is NULL!");
  if (!piCount) return Fail(GC_ERR_INVALID_PARAMETER, "Entries count pointer is NULL!");
  if (*piCount == 0) return fail(GC_ERR_INVALID_PARAMETER, "Entries count is 0!");
  size_t done = 0;
  for (; done < *piCount; ++done) {
    GC_ERROR result = transfer(entries[done]);
    if (result < 0) {
      *piCount = done;
      return result;
    }
  }
  *piCount = done;
  return GC_ERR_SUCCESS;
}

}  // namespace

GC_ERROR Port::ReadStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* piCount) {
  return Stacked(IsReadable(), "Port read access denied!", entries, piCount,
                 [this](PORT_REGISTER_STACK_ENTRY& e) { return Read(e.Address, e.pBuffer, &e.Size); });
}

GC_ERROR Port::WriteStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* piCount) {
  return Stacked(IsWritable(), "Port write access denied!", entries, piCount,
                 [this](PORT_REGISTER_STACK_ENTRY& e) { return Write(e.Address, e.pBuffer, &e.Size); });
}

GC_ERROR Port::GetPortInfo(int32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  if (!initialised) return Fail(GC_ERR_INVALID_HANDLE, "Port is not initialized!");
  auto flag = [&](bool value) {
    bool8_t byte = value ? 1 : 0;
    return CopyValueOut(byte, INFO_DATATYPE_BOOL8, pBuffer, piSize, piType);
  };
  switch (static_cast<uint32_t>(command)) {
    case PORT_INFO_ID: return StringAnswer(GetPortID(), piType, pBuffer, piSize);
    case PORT_INFO_VENDOR: return StringAnswer(GetPortVendor(), piType, pBuffer, piSize);
    case PORT_INFO_MODEL: return StringAnswer(GetPortModel(), piType, pBuffer, piSize);
    case PORT_INFO_TLTYPE: return StringAnswer(GetPortTLType(), piType, pBuffer, piSize);
    case PORT_INFO_MODULE: return StringAnswer(GetPortModule(), piType, pBuffer, piSize);
    case PORT_INFO_LITTLE_ENDIAN: return flag(true);
    case PORT_INFO_BIG_ENDIAN: return flag(false);
    case PORT_INFO_ACCESS_READ: return flag(true);
    case PORT_INFO_ACCESS_WRITE: return flag(true);
    case PORT_INFO_ACCESS_NA: return flag(false);
    case PORT_INFO_ACCESS_NI: return flag(!HasDescription());
    case PORT_INFO_VERSION: return StringAnswer(GetPortVersion(), piType, pBuffer, piSize);
    case PORT_INFO_PORTNAME: return StringAnswer(GetPortName(), piType, pBuffer, piSize);
    default:
      if (piType) *piType = INFO_DATATYPE_UNKNOWN;
      if (piSize) *piSize = 0;
      return Fail(GC_ERR_NOT_IMPLEMENTED, "Info command ", command, " is not implemented!");
  }
}

GC_ERROR Port::GetNumUrls(uint32_t* piCount) {
  if (!piCount) return Fail(GC_ERR_INVALID_PARAMETER, "Count pointer is NULL!");
  Lock guard(lock);
  UpdateUrlList();
  *piCount = static_cast<uint32_t>(urls.size());
  return GC_ERR_SUCCESS;
}

GC_ERROR Port::GetUrls(char* sText, size_t* piSize) {
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Buffer size pointer is NULL!");
  Lock guard(lock);
  UpdateUrlList();
  size_t required = 2;
  for (auto& url : urls) required += url.size() + 1;
  if (!sText || required > *piSize) {
    *piSize = required;
    return GC_ERR_SUCCESS;
  }
  char* out = sText;
  for (auto& url : urls) {
    std::memcpy(out, url.c_str(), url.size() + 1);
    out += url.size() + 1;
  }
  out[0] = out[1] = '\0';
  *piSize = required;
  return GC_ERR_SUCCESS;
}

GC_ERROR Port::GetUrlInfo(uint32_t index, int32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Buffer size pointer is NULL!");
  if (!initialised) return Fail(GC_ERR_INVALID_HANDLE, "Port is not initialized!");
  Lock guard(lock);
  UpdateUrlList();
  auto refuse = [&](GC_ERROR code, auto&&... parts) {
    if (piType) *piType = INFO_DATATYPE_UNKNOWN;
    *piSize = 0;
    return Fail(code, parts...);
  };
  if (index >= urls.size())
    return refuse(GC_ERR_INVALID_INDEX, "URL index ", index, " is out of bounds! URL count: ", urls.size(), ".");
  if (static_cast<uint32_t>(command) > URL_INFO_FILENAME)
    return refuse(GC_ERR_INVALID_PARAMETER, "Info command ", command, " is not implemented!");
  // A failing source: the row's type, size 0 and the source's own report.
  auto failed = [&](GC_ERROR code, INFO_DATATYPE type) {
    if (piType) *piType = type;
    *piSize = 0;
    return code;
  };
  uint32_t major = 0, minor = 0, subminor = 0;
  GC_ERROR result;
  switch (command) {
    case URL_INFO_URL: return StringAnswer(urls[index], piType, pBuffer, piSize);
    case URL_INFO_SCHEMA_VER_MAJOR:
    case URL_INFO_SCHEMA_VER_MINOR: {
      result = GetUrlSchemaVersion(index, major, minor);
      if (result < 0) return failed(result, INFO_DATATYPE_INT32);
      int32_t value = static_cast<int32_t>(command == URL_INFO_SCHEMA_VER_MAJOR ? major : minor);
      return CopyValueOut(value, INFO_DATATYPE_INT32, pBuffer, piSize, piType);
    }
    case URL_INFO_FILE_VER_MAJOR:
    case URL_INFO_FILE_VER_MINOR:
    case URL_INFO_FILE_VER_SUBMINOR: {
      result = GetUrlFileVersion(index, major, minor, subminor);
      if (result < 0) return failed(result, INFO_DATATYPE_INT32);
      uint32_t pick = command == URL_INFO_FILE_VER_MAJOR ? major : command == URL_INFO_FILE_VER_MINOR ? minor : subminor;
      return CopyValueOut(static_cast<int32_t>(pick), INFO_DATATYPE_INT32, pBuffer, piSize, piType);
    }
    case URL_INFO_FILE_SHA1_HASH: {
      uint8_t digest[20] = {};
      result = GetUrlSha1Hash(index, digest);
      if (result < 0) return failed(result, INFO_DATATYPE_BUFFER);
      return CopyValueOut(digest, sizeof digest, INFO_DATATYPE_BUFFER, pBuffer, piSize, piType);
    }
    case URL_INFO_FILE_REGISTER_ADDRESS: {
      uint64_t address = 0;
      result = GetUrlFileAddress(index, address);
      if (result < 0) return failed(result, INFO_DATATYPE_UINT64);
      return CopyValueOut(address, INFO_DATATYPE_UINT64, pBuffer, piSize, piType);
    }
    case URL_INFO_FILE_SIZE: {
      uint64_t size = 0;
      result = GetUrlFileSize(index, size);
      if (result < 0) return failed(result, INFO_DATATYPE_UINT64);
      return CopyValueOut(size, INFO_DATATYPE_UINT64, pBuffer, piSize, piType);
    }
    case URL_INFO_SCHEME: {
      uint32_t scheme = 0;
      result = GetUrlScheme(index, scheme);
      if (result < 0) return failed(result, INFO_DATATYPE_INT32);
      return CopyValueOut(static_cast<int32_t>(scheme), INFO_DATATYPE_INT32, pBuffer, piSize, piType);
    }
    default: {
      std::string name;
      result = GetUrlFileName(index, name);
      if (result < 0) return failed(result, INFO_DATATYPE_STRING);
      return StringAnswer(name, piType, pBuffer, piSize);
    }
  }
}

GC_ERROR Port::UrlAt(uint32_t index, std::string& url) {
  Lock guard(lock);
  UpdateUrlList();
  if (index >= urls.size())
    return Fail(GC_ERR_INVALID_INDEX, "URL index ", index, " is out of bounds! URL count: ", urls.size(), ".");
  url = urls[index];
  return GC_ERR_SUCCESS;
}

GC_ERROR Port::UrlNumber(uint32_t index, size_t section, const char* name, uint64_t& value) {
  std::string url;
  if (GC_ERROR r = UrlAt(index, url); r < 0) return r;
  auto pieces = SplitString(url, ';');
  if (pieces.size() != 3) return Fail(GC_ERR_NOT_AVAILABLE, "Bad URL string ", url, ": File ", name, " not found!");
  std::string reason;
  if (!ParseUnsigned64(pieces[section], 16, value, reason))
    return Fail(GC_ERR_NOT_AVAILABLE, "Bad URL string ", url, ": Invalid file ", name, " substring! Code: ", reason,
                ".");
  return GC_ERR_SUCCESS;
}

GC_ERROR Port::GetUrlFileAddress(uint32_t index, uint64_t& address) { return UrlNumber(index, 1, "address", address); }

GC_ERROR Port::GetUrlFileSize(uint32_t index, uint64_t& size) { return UrlNumber(index, 2, "size", size); }

GC_ERROR Port::GetUrlSchemaVersion(uint32_t index, uint32_t& major, uint32_t& minor) {
  std::string url;
  if (GC_ERROR r = UrlAt(index, url); r < 0) return r;
  auto halves = SplitString(url, '=');
  if (halves.size() != 2) {
    major = 1;
    minor = 0;
    return GC_ERR_SUCCESS;
  }
  auto pieces = SplitString(halves[1], '.');
  if (pieces.size() < 2)
    return Fail(GC_ERR_NOT_AVAILABLE, "Bad URL string ", url, ": Invalid schema version substring!");
  int32_t values[2];
  std::string reason;
  for (int i = 0; i < 2; ++i)
    if (!ParseSigned32(pieces[i], values[i], reason))
      return Fail(GC_ERR_NOT_AVAILABLE, "Bad URL string ", url, ": Invalid schema version substring! Code: ", reason,
                  ".");
  major = static_cast<uint32_t>(values[0]);
  minor = static_cast<uint32_t>(values[1]);
  return GC_ERR_SUCCESS;
}

GC_ERROR Port::GetUrlScheme(uint32_t index, uint32_t& scheme) {
  std::string url;
  if (GC_ERROR r = UrlAt(index, url); r < 0) return r;
  auto pieces = SplitString(url, ':');
  if (pieces.size() < 2) return Fail(GC_ERR_NOT_AVAILABLE, "Bad URL string ", url, ": Scheme not found!");
  std::string name = pieces[0];
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "local") scheme = URL_SCHEME_LOCAL;
  else if (name == "file") scheme = URL_SCHEME_FILE;
  else if (name == "http") scheme = URL_SCHEME_HTTP;
  else return Fail(GC_ERR_NOT_AVAILABLE, "Bad URL string ", url, ": Invalid scheme substring!");
  return GC_ERR_SUCCESS;
}

GC_ERROR Port::GetUrlFileName(uint32_t index, std::string& name) {
  std::string url;
  if (GC_ERROR r = UrlAt(index, url); r < 0) return r;
  auto sections = SplitString(url, ';');
  if (sections.size() != 3)
    return Fail(GC_ERR_NOT_AVAILABLE, "Bad URL string ", url, ": Number of root sections is not 3!");
  auto parts = SplitString(sections[0], ':');
  if (parts.size() != 2)
    return Fail(GC_ERR_NOT_AVAILABLE, "Bad URL string ", url, ": Number of scheme and filename sections is not 2!");
  size_t start = parts[1].find_first_not_of('/');
  name = start == std::string::npos ? std::string() : parts[1].substr(start);
  return GC_ERR_SUCCESS;
}

GC_ERROR Port::GetUrlFileVersion(uint32_t, uint32_t&, uint32_t&, uint32_t&) {
  return Fail(GC_ERR_NOT_AVAILABLE, "URL file version not available!");
}

GC_ERROR Port::GetUrlSha1Hash(uint32_t, uint8_t (&)[20]) {
  return Fail(GC_ERR_NOT_AVAILABLE, "URL SHA1 hash not available!");
}

}  // namespace VRN_GenTL
