#include "jig_env.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "logkit/logkit.h"
#include "platform/text.h"
#include "relaunch.h"
#include "rigkit/rigkit.h"

namespace fs = std::filesystem;

namespace jigtest {

fs::path libraryFolder() { return fs::path(std::getenv("RIGKIT_TEST_DIR")); }

void writeBeside(const std::string& name, const std::string& text) {
  std::ofstream(libraryFolder() / name, std::ios::binary | std::ios::trunc) << text;
}

void removeBeside(const std::string& name) {
  std::error_code ignored;
  fs::remove(libraryFolder() / name, ignored);
}

std::string readBeside(const std::string& name) {
  std::ifstream in(libraryFolder() / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void startLog() {
  logkit::stopCapture();
  logkit::startCapture();
}

std::vector<std::string> logLines() {
  std::vector<std::string> lines;
  for (const auto& record : logkit::captured()) lines.push_back(platform::wideToUtf8(record.text).value_or("?"));
  return lines;
}

bool logged(const std::string& text) {
  for (const auto& line : logLines())
    if (line == text) return true;
  return false;
}

std::vector<uint16_t> flatFrame(int width, int height, uint16_t value) {
  return std::vector<uint16_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value);
}

CAM_HANDLE CameraTest::open(const jigsdk::Script& script) {
  close();
  jigsdk::install(script);
  jigsdk::resetClock();
  camera_ = CAM_CreateCameraEx(script.name.c_str(), 1);
  EXPECT_NE(camera_, nullptr);
  return camera_;
}

void CameraTest::close() {
  if (camera_ != nullptr) CAM_DeleteCameraEx(camera_, 1);
  camera_ = nullptr;
}

tagCAM_ERROR CameraTest::lastError() {
  tagCAM_ERROR error = kCAM_NO_ERROR;
  CAM_GetLastErrorEx(camera_, 1, &error);
  return error;
}

void CameraTest::logOn() {
  writeBeside("Rigkit.ini", "[Log]\nOutputLog=1\n");
  // The shading check reads the setting; a null camera fails at once.
  CAM_CheckShadingCamera(nullptr);
  startLog();
}

}  // namespace jigtest

// Each run gets a folder of its own holding the jig and the test SDK, so its
// Rigkit.ini and detector files are its own.
int main(int argc, char** argv) {
  jigtest::relaunchInOwnFolder(argv, "RIGKIT_TEST_DIR",
                               {{"libRigkit64.so", "libRigkit64.so"}, {"jigsdk/libSencor64.so", "libSencor64.so"}});
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  jigtest::removeOwnFolder("RIGKIT_TEST_DIR");
  return result;
}
