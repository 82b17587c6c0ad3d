#pragma once
// The calibration cycle both balancers run: a request that the live view
// accepts after a number of frame requests, an optional time-out, the end on
// a completed frame, a stop from the live view, and the completion signal a
// synchronous caller waits for. Flags are atomics: the application, the
// camera's frame path and the timer thread all touch them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "camsdk/camtypes.h"
#include "controllers/fgcontroller.h"

class CCalibrationCycle {
 public:
  // What a completed frame means for the cycle.
  enum class Step { Idle, NotYet, TimedOut, Measure };

  explicit CCalibrationCycle(uint32_t acceptCount);
  ~CCalibrationCycle();
  CCalibrationCycle(const CCalibrationCycle&) = delete;
  CCalibrationCycle& operator=(const CCalibrationCycle&) = delete;

  bool Calibrating() const { return m_state.load() == 1; }
  // Requests a calibration; false when its time-out timer cannot start.
  bool Start();
  // One live frame request has passed.
  void NotifyAcceptance();
  // At a completed frame (the time-out wins over an accepted request).
  Step Check() const;
  // Ends the cycle after a completed frame: the camera signals the end.
  void End();
  // Ends the cycle from outside (live view stopped or timed out): a waiting
  // synchronous caller is released as failed.
  void Stop();
  void SetTimeout(uint32_t ms) { m_timeout = ms; }
  uint32_t AcceptCountSetting() const { return m_acceptSetting; }

  // The completion signal of a synchronous calibration.
  void ResetCompletion();
  void SignalCompletion();
  // True when signalled, false when stopped.
  bool WaitCompletion();

 private:
  static void TimerProc(uint32_t id, void* user);
  void ClearAndKillTimer();

  const uint32_t m_acceptSetting;
  std::atomic<int32_t> m_state{0};
  std::atomic<int32_t> m_requested{0};
  std::atomic<int32_t> m_accepted{0};
  std::atomic<int32_t> m_acceptCount;
  std::atomic<int32_t> m_timeoutRequested{0};
  std::atomic<uint32_t> m_timeout{0};
  std::atomic<uint32_t> m_timerId{0};

  std::mutex m_waitLock;
  std::condition_variable m_waitWake;
  bool m_signalled = false;
  bool m_stopped = false;
};


// A balancer's side of the cycle: the public calibration call, the frame-path
// calls and the stop, written once for the white and the black balancer; each
// supplies its measurement and its "did not end" error (48 white, 54 black).
class CBalancerCalibration : public CFgController {
 public:
  // The camera's completion signal after a calibration it was told of ended.
  void SignalCalibrateEvent() { m_cycle.SignalCompletion(); }

 protected:
  CBalancerCalibration(void** parts, uint32_t acceptCount, tagCAM_ERROR notEnded);

  // bSynchronized 0 starts and returns; 1 also waits for the end. A stop from
  // the live view releases the waiter with the "did not end" error.
  int CalibrateCycle(int bSynchronized);
  void NotifyCycle() { m_cycle.NotifyAcceptance(); }
  int ExecCycle(int32_t* ended);
  int StopCycle();
  // Permission by calibration state: refused (4) while calibrating.
  bool RefusedWhileCalibrating();
  // The measurement of one completed frame (the protected CalibrateBalance).
  virtual int Measure() = 0;

  CCalibrationCycle m_cycle;

 private:
  const tagCAM_ERROR m_notEnded;
};
