// Each camera family's recording as an application drives it, through the
// exported functions: the application hands the next frame over from inside
// each recorded-frame report, paints every reported buffer in a colour of its
// own, and stops the recording at the Nth report, from inside that report or
// from its own thread right after it. The AVI read back with FFmpeg holds
// exactly the reported frames, each in the colour its report painted, and the
// recorder's queued count agrees.
#include <dlfcn.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "camlayer/communicationkesasdk.h"
#include "coresim/qz660_camera.h"
#include "coresim/usbcore_device.h"
#include "kesafake/kesafake.h"
#include "moviereader.h"
#include "platform/module.h"
#include "platform/shared_memory.h"
#include "sdktest.h"
#include "testnames.h"
#include "wirelink/core_protocol.h"

namespace {

using namespace std::chrono_literals;

constexpr int kStreamEnded = 9, kFileClosed = 10;
constexpr uint32_t kChannel = 1;
// Recordings per case: 20, fewer where each holds many frames (the frame-grabber
// simulator gives a few frames a second under the sanitizers).
int runsFor(int stopAt) { return stopAt > 10 ? 6 : 20; }

// The colour the application paints the buffer of its nth report in.
std::array<uint8_t, 3> colourOf(int n) {
  return {static_cast<uint8_t>(n * 7), static_cast<uint8_t>(255 - n), 0x5A};
}

class App {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t lParam, tagCAM_ERROR error,
                       void* user) {
    static_cast<App*>(user)->on(static_cast<CAM_HANDLE>(handle), id, lParam, error);
  }

  // A new recording that stops at the stopAt-th report, from inside it or not.
  void arm(int stopAt, bool inside) {
    std::lock_guard lock(mutex_);
    stopAt_ = stopAt;
    inside_ = inside;
    reported_ = 0;
    failed_ = 0;
    stopResult_ = -1;
  }
  template <class Pred>
  bool waitUntil(Pred pred, std::chrono::seconds most = 60s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, most, [&] { return pred(); });
  }
  bool waitReported(int n) { return waitUntil([&] { return reported_ >= n; }); }
  bool waitInitialised() { return waitUntil([&] { return initialised_; }); }
  int initError() {
    std::lock_guard lock(mutex_);
    return initError_;
  }
  bool waitEnded(int runs) { return waitUntil([&] { return ended_ >= runs && closed_ >= runs; }); }
  int reported() {
    std::lock_guard lock(mutex_);
    return reported_;
  }
  int failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  int stopResult() {
    std::lock_guard lock(mutex_);
    return stopResult_;
  }

 private:
  void on(CAM_HANDLE handle, int id, int64_t lParam, tagCAM_ERROR error) {
    if (id == kCAM_REC_1FRAMERECORDEX) {
      int n = 0;
      bool inside = false;
      {
        std::lock_guard lock(mutex_);
        if (error != kCAM_NO_ERROR || lParam == 0) {
          ++failed_;
          cv_.notify_all();
          return;
        }
        n = ++reported_;
        inside = inside_;
        if (n > stopAt_) return;  // none is asked for: counted as a fault by the test
      }
      // Every family's buffer record: the frame (BGRx), its width and height.
      uint8_t* frame = nullptr;
      int32_t size[2] = {};
      std::memcpy(&frame, reinterpret_cast<const void*>(lParam), sizeof frame);
      std::memcpy(size, reinterpret_cast<const uint8_t*>(lParam) + 8, sizeof size);
      const auto colour = colourOf(n);
      for (size_t i = 0; i < size_t(size[0]) * size_t(size[1]); ++i) std::memcpy(frame + 4 * i, colour.data(), 3);
      if (n < stopAt_) {
        CAM_REC_ContinueRecordEx(handle, 0, nullptr);
      } else if (inside) {
        const int result = CAM_REC_StopRecordEx(handle, 0, kChannel, 0);
        std::lock_guard lock(mutex_);
        stopResult_ = result;
      }
    }
    std::lock_guard lock(mutex_);
    if (id == kCAM_INITCAMERAEX) {
      initialised_ = true;
      initError_ = error;
    }
    ended_ += id == kStreamEnded;
    closed_ += id == kFileClosed;
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  int stopAt_ = 0;
  bool inside_ = false;
  int reported_ = 0, failed_ = 0, ended_ = 0, closed_ = 0;
  int stopResult_ = -1;
  bool initialised_ = false;
  int initError_ = 0;
};

class FamilyRecording;

struct Model {
  std::string name;
  std::function<void(FamilyRecording&)> prepare;  // the simulator and the settings
  std::function<void(FamilyRecording&, CAM_HANDLE)> configure;  // the recording's size, once open
};

struct Case {
  Model model;
  int stopAt;
  bool inside;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.model.name << ", stopped " << (c.inside ? "inside" : "after") << " report " << c.stopAt;
}

class FamilyRecording : public SdkTest, public ::testing::WithParamInterface<Case> {
 public:
  // The frame-grabber heads over the simulated board.
  void frameGrabber(const std::string& model) {
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:" + model + "\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    boardSettings_ = true;
  }
  // The USB-core QZ660 behind the in-process device door.
  void usbCore() {
    settings("[QZDIO]\nMonitorErrorInterval=0\n");
    device_ = std::make_shared<coresim::UsbCoreDevice>(7);
    controls_ = coresim::playQz660(*device_, 7);
    door_ = coresim::installDevice(device_, 0x660001);
    ASSERT_TRUE(door_);
  }
  // The camera-layer QZ430 over the recording wrapper stand-in, small frames.
  void cameraLayer() {
    const auto libs = dir_ / "libs";
    std::filesystem::create_directories(libs);
    const auto file = platform::moduleFileName("QZKESAAPI");
    std::filesystem::copy_file(platform::programFolder() / "kesafakes" / "full" / file, libs / file,
                               std::filesystem::copy_options::overwrite_existing);
    CCommunicationKESASDK::SetLibraryFolderForTests(libs);
    kesa_ = dlopen((libs / file).c_str(), RTLD_NOW);
    ASSERT_NE(kesa_, nullptr);
    KesaFakeState& s = *reinterpret_cast<KesaFakeStateFn>(dlsym(kesa_, "KesaFake_State"))();
    s.Reset();
    s.roi = {0, 0, 64, 48};
  }

 protected:
  void TearDown() override {
    if (camera_) CAM_DeleteCameraEx(camera_, 1);
    camera_ = nullptr;
    if (boardSettings_) CCameraBoardQZSimulator::SetSettingsFile({});
    if (kesa_) {
      CCommunicationKESASDK::SetLibraryFolderForTests({});
      dlclose(kesa_);
    }
    door_.reset();
    controls_.reset();
    device_.reset();
    platform::SharedMemory::remove(core::kSimDownStreamMemory);
    SdkTest::TearDown();
  }

  int lastError() {
    tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    CAM_EST_GetDetailErrorEx(camera_, 1, &error, &detail);
    return error;
  }

  CAM_HANDLE camera_ = nullptr;
  App app_;
  bool boardSettings_ = false;
  void* kesa_ = nullptr;
  std::shared_ptr<coresim::UsbCoreDevice> device_;
  std::shared_ptr<coresim::Qz660Controls> controls_;
  std::shared_ptr<coresim::DeviceDoor> door_;
};

// Stopped at the Nth report, several recordings in a row: the file holds the N
// reported frames, each as its report left the buffer.
TEST_P(FamilyRecording, TheFileHoldsEveryReportedFrameAsTheReportLeftIt) {
  const Case& c = GetParam();
  c.model.prepare(*this);
  if (HasFatalFailure()) return;
  camera_ = CAM_CreateCameraEx((c.model.name + ":1").c_str(), 1);
  ASSERT_NE(camera_, nullptr);
  ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &App::Callback, &app_), 1);
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(app_.waitInitialised());
  ASSERT_EQ(app_.initError(), 0);
  if (c.model.configure) c.model.configure(*this, camera_);
  for (int run = 1; run <= runsFor(c.stopAt); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string path = (dir_ / ("run" + std::to_string(run) + ".avi")).string();
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    app_.arm(c.stopAt, c.inside);
    ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    name.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr),
              1)
        << "error " << lastError();
    ASSERT_TRUE(app_.waitReported(c.stopAt)) << app_.reported() << " reports, " << app_.failed() << " failed";
    if (!c.inside) {
      ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, kChannel, 0), 1) << "error " << lastError();
    }
    ASSERT_TRUE(app_.waitEnded(run)) << "the recording did not end";
    if (c.inside) {
      EXPECT_EQ(app_.stopResult(), 1);
    }
    EXPECT_EQ(app_.reported(), c.stopAt);
    EXPECT_EQ(app_.failed(), 0);
    uint32_t queued = 0, dropped = 0;
    tagCAM_DISK_SIZE_EX bytes{};
    ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, kChannel, &queued, &dropped, &bytes), 1);
    EXPECT_EQ(queued, uint32_t(c.stopAt));

    const auto movie = moviereader::read(path);
    ASSERT_TRUE(movie.opened);
    ASSERT_EQ(movie.pictures.size(), size_t(c.stopAt));
    const size_t pixels = size_t(movie.width) * size_t(movie.height);
    for (size_t k = 0; k < movie.pictures.size(); ++k) {
      const auto colour = colourOf(int(k) + 1);
      for (size_t i : {size_t{0}, pixels / 2, pixels - 1})
        ASSERT_EQ(std::memcmp(&movie.pictures[k][3 * i], colour.data(), 3), 0) << "picture " << k << " pixel " << i;
    }
  }
}

std::vector<Model> models() {
  const auto quarterVga = [](FamilyRecording&, CAM_HANDLE camera) {
    const tagCAM_RECTANGLE_EX region{0, 0, 319, 239};
    ASSERT_EQ(CAM_REC_SetROI(camera, 1, &region), 1);
  };
  return {
      {"QZ660", [](FamilyRecording& t) { t.usbCore(); }, quarterVga},
      {"QZ630", [](FamilyRecording& t) { t.frameGrabber("QZ630"); }, nullptr},
      {"QZ640", [](FamilyRecording& t) { t.frameGrabber("QZ640"); },
       [](FamilyRecording&, CAM_HANDLE camera) { ASSERT_EQ(CAM_REC_SetImageSizeEx(camera, 1, 800, 600), 1); }},
      {"QZ430", [](FamilyRecording& t) { t.cameraLayer(); },
       [](FamilyRecording&, CAM_HANDLE camera) {
         ASSERT_EQ(CAM_REC_SetImageSizeEx(camera, 2, 1544, 1038), 1);
         const tagCAM_RECTANGLE_EX part{0, 0, 63, 47};
         ASSERT_EQ(CAM_REC_SetROI(camera, 1, &part), 1);
       }},
  };
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const Model& m : models())
    for (int n : {1, 10, 30})
      for (bool inside : {true, false}) out.push_back({m, n, inside});
  return out;
}

INSTANTIATE_TEST_SUITE_P(StopAtTheNthReport, FamilyRecording, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const Case& c = info.param;
                           return caseName({c.model.name, c.inside ? "inside" : "after", "report",
                                            std::to_string(c.stopAt)});
                         });

}  // namespace
