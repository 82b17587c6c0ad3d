#include "io/file_constants.h"

#include <cctype>

namespace img::io {

std::string LowerCaseExtension(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  const auto name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace img::io
