// The QZ650 and QZ810 monochrome detectors, through the exports.
#include <algorithm>

#include "jig_env.h"
#include "rigkit/rigkit.h"

namespace {

using jigtest::CameraTest;
using jigtest::logged;

constexpr uint16_t kDark = 100;

struct Pixel {
  int x;
  int y;
  uint16_t value;
};

std::vector<uint16_t> darkFrame(int width, int height, const std::vector<Pixel>& pixels) {
  auto frame = jigtest::flatFrame(width, height, kDark);
  for (const auto& p : pixels) frame[static_cast<std::size_t>(p.y) * static_cast<std::size_t>(width) + p.x] = p.value;
  return frame;
}

// QZ650 at 25.0 degrees: pick-ups above 80 over the dark level; list header at
// 32768 (word 2 the AfterDefect count), 3-word entries from 32784.
jigsdk::Script qz650(const std::vector<Pixel>& pixels, double temperature = 25.0) {
  jigsdk::Script script;
  script.kind = 9;
  script.temperatures = {temperature};
  script.stills = {darkFrame(1936, 1226, pixels)};
  return script;
}

// QZ810 monochrome at 23.0 degrees: RankA above 495, RankB above 199.
jigsdk::Script qz810bw(const std::vector<Pixel>& pixels) {
  jigsdk::Script script;
  script.kind = 6;
  script.colour = 1;
  script.temperatures = {23.0};
  script.stills = {darkFrame(1434, 1050, pixels)};
  return script;
}

class MonoDefectsTest : public CameraTest {
 protected:
  int run() { return CAM_DetectAndSetPixelDefects(camera_, nullptr, nullptr); }
};

TEST_F(MonoDefectsTest, QZ650ThresholdAndTemperature) {
  logOn();
  struct Case {
    double temperature;
    uint16_t level;
    int picked;
  } cases[] = {{25.0, 80, 0}, {25.0, 81, 1}, {33.0, 160, 0}, {33.0, 161, 1}, {20.0, 81, 1}};
  for (const auto& c : cases) {
    jigtest::startLog();
    open(qz650({{500, 500, static_cast<uint16_t>(kDark + c.level)}}, c.temperature));
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logged("CJig_QZ650DetectAndSetPixelDefects::Jig_MakeDefectPicUpList - End->Defect A:" +
                       std::to_string(c.picked) + "\n"))
        << c.temperature << " " << c.level;
    EXPECT_EQ(jigsdk::memoryWord(32770), c.picked);
  }
}

TEST_F(MonoDefectsTest, QZ650AcceptsUpTo256NewDefectsPerColumnParity) {
  for (int count : {256, 257}) {
    std::vector<Pixel> pixels;
    for (int i = 0; i < count; ++i) pixels.push_back({101 + 2 * (i % 128), 100 + 4 * (i / 128), 1000});
    open(qz650(pixels));
    EXPECT_EQ(run(), count == 256 ? 1 : 0) << count;
  }
}

TEST_F(MonoDefectsTest, QZ650WritesOnlyTheAfterDefectCountAndEntries) {
  auto script = qz650({{500, 502, 1000}, {0, 100, 1000}});
  // Registered: one Bright at (500, 500), code 0, and a DarkLong5 count that moves the entries.
  script.memory[32768] = 1;
  script.memory[32769] = 0;
  script.memory[32770] = 9;
  script.memory[32775] = 1;
  script.memory[32784] = 500;
  script.memory[32785] = 500;
  script.memory[32786] = 0;
  script.memory[32787] = 900;
  script.memory[32788] = 900;
  script.memory[32789] = 63;
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(32768), 1);  // untouched
  EXPECT_EQ(jigsdk::memoryWord(32770), 2);
  EXPECT_EQ(jigsdk::memoryWord(32775), 1);
  // First new entry at 32784 + 3 x 2: the left border of the search area gives edge code 4.
  EXPECT_EQ(jigsdk::memoryWord(32790), 0);
  EXPECT_EQ(jigsdk::memoryWord(32791), 100);
  EXPECT_EQ(jigsdk::memoryWord(32792), 64 | 0 << 8 | 1 << 10);
  // Then the defect two rows below the registered one: dir 1, pair 1.
  EXPECT_EQ(jigsdk::memoryWord(32793), 500);
  EXPECT_EQ(jigsdk::memoryWord(32794), 502);
  EXPECT_EQ(jigsdk::memoryWord(32795), 64 | 1 << 8 | 1 << 10);
}

TEST_F(MonoDefectsTest, QZ650WithNothingNewWritesAZeroCountOnly) {
  auto script = qz650({});
  script.memory[32770] = 5;
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(32770), 0);
  const auto calls = jigsdk::calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("SetEepromData(327", 0) == 0; }), 1);
}

TEST_F(MonoDefectsTest, QZ650HeaderBeyondTheReadBufferFails) {
  logOn();
  auto script = qz650({});
  script.memory[32768] = 8193;
  open(script);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(logged("CJig_QZ650DetectAndSetPixelDefects::GetExpInsideDefectData - CAM_EST_GetEepromDataEx Error2\n"));
}

TEST_F(MonoDefectsTest, QZ810MonochromeLumpOfDirectNeighbours) {
  struct Case {
    const char* what;
    std::vector<Pixel> pixels;  // the first one is checked
    uint16_t lump;
  } cases[] = {
      {"above and below", {{500, 500, 1000}, {500, 499, 1000}, {500, 501, 1000}}, 2},
      {"all four sides", {{500, 500, 1000}, {500, 499, 1000}, {500, 501, 1000}, {499, 500, 1000}, {501, 500, 1000}}, 0},
      {"left only", {{500, 500, 1000}, {499, 500, 1000}}, 1},
      {"none", {{500, 500, 1000}}, 3},
      {"left and above", {{500, 500, 1000}, {499, 500, 1000}, {500, 499, 1000}}, 3},
  };
  for (const auto& c : cases) {
    open(qz810bw(c.pixels));
    EXPECT_EQ(run(), 1) << c.what;
    // Entries follow the scan order: find the checked one.
    bool found = false;
    for (uint32_t a = 12304; a < 12304 + 2 * 5; a += 2) {
      if ((jigsdk::memoryWord(a) & 0xFFF) == 500 && (jigsdk::memoryWord(a + 1) & 0xFFF) == 500) {
        EXPECT_EQ(jigsdk::memoryWord(a + 1) >> 12, c.lump) << c.what;
        EXPECT_EQ(jigsdk::memoryWord(a) >> 12, 8) << c.what;  // bit 15
        found = true;
      }
    }
    EXPECT_TRUE(found) << c.what;
  }
}

TEST_F(MonoDefectsTest, QZ810MonochromePixelAt495IsRankB) {
  logOn();
  open(qz810bw({{500, 500, kDark + 495}, {600, 500, kDark + 496}, {700, 500, kDark + 199}}));
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(logged("CJig_QZ810BWDetectAndSetPixelDefects::Jig_MakeDefectPicUpList - End->Defect A:1 B:1\n"));
}

TEST_F(MonoDefectsTest, TestModesReadTheInputAndWriteResultLines) {
  jigtest::writeBeside("Jig_QZ650CalibPixelCheck.ini", "[TestDefectDetect]\nTestDetect=1\n");
  jigtest::writeBeside("Jig_QZ650TestDetectInput.txt",
                       "RegisteredBrightDefectCnt=1\nRegisteredDarkLong3DefectCnt=1\n"
                       "RegisteredDefect_0001=500,500,0,0\nRegisteredDefect_0002=700,700,63,0\n"
                       "AfterDefect_0001=500,502,200\n");
  open(qz650({}, 40.0));  // the temperature is ignored
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigtest::readBeside("Jig_QZ650TestDetectOutput.txt"),
            "ResultBrightDefectCnt=1\r\nResultDarkDefectCnt=0\r\nResultDarkLong1DefectCnt=0\r\n"
            "ResultDarkLong2DefectCnt=0\r\nResultDarkLong3DefectCnt=1\r\nResultDarkLong4DefectCnt=0\r\n"
            "ResultDarkLong5DefectCnt=0\r\nResultAfterDefectCnt=1\r\n\r\n"
            "ResultDefect_0001=500,500,0,0\r\nResultDefect_0002=700,700,63,0\r\n"
            "ResultDefect_0003=500,502,64,5\r\n");
  jigtest::removeBeside("Jig_QZ650CalibPixelCheck.ini");

  jigtest::writeBeside("Jig_QZ810BWCalibPixelCheck.ini", "[TestDefectDetect]\nTestDetect=1\n");
  jigtest::writeBeside("Jig_QZ810BWTestDetectInput.txt",
                       "RegisteredBrightDefectCnt=1\nRegisteredDefect_0001=400,401,4,0\nAfterDefect_1=400,402,600\n");
  open(qz810bw({}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigtest::readBeside("Jig_QZ810BWTestDetectOutput.txt"),
            "ResultBrightDefectCnt=1\r\nResultDarkDefectCnt=0\r\nResultDarkLong1DefectCnt=0\r\n"
            "ResultDarkLong2DefectCnt=0\r\nResultAfterDefectCnt=1\r\n\r\n"
            "ResultDefect_0001=400,401,4,0\r\nResultDefect_0002=400,402,8,2\r\n");
  jigtest::removeBeside("Jig_QZ810BWCalibPixelCheck.ini");
  const auto calls = jigsdk::calls();
  EXPECT_FALSE(std::any_of(calls.begin(), calls.end(),
                           [](const std::string& c) { return c.rfind("SetEepromData(1229", 0) == 0; }));
}

TEST_F(MonoDefectsTest, QZ810MonochromeTestModeOverSeveralInputs) {
  constexpr const char* kCounts0 =
      "ResultBrightDefectCnt=0\r\nResultDarkDefectCnt=0\r\nResultDarkLong1DefectCnt=0\r\n"
      "ResultDarkLong2DefectCnt=0\r\nResultAfterDefectCnt=0\r\n\r\n";
  struct Case {
    const char* what;
    const char* input;
    const char* output;
  } cases[] = {
      {"an empty file", "", kCounts0},
      {"only registered entries", "RegisteredDarkDefectCnt=1\nRegisteredDefect_0001=10,20,2,5\n",
       "ResultBrightDefectCnt=0\r\nResultDarkDefectCnt=1\r\nResultDarkLong1DefectCnt=0\r\n"
       "ResultDarkLong2DefectCnt=0\r\nResultAfterDefectCnt=0\r\n\r\nResultDefect_0001=10,20,2,5\r\n"},
      // (700, 700) is registered already; 199 is no pick-up, 495 is RankB, 496 RankA (RankA entries
      // are appended first); (600, 601) lies below the registered class-5 entry (600, 600).
      {"pick-ups against registered entries",
       "RegisteredBrightDefectCnt=1\nRegisteredDarkDefectCnt=1\n"
       "RegisteredDefect_0001=600,600,0,0\nRegisteredDefect_0002=700,700,4,1\n"
       "AfterDefect_1=700,700,900\nAfterDefect_2=600,601,495\nAfterDefect_3=800,800,199\n"
       "AfterDefect_4=801,800,496\n",
       "ResultBrightDefectCnt=1\r\nResultDarkDefectCnt=1\r\nResultDarkLong1DefectCnt=0\r\n"
       "ResultDarkLong2DefectCnt=0\r\nResultAfterDefectCnt=2\r\n\r\n"
       "ResultDefect_0001=600,600,0,0\r\nResultDefect_0002=700,700,4,1\r\n"
       "ResultDefect_0003=801,800,8,3\r\nResultDefect_0004=600,601,8,2\r\n"},
  };
  jigtest::writeBeside("Jig_QZ810BWCalibPixelCheck.ini", "[TestDefectDetect]\nTestDetect=1\n");
  for (const auto& c : cases) {
    jigtest::writeBeside("Jig_QZ810BWTestDetectInput.txt", c.input);
    jigtest::removeBeside("Jig_QZ810BWTestDetectOutput.txt");
    auto script = qz810bw({});
    script.temperatures = {40.0};  // would raise both thresholds outside test mode
    open(script);
    EXPECT_EQ(run(), 1) << c.what;
    EXPECT_EQ(jigtest::readBeside("Jig_QZ810BWTestDetectOutput.txt"), c.output) << c.what;
  }
  jigtest::removeBeside("Jig_QZ810BWCalibPixelCheck.ini");
  jigtest::removeBeside("Jig_QZ810BWTestDetectInput.txt");
}

}  // namespace
