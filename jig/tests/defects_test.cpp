// The pixel-defect flow and the QZ640 / QZ810 colour detectors, through the exports.
#include <algorithm>
#include <utility>

#include "jig_env.h"
#include "platform/testkit/hostile_files.h"
#include "rigkit/rigkit.h"

namespace {

using jigtest::CameraTest;
using jigtest::logged;

using Report = std::pair<int32_t, std::string>;

int64_t collect(void* user, int32_t value, const char* text) {
  static_cast<std::vector<Report>*>(user)->emplace_back(value, text);
  return 0;
}

constexpr int kWidth = 1688;  // the QZ640 frame
constexpr int kHeight = 1248;
constexpr uint16_t kDark = 100;  // level of the scripted dark frames
constexpr const char* kDetector = "CJig_QZ640DetectAndSetPixelDefects";

struct Pixel {
  int x;
  int y;
  uint16_t value;
};

std::vector<uint16_t> darkFrame(const std::vector<Pixel>& pixels, int width = kWidth, int height = kHeight) {
  auto frame = jigtest::flatFrame(width, height, kDark);
  for (const auto& p : pixels) frame[static_cast<std::size_t>(p.y) * static_cast<std::size_t>(width) + p.x] = p.value;
  return frame;
}

// A QZ640 at 23.0 degrees: RankA above 934, RankB above 384 (over the dark level).
jigsdk::Script qz640(const std::vector<Pixel>& pixels) {
  jigsdk::Script script;
  script.kind = 5;
  script.temperatures = {23.0};
  script.stills = {darkFrame(pixels)};
  return script;
}

// The registered list in camera memory: header at 4098, entries from 4112.
void registerEntries(jigsdk::Script& script, const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
  script.memory[4098] = static_cast<uint16_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    script.memory[static_cast<uint32_t>(4112 + 2 * i)] = entries[i].first;
    script.memory[static_cast<uint32_t>(4113 + 2 * i)] = entries[i].second;
  }
}

std::vector<uint16_t> header() {
  std::vector<uint16_t> words;
  for (uint32_t a = 4098; a < 4103; ++a) words.push_back(jigsdk::memoryWord(a));
  return words;
}

bool called(const std::string& prefix) {
  const auto calls = jigsdk::calls();
  return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

class DefectsTest : public CameraTest {
 protected:
  int run(std::vector<Report>* reports = nullptr) {
    return CAM_DetectAndSetPixelDefects(camera_, reports ? &collect : nullptr, reports);
  }
};

TEST_F(DefectsTest, SuccessfulRunReportsEveryStepAndMarksTheCamera) {
  open(qz640({}));
  std::vector<Report> reports;
  EXPECT_EQ(run(&reports), 1);
  const std::vector<Report> expected = {
      {1, "Detect Proc Start"},  {10, "Black Data Capture Setting"}, {11, "Get Black Data 1"},
      {12, "Get Black Data 2"},  {13, "Get Black Data 3"},           {14, "Get Black Data 4"},
      {30, "NormalizePicture"},  {50, "GetCheckData"},               {80, "DataSubtraction"},
      {81, "CalcThreshold"},     {82, "MakeDefectPicUpList"},        {83, "Read FLASH"},
      {84, "Circumference Lump Check"}, {100, "Detect Proc Complete"}};
  EXPECT_EQ(reports, expected);
  EXPECT_EQ(jigsdk::doneMarks(), 1);
  EXPECT_EQ(jigsdk::stillsTaken(), 4);
  EXPECT_EQ(jigsdk::memoryWord(516), 10);  // the capture's restore word
}

TEST_F(DefectsTest, NullCallbackRunsTheSameWithoutReports) {
  open(qz640({{500, 500, kDark + 1000}}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(header(), (std::vector<uint16_t>{0, 0, 0, 0, 1}));
}

TEST_F(DefectsTest, FailedCaptureStillReportsCompletionWithoutTheDoneMark) {
  auto script = qz640({});
  script.completeStills = false;
  open(script);
  std::vector<Report> reports;
  EXPECT_EQ(run(&reports), 0);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (Report{100, "Detect Proc Complete"}));
  EXPECT_EQ(jigsdk::doneMarks(), 0);
}

TEST_F(DefectsTest, FailingReadEndsAfterThePickUp) {
  logOn();
  auto script = qz640({});
  script.refusals["GetEepromData"] = kCAM_API_CALLED_IN_INVALID_STATE;
  open(script);
  std::vector<Report> reports;
  EXPECT_EQ(run(&reports), 0);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports[reports.size() - 2], (Report{82, "MakeDefectPicUpList"}));
  EXPECT_EQ(reports.back(), (Report{100, "Detect Proc Complete"}));
  EXPECT_TRUE(logged("CJig_DetectAndSetPixelDefects::Jig_AfterDefectCheck - Read FLASH Error\n"));
  EXPECT_TRUE(logged(std::string(kDetector) + "::GetExpInsideDefectData - CAM_EST_GetEepromDataEx Error1\n"));
  EXPECT_EQ(jigsdk::doneMarks(), 0);
}

TEST_F(DefectsTest, TemperatureOutsideTheWindowDelaysFiftySecondsAndTheFramesAreTaken) {
  auto script = qz640({});
  script.temperatures = {40.0};
  open(script);
  EXPECT_EQ(run(), 1);
  // 100 readings of 500 ms and the 100 ms pause after each frame; a frame whose
  // completion comes after the first look adds one 10 ms poll.
  EXPECT_GE(jigsdk::clockMs(), 50000u + 4u * 100u);
  EXPECT_LE(jigsdk::clockMs(), 50000u + 4u * 110u);
  EXPECT_EQ(jigsdk::stillsTaken(), 4);
}

TEST_F(DefectsTest, PixelBelowTheDarkLevelBecomesZero) {
  // 50 under the dark level would wrap to a bright defect.
  open(qz640({{600, 700, kDark - 50}}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(header(), (std::vector<uint16_t>{0, 0, 0, 0, 0}));
}

TEST_F(DefectsTest, ThresholdsFollowTheTemperature) {
  logOn();
  struct Case {
    double temperature;
    uint16_t level;  // over the dark level
    const char* counts;
  } cases[] = {{23.0, 935, "A:1 B:0"}, {23.0, 934, "A:0 B:1"}, {23.0, 384, "A:0 B:0"},
               {23.0, 385, "A:0 B:1"}, {23.5, 935, "A:0 B:1"}, {20.0, 935, "A:1 B:0"}};
  for (const auto& c : cases) {
    jigtest::startLog();
    auto script = qz640({{700, 600, static_cast<uint16_t>(kDark + c.level)}});
    script.temperatures = {c.temperature};
    open(script);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(logged(std::string(kDetector) + "::Jig_MakeDefectPicUpList - End->Defect " + c.counts + "\n"))
        << c.temperature << " " << c.level;
  }
}

TEST_F(DefectsTest, SearchAreaBordersAreConsideredAndNothingOutside) {
  // QZ640 area: columns 12..1639, rows 10..1245.
  open(qz640({{12, 10, 2000}, {1639, 1245, 2000}, {11, 500, 2000}, {500, 1246, 2000}}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(header()[4], 2);
  EXPECT_EQ(jigsdk::memoryWord(4112), 12 | 0x8000);
  EXPECT_EQ(jigsdk::memoryWord(4113) & 0xFFF, 10);
  EXPECT_EQ(jigsdk::memoryWord(4114), 1639 | 0x8000);
  EXPECT_EQ(jigsdk::memoryWord(4115) & 0xFFF, 1245);
}

TEST_F(DefectsTest, RegisteredPickUpsLeaveAfterDefectZero) {
  logOn();
  auto script = qz640({{300, 400, 2000}});
  registerEntries(script, {{300 | 0x4000, 400}});
  script.memory[4102] = 7;  // a previous run's AfterDefect count
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_TRUE(logged(std::string(kDetector) + "::ComparisonTodayDefectAndGetExpData - End(RankA and RankB is Nothing)\n"));
  EXPECT_EQ(header(), (std::vector<uint16_t>{1, 0, 0, 0, 0}));
  EXPECT_EQ(jigsdk::memoryWord(4112), 300 | 0x4000);
  EXPECT_EQ(jigsdk::memoryWord(4113), 400);
}

TEST_F(DefectsTest, TooManyNewDefectsOfOneColumnParityFailAndWriteNothing) {
  struct Case {
    int count;
    int result;
  } cases[] = {{64, 1}, {65, 0}};
  for (const auto& c : cases) {
    std::vector<Pixel> pixels;
    for (int i = 0; i < c.count; ++i) pixels.push_back({101 + 2 * (i % 32), 100 + 4 * (i / 32), 2000});
    open(qz640(pixels));
    EXPECT_EQ(run(), c.result) << c.count;
    EXPECT_EQ(called("SetEepromData(4098"), c.result == 1) << c.count;
  }
}

TEST_F(DefectsTest, LumpCheckSetsDirectionPairAndLone) {
  struct Case {
    const char* what;
    Pixel pickUp;
    std::vector<std::pair<uint16_t, uint16_t>> registered;
    uint16_t word1;
  } cases[] = {
      {"two rows below a registered one", {100, 102, 2000}, {{100, 100}}, 102 | 2 << 12 | 1 << 14},
      {"two rows above a registered one", {100, 102, 2000}, {{100, 104}}, 102 | 3 << 12 | 1 << 14},
      {"left of a registered one", {100, 102, 2000}, {{102, 102}}, 102 | 1 << 12 | 1 << 14},
      {"right of a registered one", {100, 102, 2000}, {{98, 102}}, 102 | 1 << 14},
      {"between two registered ones", {100, 102, 2000}, {{100, 100}, {100, 104}}, 102},
      {"odd site by a diagonal one", {101, 100, 2000}, {{102, 101}}, 100},
      {"odd site alone", {101, 100, 2000}, {}, 100 | 1 << 15},
      {"odd site with a partner and a diagonal one", {101, 100, 2000}, {{101, 98}, {102, 101}}, 100 | 2 << 12 | 1 << 14},
      {"partner with bits 13 and 14 is no candidate", {100, 102, 2000}, {{100 | 0x6000, 100}}, 102},
  };
  for (const auto& c : cases) {
    auto script = qz640({c.pickUp});
    registerEntries(script, c.registered);
    open(script);
    EXPECT_EQ(run(), 1) << c.what;
    const uint32_t at = static_cast<uint32_t>(4112 + 2 * c.registered.size());
    EXPECT_EQ(jigsdk::memoryWord(at), c.pickUp.x | 0x8000) << c.what;
    EXPECT_EQ(jigsdk::memoryWord(at + 1), c.word1) << c.what;
  }
}

TEST_F(DefectsTest, HeaderAnnouncingMoreThanTheReadBufferFailsTheRead) {
  logOn();
  struct Case {
    uint16_t bright;
    int result;
  } cases[] = {{4500, 1}, {4501, 0}};
  for (const auto& c : cases) {
    jigtest::startLog();
    auto script = qz640({});
    script.memory[4098] = c.bright;
    open(script);
    EXPECT_EQ(run(), c.result) << c.bright;
    EXPECT_EQ(logged(std::string(kDetector) + "::GetExpInsideDefectData - CAM_EST_GetEepromDataEx Error2\n"),
              c.result == 0)
        << c.bright;
    EXPECT_EQ(called("GetEepromData(4112, " + std::to_string(2 * c.bright) + ")"), c.result == 1) << c.bright;
  }
}

TEST_F(DefectsTest, QZ810ColourDetectorUsesItsOwnFileAndArea) {
  jigtest::writeBeside("Jig_QZ810CLCalibPixelCheck.ini",
                       "[Dark Parameter]\nDarkRef=100\nBrightccd_cntAddress=600\nDefectDataStart=700\n");
  jigsdk::Script script;
  script.kind = 6;
  script.colour = 0;
  script.temperatures = {23.0};
  // RankA above 182 over the dark level; the area starts at column 2, row 8.
  script.stills = {darkFrame({{2, 8, kDark + 183}, {1, 8, kDark + 1000}}, 1434, 1050)};
  open(script);
  EXPECT_EQ(run(), 1);
  jigtest::removeBeside("Jig_QZ810CLCalibPixelCheck.ini");
  EXPECT_EQ(jigsdk::memoryWord(604), 1);
  EXPECT_EQ(jigsdk::memoryWord(700), 2 | 0x8000);
  EXPECT_EQ(jigsdk::memoryWord(701), 8);  // an even site with nothing near: no partner
}

TEST_F(DefectsTest, KindsWithoutDetectorFailWithCreateObjectError) {
  logOn();
  for (int32_t kind : {4, 7, 8, 12}) {
    jigtest::startLog();
    jigsdk::Script script;
    script.kind = kind;
    open(script);
    std::vector<Report> reports;
    EXPECT_EQ(run(&reports), 0);
    EXPECT_TRUE(logged("CJig_DetectAndSetPixelDefectsControl::Jig_DetectAndSetPixelDefects - Create Object Error\n"));
    EXPECT_EQ(reports, (std::vector<Report>{{1, "Detect Proc Start"}}));
    EXPECT_FALSE(called("CaptureSIA"));
  }
}

TEST_F(DefectsTest, QZ810ColourAnswerTwoIsInvalid) {
  logOn();
  jigsdk::Script script;
  script.kind = 6;
  script.colour = 2;
  open(script);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(logged("CJig_DetectAndSetPixelDefectsControl::Jig_DetectAndSetPixelDefects - Invalid Color Error\n"));
}

TEST_F(DefectsTest, TestModeReadsTheInputFileIgnoresTheTemperatureAndWritesResultLines) {
  jigtest::writeBeside("Jig_QZ640CalibPixelCheck.ini", "[TestDefectDetect]\nTestDetect=1\n");
  const std::string input =
      "RegisteredBrightDefectCnt=1\n"
      "RegisteredDarkDefectCnt=0\n"
      "RegisteredDefect_0001=100,100,4,0\n"
      "AfterDefect_0001=100,102,2000\n"
      "AfterDefect_0002=300,301,950\n";
  const std::string expected =
      "ResultBrightDefectCnt=1\r\nResultDarkDefectCnt=0\r\nResultDarkLong1DefectCnt=0\r\n"
      "ResultDarkLong2DefectCnt=0\r\nResultAfterDefectCnt=2\r\n\r\n"
      "ResultDefect_0001=100,100,4,0\r\n"
      "ResultDefect_0002=100,102,8,6\r\n"
      "ResultDefect_0003=300,301,8,8\r\n";
  for (const std::string extra : {"", "AfterDefect_0003=5000,5000,3000\nAfterDefect_0004=-1,20,3000\n"}) {
    jigtest::writeBeside("Jig_QZ640TestDetectInput.txt", input + extra);
    jigtest::removeBeside("Jig_QZ640TestDetectOutput.txt");
    auto script = qz640({});
    script.temperatures = {29.0};  // would lift both thresholds outside test mode
    open(script);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(jigtest::readBeside("Jig_QZ640TestDetectOutput.txt"), expected) << extra;
    EXPECT_FALSE(called("GetEepromData"));
    EXPECT_FALSE(called("SetEepromData(4098"));
  }
  jigtest::removeBeside("Jig_QZ640CalibPixelCheck.ini");
}

// The test files as a user may leave them: an input file that is no plain
// file within the bound (a 5 MiB file starting with a good input included)
// is an input that cannot be opened, and an output name that holds a FIFO,
// a device link or a folder is an output that cannot be created; each
// answers at once (a FIFO held the run for ever) and is left as it was.
TEST_F(DefectsTest, TestModeFilesThatAreNoPlainFilesCannotBeOpened) {
  jigtest::writeBeside("Jig_QZ640CalibPixelCheck.ini", "[TestDefectDetect]\nTestDetect=1\n");
  const std::string input = "RegisteredBrightDefectCnt=0\nAfterDefect_0001=300,301,950\n";
  const auto folder = jigtest::libraryFolder();
  const auto inputFile = folder / "Jig_QZ640TestDetectInput.txt";
  const auto outputFile = folder / "Jig_QZ640TestDetectOutput.txt";
  auto runOnce = [&] {
    open(qz640({}));
    return run();
  };
  // What the run answers without an input.
  jigtest::removeBeside("Jig_QZ640TestDetectInput.txt");
  const int noInput = runOnce();
  jigtest::writeBeside("Jig_QZ640TestDetectInput.txt", input);
  std::filesystem::remove_all(outputFile);
  ASSERT_EQ(runOnce(), 1);
  ASSERT_EQ(jigtest::readBeside("Jig_QZ640TestDetectOutput.txt"),
            "ResultBrightDefectCnt=0\r\nResultDarkDefectCnt=0\r\nResultDarkLong1DefectCnt=0\r\n"
            "ResultDarkLong2DefectCnt=0\r\nResultAfterDefectCnt=1\r\n\r\nResultDefect_0001=300,301,8,8\r\n");
  auto answers = [&](const std::filesystem::path& file, int expected) {
    return [&, file, expected]() -> std::string {
      const auto kind = std::filesystem::symlink_status(file).type();
      const int result = runOnce();
      if (result != expected) return "answered " + std::to_string(result);
      return std::filesystem::symlink_status(file).type() == kind ? "" : "replaced";
    };
  };
  std::filesystem::remove_all(outputFile);
  EXPECT_EQ(platform::testkit::hostileAnswersHere(inputFile, input, answers(inputFile, noInput)), "");
  jigtest::writeBeside("Jig_QZ640TestDetectInput.txt", input);
  EXPECT_EQ(platform::testkit::hostileAnswersHere(outputFile, "", answers(outputFile, 0),
                                                  platform::testkit::nonFileKinds()),
            "");
  std::filesystem::remove_all(outputFile);
  jigtest::removeBeside("Jig_QZ640TestDetectInput.txt");
  jigtest::removeBeside("Jig_QZ640CalibPixelCheck.ini");
}

}  // namespace
