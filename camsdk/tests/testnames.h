#pragma once
// Names of parameterised cases that read as words: letters and digits of the
// given parts, each part starting with a capital.

#include <cctype>
#include <initializer_list>
#include <string>

inline std::string caseName(std::initializer_list<std::string> parts) {
  std::string name;
  for (const std::string& part : parts) {
    bool capital = true;
    for (char ch : part) {
      if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
        capital = true;
        continue;
      }
      name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
      capital = false;
    }
  }
  return name;
}
