// The QZ610 and QZ630 detectors, through the exports.
#include <array>

#include "jig_env.h"
#include "rigkit/rigkit.h"

namespace {

using jigtest::CameraTest;

constexpr uint16_t kDark = 100;

struct Pixel {
  int x;
  int y;
  uint16_t value;
};

// A QZ610 (kind 0) or QZ630 (kind 3): at 23.0 degrees A is 730 and B 300 over
// the dark level; the list header (c0 to c4) lies at 8192, entries from 8200.
jigsdk::Script older(const std::vector<Pixel>& pixels, int32_t kind = 0, double temperature = 23.0) {
  jigsdk::Script script;
  script.kind = kind;
  script.temperatures = {temperature};
  auto frame = jigtest::flatFrame(1434, 1050, kDark);
  for (const auto& p : pixels) frame[static_cast<std::size_t>(p.y) * 1434 + p.x] = static_cast<uint16_t>(kDark + p.value);
  script.stills = {frame};
  return script;
}

void registerEntries(jigsdk::Script& script, const std::array<uint16_t, 5>& counts,
                     const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
  for (uint32_t i = 0; i < 5; ++i) script.memory[8192 + i] = counts[i];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    script.memory[static_cast<uint32_t>(8200 + 2 * i)] = entries[i].first;
    script.memory[static_cast<uint32_t>(8201 + 2 * i)] = entries[i].second;
  }
}

std::vector<Pixel> newDefects(int count, uint16_t value, int firstX = 101) {
  std::vector<Pixel> pixels;
  for (int i = 0; i < count; ++i) pixels.push_back({firstX + 4 * (i % 64), 100 + 4 * (i / 64), value});
  return pixels;
}

class OlderDefectsTest : public CameraTest {
 protected:
  int run() { return CAM_DetectAndSetPixelDefects(camera_, nullptr, nullptr); }
};

TEST_F(OlderDefectsTest, ThresholdsAreExclusiveAndFollowTheTemperature) {
  struct Case {
    double temperature;
    uint16_t level;
    uint16_t added;
  } cases[] = {{23.0, 730, 0},  {23.0, 731, 1},  {23.0, 300, 0},  {23.0, 301, 1}, {31.0, 600, 0}, {31.0, 601, 1},
               // 27.0 degrees: base 400 x 2^0.5 = 565.69, so A 1032 and B 424.
               {27.0, 1032, 0}, {27.0, 1033, 1}, {27.0, 424, 0}, {27.0, 425, 1}};
  for (const auto& c : cases) {
    open(older({{500, 500, c.level}}, 0, c.temperature));
    EXPECT_EQ(run(), 1) << c.level;
    EXPECT_EQ(jigsdk::memoryWord(8196), c.added) << c.temperature << " " << c.level;
  }
}

TEST_F(OlderDefectsTest, SeventeenNewDefectsDropListB) {
  auto pixels = newDefects(10, 1000);
  const auto rankB = newDefects(7, 500, 103);
  pixels.insert(pixels.end(), rankB.begin(), rankB.end());
  open(older(pixels));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 10);
  open(older(newDefects(16, 500)));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 16);
}

TEST_F(OlderDefectsTest, TooManyNewDefectsFail) {
  open(older(newDefects(64, 1000)));
  EXPECT_EQ(run(), 1);
  open(older(newDefects(65, 1000)));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(jigsdk::memoryWord(8196), 0);  // nothing written

  auto script = older(newDefects(60, 1000));
  std::vector<std::pair<uint16_t, uint16_t>> registered;
  for (int i = 0; i < 69; ++i) registered.push_back({static_cast<uint16_t>(900 + 2 * (i % 20)), static_cast<uint16_t>(900 + 4 * (i / 20))});
  registerEntries(script, {0, 0, 0, 0, 69}, registered);
  open(script);
  EXPECT_EQ(run(), 0);
  script = older(newDefects(59, 1000));
  registerEntries(script, {0, 0, 0, 0, 69}, registered);
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 128);
}

TEST_F(OlderDefectsTest, RegisteredClassTwoEntryFoundAgainIsReplaced) {
  auto script = older({{500, 500, 1000}});
  registerEntries(script, {1, 0, 1, 0, 0}, {{300 | 0x4000, 300}, {500 | 0x2000, 500}});
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8192), 1);
  EXPECT_EQ(jigsdk::memoryWord(8194), 0);
  EXPECT_EQ(jigsdk::memoryWord(8196), 1);
  EXPECT_EQ(jigsdk::memoryWord(8200), 300 | 0x4000);
  EXPECT_EQ(jigsdk::memoryWord(8202), 500 | 0x8000);
  EXPECT_EQ(jigsdk::memoryWord(8203) & 0xFFF, 500);
}

TEST_F(OlderDefectsTest, RankBDefectWithAnXPartnerOnAnEvenSiteIsRemoved) {
  auto script = older({{500, 500, 500}});
  registerEntries(script, {1, 0, 0, 0, 0}, {{500, 498}});
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8192), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 0);
  EXPECT_EQ(jigsdk::memoryWord(8202), 0);  // nothing written after the registered entry

  // Without the partner it stays.
  script = older({{500, 500, 500}});
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 1);
}

TEST_F(OlderDefectsTest, QZ630SearchesItsOwnArea) {
  open(older({{2, 8, 1000}}, 3));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 1);
  open(older({{2, 8, 1000}}, 0));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 0);
}

TEST_F(OlderDefectsTest, HeaderBeyondTheReadBufferFails) {
  auto script = older({});
  registerEntries(script, {4000, 0, 0, 0, 501}, {});
  open(script);
  EXPECT_EQ(run(), 0);
}

}  // namespace

namespace {

// QZ470BW (kind 1) at 23.0 degrees: T1 1600, T2 800, T3 400 over the dark level;
// header of 8 words at 8192, entries from 8200.
jigsdk::Script qz470bw(const std::vector<Pixel>& pixels) { return older(pixels, 1); }

uint16_t word0(int x, int code) { return static_cast<uint16_t>(x | code << 11); }

TEST_F(OlderDefectsTest, QZ470BWRankOnePickUpAddsItsEightNeighbours) {
  open(qz470bw({{100, 200, 1600}}));
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 1);  // classes 1 to 4, fresh
  EXPECT_EQ(jigsdk::memoryWord(8198), 8);  // neighbours, fresh
  EXPECT_EQ(jigsdk::memoryWord(8200), word0(100, 2) | 3 << 14);  // lump2 3: no direct defect
  EXPECT_EQ(jigsdk::memoryWord(8201), 200 | 14 << 11 | 1 << 15);  // lump4 14: all around
  const int expected[8][2] = {{100, 199}, {100, 201}, {101, 200}, {99, 200},
                              {101, 199}, {99, 199},  {101, 201}, {99, 201}};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(jigsdk::memoryWord(8202 + 2 * i), expected[i][0]) << i;
    EXPECT_EQ(jigsdk::memoryWord(8203 + 2 * i), expected[i][1] | 1 << 15) << i;
  }
  open(qz470bw({{100, 200, 1599}}));  // rank 2: four neighbours
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8198), 4);
  EXPECT_EQ(jigsdk::memoryWord(8200) & 0x3FFF, word0(100, 3));
}

TEST_F(OlderDefectsTest, QZ470BWRegisteredEntriesFoundAgain) {
  // A class-3 entry found again at rank 1 is replaced by the pick-up.
  auto script = qz470bw({{300, 300, 2000}});
  script.memory[8193] = 1;
  script.memory[8200] = word0(300, 4);
  script.memory[8201] = 300;
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8193), 0);
  EXPECT_EQ(jigsdk::memoryWord(8196), 1);
  EXPECT_EQ(jigsdk::memoryWord(8200) & 0x3FFF, word0(300, 2));
  EXPECT_EQ(jigsdk::memoryWord(8201) >> 15, 1);

  // A class-1 entry found at rank 3 stays and the pick-up is dropped.
  script = qz470bw({{300, 300, 500}});
  script.memory[8193] = 1;
  script.memory[8200] = word0(300, 2);
  script.memory[8201] = 300;
  open(script);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(jigsdk::memoryWord(8193), 1);
  EXPECT_EQ(jigsdk::memoryWord(8196), 0);
  EXPECT_EQ(jigsdk::memoryWord(8198), 2);  // its two neighbours are still new
  EXPECT_EQ(jigsdk::memoryWord(8200) & 0x3FFF, word0(300, 2));
  EXPECT_EQ(jigsdk::memoryWord(8201) >> 15, 0);
}

TEST_F(OlderDefectsTest, QZ470BWLumpFollowsTheDirectNeighbours) {
  struct Case {
    const char* what;
    std::vector<Pixel> pixels;  // the first is checked; the others are rank 4 (no neighbours of their own)
    uint16_t lump2;
    uint16_t lump4;
  } cases[] = {
      {"below", {{500, 500, 2000}, {500, 501, 300}}, 1, 14},
      {"left", {{500, 500, 2000}, {499, 500, 300}}, 2, 14},
  };
  for (const auto& c : cases) {
    open(qz470bw(c.pixels));
    EXPECT_EQ(run(), 1) << c.what;
    EXPECT_EQ(jigsdk::memoryWord(8200) >> 14, c.lump2) << c.what;
    EXPECT_EQ((jigsdk::memoryWord(8201) >> 11) & 0xF, c.lump4) << c.what;
  }
}

TEST_F(OlderDefectsTest, QZ470BWLumpFourTable) {
  // A rank-4 pick-up at (500, 500) among registered entries: code 0 is a
  // neighbour (class 7, counted in N), code 1 class 8 and code 5 class 4 (not counted).
  struct Near {
    int dx;
    int dy;
    int code;
  };
  constexpr Near U{0, -1, 0}, D{0, 1, 0}, R{1, 0, 0}, L{-1, 0, 0};
  struct Case {
    const char* what;
    std::vector<Near> around;
    uint16_t lump2;
    uint16_t lump4;
  } cases[] = {
      {"U", {U}, 3, 2},
      {"L", {L}, 3, 2},
      {"U L", {U, L}, 3, 2},
      {"R", {R}, 3, 1},
      {"D", {D}, 3, 1},
      {"D R", {D, R}, 3, 1},
      {"R L", {R, L}, 3, 8},
      {"D L", {D, L}, 3, 9},
      {"D R L", {D, R, L}, 3, 6},
      {"U R", {U, R}, 3, 10},
      {"U R L", {U, R, L}, 3, 4},
      {"U D", {U, D}, 3, 11},
      {"U D L", {U, D, L}, 3, 5},
      {"U D R", {U, D, R}, 3, 7},
      {"all four", {U, D, R, L}, 3, 15},
      {"all four, up-right", {U, D, R, L, {1, -1, 1}}, 3, 12},
      {"all four, down-left", {U, D, R, L, {-1, 1, 5}}, 3, 12},
      {"all four, up-left and down-right", {U, D, R, L, {-1, -1, 1}, {1, 1, 1}}, 3, 13},
      {"all four, both pairs", {U, D, R, L, {1, -1, 1}, {-1, -1, 1}}, 3, 14},
      {"a diagonal neighbour only", {{-1, -1, 0}}, 3, 3},
      // N is 0: the lump2 rule, over classes 1 to 4 and 8.
      {"class 8 above and right", {{0, -1, 1}, {1, 0, 1}}, 3, 3},
      {"class 4 below", {{0, 1, 5}}, 1, 1},
      {"class 8 left", {{-1, 0, 1}}, 2, 2},
      {"class 4 and 8 on all four sides", {{0, -1, 5}, {0, 1, 1}, {1, 0, 5}, {-1, 0, 1}}, 3, 3},
  };
  for (const auto& c : cases) {
    auto script = qz470bw({{500, 500, 300}});
    uint16_t header[8] = {};
    uint32_t address = 8200;
    for (const auto& n : c.around) {
      ++header[n.code == 0 ? 7 : (n.code == 1 ? 0 : 1)];
      script.memory[address++] = word0(500 + n.dx, n.code);
      script.memory[address++] = static_cast<uint16_t>(500 + n.dy);
    }
    for (uint32_t i = 0; i < 8; ++i) script.memory[8192 + i] = header[i];
    open(script);
    ASSERT_EQ(run(), 1) << c.what;
    // The pick-up follows the registered entries.
    ASSERT_EQ(jigsdk::memoryWord(address) & 0x7FF, 500) << c.what;
    EXPECT_EQ(jigsdk::memoryWord(address) >> 14, c.lump2) << c.what;
    EXPECT_EQ((jigsdk::memoryWord(address + 1) >> 11) & 0xF, c.lump4) << c.what;
  }
}

TEST_F(OlderDefectsTest, QZ470BWNeighbourListKeepsToItsRoom) {
  logOn();
  // 125 rank-1 pick-ups fill the 1000 neighbours; a rank-3 one would add two more.
  std::vector<Pixel> pixels;
  for (int i = 0; i < 125; ++i) pixels.push_back({101 + 4 * (i % 64), 100 + 4 * (i / 64), 2000});
  for (bool extra : {false, true}) {
    jigtest::startLog();
    auto all = pixels;
    if (extra) all.push_back({900, 900, 500});
    open(qz470bw(all));
    EXPECT_EQ(run(), 0) << extra;
    // Without the extra pick-up the list fits, and the merge refuses 125 new defects.
    EXPECT_EQ(jigtest::logged("CJig_DetectAndSetPixelDefects::Jig_AfterDefectCheck - Detect Error\n"), extra);
    EXPECT_EQ(jigtest::logged("CJig_DetectAndSetPixelDefects::Jig_AfterDefectCheck - Defect Comparison Error\n"), !extra);
  }
}

TEST_F(OlderDefectsTest, QZ470BWHeaderBeyondTheReadBufferFails) {
  auto script = qz470bw({});
  script.memory[8193] = 3001;
  open(script);
  EXPECT_EQ(run(), 0);
}

// The detectors read the temperature themselves: one the camera will not
// tell sets no thresholds, so nothing is picked up and no list is written.
TEST_F(OlderDefectsTest, TemperatureTheCameraWillNotTellPicksUpNothing) {
  logOn();
  for (int32_t kind : {0, 3, 1}) {
    SCOPED_TRACE(kind);
    jigtest::startLog();
    auto script = older({{500, 500, 1000}}, kind, 25.0);
    // The wait's reading and the capture's come first.
    script.refusals["GetCCDTemperature#3"] = kCAM_API_CALLED_IN_INVALID_STATE;
    open(script);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(jigsdk::stillsTaken(), 4);
    EXPECT_TRUE(jigtest::logged("CJig_DetectAndSetPixelDefects::Jig_AfterDefectCheck - Detect Error\n"));
    for (const auto& call : jigsdk::calls()) EXPECT_NE(call.rfind("SetEepromData(8", 0), 0u) << call;
    EXPECT_EQ(jigsdk::doneMarks(), 0);
  }
}

}  // namespace
