#pragma once
// One open camera handle: its settings, its pull-mode callback thread and the
// images it has ready.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config.h"
#include "pexo/pexo.h"

namespace pexo_standin {

class Sdk;

class Camera {
 public:
  Camera(Sdk& sdk, std::shared_ptr<const Config> config, const Device& device, bool wbRgb, uintptr_t number);
  ~Camera();

  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  const Device& device() const { return device_; }
  const std::string& key() const { return device_.key; }
  uintptr_t number() const { return number_; }
  bool disconnected() const;
  // True on this handle's own callback thread.
  bool onCallbackThread() const;

  PexoResult startPull(PexoEventCallback callback, void* context);
  PexoResult stop();
  // Stops for good: no pull mode can start again. E_WRONG_THREAD on the callback thread.
  PexoResult shutdown();
  // `shrink`: report a smaller image than the peek did (a size change between peek and pull).
  PexoResult pull(void* image, bool still, int bits, int rowPitch, PexoFrameInfoV4* info, bool shrink,
                  std::string* out);
  PexoResult snap(uint32_t resolutionIndex);
  PexoResult putESize(uint32_t index);
  PexoResult getSize(int* width, int* height);
  PexoResult getFinalSize(int* width, int* height);
  PexoResult getFwVersion(char version[16]);
  PexoResult putOption(uint32_t option, int value);
  PexoResult getOption(uint32_t option, int* value);
  PexoResult putAutoExpo(int enable);
  PexoResult putExpoTime(uint32_t us);
  PexoResult putExpoGain(uint16_t gain);
  PexoResult getExpoGainRange(uint16_t* minimum, uint16_t* maximum, uint16_t* def);
  PexoResult awbInit(PexoWhiteBalanceCallback done, void* context);
  PexoResult putWhiteBalanceGain(const int gain[3]);
  PexoResult putRoi(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

  // Test control: an event for the callback thread, the loss of the device, a wake-up after a release.
  void raise(unsigned code);
  void disconnect();
  void wake();

 private:
  struct Image {
    uint32_t width = 0, height = 0;
    uint32_t x0 = 0, y0 = 0, bin = 1;  // sensor position of the first pixel, binning factor
    uint32_t seq = 0;
    uint64_t timestampUs = 0;
    uint32_t expoTime = 0;
    uint16_t gain = 0;
    bool bgr = false, bottomUp = true;
  };
  struct Event {
    unsigned code;
    bool injected;  // from a test: survives Pexo_Stop
  };

  void workerLoop();
  void tick();
  void pushEvent(unsigned code, bool injected);
  bool takeDeliverable(Event* event);
  void finalSize(int* width, int* height) const;
  std::chrono::milliseconds interval() const;
  Image makeImage();
  void stopWorker();

  Sdk& sdk_;
  std::shared_ptr<const Config> config_;  // keeps device_ alive
  const Device& device_;
  const bool wbRgb_;
  const uintptr_t number_;

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::map<uint32_t, int> options_;
  uint32_t roiX_ = 0, roiY_ = 0, roiW_ = 0, roiH_ = 0;  // all 0: whole sensor
  int autoExpo_ = 1;
  uint32_t expoTime_ = 10000;
  uint16_t gain_;
  int wbGain_[3] = {0, 0, 0};
  bool disconnected_ = false;
  bool running_ = false;
  bool stopRequested_ = false;
  PexoEventCallback callback_ = nullptr;
  void* context_ = nullptr;
  std::deque<Event> events_;
  std::optional<Image> live_;
  std::optional<Image> still_;
  bool snapRequested_ = false;
  bool awbRequested_ = false;
  PexoWhiteBalanceCallback awbDone_ = nullptr;
  void* awbContext_ = nullptr;
  uint32_t nextSeq_ = 0;
  std::chrono::steady_clock::time_point nextTick_;

  std::mutex controlMutex_;  // start, stop and close one at a time
  bool closed_ = false;      // under controlMutex_
  std::thread worker_;
};

}  // namespace pexo_standin
