// The QZ420/QZ450 procedures through the exports: black difference
// adjustment, reset, level difference adjustment and maintenance test.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <sstream>

#include "jig_env.h"
#include "platform/testkit/hostile_files.h"
#include "rigkit/rigkit.h"

namespace {

using jigtest::CameraTest;

constexpr int kStillWidth = 1940;  // the QZ420's still image
constexpr int kStillHeight = 1456;

std::vector<std::string> callsStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& call : jigsdk::calls())
    if (call.rfind(prefix, 0) == 0) found.push_back(call);
  return found;
}

// The adjustment logs in the program's folder (the test's own).
std::vector<std::filesystem::path> adjustmentLogs() {
  std::vector<std::filesystem::path> logs;
  for (const auto& entry : std::filesystem::directory_iterator(jigtest::libraryFolder()))
    if (entry.path().filename().string().find("_RibkitQZ420.log") != std::string::npos) logs.push_back(entry.path());
  return logs;
}

std::string lastLog() {
  auto logs = adjustmentLogs();
  if (logs.empty()) return {};
  std::sort(logs.begin(), logs.end());
  std::ifstream in(logs.back());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void clearLogs() {
  for (const auto& log : adjustmentLogs()) std::filesystem::remove(log);
}

struct Notice {
  uint64_t wParam;
  tagCAM_ERROR error;
};

struct Application {
  std::vector<Notice> notices;
  int32_t stopAt = 0;  // a progress step at which the application asks to stop
  static void callback(void*, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error, void* user) {
    auto* app = static_cast<Application*>(user);
    if (id != 21) return;
    app->notices.push_back({wParam, error});
    if (lParam != 0 && app->stopAt != 0 && static_cast<int32_t>(wParam >> 16) >= app->stopAt)
      *reinterpret_cast<int32_t*>(lParam) = 1;
  }
};

jigsdk::Script qz420Script(int32_t kind = 7) {
  jigsdk::Script script;
  script.name = "QZ420:1";
  script.kind = kind;
  script.settings = {{"Iso", 400},      {"ExpMode", 0},  {"ShutterNum", 1},   {"ShutterDen", 60},
                     {"ImageType", 0},  {"Width", 640},  {"Height", 480},     {"LvWidth", 640},
                     {"LvHeight", 480}, {"WbMode", 1},   {"LvBinning", 1},    {"SiaBinning", 1},
                     {"Contrast", 2},   {"AeAdjust", 3}, {"AeTarget", 1200}};
  script.params[0xF00A] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007};
  script.params[0xF007] = {5 | 6 << 16, 7 | 8 << 16};
  return script;
}

// A still whose nine light-shield cells of the QZ420 average `level`.
std::vector<uint16_t> shieldStill(uint16_t level) {
  return jigtest::flatFrame(kStillWidth, kStillHeight, level);
}

class QZ420Test : public CameraTest {
 protected:
  void SetUp() override {
    jigtest::writeBeside("RigkitQZ420.ini", "[Common]\nOutputLog=1\n");
    clearLogs();
  }
  void TearDown() override {
    CameraTest::TearDown();
    jigtest::removeBeside("RigkitQZ420.ini");
    jigtest::removeBeside("RigkitQZ420Lut.txt");
    clearLogs();
  }
  void settings(const std::string& text) { jigtest::writeBeside("RigkitQZ420.ini", "[Common]\nOutputLog=1\n" + text); }
  void withApplication(Application& app) { ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &Application::callback, &app), 1); }
  // One black difference adjustment of a camera that refuses `refused`.
  int blackDiffRefusing(const char* refused, Application* app = nullptr) {
    clearLogs();
    auto script = qz420Script();
    script.refusals[refused] = kCAM_API_INVALID_PARAM;
    open(script);
    if (app != nullptr) withApplication(*app);
    EXPECT_EQ(CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr), 1);
    return CAM_EST_AdjustBlackDiff(camera_);
  }
  // The camera's settings, the output mode and the application's callback as
  // they were before the procedure.
  // A refused output mode was never written.
  void expectGivenBack(const jigsdk::Script& script, Application& app, bool outputModeWritten = true) {
    for (const auto& [name, value] : script.settings) EXPECT_EQ(jigsdk::setting(name), value) << name;
    EXPECT_EQ(jigsdk::param(0x8070), outputModeWritten ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
    CAM_CALLBACK callback = nullptr;
    void* user = nullptr;
    ASSERT_EQ(CAM_GetRegisteredCallbackEx(camera_, &callback, &user), 1);
    EXPECT_EQ(callback, &Application::callback);
    EXPECT_EQ(user, &app);
  }
};

TEST_F(QZ420Test, LiveViewRunningRefusesTheAdjustmentsButNotTheReset) {
  auto script = qz420Script();
  script.liveRunning = true;
  open(script);
  for (auto run : {+[](void* c) { return CAM_EST_AdjustBlackDiff(c); }, +[](void* c) { return CAM_EST_AdjustLevelDiff(c); },
                   +[](void* c) { return CAM_MNT_RunTest(c, 0, nullptr, nullptr); }}) {
    ASSERT_EQ(CAM_SetLastErrorEx(nullptr, 1, kCAM_NO_ERROR, nullptr), 1);
    EXPECT_EQ(run(camera_), 0);
    tagCAM_ERROR error = kCAM_NO_ERROR;
    ASSERT_EQ(CAM_GetLastErrorEx(nullptr, 1, &error), 1);
    EXPECT_EQ(error, kCAM_API_CALLED_IN_INVALID_STATE);
  }
  EXPECT_TRUE(adjustmentLogs().empty());
  EXPECT_TRUE(callsStartingWith("SetCameraParam").empty());
  EXPECT_TRUE(callsStartingWith("RegisterCallback").empty());

  EXPECT_EQ(CAM_EST_ResetDiff(camera_), 1);
  EXPECT_EQ(callsStartingWith("SetCameraParam"),
            (std::vector<std::string>{"SetCameraParam(0xF000, 1)", "SetCameraParam(0xF008, 2)",
                                      "SetCameraParam(0x8076, 1)", "SetCameraParam(0xF009, 2)",
                                      "SetCameraParam(0xF000, 0)"}));
}

TEST_F(QZ420Test, BlackDifferenceWritesTheClampAreaAndGivesTheGainsBack) {
  auto script = qz420Script();
  script.stills = {shieldStill(38)};  // exactly BlackThreshold passes
  open(script);
  Application app;
  withApplication(app);
  ASSERT_EQ(CAM_SetLastErrorEx(camera_, 1, static_cast<tagCAM_ERROR>(99), nullptr), 1);
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera_), 1);
  EXPECT_EQ(jigsdk::param(0xF007), (std::vector<uint32_t>{842 | 128u << 16, 620 | 256u << 16}));
  EXPECT_EQ(jigsdk::param(0xF00A), (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}));
  const auto gainWrites = callsStartingWith("SetCameraParam(0xF00A");
  ASSERT_EQ(gainWrites.size(), 2u);
  EXPECT_EQ(gainWrites[0], "SetCameraParam(0xF00A, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024)");
  EXPECT_EQ(lastError(), kCAM_NO_ERROR);
  expectGivenBack(script, app);
  EXPECT_TRUE(app.notices.empty());

  const std::string log = lastLog();
  EXPECT_NE(log.find("===== QZ420_BlackLevelDiff =====\n[Parameters]\nBlackThreshold\t38\nTimeoutCapture\t30000\t[ms]\n"),
            std::string::npos);
  EXPECT_NE(log.find("128\t128\t38.000000\n"), std::string::npos);
  EXPECT_NE(log.find("ClampArea (Before)\t5\t7\t6\t8\nClampArea (After)\t842\t620\t128\t256\n"), std::string::npos);
  EXPECT_NE(log.find("PixelGain (Before)\t1000\t1004\n\t1001\t1005\n\t1002\t1006\n\t1003\t1007\n"), std::string::npos);
  EXPECT_NE(log.find("PixelGain (1x)\t1024\t1024\n"), std::string::npos);
  EXPECT_NE(log.find("Elapsed time\t0\t[ms].\n"), std::string::npos);
  const auto name = adjustmentLogs().front().filename().string();
  EXPECT_EQ(name.size(), std::string("20261218_131500_RibkitQZ420.log").size()) << name;
}

// The adjustment log's name for a set-up at `t`, as the jig names it.
std::filesystem::path adjustmentLogAt(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return jigtest::libraryFolder() / (std::string(stamp) + "_RibkitQZ420.log");
}

// A log name that holds a FIFO (the set-up waited on it for ever), a device
// link or a folder: the adjustment runs at once without its log and leaves
// the name as it was.
TEST_F(QZ420Test, AnAdjustmentLogNameThatHoldsNoPlainFileIsLeftAndTheAdjustmentRuns) {
  auto script = qz420Script();
  script.stills = {shieldStill(38)};
  for (const auto kind : platform::testkit::nonFileKinds()) {
    SCOPED_TRACE(platform::testkit::name(kind));
    // Every name the set-up can give in the next seconds.
    std::vector<std::filesystem::path> names;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t <= now + 5; ++t) {
      names.push_back(adjustmentLogAt(t));
      platform::testkit::place(kind, names.back());
    }
    const auto type = std::filesystem::symlink_status(names.front()).type();
    open(script);
    int result = -1;
    EXPECT_TRUE(platform::testkit::answersWithin(platform::testkit::kAnswerWithin, names,
                                                [&] { result = CAM_EST_AdjustBlackDiff(camera_); }));
    EXPECT_EQ(result, 1);
    for (const auto& name : names) {
      EXPECT_EQ(std::filesystem::symlink_status(name).type(), type) << name;
      std::filesystem::remove_all(name);
    }
  }
}

TEST_F(QZ420Test, LightAboveTheThresholdFailsWith204AndLeavesTheGains) {
  auto script = qz420Script();
  auto still = shieldStill(0);
  // The last cell (1684, 1200) averages 39, one above BlackThreshold.
  for (int y = 1200; y < 1328; ++y)
    for (int x = 1684; x < 1812; ++x) still[static_cast<std::size_t>(y) * kStillWidth + x] = 39;
  script.stills = {still};
  open(script);
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera_), 0);
  EXPECT_EQ(lastError(), 204);
  EXPECT_TRUE(callsStartingWith("SetCameraParam(0xF00A").empty());
  EXPECT_TRUE(callsStartingWith("SetCameraParam(0xF007").empty());
  const std::string log = lastLog();
  EXPECT_NE(log.find("[Error]\tThe light is not shielded\nOops, An error occurred...\n"), std::string::npos);
}

TEST_F(QZ420Test, ClampTimeOutGivesTheGainsBackAndCaptureFailureDoesNot) {
  auto script = qz420Script();
  script.clearAfterReads[0xF008] = -1;
  open(script);
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera_), 0);
  EXPECT_EQ(lastError(), 208);
  EXPECT_EQ(jigsdk::param(0xF00A), (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}));
  EXPECT_NE(lastLog().find("[Error]\tTimeout occurred while resetting clamp.\nOops, An error occurred...\n"),
            std::string::npos);

  script = qz420Script();
  script.completeStills = false;
  open(script);
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera_), 0);
  EXPECT_EQ(lastError(), 208);
  EXPECT_TRUE(callsStartingWith("SetCameraParam(0xF00A").empty());
}

// Reads and writes the camera refuses: the adjustment fails with 208, and no
// gain it could not read is ever written back.
TEST_F(QZ420Test, BlackDifferenceFailsOnRefusedParametersAndWritesNoUnreadGains) {
  const std::vector<uint32_t> cameraGains{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007};
  struct Case {
    const char* refused;
    const char* line;           // the adjustment log's line on it
    bool clampWritten;          // the clamp area reached the camera
    int gainWrites;             // writes of the pixel gains tried (1x, then the camera's own back)
  } cases[] = {
      {"GetCameraParam", "[Error]\tReading the camera parameter 0xF007 failed.\nOops", false, 0},
      {"GetCameraParam(0xF00A)", "[Error]\tReading the camera parameter 0xF00A failed.\nOops", true, 0},
      // Every write refused: the set-up's output mode is the first.
      {"SetCameraParam", "[Error]\tThe camera refused CAM_EST_SetCameraEx(EST_PARAM_OUTPUT_MODE).\nOops", false, 0},
      {"SetCameraParam(0xF007)", "[Error]\tWriting the camera parameter 0xF007 failed.\nOops", false, 0},
      {"SetCameraParam(0xF00A)", "[Error]\tWriting the camera parameter 0xF00A failed.\nOops", true, 2},
      {"SetCameraParam(0xF008)", "[Error]\tWriting the camera parameter 0xF008 failed.\nOops", true, 2},
      {"SetCameraParam(0xF000)", "[Error]\tWriting the camera parameter 0xF000 failed.\n", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    EXPECT_EQ(blackDiffRefusing(c.refused), 0);
    EXPECT_EQ(lastError(), 208);
    // The camera's gains are its own, or 1x then its own again: never zeros.
    EXPECT_EQ(jigsdk::param(0xF00A), cameraGains);
    const auto gainWrites = callsStartingWith("SetCameraParam(0xF00A");
    EXPECT_EQ(static_cast<int>(gainWrites.size()), c.gainWrites);
    if (!gainWrites.empty()) {
      EXPECT_EQ(gainWrites.back(), "SetCameraParam(0xF00A, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007)");
    }
    EXPECT_EQ(jigsdk::param(0xF007) == (std::vector<uint32_t>{842 | 128u << 16, 620 | 256u << 16}), c.clampWritten);
    EXPECT_NE(lastLog().find(c.line), std::string::npos) << lastLog();
    // Only a clamp run refused comes after the gains were set to 1x.
    EXPECT_EQ(lastLog().find("PixelGain (1x)") != std::string::npos, std::string(c.refused) == "SetCameraParam(0xF008)");
    for (const auto& [name, value] : qz420Script().settings) EXPECT_EQ(jigsdk::setting(name), value) << name;
  }
}

TEST_F(QZ420Test, ResetFailsWhenTheCameraRefusesItsWritesOrReads) {
  for (const char* refused : {"GetCameraParam", "SetCameraParam", "SetCameraParam(0x8076)", "GetCameraParam(0xF009)"}) {
    SCOPED_TRACE(refused);
    auto script = qz420Script();
    script.refusals[refused] = kCAM_API_INVALID_PARAM;
    open(script);
    ASSERT_EQ(CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr), 1);
    EXPECT_EQ(CAM_EST_ResetDiff(camera_), 0);
    EXPECT_EQ(lastError(), 208);
  }
}

TEST_F(QZ420Test, NoLogWithoutOutputLogAndTheQZ450UsesItsNumbers) {
  jigtest::writeBeside("RigkitQZ420.ini", "[Common]\nOutputLog=0\n");
  open(qz420Script(8));
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera_), 1);
  EXPECT_TRUE(adjustmentLogs().empty());
  EXPECT_EQ(jigsdk::param(0xF007), (std::vector<uint32_t>{1100 | 128u << 16, 860 | 256u << 16}));
  EXPECT_FALSE(callsStartingWith("SetSIAImageSize(2448, 1920)").empty());
  EXPECT_FALSE(callsStartingWith("SetEXPIso(100)").empty());
}

TEST_F(QZ420Test, ResetRunsEveryStepAfterATimeOut) {
  auto script = qz420Script();
  script.clearAfterReads[0xF008] = -1;
  open(script);
  EXPECT_EQ(CAM_EST_ResetDiff(camera_), 0);
  EXPECT_EQ(lastError(), 208);
  EXPECT_EQ(callsStartingWith("SetCameraParam").size(), 5u);
  EXPECT_EQ(jigsdk::param(0xF009), (std::vector<uint32_t>{0}));

  script = qz420Script();
  script.clearAfterReads[0xF009] = 3;  // done after three reads
  open(script);
  ASSERT_EQ(CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr), 1);
  EXPECT_EQ(CAM_EST_ResetDiff(camera_), 1);
  EXPECT_EQ(lastError(), kCAM_NO_ERROR);
  EXPECT_GE(jigsdk::clockMs(), 200u);
}

TEST_F(QZ420Test, ShortPollReadsOnce) {
  settings("[BlackDiff]\nTimeoutAdjust=50\n");
  auto script = qz420Script();
  script.clearAfterReads[0xF008] = -1;
  open(script);
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera_), 0);
  const std::string log = lastLog();
  EXPECT_NE(log.find("TimeoutAdjust\t50\t[ms]\n"), std::string::npos);
  const auto calls = jigsdk::calls();
  const auto start = std::find(calls.begin(), calls.end(), "SetCameraParam(0xF008, 1)");
  ASSERT_NE(start, calls.end());
  const auto end = std::find(start, calls.end(), "SetCameraParam(0xF000, 0)");
  EXPECT_EQ(std::count(start, end, "GetCameraParam"), 1);
}

TEST_F(QZ420Test, HandlerLeftRegisteredAfterRestoreTouchesNoFreedImage) {
  open(qz420Script());  // no application callback: the jig's stays registered
  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera_), 1);
  std::vector<unsigned char> buffer(640 * 480 * 4);  // the camera's live image, restored
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, kCAM_EXP_AE_NORMAL), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer.data()), 1);
  RigkitTestClockSleep(10);
  RigkitTestClockSleep(10);
  EXPECT_EQ(jigsdk::liveFrames(), 1);  // the handler asked for no further frame
  CAM_LV_StopMovieEx(camera_, 1);
}

// ---- level difference ----

jigsdk::Script lightScript() {
  auto script = qz420Script();
  script.params[0x8030] = {10000};  // AE exposure 10 ms
  script.lightSlope = 0.2;          // 2000 over black at the AE exposure
  script.rightGain = 0.9;
  script.lightTop = 600;
  script.lightBottom = 850;
  return script;
}

TEST_F(QZ420Test, LevelDifferenceStoresTheTablesAndReportsProgress) {
  settings("[LevelDiff]\nPointCount=40\nCheckMinPointCount=10\nProgressInterval=4\n");
  open(lightScript());
  Application app;
  withApplication(app);
  ASSERT_EQ(CAM_SetLastErrorEx(camera_, 1, static_cast<tagCAM_ERROR>(99), nullptr), 1);
  EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera_), 1) << lastLog().substr(0, 3000);
  EXPECT_EQ(lastError(), kCAM_NO_ERROR);
  for (uint16_t id : {0x8072, 0x8073, 0x8074}) {
    const auto lut = jigsdk::param(id);
    ASSERT_EQ(lut.size(), 4096u) << id;
    EXPECT_EQ(lut[4095], 4095u);
    EXPECT_EQ(lut[0], 0u);
    // The right half is 0.9 of the left: the table lifts it back.
    EXPECT_NEAR(lut[900], 1000.0, 2.0) << id;
  }
  EXPECT_FALSE(callsStartingWith("SetCameraParam(0x8075, 1)").empty());
  ASSERT_EQ(app.notices.size(), 10u);
  EXPECT_EQ(app.notices[0].wParam, (4u << 16) | 40u);
  EXPECT_EQ(app.notices.back().wParam, (40u << 16) | 40u);
  EXPECT_GT(jigsdk::liveFrames(), 60);  // two waits of 32 settled frames
}

TEST_F(QZ420Test, SeriesExposuresRiseInTwoStretchesToMaxExpTime) {
  settings("[LevelDiff]\nPointCount=300\nCheckMinPointCount=10\n");
  open(lightScript());
  CAM_EST_AdjustLevelDiff(camera_);
  const std::string log = lastLog();
  const auto at = log.find("\nMaxExpTime\t");
  ASSERT_NE(at, std::string::npos);
  const uint32_t t = static_cast<uint32_t>(std::stoul(log.substr(at + 12)));
  std::vector<uint32_t> exposures;
  for (const auto& call : callsStartingWith("SetEXPManualShutterSpeed(")) {
    const auto comma = call.find(',');
    if (call.substr(comma + 2) == "1000000)") exposures.push_back(static_cast<uint32_t>(std::stoul(call.substr(25))));
  }
  ASSERT_GE(exposures.size(), 300u);
  exposures.erase(exposures.begin(), exposures.end() - 300);  // the series' own
  const uint32_t base = (t + 50) / 2 - 50;
  for (uint32_t i = 0; i < 225; ++i) EXPECT_EQ(exposures[i], 50 + (i * base) / 225) << i;
  EXPECT_EQ(exposures[225], base + 50);
  EXPECT_EQ(exposures.back(), t);
  for (uint32_t i = 226; i < 300; ++i) EXPECT_GE(exposures[i], exposures[i - 1]);
}

TEST_F(QZ420Test, LevelDifferenceFailuresSendTheirCode) {
  struct Case {
    const char* settings;
    double slope;
    const char* message;
    tagCAM_ERROR code;
  } cases[] = {
      {"[LevelDiff]\nPointCount=0\n", 0.2, "[Error]\tSample point is less than limitation (2 < 150).", static_cast<tagCAM_ERROR>(208)},
      {"", 0.0, "[Error]\tdwMaxAvg is over", static_cast<tagCAM_ERROR>(208)},
      {"[LevelDiff]\nCheckMinExpTime=30000\n", 0.2, "[Error]\tToo bright", static_cast<tagCAM_ERROR>(206)},
      {"[LevelDiff]\nCheckMaxExpTime=10000\n", 0.2, "[Error]\tToo dark", static_cast<tagCAM_ERROR>(205)},
  };
  for (const auto& c : cases) {
    settings(c.settings);
    clearLogs();
    auto script = lightScript();
    script.lightSlope = c.slope;
    open(script);
    Application app;
    withApplication(app);
    EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera_), 0) << c.message;
    ASSERT_FALSE(app.notices.empty()) << c.message;
    EXPECT_EQ(app.notices.back().error, c.code) << c.message;
    EXPECT_NE(lastLog().find(std::string(c.message) + "\nOops, An error occurred...\n"), std::string::npos) << c.message;
    EXPECT_TRUE(callsStartingWith("SetCameraParam(0x8072").empty()) << c.message;
  }
}

// A count the adjustment cannot carry is refused before anything runs; a
// negative one does not wrap into billions of steps.
TEST_F(QZ420Test, PointCountOutsideTheRangeIsRefused) {
  for (const char* count : {"-5", "100000", "65536", "4294967295"}) {
    SCOPED_TRACE(count);
    settings(std::string("[LevelDiff]\nPointCount=") + count + "\n");
    clearLogs();
    open(lightScript());
    Application app;
    withApplication(app);
    EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera_), 0);
    ASSERT_EQ(app.notices.size(), 1u);
    EXPECT_EQ(app.notices[0].error, 208);
    EXPECT_NE(lastLog().find("[Error]\tPointCount is out of range ("), std::string::npos);
    EXPECT_TRUE(callsStartingWith("StartLVMovie").empty());
    EXPECT_TRUE(callsStartingWith("SetCameraParam(0x8072").empty());
  }
}

// The exposure the camera will not tell, and tables it refuses: failures,
// and the stored tables are never saved over.
TEST_F(QZ420Test, LevelDifferenceFailsOnRefusedParameters) {
  struct Case {
    const char* refused;
    tagCAM_ERROR code;
    const char* message;
    std::size_t saves;  // requests to store the tables that were tried
  } cases[] = {
      {"GetCameraParam(0x8030)", static_cast<tagCAM_ERROR>(208),
       "[Error]\tThe camera refused CAM_EST_GetCameraEx(EST_PARAM_EXPOSURE_TIME).", 0},
      {"SetCameraParam(0x8073)", static_cast<tagCAM_ERROR>(208), "[Error]\tThe camera refused the LUT data.", 0},
      {"SetCameraParam(0x8075)", static_cast<tagCAM_ERROR>(208), "[Error]\tThe camera refused the LUT data.", 1},
      {"GetCameraParam(0x8075)", static_cast<tagCAM_ERROR>(208),
       "[Error]\tTimeout occurred while saving the LUT data.", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    settings("[LevelDiff]\nPointCount=40\nCheckMinPointCount=10\n");
    clearLogs();
    auto script = lightScript();
    script.refusals[c.refused] = kCAM_API_INVALID_PARAM;
    open(script);
    Application app;
    withApplication(app);
    EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera_), 0);
    ASSERT_FALSE(app.notices.empty());
    EXPECT_EQ(app.notices.back().error, c.code);
    EXPECT_NE(lastLog().find(std::string(c.message) + "\nOops, An error occurred...\n"), std::string::npos);
    EXPECT_EQ(callsStartingWith("SetCameraParam(0x8075, 1)").size(), c.saves);
  }
}

TEST_F(QZ420Test, ApplicationStopsTheSeries) {
  settings("[LevelDiff]\nPointCount=40\nCheckMinPointCount=10\nProgressInterval=0\n");
  open(lightScript());
  Application app;
  app.stopAt = 3;
  withApplication(app);
  EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera_), 0);
  ASSERT_EQ(app.notices.size(), 4u);  // progress every step (interval 0 counts as 1), then the error
  EXPECT_EQ(app.notices[2].wParam, (3u << 16) | 40u);
  EXPECT_EQ(app.notices.back().error, 208);
  EXPECT_NE(lastLog().find("Aborted...\nOops, An error occurred...\n"), std::string::npos);
}

TEST_F(QZ420Test, ExposureThatNeverSettlesFailsWith207) {
  auto script = lightScript();
  script.exposedStatus = {1, 1, 0};  // never 32 in a row
  open(script);
  Application app;
  withApplication(app);
  EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera_), 0);
  ASSERT_EQ(app.notices.size(), 1u);
  EXPECT_EQ(app.notices[0].error, 207);
  EXPECT_EQ(jigsdk::setting("ExpMode"), 0);
}

// ---- maintenance test ----

std::string lutFile(int aeExposure, int rows, double left, double right) {
  std::string text = std::to_string(aeExposure) + "\t1\t2\t3\t4\t5\t6\t7\n";
  for (int i = 0; i < rows; ++i) {
    const double scale = i == 0 ? 1.0 : i / static_cast<double>(rows);
    const double l = 32 + left * scale;
    const double r = 32 + right * scale;
    char line[256];
    std::snprintf(line, sizeof line, "%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f\n", l, r, l, r, l, r, l, r);
    text += line;
  }
  return text;
}

TEST_F(QZ420Test, MaintenanceReplaysTheLevelTable) {
  settings("[LevelDiff]\nPointCount=20\nCheckMinPointCount=10\n");
  jigtest::writeBeside("RigkitQZ420Lut.txt", lutFile(5000, 21, 2000, 1800));
  open(qz420Script());
  EXPECT_EQ(CAM_MNT_RunTest(camera_, 0, nullptr, nullptr), 1) << lastLog().substr(0, 2000);
  const std::string log = lastLog();
  EXPECT_NE(log.find("AeExpTime(us,num,denom)\t5000\t5000\t1000000\n"), std::string::npos);
  EXPECT_TRUE(callsStartingWith("StartLVMovie").empty());
  EXPECT_EQ(jigsdk::param(0x8072).size(), 4096u);

  // A table with fewer rows than steps repeats its last points; a later run
  // without a file keeps the AE exposure.
  jigtest::writeBeside("RigkitQZ420Lut.txt", lutFile(6000, 5, 2000, 1800));
  clearLogs();
  open(qz420Script());
  EXPECT_EQ(CAM_MNT_RunTest(camera_, 0, nullptr, nullptr), 1);
  jigtest::removeBeside("RigkitQZ420Lut.txt");
  clearLogs();
  open(qz420Script());
  EXPECT_EQ(CAM_MNT_RunTest(camera_, 0, nullptr, nullptr), 0);  // no rows: an all-zero still
  EXPECT_NE(lastLog().find("AeExpTime(us,num,denom)\t6000\t6000\t1000000\n"), std::string::npos);
  EXPECT_NE(lastLog().find("[Error]\tdwMaxAvg is over"), std::string::npos);
}

// A level table that is no plain file of sane size (a FIFO, a device link,
// a folder, a 5 MiB file) is no table: the run answers at once as without a
// file, and the AE exposure of the last table stays.
TEST_F(QZ420Test, MaintenanceTakesALevelTableThatIsNoPlainFileAsNone) {
  settings("[LevelDiff]\nPointCount=20\nCheckMinPointCount=10\n");
  jigtest::writeBeside("RigkitQZ420Lut.txt", lutFile(6000, 5, 2000, 1800));
  open(qz420Script());
  ASSERT_EQ(CAM_MNT_RunTest(camera_, 0, nullptr, nullptr), 1);
  const auto table = jigtest::libraryFolder() / "RigkitQZ420Lut.txt";
  EXPECT_EQ(platform::testkit::hostileAnswersHere(table, "7000\n", [&] {
              clearLogs();
              open(qz420Script());
              const int result = CAM_MNT_RunTest(camera_, 0, nullptr, nullptr);
              const std::string log = lastLog();
              if (result != 0) return std::string("the run succeeded");
              if (log.find("AeExpTime(us,num,denom)\t6000\t6000\t1000000\n") == std::string::npos)
                return std::string("another AE exposure");
              return log.find("[Error]\tdwMaxAvg is over") == std::string::npos ? std::string("another failure")
                                                                                  : std::string();
            }),
            "");
}

TEST_F(QZ420Test, MaintenanceModesOneAndOthers) {
  jigtest::writeBeside("RigkitQZ420Lut.txt", lutFile(5000, 3, 2000, 1800));
  open(qz420Script());
  EXPECT_EQ(CAM_MNT_RunTest(camera_, 1, nullptr, nullptr), 1);
  EXPECT_FALSE(callsStartingWith("StartLVMovie").empty());
  EXPECT_EQ(jigsdk::setting("Iso"), 400);  // restored after the wait
  EXPECT_EQ(CAM_MNT_RunTest(camera_, 2, nullptr, nullptr), 0);
  EXPECT_EQ(CAM_MNT_RunTest(camera_, 7, nullptr, nullptr), 0);
}

// ---- refused and lost calls ----

enum Procedure { BlackDiff, LevelDiff, Replay, ExposureWait };
constexpr Procedure kProcedures[] = {BlackDiff, LevelDiff, Replay, ExposureWait};
const char* const kProcedureNames[] = {"black difference", "level difference", "maintenance replay",
                                       "maintenance exposure wait"};
constexpr unsigned bit(Procedure p) { return 1u << p; }
constexpr unsigned kEveryProcedure = 0xF;

int runProcedure(CAM_HANDLE camera, Procedure procedure) {
  switch (procedure) {
    case BlackDiff: return CAM_EST_AdjustBlackDiff(camera);
    case LevelDiff: return CAM_EST_AdjustLevelDiff(camera);
    case Replay: return CAM_MNT_RunTest(camera, 0, nullptr, nullptr);
    case ExposureWait: return CAM_MNT_RunTest(camera, 1, nullptr, nullptr);
  }
  return -1;
}

// A camera whose settings the restore must give back as they were, values
// the jig never writes itself among them; the black difference runs dark.
jigsdk::Script refusingScript(Procedure procedure, int32_t kind) {
  auto script = procedure == BlackDiff ? qz420Script(kind) : lightScript();
  script.kind = kind;
  if (kind == 8) {  // the QZ450's still, lit over its regions
    script.stillWidth = 2456;
    script.stillHeight = 2056;
    script.lightTop = 850;
    script.lightBottom = 1200;
  }
  for (const auto& [name, value] : std::map<std::string, int32_t>{
           {"WbRed", 1500}, {"WbGreen", 1000}, {"WbBlue", 2000}, {"RoiLeft", 10}, {"RoiTop", 20},
           {"RoiRight", 300}, {"RoiBottom", 400}, {"AeRegionLeft", 30}, {"AeRegionTop", 40},
           {"AeRegionRight", 500}, {"AeRegionBottom", 600}})
    script.settings[name] = value;
  return script;
}

class QZ420RefusalTest : public QZ420Test {
 protected:
  void SetUp() override {
    QZ420Test::SetUp();
    settings("[LevelDiff]\nPointCount=20\nCheckMinPointCount=10\n");
  }
  // Opens the script with the application's callback registered and the last
  // error cleared, and runs the procedure.
  int run(const jigsdk::Script& script, Procedure procedure, Application& app) {
    clearLogs();
    jigtest::writeBeside("RigkitQZ420Lut.txt", lutFile(5000, 21, 2000, 1800));
    open(script);
    withApplication(app);
    EXPECT_EQ(CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr), 1);
    started_ = jigsdk::calls().size();
    return runProcedure(camera_, procedure);
  }
  // The failure as each procedure reports it: the black difference in the
  // camera's last error, the level difference and its replay in one error
  // notice (when they saved the application's callback, else not at all),
  // never with the success mark.
  void expectFailureReported(Procedure procedure, const Application& app, bool noticeSent, tagCAM_ERROR error) {
    std::vector<tagCAM_ERROR> errors;
    for (const auto& notice : app.notices)
      if (notice.error != kCAM_NO_ERROR) errors.push_back(notice.error);
    if (procedure == BlackDiff) {
      EXPECT_EQ(lastError(), error);
    }
    if (procedure == LevelDiff || procedure == Replay) {
      EXPECT_EQ(errors, noticeSent ? std::vector<tagCAM_ERROR>{error} : std::vector<tagCAM_ERROR>{});
      EXPECT_NE(lastError(), kCAM_NO_ERROR);
    }
    if (procedure == BlackDiff || procedure == ExposureWait) {
      EXPECT_TRUE(app.notices.empty());
    }
  }
  // No table stored or written, no clamp area or gain touched.
  void expectNothingAdjusted() {
    for (const char* write : {"SetCameraParam(0xF000", "SetCameraParam(0xF007", "SetCameraParam(0xF008",
                              "SetCameraParam(0xF00A", "SetCameraParam(0x8072", "SetCameraParam(0x8073",
                              "SetCameraParam(0x8074", "SetCameraParam(0x8075"})
      EXPECT_TRUE(callsStartingWith(write).empty()) << write;
    EXPECT_EQ(jigsdk::param(0xF00A), (std::vector<uint32_t>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}));
    EXPECT_EQ(jigsdk::param(0xF007), (std::vector<uint32_t>{5 | 6 << 16, 7 | 8 << 16}));
  }
  std::size_t started_ = 0;  // the calls made before the procedure in the last run

  // Each row refused on both models, in every procedure that makes its call.
  template <class Row, std::size_t n, class Body>
  void forEachCall(const Row (&rows)[n], Body body) {
    for (int32_t kind : {7, 8})
      for (Procedure procedure : kProcedures)
        for (const Row& row : rows) {
          if ((row.procedures & bit(procedure)) == 0) continue;
          SCOPED_TRACE(std::string(kProcedureNames[procedure]) + ", kind " + std::to_string(kind) + ", " + row.refused);
          body(kind, procedure, row);
        }
  }
  // The log names the refused call, followed by the failure line.
  void expectNamed(Procedure procedure, const char* call) {
    const std::string log = lastLog();
    const auto at = log.find(std::string("[Error]\tThe camera refused ") + call + ".\n");
    EXPECT_NE(at, std::string::npos) << log;
    if (procedure != ExposureWait && at != std::string::npos) {
      EXPECT_NE(log.find("\nOops, An error occurred...\n", at), std::string::npos) << log;
    }
  }
};

// Every call of the set-up the camera refuses, for every procedure that sets
// the camera up and both models: nothing is measured under the camera's old
// settings, nothing is written into it, the log names the call, and the
// camera gets its settings and the application its callback back. A refused
// read ends the set-up before anything is changed, and the restore writes
// back nothing it did not read.
TEST_F(QZ420RefusalTest, EveryProcedureEndsWhenTheCameraRefusesASetUpCall) {
  enum Stage { Check, Save, Read, Apply };
  struct Call {
    const char* refused;  // the scripted camera's operation
    const char* call;     // the SDK export the log names
    Stage stage;
    bool automatic = false;  // the camera starts in automatic exposure
    unsigned procedures = kEveryProcedure;  // those that make the call
  } calls[] = {
      // The exposure wait alone has no live-view check.
      {"GetLVMovieState", "CAM_LV_GetMovieStateEx", Check, false, kEveryProcedure & ~bit(ExposureWait)},
      {"GetRegisteredCallback#1", "CAM_GetRegisteredCallbackEx", Save},
      {"RegisterCallback#2", "CAM_RegisterCallbackEx", Apply},  // the application's own comes first
      {"GetInternalParam#2", "CAM_EST_GetInternalParameterEx", Read},  // the export's model check comes first
      {"GetLVImageSize", "CAM_LV_GetImageSizeEx", Read},
      {"GetLVBinningMode", "CAM_LV_GetBinningModeEx", Read},
      {"GetLVROI", "CAM_LV_GetROI", Read},
      {"GetSIAImageSize", "CAM_SIA_GetImageSizeEx", Read},
      {"GetSIABinningMode", "CAM_SIA_GetBinningModeEx", Read},
      {"GetSIACCDImageType", "CAM_SIA_GetCCDImageTypeEx", Read},
      {"GetEXPIso", "CAM_EXP_GetIsoEx", Read},
      {"GetEXPMode", "CAM_EXP_GetModeEx", Read},
      {"GetEXPManualShutterSpeed", "CAM_EXP_GetManualShutterSpeedEx", Read},
      {"GetEXPAeLock", "CAM_AE_GetLockEx", Read, true},
      {"GetEXPAeShutterSpeed", "CAM_EXP_GetAeShutterSpeedEx", Read, true},
      {"GetEXPAdjustment", "CAM_AE_GetAdjustmentEx", Read},
      {"GetEXPTargetValue", "CAM_AE_GetTargetValueEx", Read},
      {"GetEXPAeRegion", "CAM_AE_GetRegionEx", Read},
      {"GetIPContrastMode", "CAM_IP_GetContrastModeEx", Read},
      {"GetWBMode", "CAM_WB_GetModeEx", Read},
      {"GetWBRGBGain", "CAM_WB_GetRGBGainEx", Read},
      {"SetBehaviorMode", "CAM_EST_SetBehaviorModeEx", Apply},
      {"SetLVImageSize", "CAM_LV_SetImageSizeEx", Apply},
      {"SetSIAImageSize", "CAM_SIA_SetImageSizeEx", Apply},
      {"SetLVBinningMode", "CAM_LV_SetBinningModeEx", Apply},
      {"SetSIABinningMode", "CAM_SIA_SetBinningModeEx", Apply},
      {"SetLVROI", "CAM_LV_SetROI", Apply},
      {"SetSIACCDImageType", "CAM_SIA_SetCCDImageTypeEx", Apply},
      {"SetEXPMode", "CAM_EXP_SetModeEx", Apply},
      {"SetEXPIso", "CAM_EXP_SetIsoEx", Apply},
      {"SetEXPAeLock", "CAM_AE_SetLockEx", Apply},
      {"SetEXPAdjustment", "CAM_AE_SetAdjustmentEx", Apply},
      {"SetIPContrastMode", "CAM_IP_SetContrastModeEx", Apply},
      {"SetCameraParam(0x8070)", "CAM_EST_SetCameraEx(EST_PARAM_OUTPUT_MODE)", Apply},
      {"SetWBMode", "CAM_WB_SetModeEx", Apply},
      {"SetWBRGBGain", "CAM_WB_SetRGBGainEx", Apply},
  };
  forEachCall(calls, [&](int32_t kind, Procedure procedure, const Call& c) {
    auto script = refusingScript(procedure, kind);
    if (c.automatic) {
      script.settings["ExpMode"] = 1;
      script.settings["AeLock"] = 1;
      script.settings["AeShutterNum"] = 1;
      script.settings["AeShutterDen"] = 250;
    }
    script.refusals[c.refused] = kCAM_API_INVALID_PARAM;
    Application app;
    EXPECT_EQ(run(script, procedure, app), 0);
    // Before the set-up saved the application's callback there is none to tell.
    expectFailureReported(procedure, app, c.stage > Save, static_cast<tagCAM_ERROR>(208));
    // Nothing measured, nothing written.
    EXPECT_EQ(jigsdk::stillsTaken(), 0);
    EXPECT_TRUE(callsStartingWith("StartLVMovie").empty());
    expectNothingAdjusted();
    // Before the measuring settings nothing is set but the behaviour
    // mode, which the restore sets back to 1.
    if (c.stage < Apply) {
      for (const auto& call : callsStartingWith("Set"))
        EXPECT_TRUE(call.rfind("SetBehaviorMode", 0) == 0 || call.rfind("SetLastError", 0) == 0) << call;
    }
    if (c.stage == Check) {
      EXPECT_TRUE(adjustmentLogs().empty());  // the procedure ends before its set-up
      EXPECT_TRUE(callsStartingWith("RegisterCallback").size() == 1u);
    } else {
      expectNamed(procedure, c.call);
    }
    EXPECT_EQ(lastLog().find("[Parameters]"), std::string::npos);
    // The output mode is written back only when the set-up wrote it.
    expectGivenBack(script, app, c.stage == Apply && std::string(c.refused) != "SetCameraParam(0x8070)");
  });
}

// The calls of the measurements: the exposure of each step of the series and
// of the black difference's dark still, the exposure waits and the AE target.
// A refusal ends the procedure with 208, nothing is stored, and the camera
// gets its settings and the application its callback back.
TEST_F(QZ420RefusalTest, EveryProcedureEndsWhenTheCameraRefusesAMeasuringCall) {
  constexpr unsigned kSeries = bit(LevelDiff) | bit(Replay);
  constexpr unsigned kWaits = bit(LevelDiff) | bit(ExposureWait);
  struct Call {
    const char* refused;
    const char* call;
    unsigned procedures;  // those that make the call
  } calls[] = {
      {"SetEXPManualShutterSpeed", "CAM_EXP_SetManualShutterSpeedEx", bit(BlackDiff) | kSeries},
      {"SetEXPManualShutterSpeed#7", "CAM_EXP_SetManualShutterSpeedEx", kSeries},  // the seventh step
      {"GetEXPTargetValue#2", "CAM_AE_GetTargetValueEx", kSeries},  // the set-up reads it first
      // The exposure wait: the automatic exposure, the lock and the AE region,
      // the live view and its frames, the exposure it settled at, and the lock
      // and manual exposure put back.
      {"SetEXPMode#2", "CAM_EXP_SetModeEx", kWaits},
      {"GetEXPAeLock", "CAM_AE_GetLockEx", kWaits},
      {"SetEXPAeLock#2", "CAM_AE_SetLockEx", kWaits},
      {"GetLVImageSize#2", "CAM_LV_GetImageSizeEx", kWaits},
      {"SetEXPAeRegion", "CAM_AE_SetRegionEx", kWaits},
      {"StartLVMovie", "CAM_LV_StartMovieEx", kWaits},
      {"ContinueLVMovie#5", "CAM_LV_ContinueMovieEx", kWaits},
      {"GetEXPExposedStatus#5", "CAM_AE_GetExposedStatusEx", kWaits},
      {"StopLVMovie", "CAM_LV_StopMovieEx", kWaits},
      {"SetEXPAeLock#3", "CAM_AE_SetLockEx", kWaits},
      {"SetEXPMode#3", "CAM_EXP_SetModeEx", kWaits},
      {"StartLVMovie#2", "CAM_LV_StartMovieEx", bit(LevelDiff)},
      {"GetCameraParam(0x8030)", "CAM_EST_GetCameraEx(EST_PARAM_EXPOSURE_TIME)", bit(LevelDiff)},
  };
  forEachCall(calls, [&](int32_t kind, Procedure procedure, const Call& c) {
    auto script = refusingScript(procedure, kind);
    script.refusals[c.refused] = kCAM_API_INVALID_PARAM;
    Application app;
    jigsdk::resetClock();
    EXPECT_EQ(run(script, procedure, app), 0);
    EXPECT_LT(jigsdk::clockMs(), 3000u);  // ended at the refusal, not by a time-out
    expectFailureReported(procedure, app, true, static_cast<tagCAM_ERROR>(208));
    expectNothingAdjusted();
    expectNamed(procedure, c.call);
    expectGivenBack(script, app);
  });
}

// The camera lost from each call of a procedure on: never success unless
// every result was stored before the loss; the restore's own results are
// not looked at, so a camera lost in the restore leaves a stored adjustment
// a success.
class QZ420LostTest : public QZ420RefusalTest, public ::testing::WithParamInterface<std::tuple<int32_t, Procedure>> {};

TEST_P(QZ420LostTest, NoSuccessUnlessEveryResultWasStoredBeforeTheLoss) {
  const auto [kind, procedure] = GetParam();
  jigtest::writeBeside("RigkitQZ420.ini", "[Common]\nOutputLog=0\n[LevelDiff]\nPointCount=20\nCheckMinPointCount=10\n");
  auto script = refusingScript(procedure, kind);
  Application app;
  ASSERT_EQ(run(script, procedure, app), 1);
  const auto calls = jigsdk::calls();
  const std::size_t first = started_;
  // The restore begins with the white-balance gains, the set-up's last setting.
  std::size_t restore = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].rfind("SetWBRGBGain(", 0) == 0) restore = i;
  ASSERT_LT(restore, calls.size());
  for (std::size_t lost = first; lost < calls.size(); ++lost) {
    script.lostFromCall = static_cast<int>(lost);
    Application witness;
    EXPECT_EQ(run(script, procedure, witness), lost >= restore ? 1 : 0) << "lost from " << calls[lost];
  }
}

std::string lostTestName(const ::testing::TestParamInfo<std::tuple<int32_t, Procedure>>& info) {
  static const char* const names[] = {"BlackDiff", "LevelDiff", "Replay", "ExposureWait"};
  return std::string(names[std::get<1>(info.param)]) + "Kind" + std::to_string(std::get<0>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Procedures, QZ420LostTest,
                         ::testing::Combine(::testing::Values(7, 8), ::testing::ValuesIn(kProcedures)), lostTestName);

// ---- a camera that writes on ----

// A camera that goes on writing into the images it was given after the
// procedure has ended: a live view whose stop it refused runs on into the
// live image (the level difference and the maintenance test's exposure
// wait), and a still that completes after the capture's time-out is written
// into the still image (the black difference, a still 800 ms late against a
// time-out of 200 ms). The procedures end as they did, and the camera's
// later writes land in no freed image (the sanitizer watches), with the
// application's callback registered and without.
TEST_F(QZ420RefusalTest, ACameraThatWritesOnAfterTheProcedureWritesIntoNoFreedImage) {
  settings("[LevelDiff]\nPointCount=20\nCheckMinPointCount=10\n[BlackDiff]\nTimeoutCapture=200\n");
  struct Case {
    Procedure procedure;
    bool application;
    bool stillLate;  // else the live view runs on
  } cases[] = {
      {LevelDiff, true, false},   {LevelDiff, false, false}, {ExposureWait, true, false},
      {ExposureWait, false, false}, {BlackDiff, true, true},   {BlackDiff, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kProcedureNames[c.procedure]) + (c.application ? ", application" : ", none"));
    auto script = c.procedure == BlackDiff ? qz420Script() : lightScript();
    if (c.stillLate)
      script.stillDelayMs = 800;
    else
      script.refusals["StopLVMovie#1"] = kCAM_API_INVALID_PARAM;
    clearLogs();
    open(script);
    Application app;
    if (c.application) withApplication(app);
    EXPECT_EQ(runProcedure(camera_, c.procedure), 0);
    if (c.procedure == BlackDiff) {
      EXPECT_EQ(lastError(), 208);
      EXPECT_NE(lastLog().find("[Error]\tJIG_QZ420_Capture is failed. Maybe timeout occurred.\n"), std::string::npos);
    } else {
      expectNamed(c.procedure, "CAM_LV_StopMovieEx");
      if (c.application) expectFailureReported(c.procedure, app, true, static_cast<tagCAM_ERROR>(208));
    }
    // The camera's time runs on: it writes what it still owes.
    const int frames = jigsdk::liveFrames();
    const int stills = jigsdk::stillsTaken();
    for (int i = 0; i < 3; ++i) RigkitTestClockSleep(1000);
    if (c.stillLate) {
      EXPECT_EQ(jigsdk::stillsTaken(), stills + 1);
    } else {
      EXPECT_EQ(jigsdk::liveFrames(), frames + 1);  // into the live image; then nothing asks for more
    }
  }
}

}  // namespace
