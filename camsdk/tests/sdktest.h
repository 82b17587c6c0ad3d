#pragma once
// Fixture of the SDK tests: a settings file of the test's own, Logkit64
// capturing in memory, an empty call log and registry, and no camera left
// behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "entry/camerafactory.h"
#include "camsdk/camapi.h"
#include "fakecamera.h"
#include "logkit/logkit.h"
#include "platform/text.h"
#include "entry/sdkerror.h"
#include "entry/sdkframe.h"

struct TraceLine {
  std::string category, source, text;
  uint32_t line;
};

class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qz-sencor-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    settings("");
    logkit::setLogFile({});
    logkit::startCapture();
    fake::calls().clear();
    fake::clearRegistry();
    sdkerror::set(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
  }

  void TearDown() override {
    // Let a camera left behind go, whatever its script said.
    if (auto* scripted = dynamic_cast<fake::ScriptedCamera*>(currentCamera())) scripted->script().deleteResult = 1;
    if (currentCamera() != nullptr) CAM_DeleteCameraEx(currentCamera(), 1);
    fake::clearRegistry();
    logkit::stopCapture();
    g_OutputLog = 0;
    if (!home_.empty()) std::filesystem::current_path(home_);
    home_.clear();
    std::filesystem::remove_all(dir_);
  }

  // The simulated board keeps its memory and update images in the current
  // folder: a test that opens one runs in its own folder (until its tear-down),
  // so tests running side by side never share those files.
  void enterOwnFolder() {
    if (home_.empty()) home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }

  // Writes Sencor.ini and loads it as the library does at start-up.
  void settings(const std::string& text) {
    std::ofstream(dir_ / "Sencor.ini") << text;
    sdkframe::loadSettings(dir_ / "Sencor.ini");
  }

  static std::vector<TraceLine> traces() {
    std::vector<TraceLine> out;
    for (const auto& r : logkit::captured()) {
      if (r.channel != "trace") continue;
      out.push_back(TraceLine{*platform::wideToUtf8(r.category), *platform::wideToUtf8(r.source),
                              *platform::wideToUtf8(r.text), r.line});
    }
    return out;
  }

  static std::vector<std::string> traceTexts() {
    std::vector<std::string> out;
    for (const auto& t : traces()) out.push_back(t.text);
    return out;
  }

  static sdkerror::Pair pair() { return sdkerror::get(); }

  std::filesystem::path dir_;

 private:
  std::filesystem::path home_;
};

namespace sdkerror {
inline std::ostream& operator<<(std::ostream& os, const Pair& p) {
  return os << "(" << p.last << ", " << p.detail << ")";
}
}  // namespace sdkerror
inline sdkerror::Pair Pair(int last, int detail) {
  return sdkerror::Pair{static_cast<tagCAM_ERROR>(last), static_cast<tagCAM_ERROR>(detail)};
}
