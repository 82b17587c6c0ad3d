// The two-sensor QZ810 on the CIF3 card through the real camera SDK, end to
// end: qz-bridge in real mode runs Sencor64 beside the board library, whose
// Sencor.ini selects the simulated board with its QZ810 head, and the loopback
// cloud endpoint drives the session over TLS.
#include <gtest/gtest.h>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

TEST(Qz810CameraBridge, ListsConnectsAndStreamsTheColourSensor) {
  SdkBridge b(sdkcameras::qz810());
  expectListsConnectsAndStreams(b, "QZ810:1", "QZ810", 1360, 1024);
}

TEST(Qz810CameraBridge, TakesASnapshotOfTheColourSensorsStill) {
  SdkBridge b(sdkcameras::qz810());
  expectSnapshot(b, "QZ810:1", 1360, 1024);
}

}  // namespace
}  // namespace qzbridge::test
