// The test-detect files: input readers and result writers over files of their own.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "testdetectdefect.h"

namespace fs = std::filesystem;

namespace {

class TestFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qz-rigkit-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  CTestDetectDefect files(const std::string& input) {
    std::ofstream(dir_ / "in.txt", std::ios::binary) << input;
    return CTestDetectDefect((dir_ / "in.txt").c_str(), (dir_ / "out.txt").c_str());
  }
  std::string output() {
    std::ifstream in(dir_ / "out.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
};

TEST_F(TestFilesTest, EmptyInputGivesNoCountsNoEntriesAndAZeroImage) {
  auto test = files("");
  int32_t counts[7] = {9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(test.GetRegisteredDefectCount(&counts[0], &counts[1], &counts[2], &counts[3]), 1);
  EXPECT_EQ(test.GetRegisteredDefectCountEx(&counts[0], &counts[1], &counts[2], &counts[3], &counts[4], &counts[5],
                                            &counts[6]),
            1);
  for (int32_t count : counts) EXPECT_EQ(count, 0);
  DefectEntry11 entry;
  EXPECT_EQ(test.GetRegisteredDefect(1, &entry), 0);
  std::vector<uint16_t> image(12, 7);
  EXPECT_EQ(test.GetAfterDefectMap(image.data(), 4, 3), 1);
  EXPECT_EQ(image, std::vector<uint16_t>(12, 0));
}

TEST_F(TestFilesTest, MissingFilesFail) {
  CTestDetectDefect test((dir_ / "none.txt").c_str(), (dir_ / "no" / "such" / "out.txt").c_str());
  int32_t a, b, c, d;
  EXPECT_EQ(test.GetRegisteredDefectCount(&a, &b, &c, &d), 0);
  std::vector<uint16_t> image(4);
  EXPECT_EQ(test.GetAfterDefectMap(image.data(), 2, 2), 0);
  auto list = std::make_unique<DefectList>();
  EXPECT_EQ(test.ReadDefectList(list.get(), 1), 0);
  const int32_t counts[5] = {};
  const DefectEntry11 none;
  EXPECT_EQ(test.WriteResultDefect(counts, &none), 0);
  EXPECT_EQ(test.WriteResultDefect(counts, nullptr), 0);
  EXPECT_EQ(test.GetRegisteredDefect(1, nullptr), 0);
}

TEST_F(TestFilesTest, CountsTakeTheLastValueOfTheirKeyAndDarkLong3OnlyInTheWideForm) {
  auto test = files(
      "RegisteredBrightDefectCnt=3\n\nRegisteredDarkDefectCnt = 4\nRegisteredDarkLong1DefectCnt=5\n"
      "RegisteredDarkLong2DefectCnt=x\nRegisteredDarkLong3DefectCnt=8\nRegisteredBrightDefectCnt=  6\n");
  int32_t v[7] = {};
  ASSERT_EQ(test.GetRegisteredDefectCount(&v[0], &v[1], &v[2], &v[3]), 1);
  EXPECT_EQ(std::vector<int32_t>(v, v + 4), (std::vector<int32_t>{6, 4, 5, 0}));
  ASSERT_EQ(test.GetRegisteredDefectCountEx(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 1);
  EXPECT_EQ(std::vector<int32_t>(v, v + 7), (std::vector<int32_t>{6, 4, 5, 0, 8, 0, 0}));
}

TEST_F(TestFilesTest, EntryNumberIsReadFromFourCharactersAndTheFirstLineCounts) {
  auto test = files(
      "RegisteredDefect_7=1,2,3,4\nRegisteredDefect_0007=9,9,9,9\nRegisteredDefect_0003=10,20\n"
      "RegisteredDefect_0012=10,,20,,15,7\n");
  DefectEntry11 entry;
  ASSERT_EQ(test.GetRegisteredDefect(7, &entry), 1);
  EXPECT_EQ(entry.x, 1);
  EXPECT_EQ(entry.y, 2);
  EXPECT_EQ(entry.bit12 + 2 * entry.bit13 + 4 * entry.bit14 + 8 * entry.bit15, 3);
  EXPECT_EQ(entry.dir, 0);
  EXPECT_EQ(entry.pair, 1);
  EXPECT_EQ(entry.lone, 0);

  DefectEntry11 two;
  ASSERT_EQ(test.GetRegisteredDefect(3, &two), 1);
  EXPECT_EQ(two.x, 10);
  EXPECT_EQ(two.y, 20);
  EXPECT_EQ(two.bit12 + two.bit13 + two.bit14 + two.bit15 + two.dir + two.pair + two.lone, 0);

  DefectEntry11 gaps;  // empty fields are skipped
  ASSERT_EQ(test.GetRegisteredDefect(12, &gaps), 1);
  EXPECT_EQ(gaps.y, 20);
  EXPECT_EQ(gaps.bit15, 1);
  EXPECT_EQ(gaps.lone, 0);
  EXPECT_EQ(gaps.dir, 3);
  EXPECT_EQ(test.GetRegisteredDefect(8, &two), 0);
}

TEST_F(TestFilesTest, MonochromeAndWideEntries) {
  auto test = files("RegisteredDefect_0001=5,6,2,9\nRegisteredDefect_0002=5,6,4,9\nRegisteredDefect_0003=5,6,1,9\n"
                    "RegisteredDefect_0004=5,6,8,9\nRegisteredDefect_0005=5,6,70,13\n");
  struct Case {
    int32_t number;
    int32_t kind;
  } cases[] = {{1, 5}, {2, 1}, {3, 0}, {4, 5}};
  for (const auto& c : cases) {
    DefectEntry9 entry{};
    ASSERT_EQ(test.GetRegisteredDefectBW(c.number, &entry), 1);
    EXPECT_EQ(entry[2], c.kind) << c.number;
    EXPECT_EQ(entry[7], 9);
  }
  DefectEntry8 wide{};
  ASSERT_EQ(test.GetRegisteredDefectEx(5, &wide), 1);
  EXPECT_EQ(wide, (DefectEntry8{5, 6, 0, 70, 1, 1, 1, 0}));
}

TEST_F(TestFilesTest, AfterDefectPixelsOutsideTheImageChangeNothing) {
  auto test = files("AfterDefect_1=1,2,300\nAfterDefect_x=3,0,70000\nAfterDefect_2=4,0,5\nAfterDefect_3=0,3,5\n"
                    "AfterDefect_4=-1,0,5\nAfterDefect_5=0,-1,5\nAfterDefect_6=1,2,400\n");
  std::vector<uint16_t> image(12, 9);
  ASSERT_EQ(test.GetAfterDefectMap(image.data(), 4, 3), 1);
  std::vector<uint16_t> expected(12, 0);
  expected[2 * 4 + 1] = 400;
  expected[3] = static_cast<uint16_t>(70000);
  EXPECT_EQ(image, expected);
}

TEST_F(TestFilesTest, ResultBlocksWriteCountsAnEmptyLineAndNumberedEntries) {
  auto test = files("");
  const int32_t zero[8] = {};
  const DefectEntry11 none;
  ASSERT_EQ(test.WriteResultDefect(zero, &none), 1);
  EXPECT_EQ(output(),
            "ResultBrightDefectCnt=0\r\nResultDarkDefectCnt=0\r\nResultDarkLong1DefectCnt=0\r\n"
            "ResultDarkLong2DefectCnt=0\r\nResultAfterDefectCnt=0\r\n\r\n");

  const int32_t counts[8] = {0, 1, 0, 0, 0, 0, 0, 1};
  const DefectEntry8 wide[2] = {{3, 4, 0, 17, 2, 1, 0, 0}, {5, 6, 0, 1, 3, 0, 1, 0}};
  ASSERT_EQ(test.WriteResultDefectEx(counts, wide), 1);
  EXPECT_EQ(output(),
            "ResultBrightDefectCnt=0\r\nResultDarkDefectCnt=1\r\nResultDarkLong1DefectCnt=0\r\n"
            "ResultDarkLong2DefectCnt=0\r\nResultDarkLong3DefectCnt=0\r\nResultDarkLong4DefectCnt=0\r\n"
            "ResultDarkLong5DefectCnt=0\r\nResultAfterDefectCnt=1\r\n\r\n"
            "ResultDefect_0001=3,4,17,6\r\nResultDefect_0002=5,6,1,11\r\n");

  const DefectEntry9 mono[1] = {{7, 8, 5, 0, 1, 0, 1, 12, 0}};
  const int32_t one[5] = {1, 0, 0, 0, 0};
  ASSERT_EQ(test.WriteResultDefectBW(one, mono), 1);
  EXPECT_NE(output().find("ResultDefect_0001=7,8,10,12\r\n"), std::string::npos);
}

TEST_F(TestFilesTest, RegisteredAndAfterRecordsOfTheQZ660) {
  auto test = files("REG,1,2,3,4\nAFT,5,6,7,8\nREG,9,9,9\nOTHER,10,11,12,70000\nAFT,,13,,14,15,16\n");
  auto list = std::make_unique<DefectList>();
  ASSERT_EQ(test.ReadDefectList(list.get(), 1), 1);
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ(list->records[0].x, 1);
  EXPECT_EQ(list->records[1].x, 10);
  EXPECT_EQ(list->records[1].level, static_cast<uint16_t>(70000));
  ASSERT_EQ(test.ReadDefectList(list.get(), 0), 1);
  ASSERT_EQ(list->count, 3u);
  EXPECT_EQ(list->records[0].x, 5);
  EXPECT_EQ(list->records[1].x, 10);
  EXPECT_EQ(list->records[2].x, 13);
  EXPECT_EQ(list->records[2].level, 16);

  list->count = 3;
  list->records[0] = {-1, -1, 1, 2, 0};
  list->records[1] = {-1, 4, 1, 2, 0};
  list->records[2] = {3, 4, 5, 6, 0};
  ASSERT_EQ(test.WriteAfterDefectList(list.get()), 1);
  EXPECT_EQ(output(), "AFT,-1,4,1,2\r\nAFT,3,4,5,6\r\n");
}

TEST_F(TestFilesTest, RecordsBeyondTheListsRoomAreLeftOut) {
  std::string input;
  for (uint32_t i = 0; i <= kDefectListRoom; ++i) input += "REG," + std::to_string(i) + ",1,2,3\n";
  auto test = files(input);
  auto list = std::make_unique<DefectList>();
  ASSERT_EQ(test.ReadDefectList(list.get(), 1), 1);
  EXPECT_EQ(list->count, kDefectListRoom);
  EXPECT_EQ(list->records[kDefectListRoom - 1].x, static_cast<int32_t>(kDefectListRoom - 1));

  std::vector<uint16_t> image(16, 1);
  auto map = files("AFT,1,1,0,50\nAFT,4,0,0,60\nAFT,0,-2,0,70\n");
  ASSERT_EQ(map.GetAfterDefectListMap(image.data(), 4, 4), 1);
  std::vector<uint16_t> expected(16, 0);
  expected[5] = 50;
  EXPECT_EQ(image, expected);
}

}  // namespace
