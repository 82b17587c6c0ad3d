// The QZ660 detector through the exports: its camera-data sets over the
// scripted camera, and its test mode.
#include <algorithm>

#include "jig_env.h"
#include "rigkit/rigkit.h"

namespace {

using jigtest::CameraTest;
using jigtest::logged;

constexpr int kWidth = 4240;
constexpr int kHeight = 3018;
constexpr uint16_t kDark = 100;
constexpr const char* kDetector = "CJig_QZ660DetectAndSetPixelDefects";

struct Pixel {
  int x;
  int y;
  uint16_t value;
};

// A QZ660 dark frame: pick-ups above 80 over the dark level at 25.0 degrees.
jigsdk::Script qz660(const std::vector<Pixel>& pixels, double temperature = 25.0) {
  jigsdk::Script script;
  script.kind = 13;
  script.temperatures = {temperature};
  auto frame = jigtest::flatFrame(kWidth, kHeight, kDark);
  for (const auto& p : pixels) frame[static_cast<std::size_t>(p.y) * kWidth + static_cast<std::size_t>(p.x)] = p.value;
  script.stills = {std::move(frame)};
  return script;
}

// The camera's word of a defect: row index within its parity, x + 1, kind.
uint32_t word(uint32_t rowIndex, uint32_t x, uint32_t kind = 3) { return rowIndex | (x + 1) << 14 | kind << 28; }

std::vector<std::string> dataCalls() {
  std::vector<std::string> out;
  for (const auto& c : jigsdk::calls())
    if (c.find("CameraData(") != std::string::npos) out.push_back(c);
  return out;
}

std::string step(const char* method, const char* text) { return std::string(kDetector) + "::" + method + text; }

class QZ660DefectsTest : public CameraTest {
 protected:
  int run() { return CAM_DetectAndSetPixelDefects(camera_, nullptr, nullptr); }
};

TEST_F(QZ660DefectsTest, NewDefectsGoToTheSetsOfTheirRowParityInTheRequestOrder) {
  logOn();
  // Row 10 is the search area's top; a pixel equal to the threshold is no pick-up.
  auto script = qz660({{0, 10, kDark + 81}, {7, 11, kDark + 500}, {300, 400, kDark + 80}, {5, 100, kDark + 90}});
  script.dataSets[0] = {word(51, 5)};  // (5, 100) is registered already
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(logged(step("Jig_CalcThreshold", " End(ThresholdA:80).\n")));
  EXPECT_EQ(jigsdk::dataSet(2), std::vector<uint32_t>{6 | 1 << 14 | 3u << 28});
  EXPECT_EQ(jigsdk::dataSet(3), std::vector<uint32_t>{6 | 8 << 14 | 3u << 28});
  EXPECT_EQ(dataCalls(), (std::vector<std::string>{
                             "SetCameraData(32809)",
                             "GetCameraData(32788, 1, 0, 0, 0)",
                             "GetCameraData(32790, 1, 0, 0, 1)",
                             "GetCameraData(32788, 1, 1, 0, 0)",
                             "SetCameraData(32787, 1, 2, 1, 0)",
                             "SetCameraData(32789, 1, 2, 0, 1)",
                             "SetCameraData(32787, 1, 3, 1, 0)",
                             "SetCameraData(32789, 1, 3, 0, 1)",
                             "SetCameraData(32810, 1, 0, 0, 0)",
                             "SetCameraData(32791)",
                             "SetCameraData(32809)",
                             "GetCameraData(32788, 1, 2, 0, 0)",
                             "GetCameraData(32790, 1, 2, 0, 1)",
                             "GetCameraData(32788, 1, 3, 0, 0)",
                             "GetCameraData(32790, 1, 3, 0, 1)",
                         }));
  EXPECT_TRUE(logged(step("WriteExpDefectData", " End.\n")));
  EXPECT_EQ(jigsdk::doneMarks(), 1);
}

TEST_F(QZ660DefectsTest, TemperatureRaisesTheThresholdAboveTwentyFiveDegrees) {
  logOn();
  struct Case {
    double temperature;
    uint16_t level;
    std::size_t picked;
  } cases[] = {{33.0, 160, 0}, {33.0, 161, 1}, {20.0, 81, 1}, {25.0, 80, 0}};
  for (const auto& c : cases) {
    open(qz660({{500, 500, static_cast<uint16_t>(kDark + c.level)}}, c.temperature));
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(jigsdk::dataSet(2).size(), c.picked) << c.temperature << " " << c.level;
  }
}

TEST_F(QZ660DefectsTest, DarkRefComesFromItsSettingsFile) {
  logOn();
  for (const char* darkRef : {"120", "60"}) {
    jigtest::writeBeside("Jig_QZ660CalibPixelCheck.ini", std::string("[Dark Parameter]\nDarkRef=") + darkRef + "\n");
    jigtest::startLog();
    open(qz660({{500, 500, kDark + 100}}));
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logged(step("Jig_CalcThreshold", (std::string(" End(ThresholdA:") + darkRef + ").\n").c_str())));
    EXPECT_EQ(jigsdk::dataSet(2).size(), std::string(darkRef) == "60" ? 1u : 0u) << darkRef;
  }
  jigtest::removeBeside("Jig_QZ660CalibPixelCheck.ini");
}

TEST_F(QZ660DefectsTest, AtMost1300NewDefectsPerRowParity) {
  logOn();
  for (int count : {1300, 1301}) {
    jigtest::startLog();
    std::vector<Pixel> pixels;
    for (int i = 0; i < count; ++i) pixels.push_back({i, 11, 1000});
    pixels.push_back({9, 12, 1000});  // even rows are far from their limit
    open(qz660(pixels));
    EXPECT_EQ(run(), count == 1300 ? 1 : 0) << count;
    EXPECT_EQ(logged(step("ComparisonTodayDefectAndGetExpData", " End(Error:Defect Count Over).\n")), count == 1301);
    if (count == 1300) {
      EXPECT_EQ(jigsdk::dataSet(3).size(), 1300u);
      EXPECT_EQ(jigsdk::dataSet(2).size(), 1u);
    } else {
      const auto calls = jigsdk::calls();
      EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                               [](const std::string& c) { return c.rfind("SetCameraData(32787", 0) == 0; }));
    }
  }
}

TEST_F(QZ660DefectsTest, WithEverythingRegisteredTheNewSetsAreStillRewrittenEmpty) {
  logOn();
  auto script = qz660({{100, 100, 1000}, {200, 201, 1000}});
  script.dataSets = {{0, {word(51, 100)}}, {1, {word(101, 200)}}, {2, {word(9, 9)}}, {3, {word(9, 9)}}};
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(logged(step("ComparisonTodayDefectAndGetExpData", " - End(No new pixel defects was detected.)\n")));
  EXPECT_TRUE(jigsdk::dataSet(2).empty());
  EXPECT_TRUE(jigsdk::dataSet(3).empty());
  const auto calls = dataCalls();
  for (const char* expected : {"SetCameraData(32787, 1, 2, 0, 0)", "SetCameraData(32787, 1, 3, 0, 0)",
                               "SetCameraData(32810, 1, 0, 0, 0)", "SetCameraData(32791)"})
    EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                           [](const std::string& c) { return c.rfind("SetCameraData(32789", 0) == 0; }));
  EXPECT_EQ(calls.back(), "GetCameraData(32788, 1, 3, 0, 0)");
}

TEST_F(QZ660DefectsTest, FailuresOfTheCameraEndTheirStep) {
  logOn();
  struct Case {
    const char* refusal;  // empty: the camera loses a word
    const char* method;
    const char* text;
  } cases[] = {
      {"", "WriteExpDefectData", " End(Error:Compare error).\n"},
      {"SetCameraData(32809)", "GetExpInsideDefectData", " End(Error:RGL_QZ660_LoadPdcData).\n"},
      {"GetCameraData(32788)", "GetExpInsideDefectData", " End(Error:ReadSetPdcData).\n"},
      {"GetCameraData(32790)", "GetExpInsideDefectData", " End(Error:ReadSetPdcData).\n"},
      {"SetCameraData(32787)", "WriteExpDefectData", " End(Error:RGL_QZ660_SetPdcData).\n"},
      {"SetCameraData(32789)", "WriteExpDefectData", " End(Error:RGL_QZ660_SetPdcData).\n"},
      {"SetCameraData(32810)", "WriteExpDefectData", " End(Error:RGL_QZ660_CvtPdcData).\n"},
      {"SetCameraData(32791)", "WriteExpDefectData", " End(Error:RGL_QZ660_WritePdcData).\n"},
  };
  for (const auto& c : cases) {
    jigtest::startLog();
    auto script = qz660({{300, 300, 1000}, {301, 301, 1000}});
    script.dataSets[0] = {word(1, 1)};
    if (*c.refusal == '\0')
      script.loseWord = true;
    else
      script.refusals[c.refusal] = kCAM_API_INVALID_PARAM;
    open(script);
    EXPECT_EQ(run(), 0) << c.refusal;
    EXPECT_TRUE(logged(step(c.method, c.text))) << c.refusal;
    EXPECT_EQ(jigsdk::doneMarks(), 0) << c.refusal;
  }
}

TEST_F(QZ660DefectsTest, RegisteredSetsBeyondTheListsRoomFailTheRead) {
  logOn();
  for (std::size_t odd : {21752u, 21753u}) {
    jigtest::startLog();
    auto script = qz660({});
    script.dataSets[0].assign(30000, word(1, 1));
    script.dataSets[1].assign(odd, word(1, 1));
    open(script);
    EXPECT_EQ(run(), odd == 21752u ? 1 : 0) << odd;
    EXPECT_EQ(logged(step("GetExpInsideDefectData", " End(Error:ReadSetPdcData).\n")), odd == 21753u);
  }
}

TEST_F(QZ660DefectsTest, TestModeReadsTheInputFileAndWritesAftLines) {
  jigtest::writeBeside("Jig_QZ660CalibPixelCheck.ini", "[TestDefectDetect]\nTestDetect=1\n");
  jigtest::writeBeside("Jig_QZ660TestDetectInput.txt",
                       "REG,100,100,3,0\n"
                       "AFT,100,100,3,500\n"
                       "AFT,200,12,3,81\n"
                       "AFT,201,13,3,80\n"
                       "AFT,0,9,3,900\n");
  jigtest::removeBeside("Jig_QZ660TestDetectOutput.txt");
  open(qz660({}, 40.0));  // the temperature would lift the threshold outside test mode
  EXPECT_EQ(run(), 1);
  jigtest::removeBeside("Jig_QZ660CalibPixelCheck.ini");
  // (100, 100) is registered; (201, 13) is at the threshold; row 9 is outside the area.
  EXPECT_EQ(jigtest::readBeside("Jig_QZ660TestDetectOutput.txt"), "AFT,200,12,3,81\r\n");
  EXPECT_TRUE(dataCalls().empty());
}

}  // namespace
