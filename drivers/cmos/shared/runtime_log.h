#pragma once
// The run-time log of the cameras: while a camera is open a sampler reads its
// temperature once a minute; at close one line with start, stop and run time
// (and peak and average temperature) goes to
// "<configuration directory><model>-<serial>.log".

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cdk/interfaces.h"
#include "platform/events.h"

namespace kvi::cdk {

class CRunTimeLog {
 public:
  struct Timing {
    std::function<std::time_t()> now;
    // Waits a minute on the stop event; true when it was signalled (or the wait failed).
    std::function<bool(platform::Event&)> waitMinute;
  };
  static Timing DefaultTiming();

  enum class Rules {
    // The CMOS cameras: a line only for a period with at least two good samples.
    SampledPeriods,
    // The GenICam cameras: a line for each period of a minute or more; a period
    // without a temperature control has three columns (and a header of its own
    // when it creates the file).
    TimedPeriods,
  };

  explicit CRunTimeLog(Rules rules, Timing timing = DefaultTiming());
  // A camera destroyed without closing: the sampler is stopped and joined first.
  ~CRunTimeLog();
  CRunTimeLog(const CRunTimeLog&) = delete;
  CRunTimeLog& operator=(const CRunTimeLog&) = delete;

  // Opens a period; the control may be empty.
  void Start(std::shared_ptr<ICameraTemperatureCtrl> control);
  // Closes the period and appends its line; without a configuration directory nothing is written.
  void Finish(const std::wstring& model, const std::wstring& serialNumber);

  std::uint32_t SampleCount() const;
  double Peak() const;

 private:
  void Sample(ICameraTemperatureCtrl& control);
  void JoinSampler();

  const Rules rules_;
  Timing timing_;
  platform::Event stopEvent_{platform::Event::Reset::Auto};
  std::thread sampler_;
  mutable std::mutex lock_;  // the statistics, shared with the sampler
  bool hasTemperature_ = false;
  std::time_t startTime_ = 0;
  std::time_t stopTime_ = 0;
  double peak_ = 0.0;
  double average_ = 0.0;
  double total_ = 0.0;
  std::uint32_t count_ = 0;
};

}  // namespace kvi::cdk
