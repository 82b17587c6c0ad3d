// Writes the version script (exactly the table's names exported) and the
// Windows .def with the ordinals, after checking the ordinals against the
// byte order of the names.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "export_table.h"

using vision::internal::kExports;

namespace {

bool CheckOrdinals() {
  std::vector<std::string> names;
  for (const auto& row : kExports)
    if (row.ordinal < 800) names.push_back(row.name);
  std::sort(names.begin(), names.end());  // std::string compares bytes
  for (const auto& row : kExports) {
    if (row.ordinal >= 800) continue;
    const auto at = std::lower_bound(names.begin(), names.end(), row.name) - names.begin() + 1;
    if (static_cast<std::uint32_t>(at) != row.ordinal) {
      std::cerr << row.name << " has ordinal " << row.ordinal << ", its place in name order is " << at << "\n";
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vision-export-gen <version script> <def file>\n";
    return 2;
  }
  if (!CheckOrdinals()) return 1;
  std::ofstream map(argv[1]);
  map << "{\n  global:\n";
  for (const auto& row : kExports) map << "    " << row.name << ";\n";
  map << "  local:\n    *;\n};\n";
  std::ofstream def(argv[2]);
  def << "LIBRARY qel_vision_api\nEXPORTS\n";
  for (const auto& row : kExports) def << "    " << row.name << " @" << row.ordinal << "\n";
  return map && def ? 0 : 1;
}
