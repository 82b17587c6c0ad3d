#pragma once
// One XML description of a module's port, as the node map loads it, and the
// fallbacks that read a local port URL's text when the producer cannot answer
// its URL_INFO values.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vision::internal {

class PortURL;

struct XMLDescription {
  bool isZipped = false;
  std::vector<std::uint8_t> data;
  // Loaded instead of data when not empty.
  std::string filePath;
};

// Every occurrence of c cuts; empty pieces stay.
std::vector<std::string> SplitString(const std::string& text, char c);
std::string URLSchemeToString(std::int32_t scheme);
// Empty when the text does not have the local form
// "local:" ["///"] file ";" address ";" length ["?SchemaVersion=" version].
std::optional<std::int32_t> ParsePortURLScheme(const std::string& url);
std::optional<std::string> ParsePortURLFileName(const std::string& url);
std::optional<std::uint64_t> ParsePortURLFileRegisterAddress(const std::string& url);
std::optional<std::uint64_t> ParsePortURLFileSize(const std::string& url);

// Reads the description a Local URL points at through the URL's port; other
// schemes and unparseable URLs throw InternalErrorException.
XMLDescription RetrieveXMLDescription(PortURL& url);

}  // namespace vision::internal
