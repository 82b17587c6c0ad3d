#pragma once
// The run-time log of the sensor-model cameras: while a camera is open a
// sampler reads its temperature once a minute; at close one line with start,
// stop, run time, peak and average temperature goes to
// "<configuration directory><model>-<serial>.log".

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "cdk/interfaces.h"
#include "platform/events.h"

namespace cmos {

class CRunTimeLog {
 public:
  struct Timing {
    std::function<std::time_t()> now;
    // Waits a minute on the stop event; true when it was signalled (or the wait failed).
    std::function<bool(platform::Event&)> waitMinute;
  };
  static Timing DefaultTiming();

  explicit CRunTimeLog(Timing timing = DefaultTiming());
  // A camera destroyed without closing: the sampler is stopped and joined first.
  ~CRunTimeLog();
  CRunTimeLog(const CRunTimeLog&) = delete;
  CRunTimeLog& operator=(const CRunTimeLog&) = delete;

  void Start(std::shared_ptr<kvi::cdk::ICameraTemperatureCtrl> control);
  void Stop(const wchar_t* modelWord, const char* serialNumber);

  std::uint32_t SampleCount() const;
  double Peak() const;

 private:
  void Sample(kvi::cdk::ICameraTemperatureCtrl& control);
  void JoinSampler();

  Timing timing_;
  platform::Event stopEvent_{platform::Event::Reset::Auto};
  std::thread sampler_;
  mutable std::mutex lock_;  // the statistics, shared with the sampler
  std::time_t startTime_ = 0;
  std::time_t stopTime_ = 0;
  double peak_ = 0.0;
  double average_ = 0.0;
  double total_ = 0.0;
  std::uint32_t count_ = 0;
};

}  // namespace cmos
