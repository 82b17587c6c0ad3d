// The QZ420/QZ450 procedures through the exports: black difference
// adjustment, reset, level difference adjustment and maintenance test.
#include <algorithm>
#include <filesystem>
#include <fstream>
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
  std::vector<unsigned char> buffer(64);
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
      {"GetCameraParam(0x8030)", static_cast<tagCAM_ERROR>(207),
       "[Error]\tJIG_QZ420_AutoExpSetting is failed. Maybe timeout occurred.", 0},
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

// ---- set-up ----

// Every set-up call the camera refuses, for every procedure that sets the
// camera up and both models: nothing is measured under the camera's old
// settings, nothing is written into it, the log names the call, and the
// camera gets its settings and the application its callback back.
TEST_F(QZ420Test, EveryProcedureEndsWhenTheCameraRefusesASetUpCall) {
  const std::vector<uint32_t> cameraGains{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007};
  const std::vector<uint32_t> cameraClamp{5 | 6 << 16, 7 | 8 << 16};
  struct Call {
    const char* refused;  // the scripted camera's operation
    const char* call;     // the SDK export the log names
  } calls[] = {
      {"RegisterCallback#2", "CAM_RegisterCallbackEx"},  // the application's own comes first
      {"SetBehaviorMode", "CAM_EST_SetBehaviorModeEx"},
      {"SetLVImageSize", "CAM_LV_SetImageSizeEx"},
      {"SetSIAImageSize", "CAM_SIA_SetImageSizeEx"},
      {"SetLVBinningMode", "CAM_LV_SetBinningModeEx"},
      {"SetSIABinningMode", "CAM_SIA_SetBinningModeEx"},
      {"SetLVROI", "CAM_LV_SetROI"},
      {"SetSIACCDImageType", "CAM_SIA_SetCCDImageTypeEx"},
      {"SetEXPMode", "CAM_EXP_SetModeEx"},
      {"SetEXPIso", "CAM_EXP_SetIsoEx"},
      {"SetEXPAeLock", "CAM_AE_SetLockEx"},
      {"SetEXPAdjustment", "CAM_AE_SetAdjustmentEx"},
      {"SetIPContrastMode", "CAM_IP_SetContrastModeEx"},
      {"SetCameraParam(0x8070)", "CAM_EST_SetCameraEx(EST_PARAM_OUTPUT_MODE)"},
      {"SetWBMode", "CAM_WB_SetModeEx"},
      {"SetWBRGBGain", "CAM_WB_SetRGBGainEx"},
  };
  enum Procedure { BlackDiff, LevelDiff, Replay, ExposureWait };
  const char* const procedureNames[] = {"black difference", "level difference", "maintenance replay",
                                        "maintenance exposure wait"};
  settings("[LevelDiff]\nPointCount=20\nCheckMinPointCount=10\n");
  for (int32_t kind : {7, 8}) {
    for (Procedure procedure : {BlackDiff, LevelDiff, Replay, ExposureWait}) {
      for (const auto& c : calls) {
        SCOPED_TRACE(std::string(procedureNames[procedure]) + ", kind " + std::to_string(kind) + ", " + c.refused);
        clearLogs();
        jigtest::writeBeside("RigkitQZ420Lut.txt", lutFile(5000, 21, 2000, 1800));
        auto script = lightScript();
        script.kind = kind;
        script.refusals[c.refused] = kCAM_API_INVALID_PARAM;
        open(script);
        Application app;
        withApplication(app);
        ASSERT_EQ(CAM_SetLastErrorEx(camera_, 1, kCAM_NO_ERROR, nullptr), 1);
        int result = -1;
        switch (procedure) {
          case BlackDiff: result = CAM_EST_AdjustBlackDiff(camera_); break;
          case LevelDiff: result = CAM_EST_AdjustLevelDiff(camera_); break;
          case Replay: result = CAM_MNT_RunTest(camera_, 0, nullptr, nullptr); break;
          case ExposureWait: result = CAM_MNT_RunTest(camera_, 1, nullptr, nullptr); break;
        }
        EXPECT_EQ(result, 0);
        if (procedure == BlackDiff) {
          EXPECT_EQ(lastError(), 208);
          EXPECT_TRUE(app.notices.empty());
        } else if (procedure == ExposureWait) {
          EXPECT_TRUE(app.notices.empty());
        } else {
          EXPECT_EQ(app.notices.size(), 1u);
          if (!app.notices.empty()) {
            EXPECT_EQ(app.notices.back().error, 208);
          }
          EXPECT_NE(lastError(), kCAM_NO_ERROR);  // never the success mark
        }
        // Nothing measured, nothing written.
        EXPECT_EQ(jigsdk::stillsTaken(), 0);
        EXPECT_TRUE(callsStartingWith("StartLVMovie").empty());
        for (const char* write : {"SetCameraParam(0xF000", "SetCameraParam(0xF007", "SetCameraParam(0xF008",
                                  "SetCameraParam(0xF00A", "SetCameraParam(0x8072", "SetCameraParam(0x8073",
                                  "SetCameraParam(0x8074", "SetCameraParam(0x8075"})
          EXPECT_TRUE(callsStartingWith(write).empty()) << write;
        EXPECT_EQ(jigsdk::param(0xF00A), cameraGains);
        EXPECT_EQ(jigsdk::param(0xF007), cameraClamp);
        const std::string log = lastLog();
        const std::string line = std::string("[Error]\tThe camera refused ") + c.call + ".\n";
        const auto at = log.find(line);
        EXPECT_NE(at, std::string::npos) << log;
        if (procedure != ExposureWait) {
          EXPECT_NE(log.find("\nOops, An error occurred...\n", at), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("[Parameters]"), std::string::npos);
        expectGivenBack(script, app, std::string(c.refused) != "SetCameraParam(0x8070)");
      }
    }
  }
}

}  // namespace
