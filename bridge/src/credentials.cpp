#include "qzbridge/credentials.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <vector>

#include "platform/credential_store.h"
#include "platform/text.h"
#include "qzbridge/config.h"
#include "qzbridge/logging.h"

namespace qzbridge {
namespace {

template <class S>
void wipe(S& s) {
  if (s.empty()) return;
  // volatile writes so the zeroing is not dropped as a dead store
  volatile auto* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
  s.shrink_to_fit();
}

void wipeBytes(std::vector<std::uint8_t>& v) {
  volatile std::uint8_t* p = v.data();
  for (std::size_t i = 0; i < v.size(); ++i) p[i] = 0;
  v.clear();
  v.shrink_to_fit();
}

std::optional<std::u16string> readUtf16(const char* target, const char* failureFormat) {
  std::vector<std::uint8_t> blob;
  int error = 0;
  if (!platform::readCredential(target, &blob, &error)) {
    if (error != platform::kCredentialNotFound) getLogger("cred")->warn(fmt::runtime(failureFormat), error);
    return std::nullopt;
  }
  std::u16string units(blob.size() / 2, u'\0');  // an odd last byte is ignored
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
  }
  wipeBytes(blob);
  return units;
}

bool writeUtf16(const char* target, const std::u16string& value, const char* failureFormat) {
  std::vector<std::uint8_t> blob;
  blob.reserve(value.size() * 2);
  for (char16_t u : value) {
    blob.push_back(static_cast<std::uint8_t>(u & 0xFF));
    blob.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  int error = 0;
  const bool ok = platform::writeCredential(target, blob, &error);
  wipeBytes(blob);
  if (!ok) getLogger("cred")->error(fmt::runtime(failureFormat), error);
  return ok;
}

}  // namespace

void secureWipe(std::string& s) { wipe(s); }
void secureWipe(std::u16string& s) { wipe(s); }

std::optional<std::string> readStoredApiKey() {
  auto units = readUtf16(kApiKeyTarget, "CredReadW failed ({})");
  if (!units) return std::nullopt;
  auto key = platform::utf16ToUtf8(*units);
  secureWipe(*units);
  if (!key) {
    // An unpaired surrogate: the blob was not written by us. Report it rather
    // than pass a mangled key on.
    getLogger("cred")->warn("stored API key is not valid UTF-16; ignoring it");
    return std::nullopt;
  }
  return key;
}

std::optional<std::u16string> readStoredEndpoint() {
  return readUtf16(kEndpointTarget, "CredReadW(endpoint) failed ({})");
}

bool writeStoredApiKey(const std::u16string& key) { return writeUtf16(kApiKeyTarget, key, "CredWriteW failed ({})"); }

bool writeStoredEndpoint(const std::u16string& endpoint) {
  return writeUtf16(kEndpointTarget, endpoint, "CredWriteW(endpoint) failed ({})");
}

void deleteStoredApiKey() {
  int error = 0;
  if (!platform::deleteCredential(kApiKeyTarget, &error) && error != platform::kCredentialNotFound) {
    getLogger("cred")->warn("CredDeleteW failed ({})", error);
  }
}

StoredCredentials loadStoredCredentials(bool includeApiKey) {
  StoredCredentials c;
  c.endpoint = kDefaultEndpoint;
  if (auto stored = readStoredEndpoint()) c.endpoint = platform::utf16ToUtf8(*stored).value_or(std::string());
  // An empty file in the store is no key.
  if (auto key = readStoredApiKey(); key && !key->empty()) {
    c.hasStoredApiKey = true;
    if (includeApiKey) c.apiKey = *key;
    secureWipe(*key);
  }
  return c;
}

}  // namespace qzbridge
