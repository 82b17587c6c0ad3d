// A GenTL consumer over the producer's exports when the camera misbehaves: a
// camera pulled with its device and stream open, a stream knocked out of step,
// an acknowledge that never comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/installed_drivers.h"
#include "opened_stream.h"
#include "producer_loader.h"
#include "sim_frames.h"
#include "u3vsim.h"

namespace gentl_test {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One camera opened down to its data stream through the exports.
class GentlCameraFaults : public testing::Test, public OpenedStream {
 protected:
  void TearDown() override {
    if (ds) p.DSClose(ds);
    if (dev) p.DevClose(dev);
    if (tl) p.TLClose(tl);
    p.GCCloseLib();
    if (camera > 0) u3vsim_unplug(camera, 1);
    platform::unloadInstalledDrivers();
  }
  void Open(const std::string& profile, const char* guid) {
    camera = u3vsim_plug(profile.c_str());
    ASSERT_GT(camera, 0) << profile;
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpenInterface(tl, "Corlis USB3 Vision Ifc", &ifc), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFUpdateDeviceList(ifc, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(ifc, guid, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevOpenDataStream(dev, (std::string(guid) + "_Stream").c_str(), &ds), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  }
  void Announce(size_t n, size_t bytes) { OpenedStream::Announce(n, true, bytes); }
  // The next new-buffer event: its buffer, or null with the code.
  BUFFER_HANDLE Next(uint64_t timeoutMs, GC_ERROR* code = nullptr) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    const GC_ERROR r = p.EventGetData(event, &data, &size, timeoutMs);
    if (code) *code = r;
    return r == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;
  }
  template <typename T>
  T Info(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
    T value{};
    size_t size = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetBufferInfo(ds, buffer, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
    return value;
  }

  EVENT_HANDLE event = nullptr;
};

constexpr uint32_t kSmall = 256 * 64;

// After the camera is pulled, in order or not, a wait that was pending ends,
// and every later stream request fails at once with that same code: nothing
// hands back the caller's own bytes as an event, so a consumer cannot spin.
class GentlCameraRemoved : public GentlCameraFaults, public testing::WithParamInterface<int> {};

TEST_P(GentlCameraRemoved, StreamRequestsFailAtOnce) {
  Open("guid=GUIDR0000001;width=256;height=64;link=0;first_block=0;rate=200", "GUIDR0000001");
  Announce(4, kSmall);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  BUFFER_HANDLE first = Next(3000);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(p.DSQueueBuffer(ds, first), GC_ERR_SUCCESS);
  // Every buffer gets held by the consumer, so the next wait stays pending.
  for (int i = 0; i < 4; ++i) ASSERT_NE(Next(3000), nullptr) << i;
  auto pending = std::async(std::launch::async, [&] {
    GC_ERROR code = GC_ERR_SUCCESS;
    EXPECT_EQ(Next(10000, &code), nullptr);
    return code;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(u3vsim_unplug(camera, GetParam()), 0);
  camera = 0;
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const GC_ERROR ended = pending.get();
  EXPECT_LT(ended, 0);
  EXPECT_NE(ended, GC_ERR_TIMEOUT);
  for (int round = 0; round < 20; ++round) {
    auto start = Clock::now();
    GC_ERROR code = GC_ERR_SUCCESS;
    EXPECT_EQ(Next(2000, &code), nullptr) << round;
    EXPECT_EQ(code, ended) << round;
    EXPECT_LT(MsSince(start), 100) << round;
    start = Clock::now();
    EXPECT_EQ(p.DSQueueBuffer(ds, buffers[round % 4]), ended) << round;
    EXPECT_LT(MsSince(start), 100) << round;
  }
  (void)p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
  const auto start = Clock::now();
  EXPECT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), ended);
  EXPECT_LT(MsSince(start), 100);
}

INSTANTIATE_TEST_SUITE_P(SurpriseOrOrderly, GentlCameraRemoved, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param ? "Surprise" : "Orderly");
                         });

}  // namespace
}  // namespace gentl_test
