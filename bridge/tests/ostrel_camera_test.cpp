// OstrelCamera and its SDK binding, driven against the stand-in SDK library that
// sits beside the test program, as the bridge loads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "log_capture.h"
#include "pexo_controls.h"
#include "platform/module.h"
#include "qzbridge/camera_backends.h"
#include "qzbridge/mock_camera.h"
#include "qzbridge/ostrel_camera.h"
#include "qzbridge/pexo_api.h"

namespace qzbridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::pexoCallLog;
using test::pexoCommand;
using test::pexoControls;
using test::pexoLogHas;

int command(const std::string& text) { return pexoCommand(text); }
std::string callLog() { return pexoCallLog(); }
bool logHas(const std::string& line) { return pexoLogHas(line); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

bool waitLog(const std::string& line) { return waitUntil([&] { return logHas(line); }); }

// Call-log lines that start with the text, in order.
std::vector<std::string> logLinesStarting(const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(callLog());
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

fs::path testDir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("ostrel_camera_test_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// cam1: HDR-capable, with stills and a gain range; cam2: no model record, no stills,
// one unsupported option and a firmware text that is not UTF-8; cam3: a model
// record without a name; a fourth whose id is not valid UTF-16.
const char* kCameras =
    "[sdk]\n"
    "version = 4.5.6-test\n"
    "[camera]\n"
    "id = cam1\n"
    "name = Camera One\n"
    "model = PX-64\n"
    "flags = 0x800000000\n"
    "stills = 1\n"
    "width = 64\n"
    "height = 48\n"
    "firmware = 1.2.3\n"
    "gain_min = 100\n"
    "gain_max = 5000\n"
    "gain_default = 200\n"
    "frame_interval_ms = 5\n"
    "option.25 = 1\n"
    "[camera]\n"
    "id = cam2\n"
    "name = Camera Two\n"
    "model_record = 0\n"
    "stills = 0\n"
    "width = 32\n"
    "height = 16\n"
    "firmware = v\\xFF1\n"
    "frame_interval_ms = 5\n"
    "unsupported = 35\n"
    "[camera]\n"
    "id = cam3\n"
    "name = Camera Three\n"
    "width = 16\n"
    "height = 16\n"
    "[camera]\n"
    "id = bad\\uD800\n";

// What the camera delivers through its two callbacks.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<CameraEvent> events;
  std::vector<Frame> frames;

  void attach(ICamera& camera) {
    camera.setEventCallback([this](const CameraEvent& e) {
      std::lock_guard lock(m);
      events.push_back(e);
      cv.notify_all();
    });
    camera.setFrameCallback([this](Frame&& f) {
      std::lock_guard lock(m);
      if (frames.size() < 64) frames.push_back(std::move(f));
      cv.notify_all();
    });
  }
  template <typename Pred>
  bool waitFor(Pred done, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, limit, [&] { return done(); });
  }
  bool waitFrames(std::size_t n) {
    return waitFor([&] { return frames.size() >= n; });
  }
  bool waitSnapshot(std::uint64_t correlationId) {
    return waitFor([&] {
      for (auto& f : frames)
        if (f.correlationId == correlationId) return true;
      return false;
    });
  }
  template <typename E>
  std::vector<E> eventsOf() {
    std::lock_guard lock(m);
    std::vector<E> out;
    for (auto& e : events)
      if (auto* p = std::get_if<E>(&e)) out.push_back(*p);
    return out;
  }
  template <typename E>
  bool waitEvent() {
    return waitFor([&] {
      for (auto& e : events)
        if (std::holds_alternative<E>(e)) return true;
      return false;
    });
  }
  std::vector<std::size_t> kinds() {
    std::lock_guard lock(m);
    std::vector<std::size_t> out;
    for (auto& e : events) out.push_back(e.index());
    return out;
  }
  void clear() {
    std::lock_guard lock(m);
    events.clear();
    frames.clear();
  }
};

constexpr std::size_t kConnected = 0, kDisconnected = 1, kLiveStarted = 2, kLiveStopped = 3, kError = 4;

class OstrelCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pexoControls().ready()) << "stand-in library not found beside the tests";
    const auto path = testDir() / "cameras.ini";
    std::ofstream(path, std::ios::trunc) << kCameras;
    setenv("PEXO_STANDIN_CONFIG", path.c_str(), 1);
    ASSERT_EQ(command("reset"), 0);
    std::string why;
    ASSERT_TRUE(PexoApi::instance().ensureLoaded(&why)) << why;
  }
  void TearDown() override { unsetenv("PEXO_STANDIN_CONFIG"); }

  void openCam1() {
    std::string err;
    ASSERT_TRUE(camera.open("cam1", &err)) << err;
  }
  void startLive(std::int32_t fpsCap = 0) {
    std::string err;
    ASSERT_TRUE(camera.startLive({fpsCap, 0, 0}, &err)) << err;
  }

  OstrelCameraTest() { rec.attach(camera); }

  Recorder rec;  // outlives the camera, whose destructor still reports
  OstrelCamera camera;
};

TEST(PexoApiText, ResultTextsAndFailureReports) {
  EXPECT_EQ(pexoResultText(PEXO_E_NOTIMPL), "E_NOTIMPL (0x80004001)");
  EXPECT_EQ(pexoResultText(PEXO_E_FAIL), "E_FAIL (0x80004005)");
  EXPECT_EQ(pexoResultText(PEXO_E_UNREACH), "E_UNREACH (0x80072743)");
  EXPECT_EQ(pexoResultText(PEXO_E_PENDING), "E_PENDING (0x8000000A)");
  EXPECT_EQ(pexoResultText(0), "(0x00000000)");
  EXPECT_EQ(pexoResultText(static_cast<PexoResult>(0x80001234)), "(0x80001234)");

  std::string err = "old";
  EXPECT_FALSE(reportSdkFailure("Pexo_Snap", PEXO_E_BUSY, &err));
  EXPECT_EQ(err, "Pexo_Snap failed: E_BUSY (0x800700AA)");
  EXPECT_FALSE(reportSdkFailure("Pexo_Snap", PEXO_E_BUSY, nullptr));

  EXPECT_EQ(utf8ToWide("a\xC3\xA9"), u"a\u00E9");
  EXPECT_TRUE(utf8ToWide("a\xFF").empty());
  EXPECT_EQ(wideToUtf8(u"a\u00E9"), "a\xC3\xA9");
  EXPECT_TRUE(wideToUtf8(std::u16string(1, char16_t(0xD800))).empty());
}

TEST(PexoApiLoad, MissingLibraryAndMissingExportAreFinal) {
  const auto missing = testDir() / "nowhere" / platform::moduleFileName("pexo");
  PexoApi none(missing);
  std::string first, second;
  EXPECT_FALSE(none.ensureLoaded(&first));
  EXPECT_FALSE(none.ensureLoaded(&second));
  EXPECT_EQ(first, second);
  const std::string prefix = "cannot load " + missing.string() + ": ";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  EXPECT_EQ(first.find(missing.string(), prefix.size()), std::string::npos) << "path said twice: " << first;
  EXPECT_GT(first.size(), prefix.size());

  PexoApi noRoi(platform::programFolder() / platform::moduleFileName("pexo_noroi"));
  std::string why;
  EXPECT_FALSE(noRoi.ensureLoaded(&why));
  EXPECT_EQ(why, "pexo.dll is missing export Pexo_put_Roi");

  // A camera over either binding lists nothing and cannot open.
  for (PexoApi* api : {&none, &noRoi}) {
    testing::LogCapture log("ostrel");
    OstrelCamera cam(*api);
    std::string loadError;
    api->ensureLoaded(&loadError);
    EXPECT_TRUE(cam.listCameras().empty());
    EXPECT_TRUE(log.contains("warning Ostrel SDK unavailable: " + loadError)) << ::testing::PrintToString(log.lines());
    std::string err;
    EXPECT_FALSE(cam.open("cam1", &err));
    EXPECT_EQ(err, loadError);
    EXPECT_FALSE(cam.isOpen());
  }

  PexoApi full(pexoLibraryPath());
  EXPECT_TRUE(full.ensureLoaded(&why)) << why;
}

TEST_F(OstrelCameraTest, ListsEnumeratedCamerasWithModelOrDisplayName) {
  testing::LogCapture log("ostrel");
  const auto cams = camera.listCameras();
  ASSERT_EQ(cams.size(), 3u);  // the id that is not UTF-16 is left out
  EXPECT_EQ(cams[0].id, "cam1");
  EXPECT_EQ(cams[0].model, "PX-64");
  EXPECT_EQ(cams[1].id, "cam2");
  EXPECT_EQ(cams[1].model, "Camera Two");
  EXPECT_EQ(cams[2].model, "Camera Three");
  for (auto& c : cams) EXPECT_EQ(c.firmware, "");
  EXPECT_TRUE(log.contains("info enumerate: 3 camera(s) found"));
}

TEST_F(OstrelCameraTest, OpenSetsTheImageOptionsAndReportsTheCamera) {
  testing::LogCapture log("ostrel");
  ASSERT_EQ(command("clearlog"), 0);
  openCam1();
  EXPECT_TRUE(camera.isOpen());
  EXPECT_TRUE(logHas("Pexo_Open text=\"cam1;wb=rgb\" -> handle="));
  std::vector<std::string> options;
  for (auto& line : logLinesStarting("Pexo_put_Option id=cam1")) options.push_back(line.substr(24));
  EXPECT_EQ(options, (std::vector<std::string>{
                         "option=4 value=0 -> 0x00000000", "option=6 value=0 -> 0x00000000",
                         "option=12 value=2 -> 0x00000000", "option=42 value=1 -> 0x00000000",
                         "option=35 value=0 -> 0x00000000", "option=11 value=0 -> 0x00000000",
                         "option=108 value=1000 -> 0x00000000"}));
  auto connected = rec.eventsOf<CameraConnected>();
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].id, "cam1");
  EXPECT_EQ(connected[0].model, "PX-64");
  EXPECT_EQ(connected[0].firmware, "1.2.3");
  EXPECT_TRUE(log.contains("info camera opened: id='cam1', model=PX-64, SDK=4.5.6-test"));

  std::string err;
  EXPECT_FALSE(camera.open("cam2", &err));
  EXPECT_EQ(err, "camera already open");
  EXPECT_EQ(rec.eventsOf<CameraConnected>().size(), 1u);
}

TEST_F(OstrelCameraTest, OpenOfOddCamerasKeepsDefaultsAndCleansTexts) {
  testing::LogCapture log("ostrel");
  std::string err;
  ASSERT_TRUE(camera.open("cam2", &err)) << err;
  EXPECT_TRUE(log.contains(
      "warning Pexo_put_Option(UPSIDE_DOWN) unsupported by this model; keeping camera default: E_NOTIMPL (0x80004001)"));
  auto connected = rec.eventsOf<CameraConnected>();
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].model, "Ostrel camera");             // no model record
  EXPECT_EQ(connected[0].firmware, "v\xEF\xBF\xBD" "1");      // the 0xFF byte replaced
  ASSERT_TRUE(camera.snapshot("jpeg", 5, &err)) << err;       // no still resolution: index -1
  EXPECT_TRUE(waitLog("Pexo_Snap id=cam2 index=-1 -> 0x00000000"));
  ASSERT_TRUE(rec.waitSnapshot(5));
  camera.close();

  ASSERT_TRUE(camera.open("cam3", &err)) << err;  // a model record without a name
  EXPECT_EQ(rec.eventsOf<CameraConnected>().back().model, "Ostrel camera");
}

TEST_F(OstrelCameraTest, OpenRefusesBadIdsAndFailedSetup) {
  struct Case {
    const char* name;
    std::string id;
    std::string fault;  // stand-in command before the open
    std::string want;
  };
  const Case cases[] = {
      {"empty id", "", "", "cameraId must not be empty"},
      {"open options in the id", "cam1;wb=temptint", "", "cameraId must not contain ';'"},
      {"not UTF-8", "cam\xFF", "", "cameraId is not valid UTF-8"},
      {"not enumerated", "cam9", "", "camera not found: cam9"},
      {"embedded NUL", std::string("cam1\0x", 6), "", "camera not found: " + std::string("cam1\0x", 6)},
      {"unplugged", "cam1", "unplug cam1", "camera not found: cam1"},
      {"SDK refuses the open", "cam1", "fail cam1 Pexo_Open E_FAIL", "Pexo_Open returned null"},
      {"an image option fails", "cam1", "fail cam1 Pexo_put_Option:12 E_ACCESSDENIED",
       "Pexo_put_Option(RGB32) failed: E_ACCESSDENIED (0x80070005)"},
      {"no usable size", "cam1", "fail cam1 Pexo_get_FinalSize E_FAIL\nfail cam1 Pexo_get_Size E_TIMEOUT",
       "Pexo_get_Size failed: E_TIMEOUT (0x8001011F)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(command("reset"), 0);
    if (!c.fault.empty()) {
      ASSERT_EQ(command(c.fault), 0);
    }
    std::string err;
    EXPECT_FALSE(camera.open(c.id, &err));
    EXPECT_EQ(err, c.want);
    EXPECT_FALSE(camera.isOpen());
    EXPECT_FALSE(logHas("Pexo_Open text=\"cam1;wb=temptint"));
    // A handle the SDK gave is given back, so the camera opens right after.
    ASSERT_EQ(command("reset"), 0);
    ASSERT_TRUE(camera.open("cam1", &err)) << err;
    camera.close();
  }
  EXPECT_TRUE(rec.eventsOf<CameraError>().empty());
}

TEST_F(OstrelCameraTest, OpenFallsBackToTheSensorSizeAndTakesSizeWarnings) {
  testing::LogCapture log("ostrel");
  ASSERT_EQ(command("fail cam1 Pexo_get_FinalSize E_FAIL\nfail cam1 Pexo_put_eSize E_NOTIMPL\n"
                    "fail cam1 Pexo_put_Option:108 E_FAIL"),
            0);
  openCam1();
  EXPECT_TRUE(log.contains("warning Pexo_put_eSize(0) failed; keeping camera default: E_NOTIMPL (0x80004001)"));
  EXPECT_TRUE(log.contains("warning automatic white balance unavailable: E_FAIL (0x80004005)"));
  EXPECT_TRUE(logHas("Pexo_get_Size id=cam1 -> 0x00000000 width=64 height=48"));
}

TEST_F(OstrelCameraTest, LiveFramesAreTopDownBgrxNumberedFromZero) {
  openCam1();
  ASSERT_EQ(command("clearlog"), 0);
  startLive(30);
  EXPECT_TRUE(logHas("Pexo_put_Option id=cam1 option=17 value=30"));
  auto started = rec.eventsOf<LiveStarted>();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].width, 64);
  EXPECT_EQ(started[0].height, 48);
  EXPECT_EQ(started[0].fpsCap, 30);
  EXPECT_TRUE(camera.isLive());
  std::string err;
  EXPECT_FALSE(camera.startLive({}, &err));
  EXPECT_EQ(err, "live already running");

  ASSERT_TRUE(rec.waitFrames(3));
  {
    std::lock_guard lock(rec.m);
    for (std::size_t i = 0; i < 3; ++i) {
      const Frame& f = rec.frames[i];
      EXPECT_EQ(f.sequence, i);
      EXPECT_EQ(f.correlationId, 0u);
      EXPECT_FALSE(f.packed24);
      ASSERT_EQ(f.width, 64);
      ASSERT_EQ(f.height, 48);
      ASSERT_EQ(f.pixels.size(), 64u * 48 * 4);
      EXPECT_GT(f.timestampMs, 1600000000000);
      for (auto [x, y] : {std::pair{0, 0}, {5, 7}, {63, 47}}) {
        const std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * 64 + x) * 4];
        EXPECT_EQ(p[0], x);  // blue: sensor column
        EXPECT_EQ(p[1], y);  // green: sensor row, top row first
      }
    }
  }
  camera.stopLive();
  EXPECT_FALSE(camera.isLive());
  EXPECT_TRUE(logHas("Pexo_Stop id=cam1 -> 0x00000000"));
  camera.stopLive();  // a second stop emits nothing
  EXPECT_EQ(rec.kinds(), (std::vector<std::size_t>{kConnected, kLiveStarted, kLiveStopped}));
}

TEST_F(OstrelCameraTest, SnapshotWhileIdleStartsAndStopsAcquisition) {
  openCam1();
  ASSERT_EQ(command("clearlog"), 0);
  std::string err;
  ASSERT_TRUE(camera.snapshot("jpeg", 42, &err)) << err;
  ASSERT_TRUE(rec.waitSnapshot(42));
  {
    std::lock_guard lock(rec.m);
    const Frame& f = rec.frames.at(0);
    EXPECT_TRUE(f.packed24);
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 48);
    ASSERT_EQ(f.pixels.size(), 64u * 48 * 3);
    EXPECT_EQ(f.pixels[(7 * 64 + 5) * 3 + 0], 5);
    EXPECT_EQ(f.pixels[(7 * 64 + 5) * 3 + 1], 7);
  }
  EXPECT_TRUE(logHas("Pexo_Snap id=cam1 index=0 -> 0x00000000"));
  EXPECT_TRUE(waitLog("Pexo_Stop id=cam1 -> 0x00000000"));  // the event thread's stop

  EXPECT_FALSE(camera.snapshot("jpeg", 0, &err));
  EXPECT_EQ(err, "correlationId must be non-zero");
}

TEST_F(OstrelCameraTest, SnapshotWhileLiveSharesTheSequenceAndKeepsLive) {
  openCam1();
  startLive();
  ASSERT_TRUE(rec.waitFrames(2));
  ASSERT_EQ(command("hold cam1 5"), 0);  // the still stays pending
  ASSERT_EQ(command("clearlog"), 0);
  std::string err;
  ASSERT_TRUE(camera.snapshot("jpeg", 7, &err)) << err;
  EXPECT_FALSE(camera.snapshot("jpeg", 8, &err));
  EXPECT_EQ(err, "snapshot already in progress");
  ASSERT_EQ(command("release cam1 5"), 0);
  ASSERT_TRUE(rec.waitSnapshot(7));
  EXPECT_TRUE(camera.isLive());
  EXPECT_FALSE(logHas("Pexo_Stop"));
  EXPECT_FALSE(logHas("Pexo_StartPullModeWithCallback"));
  const std::size_t before = [&] {
    std::lock_guard lock(rec.m);
    return rec.frames.size();
  }();
  ASSERT_TRUE(rec.waitFrames(before + 2));  // live goes on
  std::lock_guard lock(rec.m);
  std::vector<std::uint64_t> seqs;
  for (auto& f : rec.frames) seqs.push_back(f.sequence);
  for (std::size_t i = 1; i < seqs.size(); ++i) EXPECT_GT(seqs[i], seqs[i - 1]);
}

TEST_F(OstrelCameraTest, FailedPullsBecomeErrorEvents) {
  struct Case {
    const char* name;
    bool live;
    std::string fault;
    std::int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"still peek pending", false, "fail cam1 peek:still E_PENDING", PEXO_E_PENDING,
       "Ostrel SDK reported a pending still frame with no image"},
      {"still peek fails", false, "fail cam1 peek:still E_TIMEOUT", PEXO_E_TIMEOUT,
       "Pexo_PullImageV4 peek failed: E_TIMEOUT (0x8001011F)"},
      {"still pull fails", false, "fail cam1 pull:still E_FAIL", PEXO_E_FAIL,
       "Pexo_PullImageV4 failed: E_FAIL (0x80004005)"},
      {"live pull fails", true, "fail cam1 pull:live E_FAIL", PEXO_E_FAIL,
       "Pexo_PullImageV4 failed: E_FAIL (0x80004005)"},
      {"live size changes", true, "resize cam1", PEXO_E_FAIL,
       "Ostrel SDK changed frame dimensions between peek and pull"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(command("reset"), 0);
    openCam1();
    if (c.live) startLive();
    rec.clear();
    ASSERT_EQ(command(c.fault), 0);
    std::string err;
    if (!c.live) {
      ASSERT_TRUE(camera.snapshot("jpeg", 9, &err)) << err;
    }
    ASSERT_TRUE(rec.waitEvent<CameraError>());
    auto errors = rec.eventsOf<CameraError>();
    EXPECT_EQ(errors[0].code, c.code);
    EXPECT_EQ(errors[0].message, c.message);
    if (c.live) {
      EXPECT_TRUE(waitUntil([&] { return !camera.isLive(); }));
      ASSERT_TRUE(rec.waitEvent<LiveStopped>());
      EXPECT_EQ(rec.eventsOf<LiveStopped>().at(0).reason, c.message);
    } else {
      // The snapshot is no longer pending: a new one works.
      ASSERT_TRUE(camera.snapshot("jpeg", 10, &err)) << err;
      EXPECT_TRUE(rec.waitSnapshot(10));
    }
    EXPECT_TRUE(camera.isOpen());
    camera.close();
  }
}

TEST_F(OstrelCameraTest, DisconnectLosesTheCameraUntilItOpensAgain) {
  openCam1();
  startLive();
  ASSERT_EQ(command("disconnect cam1"), 0);
  ASSERT_TRUE(rec.waitEvent<CameraDisconnected>());
  EXPECT_EQ(rec.eventsOf<CameraDisconnected>().at(0).reason, "camera disconnected");
  EXPECT_FALSE(camera.isOpen());
  EXPECT_FALSE(camera.isLive());
  EXPECT_TRUE(waitLog("Pexo_Close id=cam1 -> closed"));  // the event thread closed the handle
  std::string err;
  EXPECT_FALSE(camera.startLive({}, &err));
  EXPECT_EQ(err, "camera not open");
  openCam1();
  startLive();
  EXPECT_TRUE(rec.waitFrames(1));
  EXPECT_EQ(rec.eventsOf<CameraConnected>().size(), 2u);
}

TEST_F(OstrelCameraTest, SdkEventsWhileOpen) {
  struct Case {
    unsigned code;
    std::vector<std::size_t> kinds;  // after LiveStarted
    std::int32_t errorCode;
    std::string message;
  };
  const Case cases[] = {
      {128, {kError, kLiveStopped, kDisconnected}, 128, "Ostrel SDK reported a fatal camera error"},
      {130, {kError, kLiveStopped, kDisconnected}, 130, "Ostrel SDK frame timeout"},
      {133, {kError, kLiveStopped, kDisconnected}, 133, "Ostrel SDK packet timeout"},
      {7, {kError}, 7, "Ostrel SDK trigger failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(command("reset"), 0);
    openCam1();
    startLive();
    rec.clear();
    ASSERT_EQ(command("event cam1 " + std::to_string(c.code)), 0);
    ASSERT_TRUE(rec.waitEvent<CameraError>());
    if (c.kinds.size() > 1) {
      ASSERT_TRUE(rec.waitEvent<CameraDisconnected>());
    }
    EXPECT_EQ(rec.kinds(), c.kinds);
    EXPECT_EQ(rec.eventsOf<CameraError>().at(0).code, c.errorCode);
    EXPECT_EQ(rec.eventsOf<CameraError>().at(0).message, c.message);
    if (c.kinds.size() > 1) {
      EXPECT_EQ(rec.eventsOf<CameraDisconnected>().at(0).reason, c.message);
      EXPECT_EQ(rec.eventsOf<LiveStopped>().at(0).reason, c.message);
      EXPECT_FALSE(camera.isOpen());
      EXPECT_TRUE(waitLog("Pexo_Close id=cam1 -> closed"));
    } else {
      EXPECT_TRUE(camera.isOpen());
    }
    camera.close();
  }
}

// Every path that loses the camera or the still tells the host once that the
// acknowledged snapshot will not come and, when it ends live view, why it did.
TEST_F(OstrelCameraTest, LossPathsReportTheLostSnapshotAndTheEndOfLiveOnce) {
  struct Case {
    const char* name;
    std::string fault;  // a stand-in command; empty: the frame listener throws
    bool holdStill;     // the still stays pending until the fault
    std::vector<std::size_t> earlier;  // the events these paths sent already, in order
    bool endsLive;
    std::string why;  // the loss report's message and live view's end reason
  };
  const Case cases[] = {
      {"fatal error", "event cam1 128", true, {kError, kDisconnected}, true,
       "Ostrel SDK reported a fatal camera error"},
      {"frame time-out", "event cam1 130", true, {kError, kDisconnected}, true, "Ostrel SDK frame timeout"},
      {"packet time-out", "event cam1 133", true, {kError, kDisconnected}, true, "Ostrel SDK packet timeout"},
      {"callback failure", "", true, {kError, kDisconnected}, true, "Ostrel SDK callback failed: listener broke"},
      {"disconnect", "disconnect cam1", true, {kDisconnected}, true, "camera disconnected"},
      {"trigger failure", "event cam1 7", true, {kError}, false, "Ostrel SDK trigger failed"},
      {"failed still pull", "fail cam1 pull:still E_FAIL", false, {kError}, false,
       "Pexo_PullImageV4 failed: E_FAIL (0x80004005)"},
  };
  constexpr std::uint64_t kId = 21;
  for (const auto& c : cases) {
    for (const bool live : {false, true}) {
      if (c.fault.empty() && !live) continue;  // only live frames reach the listener before the still
      SCOPED_TRACE(std::string(c.name) + (live ? ", live" : ", idle"));
      ASSERT_EQ(command("reset"), 0);
      rec.attach(camera);
      openCam1();
      if (live) {
        startLive();
        ASSERT_TRUE(rec.waitFrames(1));
      }
      // The still is held for the fault to overtake it, or its pull is set to fail.
      ASSERT_EQ(command(c.holdStill ? std::string("hold cam1 5") : c.fault), 0);
      rec.clear();
      std::string err;
      ASSERT_TRUE(camera.snapshot("jpeg", kId, &err)) << err;
      if (c.fault.empty()) {
        camera.setFrameCallback([](Frame&&) { throw std::runtime_error("listener broke"); });
      } else if (c.holdStill) {
        ASSERT_EQ(command(c.fault), 0);
      }

      // The loss report and LiveStopped go in before the disconnect, as at close.
      std::vector<std::size_t> expected = c.earlier;
      const auto at = expected.back() == kDisconnected ? expected.end() - 1 : expected.end();
      const auto next = expected.insert(at, kError);
      if (live && c.endsLive) expected.insert(next + 1, kLiveStopped);
      EXPECT_TRUE(rec.waitFor([&] { return rec.events.size() >= expected.size(); }));
      EXPECT_EQ(rec.kinds(), expected);
      EXPECT_EQ(camera.isLive(), live && !c.endsLive);
      EXPECT_EQ(camera.isOpen(), expected.back() != kDisconnected);

      camera.close();  // the lost camera's close adds nothing, an open one's only its own events
      ASSERT_EQ(command("release cam1 5"), 0);
      std::vector<CameraError> lost;
      for (const auto& e : rec.eventsOf<CameraError>())
        if (e.correlationId != 0) lost.push_back(e);
      ASSERT_EQ(lost.size(), 1u);
      EXPECT_EQ(lost[0].correlationId, kId);
      EXPECT_EQ(lost[0].message, c.why);
      std::vector<std::string> reasons;
      for (const auto& e : rec.eventsOf<LiveStopped>()) reasons.push_back(e.reason);
      if (live && c.endsLive) {
        EXPECT_EQ(reasons, std::vector<std::string>{c.why});
      } else if (live) {
        EXPECT_EQ(reasons, std::vector<std::string>{""});  // the stop at close
      } else {
        EXPECT_TRUE(reasons.empty());
      }
      std::lock_guard lock(rec.m);
      for (const auto& f : rec.frames) EXPECT_NE(f.correlationId, kId);
    }
  }
}

// Pexo_Stop of a binding held, once armed, until the test lets it go, as a
// stop that waits on a camera no longer answering keeps the event thread busy.
struct HeldStop {
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool armed = false;
  static inline bool entered = false;
  static inline Pexo_Stop_t real = nullptr;

  static void install(PexoApi& api) {
    real = api.Pexo_Stop;
    api.Pexo_Stop = &stop;
  }
  static PexoResult stop(PexoHandle h) {
    {
      std::unique_lock lock(m);
      entered = true;
      cv.notify_all();
      cv.wait_for(lock, 10s, [] { return !armed; });
    }
    return real(h);
  }
  static void arm() {
    std::lock_guard lock(m);
    armed = true;
    entered = false;
  }
  static bool waitEntered() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 20s, [] { return entered; });
  }
  static void release() {
    std::lock_guard lock(m);
    armed = false;
    cv.notify_all();
  }
};

// The SDK reports the camera's loss twice before the event thread, busy with
// the stop that followed a still, closes the handle: the host hears of the
// loss once, from the first report.
TEST_F(OstrelCameraTest, ALossReportedTwiceBeforeTheHandleIsClosedIsReportedOnce) {
  struct Case {
    const char* name;
    std::string reports;
    std::vector<std::size_t> kinds;
  };
  const Case cases[] = {
      {"frame time-out, then a fatal error", "event cam1 130\nevent cam1 128", {kError, kDisconnected}},
      {"disconnect, then a frame time-out", "disconnect cam1\nevent cam1 130", {kDisconnected}},
  };
  PexoApi api(pexoLibraryPath());
  std::string why;
  ASSERT_TRUE(api.ensureLoaded(&why)) << why;
  HeldStop::install(api);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(command("reset"), 0);
    Recorder lostRec;
    OstrelCamera lost(api);
    lostRec.attach(lost);
    std::string err;
    ASSERT_TRUE(lost.open("cam1", &err)) << err;
    HeldStop::arm();
    ASSERT_TRUE(lost.snapshot("jpeg", 3, &err)) << err;
    // The still (live view is off), after which the event thread stops the acquisition.
    ASSERT_TRUE(lostRec.waitFor([&] { return !lostRec.frames.empty(); }, 20s)) << callLog();
    const bool held = HeldStop::waitEntered();
    EXPECT_TRUE(held) << "the event thread did not stop the acquisition after the still\n" << callLog();
    lostRec.clear();
    // 16 only warns: once its delivery starts, both reports have been handled.
    ASSERT_EQ(command(c.reports + "\nevent cam1 16"), 0);
    EXPECT_TRUE(waitLog("event id=cam1 code=16")) << callLog();
    HeldStop::release();
    EXPECT_TRUE(waitLog("Pexo_Close id=cam1 -> closed")) << callLog();
    EXPECT_EQ(lostRec.kinds(), c.kinds) << callLog();
    EXPECT_FALSE(lost.isOpen());
    if (!held) return;
  }
}

TEST_F(OstrelCameraTest, CloseEndsLiveThenReleasesTheCamera) {
  camera.close();  // never opened: nothing
  EXPECT_TRUE(rec.kinds().empty());
  openCam1();
  startLive();
  testing::LogCapture log("ostrel");
  camera.close();
  EXPECT_EQ(rec.kinds(), (std::vector<std::size_t>{kConnected, kLiveStarted, kLiveStopped, kDisconnected}));
  EXPECT_EQ(rec.eventsOf<CameraDisconnected>().at(0).reason, "closed by host");
  EXPECT_TRUE(logHas("Pexo_Close id=cam1 -> closed"));
  EXPECT_TRUE(log.contains("info camera closed: id='cam1'"));
  camera.close();
  EXPECT_EQ(rec.kinds().size(), 4u);
}

TEST_F(OstrelCameraTest, CloseBeforeTheStillIsTakenReportsTheSnapshotLost) {
  openCam1();
  ASSERT_EQ(command("hold cam1 5"), 0);  // the still stays pending
  std::string err;
  ASSERT_TRUE(camera.snapshot("jpeg", 9, &err)) << err;
  camera.close();
  ASSERT_EQ(command("release cam1 5"), 0);
  const auto errors = rec.eventsOf<CameraError>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].correlationId, 9u);
  EXPECT_EQ(errors[0].message, "camera closed");
  EXPECT_EQ(rec.kinds().back(), kDisconnected);
  std::lock_guard lock(rec.m);
  for (auto& f : rec.frames) EXPECT_NE(f.correlationId, 9u);
}

TEST_F(OstrelCameraTest, EveryOperationNeedsAnOpenCamera) {
  const std::vector<std::pair<const char*, std::function<bool(std::string*)>>> ops = {
      {"startLive", [&](std::string* e) { return camera.startLive({}, e); }},
      {"snapshot", [&](std::string* e) { return camera.snapshot("jpeg", 1, e); }},
      {"setExposure", [&](std::string* e) { return camera.setExposure({"auto", 100, {}}, e); }},
      {"setWhiteBalance", [&](std::string* e) { return camera.setWhiteBalance({"auto", {}, {}, {}}, e); }},
      {"setIso", [&](std::string* e) { return camera.setIso(200, e); }},
      {"setRoi", [&](std::string* e) { return camera.setRoi({true, 0, 0, 0, 0}, e); }},
      {"setBinning", [&](std::string* e) { return camera.setBinning(BinningMode::Bin2x2, e); }},
      {"setHdr", [&](std::string* e) { return camera.setHdr({true, {}, {}, {}, {}}, e); }},
  };
  for (auto& [name, op] : ops) {
    SCOPED_TRACE(name);
    std::string err;
    EXPECT_FALSE(op(&err));
    EXPECT_EQ(err, "camera not open");
    EXPECT_FALSE(op(nullptr));
  }
  EXPECT_TRUE(rec.kinds().empty());
}

TEST_F(OstrelCameraTest, SettingErrorsKeepTheirTexts) {
  openCam1();
  struct Case {
    const char* name;
    std::function<bool(std::string*)> op;
    std::string want;
    std::string noCall;  // a call that must not have reached the SDK
  };
  const Case cases[] = {
      {"iso 0", [&](std::string* e) { return camera.setIso(0, e); }, "iso is outside the Ostrel SDK gain range",
       "Pexo_get_ExpoAGainRange"},
      {"iso 70000", [&](std::string* e) { return camera.setIso(70000, e); },
       "iso is outside the Ostrel SDK gain range", "Pexo_get_ExpoAGainRange"},
      {"iso below the camera range", [&](std::string* e) { return camera.setIso(50, e); },
       "iso is outside the supported Ostrel range [100, 5000]", "Pexo_put_ExpoAGain"},
      {"exposure iso above the camera range",
       [&](std::string* e) { return camera.setExposure({"manual", {}, 6000}, e); },
       "iso is outside the supported Ostrel range [100, 5000]", "Pexo_put_ExpoAGain"},
      {"shutter 0", [&](std::string* e) { return camera.setExposure({"auto", 0, {}}, e); },
       "shutterUs is outside the Ostrel SDK range", "Pexo_put_ExpoTime"},
      {"shutter above 32 bits", [&](std::string* e) { return camera.setExposure({"auto", 4294967296LL, {}}, e); },
       "shutterUs is outside the Ostrel SDK range", "Pexo_put_ExpoTime"},
      {"odd x", [&](std::string* e) { return camera.setRoi({false, 1, 0, 16, 16}, e); },
       "Ostrel ROI requires non-negative even coordinates and even width/height of at least 8", "Pexo_put_Roi"},
      {"width 6", [&](std::string* e) { return camera.setRoi({false, 0, 0, 6, 16}, e); },
       "Ostrel ROI requires non-negative even coordinates and even width/height of at least 8", "Pexo_put_Roi"},
      {"odd height", [&](std::string* e) { return camera.setRoi({false, 0, 0, 16, 15}, e); },
       "Ostrel ROI requires non-negative even coordinates and even width/height of at least 8", "Pexo_put_Roi"},
      {"negative y", [&](std::string* e) { return camera.setRoi({false, 0, -2, 16, 16}, e); },
       "Ostrel ROI requires non-negative even coordinates and even width/height of at least 8", "Pexo_put_Roi"},
      {"ROI outside the sensor (the SDK judges)", [&](std::string* e) { return camera.setRoi({false, 0, 0, 128, 16}, e); },
       "Pexo_put_Roi failed: E_INVALIDARG (0x80070057)", "Pexo_get_FinalSize"},
      {"gain 127.5", [&](std::string* e) { return camera.setWhiteBalance({"manual", 127.5, 0, 0}, e); },
       "rgbGain values must be in [-127, 127] for Ostrel", "Pexo_put_WhiteBalanceGain"},
      {"gain -127.5", [&](std::string* e) { return camera.setWhiteBalance({"auto", 0, -127.5, 0}, e); },
       "rgbGain values must be in [-127, 127] for Ostrel", "Pexo_put_WhiteBalanceGain"},
      {"gain too large for an int", [&](std::string* e) { return camera.setWhiteBalance({"manual", 0, 0, 1e300}, e); },
       "rgbGain values must be in [-127, 127] for Ostrel", "Pexo_put_WhiteBalanceGain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(command("clearlog"), 0);
    std::string err;
    EXPECT_FALSE(c.op(&err));
    EXPECT_EQ(err, c.want);
    EXPECT_FALSE(logHas(c.noCall));
  }
  // Steps already done stay done: automatic exposure was switched on before the shutter was refused.
  ASSERT_EQ(command("clearlog"), 0);
  std::string err;
  EXPECT_FALSE(camera.setExposure({"auto", 0, {}}, &err));
  EXPECT_TRUE(logHas("Pexo_put_AutoExpoEnable id=cam1 enable=1 -> 0x00000000"));
}

TEST_F(OstrelCameraTest, SettingsReachTheSdk) {
  openCam1();
  std::string err;
  ASSERT_EQ(command("clearlog"), 0);
  ASSERT_TRUE(camera.setExposure({"auto", 20000, 400}, &err)) << err;
  EXPECT_TRUE(logHas("Pexo_put_AutoExpoEnable id=cam1 enable=1 -> 0x00000000"));
  EXPECT_TRUE(logHas("Pexo_put_ExpoTime id=cam1 us=20000 -> 0x00000000"));
  EXPECT_TRUE(logHas("Pexo_put_ExpoAGain id=cam1 gain=400 -> 0x00000000"));
  ASSERT_TRUE(camera.setExposure({"manual", {}, {}}, &err)) << err;
  EXPECT_TRUE(logHas("Pexo_put_AutoExpoEnable id=cam1 enable=0 -> 0x00000000"));

  // Without a gain range the SDK judges the value itself.
  ASSERT_EQ(command("fail cam1 Pexo_get_ExpoAGainRange E_FAIL"), 0);
  EXPECT_FALSE(camera.setIso(50, &err));
  EXPECT_EQ(err, "Pexo_put_ExpoAGain failed: E_INVALIDARG (0x80070057)");

  ASSERT_TRUE(camera.setWhiteBalance({"manual", 127.4, 0, -127.4}, &err)) << err;
  EXPECT_TRUE(logHas("Pexo_put_Option id=cam1 option=108 value=0 -> 0x00000000"));
  EXPECT_TRUE(logHas("Pexo_put_WhiteBalanceGain id=cam1 gain=127,0,-127 -> 0x00000000"));
  ASSERT_EQ(command("clearlog"), 0);
  ASSERT_TRUE(camera.setWhiteBalance({"manual", 1, {}, 2}, &err)) << err;  // a gain missing: only the mode
  EXPECT_FALSE(logHas("Pexo_put_WhiteBalanceGain"));
  ASSERT_TRUE(camera.setWhiteBalance({"auto", {}, {}, {}}, &err)) << err;
  EXPECT_TRUE(logHas("Pexo_put_Option id=cam1 option=108 value=1000 -> 0x00000000"));

  // Binning and region change the size of the images that follow.
  ASSERT_TRUE(camera.setBinning(BinningMode::Bin8x8, &err)) << err;
  EXPECT_TRUE(logHas("Pexo_put_Option id=cam1 option=23 value=136 -> 0x00000000"));
  startLive();
  EXPECT_EQ(rec.eventsOf<LiveStarted>().at(0).width, 8);
  EXPECT_EQ(rec.eventsOf<LiveStarted>().at(0).height, 6);
  camera.stopLive();
  ASSERT_TRUE(camera.setBinning(BinningMode::Bin1x1, &err)) << err;
  EXPECT_TRUE(logHas("Pexo_put_Option id=cam1 option=23 value=1 -> 0x00000000"));
  ASSERT_TRUE(camera.setRoi({false, 2, 4, 32, 16}, &err)) << err;
  EXPECT_TRUE(logHas("Pexo_get_FinalSize id=cam1 -> 0x00000000 width=32 height=16"));
  rec.clear();
  startLive();
  ASSERT_TRUE(rec.waitFrames(1));
  {
    std::lock_guard lock(rec.m);
    const Frame& f = rec.frames[0];
    ASSERT_EQ(f.width, 32);
    ASSERT_EQ(f.height, 16);
    EXPECT_EQ(f.pixels[(1 * 32 + 3) * 4 + 0], 2 + 3);  // column 3 of a region that starts at x 2
    EXPECT_EQ(f.pixels[(1 * 32 + 3) * 4 + 1], 4 + 1);
  }
  camera.stopLive();
  ASSERT_TRUE(camera.setRoi({true, 1, 1, 1, 1}, &err)) << err;  // reset ignores the other fields
  EXPECT_TRUE(logHas("Pexo_put_Roi id=cam1 x=0 y=0 width=0 height=0 -> 0x00000000"));
}

TEST_F(OstrelCameraTest, HdrRemembersTheEarlierGainMode) {
  openCam1();
  std::string err;
  ASSERT_EQ(command("clearlog"), 0);
  ASSERT_TRUE(camera.setHdr({true, {}, {}, {}, {}}, &err)) << err;
  ASSERT_TRUE(camera.setHdr({true, {}, {}, {}, {}}, &err)) << err;
  ASSERT_TRUE(camera.setHdr({false, {}, {}, {}, {}}, &err)) << err;
  EXPECT_EQ(logLinesStarting("Pexo_put_Option id=cam1 option=25"),
            (std::vector<std::string>{"Pexo_put_Option id=cam1 option=25 value=2 -> 0x00000000",
                                      "Pexo_put_Option id=cam1 option=25 value=2 -> 0x00000000",
                                      "Pexo_put_Option id=cam1 option=25 value=1 -> 0x00000000"}));
  // Off while not in HDR mode and nothing remembered: nothing written.
  ASSERT_EQ(command("clearlog"), 0);
  ASSERT_TRUE(camera.setHdr({false, {}, {}, {}, {}}, &err)) << err;
  EXPECT_TRUE(logLinesStarting("Pexo_put_Option").empty());
  ASSERT_EQ(command("fail cam1 Pexo_get_Option:25 E_FAIL"), 0);
  EXPECT_FALSE(camera.setHdr({false, {}, {}, {}, {}}, &err));
  EXPECT_EQ(err, "Pexo_get_Option(CG/HDR) failed: E_FAIL (0x80004005)");
  camera.close();

  ASSERT_TRUE(camera.open("cam2", &err)) << err;  // no HDR flag
  for (bool on : {true, false}) {
    EXPECT_FALSE(camera.setHdr({on, {}, {}, {}, {}}, &err));
    EXPECT_EQ(err, "HDR not supported by this camera");
  }
}

TEST_F(OstrelCameraTest, OneTouchWhiteBalanceRunsAcquisitionUntilItEnds) {
  openCam1();
  ASSERT_EQ(command("hold cam1 6"), 0);  // the balance stays busy
  ASSERT_EQ(command("clearlog"), 0);
  std::string err;
  ASSERT_TRUE(camera.setWhiteBalance({"otwb", {}, {}, {}}, &err)) << err;
  EXPECT_TRUE(logHas("Pexo_StartPullModeWithCallback id=cam1 -> 0x00000000"));
  EXPECT_TRUE(logHas("Pexo_AwbInit id=cam1 -> 0x00000000"));

  ASSERT_EQ(command("clearlog"), 0);
  EXPECT_FALSE(camera.setWhiteBalance({"otwb", {}, {}, {}}, &err));
  EXPECT_EQ(err, "one-touch white balance already in progress");
  EXPECT_TRUE(logHas("Pexo_put_Option id=cam1 option=108 value=0 -> 0x00000000"));
  ASSERT_EQ(command("clearlog"), 0);
  EXPECT_FALSE(camera.setWhiteBalance({"auto", {}, {}, {}}, &err));
  EXPECT_EQ(err, "one-touch white balance is still in progress");
  // The refusal calls nothing; the running acquisition may pull a frame meanwhile.
  std::vector<std::string> calls;
  std::istringstream in(callLog());
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pexo_PullImageV4 ", 0) != 0) calls.push_back(line);
  EXPECT_EQ(calls, std::vector<std::string>{});

  ASSERT_EQ(command("release cam1 6"), 0);
  EXPECT_TRUE(waitLog("Pexo_Stop id=cam1 -> 0x00000000"));  // nothing else needed acquisition
  EXPECT_TRUE(waitUntil([&] { return camera.setWhiteBalance({"auto", {}, {}, {}}, &err); })) << err;

  ASSERT_EQ(command("fail cam1 Pexo_AwbInit E_BUSY"), 0);
  ASSERT_EQ(command("clearlog"), 0);
  EXPECT_FALSE(camera.setWhiteBalance({"otwb", {}, {}, {}}, &err));
  EXPECT_EQ(err, "Pexo_AwbInit failed: E_BUSY (0x800700AA)");
  EXPECT_TRUE(logHas("Pexo_Stop id=cam1 -> 0x00000000"));  // started for it, stopped again
}

TEST_F(OstrelCameraTest, AcquisitionStartFailureIsReported) {
  openCam1();
  ASSERT_EQ(command("fail cam1 Pexo_StartPullModeWithCallback E_ACCESSDENIED 2"), 0);
  std::string err;
  EXPECT_FALSE(camera.startLive({}, &err));
  EXPECT_EQ(err, "Pexo_StartPullModeWithCallback failed: E_ACCESSDENIED (0x80070005)");
  EXPECT_FALSE(camera.isLive());
  EXPECT_FALSE(camera.snapshot("jpeg", 3, &err));
  EXPECT_EQ(err, "Pexo_StartPullModeWithCallback failed: E_ACCESSDENIED (0x80070005)");
  startLive();  // neither failure left anything behind
  ASSERT_TRUE(camera.snapshot("jpeg", 4, &err)) << err;
  EXPECT_TRUE(rec.waitSnapshot(4));
}

TEST_F(OstrelCameraTest, CompositionTakesTheOstrelBackendOrFallsBackToTheMock) {
  struct Case {
    const char* name;
    CameraMode mode;
    std::string unplug;
    bool wantOstrel;
    std::string wantLine;
    bool enumerates;
  };
  const Case cases[] = {
      {"auto with cameras", CameraMode::Auto, "", true, "info camera backend: real Ostrel (3 device(s) detected)",
       true},
      {"auto without cameras", CameraMode::Auto, "unplug cam1\nunplug cam2\nunplug cam3", false,
       "warning no Ostrel pexo cameras detected \xE2\x80\x94 falling back to mock backend", true},
      {"real does not probe", CameraMode::Real, "unplug cam1\nunplug cam2\nunplug cam3", true,
       "info camera backend: real (Ostrel pexo SDK)", false},
      {"mock", CameraMode::Mock, "", false, "info camera backend: mock", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(command("reset"), 0);
    if (!c.unplug.empty()) {
      ASSERT_EQ(command(c.unplug), 0);
    }
    ASSERT_EQ(command("clearlog"), 0);
    testing::LogCapture log("compose");
    auto backend = makeOstrelBackend(c.mode);
    ASSERT_TRUE(backend);
    EXPECT_EQ(dynamic_cast<OstrelCamera*>(backend.get()) != nullptr, c.wantOstrel);
    EXPECT_EQ(dynamic_cast<MockCamera*>(backend.get()) != nullptr, !c.wantOstrel);
    EXPECT_TRUE(log.contains(c.wantLine)) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(logHas("Pexo_EnumV2"), c.enumerates);
  }
}

}  // namespace
}  // namespace qzbridge
