#pragma once
// Shared set-up of the jig's tests: the folder the libraries run from (their
// settings and test files lie there), the log capture and the scripted camera.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camsdk/camapi.h"
#include "jigsdk.h"

namespace jigtest {

// The folder holding libRigkit64.so in this run.
std::filesystem::path libraryFolder();
// Writes a file beside the library (replacing it).
void writeBeside(const std::string& name, const std::string& text);
void removeBeside(const std::string& name);
std::string readBeside(const std::string& name);

// Log lines received by Logkit64 since the last start.
void startLog();
std::vector<std::string> logLines();
bool logged(const std::string& text);

// A frame of width x height 16-bit pixels, all `value`.
std::vector<uint16_t> flatFrame(int width, int height, uint16_t value);

// Installs the script, opens the camera, and deletes it at the end.
class CameraTest : public ::testing::Test {
 protected:
  void TearDown() override { close(); }
  CAM_HANDLE open(const jigsdk::Script& script);
  void close();
  tagCAM_ERROR lastError();
  // Turns the jig's log on (OutputLog 1) and reads the setting in.
  void logOn();

  CAM_HANDLE camera_ = nullptr;
};

}  // namespace jigtest
