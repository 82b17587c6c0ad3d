#pragma once
// Shared pieces of the CIF3 still tests: the application that records still
// reports, a simulated board that records the instructions it is given (and
// can hold back the exposure or spoil a frame header), and a QZ640 made with
// such a board.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "camsdk/camapi.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz640.h"
#include "sdktest.h"

namespace cif3test {

using namespace std::chrono_literals;

struct StillReport {
  int id;
  uint64_t kind;
  int error;
};

// The application: records every report; runs an action from inside the
// callback when a still report arrives, and one on every report.
class StillApp {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t information, int64_t, tagCAM_ERROR error,
                       void* user) {
    auto* self = static_cast<StillApp*>(user);
    std::function<void(const StillReport&)> action;
    std::function<void(CAM_HANDLE, const StillReport&)> any;
    {
      std::lock_guard l(self->lock_);
      self->reports_.push_back({id, information, error});
      action = self->onStill_;
      any = self->onReport_;
    }
    if (id == kCAM_SIA_CAPTUREEX && action) action({id, information, error});
    if (any) any(static_cast<CAM_HANDLE>(handle), {id, information, error});
    std::lock_guard l(self->lock_);
    self->wake_.notify_all();
  }
  bool waitFor(int id, size_t count, std::chrono::milliseconds limit = 30s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] { return countLocked(id) >= count; });
  }
  size_t count(int id) {
    std::lock_guard l(lock_);
    return countLocked(id);
  }
  std::vector<StillReport> stills() {
    std::lock_guard l(lock_);
    std::vector<StillReport> out;
    for (const auto& r : reports_)
      if (r.id == kCAM_SIA_CAPTUREEX) out.push_back(r);
    return out;
  }
  void onStill(std::function<void(const StillReport&)> action) {
    std::lock_guard l(lock_);
    onStill_ = std::move(action);
  }
  void onReport(std::function<void(CAM_HANDLE, const StillReport&)> action) {
    std::lock_guard l(lock_);
    onReport_ = std::move(action);
  }

 private:
  size_t countLocked(int id) const {
    return static_cast<size_t>(
        std::count_if(reports_.begin(), reports_.end(), [&](const StillReport& r) { return r.id == id; }));
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<StillReport> reports_;
  std::function<void(const StillReport&)> onStill_;
  std::function<void(CAM_HANDLE, const StillReport&)> onReport_;
};

// The simulated board with a record of its instructions.
class CountingBoard : public CCameraBoardQZSimulator {
 public:
  tagMALRESULT InstructCamera(tagE_INSID id) override {
    {
      std::lock_guard l(lock_);
      instructions_.push_back(id);
    }
    // A head that never answers the exposure.
    if (id == 16 && swallowExposure) return MAL_OK;
    return CCameraBoardQZSimulator::InstructCamera(id);
  }
  tagMALRESULT ReadData(void* buffer, void** data, unsigned long size) override {
    frame_ = static_cast<uint8_t*>(buffer);
    return CCameraBoardQZSimulator::ReadData(buffer, data, size);
  }
  tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) override {
    // A frame whose header the camera cannot read.
    if (message == MM_READDATA_COMPLETE && spoilHeader && frame_) std::memset(frame_.load(), 0, 8);
    return CCameraBoardQZSimulator::HookCallback(message, wParam, lParam);
  }
  size_t Count(int id) {
    std::lock_guard l(lock_);
    return static_cast<size_t>(std::count(instructions_.begin(), instructions_.end(), id));
  }
  void Clear() {
    std::lock_guard l(lock_);
    instructions_.clear();
  }

  std::atomic<bool> swallowExposure{false};
  std::atomic<bool> spoilHeader{false};

 private:
  std::mutex lock_;
  std::vector<int> instructions_;
  std::atomic<uint8_t*> frame_{nullptr};
};

// A QZ640 whose board is made by the test.
class TestQZ640 : public CCameraQZ640 {
 public:
  using BoardMaker = std::function<CVirtualCamera*()>;
  TestQZ640(uint32_t bytes, BoardMaker maker) : CCameraQZ640(bytes), maker_(std::move(maker)) {}
  int CreateCameraBoard(int32_t device) override {
    // The model's own step names the simulated head in the settings first.
    if (!CCameraQZ640::CreateCameraBoard(device) || !maker_) return m_pCCameraDriver ? 1 : 0;
    delete m_pCCameraDriver;
    m_pCCameraDriver = maker_();
    return m_pCCameraDriver ? 1 : 0;
  }
  // The raw still types the image processor of the QZ640 does not take (7 and 8).
  void SetRawCCDImageType(long type) { m_kSIACCDImageType = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(type); }

 private:
  BoardMaker maker_;
};

// A QZ640 over the simulated CIF3 board, made as `Camera` with a `Board`.
template <class Camera, class Board>
class StillFixture : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ640\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    setCameraConstructor(CameraClass::QZ640, [this](uint32_t bytes) -> std::unique_ptr<CCameraCore> {
      return std::make_unique<Camera>(bytes, [this]() -> CVirtualCamera* {
        board_ = new Board;
        return board_.load();
      });
    });
  }
  void TearDown() override {
    SdkTest::TearDown();
    setCameraConstructor(CameraClass::QZ640, {});
    CCameraBoardQZSimulator::SetSettingsFile({});
  }
  // The camera created, initialised with its defaults and idle.
  CAM_HANDLE idle(int option = 0) {
    CAM_HANDLE h = CAM_CreateCameraEx2("QZ640:1", 1, option);
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    EXPECT_EQ(CAM_RegisterCallbackEx(h, &StillApp::Callback, &app_), 1);
    EXPECT_EQ(CAM_InitCameraEx(h, 0, reinterpret_cast<void*>(1)), 1) << error(h);
    EXPECT_TRUE(app_.waitFor(kCAM_INITCAMERAEX, 1));
    return h;
  }
  static std::string error(CAM_HANDLE h) {
    tagCAM_ERROR last{}, detail{};
    CAM_EST_GetDetailErrorEx(h, 1, &last, &detail);
    return std::to_string(last) + "/" + std::to_string(detail);
  }
  static int lastError(CAM_HANDLE h) {
    tagCAM_ERROR last{};
    CAM_GetLastErrorEx(h, 1, &last);
    return last;
  }
  static Camera* model(CAM_HANDLE h) { return dynamic_cast<Camera*>(static_cast<CCameraCore*>(h)); }
  Board& board() { return *board_.load(); }

  StillApp app_;
  std::atomic<Board*> board_{nullptr};
};

}  // namespace cif3test
