// A camera that answers one access with PENDING_ACK and its longest time-out
// (65,535 ms) and then says nothing more, met by each GenTL call that reaches
// it, with each close, library close and pull on another thread: the closer
// returns within moments, the call that waited ends with its code soon
// after, and the next camera opens, reads and streams. A new export that
// reaches the camera, or a new closer, gets its row here.

#include <gtest/gtest.h>

#include <algorithm>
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
  ReadPort, WritePort, DeviceUserName, PayloadSize, StartReadingSirm, Start, StartAfterACountedEnd, CountedEnd, Stop,
  HeldFrameInfo,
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
    case Call::StartAfterACountedEnd: return "DSStartAcquisitionSwitchingTheCountedEndOff";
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
                    Call::Start, Call::StartAfterACountedEnd, Call::CountedEnd, Call::Stop, Call::HeldFrameInfo, Call::EventWait, Call::Sleep,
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
    case Call::StartAfterACountedEnd:
      // The count's end switches the stream off, and so does the next
      // start's preparation in its place: both sends meet the silence.
      ASSERT_NO_FATAL_FAILURE(CountEndsAtTheSilence(2));
      before = Log().size();
      waiter = std::async(std::launch::async, [this] {
        return p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
      });
      ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the start did not switch the stream off first";
      break;
    case Call::CountedEnd: {
      ASSERT_NO_FATAL_FAILURE(CountEndsAtTheSilence(2));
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
    case Call::StartAfterACountedEnd:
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
// beside the close, or beside a stop that waits for the camera's answer to
// its switch-off (it comes after 0.3 s): the close ends that wait and writes
// the switch-off itself.
enum class Beside { Nothing, Reader, Stop };

struct AnsweredClose {
  Closer closer;
  Beside beside;
};

const char* Name(Beside b) {
  switch (b) {
    case Beside::Nothing: return "";
    case Beside::Reader: return "BesideAReader";
    case Beside::Stop: return "BesideASlowStop";
  }
  return "";
}

void PrintTo(const AnsweredClose& c, std::ostream* os) { *os << Name(c.closer) << Name(c.beside); }

class GentlClosesWhileStreaming : public GentlSilentCamera, public testing::WithParamInterface<AnsweredClose> {};

TEST_P(GentlClosesWhileStreaming, TheCamerasStreamIsSwitchedOff) {
  const AnsweredClose c = GetParam();
  Open("GUIDS0000001", "GUIDS0000002");
  if (HasFatalFailure()) return;
  Announce(4, true, kFrameBytes);
  Start();
  ASSERT_NE(Next(5000), nullptr);
  if (c.beside == Beside::Reader) {
    reader = std::async(std::launch::async, [this] {
      GC_ERROR code = GC_ERR_SUCCESS;
      while (!stop && code == GC_ERR_SUCCESS) Vendor(port, &code);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (c.beside == Beside::Stop) {
    const size_t before = Log().size();
    ASSERT_EQ(u3vsim_fault(camera, "pending_ack=600", 1), 0);
    waiter = std::async(std::launch::async, [this] { return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT); });
    ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the stop sent no switch-off";
  }
  const auto start = Clock::now();
  End(c.closer);
  EXPECT_LT(MsSince(start), kBoundMs);
  stop = true;
  if (reader.valid()) {
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  }
  if (waiter.valid()) {
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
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

// A close of a grabbing stream on a camera fallen silent: its stop's
// switch-off and the switch-off still owed after it share the close's one
// bound of 500 ms for the camera, so the close ends within it, not within
// one bound per step. Once the camera answers again it opens and streams.
class GentlSilentCameraCloseBound : public GentlSilentCamera, public testing::WithParamInterface<Closer> {};

TEST_P(GentlSilentCameraCloseBound, TheCloseEndsWithinOneBound) {
  constexpr long long kCloseBoundMs = 500, kSlackMs = 200;
  Open("GUIDB0000001", "GUIDB0000002");
  if (HasFatalFailure()) return;
  Announce(4, true, kFrameBytes);
  Start();
  ASSERT_NE(Next(5000), nullptr);
  const size_t before = Log().size();
  Silence(siControl, 100);
  const auto start = Clock::now();
  End(GetParam());
  EXPECT_LT(MsSince(start), kCloseBoundMs + kSlackMs);
  EXPECT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the close sent no switch-off";
  // The camera answers again: its silence moves to an address nothing reads.
  ASSERT_EQ(u3vsim_fault(camera, "pending_silence_at=0xFFFFFF00", 1), 0);
  siControlSilent = false;
  OpensAndStreams(guid_, "Acme");
}

INSTANTIATE_TEST_SUITE_P(Closers, GentlSilentCameraCloseBound, testing::Values(Closer::DSClose, Closer::DevClose),
                         [](const testing::TestParamInfo<Closer>& info) { return std::string(Name(info.param)); });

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

// The driver's own work on the camera, which asks for more time (PENDING_ACK)
// and then says nothing: the end of a counted acquisition switching the
// stream off, a stream reader's restart switching it on again, an event
// reader's restart switching the events on again, a wake switching the
// stream on. Beside it any stream call or closer answers within the bound,
// with what the stream's state asks; no buffer call writes to the camera.
// Afterwards every buffer is handed back once, and the same camera and the
// other one open and stream.
enum class Own { CountedEnd, ReaderRestart, EventRestart, Wake };
enum class Caller {
  QueueBuffer, FlushQueue, RevokeBuffer, StopAcquisition, StartAcquisition, GetInfo, PayloadSize, DSClose, DevClose,
  TLClose, GCCloseLib
};

const char* Name(Own o) {
  switch (o) {
    case Own::CountedEnd: return "CountedEnd";
    case Own::ReaderRestart: return "ReaderRestart";
    case Own::EventRestart: return "EventRestart";
    case Own::Wake: return "Wake";
  }
  return "";
}

// The closer a closing caller is, or none.
std::optional<Closer> CloserOf(Caller c) {
  switch (c) {
    case Caller::DSClose: return Closer::DSClose;
    case Caller::DevClose: return Closer::DevClose;
    case Caller::TLClose: return Closer::TLClose;
    case Caller::GCCloseLib: return Closer::GCCloseLib;
    default: return std::nullopt;
  }
}

const char* Name(Caller c) {
  if (const std::optional<Closer> closer = CloserOf(c)) return Name(*closer);
  switch (c) {
    case Caller::QueueBuffer: return "DSQueueBuffer";
    case Caller::FlushQueue: return "DSFlushQueue";
    case Caller::RevokeBuffer: return "DSRevokeBuffer";
    case Caller::StopAcquisition: return "DSStopAcquisition";
    case Caller::StartAcquisition: return "DSStartAcquisition";
    case Caller::GetInfo: return "DSGetInfo";
    case Caller::PayloadSize: return "DSGetInfoPayloadSize";
    default: return "";
  }
}

struct OwnRow {
  Own own;
  Caller caller;
};

void PrintTo(const OwnRow& r, std::ostream* os) { *os << Name(r.own) << "_" << Name(r.caller); }

class GentlOwnWorkBesideCalls : public GentlSilentCamera, public testing::WithParamInterface<OwnRow> {
 protected:
  // Until the stream is closed: each buffer once, with the memory it was announced with.
  void RevokeEachOnce(std::vector<bool>& revoked) {
    for (size_t i = 0; i < buffers.size(); ++i) {
      if (revoked[i]) continue;
      void* back = nullptr;
      void* user = nullptr;
      EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[i], &back, &user), GC_ERR_SUCCESS) << i;
      EXPECT_EQ(back, memory[i].data()) << i;
      EXPECT_NE(p.DSRevokeBuffer(ds, buffers[i], &back, &user), GC_ERR_SUCCESS) << i << " handed back twice";
      revoked[i] = true;
    }
  }
  // Four new buffers on the stream (opened again where the closer closed it), and a frame.
  void SameCameraStreams(std::optional<Closer> closer) {
    ReopenInterfaceAfter(closer);
    if (HasFatalFailure()) return;
    if (!dev) {
      ASSERT_EQ(p.IFUpdateDeviceList(ifc, nullptr, 0), GC_ERR_SUCCESS);
      const auto opening = Clock::now();
      OpensAndReads(guid_, "Acme", dev);
      if (HasFatalFailure()) return;
      EXPECT_LT(MsSince(opening), kBoundMs) << "the next open waited for the camera";
      ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
    }
    if (!ds) {
      ASSERT_EQ(p.DevOpenDataStream(dev, (guid_ + "_Stream").c_str(), &ds), GC_ERR_SUCCESS);
      ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
    }
    const size_t first = buffers.size();
    Announce(4, true, kFrameBytes);
    const auto asked = Clock::now();
    Start();
    EXPECT_LT(MsSince(asked), kBoundMs) << "the start waited for the camera";
    BUFFER_HANDLE frame = Next(5000);
    EXPECT_NE(frame, nullptr) << "the camera streams no more";
    EXPECT_GE(IndexOf(frame), first) << "a frame in a buffer handed back";
    EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }
};

TEST_P(GentlOwnWorkBesideCalls, TheCallAnswersAndTheCameraStreamsAfterwards) {
  const OwnRow row = GetParam();
  Open("GUIDW0000001", "GUIDW0000002");
  if (HasFatalFailure()) return;
  size_t before = 0;
  bool grabbing = false;
  BUFFER_HANDLE last = nullptr;  // the frame a grab loop queues back last
  switch (row.own) {
    case Own::CountedEnd:
      ASSERT_NO_FATAL_FAILURE(CountEndsAtTheSilence(1, &last));
      break;
    case Own::ReaderRestart:
    case Own::Wake:
      Announce(3, true, kFrameBytes);
      Announce(1, false, kFrameBytes);
      Start();
      ASSERT_NE(last = Next(5000), nullptr);
      ASSERT_EQ(p.DSQueueBuffer(ds, last), GC_ERR_SUCCESS);
      if (row.own == Own::Wake) {
        ASSERT_EQ(u3vsim_power(camera, 0), 0);
      }
      before = Log().size();
      Silence(siControl, 1);
      if (row.own == Own::Wake) {
        helper = std::async(std::launch::async, [this]() -> GC_ERROR {
          return GC_ERROR{u3vsim_power(camera, 1) == 0 ? GC_ERR_SUCCESS : GC_ERR_ERROR};
        });
      } else {
        ASSERT_EQ(u3vsim_fault(camera, "stall=0x83", 1), 0);
      }
      ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the stream was not switched on again";
      grabbing = true;
      break;
    case Own::EventRestart:
      Announce(3, true, kFrameBytes);
      Announce(1, false, kFrameBytes);
      before = Log().size();
      Silence(eiControl, 1);
      ASSERT_EQ(u3vsim_fault(camera, "stall=0x82", 1), 0);        // the event pipe's next transfer
      ASSERT_EQ(u3vsim_event(camera, 0x9000, nullptr, 0), 0);     // ends one, so the next is submitted
      ASSERT_TRUE(Arrives("WRITEMEM", eiControl, before)) << "no restart switched the events on";
      break;
  }
  std::vector<bool> revoked(buffers.size(), false);
  const std::optional<Closer> closer = CloserOf(row.caller);
  const size_t siWrites = Log().size();
  const auto asked = Clock::now();
  switch (row.caller) {
    case Caller::QueueBuffer:
      waiter = std::async(std::launch::async, [this, row, last]() -> GC_ERROR {
        return p.DSQueueBuffer(ds, row.own == Own::CountedEnd ? last : buffers[3]);
      });
      break;
    case Caller::FlushQueue:
      waiter = std::async(std::launch::async, [this]() -> GC_ERROR { return p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD); });
      break;
    case Caller::RevokeBuffer:
      waiter = std::async(std::launch::async, [this, grabbing]() -> GC_ERROR {
        void* back = nullptr;
        const GC_ERROR code = p.DSRevokeBuffer(ds, buffers[3], &back, nullptr);
        if (code == GC_ERR_SUCCESS) {
          EXPECT_EQ(back, memory[3].data());
        }
        return code == (grabbing ? GC_ERR_BUSY : GC_ERR_SUCCESS) ? GC_ERR_SUCCESS : code;
      });
      if (!grabbing) revoked[3] = true;
      break;
    case Caller::StopAcquisition:
      waiter = std::async(std::launch::async, [this, grabbing]() -> GC_ERROR {
        const GC_ERROR code = p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
        return code == (grabbing ? GC_ERR_SUCCESS : GC_ERR_RESOURCE_IN_USE) ? GC_ERR_SUCCESS : code;
      });
      break;
    case Caller::StartAcquisition:
      waiter = std::async(std::launch::async, [this, grabbing]() -> GC_ERROR {
        if (!grabbing && p.DSQueueBuffer(ds, buffers[3]) != GC_ERR_SUCCESS) return GC_ERR_ERROR;
        const GC_ERROR code = p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
        return code == (grabbing ? GC_ERR_RESOURCE_IN_USE : GC_ERR_SUCCESS) ? GC_ERR_SUCCESS : code;
      });
      break;
    case Caller::GetInfo:
      waiter = std::async(std::launch::async, [this, grabbing]() -> GC_ERROR {
        bool8_t value = 2;
        size_t size = sizeof value;
        INFO_DATATYPE type = 0;
        const GC_ERROR code = p.DSGetInfo(ds, STREAM_INFO_IS_GRABBING, &type, &value, &size);
        EXPECT_EQ(value, grabbing ? 1 : 0);
        return code;
      });
      break;
    case Caller::PayloadSize:
      // The camera's SIRM read afresh. A running stream's switch-on is left
      // to finish: beside it the read is turned away busy.
      waiter = std::async(std::launch::async, [this, grabbing]() -> GC_ERROR {
        size_t size = 0, length = sizeof size;
        INFO_DATATYPE type = 0;
        const GC_ERROR code = p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &size, &length);
        if (code == GC_ERR_SUCCESS) {
          EXPECT_EQ(size, kFrameBytes);
        }
        const bool busy = code == GC_ERR_ERROR && p.LastError().second.find("80000011") != std::string::npos;
        return grabbing && busy ? GC_ERR_SUCCESS : code;
      });
      break;
    default:
      waiter = std::async(std::launch::async, [this, closer]() -> GC_ERROR {
        End(*closer);
        return GC_ERR_SUCCESS;
      });
      break;
  }
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the call waited for the camera";
  RecordProperty("CallMs", static_cast<int>(MsSince(asked)));
  EXPECT_EQ(waiter.get(), GC_ERR_SUCCESS);
  if (row.caller == Caller::QueueBuffer || row.caller == Caller::FlushQueue || row.caller == Caller::RevokeBuffer) {
    const std::string log = Log();
    EXPECT_EQ(log.find("WRITEMEM", siWrites <= log.size() ? siWrites : 0), std::string::npos)
        << "a buffer call wrote to the camera";
  }
  if (row.caller == Caller::StartAcquisition && !grabbing) {
    EXPECT_NE(Next(5000), nullptr) << "the start delivers no frame";
    grabbing = true;
  }
  if (closer) {
    // The close handed every buffer back: nothing writes into them any more.
    for (auto& bytes : memory) std::fill(bytes.begin(), bytes.end(), uint8_t{0xA5});
  } else {
    if (grabbing && row.caller != Caller::StopAcquisition) {
      EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    RevokeEachOnce(revoked);
  }
  if (helper.valid()) {
    ASSERT_EQ(helper.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "the wake outlived the stop or close";
    EXPECT_EQ(helper.get(), GC_ERR_SUCCESS);
  }
  const size_t handedBack = memory.size();
  SameCameraStreams(closer);
  if (closer) {
    for (size_t i = 0; i < handedBack; ++i)
      EXPECT_TRUE(std::all_of(memory[i].begin(), memory[i].end(), [](uint8_t b) { return b == 0xA5; }))
          << "buffer " << i << " written after the close handed it back";
  }
  NextCameraStreams(Closer::DSClose);  // the library and interface are open again
}

std::vector<OwnRow> OwnRows() {
  std::vector<OwnRow> rows;
  for (Own own : {Own::CountedEnd, Own::ReaderRestart, Own::EventRestart, Own::Wake})
    for (Caller caller : {Caller::QueueBuffer, Caller::FlushQueue, Caller::RevokeBuffer, Caller::StopAcquisition,
                          Caller::StartAcquisition, Caller::GetInfo, Caller::PayloadSize, Caller::DSClose,
                          Caller::DevClose, Caller::TLClose, Caller::GCCloseLib})
      rows.push_back({own, caller});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Callers, GentlOwnWorkBesideCalls, testing::ValuesIn(OwnRows()),
                         [](const testing::TestParamInfo<OwnRow>& info) {
                           return std::string(Name(info.param.own)) + "_" + Name(info.param.caller);
                         });

// A grab loop's end: the count ends, and its switch-off of the camera's
// stream meets a camera that asks for more time and then says nothing, for
// the switch-off and the write after it. The loop queues back its last
// frame, flushes and revokes a buffer, one after another; beside them a stop
// and two stream questions. Each answers within the bound: none of them
// waits for the camera (a buffer call switched the stream off itself and
// held the stream for the 131 s both sends took).
TEST_F(GentlSilentCamera, AGrabLoopsEndAnswersBesideASilentSwitchOff) {
  Open("GUIDQ0000001", "GUIDQ0000002");
  if (HasFatalFailure()) return;
  BUFFER_HANDLE last = nullptr;
  ASSERT_NO_FATAL_FAILURE(CountEndsAtTheSilence(2, &last));
  const auto asked = Clock::now();
  waiter = std::async(std::launch::async, [this] { return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT); });
  second = std::async(std::launch::async, [this]() -> GC_ERROR {
    GC_ERROR code = GC_ERR_SUCCESS;
    for (int command : {STREAM_INFO_IS_GRABBING, STREAM_INFO_NUM_DELIVERED}) {
      uint64_t value = 0;
      size_t size = sizeof value;
      INFO_DATATYPE type = 0;
      if (code == GC_ERR_SUCCESS) code = p.DSGetInfo(ds, command, &type, &value, &size);
    }
    return code;
  });
  EXPECT_EQ(p.DSQueueBuffer(ds, last), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  void* back = nullptr;
  EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[3], &back, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(back, memory[3].data());
  EXPECT_LT(MsSince(asked), kBoundMs) << "the buffer calls waited for the camera";
  for (auto* call : {&waiter, &second})
    ASSERT_EQ(call->wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "a call beside them waited";
  RecordProperty("CallsMs", static_cast<int>(MsSince(asked)));
  EXPECT_EQ(waiter.get(), GC_ERR_RESOURCE_IN_USE);  // the count ended it: "Stream is not started!"
  EXPECT_EQ(second.get(), GC_ERR_SUCCESS);
  const auto closing = Clock::now();
  EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  ds = dev = nullptr;
  EXPECT_LT(MsSince(closing), kBoundMs);
  OwnCameraOpensAndReads();  // its stream's switch still meets the second silent send
  NextCameraStreams(Closer::DevClose);
}

// Back-to-back counted grabs on a camera that answers, but asks for more
// time (PENDING_ACK) when the count's end switches its stream off: each next
// start comes while that switch-off waits for the camera, and answers 0 (its
// preparation failed on the camera's delay, -1011 or -1001, after 0.4 s to
// 0.8 s). The long delay is shown in a few grabs: each one waits out the
// camera's half of it.
struct SlowSwitchOff {
  uint16_t pendingMs;
  int grabs;
};

void PrintTo(const SlowSwitchOff& s, std::ostream* os) { *os << s.pendingMs << "ms_" << s.grabs; }

class GentlSlowSwitchOff : public GentlSilentCamera, public testing::WithParamInterface<SlowSwitchOff> {};

TEST_P(GentlSlowSwitchOff, EveryNextCountedStartAnswers) {
  const SlowSwitchOff slow = GetParam();
  Open("GUIDP0000001", "GUIDP0000002");
  if (HasFatalFailure()) return;
  Announce(4, false, kFrameBytes);
  char fault[32];
  std::snprintf(fault, sizeof fault, "pending_ack=%u", static_cast<unsigned>(slow.pendingMs));
  for (int grab = 0; grab < slow.grabs; ++grab) {
    SCOPED_TRACE(grab);
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS) << p.LastError().second;
    // Queued only once the acquisition runs, so the count's end is the next access: the slow one.
    ASSERT_EQ(u3vsim_fault(camera, fault, 1), 0);
    const size_t before = Log().size();
    for (int i = 0; i < 2; ++i) ASSERT_EQ(p.DSQueueBuffer(ds, buffers[(grab % 2) * 2 + i]), GC_ERR_SUCCESS);
    for (int i = 0; i < 2; ++i) ASSERT_NE(Next(5000), nullptr) << i;
    ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the count's end did not switch the stream off";
  }
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS) << p.LastError().second;
  ASSERT_EQ(p.DSQueueBuffer(ds, buffers[0]), GC_ERR_SUCCESS);
  EXPECT_NE(Next(5000), nullptr) << "the camera streams no more";
}

// A stop whose switch-off of the camera's stream the camera refuses, or
// leaves unanswered (no answer to either send): the stop does its own part
// (the stream stops, no frame comes, every buffer comes back) and answers the
// failure; the switch-off stays owed and is written by the next read of the
// stream's registers (a start's preparation, the payload size) or by a close,
// which leaves the camera's stream off. A close whose own switch-off goes
// unanswered ends within its bound, answers that and frees everything; the
// next opener's start writes it. A second stop finds nothing to stop, and the
// camera streams again.
enum class Untaken { Refused, Unanswered };
enum class Then { SecondStop, PayloadSize, Start, DSClose, DevClose, DSCloseUnanswered, DevCloseUnanswered };

struct UntakenRow {
  Untaken fault;
  Then then;
};

const char* Name(Untaken u) { return u == Untaken::Refused ? "Refused" : "Unanswered"; }

const char* Name(Then n) {
  switch (n) {
    case Then::SecondStop: return "SecondDSStopAcquisition";
    case Then::PayloadSize: return "DSGetInfoPayloadSize";
    case Then::Start: return "DSStartAcquisition";
    case Then::DSClose: return "DSCloseThenStart";
    case Then::DevClose: return "DevCloseThenStart";
    case Then::DSCloseUnanswered: return "DSCloseUnansweredThenStart";
    case Then::DevCloseUnanswered: return "DevCloseUnansweredThenStart";
  }
  return "";
}

void PrintTo(const UntakenRow& r, std::ostream* os) { *os << Name(r.fault) << "_" << Name(r.then); }

// What the camera and the stream say of the camera's stream switch.
class GentlStreamSwitch : public GentlSilentCamera {
 protected:
  uint32_t SiControlOfTheCamera() { return static_cast<uint32_t>(Read64(siControl)); }
  // The device and its stream opened again after a close took them.
  void ReopenStream() {
    ASSERT_EQ(p.IFUpdateDeviceList(ifc, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(ifc, guid_.c_str(), DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
    OpenStream(guid_);
  }
  // Whether, after the log's first `from` bytes, SI Control is written before the SIRM is read.
  bool SwitchedOffBeforeTheSirmRead(size_t from) {
    char write[64], read[64];
    std::snprintf(write, sizeof write, "WRITEMEM %llx ", static_cast<unsigned long long>(siControl));
    std::snprintf(read, sizeof read, "READMEM %llx ", static_cast<unsigned long long>(sirm));
    const std::string log = Log();
    const size_t written = log.find(write, from), readAt = log.find(read, from);
    return written != std::string::npos && (readAt == std::string::npos || written < readAt);
  }
  // SI Control as the camera has it after a close: read through the device,
  // opened again for it when the close took the device.
  uint32_t SiControlAfterTheClose() {
    if (dev) return SiControlOfTheCamera();
    DEV_HANDLE own = nullptr;
    PORT_HANDLE ownPort = nullptr;
    uint32_t value = 0;
    size_t size = sizeof value;
    EXPECT_EQ(p.IFOpenDevice(ifc, guid_.c_str(), DEVICE_ACCESS_CONTROL, &own), GC_ERR_SUCCESS);
    EXPECT_EQ(p.DevGetPort(own, &ownPort), GC_ERR_SUCCESS);
    EXPECT_EQ(p.GCReadPort(ownPort, siControl, &value, &size), GC_ERR_SUCCESS);
    if (own) {
      EXPECT_EQ(p.DevClose(own), GC_ERR_SUCCESS);
    }
    return value;
  }
};

class GentlUntakenSwitchOff : public GentlStreamSwitch, public testing::WithParamInterface<UntakenRow> {};

TEST_P(GentlUntakenSwitchOff, TheStopAnswersTheFailureAndTheSwitchOffStaysOwed) {
  const UntakenRow row = GetParam();
  Open("GUIDU0000001", "GUIDU0000002");
  if (HasFatalFailure()) return;
  Announce(4, true, kFrameBytes);
  Start();
  const BUFFER_HANDLE first = Next(5000);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(p.DSQueueBuffer(ds, first), GC_ERR_SUCCESS);
  ASSERT_EQ(SiControlOfTheCamera() & 1, 1u);

  char fault[64];
  std::snprintf(fault, sizeof fault, "%s=0x%llx", row.fault == Untaken::Refused ? "fail_register" : "no_ack_at",
                static_cast<unsigned long long>(siControl));
  // Both sends go unanswered; a refusal is not sent again.
  ASSERT_EQ(u3vsim_fault(camera, fault, row.fault == Untaken::Refused ? 1 : 2), 0);
  size_t before = Log().size();
  const auto asked = Clock::now();
  const GC_ERROR stopped = p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
  RecordProperty("StopMs", static_cast<int>(MsSince(asked)));
  EXPECT_EQ(stopped, row.fault == Untaken::Refused ? GC_ERR_CUSTOM_ID : GC_ERR_TIMEOUT) << p.LastError().second;
  EXPECT_LT(MsSince(asked), 2 * kBoundMs);
  EXPECT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the stop sent no switch-off";
  // Its own part is done: the stream stopped, and no frame comes.
  EXPECT_FALSE(Grabbing());
  uint32_t registerValue = 2;
  size_t size = sizeof registerValue;
  EXPECT_EQ(p.GCReadPort(ds, 0x64, &registerValue, &size), GC_ERR_SUCCESS);  // StreamIsGrabbing
  EXPECT_EQ(registerValue, 0u);
  // The frames it delivered before the stop are still taken (queued again); none after them.
  size_t awaiting = ~size_t{0};
  size = sizeof awaiting;
  INFO_DATATYPE type = 0;
  EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_NUM_AWAIT_DELIVERY, &type, &awaiting, &size), GC_ERR_SUCCESS);
  for (size_t i = 0; i < awaiting && i < buffers.size(); ++i) {
    const BUFFER_HANDLE delivered = Next(kBoundMs);
    ASSERT_NE(delivered, nullptr) << "a frame awaiting delivery at the stop did not come";
    ASSERT_EQ(p.DSQueueBuffer(ds, delivered), GC_ERR_SUCCESS);
  }
  GC_ERROR code = GC_ERR_SUCCESS;
  EXPECT_EQ(Next(300, &code), nullptr) << "a frame came after the stop (" << awaiting << " awaited delivery at it)";
  EXPECT_EQ(code, GC_ERR_TIMEOUT);
  // A refusing camera streams on; one that only kept its answer took the switch.
  EXPECT_EQ(SiControlOfTheCamera() & 1, row.fault == Untaken::Refused ? 1u : 0u);

  before = Log().size();
  switch (row.then) {
    case Then::SecondStop:
      EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
      EXPECT_FALSE(SwitchedOffBeforeTheSirmRead(before)) << "a stop of a stopped stream wrote to the camera";
      EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_RESOURCE_IN_USE);
      break;
    case Then::PayloadSize:
      EXPECT_EQ(PayloadSize(), kFrameBytes);
      EXPECT_TRUE(SwitchedOffBeforeTheSirmRead(before));
      EXPECT_EQ(SiControlOfTheCamera() & 1, 0u);
      break;
    case Then::Start:
      EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
      Start();
      EXPECT_TRUE(SwitchedOffBeforeTheSirmRead(before));
      EXPECT_NE(Next(5000), nullptr) << "the stream delivers no frame after the start";
      EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
      break;
    case Then::DSClose:
    case Then::DevClose: {
      // The close takes every buffer back and writes the switch-off.
      const bool device = row.then == Then::DevClose;
      const auto closing = Clock::now();
      EXPECT_EQ(device ? p.DevClose(dev) : p.DSClose(ds), GC_ERR_SUCCESS) << p.LastError().second;
      EXPECT_LT(MsSince(closing), kBoundMs);
      ds = nullptr;
      if (device) dev = nullptr;
      EXPECT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the close wrote no switch-off";
      EXPECT_EQ(SiControlAfterTheClose() & 1, 0u) << "the camera streams after the close";
      OpensAndStreams(guid_, "Acme");
      break;
    }
    case Then::DSCloseUnanswered:
    case Then::DevCloseUnanswered: {
      // Both sends of the close's switch-off go unanswered.
      const bool device = row.then == Then::DevCloseUnanswered;
      std::snprintf(fault, sizeof fault, "no_ack_at=0x%llx", static_cast<unsigned long long>(siControl));
      ASSERT_EQ(u3vsim_fault(camera, fault, 2), 0);
      const DS_HANDLE closed = ds;
      const auto closing = Clock::now();
      const GC_ERROR code = device ? p.DevClose(dev) : p.DSClose(ds);
      EXPECT_LT(MsSince(closing), kBoundMs);
      if (!device) {
        EXPECT_LT(code, 0) << "the close answered success for a switch-off never confirmed";
      }
      ds = nullptr;
      if (device) dev = nullptr;
      size = sizeof registerValue;
      EXPECT_EQ(p.DSGetInfo(closed, STREAM_INFO_IS_GRABBING, &type, &registerValue, &size), GC_ERR_INVALID_HANDLE);
      before = Log().size();
      OpensAndStreams(guid_, "Acme");
      break;
    }
  }
  if (row.then < Then::DSClose) {
    // The same stream streams again, and every buffer comes back once, with its own memory.
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    Start();
    EXPECT_NE(Next(5000), nullptr) << "the stream delivers no frame";
    EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_EQ(SiControlOfTheCamera() & 1, 0u);
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (size_t i = 0; i < buffers.size(); ++i) {
      void* given = nullptr;
      EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[i], &given, nullptr), GC_ERR_SUCCESS) << i;
      EXPECT_EQ(given, memory[i].data()) << i;
    }
  }
  NextCameraStreams(Closer::DSClose);
}

// A camera whose start toggles SI Control first refuses the toggle's
// second write: the start answers the refusal and leaves the camera's stream
// off; then a stop finds nothing started, and a start or a close and the
// next opener's start stream.
enum class AfterToggle { Stop, Start, DSClose, DevClose };

const char* Name(AfterToggle a) {
  switch (a) {
    case AfterToggle::Stop: return "DSStopAcquisition";
    case AfterToggle::Start: return "DSStartAcquisition";
    case AfterToggle::DSClose: return "DSCloseThenStart";
    case AfterToggle::DevClose: return "DevCloseThenStart";
  }
  return "";
}

void PrintTo(AfterToggle a, std::ostream* os) { *os << Name(a); }

class GentlRefusedToggle : public GentlStreamSwitch, public testing::WithParamInterface<AfterToggle> {};

TEST_P(GentlRefusedToggle, TheStartAnswersTheRefusalAndLeavesTheStreamOff) {
  const AfterToggle then = GetParam();
  Open("GUIDT0000001", "GUIDT0000002", ";vid=0x1E10");
  if (HasFatalFailure()) return;
  Announce(4, true, kFrameBytes);
  // The third access: the preparation reads the SIRM, then the toggle writes on and off.
  char fault[48];
  std::snprintf(fault, sizeof fault, "fail_nth_at=0x%llx/3", static_cast<unsigned long long>(siControl));
  ASSERT_EQ(u3vsim_fault(camera, fault, 1), 0);
  EXPECT_LT(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), 0);
  EXPECT_FALSE(Grabbing());
  EXPECT_EQ(SiControlOfTheCamera() & 1, 0u) << "the camera streams after the failed start";
  GC_ERROR code = GC_ERR_SUCCESS;
  EXPECT_EQ(Next(200, &code), nullptr);
  switch (then) {
    case AfterToggle::Stop:
      EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
      [[fallthrough]];
    case AfterToggle::Start:
      Start();
      EXPECT_NE(Next(5000), nullptr) << "the stream delivers no frame after the start";
      EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
      EXPECT_EQ(SiControlOfTheCamera() & 1, 0u);
      break;
    case AfterToggle::DSClose:
    case AfterToggle::DevClose:
      EXPECT_EQ(then == AfterToggle::DSClose ? p.DSClose(ds) : p.DevClose(dev), GC_ERR_SUCCESS);
      ds = nullptr;
      if (then == AfterToggle::DevClose) dev = nullptr;
      OpensAndStreams(guid_, "Acme");
      break;
  }
  NextCameraStreams(Closer::DSClose);
}

// A stream's close and the close of its device (or of what holds the
// device) released together, the camera healthy or silent at its switch-off:
// whichever closer takes the stream sends its steps once, the other waits for
// them. Both end within the bound; the stream's close answers success only
// when the switch-off was confirmed and the camera's stream is off; every
// buffer is out of the driver's hands, the stream's handle is gone, and the
// camera opens and streams afterwards.
enum class SwitchOff { Answered, Unanswered };

struct CloseBesideRow {
  SwitchOff camera;
  Closer beside;
};

void PrintTo(const CloseBesideRow& r, std::ostream* os) {
  *os << (r.camera == SwitchOff::Answered ? "Answered" : "Unanswered") << "_DSCloseBeside" << Name(r.beside);
}

class GentlStreamCloseBesideCloser : public GentlStreamSwitch, public testing::WithParamInterface<CloseBesideRow> {
 protected:
  GC_ERROR CloseBy(Closer closer) {
    switch (closer) {
      case Closer::DevClose: return p.DevClose(dev);
      case Closer::TLClose: return p.TLClose(tl);
      case Closer::GCCloseLib: return p.GCCloseLib();
      default: return GC_ERR_NOT_IMPLEMENTED;
    }
  }
};

TEST_P(GentlStreamCloseBesideCloser, EachStepIsSentOnceAndTheStreamsCloseAnswersIt) {
  const CloseBesideRow row = GetParam();
  const bool silent = row.camera == SwitchOff::Unanswered;
  Open("GUIDR0000001", "GUIDR0000002");
  if (HasFatalFailure()) return;
  const int races = silent ? 1 : 20;
  for (int race = 0; race < races; ++race) {
    SCOPED_TRACE("race " + std::to_string(race));
    memory.clear();
    buffers.clear();
    Announce(4, true, kFrameBytes);
    Start();
    ASSERT_NE(Next(5000), nullptr);
    ASSERT_EQ(SiControlOfTheCamera() & 1, 1u);
    if (silent) {
      // Every send of the stop's and the close's switch-off goes unanswered.
      char fault[64];
      std::snprintf(fault, sizeof fault, "no_ack_at=0x%llx", static_cast<unsigned long long>(siControl));
      ASSERT_EQ(u3vsim_fault(camera, fault, 4), 0);
    }
    std::promise<void> go;
    const std::shared_future<void> released = go.get_future().share();
    const auto timed = [released](auto call) {
      return std::async(std::launch::async, [released, call] {
        released.wait();
        const auto from = Clock::now();
        const GC_ERROR code = call();
        return std::make_pair(code, MsSince(from));
      });
    };
    const DS_HANDLE closed = ds;
    auto stream = timed([this, closed] { return p.DSClose(closed); });
    auto holder = timed([this, &row] { return CloseBy(row.beside); });
    go.set_value();
    ASSERT_EQ(stream.wait_for(std::chrono::milliseconds(2 * kBoundMs)), std::future_status::ready) << "DSClose hangs";
    ASSERT_EQ(holder.wait_for(std::chrono::milliseconds(2 * kBoundMs)), std::future_status::ready)
        << Name(row.beside) << " hangs";
    const auto [streamCode, streamMs] = stream.get();
    const auto [holderCode, holderMs] = holder.get();
    EXPECT_LT(streamMs, kBoundMs);
    EXPECT_LT(holderMs, kBoundMs);
    ds = dev = nullptr;
    if (row.beside != Closer::DevClose) tl = nullptr;
    // The driver fills none of the closed stream's buffers any more.
    std::vector<std::vector<uint8_t>> freed = std::move(memory);
    for (auto& bytes : freed) std::fill(bytes.begin(), bytes.end(), uint8_t{0x5A});
    if (silent) {
      EXPECT_LT(streamCode, 0) << "DSClose answered success for a switch-off never confirmed";
    } else {
      // The stream's close sent its steps and answers them, or found them sent by the other closer.
      EXPECT_TRUE(streamCode == GC_ERR_SUCCESS || streamCode == GC_ERR_INVALID_HANDLE ||
                  streamCode == GC_ERR_NOT_AVAILABLE || streamCode == GC_ERR_NOT_INITIALIZED)
          << streamCode << " " << p.LastError().second;
      EXPECT_EQ(holderCode, GC_ERR_SUCCESS) << Name(row.beside);
    }
    ReopenInterfaceAfter(row.beside);
    if (HasFatalFailure()) return;
    INFO_DATATYPE type = 0;
    bool8_t grabbing = 0;
    size_t size = sizeof grabbing;
    EXPECT_EQ(p.DSGetInfo(closed, STREAM_INFO_IS_GRABBING, &type, &grabbing, &size), GC_ERR_INVALID_HANDLE);
    ReopenStream();
    if (HasFatalFailure()) return;
    // A silent camera still carries out the switch-off it does not answer.
    EXPECT_EQ(SiControlOfTheCamera() & 1, 0u) << "the camera streams after the closes (DSClose answered "
                                              << streamCode << ")";
    // The camera streams again into new buffers; the freed ones stay untouched.
    memory.clear();
    buffers.clear();
    Announce(4, true, kFrameBytes);
    Start();
    EXPECT_NE(Next(5000), nullptr) << "the camera delivers no frame after the closes";
    EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    for (size_t i = 0; i < freed.size(); ++i)
      EXPECT_TRUE(std::all_of(freed[i].begin(), freed[i].end(), [](uint8_t b) { return b == 0x5A; }))
          << "the driver wrote into freed buffer " << i;
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (size_t i = 0; i < buffers.size(); ++i) {
      void* given = nullptr;
      EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[i], &given, nullptr), GC_ERR_SUCCESS) << i;
      EXPECT_EQ(given, memory[i].data()) << i;
    }
    buffers.clear();
    if (HasFailure()) break;
  }
  OpensAndStreams(guid_, "Acme");
  NextCameraStreams(Closer::DSClose);
}

// The stream's close and its device's close released together beside a third
// caller, the camera silent at the switch-off (it asks for more time, then
// says nothing): a stop held there, an event thread that closes the stream
// once its wait ends, a second DSClose or a second DevClose. Every call ends
// within the bound, the handles are gone, the camera opens, closes at once
// and streams afterwards.
enum class Third { HeldStop, EventThreadCloses, SecondDSClose, SecondDevClose };

const char* Name(Third t) {
  switch (t) {
    case Third::HeldStop: return "HeldStop";
    case Third::EventThreadCloses: return "EventThreadCloses";
    case Third::SecondDSClose: return "SecondDSClose";
    case Third::SecondDevClose: return "SecondDevClose";
  }
  return "?";
}

class GentlClosersBesideAThird : public GentlStreamSwitch, public testing::WithParamInterface<Third> {};

TEST_P(GentlClosersBesideAThird, EveryWaitEndsWithinTheBound) {
  const Third third = GetParam();
  Open("GUIDH0000001", "GUIDH0000002");
  if (HasFatalFailure()) return;
  Announce(4, true, kFrameBytes);
  const EVENT_HANDLE newBuffers = event;
  Start();
  if (third != Third::EventThreadCloses) {
    ASSERT_NE(Next(5000), nullptr);
  }
  const size_t before = Log().size();
  Silence(siControl);
  const DS_HANDLE closed = ds;
  const DEV_HANDLE device = dev;
  std::promise<void> go;
  const std::shared_future<void> released = go.get_future().share();
  const auto timed = [released](bool wait, auto call) {
    return std::async(std::launch::async, [released, wait, call] {
      if (wait) released.wait();
      const auto from = Clock::now();
      const GC_ERROR code = call();
      return std::make_pair(code, MsSince(from));
    });
  };
  std::future<std::pair<GC_ERROR, long long>> other;
  switch (third) {
    case Third::HeldStop:
      other = timed(false, [this, closed] { return p.DSStopAcquisition(closed, ACQ_STOP_FLAGS_DEFAULT); });
      ASSERT_TRUE(Arrives("WRITEMEM", siControl, before)) << "the stop sent no switch-off";
      break;
    case Third::EventThreadCloses:
      other = timed(false, [this, closed, newBuffers] {
        // Waits for buffers until the closes end its wait, then closes the stream itself.
        for (;;) {
          EVENT_NEW_BUFFER_DATA data{};
          size_t size = sizeof data;
          if (p.EventGetData(newBuffers, &data, &size, GENTL_INFINITE) != GC_ERR_SUCCESS) break;
          p.DSQueueBuffer(closed, data.BufferHandle);
        }
        return p.DSClose(closed);
      });
      break;
    case Third::SecondDSClose: other = timed(true, [this, closed] { return p.DSClose(closed); }); break;
    case Third::SecondDevClose: other = timed(true, [this, device] { return p.DevClose(device); }); break;
  }
  auto stream = timed(true, [this, closed] { return p.DSClose(closed); });
  auto devClose = timed(true, [this, device] { return p.DevClose(device); });
  go.set_value();
  ASSERT_EQ(stream.wait_for(std::chrono::milliseconds(4 * kBoundMs)), std::future_status::ready) << "DSClose hangs";
  ASSERT_EQ(devClose.wait_for(std::chrono::milliseconds(4 * kBoundMs)), std::future_status::ready) << "DevClose hangs";
  ASSERT_EQ(other.wait_for(std::chrono::milliseconds(4 * kBoundMs)), std::future_status::ready)
      << Name(third) << " hangs";
  const auto [streamCode, streamMs] = stream.get();
  const auto [deviceCode, deviceMs] = devClose.get();
  const auto [otherCode, otherMs] = other.get();
  RecordProperty("OtherMs", static_cast<int>(otherMs));
  RecordProperty("OtherCode", otherCode);
  RecordProperty("DSCloseCode", streamCode);
  RecordProperty("DSCloseMs", static_cast<int>(streamMs));
  RecordProperty("DevCloseMs", static_cast<int>(deviceMs));
  EXPECT_LT(otherMs, kBoundMs) << Name(third) << " " << otherCode;
  EXPECT_LT(streamMs, kBoundMs) << "DSClose " << streamCode;
  EXPECT_LT(deviceMs, kBoundMs) << "DevClose " << deviceCode;
  if (third == Third::SecondDevClose) {
    EXPECT_TRUE((deviceCode == GC_ERR_SUCCESS) != (otherCode == GC_ERR_SUCCESS)) << deviceCode << " " << otherCode;
  } else {
    EXPECT_EQ(deviceCode, GC_ERR_SUCCESS);
  }
  if (third == Third::HeldStop) {
    EXPECT_NE(otherCode, GC_ERR_SUCCESS) << "the stop answered success for a switch-off never confirmed";
  }
  ds = dev = nullptr;
  INFO_DATATYPE type = 0;
  bool8_t grabbing = 0;
  size_t size = sizeof grabbing;
  EXPECT_EQ(p.DSGetInfo(closed, STREAM_INFO_IS_GRABBING, &type, &grabbing, &size), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.DSClose(closed), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.DevClose(device), GC_ERR_INVALID_HANDLE);
  // Open again and close again: nothing of the first closes is left to wait for.
  ReopenStream();
  if (HasFatalFailure()) return;
  EXPECT_EQ(SiControlOfTheCamera() & 1, 0u);
  const auto from = Clock::now();
  EXPECT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  EXPECT_LT(MsSince(from), kBoundMs);
  ds = dev = nullptr;
  OpensAndStreams(guid_, "Acme");
  NextCameraStreams(Closer::DSClose);
}

INSTANTIATE_TEST_SUITE_P(Thirds, GentlClosersBesideAThird,
                         testing::Values(Third::HeldStop, Third::EventThreadCloses, Third::SecondDSClose,
                                         Third::SecondDevClose),
                         [](const testing::TestParamInfo<Third>& info) { return std::string(Name(info.param)); });

std::vector<CloseBesideRow> CloseBesideRows() {
  std::vector<CloseBesideRow> rows;
  for (SwitchOff camera : {SwitchOff::Answered, SwitchOff::Unanswered})
    for (Closer beside : {Closer::DevClose, Closer::TLClose, Closer::GCCloseLib}) rows.push_back({camera, beside});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Closers, GentlStreamCloseBesideCloser, testing::ValuesIn(CloseBesideRows()),
                         [](const testing::TestParamInfo<CloseBesideRow>& info) {
                           return std::string(info.param.camera == SwitchOff::Answered ? "Answered" : "Unanswered") +
                                  "SwitchOff_DSCloseBeside" + Name(info.param.beside);
                         });

INSTANTIATE_TEST_SUITE_P(Toggles, GentlRefusedToggle,
                         testing::Values(AfterToggle::Stop, AfterToggle::Start, AfterToggle::DSClose,
                                         AfterToggle::DevClose),
                         [](const testing::TestParamInfo<AfterToggle>& info) { return std::string(Name(info.param)); });

std::vector<UntakenRow> UntakenRows() {
  std::vector<UntakenRow> rows;
  for (Untaken fault : {Untaken::Refused, Untaken::Unanswered})
    for (Then then : {Then::SecondStop, Then::PayloadSize, Then::Start, Then::DSClose, Then::DevClose,
                      Then::DSCloseUnanswered, Then::DevCloseUnanswered})
      rows.push_back({fault, then});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Stops, GentlUntakenSwitchOff, testing::ValuesIn(UntakenRows()),
                         [](const testing::TestParamInfo<UntakenRow>& info) {
                           return std::string(Name(info.param.fault)) + "_" + Name(info.param.then);
                         });

INSTANTIATE_TEST_SUITE_P(Grabs, GentlSlowSwitchOff,
                         testing::Values(SlowSwitchOff{3000, 20}, SlowSwitchOff{20000, 3}),
                         [](const testing::TestParamInfo<SlowSwitchOff>& info) {
                           return "Pending" + std::to_string(info.param.pendingMs) + "ms_" +
                                  std::to_string(info.param.grabs) + "Grabs";
                         });

INSTANTIATE_TEST_SUITE_P(Closes, GentlClosesWhileStreaming,
                         testing::Values(AnsweredClose{Closer::DSClose, Beside::Nothing},
                                         AnsweredClose{Closer::DevClose, Beside::Nothing},
                                         AnsweredClose{Closer::GCCloseLib, Beside::Nothing},
                                         AnsweredClose{Closer::DevClose, Beside::Reader},
                                         AnsweredClose{Closer::DSClose, Beside::Stop},
                                         AnsweredClose{Closer::DevClose, Beside::Stop}),
                         [](const testing::TestParamInfo<AnsweredClose>& info) {
                           return std::string(Name(info.param.closer)) + Name(info.param.beside);
                         });

INSTANTIATE_TEST_SUITE_P(Rows, GentlSilentCameraCalls, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(Name(info.param.call)) + "_" + Name(info.param.closer);
                         });

}  // namespace
}  // namespace gentl_test
