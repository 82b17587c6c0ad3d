#pragma once
// The cloud endpoint and API key in the user's credential store
// ("QzBridge/Endpoint", "QzBridge/ApiKey"), kept as UTF-16LE blobs.

#include <optional>
#include <string>

namespace qzbridge {

inline constexpr const char* kApiKeyTarget = "QzBridge/ApiKey";
inline constexpr const char* kEndpointTarget = "QzBridge/Endpoint";

struct StoredCredentials {
  std::string endpoint;  // the stored endpoint, else the built-in default
  std::string apiKey;    // only when asked for
  bool hasStoredApiKey = false;
};

std::optional<std::string> readStoredApiKey();
std::optional<std::u16string> readStoredEndpoint();
bool writeStoredApiKey(const std::u16string& key);
bool writeStoredEndpoint(const std::u16string& endpoint);
void deleteStoredApiKey();
StoredCredentials loadStoredCredentials(bool includeApiKey);

// Zero-fills a string that held a secret, then empties it and gives back its heap buffer.
void secureWipe(std::string& s);
void secureWipe(std::u16string& s);

}  // namespace qzbridge
