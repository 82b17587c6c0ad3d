// What the camera SDK still holds of a camera after the bridge is done with it,
// through the real qz-bridge and the loopback cloud: the USB-direct QZ420 on
// the simulated QZ2USB driver hangs (its control link, or its pipe alone) as
// the first frame of an acknowledged still is due, so the SDK keeps the still
// buffer, the live buffers (live view started again once the still is in) and
// the callback's user data, and refuses the delete. Each teardown beside it
// (bridge.stop, disconnect_camera, host.shutdown, the next session's connect)
// leaves them valid until the SDK lets go: the camera answering again writes
// its still and calls back, a camera left hung ends the still with its loss
// report half a minute later. Under the sanitizers no report; the new session
// (or the connection after the disconnect) hears nothing of the old camera;
// the next connect opens the camera soon after it answers again, and later
// calls work or fail with a clear error.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const json kOk = json{{"ok", true}};

enum class Teardown { BridgeStop, Disconnect, Shutdown, NextConnect };

struct Lifetime {
  std::string name;
  bool live = false;     // live view runs when the still is asked for
  std::string hang;      // "link" (nothing answers) or "pipe" (no frame comes, commands are answered)
  Teardown teardown = Teardown::BridgeStop;
  bool back = false;     // the camera answers again once the bridge is done with it
};
inline void PrintTo(const Lifetime& row, std::ostream* os) { *os << row.name; }

std::vector<Lifetime> lifetimes() {
  const std::pair<Teardown, const char*> teardowns[] = {{Teardown::BridgeStop, "BridgeStop"},
                                                        {Teardown::Disconnect, "Disconnect"},
                                                        {Teardown::Shutdown, "HostShutdown"},
                                                        {Teardown::NextConnect, "NextSessionsConnect"}};
  std::vector<Lifetime> rows;
  for (const bool live : {false, true})
    for (const char* hang : {"link", "pipe"})
      for (const auto& [teardown, teardownName] : teardowns)
        for (const bool back : {true, false}) {
          // The program is gone once it has ended: no camera comes back to it.
          if (teardown == Teardown::Shutdown && back) continue;
          rows.push_back({std::string(live ? "StillWhileLive" : "Still") + "_" + (hang[0] == 'l' ? "Link" : "Pipe") +
                              "Hangs_" + teardownName + "_" + (back ? "CameraBack" : "CameraLeftHung"),
                          live, hang, teardown, back});
        }
  return rows;
}

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

bool waitForFile(const std::filesystem::path& file, std::chrono::seconds most) {
  for (const auto end = Clock::now() + most; Clock::now() < end; std::this_thread::sleep_for(10ms))
    if (std::filesystem::exists(file)) return true;
  return std::filesystem::exists(file);
}

// An error event of the camera's, in any session.
bool isErrorEvent(const std::string& line) {
  return line.rfind("text #", 0) == 0 && line.find("\"method\":\"event\"") != std::string::npos &&
         line.find("\"type\":\"error\"") != std::string::npos;
}

// No error event has reached the cloud since there were `before` of them.
void expectNoEventSince(SdkBridge& b, int before) {
  std::string events;
  int n = 0;
  b.countWhere([&](const std::string& line) {
    if (isErrorEvent(line) && ++n > before) events += line + "\n";
    return false;
  });
  EXPECT_EQ(n, before) << "an event of the old camera reached the cloud:\n" << events << b.stderrText();
}

void expectNoSanitizerReport(const std::string& log) {
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    EXPECT_EQ(log.find(report), std::string::npos) << report << "\n" << log;
}

class HeldBySdk : public ::testing::TestWithParam<Lifetime> {};

TEST_P(HeldBySdk, LivesUntilTheSdkLetsGoWhateverTheTeardown) {
  const Lifetime& row = GetParam();
  TempDir dir;  // before the driver's settings, which name its file
  const auto hung = dir.path() / "camera-hung";
  Qz2usbInstalled installed("QZ420-CU", "HangFile=" + hung.string() + "\nHangOnStill=" + row.hang + "\n");
  SdkBridge b(sdkcameras::usbDirect(installed.systemDir()));

  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ420:1"}})["result"]["ok"], true) << b.stderrText();
  if (row.live) {
    ASSERT_EQ(b.call("start_live", {{"maxDim", 480}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
    ASSERT_TRUE(b.lineWith(" kind=0 ", 2)) << b.stderrText();
  }
  json snap = b.call("capture_image")["result"];
  ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
  ASSERT_TRUE(waitForFile(hung, 20s)) << "the camera did not hang at the still\n" << b.stderrText();

  const auto teardownAt = Clock::now();
  switch (row.teardown) {
    case Teardown::BridgeStop:
    case Teardown::NextConnect:
      ASSERT_EQ(b.host("bridge.stop").value("ok", false), true) << b.stderrText();
      RecordProperty("bridgeStopMs", static_cast<int>(msSince(teardownAt)));
      ASSERT_TRUE(b.start()) << b.stderrText();
      if (row.teardown == Teardown::NextConnect) {
        // The SDK still has the old camera: the connect says so instead of opening another.
        json refused = b.call("connect_camera", {{"cameraId", "QZ420:1"}});
        EXPECT_NE(refused.dump().find("the previous camera could not be deleted"), std::string::npos)
            << refused.dump() << b.stderrText();
      }
      break;
    case Teardown::Disconnect:
      ASSERT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
      break;
    case Teardown::Shutdown: {
      // The program ends with the SDK still holding the camera.
      EXPECT_EQ(b.endWithin(true, 15s), 0) << "the program did not end cleanly\n" << b.stderrText();
      RecordProperty("shutdownMs", static_cast<int>(msSince(teardownAt)));
      expectNoSanitizerReport(b.stderrText());
      return;
    }
  }
  // Whatever the old camera still says from here on is no event of this connection.
  const int errorsBefore = b.countWhere(isErrorEvent);

  if (row.back) {
    std::filesystem::remove(hung);
    const auto backAt = Clock::now();
    json connected = b.call("connect_camera", {{"cameraId", "QZ420:1"}});
    const auto openMs = msSince(backAt);
    RecordProperty("openAfterBackMs", static_cast<int>(openMs));
    ASSERT_EQ(connected["result"]["ok"], true) << connected.dump() << b.stderrText();
    // Within 3 s when the machine is not starved; before, it never opened.
    EXPECT_LT(openMs, 15000);
    // The camera works: a still of the new connection arrives whole.
    json again = b.call("capture_image")["result"];
    ASSERT_EQ(again["ok"], true) << again.dump() << b.stderrText();
    const auto still = b.snapshotPicture(again);
    ASSERT_TRUE(still) << b.stderrText();
    EXPECT_EQ(std::make_pair(still->width, still->height), std::make_pair(1920, 1440));
  } else {
    // The SDK ends the hung still on its own (its frame wait, then the loss or a
    // read error) and lets the camera go: a list (which a camera still hung
    // does not answer) then deletes the kept camera.
    constexpr const char* kDeleted = "the camera kept from an earlier connect is deleted";
    bool deleted = false;
    for (const auto end = Clock::now() + 120s; !deleted && Clock::now() < end;) {
      EXPECT_TRUE(b.call("list_cameras")["result"]["cameras"].is_array());
      deleted = b.stderrText().find(kDeleted) != std::string::npos;
      if (!deleted) std::this_thread::sleep_for(500ms);
    }
    RecordProperty("lettingGoMs", static_cast<int>(msSince(teardownAt)));
    ASSERT_TRUE(deleted) << "the old camera was never let go\n" << b.stderrText();
    b.collectFor(500ms);
    expectNoEventSince(b, errorsBefore);
    // A camera still hung (link) cannot be opened, and says so; one whose pipe
    // alone hangs opens.
    json connected = b.call("connect_camera", {{"cameraId", "QZ420:1"}});
    EXPECT_TRUE(connected.contains("result") ? connected["result"]["ok"] == true
                                             : !connected["error"].value("message", "").empty())
        << connected.dump();
    EXPECT_EQ(b.call("get_status")["result"].is_object(), true);
  }
  // The camera that answers again works without a word of error; one left hung
  // may tell of its own loss.
  if (row.back) {
    b.collectFor(500ms);
    expectNoEventSince(b, errorsBefore);
  }
  const std::optional<int> exitCode = b.shutdown();
  EXPECT_EQ(exitCode, 0) << b.stderrText();
  expectNoSanitizerReport(b.stderrText());
}

INSTANTIATE_TEST_SUITE_P(UsbDirectQz420, HeldBySdk, ::testing::ValuesIn(lifetimes()),
                         [](const ::testing::TestParamInfo<Lifetime>& info) { return info.param.name; });

}  // namespace
}  // namespace qzbridge::test
