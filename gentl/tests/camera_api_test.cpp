// The camera API finding this producer on the GenTL search path and loading
// it, as a consumer does: it lists the simulated camera behind the driver module, opens the
// camera's first data stream and acquires frames through it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/installed_drivers.h"
#include "producer_loader.h"
#include "camera_api_road.h"
#include "sim_frames.h"
#include "u3vsim.h"

namespace gentl_test {
namespace {

constexpr uint32_t kWidth = 320, kHeight = 240, kFrame = kWidth * kHeight;

TEST(GentlWithCameraApi, TheCameraApiAcquiresFramesThroughTheProducer) {
  const int camera = u3vsim_plug("guid=GUIDV0000001;width=320;height=240;link=0;first_block=0");
  ASSERT_GT(camera, 0);
  // Found as a consumer finds producers: on the GenTL search path, naming the output folder.
  const char* saved = std::getenv("GENICAM_GENTL64_PATH");
  const std::string previous = saved ? saved : "";
  setenv("GENICAM_GENTL64_PATH", OutputFolder().c_str(), 1);
  ASSERT_EQ(VISION_Library_Initialize(), 0);
  ASSERT_EQ(VISION_EnvironmentInspector_UpdateCTIPaths(), 0);
  size_t count = 0;
  ASSERT_EQ(VISION_EnvironmentInspector_GetNumCTIPaths(&count), 0);
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    char found[4096] = {};
    size_t foundSize = sizeof found;
    ASSERT_EQ(VISION_EnvironmentInspector_GetCTIPath(i, found, &foundSize), 0);
    if (std::filesystem::path(found).filename() == "tavren_u3vgentlk.cti") path = found;
  }
  if (saved)
    setenv("GENICAM_GENTL64_PATH", previous.c_str(), 1);
  else
    unsetenv("GENICAM_GENTL64_PATH");
  ASSERT_EQ(VISION_Library_Close(), 0);
  ASSERT_FALSE(path.empty());
  auto road = std::make_unique<CameraApiStream>(path);
  VISION_DEVICE* device = road->device;
  VISION_DATA_STREAM* stream = road->stream;
  char id[64] = {};
  size_t size = sizeof id;
  ASSERT_EQ(VISION_Device_GetID(device, id, &size), 0);
  EXPECT_STREQ(id, "GUIDV0000001");
  size = sizeof id;
  ASSERT_EQ(VISION_DataStream_GetID(stream, id, &size), 0);
  EXPECT_STREQ(id, "GUIDV0000001_Stream");

  std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(kFrame));
  for (auto& block : memory) {
    VISION_BUFFER* buffer = nullptr;
    ASSERT_EQ(VISION_DataStream_AnnounceBuffer(stream, block.data(), block.size(), nullptr, nullptr, nullptr, &buffer),
              0);
    ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0);
  }
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0);
  size_t last = 0;
  for (int frame = 0; frame < 100; ++frame) {
    VISION_BUFFER* buffer = nullptr;
    ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 3000, &buffer), 0) << frame;
    void* base = nullptr;
    size_t width = 0, height = 0, frameId = 0;
    ASSERT_EQ(VISION_Buffer_GetBasePtr(buffer, &base), 0);
    ASSERT_EQ(VISION_Buffer_GetWidth(buffer, &width), 0);
    ASSERT_EQ(VISION_Buffer_GetHeight(buffer, &height), 0);
    ASSERT_EQ(VISION_Buffer_GetFrameID(buffer, &frameId), 0);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    if (frame) {
      EXPECT_GT(frameId, last);
    }
    last = frameId;
    ASSERT_TRUE(PatternMatches(static_cast<const uint8_t*>(base), kFrame, frameId)) << frame;
    ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0);
  }
  EXPECT_EQ(VISION_DataStream_Destruct(stream), 0);
  road->stream = nullptr;
  road.reset();
  EXPECT_EQ(u3vsim_unplug(camera, 1), 0);
  platform::unloadInstalledDrivers();
}

}  // namespace
}  // namespace gentl_test
