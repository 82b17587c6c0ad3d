#include "platform/wave_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

int16_t ramp(uint64_t n) { return static_cast<int16_t>(n % 30000); }

class WaveInputTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setWaveTestSignal(ramp, 20.0); }
  void TearDown() override { platform::setWaveTestSignal({}); }

  struct Buffer {
    std::vector<uint8_t> bytes;
    platform::WaveHeader header;
    explicit Buffer(uint32_t size) : bytes(size) {
      header.data = bytes.data();
      header.bufferLength = size;
    }
    int16_t sample(size_t i) const {
      int16_t s;
      std::memcpy(&s, bytes.data() + 2 * i, 2);
      return s;
    }
  };
  static bool waitDone(platform::Event& event, platform::WaveHeader& h) {
    for (int i = 0; i < 200 && (h.flags.load() & platform::kWaveHeaderDone) == 0; ++i)
      event.wait(std::chrono::milliseconds(50));
    return (h.flags.load() & platform::kWaveHeaderDone) != 0;
  }
};

TEST_F(WaveInputTest, ATestSignalIsADeviceAndFillsBuffersInQueueOrder) {
  EXPECT_EQ(platform::WaveInput::deviceCount(), 1u);
  platform::Event done(platform::Event::Reset::Auto);
  auto input = platform::WaveInput::open(platform::WaveFormat{}, &done);
  ASSERT_NE(input, nullptr);
  Buffer a(3200), b(3200);
  EXPECT_FALSE(input->addBuffer(&a.header));  // not prepared
  ASSERT_TRUE(input->prepare(&a.header));
  ASSERT_TRUE(input->prepare(&b.header));
  ASSERT_TRUE(input->addBuffer(&a.header));
  EXPECT_FALSE(input->addBuffer(&a.header));  // already queued
  ASSERT_TRUE(input->addBuffer(&b.header));
  EXPECT_FALSE(input->unprepare(&a.header));
  ASSERT_TRUE(input->start());
  ASSERT_TRUE(waitDone(done, a.header));
  ASSERT_TRUE(waitDone(done, b.header));
  EXPECT_EQ(a.header.bytesRecorded.load(), 3200u);
  EXPECT_EQ(b.header.bytesRecorded.load(), 3200u);
  for (size_t i = 0; i < 1600; ++i) {
    ASSERT_EQ(a.sample(i), ramp(i)) << i;
    ASSERT_EQ(b.sample(i), ramp(1600 + i)) << i;
  }
  EXPECT_TRUE(input->unprepare(&a.header));
}

TEST_F(WaveInputTest, StopReturnsThePartBufferAndResetReturnsTheRest) {
  platform::setWaveTestSignal(ramp, 1.0);
  platform::Event done(platform::Event::Reset::Manual);
  auto input = platform::WaveInput::open(platform::WaveFormat{}, &done);
  ASSERT_NE(input, nullptr);
  Buffer a(64000), b(64000);  // two seconds each
  input->prepare(&a.header);
  input->prepare(&b.header);
  input->addBuffer(&a.header);
  input->addBuffer(&b.header);
  input->start();
  while (a.header.bytesRecorded.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(input->stop());
  EXPECT_TRUE(a.header.flags.load() & platform::kWaveHeaderDone);
  EXPECT_LT(a.header.bytesRecorded.load(), 64000u);
  EXPECT_FALSE(b.header.flags.load() & platform::kWaveHeaderDone);  // empty ones stay queued
  ASSERT_TRUE(input->reset());
  EXPECT_TRUE(b.header.flags.load() & platform::kWaveHeaderDone);
  EXPECT_EQ(b.header.bytesRecorded.load(), 0u);
}

TEST_F(WaveInputTest, OnlySixteenBitPcmOpens) {
  platform::WaveFormat format;
  format.bitsPerSample = 8;
  std::string why;
  EXPECT_EQ(platform::WaveInput::open(format, nullptr, &why), nullptr);
  EXPECT_FALSE(why.empty());
}

}  // namespace
