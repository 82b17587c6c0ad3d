#pragma once
// Information-role monitoring of a device descriptor: the last value of each
// monitored role, polled at an interval on a thread of its own while at least
// one information-changed callback is registered, and the callbacks called
// with the roles whose value changed.
//
// The callbacks run on the monitor thread with no lock of ours held, so they
// may register and unregister callbacks, the last one included: a stop asked
// for on the monitor thread itself ends that thread without a join (it
// returns once its callbacks have), and a thread touches only its own run
// record after its stop, so it may outlive the monitor.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vision::internal {

// The owner reads a role with ReadInformationRole(role): its raw bytes.
template <class Owner, class Role, class Handle>
class TRoleBasedPropertyMonitor {
 public:
  using Callback = std::function<void(const std::vector<Role>&)>;

  explicit TRoleBasedPropertyMonitor(const std::vector<Role>& roles) {
    for (const Role role : roles) informationRoles.try_emplace(role);
  }
  virtual ~TRoleBasedPropertyMonitor() { StopMonitoring(); }
  TRoleBasedPropertyMonitor(const TRoleBasedPropertyMonitor&) = delete;
  TRoleBasedPropertyMonitor& operator=(const TRoleBasedPropertyMonitor&) = delete;

  // The first callback starts the thread; a start that fails takes the
  // callback out again and throws.
  Handle RegisterInformationChangedCallback(Callback callback) {
    auto stored = std::make_shared<Callback>(std::move(callback));
    const auto handle = reinterpret_cast<Handle>(stored.get());
    std::lock_guard<std::mutex> control(controlMutex);
    {
      std::lock_guard<std::mutex> lock(callbacksMutex);
      informationChangedCallbacks.emplace(handle, stored);
    }
    if (running) return handle;
    try {
      Start();
    } catch (...) {
      std::lock_guard<std::mutex> lock(callbacksMutex);
      informationChangedCallbacks.erase(handle);
      throw;
    }
    return handle;
  }

  // An unknown handle is no error. The last one stops the thread.
  void UnregisterInformationChangedCallback(Handle handle) {
    std::shared_ptr<Callback> removed;  // goes after the locks
    std::unique_lock<std::mutex> control(controlMutex);
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(callbacksMutex);
      const auto found = informationChangedCallbacks.find(handle);
      if (found != informationChangedCallbacks.end()) {
        removed = found->second;
        informationChangedCallbacks.erase(found);
      }
      last = informationChangedCallbacks.empty();
    }
    if (last) Stop(control);
  }

  void AddInformationRoleToMonitoring(Role role) {
    std::lock_guard<std::mutex> lock(rolesMutex);
    informationRoles.try_emplace(role);
  }
  void RemoveInformationRoleFromMonitoring(Role role) {
    std::lock_guard<std::mutex> lock(rolesMutex);
    informationRoles.erase(role);
  }
  bool IsInformationRoleMonitored(Role role) {
    std::lock_guard<std::mutex> lock(rolesMutex);
    return informationRoles.count(role) != 0;
  }
  std::uint64_t GetMonitoringUpdateInterval() const { return monitoringUpdateInterval_ms.load(); }
  // Applies within the wait under way.
  void SetMonitoringUpdateInterval(std::uint64_t milliseconds) { monitoringUpdateInterval_ms.store(milliseconds); }

  // The roles whose bytes differ from the last read; a role that cannot be
  // read keeps its value and is not reported.
  std::vector<Role> PollChangedRoles() {
    std::vector<Role> changed;
    std::lock_guard<std::mutex> lock(rolesMutex);
    for (auto& [role, value] : informationRoles) {
      try {
        auto bytes = static_cast<Owner&>(*this).ReadInformationRole(role);
        if (bytes == value) continue;
        value = std::move(bytes);
        changed.push_back(role);
      } catch (...) {
      }
    }
    return changed;
  }

  // The poll task: the callbacks of this moment, called with no lock held.
  void PollAndNotify() {
    const std::vector<Role> changed = PollChangedRoles();
    if (changed.empty()) return;
    std::vector<std::shared_ptr<Callback>> callbacks;
    {
      std::lock_guard<std::mutex> lock(callbacksMutex);
      for (const auto& [handle, callback] : informationChangedCallbacks) callbacks.push_back(callback);
    }
    // Nothing of the monitor is touched from here on: a callback may end it.
    for (const auto& callback : callbacks) (*callback)(changed);
  }

 protected:
  // The owner calls this first in its destructor, before its own parts go
  // that a running poll still uses.
  void StopMonitoring() {
    std::unique_lock<std::mutex> control(controlMutex);
    Stop(control);
  }

 private:
  // One thread's flag, shared with the thread so that it may outlive the monitor.
  struct Run {
    std::atomic<bool> keepRunning{true};
  };

  void Start() {
    auto record = std::make_shared<Run>();
    thread = std::thread([this, record] { Loop(*record); });
    run = record;
    running = true;
  }

  // Called with the control mutex held; releases it before a join, so a
  // callback of the stopping thread that registers or unregisters gets on.
  void Stop(std::unique_lock<std::mutex>& control) {
    if (!running) return;
    run->keepRunning = false;
    std::thread stopped = std::move(thread);
    run.reset();
    running = false;
    control.unlock();
    if (!stopped.joinable()) return;
    if (stopped.get_id() == std::this_thread::get_id()) {
      stopped.detach();
    } else {
      stopped.join();
    }
  }

  // The monitor is read only after the flag was seen set: a stop from
  // another thread joins before the monitor goes, and one from this thread
  // happens inside the task, after which the flag is read first.
  void Loop(const Run& record) {
    using Clock = std::chrono::steady_clock;
    while (record.keepRunning) {
      const auto start = Clock::now();
      while (record.keepRunning) {
        const auto interval = std::chrono::milliseconds(monitoringUpdateInterval_ms.load());
        const auto elapsed = Clock::now() - start;
        if (elapsed >= interval) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(interval - elapsed, std::chrono::milliseconds(50)));
      }
      if (!record.keepRunning) break;
      PollAndNotify();
    }
  }

  std::map<Role, std::vector<std::uint8_t>> informationRoles;
  std::unordered_map<Handle, std::shared_ptr<Callback>> informationChangedCallbacks;
  std::mutex rolesMutex;
  std::mutex callbacksMutex;
  std::mutex controlMutex;  // serialises starts and stops: never two threads, never a callback without one
  std::thread thread;
  bool running = false;
  std::shared_ptr<Run> run;
  std::atomic<std::uint64_t> monitoringUpdateInterval_ms{1000};
};

}  // namespace vision::internal
