// The binding over the real camera API, the USB3 Vision producer and a
// simulated camera behind the kernel driver: the device manager finds the
// camera on the GenTL search path, the camera opens with control access and
// its delivered buffers become images over their own memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "u3vsim.h"
#include "vision/binding.h"

namespace {

using namespace vision::core;
using vision::DeviceManager;

constexpr uint64_t kWidth = 320, kHeight = 240;

std::filesystem::path OutputFolder() {
  if (const char* dir = std::getenv("QZ_OUTPUT_DIR")) return dir;
  return platform::programFolder();
}

// The GenTL search path names the output folder for the test's length.
class SearchPath {
 public:
  SearchPath() {
    if (const char* saved = std::getenv("GENICAM_GENTL64_PATH")) saved_ = saved;
    setenv("GENICAM_GENTL64_PATH", OutputFolder().c_str(), 1);
  }
  ~SearchPath() {
    if (saved_.empty())
      unsetenv("GENICAM_GENTL64_PATH");
    else
      setenv("GENICAM_GENTL64_PATH", saved_.c_str(), 1);
  }

 private:
  std::string saved_;
};

TEST(CameraRoad, TheDeviceManagerFindsTheCameraAndItsBuffersBecomeImagesWithoutACopy) {
  const int camera = u3vsim_plug("guid=GUIDV0000001;width=320;height=240;link=0;first_block=0");
  ASSERT_GT(camera, 0);
  {
    SearchPath path;
    vision::Library::Initialize();
    auto& manager = DeviceManager::Instance();
    std::vector<std::string> found;
    auto* handle = manager.RegisterDeviceFoundCallback(
        [&found](const std::shared_ptr<DeviceDescriptor>& d) { found.push_back(d->Key()); });
    std::vector<std::string> errors;
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment,
                   [&errors](const std::string& e) { errors.push_back(e); });
    manager.UnregisterDeviceFoundCallback(handle);
    // The output folder also holds the camera API's deliberately broken test
    // producers: only the system's own producer must scan without an error.
    for (const auto& e : errors) EXPECT_EQ(e.find("tavren_u3vgentlk.cti"), std::string::npos) << e;
    std::shared_ptr<DeviceDescriptor> descriptor;
    for (const auto& d : manager.Devices())
      if (d->ID() == "GUIDV0000001") descriptor = d;
    ASSERT_NE(descriptor, nullptr);
    EXPECT_NE(std::find(found.begin(), found.end(), descriptor->Key()), found.end());

    auto device = descriptor->OpenDevice(DeviceAccessType::Control);
    EXPECT_EQ(device->ParentInterface(), descriptor->ParentInterface());
    ASSERT_FALSE(device->RemoteDevice()->NodeMaps().empty());
    auto stream = device->DataStreams().at(0)->OpenDataStream();
    EXPECT_EQ(stream->ParentDevice(), device);

    std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(kWidth * kHeight));
    std::set<std::shared_ptr<Buffer>> announced;
    int released = 0;
    for (auto& block : memory) {
      auto buffer = stream->AnnounceBuffer(block.data(), block.size(), nullptr, [&released](void*, void*) { ++released; });
      announced.insert(buffer);
      stream->QueueBuffer(buffer);
    }
    stream->StartAcquisition(AcquisitionStartMode::Default, ~uint64_t{0});
    uint64_t lastBlock = 0;
    for (int frame = 0; frame < 100; ++frame) {
      auto buffer = stream->WaitForFinishedBuffer(Timeout(3000));
      ASSERT_EQ(announced.count(buffer), 1u) << frame;  // the very object announced
      {
        auto image = vision::ImageFromBuffer(buffer);
        EXPECT_EQ(image.Data(), static_cast<uint8_t*>(buffer->BasePtr()) + buffer->ImageOffset());
        bool ours = false;
        for (auto& block : memory) ours = ours || image.Data() == block.data();
        ASSERT_TRUE(ours) << frame;
        EXPECT_EQ(image.Width(), kWidth);
        EXPECT_EQ(image.Height(), kHeight);
        // The simulated camera writes its block id into a frame's first 8 bytes.
        uint64_t block = 0;
        std::memcpy(&block, image.Data(), sizeof block);
        if (frame > 0) {
          EXPECT_GT(block, lastBlock) << frame;
        }
        lastBlock = block;
      }
      stream->QueueBuffer(buffer);
    }
    announced.clear();
    stream.reset();  // stops, discards and revokes every buffer
    EXPECT_EQ(released, 4);
    EXPECT_THROW(manager.Reset(false), InternalErrorException);  // the camera is still open
    device.reset();
    descriptor.reset();
    vision::Library::Close();
    EXPECT_TRUE(manager.Devices().empty());
  }
  EXPECT_EQ(u3vsim_unplug(camera, 1), 0);
  platform::unloadInstalledDrivers();
}

}  // namespace
