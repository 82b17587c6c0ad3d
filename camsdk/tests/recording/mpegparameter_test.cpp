#include "recording/mpegparameter.h"

#include <gtest/gtest.h>

#include <fstream>

#include "recordtest.h"

namespace {

// The settings file is looked up in the current directory.
class MpegParameter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rectest::makeTempDir();
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(cwd_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_, cwd_;
};

TEST_F(MpegParameter, WithoutTheFileEachIndexGivesItsDefault) {
  CMPEGParameter parameters;
  const unsigned defaults[] = {1, 1, 1, 5, 600000, 1, 5000000, 12000000, 30000000};
  for (unsigned i = 0; i < 9; ++i) {
    unsigned value = 77;
    EXPECT_EQ(parameters.GetParameter(i, &value), 1) << i;
    EXPECT_EQ(value, defaults[i]) << i;
  }
}

TEST_F(MpegParameter, KeysAreReadAgainOnEveryCallAndANonNumberGives0) {
  CMPEGParameter parameters;
  std::ofstream(dir_ / "Sencor.ini") << "[MPEG-1]\nCODEC_BIT_RATE_HIGH=25000000\nCODEC_QMAX=fast\n";
  unsigned value = 0;
  parameters.GetParameter(8, &value);
  EXPECT_EQ(value, 25000000u);
  parameters.GetParameter(3, &value);
  EXPECT_EQ(value, 0u);
  std::ofstream(dir_ / "Sencor.ini") << "[MPEG-1]\nCODEC_BIT_RATE_HIGH=100000\n";
  parameters.GetParameter(8, &value);
  EXPECT_EQ(value, 100000u);
}

TEST_F(MpegParameter, AnIndexBeyondTheTableGives0AndKeepsTheOutput) {
  CMPEGParameter parameters;
  unsigned value = 1234;
  EXPECT_EQ(parameters.GetParameter(9, &value), 0);
  EXPECT_EQ(value, 1234u);
  EXPECT_EQ(parameters.GetParameter(0, nullptr), 0);
}

}  // namespace
