// Firmware update of the CIF3 cameras through CAM_EST_UpdateEx, over a board
// that plays the CIF3 head's update protocol: update mode, area, erase,
// packets at the write address with their checksums, leaving update mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz640.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

// What the head was asked and what it holds; the test's script for it.
struct HeadScript {
  struct Packet {
    uint32_t address;
    std::vector<uint8_t> bytes;
  };
  std::mutex lock;
  std::vector<int> instructions;
  std::vector<std::pair<int, std::vector<uint16_t>>> writes;
  std::vector<Packet> packets;
  std::vector<uint8_t> memory;  // the last packet put at the packet address
  uint32_t writeAddress = 0;
  uint16_t updateStatus = 0;
  uint32_t checksum = 0;
  // Script.
  bool answerUpdateMode = true;
  int badChecksumPacket = -1;  // this packet's checksum comes back off by checksumDelta
  uint32_t checksumDelta = 1;
  int refusedParameter = -1;
  uint16_t eraseStatus = 2;

  void clear() {
    std::lock_guard l(lock);
    instructions.clear();
    writes.clear();
    packets.clear();
  }
  std::vector<int> instructionList() {
    std::lock_guard l(lock);
    return instructions;
  }
  std::vector<Packet> packetList() {
    std::lock_guard l(lock);
    return packets;
  }
  std::vector<uint16_t> lastWrite(int parameter) {
    std::lock_guard l(lock);
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
      if (it->first == parameter) return it->second;
    return {};
  }
  size_t writeCount() {
    std::lock_guard l(lock);
    return writes.size();
  }
};

constexpr uint16_t kUpdateModeBit = 0x0100;

// The simulated board with the CIF3 head's update protocol in its place.
// Notifications are sent before the instruction returns, as a quick head does.
class UpdateHead final : public CCameraBoardQZSimulator {
 public:
  explicit UpdateHead(HeadScript& script) : script_(script) {}
  using CCameraBoardQZSimulator::GetCameraParam;
  using CCameraBoardQZSimulator::SetCameraParam;

  tagMALRESULT InstructCamera(tagE_INSID id) override {
    bool answer = true;
    {
      std::lock_guard l(script_.lock);
      script_.instructions.push_back(static_cast<int>(id));
      answer = script_.answerUpdateMode;
    }
    switch (static_cast<int>(id)) {
      case 33:
      case 68:
        if (!answer) return MAL_OK;
        setUpdateMode(true);
        if (id == 33)
          HookCallback(MM_CAMERA_NOTIFY, 0, 0x0F04);
        else
          CallbackFunc(CAM_CU_UPDATE_MODE_CHANGE_COMPLETE, 0, 0, nullptr, this);
        return MAL_OK;
      case 35:
        setUpdateMode(false);
        HookCallback(MM_CAMERA_NOTIFY, 0, 0x0F05);
        return MAL_OK;
      case 30: {
        std::lock_guard l(script_.lock);
        script_.updateStatus = script_.eraseStatus;
      }
        HookCallback(MM_CAMERA_NOTIFY, 0, 0x0F00);
        return MAL_OK;
      case 31: {
        std::lock_guard l(script_.lock);
        uint32_t sum = std::accumulate(script_.memory.begin(), script_.memory.end(), 0u);
        if (static_cast<int>(script_.packets.size()) == script_.badChecksumPacket) sum += script_.checksumDelta;
        script_.packets.push_back({script_.writeAddress, script_.memory});
        script_.checksum = sum;
        script_.updateStatus = 4;
      }
        HookCallback(MM_CAMERA_NOTIFY, 0, 0x0F01);
        return MAL_OK;
      default:
        return CCameraBoardQZSimulator::InstructCamera(id);
    }
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    {
      std::lock_guard l(script_.lock);
      if (id == script_.refusedParameter) return MAL_ERR_FAILED;
      script_.writes.emplace_back(static_cast<int>(id), std::vector<uint16_t>(data, data + length / 2));
      switch (static_cast<int>(id)) {
        case 124: script_.writeAddress = data[0] | static_cast<uint32_t>(data[1]) << 16; return MAL_OK;
        case 119:
        case 123: return MAL_OK;
        default: break;
      }
    }
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length);
  }
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length) override {
    if (id != 121 && id != 122) return CCameraBoardQZSimulator::GetCameraParam(id, data, length);
    std::lock_guard l(script_.lock);
    std::memset(data, 0, static_cast<size_t>(*length));
    if (id == 121) {
      data[0] = script_.updateStatus;
    } else if (*length >= 4) {
      data[0] = static_cast<uint16_t>(script_.checksum);
      data[1] = static_cast<uint16_t>(script_.checksum >> 16);
    }
    return MAL_OK;
  }
  // Camera memory 0x41000 is board memory 0x40000: the packet's place.
  tagMALRESULT WriteRegister(tagMAL_SPACE space, unsigned long offset, unsigned long count,
                             unsigned long* values) override {
    if (space != 0 || offset != 0x40000) return CCameraBoardQZSimulator::WriteRegister(space, offset, count, values);
    std::lock_guard l(script_.lock);
    script_.memory.resize(count * 4);
    for (unsigned long i = 0; i < count; ++i) {
      const auto word = static_cast<uint32_t>(values[i]);
      std::memcpy(script_.memory.data() + 4 * i, &word, 4);
    }
    return MAL_OK;
  }
  void setUpdateMode(bool on) {
    const uint8_t high = RegisterByte(0x0000, 1);
    SetRegisterByte(0x0000, 1, static_cast<uint8_t>(on ? high | 1 : high & ~1));
  }
  bool inUpdateMode() { return (RegisterU16(0x0000) & kUpdateModeBit) != 0; }

 private:
  HeadScript& script_;
};

template <class Base>
class OverUpdateHead final : public Base {
 public:
  OverUpdateHead(uint32_t size, HeadScript& script) : Base(size), script_(script) {}
  ~OverUpdateHead() override { this->Exit(); }
  int CreateCameraBoard(int32_t device) override {
    char head[256] = {};
    this->ReadIniVirtualCameraHeadName(device, head, sizeof head);
    this->WriteIniVirtualCameraBoard(head);
    board_ = new UpdateHead(script_);
    this->m_pCCameraDriver = board_;
    return 1;
  }
  UpdateHead* board() const { return board_; }

 private:
  HeadScript& script_;
  UpdateHead* board_ = nullptr;
};

struct Report {
  int id;
  uint64_t wParam;
  int error;
};

class Reports {
 public:
  static void Callback(void*, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<Reports*>(user);
    std::lock_guard l(self->lock_);
    self->list_.push_back({id, wParam, error});
    self->wake_.notify_all();
  }
  // Waits for the update's last report: 100 % or the failure.
  bool waitForEnd(std::chrono::milliseconds limit = 120s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] {
      return std::any_of(list_.begin(), list_.end(), [](const Report& r) {
        return (r.id == kCAM_EST_PROGRESS_UPDATEEX && r.wParam == 100) || r.id == 16;
      });
    });
  }
  bool waitForCount(int id, size_t count, std::chrono::milliseconds limit) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] { return countLocked(id) >= count; });
  }
  std::vector<Report> all() {
    std::lock_guard l(lock_);
    return list_;
  }
  std::vector<Report> of(int id) {
    std::lock_guard l(lock_);
    std::vector<Report> out;
    for (const Report& r : list_)
      if (r.id == id) out.push_back(r);
    return out;
  }
  void clear() {
    std::lock_guard l(lock_);
    list_.clear();
  }

 private:
  size_t countLocked(int id) const {
    return static_cast<size_t>(std::count_if(list_.begin(), list_.end(), [&](const Report& r) { return r.id == id; }));
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Report> list_;
};

std::vector<uint8_t> Pattern(size_t bytes, unsigned seed) {
  std::vector<uint8_t> image(bytes);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * seed + (i >> 8) + 5);
  return image;
}

tagCAM_EST_UPDATE_DATA Record(int target, std::vector<uint8_t>& image) {
  return {kCAM_EST_UPDATE_KEY, static_cast<tagCAM_EST_UPDATE_TARGET>(target), static_cast<uint32_t>(image.size()),
          image.data()};
}

// The area as the head holds it after the update: the image padded with 0xFF.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& image, size_t area) {
  std::vector<uint8_t> out(area, 0xFF);
  std::copy(image.begin(), image.end(), out.begin());
  return out;
}

class CIF3Update : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings(
        "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ640\nName1=CCameraBoardQZSimulator:QZ640\n"
        "[Simulator]\nNoise=0\nBoard=QZ640\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    setCameraConstructor(CameraClass::QZ640, [this](uint32_t size) {
      return std::unique_ptr<CCameraCore>(new OverUpdateHead<CCameraQZ640>(size, head_));
    });
    setCameraConstructor(CameraClass::QZCIF3, [this](uint32_t size) {
      return std::unique_ptr<CCameraCore>(new OverUpdateHead<CCameraQZCIF3>(size, cardHead_));
    });
  }
  void TearDown() override {
    SdkTest::TearDown();
    setCameraConstructor(CameraClass::QZ640, {});
    setCameraConstructor(CameraClass::QZCIF3, {});
    CCameraBoardQZSimulator::SetSettingsFile({});
  }

  // A camera reporting to `reports`, created but not initialised (head off);
  // the head's record starts empty.
  CAM_HANDLE open(const char* name, Reports& reports, HeadScript& head) {
    CAM_HANDLE h = CAM_CreateCameraEx(name, 1);
    EXPECT_NE(h, nullptr) << pair();
    if (!h) return nullptr;
    EXPECT_EQ(CAM_RegisterCallbackEx(h, &Reports::Callback, &reports), 1);
    head.clear();
    return h;
  }
  static int lastError(CAM_HANDLE h) {
    tagCAM_ERROR last{};
    CAM_GetLastErrorEx(h, 1, &last);
    return last;
  }
  static UpdateHead* board(CAM_HANDLE h) {
    if (auto* c = dynamic_cast<OverUpdateHead<CCameraQZ640>*>(static_cast<CCameraCore*>(h))) return c->board();
    return dynamic_cast<OverUpdateHead<CCameraQZCIF3>*>(static_cast<CCameraCore*>(h))->board();
  }

  // Runs one update to its end; the progress reports in order.
  std::vector<Report> run(CAM_HANDLE h, Reports& reports, tagCAM_EST_UPDATE_DATA data) {
    EXPECT_EQ(CAM_EST_UpdateEx(h, 0, &data), 1) << lastError(h);
    EXPECT_TRUE(reports.waitForEnd());
    return reports.of(kCAM_EST_PROGRESS_UPDATEEX);
  }

  // The written packets' bytes put back at their addresses from `start`.
  static std::vector<uint8_t> Rebuilt(const std::vector<HeadScript::Packet>& packets, uint32_t start, size_t area) {
    std::vector<uint8_t> out(area, 0);
    for (const auto& p : packets) {
      if (p.address < start || p.address - start + p.bytes.size() > area) return {};
      std::copy(p.bytes.begin(), p.bytes.end(), out.begin() + (p.address - start));
    }
    return out;
  }

  static void ExpectProgress(const std::vector<Report>& progress, size_t packets) {
    ASSERT_EQ(progress.size(), packets + 1);
    EXPECT_EQ(progress.front().wParam, 1u);
    EXPECT_TRUE(std::all_of(progress.begin(), progress.end() - 1, [](const Report& r) { return r.wParam <= 99; }));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end(),
                               [](const Report& a, const Report& b) { return a.wParam < b.wParam; }));
    EXPECT_EQ(progress.back().wParam, 100u);
    EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](const Report& r) { return r.error == 0; }));
  }

  HeadScript head_, cardHead_;
};

TEST_F(CIF3Update, BadRecordsAndStatesAreRefusedBeforeAnythingIsSent) {
  Reports reports;
  CAM_HANDLE h = open("QZ640:1", reports, head_);
  ASSERT_NE(h, nullptr);
  auto image = Pattern(1000, 7);
  struct Case {
    const char* what;
    tagCAM_EST_UPDATE_DATA data;
    bool null;
    int sync;
    int error;
  };
  auto with = [&](int target, auto change) {
    tagCAM_EST_UPDATE_DATA d = Record(target, image);
    change(d);
    return d;
  };
  auto same = [](tagCAM_EST_UPDATE_DATA&) {};
  std::vector<uint8_t> tooLong(236017, 0x11);
  const Case cases[] = {
      {"key bit 0", with(10, [](auto& d) { d.dwKey ^= 1u; }), false, 0, 153},
      {"key bit 31", with(10, [](auto& d) { d.dwKey ^= 0x80000000u; }), false, 0, 153},
      {"key bit 13", with(6, [](auto& d) { d.dwKey ^= 0x2000u; }), false, 0, 153},
      {"target 3", with(3, same), false, 0, 153},
      {"target 11", with(11, same), false, 0, 153},
      {"target -1", with(-1, same), false, 0, 153},
      {"no record", with(10, same), true, 0, 153},
      {"no image", with(10, [](auto& d) { d.pbyData = nullptr; }), false, 0, 153},
      {"longer than the area", Record(10, tooLong), false, 0, 153},
      {"synchronised", with(10, same), false, 1, 7},
  };
  for (const Case& c : cases) {
    tagCAM_EST_UPDATE_DATA data = c.data;
    EXPECT_EQ(CAM_EST_UpdateEx(h, c.sync, c.null ? nullptr : &data), 0) << c.what;
    EXPECT_EQ(lastError(h), c.error) << c.what;
    EXPECT_TRUE(head_.instructionList().empty()) << c.what;
    EXPECT_EQ(head_.writeCount(), 0u) << c.what;
  }
  // The largest image that fits is taken.
  std::vector<uint8_t> full(236016, 0x22);
  tagCAM_EST_UPDATE_DATA fits = Record(10, full);
  EXPECT_EQ(CAM_EST_UpdateEx(h, 0, &fits), 1) << lastError(h);
  EXPECT_TRUE(reports.waitForEnd());
  EXPECT_TRUE(reports.of(16).empty());
  EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
}

TEST_F(CIF3Update, CardAreasNeedTheHeadOffAndACallback) {
  auto image = Pattern(1000, 3);
  {
    // Head switched on by the application: the camera's state refuses.
    Reports reports;
    CAM_HANDLE h = open("QZ640:1", reports, head_);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(CAM_SetPowerStateEx(h, 1, kCAM_POWER_ON), 1) << lastError(h);
    head_.clear();
    tagCAM_EST_UPDATE_DATA data = Record(0, image);
    EXPECT_EQ(CAM_EST_UpdateEx(h, 0, &data), 0);
    EXPECT_EQ(lastError(h), 4);
    EXPECT_TRUE(head_.instructionList().empty());
    EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
  }
  {
    // The head shows its power on behind the camera's back: its status refuses.
    Reports reports;
    CAM_HANDLE h = open("QZ640:1", reports, head_);
    ASSERT_NE(h, nullptr);
    const uint8_t low = board(h)->RegisterByte(0x0000, 0);
    board(h)->SetRegisterByte(0x0000, 0, static_cast<uint8_t>(low | 0x02));
    tagCAM_EST_UPDATE_DATA data = Record(2, image);
    EXPECT_EQ(CAM_EST_UpdateEx(h, 0, &data), 0);
    EXPECT_EQ(lastError(h), 4);
    EXPECT_TRUE(head_.instructionList().empty());
    board(h)->SetRegisterByte(0x0000, 0, low);
    EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
  }
  {
    CAM_HANDLE h = CAM_CreateCameraEx("QZ640:1", 1);
    ASSERT_NE(h, nullptr);
    tagCAM_EST_UPDATE_DATA data = Record(10, image);
    EXPECT_EQ(CAM_EST_UpdateEx(h, 0, &data), 0);
    EXPECT_EQ(lastError(h), 18);
    EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
  }
}

TEST_F(CIF3Update, EachAreaIsWrittenInPacketsOfItsSizeWithThePaddingChecksummed) {
  struct Case {
    const char* camera;
    int target;
    uint16_t areaCode;
    size_t imageBytes;
    uint32_t start;
    size_t area;
    size_t packet;
    size_t packets;
    uint32_t skipStart, skipLength;
    std::vector<int> firstInstructions;  // head power, update mode, erase
  } cases[] = {
      {"QZ640:1", 10, 10, 100001, 0x42000, 236016, 264, 894, 0, 0, {39, 68, 30}},
      {"QZ640:1", 6, 6, 129024, 0x4000, 129024, 64, 1504, 0xC000, 32768, {39, 68, 30}},
      // A card area on the board-only object: the head stays off.
      {"PCIF3:1", 0, 1, 70000, 0x80000, 491520, 32768, 15, 0, 0, {33, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Reports reports;
    HeadScript& head = std::strcmp(c.camera, "PCIF3:1") == 0 ? cardHead_ : head_;
    CAM_HANDLE h = open(c.camera, reports, head);
    ASSERT_NE(h, nullptr);
    auto image = Pattern(c.imageBytes, 13);
    const auto progress = run(h, reports, Record(c.target, image));
    const auto packets = head.packetList();
    ASSERT_EQ(packets.size(), c.packets);
    for (size_t i = 0; i < packets.size(); ++i) {
      uint32_t expected = c.start + static_cast<uint32_t>(c.packet * i);
      if (c.skipLength && expected >= c.skipStart) expected += c.skipLength;
      ASSERT_EQ(packets[i].address, expected) << i;
      ASSERT_EQ(packets[i].bytes.size(), c.packet) << i;
    }
    // What the head holds is the image padded with 0xFF, but for the stretch it never saw.
    auto expected = Padded(image, c.area);
    auto written = Rebuilt(packets, c.start, c.area);
    ASSERT_EQ(written.size(), expected.size());
    if (c.skipLength) {
      const auto skipped = expected.begin() + (c.skipStart - c.start);
      std::fill(skipped, skipped + c.skipLength, 0);
    }
    EXPECT_TRUE(written == expected);
    ExpectProgress(progress, c.packets);
    EXPECT_EQ(reports.of(14).size(), 1u);
    EXPECT_EQ(reports.of(15).size(), 1u);
    EXPECT_TRUE(reports.of(16).empty());
    const auto instructions = head.instructionList();
    ASSERT_GE(instructions.size(), c.firstInstructions.size());
    EXPECT_EQ(std::vector<int>(instructions.begin(), instructions.begin() + c.firstInstructions.size()),
              c.firstInstructions);
    EXPECT_EQ(instructions.back(), 35);
    EXPECT_EQ(static_cast<size_t>(std::count(instructions.begin(), instructions.end(), 31)), c.packets);
    EXPECT_EQ(head.lastWrite(119), std::vector<uint16_t>{c.areaCode});
    EXPECT_EQ(head.lastWrite(123), std::vector<uint16_t>{1});
    EXPECT_FALSE(board(h)->inUpdateMode());
    EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
  }
}

TEST_F(CIF3Update, AFailureLeavesUpdateModeAndReportsOnce) {
  struct Case {
    const char* what;
    int badPacket;
    uint32_t delta;
    int refusedParameter;
    uint16_t eraseStatus;
    int error;  // -1: the board's error, converted
    size_t packets;
  } cases[] = {
      {"checksum one above", 5, 1, -1, 2, 151, 6},
      {"checksum one below", 0, 0xFFFFFFFFu, -1, 2, 151, 1},
      {"erase not done", -1, 0, -1, 1, 150, 0},
      {"area refused", -1, 0, 119, 2, -1, 0},
  };
  for (const Case& c : cases) {
    Reports reports;
    CAM_HANDLE h = open("QZ640:1", reports, head_);
    ASSERT_NE(h, nullptr) << c.what;
    {
      std::lock_guard l(head_.lock);
      head_.badChecksumPacket = c.badPacket;
      head_.checksumDelta = c.delta;
      head_.refusedParameter = c.refusedParameter;
      head_.eraseStatus = c.eraseStatus;
    }
    auto image = Pattern(5000, 11);
    tagCAM_EST_UPDATE_DATA data = Record(10, image);
    ASSERT_EQ(CAM_EST_UpdateEx(h, 0, &data), 1) << c.what;
    ASSERT_TRUE(reports.waitForEnd()) << c.what;
    const auto failed = reports.of(16);
    ASSERT_EQ(failed.size(), 1u) << c.what;
    if (c.error >= 0)
      EXPECT_EQ(failed[0].error, c.error) << c.what;
    else
      EXPECT_NE(failed[0].error, 0) << c.what;
    EXPECT_EQ(head_.packetList().size(), c.packets) << c.what;
    EXPECT_FALSE(board(h)->inUpdateMode()) << c.what;
    const auto instructions = head_.instructionList();
    EXPECT_EQ(instructions.back(), 35) << c.what;
    // Leaving update mode does not start the steps again.
    EXPECT_FALSE(reports.waitForCount(16, 2, 1s)) << c.what;
    const auto progress = reports.of(kCAM_EST_PROGRESS_UPDATEEX);
    EXPECT_TRUE(std::none_of(progress.begin(), progress.end(), [](const Report& r) { return r.wParam == 100; }))
        << c.what;
    // The failed update keeps its step: the camera takes no other.
    EXPECT_EQ(CAM_EST_UpdateEx(h, 0, &data), 0) << c.what;
    EXPECT_EQ(lastError(h), 4) << c.what;
    EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1) << c.what;
    std::lock_guard l(head_.lock);
    head_.badChecksumPacket = -1;
    head_.refusedParameter = -1;
    head_.eraseStatus = 2;
  }
}

TEST_F(CIF3Update, EachRequestWaitsForItsOwnUpdateModeNotification) {
  Reports reports;
  CAM_HANDLE h = open("QZ640:1", reports, head_);
  ASSERT_NE(h, nullptr);
  auto image = Pattern(3000, 17);
  run(h, reports, Record(9, image));
  ASSERT_TRUE(reports.of(16).empty());
  reports.clear();
  // The head no longer answers: the notification of the first update does not count.
  {
    std::lock_guard l(head_.lock);
    head_.answerUpdateMode = false;
  }
  tagCAM_EST_UPDATE_DATA data = Record(9, image);
  EXPECT_EQ(CAM_EST_UpdateEx(h, 0, &data), 0);
  EXPECT_TRUE(reports.of(14).empty());
  // Nothing is left running: the next request is taken and completes.
  {
    std::lock_guard l(head_.lock);
    head_.answerUpdateMode = true;
  }
  head_.clear();
  const auto progress = run(h, reports, Record(9, image));
  ExpectProgress(progress, 894);
  EXPECT_EQ(head_.packetList().size(), 894u);
  EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
}

// The SDK opens one camera at a time; two camera objects are driven directly here.
TEST_F(CIF3Update, TwoCamerasUpdateAtOnceEachWithItsOwnProgress) {
  OverUpdateHead<CCameraQZ640> first(0, head_), second(0, cardHead_);
  Reports firstReports, secondReports;
  ASSERT_EQ(first.InitializeCamera(0, nullptr, 0), 1) << first.LastError();
  ASSERT_EQ(second.InitializeCamera(1, nullptr, 0), 1) << second.LastError();
  ASSERT_EQ(first.RegisterCallback(&Reports::Callback, &firstReports), 1);
  ASSERT_EQ(second.RegisterCallback(&Reports::Callback, &secondReports), 1);
  head_.clear();
  cardHead_.clear();
  auto firstImage = Pattern(200000, 19);
  auto secondImage = Pattern(129024, 23);
  tagCAM_EST_UPDATE_DATA firstData = Record(8, firstImage);
  tagCAM_EST_UPDATE_DATA secondData = Record(6, secondImage);
  std::thread other([&] { EXPECT_EQ(second.Update(0, &secondData), 1) << second.LastError(); });
  EXPECT_EQ(first.Update(0, &firstData), 1) << first.LastError();
  other.join();
  ASSERT_TRUE(firstReports.waitForEnd());
  ASSERT_TRUE(secondReports.waitForEnd());
  ExpectProgress(firstReports.of(kCAM_EST_PROGRESS_UPDATEEX), 894);
  ExpectProgress(secondReports.of(kCAM_EST_PROGRESS_UPDATEEX), 1504);
  EXPECT_EQ(Rebuilt(head_.packetList(), 0x42000, 236016), Padded(firstImage, 236016));
  const auto secondPackets = cardHead_.packetList();
  ASSERT_EQ(secondPackets.size(), 1504u);
  EXPECT_EQ(secondPackets.back().address, 0x23800u - 64u);
  auto written = Rebuilt(secondPackets, 0x4000, 129024);
  ASSERT_EQ(written.size(), secondImage.size());
  EXPECT_TRUE(std::equal(secondImage.begin() + 0x10000, secondImage.end(), written.begin() + 0x10000));
}

// The QZ640 as the factory makes it, over the simulated board it ships with.
class CIF3ShippedBoard : public CIF3Update {
 protected:
  void SetUp() override {
    CIF3Update::SetUp();
    setCameraConstructor(CameraClass::QZ640, {});
  }
};

TEST_F(CIF3ShippedBoard, TheQz640UpdatesACardAreaToTheEnd) {
  Reports reports;
  CAM_HANDLE h = CAM_CreateCameraEx("QZ640:1", 1);
  ASSERT_NE(h, nullptr) << pair();
  ASSERT_EQ(CAM_RegisterCallbackEx(h, &Reports::Callback, &reports), 1);
  // Each packet's checksum is the board's sum of the bytes it was given.
  auto image = Pattern(70000, 11);
  const auto progress = run(h, reports, Record(0, image));
  EXPECT_TRUE(reports.of(16).empty()) << reports.of(16).at(0).error;
  ExpectProgress(progress, 15);
  EXPECT_EQ(reports.of(14).size(), 1u);
  EXPECT_EQ(reports.of(15).size(), 1u);
  EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
}

}  // namespace
