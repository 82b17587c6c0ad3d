// The objects behind the buffer, acquisition and event requests: a camera
// released and prepared again gets them back, so its requests work again.
#include <gtest/gtest.h>

#include <vector>

#include "bytes.h"
#include "device.h"
#include "sim_camera.h"

namespace {

using namespace u3v;

struct Answer {
  NTSTATUS status;
  std::uint32_t word;
};

Answer send(U3vDevice& d, std::uint32_t code, std::vector<std::uint8_t> record) {
  const NTSTATUS status =
      DispatchChannelIoctl(&d, code, record.data(), static_cast<std::uint32_t>(record.size()), nullptr);
  return {status, getLe<std::uint32_t>(record.data())};
}

std::vector<std::uint8_t> record(std::size_t size, std::uint32_t at4, std::uint32_t at8 = 0) {
  std::vector<std::uint8_t> r(size, 0);
  putLe<std::uint32_t>(&r[0], 0x5A5A5A5A);
  putLe<std::uint32_t>(&r[4], at4);
  if (size >= 12) putLe<std::uint32_t>(&r[8], at8);
  return r;
}

TEST(ChannelObjects, ACameraPreparedAgainServesItsRequestsAgain) {
  u3vtest::SimCamera camera("link=0");
  ASSERT_TRUE(camera.ready());
  U3vDevice& d = camera.device();
  const auto requests = [&] {
    return std::vector<Answer>{send(d, 0x222030, record(12, 1, 1)),   // enable new-buffer events
                               send(d, 0x22201C, record(12, 5, 5)),   // flush every buffer
                               send(d, 0x222020, record(8, 7))};      // an acquisition command without effect
  };
  ASSERT_EQ(ChannelObjects_Create(&d), STATUS_SUCCESS);  // device add
  for (const Answer& a : requests()) {
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.word, 0u);
  }
  ChannelObjects_Destroy(&d);  // release
  for (const Answer& a : requests()) {
    EXPECT_EQ(a.status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(a.word, 0xC000009Du);  // released: the record carries the failure
  }
  ASSERT_EQ(ChannelObjects_Create(&d), STATUS_SUCCESS);  // the next prepare
  for (const Answer& a : requests()) {
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.word, 0u);
  }
  EXPECT_EQ(ChannelObjects_Create(&d), STATUS_SUCCESS);  // a prepare that finds them keeps them
  EXPECT_EQ(send(d, 0x222030, record(12, 1, 1)).word, 0xC0000022u);  // still enabled: the same queues
  ChannelObjects_Destroy(&d);
}

}  // namespace
