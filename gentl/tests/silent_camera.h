#pragma once
// Two simulated cameras, the test's one opened down to its stream, and what a
// test needs to make that camera fall silent at one address: it answers the
// access with PENDING_ACK and its longest time-out (65,535 ms) and then says
// nothing more. The closers that end what waits for it, and the checks that
// the camera and the other one open and stream afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "opened_stream.h"
#include "producer_loader.h"
#include "u3vsim.h"

namespace gentl_test {

// Asked: 1 s. Asserted with room for a loaded machine, far below the 131 s
// a silent camera would hold a call.
constexpr long long kBoundMs = 3000;
constexpr uint32_t kFrameBytes = 256 * 64;
constexpr uint64_t kVendorName = 0x004, kUserDefinedName = 0x184;
// The interface's registers that select a device and save its camera's description file.
constexpr uint64_t kDeviceSelector = 0x0F8, kSaveRemoteDeviceXML = 0x2D0;

enum class Closer { DSClose, DevClose, TLClose, GCCloseLib, SurpriseUnplug, OrderlyUnplug };

inline const char* Name(Closer c) {
  switch (c) {
    case Closer::DSClose: return "DSClose";
    case Closer::DevClose: return "DevClose";
    case Closer::TLClose: return "TLClose";
    case Closer::GCCloseLib: return "GCCloseLib";
    case Closer::SurpriseUnplug: return "SurpriseUnplug";
    case Closer::OrderlyUnplug: return "OrderlyUnplug";
  }
  return "";
}

// Two cameras plugged; the test's one open down to its stream.
class GentlSilentCamera : public testing::Test, public OpenedStream {
 protected:
  void TearDown() override {
    stop = true;
    if (reader.valid()) reader.wait();
    if (waiter.valid()) waiter.wait();
    if (second.valid()) second.wait();
    if (helper.valid()) helper.wait();
    CloseAll();
    if (other > 0) u3vsim_unplug(other, 1);
    if (savedProfile) setenv("USERPROFILE", savedProfile->c_str(), 1);
    if (profileSet && !savedProfile) unsetenv("USERPROFILE");
  }
  // Description files are saved into the test's own folder.
  void SaveIntoTestFolder() {
    if (const char* profile = std::getenv("USERPROFILE")) savedProfile = profile;
    profileSet = setenv("USERPROFILE", p.folder.c_str(), 1) == 0;
  }
  // The interface's device selector on that camera.
  void Select(const std::string& guid) {
    uint32_t index = 0;
    for (char id[64] = {}; index < 2; ++index) {
      size_t size = sizeof id;
      ASSERT_EQ(p.IFGetDeviceID(ifc, index, id, &size), GC_ERR_SUCCESS);
      if (guid == id) break;
    }
    size_t size = sizeof index;
    ASSERT_EQ(p.GCWritePort(ifc, kDeviceSelector, &index, &size), GC_ERR_SUCCESS);
  }
  GC_ERROR SaveDescription() {
    uint32_t one = 1;
    size_t length = sizeof one;
    return p.GCWritePort(ifc, kSaveRemoteDeviceXML, &one, &length);
  }
  void Open(const char* guid, const char* otherGuid, const std::string& more = "") {
    camera = u3vsim_plug(
        (std::string("guid=") + guid + ";vendor=Acme;width=256;height=64;link=0;rate=200" + more).c_str());
    ASSERT_GT(camera, 0);
    other = u3vsim_plug((std::string("guid=") + otherGuid + ";vendor=Bolt;width=256;height=64;link=0;rate=200").c_str());
    ASSERT_GT(other, 0);
    guid_ = guid;
    otherGuid_ = otherGuid;
    ASSERT_EQ(OpenInterface(p, &tl, &ifc), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(ifc, guid, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevOpenDataStream(dev, (std::string(guid) + "_Stream").c_str(), &ds), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    sirm = Read64(Read64(0x1D8) + 0x20);  // the SIRM's address from the SBRM
    siControl = sirm + 0x04;
    eiControl = Read64(Read64(0x1D8) + 0x2C);  // the EIRM's address from the SBRM; EI Control first
  }
  uint64_t Read64(uint64_t address) {
    uint64_t value = 0;
    size_t size = sizeof value;
    EXPECT_EQ(p.GCReadPort(port, address, &value, &size), GC_ERR_SUCCESS) << address;
    return value;
  }
  std::string Vendor(PORT_HANDLE from, GC_ERROR* code) {
    char name[64] = {};
    size_t size = sizeof name;
    *code = p.GCReadPort(from, kVendorName, name, &size);
    return name;
  }
  std::string Log() {
    std::string text(u3vsim_log(camera, nullptr, 0) + 1, '\0');
    text.resize(u3vsim_log(camera, text.data(), text.size()));
    return text;
  }
  // Whether within 5 s the camera got an access of that kind ("READMEM",
  // "WRITEMEM") at that address after the log's first `before` bytes.
  bool Arrives(const char* kind, uint64_t address, size_t before) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %llx ", kind, static_cast<unsigned long long>(address));
    for (int i = 0; i < 500; ++i) {
      const std::string log = Log();
      // From the first new byte; from the start only once the log dropped its older half.
      if (log.find(line, before <= log.size() ? before : 0) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The camera's user-defined name, asked of the device or of the interface.
  GC_ERROR UserName(bool throughInterface) {
    char name[64] = {};
    size_t size = sizeof name;
    INFO_DATATYPE type = 0;
    return throughInterface
               ? p.IFGetDeviceInfo(ifc, guid_.c_str(), DEVICE_INFO_USER_DEFINED_NAME, &type, name, &size)
               : p.DevGetInfo(dev, DEVICE_INFO_USER_DEFINED_NAME, &type, name, &size);
  }
  // Both sends of the next access covering the address meet the silence
  // (or as many sends as asked).
  void Silence(uint64_t address, int sends = 2) {
    char fault[64];
    std::snprintf(fault, sizeof fault, "pending_silence_at=0x%llx", static_cast<unsigned long long>(address));
    ASSERT_EQ(u3vsim_fault(camera, fault, sends), 0);
    if (address == siControl) siControlSilent = true;
  }
  void Start(uint64_t count = GENTL_INFINITE) {
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, count), GC_ERR_SUCCESS);
  }
  // A counted acquisition of two frames ends, and its switch-off of the
  // camera's stream meets the silence (that many sends of it). Queued only
  // once the acquisition runs, so the count's end is the next SI Control
  // write. The consumer holds both frames; the last one is given back.
  void CountEndsAtTheSilence(int sends, BUFFER_HANDLE* last = nullptr) {
    Announce(4, false, kFrameBytes);
    Start(2);
    const size_t before = Log().size();
    Silence(siControl, sends);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(p.DSQueueBuffer(ds, buffers[i]), GC_ERR_SUCCESS);
    BUFFER_HANDLE frame = nullptr;
    for (int i = 0; i < 2; ++i) ASSERT_NE(frame = Next(5000), nullptr) << i;
    if (last) *last = frame;
    ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the count's end did not switch the stream off";
  }
  template <typename T>
  GC_ERROR InfoOf(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, T& value) {
    size_t size = sizeof value;
    INFO_DATATYPE type = 0;
    return p.DSGetBufferInfo(ds, buffer, command, &type, &value, &size);
  }
  // Closes or pulls what the test holds; the handles that go are cleared.
  void End(Closer closer) {
    switch (closer) {
      case Closer::DSClose: {
        // The close writes the switch-off still owed: a camera silent there
        // leaves it unanswered, and the close answers that it ended it.
        const GC_ERROR code = p.DSClose(ds);
        if (code != GC_ERR_SUCCESS || !siControlSilent) {
          EXPECT_EQ(code, siControlSilent ? GC_ERR_ABORT : GC_ERR_SUCCESS) << p.LastError().second;
        }
        ds = nullptr;
        break;
      }
      case Closer::DevClose:
        EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
        ds = dev = nullptr;
        break;
      case Closer::TLClose:
        EXPECT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
        ds = dev = tl = nullptr;
        break;
      case Closer::GCCloseLib:
        EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
        ds = dev = tl = nullptr;
        break;
      case Closer::SurpriseUnplug:
      case Closer::OrderlyUnplug:
        EXPECT_EQ(u3vsim_unplug(camera, closer == Closer::SurpriseUnplug), 0);
        camera = 0;
        break;
    }
  }
  // An open of the open camera beside a close ends refused as a second open,
  // or as one of a closed interface; only while the interface stays
  // open may it open the camera the close freed. Its handle is valid, or it
  // was never handed out. The opens that succeeded are counted and left
  // open: the camera is opened twice only if both are open at once.
  void OpenEnded(GC_ERROR code, DEV_HANDLE handle, Closer closer, int& opens) {
    const bool interfaceStays = closer != Closer::TLClose && closer != Closer::GCCloseLib;
    if (code == GC_ERR_SUCCESS && interfaceStays) {
      ++opens;
      PORT_HANDLE own = nullptr;
      EXPECT_EQ(p.DevGetPort(handle, &own), GC_ERR_SUCCESS);
    } else {
      EXPECT_TRUE(code == GC_ERR_RESOURCE_IN_USE || code == GC_ERR_ABORT || code == GC_ERR_INVALID_HANDLE) << code;
      EXPECT_EQ(handle, nullptr) << "a handle was handed out";
    }
  }
  // Closes what the opens beside the close got.
  void CloseOpened() {
    for (DEV_HANDLE& handle : opened) {
      if (handle) {
        EXPECT_EQ(p.DevClose(handle), GC_ERR_SUCCESS);
      }
      handle = nullptr;
    }
  }
  // A camera opens for control and its vendor's name reads.
  void OpensAndReads(const std::string& guid, const char* vendor, DEV_HANDLE& device) {
    ASSERT_EQ(p.IFOpenDevice(ifc, guid.c_str(), DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    PORT_HANDLE opened = nullptr;
    ASSERT_EQ(p.DevGetPort(device, &opened), GC_ERR_SUCCESS);
    GC_ERROR code = GC_ERR_ERROR;
    EXPECT_EQ(Vendor(opened, &code), vendor);
    EXPECT_EQ(code, GC_ERR_SUCCESS);
  }
  // The test's own camera opens again and reads: no device of it was left open.
  void OwnCameraOpensAndReads() {
    DEV_HANDLE own = nullptr;
    OpensAndReads(guid_, "Acme", own);
    if (own) {
      EXPECT_EQ(p.DevClose(own), GC_ERR_SUCCESS);
    }
  }
  // What a library or system close took is opened again, down to the interface.
  void ReopenInterfaceAfter(std::optional<Closer> closer) {
    if (closer == Closer::GCCloseLib) {
      ASSERT_EQ(OpenInterface(p, &tl, &ifc), GC_ERR_SUCCESS);
    } else if (closer == Closer::TLClose) {
      ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
      ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
      ASSERT_EQ(p.TLOpenInterface(tl, "Corlis USB3 Vision Ifc", &ifc), GC_ERR_SUCCESS);
    }
  }
  // The other camera opens, reads and delivers a frame.
  void NextCameraStreams(Closer closer) {
    ReopenInterfaceAfter(closer);
    if (HasFatalFailure()) return;
    ASSERT_EQ(p.IFUpdateDeviceList(ifc, nullptr, 0), GC_ERR_SUCCESS);
    OpensAndStreams(otherGuid_, "Bolt");
  }
  // The test's stream and device are closed (their close may fail once the
  // camera is pulled); then that camera opens, reads its vendor's name and
  // delivers a frame into buffers of its payload size. It stays open.
  void OpensAndStreams(const std::string& guid, const char* vendor) {
    if (ds) p.DSClose(ds);
    if (dev) p.DevClose(dev);
    ds = dev = nullptr;
    memory.clear();
    buffers.clear();
    OpensAndReads(guid, vendor, dev);
    if (HasFatalFailure()) return;
    ASSERT_EQ(p.DevOpenDataStream(dev, (guid + "_Stream").c_str(), &ds), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    Announce(4, true, PayloadSize());
    Start();
    EXPECT_NE(Next(5000), nullptr) << guid << " delivers no frame";
    EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }
  size_t PayloadSize() {
    size_t payload = 0, size = sizeof payload;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
    return payload;
  }

  int other = 0;
  std::string guid_, otherGuid_;
  PORT_HANDLE port = nullptr;
  uint64_t sirm = 0, siControl = 0, eiControl = 0;
  bool siControlSilent = false;  // the camera was told to fall silent at SI Control
  std::atomic<bool> stop{false};
  std::future<GC_ERROR> waiter, second, helper;
  DEV_HANDLE opened[2] = {};  // what the opens beside the close got
  std::optional<std::string> savedProfile;
  bool profileSet = false;
  std::future<void> reader;
};

}  // namespace gentl_test
