// The kernel driver connection and its request layer against a device served
// in this process: answers at once, short answers, failures and requests kept
// pending until completed or cancelled.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "internal_support.h"
#include "libutil/kernel_object.h"
#include "platform/device_io.h"
#include "u3v/kernel_requests.h"
#include "u3v/kernel_status.h"

namespace {

using gentl_test::LastError;

using namespace VRN_LibUtil;
using VRN_GenTL::KernelRequestLayer;

constexpr char kPath[] = "\\\\.\\gentl_kernel_object_test";
constexpr uint32_t kEcho = 1, kShort = 2, kFail = 3, kKeep = 4;

// Echo answers the input; short answers one byte less; fail fails with
// access denied; keep holds the request until the test completes it.
class TestDevice : public platform::DeviceObject {
 public:
  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    const auto& in = r->input();
    switch (r->code()) {
      case kEcho: r->complete(platform::IoStatus::Success, in); return false;
      case kShort: r->complete(platform::IoStatus::Success, {in.data(), in.size() - 1}); return false;
      case kFail: r->completeStatus(static_cast<int32_t>(0xC0000022u)); return false;
      default: {
        std::lock_guard lock(mutex);
        kept.push_back(r);
        return true;
      }
    }
  }
  bool sharesHandles() const override { return true; }
  std::mutex mutex;
  std::vector<std::shared_ptr<platform::IoRequest>> kept;
};

class KernelObject : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::registerDevice(kPath, device)); }
  void TearDown() override { platform::unregisterDevice(kPath); }
  std::shared_ptr<TestDevice> device = std::make_shared<TestDevice>();
};

TEST_F(KernelObject, OpenCloseProbeAndClosedRefusals) {
  KernelObjectWin k;
  uint32_t os = 77;
  EXPECT_EQ(k.Open("\\\\.\\gentl_no_such_device", os), Status::NoSuchDevice);
  EXPECT_EQ(os, platform::kErrorFileNotFound);
  EXPECT_FALSE(k.IsOpen());
  EXPECT_EQ(k.GetPath(), "");
  EXPECT_FALSE(k.Probe("\\\\.\\gentl_no_such_device"));
  EXPECT_TRUE(k.Probe(kPath));
  EXPECT_FALSE(k.IsOpen());  // a probe leaves it closed

  uint8_t b[4] = {};
  uint32_t size = 4, n = 0;
  IKernelObject::AsyncOpPtr op = std::make_shared<MyAsyncOp>();
  EXPECT_EQ(k.IoControl(kEcho, b, 4, b, size, os), Status::AccessDenied);
  EXPECT_EQ(k.IoControlAsync(kEcho, b, 4, b, size, op, os), Status::AccessDenied);
  EXPECT_EQ(k.WaitAsync(op, 0, n, os), Status::AccessDenied);
  EXPECT_EQ(k.CancelAsync(op, os), Status::AccessDenied);

  ASSERT_EQ(k.Open(kPath, os), Status::Success);
  EXPECT_EQ(k.GetPath(), kPath);
  EXPECT_EQ(k.Open("\\\\.\\gentl_no_such_device", os), Status::Success);  // already open: nothing happens
  EXPECT_EQ(k.GetPath(), kPath);
  k.Close();
  EXPECT_FALSE(k.IsOpen());
  EXPECT_EQ(k.GetPath(), "");
}

TEST_F(KernelObject, SynchronousRequestNeedsTheWholeLength) {
  KernelObjectWin k;
  uint32_t os = 0;
  ASSERT_EQ(k.Open(kPath, os), Status::Success);
  struct Case {
    uint32_t code;
    int32_t status;
    uint32_t os;
  } cases[] = {{kEcho, Status::Success, 0}, {kShort, Status::Unsuccessful, 0}, {kFail, Status::UnexpectedIoError, 5}};
  for (const auto& c : cases) {
    uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
    uint32_t size = 8;
    os = 99;
    EXPECT_EQ(k.IoControl(c.code, in, 8, out, size, os), c.status) << c.code;
    EXPECT_EQ(os, c.os) << c.code;
    EXPECT_EQ(size, 8u);
    if (c.code == kEcho) {
      EXPECT_EQ(std::memcmp(in, out, 8), 0);
    }
  }
}

TEST_F(KernelObject, OverlappedRequestAtOncePendingWaitAndCancel) {
  KernelObjectWin k;
  uint32_t os = 0, n = 7;
  ASSERT_EQ(k.Open(kPath, os), Status::Success);
  uint8_t in[4] = {9, 8, 7, 6}, out[4] = {};
  uint32_t size = 4;
  IKernelObject::AsyncOpPtr op;
  EXPECT_EQ(k.IoControlAsync(kEcho, in, 4, out, size, op, os), Status::Success);
  EXPECT_FALSE(op);  // no handle for a request that ended at once
  EXPECT_EQ(size, 4u);

  ASSERT_EQ(k.IoControlAsync(kKeep, in, 4, out, size, op, os), Status::Pending);
  ASSERT_TRUE(op);
  EXPECT_EQ(k.WaitAsync(op, 10, n, os), Status::IoTimeout);
  EXPECT_EQ(n, 0u);
  std::thread completer([&] {
    std::lock_guard lock(device->mutex);
    device->kept.back()->complete(platform::IoStatus::Success, std::vector<uint8_t>{1, 2, 3});
  });
  EXPECT_EQ(k.WaitAsync(op, 5000, n, os), Status::Success);
  completer.join();
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(k.ReleaseAsync(op), Status::Success);

  IKernelObject::AsyncOpPtr second;
  ASSERT_EQ(k.IoControlAsync(kKeep, in, 4, out, size, second, os), Status::Pending);
  EXPECT_EQ(k.CancelAsync(second, os), Status::Success);
  EXPECT_EQ(k.WaitAsync(second, 5000, n, os), Status::Cancelled);
  EXPECT_EQ(os, 995u);
  EXPECT_EQ(k.CancelAsync(second, os), Status::UnexpectedIoError);  // it has ended

  // A handle of another kind.
  struct Other : IKernelObject::AsyncOp {};
  auto other = std::make_shared<Other>();
  EXPECT_EQ(k.WaitAsync(other, 0, n, os), Status::InvalidParameter);
  EXPECT_EQ(k.CancelAsync(other, os), Status::InvalidParameter);
  EXPECT_EQ(k.ReleaseAsync(other), Status::InvalidParameter);
}

TEST_F(KernelObject, DroppingAPendingOperationEndsItBeforeItsEventGoes) {
  KernelObjectWin k;
  uint32_t os = 0, size = 4;
  ASSERT_EQ(k.Open(kPath, os), Status::Success);
  uint8_t in[4] = {}, out[4] = {};
  IKernelObject::AsyncOpPtr op;
  ASSERT_EQ(k.IoControlAsync(kKeep, in, 4, out, size, op, os), Status::Pending);
  op.reset();
  std::lock_guard lock(device->mutex);
  EXPECT_FALSE(device->kept.back()->complete(platform::IoStatus::Success, std::vector<uint8_t>{1}));
  EXPECT_EQ(out[0], 0);
}

TEST(KernelStatus, SystemErrorTable) {
  using namespace GenTL;
  const std::pair<uint32_t, GC_ERROR> errors[] = {
      {5, GC_ERR_ACCESS_DENIED}, {50, GC_ERR_NOT_IMPLEMENTED}, {87, GC_ERR_INVALID_PARAMETER},
      {170, GC_ERR_RESOURCE_IN_USE}, {258, GC_ERR_TIMEOUT}, {1460, GC_ERR_TIMEOUT},
      {487, GC_ERR_INVALID_ADDRESS}, {995, GC_ERR_ABORT}, {0, GC_ERR_ERROR}, {2, GC_ERR_ERROR}};
  for (auto [s, e] : errors) EXPECT_EQ(VRN_GenTL::SystemErrorToGenTLError(s), e) << s;
}


TEST_F(KernelObject, RequestLayerOpensOnDemandAndReportsItsFailures) {
  using namespace GenTL;
  KernelObjectWin k;
  int opens = 0;
  KernelRequestLayer layer(k, [&] {
    ++opens;
    uint32_t os = 0;
    return k.OpenWithAccess(kPath, platform::kGenericRead, platform::kFileShareRead, os) == 0 ? GC_ERR_SUCCESS
                                                                                           : GC_ERR_NOT_AVAILABLE;
  });
  KernelRequestLayer::AsyncOpPtr op = std::make_shared<MyAsyncOp>();
  uint32_t n = 0;
  EXPECT_EQ(layer.WaitRequest(op, 0, n), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(LastError().second, "Access denied: Driver object is not opened!");
  EXPECT_EQ(layer.CancelRequest(op), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(layer.ReleaseRequest(op), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(opens, 0);

  uint8_t in[4] = {}, out[4] = {};
  uint32_t size = 4;
  EXPECT_EQ(layer.SendRequest(kEcho, in, 4, out, size), GC_ERR_SUCCESS);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(layer.SendRequest(kEcho, in, 4, out, size), GC_ERR_SUCCESS);  // open now: no second open
  EXPECT_EQ(opens, 1);
}

TEST_F(KernelObject, RequestLayerTexts) {
  using namespace GenTL;
  KernelObjectWin k;
  uint32_t os = 0;
  ASSERT_EQ(k.Open(kPath, os), 0);
  KernelRequestLayer layer(k, [] { return GC_ERR_ERROR; });
  uint8_t in[4] = {}, out[4] = {};
  uint32_t size = 4, n = 0;
  EXPECT_EQ(layer.SendRequest(kFail, in, 4, out, size), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(LastError(), std::make_pair(GC_ERROR(GC_ERR_ACCESS_DENIED), std::string("Ioctl 3 failed! Code: c00000e9, OS-Code: 5.")));
  EXPECT_EQ(layer.SendRequest(kShort, in, 4, out, size), GC_ERR_ERROR);
  EXPECT_EQ(LastError().second, "Ioctl 2 failed! Code: c0000001, OS-Code: 0.");
  KernelRequestLayer::AsyncOpPtr op;
  EXPECT_EQ(layer.SendRequestAsync(kKeep, in, 4, out, size, op), GC_ERR_NO_DATA);
  ASSERT_TRUE(op);
  EXPECT_EQ(layer.WaitRequest(op, 1, n), GC_ERR_TIMEOUT);
  EXPECT_EQ(LastError().second, "Waiting for AsyncIoctl failed! Code: c00000b5, OS-Code: 258.");
  EXPECT_EQ(layer.CancelRequest(op), GC_ERR_SUCCESS);
  EXPECT_EQ(layer.WaitRequest(op, 1000, n), GC_ERR_ABORT);
  EXPECT_EQ(LastError().second, "Waiting for AsyncIoctl failed! Code: c0000120, OS-Code: 995.");
  EXPECT_EQ(layer.CancelRequest(op), GC_ERR_ERROR);
  EXPECT_EQ(LastError().second, "Canceling AsyncIoctl failed! Code: c00000e9, OS-Code: 1168.");
  EXPECT_EQ(layer.SendRequestAsync(kFail, in, 4, out, size, op), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(LastError().second, "AsyncIoctl 3 failed! Code: c00000e9, OS-Code: 5.");
  struct Other : IKernelObject::AsyncOp {};
  EXPECT_EQ(layer.ReleaseRequest(std::make_shared<Other>()), GC_ERR_IO);
  EXPECT_EQ(LastError().second, "Releasing AsyncIoctl handle failed! Code: c000000d.");
}

}  // namespace
