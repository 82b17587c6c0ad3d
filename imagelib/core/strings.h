#pragma once
// Byte-wise string helpers shared by the library.
#include <string>
#include <vector>

namespace zorpu {

bool Contains(const std::string& text, const std::string& part);
bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);
std::string ToLower(std::string text);
std::string ToUpper(std::string text);
void Trim(std::string& text);
void TrimLeft(std::string& text);
void TrimRight(std::string& text);
// An empty delimiter yields the whole text as the only piece.
std::vector<std::string> Split(std::string text, const std::string& delimiter);
std::string PercentDecode(std::string text);

}  // namespace zorpu
