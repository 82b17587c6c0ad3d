#include <gtest/gtest.h>

#include <fstream>

#include <cstdlib>

#include "platform/known_folders.h"
#include "platform/module.h"

namespace {

TEST(Module, FileNameAndOwnPath) {
  EXPECT_EQ(platform::moduleFileName("Sencor64"), "libSencor64.so");
  EXPECT_EQ(platform::moduleBaseName("/opt/x/libQelLorvan64.so"), "QelLorvan64");
  EXPECT_EQ(platform::moduleBaseName("QelLorvan64"), "QelLorvan64");
  // The test program's own address resolves to the program in the program folder.
  static int marker;
  const auto self = platform::modulePathOf(&marker);
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.parent_path(), platform::programFolder());
}

TEST(Module, LoadsBesideProgramAndReportsMissingFiles) {
  std::string error;
  auto lib = platform::Module::load(platform::programFolder() / platform::moduleFileName("qzplatform"), &error);
  ASSERT_TRUE(lib) << error;
  EXPECT_NE(lib->symbol("_ZN8platform14moduleFileNameB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
  EXPECT_EQ(lib->symbol("no_such_symbol"), nullptr);

  EXPECT_FALSE(platform::Module::load(platform::programFolder() / "libnot-there.so", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Module, LoadFailureCarriesTheLoaderNumber) {
  std::string error;
  std::uint32_t code = 0;
  EXPECT_FALSE(platform::Module::load(platform::programFolder() / "libnot-there.so", &error, &code));
  EXPECT_EQ(code, platform::kModuleNotFound);
  // A file that exists but is no module.
  const auto notModule = std::filesystem::temp_directory_path() / "qz-not-a-module.so";
  { std::ofstream(notModule) << "plain text"; }
  code = 0;
  EXPECT_FALSE(platform::Module::load(notModule, &error, &code));
  EXPECT_EQ(code, platform::kBadModuleFormat);
  std::filesystem::remove(notModule);
}

TEST(KnownFolders, FollowXdgThenHome) {
  const char* oldCfg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = oldCfg ? oldCfg : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg-here", 1);
  EXPECT_EQ(platform::roamingSettingsFolder(), std::filesystem::path("/tmp/cfg-here"));
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(platform::roamingSettingsFolder(), std::filesystem::path("/home/someone/.config"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::userDataFolder(), std::filesystem::path("/home/someone/.local/share"));
  if (oldCfg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
