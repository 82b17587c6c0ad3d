// Writes the colour tests' profiles into the folder given (the test
// fixture's "ICCProfiles/" beside the test program).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "test_profiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pixkern_make_profiles FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (const auto& p : pixkern::test::AllTestProfiles()) {
    std::ofstream out(folder / p.fileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (folder / p.fileName).c_str());
      return 1;
    }
  }
  std::printf("%zu profiles in %s\n", pixkern::test::AllTestProfiles().size(), folder.c_str());
  return 0;
}
