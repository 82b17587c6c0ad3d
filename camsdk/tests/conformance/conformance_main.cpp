// The conformance program: the checks of every row under GoogleTest, then
// the table of verdicts. `--camera ID` runs them against one camera already
// attached, with no simulator.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "conformance_rows.h"
#include "conformance_runner.h"

int main(int argc, char** argv) {
  std::string camera, probe;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--camera") == 0 && i + 1 < argc) {
      camera = argv[++i];
    } else if (std::strcmp(argv[i], "--exit-with-open-camera") == 0 && i + 1 < argc) {
      probe = argv[++i];
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  if (!camera.empty()) {
    conformance::useAttachedCamera(camera);
    conformance::setChildArguments({"--camera", camera});
  }
  // MODE@ROW: the row whose camera is left open, and how.
  if (const auto at = probe.find('@'); at != std::string::npos)
    return conformance::exitWithOpenCamera(probe.substr(at + 1), probe.substr(0, at));
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!conformance::inChild()) {
    const std::string table = conformance::resultTable();
    if (!table.empty()) std::printf("\nConformance of the camera families:\n%s", table.c_str());
  }
  return result;
}
