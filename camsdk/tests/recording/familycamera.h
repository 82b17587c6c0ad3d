#pragma once
// Each camera family's recording as an application drives it, through the
// exported functions: the application hands the next frame over from inside
// each recorded-frame report, paints every reported buffer in a colour of its
// own, and stops the recording at the Nth report, from inside that report or
// from its own thread right after it. The fixture opens a camera of any
// family over its simulator; the tests read the files back with FFmpeg.
#include <dlfcn.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "camlayer/communicationkesasdk.h"
#include "coresim/qz660_camera.h"
#include "coresim/usbcore_device.h"
#include "kesafake/kesafake.h"
#include "korvel/korvel_standin.h"
#include "memoryrecording.h"
#include "moviereader.h"
#include "platform/module.h"
#include "platform/shared_memory.h"
#include "qz2usb/qz2usb_control.h"
#include "recording/keptfile.h"
#include "recording/smalldisk.h"
#include "sdktest.h"
#include "usbdirect/qz2usb_fixture.h"
#include "wirelink/core_protocol.h"

extern "C" korvel::IKorvelControl* KorvelStandin_Control();

namespace familytest {

using namespace std::chrono_literals;

constexpr int kChannelEnded = 8, kStreamEnded = 9, kFileClosed = 10;
// The channel-ended code of the recorder's disk event (free space at the reserve).
constexpr int kDiskEvent = 4;
// The channel-ended code of the recorder's coder failure.
constexpr int kCoderFailed = 6;
constexpr uint32_t kChannel = 1;

// The colour the application paints the buffer of its nth report in.
inline std::array<uint8_t, 3> colourOf(int n) {
  return {static_cast<uint8_t>(n * 7), static_cast<uint8_t>(255 - n), 0x5A};
}

class App {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t, int64_t lParam, tagCAM_ERROR error,
                       void* user) {
    static_cast<App*>(user)->on(static_cast<CAM_HANDLE>(handle), id, lParam, error);
  }

  // A new recording that stops at the stopAt-th report, from inside it or not
  // (a stop from inside with discard, or not).
  void arm(int stopAt, bool inside, bool discard = false) {
    std::lock_guard lock(mutex_);
    stopAt_ = stopAt;
    inside_ = inside;
    discard_ = discard;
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
  bool waitInitialised(std::chrono::seconds most = 60s) { return waitUntil([&] { return initialised_; }, most); }
  int initError() {
    std::lock_guard lock(mutex_);
    return initError_;
  }
  bool waitEnded(int runs) { return waitUntil([&] { return ended_ >= runs && closed_ >= runs; }); }
  int reported() {
    std::lock_guard lock(mutex_);
    return reported_;
  }
  int ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  int closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  int endedLocked() const { return ended_; }  // inside waitUntil's predicate
  int closedLocked() const { return closed_; }
  int reportedLocked() const { return reported_; }
  int failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }
  int stopResult() {
    std::lock_guard lock(mutex_);
    return stopResult_;
  }
  // Runs inside each report, with the report's number, before the report's own stop.
  std::function<void(int)> onReport;
  // Each report from now on appends a byte to the file.
  void logReportsTo(const std::string& path) { reportLog_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644); }
  std::vector<int> channelEnds() {
    std::lock_guard lock(mutex_);
    return channelEnds_;
  }

 private:
  void on(CAM_HANDLE handle, int id, int64_t lParam, tagCAM_ERROR error) {
    if (id == kCAM_REC_1FRAMERECORDEX) {
      int n = 0;
      bool inside = false, discard = false;
      {
        std::lock_guard lock(mutex_);
        if (error != kCAM_NO_ERROR || lParam == 0) {
          ++failed_;
          cv_.notify_all();
          return;
        }
        n = ++reported_;
        // One byte a report, written at once: what a process that ended was told.
        if (reportLog_ >= 0 && ::write(reportLog_, "r", 1) != 1) ++failed_;
        inside = inside_;
        discard = discard_;
        if (n > stopAt_) return;  // none is asked for: counted as a fault by the test
      }
      if (onReport) onReport(n);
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
        const int result = CAM_REC_StopRecordEx(handle, 0, kChannel, discard ? 1 : 0);
        std::lock_guard lock(mutex_);
        stopResult_ = result;
      }
    }
    std::lock_guard lock(mutex_);
    if (id == kCAM_INITCAMERAEX) {
      initialised_ = true;
      initError_ = error;
    }
    if (id == kChannelEnded) channelEnds_.push_back(static_cast<int>(lParam));
    ended_ += id == kStreamEnded;
    closed_ += id == kFileClosed;
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  int stopAt_ = 0;
  bool inside_ = false;
  bool discard_ = false;
  int reported_ = 0, failed_ = 0, ended_ = 0, closed_ = 0;
  std::vector<int> channelEnds_;
  int reportLog_ = -1;
  int stopResult_ = -1;
  bool initialised_ = false;
  int initError_ = 0;
};

class FamilyCamera;

struct Model {
  std::string name;
  std::function<void(FamilyCamera&)> prepare;  // the simulator and the settings
  std::function<void(FamilyCamera&, CAM_HANDLE)> configure;  // the recording's size, once open
};

class FamilyCamera : public SdkTest, protected qz2usbtest::Qz2usbFolder {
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
  // The camera-layer QZ430 and QZ460 over the recording wrapper stand-in, small frames.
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
  // The PCI QZ650 on the PCI access library's stand-in board.
  void pciBoard() {
    korvel_ = KorvelStandin_Control();
    korvel_->Reset();
    korvel::BoardSetup board;
    board.unit = "R73590";
    korvel_->PresentBoard(0, board);
  }
  // The USB-direct QZ420 plugged into the simulated driver.
  void usbDirect() {
    Install("[Camera0]\nModel=QZ420-CU\nVersion=ABCDEFGH\nBuild=7,8\n");
    usbDirect_ = true;
    qz2usb_set_frame_interval(0, 10000);
  }

 protected:
  void TearDown() override {
    // A recording that a failed check left running ends first: some families refuse the delete meanwhile.
    if (camera_) {
      const int ended = app_.ended();
      if (CAM_REC_StopRecordEx(camera_, 0, kChannel, 0) == 1) app_.waitUntil([&] { return app_.endedLocked() > ended; }, 10s);
    }
    // The PCI and USB-direct cameras are deleted out of live view.
    if (camera_ && (korvel_ || usbDirect_)) CAM_LV_StopMovieEx(camera_, 1);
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
    if (korvel_) korvel_->Reset();
    if (usbDirect_) Remove();
  }

  // The model's camera created, started and configured.
  void openCamera(const Model& model) {
    camera_ = CAM_CreateCameraEx((model.name + ":1").c_str(), 1);
    ASSERT_NE(camera_, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &App::Callback, &app_), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
    // The PCI camera sends forty shading tables first: slow under the sanitizers on a busy machine.
    ASSERT_TRUE(app_.waitInitialised(90s));
    ASSERT_EQ(app_.initError(), 0);
    if (model.configure) model.configure(*this, camera_);
  }

  // The model's simulator set up, and its camera opened.
  void prepareAndOpen(const Model& model) {
    model.prepare(*this);
    if (HasFatalFailure()) return;
    openCamera(model);
  }

  // A file recording on the channel, none stopping it at a report.
  int startRecording(const std::string& path, int format) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    app_.arm(100000, false);
    return CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                 name.data(), static_cast<tagCAM_REC_FORMAT>(format), nullptr);
  }
  // A memory recording onto the path into the buffer (which must outlive it),
  // none stopping it at a report, or stopped from inside the stopAt-th one
  // with discard.
  int startMemoryRecording(const std::string& path, int format, std::vector<unsigned char>& memory,
                           int stopAt = 100000) {
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    app_.arm(stopAt, true, true);
    return CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(1), memory.data(),
                                 static_cast<uint32_t>(memory.size()), name.data(),
                                 static_cast<tagCAM_REC_FORMAT>(format), nullptr);
  }
  // A memory recording of `slots` frames of width x height into first.avi of
  // the folder, whose write-out a small disk over the folder (left in `disk`,
  // full) stopped after one frame: the frames it wrote (the rest stay
  // queued, for a flush).
  size_t leaveFramesQueued(const std::filesystem::path& folder, int format, int width, int height, int slots,
                           std::vector<unsigned char>& memory, std::optional<rectest::SmallDisk>& disk) {
    const uint64_t frameBytes = rectest::bitmapBytes(width, height);
    memory = memoryrecording::buffer(width, height, slots);
    disk.emplace(folder, rectest::SmallDisk::holding(1, frameBytes, 1000 + rectest::folderBytes(folder)));
    const std::string first = (folder / "first.avi").string();
    EXPECT_EQ(startMemoryRecording(first, format, memory), 1) << "error " << lastError();
    EXPECT_TRUE(app_.waitEnded(1)) << "the memory recording did not end: " << app_.reported() << " reports";
    EXPECT_EQ(app_.reported(), slots);
    const size_t written = moviereader::read(first).pictures.size();
    EXPECT_LT(written, size_t(slots)) << "the disk took every frame: nothing is left to flush";
    return written;
  }
  // Each picture in the colour its report painted.
  static void expectPainted(const moviereader::Movie& movie) {
    const size_t pixels = size_t(movie.width) * size_t(movie.height);
    for (size_t k = 0; k < movie.pictures.size(); ++k) {
      const auto colour = colourOf(int(k) + 1);
      for (size_t i : {size_t{0}, pixels / 2, pixels - 1})
        ASSERT_EQ(std::memcmp(&movie.pictures[k][3 * i], colour.data(), 3), 0) << "picture " << k << " pixel " << i;
    }
  }

  // A small file of its own bytes, as an older movie of the name.
  static std::string kept() { return rectest::keptBytes(); }
  static void writeKept(const std::string& path) { rectest::writeKept(path); }
  static std::string contents(const std::string& path) { return rectest::contents(path); }

  int lastError() {
    tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    CAM_EST_GetDetailErrorEx(camera_, 1, &error, &detail);
    return error;
  }

  CAM_HANDLE camera_ = nullptr;
  App app_;
  bool boardSettings_ = false;
  bool usbDirect_ = false;
  void* kesa_ = nullptr;
  korvel::IKorvelControl* korvel_ = nullptr;
  std::shared_ptr<coresim::UsbCoreDevice> device_;
  std::shared_ptr<coresim::Qz660Controls> controls_;
  std::shared_ptr<coresim::DeviceDoor> door_;
};

// A recording region of a quarter VGA.
inline void quarterVga(FamilyCamera&, CAM_HANDLE camera) {
  const tagCAM_RECTANGLE_EX region{0, 0, 319, 239};
  ASSERT_EQ(CAM_REC_SetROI(camera, 1, &region), 1);
}

// The USB-core QZ660, the frame-grabber QZ630 and QZ640 and the camera-layer QZ430.
inline std::vector<Model> models() {
  return {
      {"QZ660", [](FamilyCamera& t) { t.usbCore(); }, quarterVga},
      {"QZ630", [](FamilyCamera& t) { t.frameGrabber("QZ630"); }, nullptr},
      {"QZ640", [](FamilyCamera& t) { t.frameGrabber("QZ640"); },
       [](FamilyCamera&, CAM_HANDLE camera) { ASSERT_EQ(CAM_REC_SetImageSizeEx(camera, 1, 800, 600), 1); }},
      {"QZ430", [](FamilyCamera& t) { t.cameraLayer(); },
       [](FamilyCamera&, CAM_HANDLE camera) {
         ASSERT_EQ(CAM_REC_SetImageSizeEx(camera, 2, 1544, 1038), 1);
         const tagCAM_RECTANGLE_EX part{0, 0, 63, 47};
         ASSERT_EQ(CAM_REC_SetROI(camera, 1, &part), 1);
       }},
  };
}

// The camera-layer QZ460, a small part of its frame.
inline Model qz460() {
  return {"QZ460", [](FamilyCamera& t) { t.cameraLayer(); },
          [](FamilyCamera&, CAM_HANDLE camera) {
            ASSERT_EQ(CAM_REC_SetImageSizeEx(camera, 2, 2052, 1086), 1);
            const tagCAM_RECTANGLE_EX part{0, 0, 63, 47};
            ASSERT_EQ(CAM_REC_SetROI(camera, 1, &part), 1);
          }};
}

// The PCI QZ650 (no frame time-out: a busy machine is slow to hand frames
// over), at a quarter VGA.
inline Model qz650() {
  return {"QZ650", [](FamilyCamera& t) { t.pciBoard(); },
          [](FamilyCamera& t, CAM_HANDLE camera) {
            ASSERT_EQ(CAM_SetTimeoutEx(camera, 1, 0), 1);
            quarterVga(t, camera);
          }};
}

// The USB-direct QZ420, at a quarter VGA.
inline Model qz420() {
  return {"QZ420", [](FamilyCamera& t) { t.usbDirect(); }, quarterVga};
}

}  // namespace familytest
