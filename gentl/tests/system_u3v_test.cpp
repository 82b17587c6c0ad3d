// The system bound to the USB3 Vision kernel driver: TLOpen opens the driver's
// control device and checks its version, with the real driver module and with
// a control device of the test's own that answers a chosen version.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/device_io.h"
#include "platform/installed_drivers.h"
#include "producer_loader.h"
#include "u3vsim.h"

namespace gentl_test {
namespace {

constexpr char kControl[] = "\\\\.\\TAVREN_u3vcore";

// Answers the version request with `version`, or fails it when `fail` is set.
class ControlDevice : public platform::DeviceObject {
 public:
  explicit ControlDevice(uint32_t v, bool f = false) : version(v), fail(f) {}
  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    if (fail || r->code() != 0x22200C || r->input().size() != 12) {
      r->completeStatus(static_cast<int32_t>(0xC000000Du));
      return false;
    }
    std::vector<uint8_t> record = r->input();
    std::memset(record.data(), 0, 4);
    std::memcpy(record.data() + 4, &version, 4);
    r->complete(platform::IoStatus::Success, record);
    return false;
  }
  bool sharesHandles() const override { return true; }
  void close(uint64_t) override { ++closes; }
  uint32_t version;
  bool fail;
  int closes = 0;
};

std::string DriverVersion(Producer& p, TL_HANDLE tl) {
  char text[32] = {};
  size_t size = sizeof text;
  EXPECT_EQ(p.GCReadPort(tl, 0x424, text, &size), GC_ERR_SUCCESS);
  return text;
}

TEST(GentlKernelSystem, WithoutTheDriverTLOpenSucceedsAndTheVersionReadsNa) {
  Producer p;
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  TL_HANDLE tl = nullptr;
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  EXPECT_EQ(DriverVersion(p, tl), "n.a.");
  EXPECT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

struct VersionCase {
  uint32_t version;
  bool fail;
  GC_ERROR code;
  const char* shown;  // DriverVersion, or the last error's text
};

TEST(GentlKernelSystem, DriverVersionIsCheckedAgainstTheMinimum) {
  const VersionCase cases[] = {
      {0x01030000, false, GC_ERR_SUCCESS, "1.3.0.0"},
      {0x01040003, false, GC_ERR_SUCCESS, "1.4.3.0"},
      {0x0102FFFF, false, GC_ERR_NOT_AVAILABLE,
       "The driver  '\\\\.\\TAVREN_u3vcore' with version 1.2.65535.0 is not compatible. Minimum required driver "
       "version: 1.3.0!"},
      {0x01040003, true, GC_ERR_NOT_AVAILABLE,
       "The driver  '\\\\.\\TAVREN_u3vcore' with version 0.0.0.0 is not compatible. Minimum required driver "
       "version: 1.3.0!"},
  };
  for (const auto& c : cases) {
    auto device = std::make_shared<ControlDevice>(c.version, c.fail);
    ASSERT_TRUE(platform::registerDevice(kControl, device));
    {
      Producer p;
      ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
      TL_HANDLE tl = nullptr;
      EXPECT_EQ(p.TLOpen(&tl), c.code) << std::hex << c.version;
      if (c.code == GC_ERR_SUCCESS) {
        EXPECT_EQ(DriverVersion(p, tl), c.shown);
        EXPECT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
        EXPECT_EQ(device->closes, 0);  // the connection stays open with the system
      } else {
        EXPECT_EQ(p.LastError(), std::make_pair(c.code, std::string(c.shown)));
        EXPECT_EQ(device->closes, 1);  // a rejected driver is closed again
      }
      EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
    }
    platform::unregisterDevice(kControl);
  }
}

TEST(GentlKernelSystem, TheDriverModuleReportsItsVersion) {
  const int camera = u3vsim_plug("link=0");
  ASSERT_GT(camera, 0);
  {
    Producer p;
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    TL_HANDLE tl = nullptr;
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    EXPECT_EQ(DriverVersion(p, tl), "1.4.3.0");
    EXPECT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  }
  EXPECT_EQ(u3vsim_unplug(camera, 1), 0);
  platform::unloadInstalledDrivers();
}

}  // namespace
}  // namespace gentl_test
