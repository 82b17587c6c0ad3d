#include "core/strings.h"

#include <cctype>

namespace zorpu {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ToLower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ToUpper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

namespace {
// Bytes of 0x80 and above never count as white space.
bool IsSpace(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 && std::isspace(b);
}
}  // namespace

void TrimLeft(std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  text.erase(0, i);
}

void TrimRight(std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && IsSpace(text[n - 1])) --n;
  text.erase(n);
}

void Trim(std::string& text) {
  TrimLeft(text);
  TrimRight(text);
}

std::vector<std::string> Split(std::string text, const std::string& delimiter) {
  std::vector<std::string> pieces;
  if (!delimiter.empty()) {
    std::size_t pos;
    while ((pos = text.find(delimiter)) != std::string::npos) {
      pieces.push_back(text.substr(0, pos));
      text.erase(0, pos + delimiter.size());
    }
  }
  pieces.push_back(std::move(text));
  return pieces;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string PercentDecode(std::string text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t pos = text.find('%', i);
    if (pos == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, pos - i);
    const bool twoFollow = pos + 2 < text.size();
    const int hi = twoFollow ? HexValue(text[pos + 1]) : -1;
    const int lo = twoFollow ? HexValue(text[pos + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i = pos + 3;
    } else {
      out.push_back('%');
      i = pos + 1;
    }
  }
  return out;
}

}  // namespace zorpu
