// Replays the fuzz target's kept inputs and a set of damaged descriptions through it.
#include <gtest/gtest.h>

#include <filesystem>

#include "genapi_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> Input(uint8_t selector, const std::string& body) {
  std::vector<uint8_t> in{selector};
  in.insert(in.end(), body.begin(), body.end());
  return in;
}

}  // namespace

TEST(FactoryFuzzTarget, KeptInputsAndDamagedDescriptionsRunThrough) {
  size_t replayed = 0;
  for (const char* dir : {"corpus", "crashers"}) {
    std::filesystem::path folder = std::filesystem::path(GENAPI_FUZZ_DIR) / dir;
    if (!std::filesystem::exists(folder)) continue;
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
      std::string bytes = genapi_test::ReadAll(entry.path().string());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 2u);
  const std::string camera = genapi_test::ReadAll(genapi_test::DataPath("camera.xml"));
  // Every prefix length class of the camera description, as text and as (damaged) zip data.
  for (size_t cut = 0; cut < camera.size(); cut += 97) {
    for (uint8_t selector : {0, 1}) {
      auto in = Input(selector, camera.substr(0, cut));
      EXPECT_EQ(LLVMFuzzerTestOneInput(in.data(), in.size()), 0);
    }
  }
}
