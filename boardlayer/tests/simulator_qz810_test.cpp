// The QZ810 head's still frames as its camera reads them: 16-bit read-outs of
// the transfer the camera prepared, for either sensor, and the software
// trigger's still.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_event.h"
#include "simulator_fixture.h"

namespace {

// The camera's DMA buffer and a still packet of units x lines transfer units.
constexpr size_t kDmaBytes = 5619712;
constexpr unsigned long packetOf(size_t units, size_t lines) {
  return static_cast<unsigned long>(4096 + units * lines * 4 + 8192);
}

// Plays the camera's side of a still: on the head's capture-complete word it
// prepares the transfer of the still's type and arms the read, as the camera does.
struct StillCamera {
  CCameraBoardQZSimulator* board = nullptr;
  std::vector<uint8_t> dma = std::vector<uint8_t>(kDmaBytes);
  std::atomic<unsigned long> packet{0};
  CallRecorder calls;

  static tagMALRESULT Callback(tagMAL_MESSAGE m, uint64_t w, int64_t l, void* p1, void* p2, void* user) {
    auto* self = static_cast<StillCamera*>(user);
    if (m == CAM_SIA_CAPTURE_COMPLETE_SINGLE) {
      self->board->PrepareToScan(MM_READDATA_COMPLETE, self->packet, 1, 1, 0, 1, 0);
      self->board->ReadData(self->dma.data(), nullptr, static_cast<unsigned long>(self->dma.size()));
    }
    return self->calls.add({m, w, l, p1, p2, user, platform::currentThreadId(), 0});
  }

  void Attach(CCameraBoardQZSimulator& b) {
    board = &b;
    b.RegisterCallback(&StillCamera::Callback, this);
  }

  // Asks one still by the instruction and takes it; a transfer left from
  // before (another size) is what the head sees until the camera prepares the still's.
  void Take(int instruction, unsigned long stillPacket) {
    packet = stillPacket;
    std::fill(dma.begin(), dma.end(), uint8_t{0xEE});
    ASSERT_EQ(board->PrepareToScan(MM_READDATA_COMPLETE, packetOf(717, 100), 1, 1, 0, 1, 0), MAL_OK);
    const size_t before = calls.count(MM_READDATA_COMPLETE);
    ASSERT_EQ(board->InstructCamera(static_cast<tagE_INSID>(instruction)), MAL_OK);
    ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, before + 1, Simulator::kFrameWait));
    ASSERT_EQ(board->InstructCamera(static_cast<tagE_INSID>(21)), MAL_OK);
  }

  // The packet holds exactly the read-out: its trailer right behind it and
  // nothing written past it.
  void ExpectPacket(size_t units, size_t lines, const std::string& name) {
    const size_t trailer = 4096 + units * lines * 4;
    EXPECT_EQ(std::memcmp(&dma[0], "DAEH", 4), 0) << name;
    EXPECT_EQ(std::memcmp(&dma[trailer], "TOOF", 4), 0) << name;
    EXPECT_EQ(dma[trailer + 8192], 0xEE) << name;
  }

  uint16_t Sample(size_t units, size_t x, size_t y) const {
    uint16_t v = 0;
    std::memcpy(&v, &dma[4096 + (y * units * 2 + x) * 2], 2);
    return v;
  }
};

struct QZ810Stills : Simulator {
  // A QZ810 board with the given sensor active.
  std::unique_ptr<CCameraBoardQZSimulator> Start(StillCamera& camera, bool mono) {
    Set("Board", "QZ810");
    auto board = std::make_unique<CCameraBoardQZSimulator>();
    EXPECT_EQ(board->Initialize(0, nullptr), MAL_OK);
    camera.Attach(*board);
    if (mono) {
      EXPECT_EQ(board->InstructCamera(static_cast<tagE_INSID>(55)), MAL_OK);
      EXPECT_TRUE(camera.calls.waitForMessage(CAM_MONOCHROME_CCD_INIT_COMPLETE, 1, kFrameWait));
      EXPECT_EQ(board->ModelIndex(), 6);
      EXPECT_EQ(Param(*board, 161, {6, 0}), MAL_OK);  // the monochrome still's raw code, as the camera writes it
    }
    return board;
  }

  // Where the head's geometry block puts the full image at a binning.
  static std::vector<uint16_t> Area(CCameraBoardQZSimulator& board, int binning) {
    uint16_t block[24] = {};
    long length = sizeof block;
    EXPECT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(167), block, &length), MAL_OK);
    return std::vector<uint16_t>(block + 4 * binning, block + 4 * binning + 4);
  }
};

struct MonoCase {
  int binning;
  size_t units, lines;
};

TEST_F(QZ810Stills, MonochromeStillsAreTheSixteenBitReadOutWithTheImageAtTheGeometryOrigin) {
  // The developed transfer of each binning, and the full-width one of the wide raw types.
  const MonoCase cases[] = {{0, 717, 1050}, {1, 359, 525}, {2, 180, 263}, {1, 717, 525}};
  int n = 0;
  for (const MonoCase& c : cases) {
    const std::string name = "binning " + std::to_string(c.binning) + " units " + std::to_string(c.units);
    StillCamera camera;
    const std::size_t w = 1360u >> c.binning, h = 1024u >> c.binning;
    const auto bmp = dir / ("still" + std::to_string(n++) + ".bmp");
    writeBitmap(bmp, static_cast<int>(w), static_cast<int>(h));
    Set("StillImage", bmp.c_str());
    auto board = Start(camera, true);
    ASSERT_EQ(Param(*board, 160, {static_cast<uint8_t>(c.binning), 0}), MAL_OK);  // the monochrome still binning
    const auto area = Area(*board, c.binning);
    ASSERT_EQ(area[2], w) << name;
    ASSERT_EQ(area[3], h) << name;
    camera.Take(16, packetOf(c.units, c.lines));
    camera.ExpectPacket(c.units, c.lines, name);
    // The bitmap's blue byte is its column: grey x as the sample x << 6.
    long wrong = 0, inside = 0;
    for (size_t y = 0; y < c.lines; ++y)
      for (size_t x = 0; x < c.units * 2; ++x) {
        const bool in = x >= area[0] && x < area[0] + w && y >= area[1] && y < area[1] + h;
        const uint16_t expected = in ? static_cast<uint16_t>(((x - area[0]) & 0xFF) << 6) : 0;
        inside += in ? 1 : 0;
        if (camera.Sample(c.units, x, y) != expected && ++wrong < 5)
          ADD_FAILURE() << name << " sample " << x << "," << y << " is " << camera.Sample(c.units, x, y)
                        << ", not " << expected;
      }
    EXPECT_EQ(wrong, 0) << name;
    EXPECT_EQ(inside, static_cast<long>(w * h)) << name;
    EXPECT_EQ(board->Exit(), MAL_OK);
  }
}

TEST_F(QZ810Stills, ColourRawStillsAreSixteenBitSamplesThatFitTheCamerasBuffer) {
  const MonoCase cases[] = {{0, 717, 1050}, {1, 359, 525}, {2, 180, 263}, {2, 717, 263}};
  StillCamera camera;
  auto board = Start(camera, false);
  Neutral(*board);
  ASSERT_EQ(Param(*board, 83, {6, 0}), MAL_OK);  // the colour still's raw code
  for (const MonoCase& c : cases) {
    const std::string name = "binning " + std::to_string(c.binning) + " units " + std::to_string(c.units);
    ASSERT_EQ(Param(*board, 82, {static_cast<uint8_t>(c.binning), 0}), MAL_OK);  // the colour still binning
    camera.Take(16, packetOf(c.units, c.lines));
    camera.ExpectPacket(c.units, c.lines, name);
    // Ten-bit sensor values in 16-bit samples, not four-byte packed pixels.
    long wrong = 0, lit = 0;
    for (size_t y = 0; y < c.lines; ++y)
      for (size_t x = 0; x < c.units * 2; ++x) {
        const uint16_t s = camera.Sample(c.units, x, y);
        wrong += s >= 1024 || s % 4 != 0 ? 1 : 0;
        lit += s != 0 ? 1 : 0;
      }
    EXPECT_EQ(wrong, 0) << name;
    EXPECT_GT(lit, static_cast<long>(c.units * c.lines)) << name;
  }
  EXPECT_EQ(board->Exit(), MAL_OK);
}

TEST_F(QZ810Stills, TheSoftwareTriggerTakesOneStillEachWhileTheHeadWaitsForTriggers) {
  // An event name of this test's own, given back however the test ends.
  struct EventName {
    std::string name = "QZRandomTriggerInputEvent-sw-" + std::to_string(::getpid());
    EventName() { CCameraBoardQZSimulator::SetRandomTriggerEventName(name); }
    ~EventName() {
      platform::NamedEvent::remove(name);
      CCameraBoardQZSimulator::SetRandomTriggerEventName({});
    }
  } event;
  StillCamera camera;
  auto board = Start(camera, true);
  // Not waiting for triggers: the head takes no still.
  ASSERT_EQ(board->InstructCamera(static_cast<tagE_INSID>(70)), MAL_OK);
  EXPECT_EQ(board->PendingFrames(), 0);
  ASSERT_EQ(board->InstructCamera(static_cast<tagE_INSID>(62)), MAL_OK);
  for (int still = 1; still <= 2; ++still) {
    camera.Take(70, packetOf(717, 1050));
    camera.ExpectPacket(717, 1050, "still " + std::to_string(still));
    EXPECT_EQ(camera.calls.count(CAM_SIA_CAPTURE_COMPLETE_SINGLE), static_cast<size_t>(still));
    EXPECT_EQ(camera.calls.count(MM_READDATA_COMPLETE), static_cast<size_t>(still));
    EXPECT_EQ(board->PendingFrames(), 0);
  }
  ASSERT_EQ(board->InstructCamera(static_cast<tagE_INSID>(63)), MAL_OK);
  ASSERT_EQ(board->InstructCamera(static_cast<tagE_INSID>(70)), MAL_OK);
  EXPECT_EQ(board->PendingFrames(), 0);
  EXPECT_EQ(board->Exit(), MAL_OK);
}

}  // namespace
