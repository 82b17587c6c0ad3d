// The image DMA and the frame interrupt of a board, through the Korvel_* functions the PCI
// camera calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "korvel/korvel_api.h"
#include "korvel/korvel_standin.h"

extern "C" korvel::IKorvelControl* KorvelStandin_Control();

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kFrameRegister = 0x1000, kScanRegister = 0x1008;
constexpr std::uint32_t kWidth = 64, kHeight = 8, kPitch = 4096;  // BGRx rows, a page each
constexpr std::uint32_t kFrameBytes = 4096 + kPitch * kHeight;

bool ThreadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    if (std::getline(comm, text) && text == name) return true;
  }
  return false;
}

class KorvelBoard : public testing::Test {
 protected:
  void Open(const korvel::BoardSetup& setup) {
    control()->PresentBoard(0, setup);
    ASSERT_EQ(Korvel_DrvOpen(1, &handle, &error), 0u);
    ASSERT_EQ(Korvel_MemoryWrite(handle, 1, kFrameRegister, kWidth | kHeight << 16, &error), 0u);
  }
  void TearDown() override {
    if (handle) Korvel_DrvClose(handle, &error);
    control()->Reset();
  }
  static korvel::IKorvelControl* control() { return KorvelStandin_Control(); }
  static korvel::BoardSetup UnitOn() {
    korvel::BoardSetup setup;
    setup.status = 2;
    return setup;
  }
  // How long after the scan start the frame interrupt comes.
  std::chrono::steady_clock::duration FrameInterrupt() {
    EXPECT_EQ(Korvel_ExtInterruptMaskOpen(handle, 1, &error), 0u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Korvel_MemoryWrite(handle, 1, kScanRegister, 1, &error), 0u);
    std::uint32_t info = 0;
    EXPECT_EQ(Korvel_ExtInterruptWait(handle, &info, &error), 0u);
    EXPECT_EQ(info, 1u);
    return std::chrono::steady_clock::now() - start;
  }

  KorvelHandle handle = 0;
  std::uint32_t error = 0;
};

TEST_F(KorvelBoard, ImageDmaFillsTheMappedBufferOnTheBoardsOwnEngine) {
  Open(UnitOn());
  // Two bytes past the mapping show that a longer transfer stops at its end.
  std::vector<std::uint8_t> buffer(kFrameBytes + 2, 0xEE);
  ASSERT_EQ(Korvel_BufferMap(handle, kKorvelImageDma, 0, buffer.data(), kFrameBytes, &error), 0u);
  for (std::uint32_t frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(Korvel_ImgDataDmaRead(handle, 0, kFrameBytes + 4096, &error), 0u);
    std::uint32_t counter = ~0u;
    std::memcpy(&counter, buffer.data(), 4);
    EXPECT_EQ(counter, frame);
    EXPECT_EQ(std::count(buffer.begin() + 4, buffer.begin() + 4096, 0), 4092);
    // BGRx pixels of the picture, x bytes 0.
    std::size_t lit = 0;
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint8_t* pixel = &buffer[4096 + y * kPitch + x * 4];
        lit += pixel[0] != 0 && pixel[1] != 0 && pixel[2] != 0;
        EXPECT_EQ(pixel[3], 0);
      }
    EXPECT_EQ(lit, std::size_t{kWidth} * kHeight);
    EXPECT_EQ(buffer[kFrameBytes], 0xEE);
    EXPECT_EQ(buffer[kFrameBytes + 1], 0xEE);
  }
  EXPECT_TRUE(ThreadNamed("korvel-dma"));
  // A buffer of another id was never mapped.
  EXPECT_EQ(Korvel_ImgDataDmaRead(handle, 1, kFrameBytes, &error), 87u);
}

TEST_F(KorvelBoard, AFailingDmaLeavesTheBufferAsItWas) {
  korvel::BoardSetup setup = UnitOn();
  setup.dmaReadFails = true;
  Open(setup);
  std::vector<std::uint8_t> buffer(kFrameBytes, 0xEE);
  ASSERT_EQ(Korvel_BufferMap(handle, kKorvelImageDma, 0, buffer.data(), kFrameBytes, &error), 0u);
  EXPECT_EQ(Korvel_ImgDataDmaRead(handle, 0, kFrameBytes, &error), 31u);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), static_cast<std::ptrdiff_t>(kFrameBytes));
  // An injected result answers instead of the transfer, too.
  control()->InjectResult("Korvel_ImgDataDmaRead", 0, 1208, 7, 1);
  EXPECT_EQ(Korvel_ImgDataDmaRead(handle, 0, kFrameBytes, &error), 1208u);
  EXPECT_EQ(error, 7u);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), static_cast<std::ptrdiff_t>(kFrameBytes));
}

TEST_F(KorvelBoard, AFrameTakesItsExposureTimeUnlessTheBoardHasAnInterval) {
  struct Case {
    int intervalMs;
    bool manual;
    std::uint32_t exposureUs;
    std::chrono::milliseconds atLeast;
  };
  // The automatic exposure's 10 ms at its own target; a manual exposure of 45 ms; a board's
  // own interval of 60 ms whatever the exposure.
  for (const Case c : {Case{0, false, 0, 10ms}, Case{0, true, 45000, 45ms}, Case{60, true, 2000, 60ms}}) {
    SCOPED_TRACE(testing::Message() << "interval " << c.intervalMs << " exposure " << c.exposureUs);
    korvel::BoardSetup setup = UnitOn();
    setup.frameIntervalMs = c.intervalMs;
    Open(setup);
    if (c.manual) {
      control()->SetParameter(0, 0x0104, {0, 0, 0, 0});
      std::vector<std::uint8_t> table(4);
      std::memcpy(table.data(), &c.exposureUs, 4);
      control()->SetParameter(0, 0x0108, table);
    }
    EXPECT_GE(FrameInterrupt(), c.atLeast);
    EXPECT_GE(FrameInterrupt(), c.atLeast);  // the next frame as well
    Korvel_DrvClose(handle, &error);
    handle = 0;
  }
}

// A camera unit that stops answering, from the start or while a file of the
// settings' name exists: each command waits out its time-out and fails with
// the driver's time-out, no frame interrupt comes (a cancel ends the wait),
// and the board's own registers still answer; afterwards it answers again.
TEST_F(KorvelBoard, ASilentUnitLetsEveryCommandTimeOutAndSendsNoFrame) {
  const auto flag = std::filesystem::temp_directory_path() / ("korvel-silent-" + std::to_string(::getpid()));
  std::filesystem::remove(flag);
  for (const bool byFile : {false, true}) {
    SCOPED_TRACE(byFile ? "while the file exists" : "set silent");
    korvel::BoardSetup setup = UnitOn();
    setup.frameIntervalMs = 5;
    if (byFile) setup.silentFile = flag.string();
    Open(setup);
    auto command = [&](std::uint32_t timeoutMs) {
      std::uint32_t value = 0;
      KorvelCommandBlock cmd{0x000, 0x1003, 0, nullptr, 0};
      KorvelResponseBlock response{0, 0, 0, &value, 4};
      return Korvel_CmdCtl(handle, &cmd, &response, timeoutMs, &error);
    };
    EXPECT_EQ(command(200), 0u);
    if (byFile)
      std::ofstream(flag) << "";
    else
      control()->SetSilent(0, true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(command(200), kKorvelDriverError);
    EXPECT_EQ(error, 0xE0000007u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(Korvel_MemoryWrite(handle, 1, kFrameRegister, kWidth | kHeight << 16, &error), 0u);
    // No frame interrupt: the wait ends only by its cancel.
    EXPECT_EQ(Korvel_ExtInterruptMaskOpen(handle, 1, &error), 0u);
    EXPECT_EQ(Korvel_MemoryWrite(handle, 1, kScanRegister, 1, &error), 0u);
    std::thread canceller([&] {
      std::this_thread::sleep_for(300ms);
      std::uint32_t e = 0;
      Korvel_ExtInterruptWaitCancel(handle, &e);
    });
    std::uint32_t info = 0, waitError = 0;
    EXPECT_EQ(Korvel_ExtInterruptWait(handle, &info, &waitError), kKorvelWaitCancelled);
    canceller.join();
    if (byFile)
      std::filesystem::remove(flag);
    else
      control()->SetSilent(0, false);
    EXPECT_EQ(command(200), 0u);
    EXPECT_GE(FrameInterrupt(), 0ms);
    Korvel_DrvClose(handle, &error);
    handle = 0;
  }
}

}  // namespace
