#pragma once
// One simulated camera: its settings, its render thread and its frame records.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "qzsim/camerasimulator.h"

namespace qzsim {

// Everything a frame depends on, copied out under the lock for each frame.
struct Settings {
  int32_t aeAdjustment = 0, expMode = 0, iso = 100, gainedMode = 0;
  Rational shutter{1, 60}, realLimit{1, 4};
  Rect aeRegion{}, wbRegion{}, bbRegion{}, fcsRegion{};
  int32_t wbMode = 0;
  double gainR = 1.0, gainG = 1.0, gainB = 1.0;
  int32_t bbMode = 0;
  uint16_t offR = 0, offG = 0, offB = 0;
  int32_t colorMode = 0, sharpness = 1, contrast = 1, colorSpace = 0;
  double bwR = 0.299, bwG = 0.587, bwB = 0.114;
  int32_t lvWidth = 640, lvHeight = 480, lvBinning = 0, lvBytes = 1, lvCcd = 0;
  Rect lvRoi{0, 0, 639, 479};
  int32_t siaWidth = 640, siaHeight = 480, siaBinning = 0, siaBytes = 1, siaCcd = 0;
  Rect siaRoi{0, 0, 639, 479};
};

// The picture a frame shows: which image, which part, in which format.
struct FrameJob {
  int32_t imageWidth, imageHeight;
  Rect roi;
  int32_t binning, bytes, ccdType;
  bool still;
};

class SimCamera final : public CCameraSimulator {
 public:
  explicit SimCamera(Model model);
  ~SimCamera();

  int32_t Reserved() override;
  int32_t Initialize() override;
  int32_t Finalize() override;
  int32_t SetReceiveThreadID(uint32_t threadId, uint32_t message) override;
  int32_t GetVersion(int32_t device, char* text256) override;
  int32_t GetSerialNumber(int32_t device, char* text255) override;
  int32_t SetAeAdjustment(int32_t value) override;
  int32_t GetAeAdjustment(int32_t* value) override;
  int32_t SetExpMode(int32_t mode) override;
  int32_t GetExpMode(int32_t* mode) override;
  int32_t SetExpShutterSpeed(const Rational* speed) override;
  int32_t GetExpShutterSpeed(Rational* speed) override;
  int32_t SetExpIso(int32_t iso) override;
  int32_t GetExpIso(int32_t* iso) override;
  int32_t SetAeRegion(const Rect* region) override;
  int32_t GetAeRegion(Rect* region) override;
  int32_t SetExpGainedExposureMode(int32_t mode) override;
  int32_t GetExpGainedExposureMode(int32_t* mode) override;
  int32_t SetExpRealExposureLimit(const Rational* limit) override;
  int32_t GetExpRealExposureLimit(Rational* limit) override;
  int32_t WBCalibrateBalance() override;
  int32_t SetWbMode(int32_t mode) override;
  int32_t GetWbMode(int32_t* mode) override;
  int32_t SetWbRegion(const Rect* region) override;
  int32_t GetWbRegion(Rect* region) override;
  int32_t SetWbRGBGain(double red, double green, double blue) override;
  int32_t GetWbRGBGain(double* red, double* green, double* blue) override;
  int32_t BBCalibrateBalance() override;
  int32_t SetBbMode(int32_t mode) override;
  int32_t GetBbMode(int32_t* mode) override;
  int32_t SetBbRegion(const Rect* region) override;
  int32_t GetBbRegion(Rect* region) override;
  int32_t SetBbRGBOffset(uint16_t red, uint16_t green, uint16_t blue) override;
  int32_t GetBbRGBOffset(uint16_t* red, uint16_t* green, uint16_t* blue) override;
  int32_t SetFcsRegion(const Rect* region) override;
  int32_t GetFcsRegion(Rect* region) override;
  int32_t FcsStart() override;
  int32_t FcsStop() override;
  int32_t SetIpColor(int32_t mode) override;
  int32_t GetIpColor(int32_t* mode) override;
  int32_t SetIpSharpnessMode(int32_t value) override;
  int32_t GetIpSharpnessMode(int32_t* value) override;
  int32_t SetIpContrastMode(int32_t mode) override;
  int32_t GetIpContrastMode(int32_t* mode) override;
  int32_t SetIpColorSpace(int32_t value) override;
  int32_t GetIpColorSpace(int32_t* value) override;
  int32_t SetIpCustomBWCoefficient(double red, double green, double blue) override;
  int32_t GetIpCustomBWCoefficient(double* red, double* green, double* blue) override;
  int32_t StartLvMovie() override;
  int32_t StopLvMovie() override;
  int32_t PauseLvMovie(int32_t pause) override;
  int32_t SetLvImageSize(int32_t width, int32_t height) override;
  int32_t GetLvImageSize(int32_t* width, int32_t* height) override;
  int32_t SetLvBinningMode(int32_t binning) override;
  int32_t GetLvBinningMode(int32_t* binning) override;
  int32_t SetLvBytesAChannel(int32_t bytes) override;
  int32_t GetLvBytesAChannel(int32_t* bytes) override;
  int32_t SetLvRoi(const Rect* region) override;
  int32_t GetLvRoi(Rect* region) override;
  int32_t SetLvCCDImageType(int32_t type) override;
  int32_t GetLvCCDImageType(int32_t* type) override;
  int32_t CaptureSia() override;
  int32_t StopSia() override;
  int32_t SetSiaImageSize(int32_t width, int32_t height) override;
  int32_t GetSiaImageSize(int32_t* width, int32_t* height) override;
  int32_t SetSiaBinningMode(int32_t binning) override;
  int32_t GetSiaBinningMode(int32_t* binning) override;
  int32_t SetSiaBytesAChannel(int32_t bytes) override;
  int32_t GetSiaBytesAChannel(int32_t* bytes) override;
  int32_t SetSiaRoi(const Rect* region) override;
  int32_t GetSiaRoi(Rect* region) override;
  int32_t SetSiaCCDImageType(int32_t type) override;
  int32_t GetSiaCCDImageType(int32_t* type) override;

 private:
  struct Slot {
    FrameRecord record{};
    std::vector<uint8_t> pixels;
  };
  using Clock = std::chrono::steady_clock;

  template <typename Body>
  int32_t call(int position, Body body);
  template <typename T>
  int32_t get(int position, T* out, const T& value);

  void run();
  void stopThread();
  bool renderInto(Slot& slot, const Settings& s, const FrameJob& job, uint32_t frameNumber);
  void post(Slot* slot, int32_t kind);
  Slot* freeLiveSlot();
  int32_t exposureUs(const Settings& s) const;

  const Model model_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Settings s_;
  std::thread thread_;
  bool initialized_ = false, stopping_ = false;
  bool live_ = false, paused_ = false, stillPending_ = false, stillRelease_ = false;
  Clock::time_point nextLive_{}, stillDue_{};
  uint32_t receiver_ = 0, message_ = 0;
  // One full-size live record: the SDK hands it back as soon as it has copied
  // the frame, long before the next one is due, and each further record would
  // keep a whole frame resident in the host process.
  std::array<Slot, 1> liveSlots_;
  Slot stillSlot_;
  uint32_t frameNumber_ = 0, stillNumber_ = 0;
  const Clock::time_point created_;
};

}  // namespace qzsim
