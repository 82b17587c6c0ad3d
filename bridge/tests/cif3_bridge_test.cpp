// The QZ640 on the CIF3 card through the real camera SDK, end to end: qz-bridge
// in real mode runs Sencor64 beside the board library, whose Sencor.ini selects
// the simulated board with its QZ640 head, and the loopback cloud endpoint
// drives the session over TLS.
#include <gtest/gtest.h>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using namespace std::chrono_literals;

SdkBridge::Options cif3Options() { return sdkcameras::cif3(); }

TEST(Cif3CameraBridge, ListsConnectsAndStreamsTheSimulatedQz640) {
  SdkBridge b(cif3Options());
  expectListsConnectsAndStreams(b, "QZ640:1", "QZ640", 1600, 1200);
}

TEST(Cif3CameraBridge, TakesASnapshotOfTheStillSizeTheSdkReports) {
  SdkBridge b(cif3Options());
  // The QZ640's default still: 1600 x 1200.
  expectSnapshot(b, "QZ640:1", 1600, 1200);
}

}  // namespace
}  // namespace qzbridge::test
