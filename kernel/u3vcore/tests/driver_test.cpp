// The driver module as its users reach it: the installed driver loads at the
// first open of the control device's name, simulated cameras arrive on the
// bus, and every check goes through the platform's device handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_io.h"
#include "platform/installed_drivers.h"
#include "u3vsim.h"

namespace {

using platform::DeviceHandle;

constexpr char kControl[] = "\\\\.\\TAVREN_u3vcore";
constexpr std::uint32_t kRecord = 493;
constexpr std::uint32_t kGetDeviceInfo = 0x222000, kGetDeviceList = 0x222004, kGetDeviceDescriptor = 0x222008,
                        kGetDriverVersion = 0x22200C, kEventControl = 0x222030, kResetPipe = 0x22203C,
                        kReadMemory = 0x222004;
constexpr std::uint32_t kRead = platform::kFileGenericRead, kWrite = platform::kFileGenericWrite;

std::string cameraName(int number) {
  char name[40];
  std::snprintf(name, sizeof name, "%s-%02d", kControl, number);
  return name;
}

std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void setWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
std::string text(const std::vector<std::uint8_t>& b, std::size_t at) { return reinterpret_cast<const char*>(b.data() + at); }

struct Reply {
  platform::IoStatus status;
  std::uint32_t error = 0;
  std::vector<std::uint8_t> record;
};

// Sends the record as input and output of one request.
Reply request(DeviceHandle& handle, std::uint32_t code, std::vector<std::uint8_t> record,
              std::size_t outputSize = SIZE_MAX) {
  Reply r;
  std::vector<std::uint8_t> out(outputSize == SIZE_MAX ? record.size() : outputSize, 0xEE);
  if (outputSize == SIZE_MAX) out = record;
  r.status = handle.ioControl(code, record.data(), record.size(), out.data(), out.size(), nullptr, &r.error);
  r.record = out;
  return r;
}

std::unique_ptr<DeviceHandle> open(const std::string& name, std::uint32_t access, std::uint32_t share,
                                   std::uint32_t* error = nullptr) {
  std::uint32_t e = 0;
  auto h = DeviceHandle::open(name, access, share, &e);
  if (error) *error = e;
  return h;
}

class U3vDriver : public testing::Test {
 protected:
  void SetUp() override {
    platform::unloadInstalledDrivers();
    unsetenv("QZ_SYSTEM_DIR");
    // No camera yet: the open fails, but it loads the driver.
    EXPECT_FALSE(open(kControl, kRead, 1));
    // Other installed drivers may run beside it.
    const auto running = platform::installedDrivers();
    ASSERT_NE(std::find(running.begin(), running.end(), "tavren_u3vcore"), running.end());
  }
  void TearDown() override {
    for (int id : plugged_) u3vsim_unplug(id, 1);
    platform::unloadInstalledDrivers();
  }
  int plug(const std::string& profile = "link=0") {
    const int id = u3vsim_plug(profile.c_str());
    EXPECT_GT(id, 0) << profile;
    plugged_.push_back(id);
    return id;
  }
  void unplug(int id, bool surprise = true) {
    EXPECT_EQ(u3vsim_unplug(id, surprise ? 1 : 0), 0);
    std::erase(plugged_, id);
  }
  std::string log(int id) {
    std::string s(u3vsim_log(id, nullptr, 0) + 1, '\0');
    s.resize(u3vsim_log(id, s.data(), s.size()));
    return s;
  }
  int lines(int id, const std::string& prefix) {
    std::istringstream in(log(id));
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // The control device's list: count, then the records.
  Reply list(std::uint32_t capacity, std::size_t size) {
    // Without a camera there is no control device: an empty list.
    auto control = open(kControl, kRead, 1);
    if (!control) return {platform::IoStatus::Success, 0, std::vector<std::uint8_t>(size, 0)};
    std::vector<std::uint8_t> record(size);
    setWord(record, 4, capacity);
    return request(*control, kGetDeviceList, record);
  }
  std::vector<int> plugged_;
};

TEST_F(U3vDriver, CamerasAreNumberedFromOneAndNumbersAreNotReused) {
  const int first = plug();
  EXPECT_TRUE(open(cameraName(1), kRead, 1));
  unplug(first);
  std::uint32_t error = 0;
  EXPECT_FALSE(open(cameraName(1), kRead, 1, &error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
  plug();
  EXPECT_TRUE(open(cameraName(2), kRead, 1));
}

TEST_F(U3vDriver, HandlesAreAdmittedByAccessAndSharingAndCounted) {
  plug();
  const auto name = cameraName(1);
  auto info = [&](DeviceHandle& h) {
    auto r = request(h, kGetDeviceInfo, std::vector<std::uint8_t>(24, 0xAA));
    EXPECT_EQ(r.status, platform::IoStatus::Success);
    return std::vector<std::uint32_t>{word(r.record, 0), word(r.record, 4), word(r.record, 8), word(r.record, 12),
                                      word(r.record, 16), word(r.record, 20)};
  };
  auto reader1 = open(name, kRead, 1);
  ASSERT_TRUE(reader1);
  EXPECT_EQ(info(*reader1), (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 1}));
  auto reader2 = open(name, kRead, 1);
  ASSERT_TRUE(reader2);
  auto writer = open(name, kRead | kWrite, 1);
  ASSERT_TRUE(writer);
  EXPECT_EQ(info(*reader1), (std::vector<std::uint32_t>{0, 0, 3, 1, 0, 3}));
  struct Refused {
    std::uint32_t access, share, error;
  };
  for (const Refused& c : {Refused{kRead | kWrite, 1, platform::kErrorAccessDenied},   // a second writer
                           Refused{0x1, 1, platform::kErrorInvalidParameter},          // neither read nor write
                           Refused{kRead, 3, platform::kErrorInvalidParameter}}) {     // a reader that is exclusive
    std::uint32_t error = 0;
    EXPECT_FALSE(open(name, c.access, c.share, &error)) << c.access << " " << c.share;
    EXPECT_EQ(error, c.error) << c.access << " " << c.share;
  }
  EXPECT_EQ(info(*reader1), (std::vector<std::uint32_t>{0, 0, 3, 1, 0, 3}));
  writer.reset();
  std::uint32_t error = 0;
  EXPECT_FALSE(open(name, kRead | kWrite, 0, &error));  // unshared while a handle is open
  EXPECT_EQ(error, platform::kErrorAccessDenied);
  reader2.reset();
  EXPECT_EQ(info(*reader1), (std::vector<std::uint32_t>{0, 0, 1, 0, 0, 1}));
  reader1.reset();
  // Alone, an unshared writer is admitted and then keeps every other handle out.
  auto exclusive = open(name, kRead | kWrite, 0);
  ASSERT_TRUE(exclusive);
  EXPECT_FALSE(open(name, kRead, 1, &error));
  EXPECT_EQ(error, platform::kErrorAccessDenied);
  EXPECT_EQ(info(*exclusive), (std::vector<std::uint32_t>{0, 0, 1, 1, 1, 1}));
}

TEST_F(U3vDriver, WritersOpeningTogetherAreAdmittedOnce) {
  plug();
  const auto name = cameraName(1);
  for (int round = 0; round < 5; ++round) {
    std::vector<std::unique_ptr<DeviceHandle>> handles(8);
    std::vector<std::thread> threads;
    for (auto& h : handles) threads.emplace_back([&h, &name] { h = open(name, kRead | kWrite, 1); });
    for (auto& t : threads) t.join();
    int admitted = 0;
    DeviceHandle* writer = nullptr;
    for (auto& h : handles) {
      admitted += h != nullptr;
      if (h) writer = h.get();
    }
    ASSERT_EQ(admitted, 1);
    auto r = request(*writer, kGetDeviceInfo, std::vector<std::uint8_t>(24, 0));
    EXPECT_EQ(word(r.record, 12), 1u);
    EXPECT_EQ(word(r.record, 20), 1u);
  }
}

TEST_F(U3vDriver, TheControlDeviceLivesWhileACameraOrOneOfItsHandlesIs) {
  const int camera = plug();
  auto control = open(kControl, kRead, 1);
  ASSERT_TRUE(control);
  unplug(camera);
  // Its own handle keeps it.
  auto again = open(kControl, kRead, 1);
  ASSERT_TRUE(again);
  again.reset();
  control.reset();
  std::uint32_t error = 0;
  EXPECT_FALSE(open(kControl, kRead, 1, &error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
  plug();
  EXPECT_TRUE(open(kControl, kRead, 1));
}

TEST_F(U3vDriver, ASurpriseRemovedCameraStillAnswersItsRemainingHandles) {
  const int camera = plug();
  auto reader = open(cameraName(1), kRead, 1);
  auto writer = open(cameraName(1), kRead | kWrite, 1);
  ASSERT_TRUE(reader && writer);
  const int writesBefore = lines(camera, "CMD 0802");
  unplug(camera);
  writer.reset();  // its cleanup leaves the acquisition alone
  EXPECT_EQ(lines(camera, "CMD 0802"), writesBefore);
  auto r = request(*reader, kGetDeviceInfo, std::vector<std::uint8_t>(24, 0xAA));
  ASSERT_EQ(r.status, platform::IoStatus::Success);
  EXPECT_EQ(word(r.record, 4), 1u);   // surprise-removed
  EXPECT_EQ(word(r.record, 8), 1u);   // the reader
  EXPECT_EQ(word(r.record, 12), 0u);  // the writer closed
  EXPECT_EQ(word(r.record, 20), 1u);
}

TEST_F(U3vDriver, RequestsWithUnknownCodesOrWrongLengths) {
  plug();
  auto control = open(kControl, kRead, 1);
  auto camera = open(cameraName(1), kRead, 1);
  ASSERT_TRUE(control && camera);
  auto r = request(*control, 0x222040, std::vector<std::uint8_t>(32, 0x11));
  EXPECT_NE(r.status, platform::IoStatus::Success);
  EXPECT_EQ(r.error, platform::kErrorNotSupported);
  struct Case {
    std::uint32_t code;
    std::size_t size;
  };
  for (const Case& c : {Case{0x222040, 32}, Case{kEventControl, 16}, Case{kEventControl, 13},
                        Case{kGetDeviceInfo, 23}, Case{kReadMemory, 20}, Case{kResetPipe, 3}}) {
    const std::vector<std::uint8_t> sent(c.size, 0x5A);
    r = request(*camera, c.code, sent);
    EXPECT_EQ(r.status, platform::IoStatus::Success) << std::hex << c.code << " " << c.size;
    EXPECT_EQ(r.record, sent) << std::hex << c.code << " " << c.size;  // the status is not written
  }
  // An output shorter than the record is refused and nothing lands past it.
  std::vector<std::uint8_t> in(24, 0x5A), out(30, 0xEE);
  std::uint32_t error = 0;
  EXPECT_NE(camera->ioControl(kGetDeviceInfo, in.data(), in.size(), out.data(), 16, nullptr, &error),
            platform::IoStatus::Success);
  EXPECT_EQ(error, platform::kErrorInvalidParameter);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 16, out.end()), std::vector<std::uint8_t>(14, 0xEE));
  in.assign(12, 0);
  EXPECT_NE(control->ioControl(kGetDriverVersion, in.data(), in.size(), out.data(), 8, nullptr, &error),
            platform::IoStatus::Success);
  EXPECT_EQ(error, platform::kErrorInvalidParameter);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 8, out.end()), std::vector<std::uint8_t>(22, 0xEE));
}

TEST_F(U3vDriver, TheDeviceListCountsAndCopiesInArrivalOrder) {
  plug("link=0;serial=FIRST");
  plug("link=0;serial=SECOND");
  auto r = list(0, 505);
  ASSERT_EQ(r.status, platform::IoStatus::Success);
  EXPECT_EQ(word(r.record, 0), 0u);
  EXPECT_EQ(word(r.record, 8), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(r.record.begin() + 12, r.record.end()), std::vector<std::uint8_t>(kRecord, 0));
  for (std::uint32_t capacity : {2u, 5u}) {
    r = list(capacity, 12 + kRecord * capacity);
    ASSERT_EQ(r.status, platform::IoStatus::Success);
    EXPECT_EQ(word(r.record, 8), 2u);
    EXPECT_EQ(word(r.record, 12), 1u);
    EXPECT_EQ(word(r.record, 12 + kRecord), 2u);
    EXPECT_EQ(text(r.record, 12 + 357), "FIRST");
    EXPECT_EQ(text(r.record, 12 + kRecord + 357), "SECOND");
  }
  r = list(2, 12 + kRecord * 2 - 1);  // too short for its capacity
  EXPECT_EQ(r.error, platform::kErrorInvalidParameter);

  auto control = open(kControl, kRead, 1);
  ASSERT_TRUE(control);
  std::vector<std::uint8_t> record(4 + kRecord);
  setWord(record, 4, 7);
  r = request(*control, kGetDeviceDescriptor, record);
  EXPECT_EQ(r.error, platform::kErrorFileNotFound);
  setWord(record, 4, 2);
  r = request(*control, kGetDeviceDescriptor, record);
  ASSERT_EQ(r.status, platform::IoStatus::Success);
  EXPECT_EQ(word(r.record, 4), 2u);
  EXPECT_EQ(text(r.record, 4 + 357), "SECOND");
  r = request(*control, kGetDriverVersion, std::vector<std::uint8_t>(12, 0xFF));
  ASSERT_EQ(r.status, platform::IoStatus::Success);
  EXPECT_EQ(word(r.record, 0), 0u);
  EXPECT_EQ(word(r.record, 4), 0x01040003u);
  EXPECT_EQ(word(r.record, 8), 0u);
}

TEST_F(U3vDriver, ResetPipeHaltsTheStreamEndpointOnly) {
  const int id = plug();
  auto camera = open(cameraName(1), kRead, 1);
  ASSERT_TRUE(camera);
  const int before = lines(id, "CTRL 02 03 0000 0083");
  std::vector<std::uint8_t> record(8, 0);
  setWord(record, 0, 0x182);
  auto r = request(*camera, kResetPipe, record);
  EXPECT_EQ(r.status, platform::IoStatus::Success);
  EXPECT_EQ(r.record, record);
  EXPECT_EQ(lines(id, "CTRL 02 03 0000 0083"), before + 1) << log(id);
  const int halts = lines(id, "CTRL 02 03");
  setWord(record, 0, 0x02);
  r = request(*camera, kResetPipe, record);
  EXPECT_EQ(r.status, platform::IoStatus::Success);
  EXPECT_EQ(r.record, record);
  EXPECT_EQ(lines(id, "CTRL 02 03"), halts);
}

TEST_F(U3vDriver, RegistersAndUrlsThroughTheCameraHandle) {
  plug("link=0;vendor=Tavren Optics");
  auto camera = open(cameraName(1), kRead | kWrite, 1);
  ASSERT_TRUE(camera);
  std::vector<std::uint8_t> record(20 + 64, 0x5A);
  setWord(record, 4, 4);  // ABRM vendor name
  setWord(record, 8, 0);
  setWord(record, 12, 64);
  auto r = request(*camera, kReadMemory, record);
  ASSERT_EQ(r.status, platform::IoStatus::Success);
  EXPECT_EQ(word(r.record, 0), 0u);
  EXPECT_EQ(word(r.record, 16), 64u);
  EXPECT_EQ(text(r.record, 20), "Tavren Optics");
  setWord(record, 12, 65);  // one byte more than the record holds
  r = request(*camera, kReadMemory, record);
  EXPECT_EQ(word(r.record, 0), 0xC000000Du);

  r = request(*camera, 0x222010, std::vector<std::uint8_t>(8, 0x5A));  // URL count
  EXPECT_EQ(word(r.record, 0), 0x5A5A5A5Au);  // left as sent on success
  EXPECT_GE(word(r.record, 4), 1u);
  std::vector<std::uint8_t> urls(12, 0);
  r = request(*camera, 0x222014, urls);  // the size needed
  const std::uint32_t needed = word(r.record, 8);
  ASSERT_GT(needed, 1u);
  urls.assign(12 + needed, 0);
  setWord(urls, 4, needed);
  r = request(*camera, 0x222014, urls);
  EXPECT_EQ(word(r.record, 0), 0u);
  EXPECT_EQ(text(r.record, 12).rfind("local:///Tavren Optics_", 0), 0u) << text(r.record, 12);
}

TEST_F(U3vDriver, SleepClosesTheControlChannelAndWakingReopensIt) {
  const int id = plug("link=0;vendor=Sleeper");
  auto camera = open(cameraName(1), kRead | kWrite, 1);
  ASSERT_TRUE(camera);
  std::vector<std::uint8_t> record(20 + 16, 0);
  setWord(record, 4, 4);
  setWord(record, 12, 16);
  auto read = [&] { return request(*camera, kReadMemory, record); };
  ASSERT_EQ(word(read().record, 0), 0u);
  ASSERT_EQ(u3vsim_power(id, 0), 0);
  const int commands = lines(id, "CMD 0800");
  EXPECT_NE(word(read().record, 0), 0u);  // no channel while asleep
  EXPECT_EQ(lines(id, "CMD 0800"), commands);
  ASSERT_EQ(u3vsim_power(id, 1), 0);
  const auto r = read();
  EXPECT_EQ(word(r.record, 0), 0u);
  EXPECT_EQ(text(r.record, 20), "Sleeper");
}

// What bring-up leaves in the device record, or that the camera is not listed.
TEST_F(U3vDriver, BringUpFillsTheRecordOrRefusesTheCamera) {
  struct Case {
    const char* profile;
    bool listed;
    std::uint32_t eventWord;
  };
  for (const Case& c : {Case{"link=0;usb=2", true, 1}, Case{"link=0;usb=3", true, 1},
                        Case{"link=0;usb=3;ctrl_burst=1", false, 0}, Case{"link=0;events=0", true, 0},
                        Case{"link=0;extra_interface=1", false, 0},
                        Case{"link=0;zero_length=1", true, 0}}) {  // the walks end before the event interface
    const int id = plug(c.profile);
    auto r = list(1, 12 + kRecord);
    ASSERT_EQ(r.status, platform::IoStatus::Success) << c.profile;
    EXPECT_EQ(word(r.record, 8), c.listed ? 1u : 0u) << c.profile;
    if (c.listed) {
      EXPECT_EQ(word(r.record, 12 + 489), c.eventWord) << c.profile;
      EXPECT_EQ(word(r.record, 12 + 485), 1u) << c.profile;
    }
    unplug(id);
  }
}

// A camera that answers PENDING_ACK with its longest time-out and then says
// nothing more. A register read cancelled from another thread (CancelIoEx,
// as a close does) comes back at once with STATUS_CANCELLED in its record,
// and the next read is answered; a camera pulled while its wake reads its
// event registers leaves at once, and so does the wake.
TEST_F(U3vDriver, APendingAcknowledgeNeverOutlastsACancelOrAPull) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  const int id = plug("link=0;vendor=Tavren Optics");
  auto camera = open(cameraName(1), kRead | kWrite, 1);
  ASSERT_TRUE(camera);
  std::vector<std::uint8_t> record(20 + 64, 0);
  setWord(record, 4, 4);  // ABRM vendor name
  setWord(record, 12, 64);
  const auto commandArrives = [&](std::size_t before) {
    for (int i = 0; i < 500 && u3vsim_log(id, nullptr, 0) == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the PENDING_ACK is taken up
  };
  std::size_t before = u3vsim_log(id, nullptr, 0);
  ASSERT_EQ(u3vsim_fault(id, "pending_silence=65535", 1), 0);
  Reply cancelled;
  std::thread reader([&] { cancelled = request(*camera, kReadMemory, record); });
  commandArrives(before);
  auto start = Clock::now();
  camera->cancel();
  EXPECT_LT(ms(start), 5000) << "the cancel waited for the camera";
  reader.join();
  EXPECT_EQ(cancelled.status, platform::IoStatus::Success);
  EXPECT_EQ(word(cancelled.record, 0), 0xC0000120u);
  auto r = request(*camera, kReadMemory, record);
  EXPECT_EQ(word(r.record, 0), 0u);
  EXPECT_EQ(text(r.record, 20), "Tavren Optics");
  camera.reset();

  ASSERT_EQ(u3vsim_power(id, 0), 0);
  before = u3vsim_log(id, nullptr, 0);
  ASSERT_EQ(u3vsim_fault(id, "pending_silence=65535", 2), 0);
  std::thread wake([&] { u3vsim_power(id, 1); });
  commandArrives(before);
  start = Clock::now();
  unplug(id);
  EXPECT_LT(ms(start), 5000) << "the pull waited for the camera";
  wake.join();
  EXPECT_LT(ms(start), 5000);
  // The next camera comes up and answers.
  plug("link=0;vendor=Next Optics");
  camera = open(cameraName(2), kRead | kWrite, 1);
  ASSERT_TRUE(camera);
  r = request(*camera, kReadMemory, record);
  EXPECT_EQ(word(r.record, 0), 0u);
  EXPECT_EQ(text(r.record, 20), "Next Optics");
}

TEST_F(U3vDriver, RecordTextsComeFromTheStringDescriptors) {
  const std::string vendor(63, 'v');
  plug("link=0;vendor=" + vendor + ";serial=S-9;guid=ABCDEFGHIJKL;empty_string=3");
  auto r = list(1, 12 + kRecord);
  ASSERT_EQ(word(r.record, 8), 1u);
  const std::size_t at = 12;
  EXPECT_EQ(text(r.record, at + 24), "ABCDEFGHIJKL");
  EXPECT_EQ(text(r.record, at + 37), vendor);
  EXPECT_EQ(r.record[at + 37 + 63], 0);
  EXPECT_EQ(text(r.record, at + 101), "");  // a string of needed length 0
  EXPECT_EQ(text(r.record, at + 357), "S-9");
}

}  // namespace
