// The USB3 Vision interface, its device modules and their remote ports, driven
// through the GenTL exports against the driver module with simulated cameras.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/device_io.h"
#include "platform/installed_drivers.h"
#include "platform/testkit/hostile_files.h"
#include "producer_loader.h"
#include "u3vsim.h"

namespace gentl_test {
namespace {

constexpr uint64_t kDeviceCount = 0xF4, kDeviceSelector = 0xF8, kDeviceType = 0xFC, kDeviceID = 0x100,
                   kDeviceVendorName = 0x140, kDeviceAccessStatus = 0x1C0, kDeviceSerialNumber = 0x1C4;

// One producer with its system and interface open and the device list updated.
struct Session {
  Producer p;
  TL_HANDLE tl = nullptr;
  IF_HANDLE ifc = nullptr;

  Session() {
    EXPECT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    EXPECT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(p.TLOpenInterface(tl, "Corlis USB3 Vision Ifc", &ifc), GC_ERR_SUCCESS);
    Update();
  }
  ~Session() {
    p.TLClose(tl);
    p.GCCloseLib();
  }
  bool8_t Update() {
    bool8_t changed = 7;
    EXPECT_EQ(p.IFUpdateDeviceList(ifc, &changed, 0), GC_ERR_SUCCESS);
    return changed;
  }
  std::vector<std::string> Ids() {
    uint32_t count = 0;
    EXPECT_EQ(p.IFGetNumDevices(ifc, &count), GC_ERR_SUCCESS);
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; ++i) {
      char id[64] = {};
      size_t size = sizeof id;
      EXPECT_EQ(p.IFGetDeviceID(ifc, i, id, &size), GC_ERR_SUCCESS);
      ids.push_back(id);
    }
    return ids;
  }
  std::string Text(void* port, uint64_t address, size_t length) {
    std::string text(length, '\0');
    size_t size = length;
    EXPECT_EQ(p.GCReadPort(port, address, text.data(), &size), GC_ERR_SUCCESS) << std::hex << address;
    return text.c_str();
  }
  uint32_t Word(void* port, uint64_t address) {
    uint32_t value = 0;
    size_t size = 4;
    EXPECT_EQ(p.GCReadPort(port, address, &value, &size), GC_ERR_SUCCESS) << std::hex << address;
    return value;
  }
  GC_ERROR WriteWord(void* port, uint64_t address, uint32_t value) {
    size_t size = 4;
    return p.GCWritePort(port, address, &value, &size);
  }
  std::string DeviceInfo(const std::string& id, DEVICE_INFO_CMD command) {
    char text[256] = {};
    size_t size = sizeof text;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.IFGetDeviceInfo(ifc, id.c_str(), command, &type, text, &size), GC_ERR_SUCCESS);
    return text;
  }
  int32_t AccessStatus(const std::string& id) {
    int32_t status = -1;
    size_t size = sizeof status;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.IFGetDeviceInfo(ifc, id.c_str(), DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
    return status;
  }
};

class GentlU3vDevices : public testing::Test {
 protected:
  void TearDown() override {
    for (int camera : cameras)
      if (camera > 0) u3vsim_unplug(camera, 1);
    platform::unloadInstalledDrivers();
  }
  int Plug(const std::string& guid, const std::string& more = "") {
    const int camera = u3vsim_plug(("link=0;guid=" + guid + more).c_str());
    EXPECT_GT(camera, 0);
    cameras.push_back(camera);
    return camera;
  }
  void Unplug(int camera) {
    EXPECT_EQ(u3vsim_unplug(camera, 1), 0);
    for (int& c : cameras)
      if (c == camera) c = 0;
  }
  std::vector<int> cameras;
};

TEST_F(GentlU3vDevices, ThreeCamerasListInPlugOrderWithTheirIdentity) {
  const std::vector<std::string> guids = {"GUIDA0000001", "GUIDB0000002", "GUIDC0000003"};
  for (auto& guid : guids) Plug(guid, ";serial=S-" + guid);
  Session s;
  EXPECT_EQ(s.Ids(), guids);
  EXPECT_EQ(s.Word(s.ifc, kDeviceCount), 3u);
  bool8_t changed = 7;
  EXPECT_EQ(s.p.TLUpdateInterfaceList(s.tl, &changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(s.Update(), 0);

  char text[64] = {};
  size_t size = sizeof text;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(s.p.IFGetInfo(s.ifc, INTERFACE_INFO_DISPLAYNAME, &type, text, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(text, "Corlis USB3 Vision");
  EXPECT_EQ(size, 19u);
  size = sizeof text;
  EXPECT_EQ(s.p.IFGetInfo(s.ifc, 77, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(size, 0u);

  for (auto& guid : guids) {
    EXPECT_EQ(s.DeviceInfo(guid, DEVICE_INFO_DISPLAYNAME), "Tavren U3V-4030M (" + guid + ")");
    EXPECT_EQ(s.DeviceInfo(guid, DEVICE_INFO_TLTYPE), "U3V");
    EXPECT_EQ(s.DeviceInfo(guid, DEVICE_INFO_SERIAL_NUMBER), "S-" + guid);
    EXPECT_EQ(s.AccessStatus(guid), DEVICE_ACCESS_STATUS_READWRITE);
  }
  // The selector describes the chosen camera; one past the end empties the registers.
  ASSERT_EQ(s.WriteWord(s.ifc, kDeviceSelector, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(s.Text(s.ifc, kDeviceID, 64), guids[1]);
  EXPECT_EQ(s.Text(s.ifc, kDeviceVendorName, 64), "Tavren");
  EXPECT_EQ(s.Text(s.ifc, kDeviceSerialNumber, 64), "S-" + guids[1]);
  EXPECT_EQ(s.Word(s.ifc, kDeviceType), 4u);
  EXPECT_EQ(s.Word(s.ifc, kDeviceAccessStatus), 1u);
  ASSERT_EQ(s.WriteWord(s.ifc, kDeviceSelector, 3), GC_ERR_SUCCESS);
  EXPECT_EQ(s.Text(s.ifc, kDeviceID, 64), "");
  EXPECT_EQ(s.Word(s.ifc, kDeviceType), 0u);
}

TEST_F(GentlU3vDevices, OpenFlagsAndAccess) {
  Plug("GUIDA0000001");
  Session s;
  DEV_HANDLE dev = nullptr;
  EXPECT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", 1, &dev), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(s.p.LastError().second, "Open flags 1 is invalid!");
  EXPECT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", 5, &dev), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(s.p.LastError().second, "Open flags 5 is out of bounds!");
  EXPECT_EQ(dev, nullptr);

  // Another producer holds the camera with control access.
  Session other;
  DEV_HANDLE holder = nullptr;
  ASSERT_EQ(other.p.IFOpenDevice(other.ifc, "GUIDA0000001", DEVICE_ACCESS_CONTROL, &holder), GC_ERR_SUCCESS);
  EXPECT_EQ(s.AccessStatus("GUIDA0000001"), DEVICE_ACCESS_STATUS_READONLY);
  EXPECT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(s.p.LastError().second,
            "Control access is not available on the remote device! Possible remote device access: 2.");
  EXPECT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_ACCESS_DENIED);
  ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_READONLY, &dev), GC_ERR_SUCCESS);
  int32_t status = 0;
  size_t size = sizeof status;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(s.p.DevGetInfo(dev, DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(status, DEVICE_ACCESS_STATUS_OPEN_READONLY);
  EXPECT_EQ(s.Word(dev, 0x284), 6u);  // DeviceAccessStatus

  uint64_t frequency = 0;
  size = sizeof frequency;
  ASSERT_EQ(s.p.DevGetInfo(dev, DEVICE_INFO_TIMESTAMP_FREQUENCY, &type, &frequency, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(frequency, 1000000000u);
  EXPECT_EQ(type, INFO_DATATYPE_UINT64);
  size = 4;
  EXPECT_EQ(s.p.DevGetInfo(dev, DEVICE_INFO_TIMESTAMP_FREQUENCY, &type, &frequency, &size), GC_ERR_BUFFER_TOO_SMALL);
  size = 16;
  EXPECT_EQ(s.p.DevGetInfo(dev, 1000, &type, &frequency, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(size, 0u);

  // The device's own registers refuse writes on a read-only open.
  EXPECT_EQ(s.WriteWord(dev, 0x4AC, 1), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(s.p.DevClose(dev), GC_ERR_SUCCESS);
  EXPECT_EQ(other.p.DevClose(holder), GC_ERR_SUCCESS);
  EXPECT_EQ(s.AccessStatus("GUIDA0000001"), DEVICE_ACCESS_STATUS_READWRITE);
  // Free again: control access is granted and reported as 5.
  ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  EXPECT_EQ(s.Word(dev, 0x284), 5u);
  EXPECT_EQ(other.AccessStatus("GUIDA0000001"), DEVICE_ACCESS_STATUS_READONLY);
  EXPECT_EQ(s.p.DevClose(dev), GC_ERR_SUCCESS);
}

TEST_F(GentlU3vDevices, RemotePort) {
  Plug("GUIDA0000001", ";vendor=Acme Optics");
  Session s;
  DEV_HANDLE dev = nullptr;
  ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_READONLY, &dev), GC_ERR_SUCCESS);
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(s.p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
  ASSERT_NE(port, nullptr);

  struct InfoCase {
    PORT_INFO_CMD command;
    const char* text;
  } infos[] = {{PORT_INFO_ID, "GUIDA0000001"}, {PORT_INFO_VENDOR, "Acme Optics"}, {PORT_INFO_MODEL, "Device"},
               {PORT_INFO_TLTYPE, "U3V"},      {PORT_INFO_MODULE, "TLDevice"},     {PORT_INFO_PORTNAME, "Device"}};
  for (const auto& c : infos) {
    char text[64] = {};
    size_t size = sizeof text;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(s.p.GCGetPortInfo(port, c.command, &type, text, &size), GC_ERR_SUCCESS) << c.command;
    EXPECT_STREQ(text, c.text);
  }
  bool8_t flag = 1;
  size_t size = sizeof flag;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(s.p.GCGetPortInfo(port, PORT_INFO_ACCESS_NI, &type, &flag, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(flag, 0);

  // The manufacturer name of the camera's bootstrap registers.
  EXPECT_EQ(s.Text(port, 0x4, 64), "Acme Optics");
  char byte = 0;
  size = 0;
  EXPECT_EQ(s.p.GCReadPort(port, 0x4, &byte, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(s.p.LastError().second, "Data buffer size is 0!");
  size = size_t{0x100000000};
  EXPECT_EQ(s.p.GCReadPort(port, 0x4, &byte, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(s.p.LastError().second, "Data buffer size is too large (Maximum: UINT32_MAX)!");
  uint32_t word = 0;
  size = 4;
  EXPECT_EQ(s.p.GCWritePort(port, 0x400000, &word, &size), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(s.p.LastError().second, "Port write access denied!");

  // URLs: a size query, then one byte short.
  size_t needed = 0;
  ASSERT_EQ(s.p.GCGetPortURL(port, nullptr, &needed), GC_ERR_SUCCESS);
  ASSERT_GT(needed, 2u);
  std::vector<char> urls(needed);
  size = needed - 1;
  EXPECT_EQ(s.p.GCGetPortURL(port, urls.data(), &size), GC_ERR_ERROR);
  EXPECT_EQ(s.p.LastError().second, "Could not retrieve port URLs! Code: -1001.");
  uint32_t count = 0;
  ASSERT_EQ(s.p.GCGetNumPortURLs(port, &count), GC_ERR_SUCCESS);
  ASSERT_GT(count, 0u);
  int32_t scheme = -1;
  size = sizeof scheme;
  EXPECT_EQ(s.p.GCGetPortURLInfo(port, count, URL_INFO_SCHEME, &type, &scheme, &size), GC_ERR_ERROR);

  // The port's handle lives while the device is open, and a new one comes with the next open.
  ASSERT_EQ(s.p.DevClose(dev), GC_ERR_SUCCESS);
  size = 4;
  EXPECT_EQ(s.p.GCReadPort(port, 0x4, &word, &size), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  PORT_HANDLE again = nullptr;
  ASSERT_EQ(s.p.DevGetPort(dev, &again), GC_ERR_SUCCESS);
  EXPECT_NE(again, port);
  // Read-write now: the camera's user data takes a write and reads it back.
  word = 0x5A5AA5A5;
  size = 4;
  ASSERT_EQ(s.p.GCWritePort(again, 0x400000, &word, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(s.Word(again, 0x400000), 0x5A5AA5A5u);
  EXPECT_EQ(s.p.DevClose(dev), GC_ERR_SUCCESS);
}

TEST_F(GentlU3vDevices, AnUnpluggedOpenCameraStaysUsableUntilItsClose) {
  Plug("GUIDA0000001");
  const int second = Plug("GUIDB0000002");
  Session s;
  DEV_HANDLE dev = nullptr;
  ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDB0000002", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  Unplug(second);
  EXPECT_EQ(s.Update(), 1);
  EXPECT_EQ(s.Ids(), std::vector<std::string>{"GUIDA0000001"});
  EXPECT_EQ(s.Word(s.ifc, kDeviceCount), 1u);
  // The handle still answers what does not need the camera.
  char text[64] = {};
  size_t size = sizeof text;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(s.p.DevGetInfo(dev, DEVICE_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(text, "GUIDB0000002");
  EXPECT_EQ(s.Update(), 0);

  // Plugged again it has a new device number: a new, visible module.
  Plug("GUIDB0000002");
  EXPECT_EQ(s.Update(), 1);
  EXPECT_EQ(s.Ids(), (std::vector<std::string>{"GUIDA0000001", "GUIDB0000002"}));
  DEV_HANDLE fresh = nullptr;
  ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDB0000002", DEVICE_ACCESS_CONTROL, &fresh), GC_ERR_SUCCESS);
  EXPECT_NE(fresh, dev);
  // The old module's close cannot reach its camera any more, but it closes.
  EXPECT_EQ(s.p.DevClose(dev), GC_ERR_NOT_AVAILABLE);
  size = sizeof text;
  EXPECT_EQ(s.p.DevGetInfo(dev, DEVICE_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(s.Update(), 1);  // the closed lost module leaves the full list
  EXPECT_EQ(s.Ids(), (std::vector<std::string>{"GUIDA0000001", "GUIDB0000002"}));
  EXPECT_EQ(s.p.DevClose(fresh), GC_ERR_SUCCESS);
}

TEST_F(GentlU3vDevices, SimulatedDiscoveryMissMakesAFreshModule) {
  Plug("GUIDA0000001");
  Session s;
  DEV_HANDLE dev = nullptr;
  ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  ASSERT_EQ(s.WriteWord(dev, 0x4AC, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(s.Word(dev, 0x4AC), 0u);
  // Open: it becomes lost and a second, visible module stands for the camera.
  EXPECT_EQ(s.Update(), 1);
  EXPECT_EQ(s.Ids(), std::vector<std::string>{"GUIDA0000001"});
  EXPECT_EQ(s.p.DevClose(dev), GC_ERR_SUCCESS);
  EXPECT_EQ(s.Update(), 0);
  ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  EXPECT_EQ(s.p.DevClose(dev), GC_ERR_SUCCESS);
}

TEST_F(GentlU3vDevices, SavingTheCamerasDescriptionFile) {
  Plug("GUIDA0000001");
  const auto home = std::filesystem::temp_directory_path() / ("gentl_home_" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const char* saved = std::getenv("USERPROFILE");
  const std::string previous = saved ? saved : "";
  setenv("USERPROFILE", home.c_str(), 1);
  {
    Session s;
    DEV_HANDLE dev = nullptr;
    ASSERT_EQ(s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    PORT_HANDLE port = nullptr;
    ASSERT_EQ(s.p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
    // What the camera's first URL names, read through the remote port.
    INFO_DATATYPE type = 0;
    char name[256] = {};
    size_t size = sizeof name;
    ASSERT_EQ(s.p.GCGetPortURLInfo(port, 0, URL_INFO_FILENAME, &type, name, &size), GC_ERR_SUCCESS);
    uint64_t address = 0, length = 0;
    size = 8;
    ASSERT_EQ(s.p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size), GC_ERR_SUCCESS);
    size = 8;
    ASSERT_EQ(s.p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, &type, &length, &size), GC_ERR_SUCCESS);
    std::vector<char> expected(length);
    size = length;
    ASSERT_EQ(s.p.GCReadPort(port, address, expected.data(), &size), GC_ERR_SUCCESS);
    const auto file = home / name;

    ASSERT_EQ(s.WriteWord(dev, 0x3E4, 2), GC_ERR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(s.WriteWord(dev, 0x3E4, 1), GC_ERR_SUCCESS);
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written, expected);
    std::filesystem::remove(file);
    // The interface's register saves the selected camera's file too.
    ASSERT_EQ(s.WriteWord(s.ifc, 0x2D0, 1), GC_ERR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(s.p.DevClose(dev), GC_ERR_SUCCESS);
  }
  if (saved)
    setenv("USERPROFILE", previous.c_str(), 1);
  else
    unsetenv("USERPROFILE");
  std::filesystem::remove_all(home);
}

// The description's size is the camera's word: one that names 4 GiB (and
// holds 20 kB) is refused at once, nothing allocated for it and no file
// made; before, the save zero-filled 4 GiB first. In a child with 1 GiB of
// address space to spare.
TEST_F(GentlU3vDevices, ADescriptionSizeNoDescriptionHasIsRefusedBeforeItIsAllocated) {
  const auto home = std::filesystem::temp_directory_path() / ("gentl_claim_" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  const auto run = platform::testkit::runInChild([&] {
    if (!platform::testkit::limitAddressSpace(std::uint64_t{1} << 30) || setenv("USERPROFILE", home.c_str(), 1) != 0)
      return false;
    Plug("GUIDA0000001", ";xml_size=4294967295");
    Session s;
    DEV_HANDLE dev = nullptr;
    if (s.p.IFOpenDevice(s.ifc, "GUIDA0000001", DEVICE_ACCESS_CONTROL, &dev) != GC_ERR_SUCCESS) return false;
    const bool refused = s.WriteWord(dev, 0x3E4, 1) != GC_ERR_SUCCESS;
    return refused && std::filesystem::is_empty(home) && s.p.DevClose(dev) == GC_ERR_SUCCESS;
  });
  EXPECT_TRUE(run.answered()) << platform::testkit::describe(run);
  std::filesystem::remove_all(home);
}

TEST_F(GentlU3vDevices, WithoutCamerasTheInterfaceListsNone) {
  Session s;
  EXPECT_TRUE(s.Ids().empty());
  EXPECT_EQ(s.Word(s.ifc, kDeviceCount), 0u);
  EXPECT_EQ(s.Text(s.ifc, kDeviceID, 64), "");
  // Closing the interface closes the control connection; reopened, it lists again.
  ASSERT_EQ(s.p.IFClose(s.ifc), GC_ERR_SUCCESS);
  Plug("GUIDA0000001");
  ASSERT_EQ(s.p.TLOpenInterface(s.tl, "Corlis USB3 Vision Ifc", &s.ifc), GC_ERR_SUCCESS);
  EXPECT_EQ(s.Update(), 1);
  EXPECT_EQ(s.Ids(), std::vector<std::string>{"GUIDA0000001"});
}

}  // namespace
}  // namespace gentl_test

namespace gentl_test {
namespace {

// Runs `body` on its own thread; a run that does not end in time ends the
// program, so a deadlock fails instead of hanging the suite.
template <typename Body>
void WithinSeconds(int seconds, Body body) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread worker([&] {
    body();
    done.set_value();
  });
  if (finished.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock";
    std::fprintf(stderr, "deadlock: no end within %d s\n", seconds);
    std::_Exit(1);
  }
  worker.join();
}

TEST_F(GentlU3vDevices, AccessQueriesAndDeviceClosesRunBesideASystemClose) {
  Plug("GUIDA0000001");
  Plug("GUIDB0000002");
  Session s;
  WithinSeconds(60, [&] {
    std::atomic<bool> stop{false};
    // The system handle as last opened: the loop below replaces it while the threads use it.
    std::atomic<TL_HANDLE> tl{s.tl};
    // Access questions ask the driver under the interface's and the device's locks.
    std::thread asker([&] {
      while (!stop) {
        IF_HANDLE ifc = nullptr;
        if (s.p.TLOpenInterface(tl.load(), "Corlis USB3 Vision Ifc", &ifc) != GC_ERR_SUCCESS) continue;
        s.p.IFUpdateDeviceList(ifc, nullptr, 0);
        int32_t status = 0;
        size_t size = sizeof status;
        INFO_DATATYPE type = 0;
        s.p.IFGetDeviceInfo(ifc, "GUIDA0000001", DEVICE_INFO_ACCESS_STATUS, &type, &status, &size);
      }
    });
    // Two devices of one interface open and close on their own threads.
    std::thread opener([&] {
      while (!stop) {
        IF_HANDLE ifc = nullptr;
        if (s.p.TLOpenInterface(tl.load(), "Corlis USB3 Vision Ifc", &ifc) != GC_ERR_SUCCESS) continue;
        DEV_HANDLE dev = nullptr;
        if (s.p.IFOpenDevice(ifc, "GUIDB0000002", DEVICE_ACCESS_READONLY, &dev) == GC_ERR_SUCCESS) s.p.DevClose(dev);
      }
    });
    for (int i = 0; i < 100; ++i) {
      s.p.TLClose(s.tl);
      TL_HANDLE opened = nullptr;
      ASSERT_EQ(s.p.TLOpen(&opened), GC_ERR_SUCCESS);
      s.tl = opened;
      tl = opened;
      s.p.TLUpdateInterfaceList(s.tl, nullptr, 0);
    }
    stop = true;
    asker.join();
    opener.join();
  });
}

}  // namespace
}  // namespace gentl_test

namespace gentl_test {
namespace {

// A control device whose camera count grows by one between every size and
// list request, as if cameras kept arriving.
class ArrivingCameras : public platform::DeviceObject {
 public:
  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    std::vector<uint8_t> record = r->input();
    if (r->code() == 0x22200C) {  // driver version 1.4.3
      const uint32_t version = 0x01040003;
      std::memcpy(record.data() + 4, &version, 4);
    } else {
      uint32_t capacity = 0;
      std::memcpy(&capacity, record.data() + 4, 4);
      const uint32_t count = ++answers;
      std::memcpy(record.data() + 8, &count, 4);
    }
    r->complete(platform::IoStatus::Success, record);
    return false;
  }
  bool sharesHandles() const override { return true; }
  uint32_t answers = 0;
};

TEST(GentlU3vInterface, CamerasArrivingDuringEveryListingEndAfterFiveAttempts) {
  auto device = std::make_shared<ArrivingCameras>();
  ASSERT_TRUE(platform::registerDevice("\\\\.\\TAVREN_u3vcore", device));
  {
    Producer p;
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    TL_HANDLE tl = nullptr;
    IF_HANDLE ifc = nullptr;
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpenInterface(tl, "Corlis USB3 Vision Ifc", &ifc), GC_ERR_SUCCESS);
    bool8_t changed = 7;
    EXPECT_EQ(p.IFUpdateDeviceList(ifc, &changed, 0), GC_ERR_CUSTOM_ID);
    EXPECT_EQ(p.LastError().second, "Querying camera list from core failed! Did 5 iterations.");
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(device->answers, 10u);  // a size and a list request per attempt
    EXPECT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  }
  platform::unregisterDevice("\\\\.\\TAVREN_u3vcore");
}

}  // namespace
}  // namespace gentl_test
