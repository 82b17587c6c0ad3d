// The GigE Vision command-length negotiation of a device open, over the mock's
// GigE Vision device.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_tree.h"
#include "last_error.h"

namespace vision_test {
namespace {

constexpr uint64_t kCameraLimitAddress = 0x102C;  // the camera's GevGVCPCMDLength
constexpr uint64_t kProducerLengthAddress = 0x100;  // the producer's, in "DevicePort"
constexpr uint64_t kTestRegisterAddress = 0x4000;

class GVCPNegotiation : public DeviceTree {
 protected:
  void SetUp() override {
    DeviceTree::SetUp();
    if (HasFatalFailure()) return;
    gige = AddGigEDevice();
    ASSERT_NE(gige, nullptr);
  }
  // Opens G1 with the camera reporting limit; the test writes' sizes in order.
  std::vector<size_t> OpenWithLimit(uint32_t limit) {
    EXPECT_EQ(mock->MockTL_WritePortMemory("Device", kCameraLimitAddress, &limit, sizeof limit), 0);
    mock->MockTL_ClearCallLog();
    VISION_DEVICE* opened = nullptr;
    EXPECT_EQ(VISION_DeviceDescriptor_OpenDevice(gige, 3, &opened), 0) << ReadLastError().text;
    std::vector<size_t> sizes;
    char address[32];
    std::snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(kTestRegisterAddress));
    for (const auto& line : mock.CallsOf({"GCWritePort"}))
      if (line.find(std::string(" ") + address + " ") != std::string::npos)
        sizes.push_back(std::stoul(line.substr(line.rfind(' ') + 1)));
    return sizes;
  }
  uint32_t ProducerLength() {
    uint32_t value = 0;
    EXPECT_EQ(mock->MockTL_ReadPortMemory("DevicePort:G1", kProducerLengthAddress, &value, sizeof value), 0);
    return value;
  }

  VISION_DEVICE_DESCRIPTOR* gige = nullptr;
};

TEST_F(GVCPNegotiation, GrowsTheProducersLengthUpToTheCamerasLimit) {
  EXPECT_EQ(OpenWithLimit(1100), (std::vector<size_t>{536, 768, 1024}));
  EXPECT_EQ(ProducerLength(), 1060u);
}

TEST_F(GVCPNegotiation, ALimitBelowTheSecondLengthLeavesTheProducerAlone) {
  EXPECT_EQ(OpenWithLimit(700), std::vector<size_t>{536});
  EXPECT_EQ(ProducerLength(), 576u);  // the mock's own start value
}

TEST_F(GVCPNegotiation, AFailingWriteFallsBackToTheLastLengthWritten) {
  // Third write of the open: 536 bytes, the producer's 804, then 768 bytes.
  mock->MockTL_InjectError("GCWritePort", -1010 /* GC_ERR_IO */, 0, "refused", 3);
  EXPECT_EQ(OpenWithLimit(10000), (std::vector<size_t>{536, 768}));  // the second refused
  EXPECT_EQ(ProducerLength(), 572u);
}

TEST_F(GVCPNegotiation, AU3VDeviceIsOpenedWithoutTestWrites) {
  mock->MockTL_ClearCallLog();
  ASSERT_NE(OpenDevice(), nullptr);
  EXPECT_TRUE(mock.CallsOf({"GCWritePort"}).empty());
}

}  // namespace
}  // namespace vision_test
