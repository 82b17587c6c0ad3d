#include "controllers/calibrationcycle.h"

#include "platform/mmtimer.h"

CCalibrationCycle::CCalibrationCycle(uint32_t acceptCount)
    : m_acceptSetting(acceptCount), m_acceptCount(static_cast<int32_t>(acceptCount)) {}

CCalibrationCycle::~CCalibrationCycle() {
  // The timer procedure must not run on a cycle that is gone.
  mmtimer::killWaiting(m_timerId.exchange(0));
}

void CCalibrationCycle::TimerProc(uint32_t id, void* user) {
  auto* cycle = static_cast<CCalibrationCycle*>(user);
  // Only the timer of the running calibration counts.
  if (cycle->m_timerId.load() == id) cycle->m_timeoutRequested = 1;
}

bool CCalibrationCycle::Start() {
  if (m_state == 1) return true;
  m_accepted = 0;
  m_acceptCount = static_cast<int32_t>(m_acceptSetting);
  m_requested = 1;
  m_timeoutRequested = 0;
  if (const uint32_t ms = m_timeout; ms != 0) {
    const uint32_t id = mmtimer::start(ms, &CCalibrationCycle::TimerProc, this);
    if (id == 0) {
      m_requested = 0;
      return false;
    }
    m_timerId = id;
  }
  {
    std::lock_guard lock(m_waitLock);
    m_stopped = false;
  }
  m_state = 1;
  return true;
}

void CCalibrationCycle::NotifyAcceptance() {
  if (!m_requested) return;
  int32_t count = m_acceptCount.load();
  if (count > 0) count = --m_acceptCount;
  if (count <= 0) m_accepted = 1;
}

CCalibrationCycle::Step CCalibrationCycle::Check() const {
  if (m_state == 0) return Step::Idle;
  if (m_timeoutRequested) return Step::TimedOut;
  if (m_requested && m_accepted) return Step::Measure;
  return Step::NotYet;
}

void CCalibrationCycle::ClearAndKillTimer() {
  // The procedure only sets a flag, so waiting for it under the caller's locks is safe.
  mmtimer::killWaiting(m_timerId.exchange(0));
  m_timeoutRequested = 0;
  m_requested = 0;
  m_accepted = 0;
  m_state = 0;
}

void CCalibrationCycle::End() {
  if (m_state == 1) ClearAndKillTimer();
}

void CCalibrationCycle::Stop() {
  if (m_state != 1) return;
  ClearAndKillTimer();
  {
    std::lock_guard lock(m_waitLock);
    m_stopped = true;
  }
  m_waitWake.notify_all();
}

void CCalibrationCycle::ResetCompletion() {
  std::lock_guard lock(m_waitLock);
  m_signalled = false;
  m_stopped = false;
}

void CCalibrationCycle::SignalCompletion() {
  {
    std::lock_guard lock(m_waitLock);
    m_signalled = true;
  }
  m_waitWake.notify_all();
}

bool CCalibrationCycle::WaitCompletion() {
  std::unique_lock lock(m_waitLock);
  m_waitWake.wait(lock, [&] { return m_signalled || m_stopped; });
  const bool signalled = m_signalled;
  m_signalled = false;  // auto-reset
  return signalled;
}

CBalancerCalibration::CBalancerCalibration(void** parts, uint32_t acceptCount, tagCAM_ERROR notEnded)
    : CFgController(parts), m_cycle(acceptCount), m_notEnded(notEnded) {}

bool CBalancerCalibration::RefusedWhileCalibrating() {
  if (!m_cycle.Calibrating()) return false;
  SetError(kCAM_API_CALLED_IN_INVALID_STATE);
  return true;
}

int CBalancerCalibration::CalibrateCycle(int bSynchronized) {
  {
    std::lock_guard lock(m_lock);
    if (RefusedWhileCalibrating()) return 0;
    if (bSynchronized != 0 && bSynchronized != 1) {
      SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
      return 0;
    }
    if (bSynchronized == 1) m_cycle.ResetCompletion();
    if (!m_cycle.Start()) {
      SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
      return 0;
    }
    if (bSynchronized == 0) return 1;
  }
  // The wait holds no lock: the frame path ends the calibration meanwhile.
  if (m_cycle.WaitCompletion()) return 1;
  SetError(m_notEnded);
  return 0;
}

int CBalancerCalibration::ExecCycle(int32_t* ended) {
  std::lock_guard lock(m_lock);
  int result = 1;
  switch (m_cycle.Check()) {
    case CCalibrationCycle::Step::Idle:
    case CCalibrationCycle::Step::NotYet:
      if (ended) *ended = 0;
      return 1;
    case CCalibrationCycle::Step::TimedOut:
      SetError(m_notEnded);
      result = 0;
      break;
    case CCalibrationCycle::Step::Measure:
      result = Measure();
      break;
  }
  m_cycle.End();
  if (ended) *ended = 1;
  return result;
}

int CBalancerCalibration::StopCycle() {
  std::lock_guard lock(m_lock);
  m_cycle.Stop();
  return 1;
}
