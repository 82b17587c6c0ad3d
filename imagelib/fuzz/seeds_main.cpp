// Writes the fuzzing seeds of every reader: <folder>/<codec>/seed-N.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fuzz/read_fuzz.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pxcore_fuzz_seeds <folder>\n";
    return 2;
  }
  for (auto codec : {pxfuzz::Codec::Raw, pxfuzz::Codec::Bmp, pxfuzz::Codec::Png, pxfuzz::Codec::Jpeg}) {
    const auto folder = std::filesystem::path(argv[1]) / pxfuzz::NameOf(codec);
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const auto& seed : pxfuzz::Seeds(codec)) {
      std::ofstream out(folder / ("seed-" + std::to_string(n++)), std::ios::binary);
      out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  return 0;
}
