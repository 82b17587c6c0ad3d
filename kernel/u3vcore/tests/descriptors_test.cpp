// The descriptor analysis over the configurations simulated cameras present,
// and the parser registration it depends on.
#include <gtest/gtest.h>

#include <vector>

#include "descriptors.h"
#include "sim_camera.h"

namespace {

std::vector<std::uint8_t> configuration(u3vtest::SimCamera& camera) {
  USHORT length = 0;
  WdfUsbTargetDeviceRetrieveConfigDescriptor(camera.device().usb, nullptr, &length);
  std::vector<std::uint8_t> c(length);
  EXPECT_TRUE(NT_SUCCESS(WdfUsbTargetDeviceRetrieveConfigDescriptor(camera.device().usb, c.data(), &length)));
  return c;
}

TEST(Descriptors, AnalysisCountsTheValidUsb3VisionInterfaces) {
  ASSERT_EQ(u3v::DescParser_Register(), STATUS_SUCCESS);
  struct Case {
    const char* profile;
    bool usb3;
    std::uint32_t count;
    bool event, stream;
  };
  for (const Case& c : {Case{"link=0;usb=2", false, 3, true, true}, Case{"link=0;usb=3", true, 3, true, true},
                        Case{"link=0;usb=3;ctrl_burst=1", true, 2, true, true},
                        Case{"link=0;events=0", false, 2, false, true},
                        Case{"link=0;zero_length=1", false, 1, false, false}}) {
    u3vtest::SimCamera camera(c.profile);
    ASSERT_TRUE(camera.ready()) << c.profile;
    const auto bytes = configuration(camera);
    const auto a = u3v::AnalyseDescriptors(bytes.data(), static_cast<std::uint32_t>(bytes.size()), c.usb3);
    EXPECT_EQ(a.count, c.count) << c.profile;
    EXPECT_NE(a.association, nullptr) << c.profile;
    ASSERT_NE(a.control, nullptr) << c.profile;
    EXPECT_EQ(a.control, a.association + 8) << c.profile;
    ASSERT_NE(a.deviceInfo, nullptr) << c.profile;
    EXPECT_EQ(a.deviceInfo[0], 20) << c.profile;
    EXPECT_EQ(a.event != nullptr, c.event) << c.profile;
    EXPECT_EQ(a.stream != nullptr, c.stream) << c.profile;
    // Windows cut short of the buffer end the walks too.
    EXPECT_EQ(u3v::FindDescriptor(bytes.data(), 9, 4, 1), nullptr);
    EXPECT_EQ(u3v::FindDescriptor(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 6, 1), nullptr);  // not searchable
  }
  EXPECT_EQ(u3v::DescParser_Release(), STATUS_SUCCESS);
  EXPECT_EQ(u3v::DescParser_Release(), STATUS_UNSUCCESSFUL);
  // Without a registration nothing is found.
  const std::uint8_t bytes[] = {9, 2, 18, 0, 1, 1, 0, 0x80, 0x32, 9, 4, 0, 0, 2, 0xEF, 0x05, 0x00, 0};
  EXPECT_EQ(u3v::FindDescriptor(bytes, sizeof bytes, 2, 1), nullptr);
  ASSERT_EQ(u3v::DescParser_Register(), STATUS_SUCCESS);
  EXPECT_EQ(u3v::FindDescriptor(bytes, sizeof bytes, 2, 1), bytes);
  EXPECT_EQ(u3v::FindInterfaceByNumber(bytes, sizeof bytes, 0), bytes + 9);
  EXPECT_EQ(u3v::FindInterfaceByNumber(bytes, sizeof bytes - 1, 0), nullptr);  // not wholly within
  EXPECT_EQ(u3v::DescParser_Release(), STATUS_SUCCESS);
}

}  // namespace
