// Information-role monitoring of the mock's device descriptor through the
// exports: the poll thread, its notifications, and callbacks that unregister
// themselves.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_tree.h"
#include "gentl/gentl.h"
#include "last_error.h"

namespace vision_test {
namespace {

using namespace std::chrono_literals;

// The calls a callback saw, waited for with a bound.
struct Notifications {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<int32_t>> calls;
  // For a callback that unregisters itself: the thread may call before the
  // registration has handed the handle out.
  std::atomic<VISION_CALLBACK_HANDLE> self{nullptr};
  VISION_INTERFACE* closeFirst = nullptr;  // closed by that callback before it unregisters
  int32_t unregisterCode = -1;

  static void Record(const int32_t* roles, size_t count, void* context) {
    auto& n = *static_cast<Notifications*>(context);
    std::lock_guard<std::mutex> hold(n.lock);
    n.calls.emplace_back(roles, roles + count);
    n.changed.notify_all();
  }
  static void RecordAndLeave(const int32_t* roles, size_t count, void* context) {
    auto& n = *static_cast<Notifications*>(context);
    if (n.closeFirst != nullptr) VISION_Interface_Destruct(n.closeFirst);
    while (n.self.load() == nullptr) std::this_thread::sleep_for(1ms);
    const int32_t code = VISION_DeviceDescriptor_UnregisterInformationChangedCallback(nullptr, n.self.load());
    std::lock_guard<std::mutex> hold(n.lock);
    n.unregisterCode = code;
    n.calls.emplace_back(roles, roles + count);
    n.changed.notify_all();
  }
  bool WaitFor(size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, limit, [&] { return calls.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return calls.size();
  }
};

class Monitoring : public DeviceTree {
 protected:
  size_t Polls() { return mock.CallsOf({"IFGetDeviceInfo"}).size(); }
  // Whether the producer is asked at least `count` times within the bound.
  bool PolledWithin(size_t count, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Polls() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
};

TEST_F(Monitoring, ANewDescriptorWatchesThreeRolesOnceASecond) {
  for (const auto& [role, watched] : std::vector<std::pair<int32_t, int8_t>>{{5, 1}, {6, 1}, {9, 1}, {4, 0}, {0, 0}}) {
    int8_t monitored = -1;
    ASSERT_EQ(VISION_DeviceDescriptor_IsInformationRoleMonitored(device, role, &monitored), 0);
    EXPECT_EQ(monitored, watched) << role;
  }
  size_t interval = 0;
  ASSERT_EQ(VISION_DeviceDescriptor_GetMonitoringUpdateInterval(device, &interval), 0);
  EXPECT_EQ(interval, 1000u);
  EXPECT_EQ(VISION_DeviceDescriptor_GetMonitoringUpdateInterval(device, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "monitoringUpdateInterval_ms is not a valid pointer!");
  ASSERT_EQ(VISION_DeviceDescriptor_AddInformationRoleToMonitoring(device, 4), 0);
  ASSERT_EQ(VISION_DeviceDescriptor_RemoveInformationRoleFromMonitoring(device, 9), 0);
  ASSERT_EQ(VISION_DeviceDescriptor_RemoveInformationRoleFromMonitoring(device, 77), 0);
  int8_t monitored = -1;
  ASSERT_EQ(VISION_DeviceDescriptor_IsInformationRoleMonitored(device, 4, &monitored), 0);
  EXPECT_EQ(monitored, 1);
  ASSERT_EQ(VISION_DeviceDescriptor_IsInformationRoleMonitored(device, 9, &monitored), 0);
  EXPECT_EQ(monitored, 0);
  // No callback, no thread: nothing is asked of the producer.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Polls(), 0u);
}

TEST_F(Monitoring, ACallbackHearsOfEveryRoleFirstAndThenOnlyOfChanges) {
  ASSERT_EQ(VISION_DeviceDescriptor_SetMonitoringUpdateInterval(device, 30), 0);
  Notifications heard;
  VISION_CALLBACK_HANDLE handle = nullptr;
  EXPECT_EQ(VISION_DeviceDescriptor_RegisterInformationChangedCallback(device, Notifications::Record, &heard, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "callbackHandle is not a valid pointer!");
  EXPECT_EQ(VISION_DeviceDescriptor_RegisterInformationChangedCallback(device, nullptr, &heard, &handle), 8);
  EXPECT_EQ(ReadLastError().text, "callback is not a valid pointer!");
  ASSERT_EQ(VISION_DeviceDescriptor_RegisterInformationChangedCallback(device, Notifications::Record, &heard, &handle), 0)
      << ReadLastError().text;
  ASSERT_TRUE(heard.WaitFor(1));
  EXPECT_EQ(heard.calls[0], (std::vector<int32_t>{5, 6, 9}));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(heard.Count(), 1u);

  const char name[] = "right";
  mock->MockTL_OverrideInfo("IFGetDeviceInfo", GenTL::DEVICE_INFO_USER_DEFINED_NAME, GenTL::INFO_DATATYPE_STRING, name,
                            sizeof name);
  ASSERT_TRUE(heard.WaitFor(2));
  EXPECT_EQ(heard.calls[1], (std::vector<int32_t>{6}));

  ASSERT_EQ(VISION_DeviceDescriptor_UnregisterInformationChangedCallback(nullptr, handle), 0) << ReadLastError().text;
  EXPECT_EQ(VISION_DeviceDescriptor_UnregisterInformationChangedCallback(device, handle), 10);
  EXPECT_EQ(ReadLastError().text, "callbackHandle is invalid!");
}

// The first poll waits one interval: the values are read, and the callback
// hears of them, no earlier than that after the registration.
TEST_F(Monitoring, TheFirstNotificationComesOneIntervalLater) {
  ASSERT_EQ(VISION_DeviceDescriptor_SetMonitoringUpdateInterval(device, 300), 0);
  Notifications heard;
  VISION_CALLBACK_HANDLE handle = nullptr;
  const auto registered = std::chrono::steady_clock::now();
  ASSERT_EQ(VISION_DeviceDescriptor_RegisterInformationChangedCallback(device, Notifications::Record, &heard, &handle), 0)
      << ReadLastError().text;
  ASSERT_TRUE(heard.WaitFor(1));
  EXPECT_GE(std::chrono::steady_clock::now() - registered, 300ms);
  EXPECT_EQ(heard.calls[0], (std::vector<int32_t>{5, 6, 9}));
  ASSERT_EQ(VISION_DeviceDescriptor_UnregisterInformationChangedCallback(nullptr, handle), 0) << ReadLastError().text;
}

TEST_F(Monitoring, IntervalZeroPollsBackToBackAndTheLastUnregistrationEndsThePolls) {
  ASSERT_EQ(VISION_DeviceDescriptor_SetMonitoringUpdateInterval(device, 0), 0);
  Notifications first, second;
  VISION_CALLBACK_HANDLE one = nullptr, two = nullptr;
  ASSERT_EQ(VISION_DeviceDescriptor_RegisterInformationChangedCallback(device, Notifications::Record, &first, &one), 0);
  ASSERT_EQ(VISION_DeviceDescriptor_RegisterInformationChangedCallback(device, Notifications::Record, &second, &two), 0);
  ASSERT_TRUE(first.WaitFor(1));
  // Three reads a poll, each a size query and a read: ten polls come long
  // before a single interval of the default would end.
  mock->MockTL_ClearCallLog();
  EXPECT_TRUE(PolledWithin(60, 900ms));
  // Back to back fills the mock's call log faster than it can be read.
  ASSERT_EQ(VISION_DeviceDescriptor_SetMonitoringUpdateInterval(device, 20), 0);
  ASSERT_EQ(VISION_DeviceDescriptor_UnregisterInformationChangedCallback(nullptr, one), 0);
  mock->MockTL_ClearCallLog();
  EXPECT_TRUE(PolledWithin(1)) << "one callback left keeps the thread";
  ASSERT_EQ(VISION_DeviceDescriptor_UnregisterInformationChangedCallback(nullptr, two), 0);
  mock->MockTL_ClearCallLog();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Polls(), 0u);
  // A new thread compares with the values read before: nothing changed.
  Notifications third;
  VISION_CALLBACK_HANDLE three = nullptr;
  ASSERT_EQ(VISION_DeviceDescriptor_RegisterInformationChangedCallback(device, Notifications::Record, &third, &three), 0);
  EXPECT_TRUE(PolledWithin(12));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(third.Count(), 0u);
  ASSERT_EQ(VISION_DeviceDescriptor_UnregisterInformationChangedCallback(nullptr, three), 0);
}

TEST_F(Monitoring, ACallbackMayUnregisterItselfAndLetItsDescriptorGo) {
  for (const bool closeInterface : {false, true}) {
    ASSERT_EQ(VISION_DeviceDescriptor_SetMonitoringUpdateInterval(device, 10), 0);
    ASSERT_EQ(VISION_DeviceDescriptor_AddInformationRoleToMonitoring(device, GenTL::DEVICE_INFO_ID), 0);
    Notifications heard;
    // Closing the interface takes the descriptor's own entry: the callback's
    // share is the last, and it goes on the monitor thread.
    if (closeInterface) heard.closeFirst = itf;
    VISION_CALLBACK_HANDLE handle = nullptr;
    ASSERT_EQ(VISION_DeviceDescriptor_RegisterInformationChangedCallback(device, Notifications::RecordAndLeave, &heard,
                                                                         &handle),
              0);
    heard.self = handle;
    ASSERT_TRUE(heard.WaitFor(1)) << closeInterface;
    EXPECT_EQ(heard.unregisterCode, 0);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(heard.Count(), 1u);
    EXPECT_EQ(VISION_DeviceDescriptor_UnregisterInformationChangedCallback(nullptr, handle), 10);
    // A new role is reported afresh by the next thread.
    ASSERT_EQ(VISION_DeviceDescriptor_RemoveInformationRoleFromMonitoring(device, GenTL::DEVICE_INFO_ID),
              closeInterface ? 10 : 0);
  }
  int8_t monitored = 0;
  EXPECT_EQ(VISION_DeviceDescriptor_IsInformationRoleMonitored(device, 5, &monitored), 10);
}

}  // namespace
}  // namespace vision_test
