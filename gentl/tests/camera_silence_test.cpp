// A camera that answers one access with PENDING_ACK and its longest time-out
// (65,535 ms) and then says nothing more, met by each GenTL call that reaches
// it, with each close, library close and pull on another thread: the closer
// returns within moments, the call that waited ends with its code soon
// after, and the next camera opens, reads and streams. A new export that
// reaches the camera, or a new closer, gets its row here.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "silent_camera.h"

namespace gentl_test {
namespace {

// The calls that reach the camera. `waits`: the call itself waits for the
// silent camera until a closer ends it; the others must answer at once.
enum class Call {
  ReadPort, WritePort, DeviceUserName, PayloadSize, StartReadingSirm, Start, CountedEnd, Stop, HeldFrameInfo,
  EventWait, Sleep, Wake, ReaderRestart, InterfaceUserName, OpenDevice, TwoOpens,
  SaveDescription, TwoSaves, InterfaceInfo
};

const char* Name(Call c) {
  switch (c) {
    case Call::ReadPort: return "GCReadPort";
    case Call::WritePort: return "GCWritePort";
    case Call::DeviceUserName: return "DevGetInfoUserDefinedName";
    case Call::PayloadSize: return "DSGetInfoPayloadSize";
    case Call::StartReadingSirm: return "DSStartAcquisitionReadingSirm";
    case Call::Start: return "DSStartAcquisition";
    case Call::CountedEnd: return "CountedAcquisitionsOwnEnd";
    case Call::Stop: return "DSStopAcquisition";
    case Call::HeldFrameInfo: return "HeldFrameInfoBesideAStuckStop";
    case Call::EventWait: return "EventGetData";
    case Call::Sleep: return "Sleep";
    case Call::Wake: return "Wake";
    case Call::ReaderRestart: return "ReaderRestart";
    case Call::InterfaceUserName: return "IFGetDeviceInfoUserDefinedName";
    case Call::OpenDevice: return "IFOpenDevice";
    case Call::TwoOpens: return "TwoIFOpenDevices";
    case Call::SaveDescription: return "InterfaceSaveRemoteDeviceXML";
    case Call::TwoSaves: return "TwoInterfaceSaveRemoteDeviceXML";
    case Call::InterfaceInfo: return "TLGetInterfaceInfoBesideANameRead";
  }
  return "";
}

struct Row {
  Call call;
  Closer closer;
};

void PrintTo(const Row& r, std::ostream* os) { *os << Name(r.call) << "_" << Name(r.closer); }

// Every call with every closer but two pairs: a removal in order is the
// system's to serialise behind a power transition, so it cannot come while
// a sleep or wake still runs; a pull does.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (Call call : {Call::ReadPort, Call::WritePort, Call::DeviceUserName, Call::PayloadSize, Call::StartReadingSirm,
                    Call::Start, Call::CountedEnd, Call::Stop, Call::HeldFrameInfo, Call::EventWait, Call::Sleep,
                    Call::Wake, Call::ReaderRestart, Call::InterfaceUserName, Call::OpenDevice, Call::TwoOpens,
                    Call::SaveDescription, Call::TwoSaves, Call::InterfaceInfo})
    for (Closer closer : {Closer::DSClose, Closer::DevClose, Closer::TLClose, Closer::GCCloseLib,
                          Closer::SurpriseUnplug, Closer::OrderlyUnplug})
      if (!((call == Call::Sleep || call == Call::Wake) && closer == Closer::OrderlyUnplug))
        rows.push_back({call, closer});
  return rows;
}


class GentlSilentCameraCalls : public GentlSilentCamera, public testing::WithParamInterface<Row> {};

TEST_P(GentlSilentCameraCalls, TheCloserReturnsTheCallEndsTheNextCameraStreams) {
  const Row row = GetParam();
  Open("GUIDT0000001", "GUIDT0000002");
  if (HasFatalFailure()) return;
  const bool stops = row.closer != Closer::SurpriseUnplug && row.closer != Closer::OrderlyUnplug;
  // Set up the call, its silence and what it waits in.
  bool waits = true;                     // the call waits for the camera until the closer
  bool deviceCall = false;               // a stream close does not end it; the device's close does
  BUFFER_HANDLE held = nullptr;          // a frame the consumer holds
  uint64_t heldFilled = 0;
  bool8_t heldIncomplete = 1;
  size_t before = Log().size();
  switch (row.call) {
    case Call::ReadPort:
    case Call::WritePort: {
      deviceCall = true;
      const uint64_t address = row.call == Call::ReadPort ? kVendorName : kUserDefinedName;
      Silence(address);
      waiter = std::async(std::launch::async, [this, row, address] {
        char name[64] = "Renamed";
        size_t size = sizeof name;
        return row.call == Call::ReadPort ? p.GCReadPort(port, address, name, &size)
                                          : p.GCWritePort(port, address, name, &size);
      });
      ASSERT_TRUE(Arrives(row.call == Call::ReadPort ? "READMEM" : "WRITEMEM", address, before));
      break;
    }
    case Call::DeviceUserName:     // read from the camera under the device's lock
    case Call::InterfaceUserName:  // the same through the interface
      deviceCall = true;
      Silence(kUserDefinedName);
      waiter = std::async(std::launch::async, [this, row] { return UserName(row.call == Call::InterfaceUserName); });
      ASSERT_TRUE(Arrives("READMEM", kUserDefinedName, before));
      break;
    case Call::InterfaceInfo:
      // The system's question waits for the interface, which a name read
      // from the silent camera holds.
      deviceCall = true;
      Silence(kUserDefinedName);
      helper = std::async(std::launch::async, [this] { return UserName(true); });
      ASSERT_TRUE(Arrives("READMEM", kUserDefinedName, before));
      waiter = std::async(std::launch::async, [this] {
        char id[64] = {};
        size_t size = sizeof id;
        INFO_DATATYPE type = 0;
        return p.TLGetInterfaceInfo(tl, "Corlis USB3 Vision Ifc", INTERFACE_INFO_ID, &type, id, &size);
      });
      break;
    case Call::OpenDevice:
    case Call::TwoOpens:
      // An open of the open camera waits for its device, which a name read
      // from the silent camera holds; with two opens at once.
      deviceCall = true;
      Silence(kUserDefinedName);
      helper = std::async(std::launch::async, [this] { return UserName(false); });
      ASSERT_TRUE(Arrives("READMEM", kUserDefinedName, before));
      waiter = std::async(std::launch::async, [this] {
        return p.IFOpenDevice(ifc, guid_.c_str(), DEVICE_ACCESS_CONTROL, &opened[0]);
      });
      if (row.call == Call::TwoOpens) {
        second = std::async(std::launch::async, [this] {
          return p.IFOpenDevice(ifc, guid_.c_str(), DEVICE_ACCESS_CONTROL, &opened[1]);
        });
      }
      break;
    case Call::SaveDescription:
    case Call::TwoSaves: {
      // The interface's register write reads the selected camera's file;
      // a second one waits for the interface.
      deviceCall = true;
      SaveIntoTestFolder();
      Select(guid_);
      uint64_t file = 0;
      size_t size = sizeof file;
      INFO_DATATYPE type = 0;
      ASSERT_EQ(p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &file, &size), GC_ERR_SUCCESS);
      // The first save's one send meets the silence: a second save that gets
      // its turn after a device's close reads the camera's file afresh.
      Silence(file, row.call == Call::TwoSaves ? 1 : 2);
      waiter = std::async(std::launch::async, [this] { return SaveDescription(); });
      ASSERT_TRUE(Arrives("READMEM", file, before));
      if (row.call == Call::TwoSaves) second = std::async(std::launch::async, [this] { return SaveDescription(); });
      break;
    }
    case Call::PayloadSize:  // the camera's SIRM read afresh, under the stream's lock
      Silence(sirm);
      waiter = std::async(std::launch::async, [this] {
        size_t size = 0, length = sizeof size;
        INFO_DATATYPE type = 0;
        return p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &size, &length);
      });
      ASSERT_TRUE(Arrives("READMEM", sirm, before));
      break;
    case Call::StartReadingSirm:
    case Call::Start: {
      // Its first exchange (the SIRM read of its preparation), or its last
      // (switching the stream on).
      const bool first = row.call == Call::StartReadingSirm;
      Announce(4, true, kFrameBytes);
      Silence(first ? sirm : siControl);
      waiter = std::async(std::launch::async, [this] {
        return p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
      });
      ASSERT_TRUE(Arrives(first ? "READMEM" : "WRITEMEM", first ? sirm : siControl, before));
      break;
    }
    case Call::CountedEnd: {
      // Queued only once the acquisition runs, so the count's end is the
      // next SI Control write.
      Announce(4, false, kFrameBytes);
      Start(2);
      before = Log().size();
      Silence(siControl);
      for (int i = 0; i < 2; ++i) ASSERT_EQ(p.DSQueueBuffer(ds, buffers[i]), GC_ERR_SUCCESS);
      for (int i = 0; i < 2; ++i) ASSERT_NE(Next(5000), nullptr) << i;
      ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the count's end did not switch the stream off";
      waits = false;
      waiter = std::async(std::launch::async, [this] { return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT); });
      break;
    }
    case Call::Stop:
    case Call::HeldFrameInfo:
      Announce(4, true, kFrameBytes);
      Start();
      held = Next(5000);
      ASSERT_NE(held, nullptr);
      ASSERT_EQ(InfoOf(held, BUFFER_INFO_SIZE_FILLED, heldFilled), GC_ERR_SUCCESS);
      ASSERT_EQ(InfoOf(held, BUFFER_INFO_IS_INCOMPLETE, heldIncomplete), GC_ERR_SUCCESS);
      before = Log().size();
      Silence(siControl);
      (row.call == Call::Stop ? waiter : helper) =
          std::async(std::launch::async, [this] { return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT); });
      ASSERT_TRUE(Arrives("WRITEMEM", siControl, before));
      if (row.call == Call::HeldFrameInfo) {
        // What a delivered frame is never waits for the camera.
        waits = false;
        waiter = std::async(std::launch::async, [this, held, heldFilled, heldIncomplete] {
          uint64_t filled = 0;
          bool8_t incomplete = 2;
          GC_ERROR code = InfoOf(held, BUFFER_INFO_SIZE_FILLED, filled);
          if (code == GC_ERR_SUCCESS) code = InfoOf(held, BUFFER_INFO_IS_INCOMPLETE, incomplete);
          EXPECT_EQ(filled, heldFilled);
          EXPECT_EQ(incomplete, heldIncomplete);
          return code;
        });
      }
      break;
    case Call::EventWait:
      // Every frame held: the wait gets none, and the close's own stream stop
      // meets the silence, beside a register reader.
      Announce(4, true, kFrameBytes);
      Start();
      for (int i = 0; i < 4; ++i) ASSERT_NE(Next(5000), nullptr) << i;
      before = Log().size();
      Silence(siControl);
      waiter = std::async(std::launch::async, [this] {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        return p.EventGetData(event, &data, &size, GENTL_INFINITE);
      });
      reader = std::async(std::launch::async, [this] {
        GC_ERROR code = GC_ERR_SUCCESS;
        while (!stop && code == GC_ERR_SUCCESS) Vendor(port, &code);
      });
      break;
    case Call::Sleep:  // the camera told to stop sending events
      deviceCall = true;
      Silence(eiControl);
      waiter = std::async(std::launch::async, [this] {
        return GC_ERROR{u3vsim_power(camera, 0) == 0 ? GC_ERR_SUCCESS : GC_ERR_ERROR};
      });
      ASSERT_TRUE(Arrives("WRITEMEM", eiControl, before)) << "the sleep did not switch the events off";
      break;
    case Call::Wake:
      Announce(4, true, kFrameBytes);
      Start();
      ASSERT_NE(Next(5000), nullptr);
      ASSERT_EQ(u3vsim_power(camera, 0), 0);
      before = Log().size();
      Silence(siControl);
      waiter = std::async(std::launch::async, [this] {
        return GC_ERROR{u3vsim_power(camera, 1) == 0 ? GC_ERR_SUCCESS : GC_ERR_ERROR};
      });
      ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the wake did not switch the stream on";
      break;
    case Call::ReaderRestart:
      Announce(4, true, kFrameBytes);
      Start();
      ASSERT_NE(Next(5000), nullptr);
      before = Log().size();
      Silence(siControl);
      ASSERT_EQ(u3vsim_fault(camera, "stall=0x83", 1), 0);
      ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the restart did not switch the stream on";
      waiter = std::async(std::launch::async, [this] { return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT); });
      break;
  }
  if (waits) {
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "nothing waited";
    if (second.valid()) {
      EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "one open waited";
    }
  } else {
    const auto asked = Clock::now();
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "the call waited for the camera";
    RecordProperty("CallMs", static_cast<int>(MsSince(asked)));
  }
  const auto start = Clock::now();
  End(row.closer);
  const long long closed = MsSince(start);
  RecordProperty("CloserMs", static_cast<int>(closed));
  EXPECT_LT(closed, kBoundMs) << "the closer waited for the camera";
  // A register read is the device's: a stream close leaves it to the device's close.
  if (deviceCall && row.closer == Closer::DSClose) {
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    const auto devClose = Clock::now();
    EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
    dev = nullptr;
    EXPECT_LT(MsSince(devClose), kBoundMs);
  }
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the call outlasted the closer";
  RecordProperty("CallEndedMs", static_cast<int>(MsSince(start)));
  const GC_ERROR ended = waiter.get();
  EXPECT_NE(ended, GC_ERR_TIMEOUT);
  int opens = 0;
  switch (row.call) {
    case Call::OpenDevice:
    case Call::TwoOpens:
      OpenEnded(ended, opened[0], row.closer, opens);
      if (second.valid()) {
        // Ends while the first open's handle, if any, is still open.
        ASSERT_EQ(second.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
            << "the second open outlasted the closer";
        OpenEnded(second.get(), opened[1], row.closer, opens);
      }
      EXPECT_LE(opens, 1) << "the camera opened twice";
      CloseOpened();
      break;
    case Call::TwoSaves: {
      EXPECT_LT(ended, 0);
      if (stops) {
        EXPECT_EQ(ended, GC_ERR_ABORT);
      }
      ASSERT_EQ(second.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
          << "the second save outlasted the closer";
      // Ended by the close, or read from the camera once the first had gone.
      const GC_ERROR next = second.get();
      EXPECT_NE(next, GC_ERR_TIMEOUT);
      if (stops) {
        EXPECT_TRUE(next == GC_ERR_SUCCESS || next == GC_ERR_ABORT || next == GC_ERR_INVALID_HANDLE) << next;
      }
      break;
    }
    case Call::ReadPort:
    case Call::WritePort:
    case Call::DeviceUserName:
    case Call::InterfaceUserName:
    case Call::SaveDescription:
    case Call::PayloadSize:
    case Call::StartReadingSirm:
    case Call::Start:
      EXPECT_LT(ended, 0);
      if (stops) {
        EXPECT_EQ(ended, GC_ERR_ABORT);  // ended by the close
      }
      break;
    case Call::CountedEnd:
      EXPECT_EQ(ended, GC_ERR_RESOURCE_IN_USE);  // the count ended it: "Stream is not started!"
      break;
    case Call::HeldFrameInfo:
      EXPECT_EQ(ended, GC_ERR_SUCCESS);
      break;
    case Call::InterfaceInfo:
      // Answered once the read ended, or turned away by the closed system.
      EXPECT_TRUE(ended == GC_ERR_SUCCESS || ended == GC_ERR_INVALID_HANDLE) << ended;
      break;
    case Call::EventWait:
      EXPECT_LT(ended, 0);
      break;
    case Call::Stop:           // the driver's stream is stopped, whatever became of the camera's
    case Call::ReaderRestart:  // a stop beside it
    case Call::Sleep:
    case Call::Wake:
      break;
  }
  if (helper.valid()) {
    ASSERT_EQ(helper.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "the stuck stop outlasted the closer";
    EXPECT_NE(helper.get(), GC_ERR_TIMEOUT);
  }
  stop = true;
  if (reader.valid()) {
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "the register reader outlasted the closer";
  }
  // A close that stops the stream tells the camera so.
  if (stops && (row.call == Call::EventWait || row.call == Call::Wake)) {
    char line[64];
    std::snprintf(line, sizeof line, "WRITEMEM %llx 4 ", static_cast<unsigned long long>(siControl));
    const std::string log = Log();
    EXPECT_NE(log.find(line, before <= log.size() ? before : 0), std::string::npos)
        << "no stream stop reached the camera";
  }
  if (!stops) {
    // Every later read of the pulled camera fails at once.
    const auto again = Clock::now();
    GC_ERROR code = GC_ERR_SUCCESS;
    Vendor(port, &code);
    EXPECT_LT(code, 0);
    EXPECT_LT(MsSince(again), 1000);
  }
  NextCameraStreams(row.closer);
  if (camera > 0 && (row.call == Call::InterfaceUserName || row.call == Call::OpenDevice ||
                     row.call == Call::TwoOpens || row.call == Call::SaveDescription || row.call == Call::TwoSaves ||
                     row.call == Call::InterfaceInfo))
    OwnCameraOpensAndReads();
  if (row.call == Call::SaveDescription || row.call == Call::TwoSaves) {
    Select(otherGuid_);  // the camera open now
    EXPECT_EQ(SaveDescription(), GC_ERR_SUCCESS) << "a later save failed";
  }
}

// A close with the stream running, of a camera that answers: the camera's
// stream is off afterwards (SI Control bit 0), also with a register reader
// beside the close.
struct AnsweredClose {
  Closer closer;
  bool reader;
};

void PrintTo(const AnsweredClose& c, std::ostream* os) { *os << Name(c.closer) << (c.reader ? "BesideAReader" : ""); }

class GentlClosesWhileStreaming : public GentlSilentCamera, public testing::WithParamInterface<AnsweredClose> {};

TEST_P(GentlClosesWhileStreaming, TheCamerasStreamIsSwitchedOff) {
  const AnsweredClose c = GetParam();
  Open("GUIDS0000001", "GUIDS0000002");
  if (HasFatalFailure()) return;
  Announce(4, true, kFrameBytes);
  Start();
  ASSERT_NE(Next(5000), nullptr);
  if (c.reader) {
    reader = std::async(std::launch::async, [this] {
      GC_ERROR code = GC_ERR_SUCCESS;
      while (!stop && code == GC_ERR_SUCCESS) Vendor(port, &code);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto start = Clock::now();
  End(c.closer);
  EXPECT_LT(MsSince(start), kBoundMs);
  stop = true;
  if (reader.valid()) {
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  }
  if (c.closer == Closer::GCCloseLib) {
    ASSERT_EQ(OpenInterface(p, &tl, &ifc), GC_ERR_SUCCESS);
  } else {
    ASSERT_EQ(p.IFUpdateDeviceList(ifc, nullptr, 0), GC_ERR_SUCCESS);
  }
  if (!dev) {
    ASSERT_EQ(p.IFOpenDevice(ifc, guid_.c_str(), DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
  uint32_t value = 1;
  size_t size = sizeof value;
  ASSERT_EQ(p.GCReadPort(port, siControl, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(value & 1, 0u) << "the camera streams on";
  NextCameraStreams(Closer::DevClose);  // the library and interface are open again
}

// A device's close refuses the camera's registers only while it runs: the
// interface still reads a closed camera's name and saves its description
// file, after a close with the stream running too.
TEST_F(GentlSilentCamera, AClosedCamerasNameAndFileStillReadThroughItsInterface) {
  Open("GUIDN0000001", "GUIDN0000002");
  if (HasFatalFailure()) return;
  SaveIntoTestFolder();
  Announce(4, true, kFrameBytes);
  Start();
  ASSERT_NE(Next(5000), nullptr);
  EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  ds = dev = nullptr;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(UserName(true), GC_ERR_SUCCESS) << round;
    Select(guid_);
    EXPECT_EQ(SaveDescription(), GC_ERR_SUCCESS) << round;
    // Opened and closed once more, without a stream.
    OwnCameraOpensAndReads();
  }
}

INSTANTIATE_TEST_SUITE_P(Closes, GentlClosesWhileStreaming,
                         testing::Values(AnsweredClose{Closer::DSClose, false}, AnsweredClose{Closer::DevClose, false},
                                         AnsweredClose{Closer::GCCloseLib, false},
                                         AnsweredClose{Closer::DevClose, true}),
                         [](const testing::TestParamInfo<AnsweredClose>& info) {
                           return std::string(Name(info.param.closer)) + (info.param.reader ? "BesideAReader" : "");
                         });

INSTANTIATE_TEST_SUITE_P(Rows, GentlSilentCameraCalls, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(Name(info.param.call)) + "_" + Name(info.param.closer);
                         });

}  // namespace
}  // namespace gentl_test
