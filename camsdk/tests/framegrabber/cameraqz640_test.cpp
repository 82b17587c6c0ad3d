// The QZ640 on the CIF3 interface card over the simulated board, through the
// exported CAM_* functions: enumeration, board names, creation, head power,
// start-up defaults and live view.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "framegrabber/cameraqz640.h"
#include "controllers/coordinatesconverterqz640.h"
#include "controllers/roicontrollerqz.h"
#include "qelpixbase/testing.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

struct Report {
  int id;
  int error;
};

// The application: records every report and keeps a copy of the last live frame.
class Viewer {
 public:
  explicit Viewer(size_t bytes) : buffer(bytes, 0xCD) {}

  static void Callback(void*, tagCAM_CALLBACK_ID id, uint64_t information, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<Viewer*>(user);
    std::lock_guard l(self->lock_);
    self->reports_.push_back({id, error});
    if (id == kCAM_1FRAMETRANSFEREX) {
      self->last = self->buffer;
      const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(information));
      self->info_.assign(block, block + (block ? 1456 : 0));
    }
    self->wake_.notify_all();
  }
  bool waitFor(int id, size_t count, std::chrono::milliseconds limit = 30s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] { return countLocked(id) >= count; });
  }
  size_t count(int id) {
    std::lock_guard l(lock_);
    return countLocked(id);
  }
  std::vector<Report> reports() {
    std::lock_guard l(lock_);
    return reports_;
  }
  std::vector<uint8_t> lastFrame() {
    std::lock_guard l(lock_);
    return last;
  }
  unsigned char* data() { return buffer.data(); }
  // A 32-bit entry of the last frame's information block.
  uint32_t info(size_t offset) {
    std::lock_guard l(lock_);
    uint32_t v = 0;
    if (offset + 4 <= info_.size()) std::memcpy(&v, info_.data() + offset, 4);
    return v;
  }

  std::vector<uint8_t> buffer;
  std::vector<uint8_t> last;

 private:
  size_t countLocked(int id) const {
    return static_cast<size_t>(std::count_if(reports_.begin(), reports_.end(), [&](const Report& r) { return r.id == id; }));
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Report> reports_;
  std::vector<uint8_t> info_;
};

class QZ640 : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ640\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
  }
  void TearDown() override {
    SdkTest::TearDown();
    CCameraBoardQZSimulator::SetSettingsFile({});
  }

  static std::vector<std::string> enumerate(const char* first = "") {
    std::vector<std::vector<char>> storage(4, std::vector<char>(32, 0));
    std::strcpy(storage[0].data(), first);
    std::vector<char*> names;
    for (auto& s : storage) names.push_back(s.data());
    CAM_EnumCameraEx(1, names.data(), 4, 32);
    std::vector<std::string> out;
    for (auto& s : storage)
      if (s[0]) out.emplace_back(s.data());
    return out;
  }

  // The QZ640 created, initialised with its defaults and idle.
  CAM_HANDLE idle(Viewer& viewer) {
    CAM_HANDLE h = CAM_CreateCameraEx("QZ640:1", 1);
    EXPECT_NE(h, nullptr) << pair();
    if (!h) return nullptr;
    EXPECT_EQ(CAM_RegisterCallbackEx(h, &Viewer::Callback, &viewer), 1);
    EXPECT_EQ(CAM_InitCameraEx(h, 0, reinterpret_cast<void*>(1)), 1) << error(h);
    EXPECT_TRUE(viewer.waitFor(kCAM_INITCAMERAEX, 1));
    return h;
  }

  static std::string error(CAM_HANDLE h) {
    tagCAM_ERROR last{}, detail{};
    CAM_EST_GetDetailErrorEx(h, 1, &last, &detail);
    return std::to_string(last) + "/" + std::to_string(detail);
  }
  static int lastError(CAM_HANDLE h) {
    tagCAM_ERROR last{};
    CAM_GetLastErrorEx(h, 1, &last);
    return last;
  }
  static CCameraQZ640* model(CAM_HANDLE h) { return dynamic_cast<CCameraQZ640*>(static_cast<CCameraCore*>(h)); }

  static bool traced(const std::string& text) {
    const auto t = traceTexts();
    return std::any_of(t.begin(), t.end(), [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
};

TEST_F(QZ640, EnumerationListsTheHeadAndTheBoardListsTheCard) {
  EXPECT_EQ(enumerate(), std::vector<std::string>{"QZ640:1"});
  EXPECT_EQ(enumerate("__BOARD__"), std::vector<std::string>{"PCIF3:1"});
  // The board-only object of a "PCIF3" name starts the card, not a camera.
  CAM_HANDLE board = CAM_CreateCameraEx("PCIF3:1", 1);
  ASSERT_NE(board, nullptr) << pair();
  auto* object = static_cast<CCameraCore*>(board);
  EXPECT_EQ(dynamic_cast<CCameraQZ640*>(object), nullptr);
  ASSERT_NE(dynamic_cast<CCameraQZCIF3*>(object), nullptr);
  char id[256] = {};
  ASSERT_EQ(CAM_GetVersionEx(board, 1, kCAM_IFCARD_ID, id), 1) << error(board);
  EXPECT_STREQ(id, "PCIF3");
  EXPECT_EQ(CAM_DeleteCameraEx(board, 1), 1);
}

TEST_F(QZ640, CreationPowersTheHeadOnInitialisesAndAppliesTheDefaults) {
  Viewer viewer(1600 * 1200 * 4);
  g_OutputLog = 1;
  CAM_HANDLE h = idle(viewer);
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_NE(camera, nullptr);
  const auto reports = viewer.reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front().id, kCAM_INITCAMERAEX);
  EXPECT_EQ(reports.front().error, 0) << error(h);
  for (const auto& t : traceTexts())
    if (t.find("InitDefaultQZ") != std::string::npos) ADD_FAILURE() << t;
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  // The simulated head starts powered off; only the power-on instruction sets its power bit.
  tagCAM_POWER_STATE power = kCAM_POWER_OFF;
  ASSERT_EQ(CAM_GetPowerStateEx(h, 1, &power), 1) << error(h);
  EXPECT_EQ(power, kCAM_POWER_ON);
  int32_t w = 0, h2 = 0;
  ASSERT_EQ(CAM_LV_GetImageSizeEx(h, 1, &w, &h2), 1);
  EXPECT_EQ(std::make_pair(w, h2), std::make_pair(1600, 1200));
  // The defaults ran to their end: AE at ISO 200, white balance mode 2.
  tagCAM_EXP_MODE exp{};
  ASSERT_EQ(CAM_EXP_GetModeEx(h, 1, &exp), 1) << error(h);
  EXPECT_EQ(exp, kCAM_EXP_AE_NORMAL);
  int32_t iso = 0;
  ASSERT_EQ(CAM_EXP_GetIsoEx(h, 1, &iso), 1) << error(h);
  EXPECT_EQ(iso, 200);
  tagCAM_WB_MODE wb{};
  ASSERT_EQ(CAM_WB_GetModeEx(h, 1, &wb), 1) << error(h);
  EXPECT_EQ(wb, 2);
  tagCAM_RECTANGLE_EX ae{};
  ASSERT_EQ(CAM_AE_GetRegionEx(h, 1, &ae), 1) << error(h);
  EXPECT_EQ(std::vector<int>({ae.left, ae.top, ae.right, ae.bottom}), std::vector<int>({0, 0, 1599, 1199}));
  EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
}

TEST_F(QZ640, LiveViewDeliversFullFramesAndBinnedFrames) {
  Viewer viewer(1600 * 1200 * 4);
  CAM_HANDLE h = idle(viewer);
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 1));
  for (const auto& r : viewer.reports()) EXPECT_EQ(r.error, 0) << r.id;
  EXPECT_EQ(camera->GetLvTransSizeXPixel(static_cast<tagE_IMAGETYPE>(2)), 1600);
  auto frame = viewer.lastFrame();
  EXPECT_NE(frame[0], 0xCD);
  EXPECT_NE(frame[frame.size() - 2], 0xCD);  // the whole 1600 x 1200 x 4 bytes
  // The frame's information block gives its size, binning, colour mode and bytes per channel.
  EXPECT_EQ(std::vector<uint32_t>({viewer.info(0), viewer.info(4), viewer.info(8), viewer.info(12), viewer.info(20)}),
            std::vector<uint32_t>({1600, 1200, 0, 0, 1}));
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1);
  EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
}

}  // namespace

namespace {

// The simulated board with a record of what the camera asked of it; it can
// hold back the head's power confirmation and answer another card version.
class RecordingBoard final : public CCameraBoardQZSimulator {
 public:
  struct Shared {
    std::mutex lock;
    std::vector<std::string> events;  // "instr N", "arm", "copy", "copied"
    std::vector<std::pair<int, std::vector<uint16_t>>> writes;  // parameter, or parameter x 100 + offset
    std::vector<std::pair<int, int>> reads;                     // flash reads: bytes, offset
    uint16_t flashAddress = 0;
    bool swallowPowerOn = false;
    int cardVersion = -1;  // device 5's number, -1 for the simulator's own
    std::atomic<long> shortLines{0};  // the camera takes transfers for this many lines
    std::vector<uint8_t> goodPacket;  // the last live packet copied without error, as the board gave it
    void add(std::string e) {
      std::lock_guard l(lock);
      events.push_back(std::move(e));
    }
    std::vector<std::string> eventList() {
      std::lock_guard l(lock);
      return events;
    }
    int count(const std::string& e) {
      auto list = eventList();
      return static_cast<int>(std::count(list.begin(), list.end(), e));
    }
  };
  explicit RecordingBoard(Shared& shared) : shared_(shared) {}
  using CCameraBoardQZSimulator::GetCameraParam;
  using CCameraBoardQZSimulator::SetCameraParam;
  tagMALRESULT InstructCamera(tagE_INSID id) override {
    shared_.add("instr " + std::to_string(static_cast<int>(id)));
    if (id == 39 && shared_.swallowPowerOn) return MAL_OK;
    return CCameraBoardQZSimulator::InstructCamera(id);
  }
  tagMALRESULT ReadData(void* buffer, void** data, unsigned long size) override {
    shared_.add("arm");
    return CCameraBoardQZSimulator::ReadData(buffer, data, size);
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    {
      std::lock_guard l(shared_.lock);
      shared_.writes.emplace_back(static_cast<int>(id), std::vector<uint16_t>(data, data + length / 2));
    }
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length);
  }
  // Parameters 109 and 125 (AFE and flash data) are played here: the flash
  // answers each word as its address's low word plus its index.
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length, uint16_t offset) override {
    {
      std::lock_guard l(shared_.lock);
      shared_.writes.emplace_back(static_cast<int>(id) * 100 + offset, std::vector<uint16_t>(data, data + length / 2));
      if (id == 125) shared_.flashAddress = data[0];
    }
    if (id == 109 || id == 125) return MAL_OK;
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length, offset);
  }
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, long* length, uint16_t offset) override {
    if (id != 125) return CCameraBoardQZSimulator::GetCameraParam(id, out, length, offset);
    std::lock_guard l(shared_.lock);
    shared_.reads.push_back({static_cast<int>(*length), offset});
    for (long i = 0; i < *length / 2; ++i) out[i] = static_cast<uint16_t>(shared_.flashAddress + i);
    return MAL_OK;
  }
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, long* length) override {
    if (id == 9 && shared_.cardVersion >= 0 && out && length && *length >= 2) {
      out[0] = static_cast<uint16_t>(shared_.cardVersion);
      return MAL_OK;
    }
    return CCameraBoardQZSimulator::GetCameraParam(id, out, length);
  }

 private:
  Shared& shared_;
};

// The QZ640 over the recording board, with its insides in reach.
class TestQZ640 final : public CCameraQZ640 {
 public:
  explicit TestQZ640(RecordingBoard::Shared& shared) : shared_(shared) {}
  ~TestQZ640() override { Exit(); }
  int CreateCameraBoard(int32_t) override {
    m_pCCameraDriver = new RecordingBoard(shared_);
    return 1;
  }
  // The packet is kept as it came: the board may write a frame taken before a
  // stop into the transfer buffer after the stop.
  int CopyLVImageData(void* packet) override {
    shared_.add("copy");
    const long bytes = std::min<long>(LivePacketBytes(), m_dwDMATransBufSize);
    std::vector<uint8_t> taken;
    if (packet && bytes > 0) taken.assign(static_cast<uint8_t*>(packet), static_cast<uint8_t*>(packet) + bytes);
    const int r = CCameraQZ640::CopyLVImageData(packet);
    if (r == 1) {
      std::lock_guard l(shared_.lock);
      shared_.goodPacket = std::move(taken);
    }
    shared_.add("copied");
    return r;
  }
  long GetLvTransSizeYPixel(tagE_IMAGETYPE type) override {
    const long lines = shared_.shortLines;
    return lines ? lines : CCameraQZ640::GetLvTransSizeYPixel(type);
  }
  using CCameraQZ::m_kLVImageType;
  using CCameraQZ::m_lCurrentState;
  using CCameraQZ::m_pbyLVBuffer;
  using CCameraQZ::m_pvDMATransBuf;
  using CCameraQZCIF3::m_bCameraHeadPowerCallBack;
  using CCameraQZCIF3::m_kLvImageInfo;
  using CCameraQZCIF3::m_kSiaImageMode;
  using CCameraQZ::m_lSIABytesAChannel;
  using CCameraQZ::m_lSIAImageSize;
  using CCameraQZ::m_lSIAAppWidth;
  using CCameraQZ::m_lSIAAppHeight;
  using CCameraQZ::m_lSIAExpectedCaptureTime;
  using CCameraQZ::m_kSIAAccumulateMode;
  using CCameraQZ::m_lSIAAccumulateTimes;
  using CCameraQZ::m_pLVInformation;
  using CCameraQZ::m_lRECBinningMode;
  tagE_IMAGETYPE LiveType() const { return m_kLVImageType.load(); }
  long LivePacketBytes() { return GetLvPacketSize(LiveType()); }
  // The last good live packet in a buffer of the transfer buffer's size: a grey
  // frame is widened in place. Empty when there is none.
  std::vector<uint8_t> LastGoodFrame() {
    std::lock_guard l(shared_.lock);
    std::vector<uint8_t> frame = shared_.goodPacket;
    if (!frame.empty()) frame.resize(m_dwDMATransBufSize);
    return frame;
  }

 private:
  RecordingBoard::Shared& shared_;
};

class QZ640Parts : public QZ640 {
 protected:
  void SetUp() override {
    QZ640::SetUp();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ640\n[Simulator]\nNoise=0\nBoard=QZ640\n");
  }
  void TearDown() override {
    QelPixbaseTest_ClearPoolFailures();
    QZ640::TearDown();
  }
  // Initialised and idle, reporting to `viewer`.
  std::unique_ptr<TestQZ640> idleCamera(Viewer& viewer) {
    auto camera = std::make_unique<TestQZ640>(shared_);
    EXPECT_EQ(camera->InitializeCamera(0, nullptr, 0), 1) << camera->LastError();
    EXPECT_EQ(camera->RegisterCallback(&Viewer::Callback, &viewer), 1);
    EXPECT_EQ(camera->InitCamera(0, reinterpret_cast<void*>(1)), 1) << camera->LastError();
    EXPECT_TRUE(viewer.waitFor(kCAM_INITCAMERAEX, 1));
    EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
    return camera;
  }
  std::vector<uint16_t> lastWrite(int parameter) {
    std::lock_guard l(shared_.lock);
    for (auto it = shared_.writes.rbegin(); it != shared_.writes.rend(); ++it)
      if (it->first == parameter) return it->second;
    return {};
  }
  RecordingBoard::Shared shared_;
};

}  // namespace

namespace {

bool greyPixels(const std::vector<uint8_t>& frame, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = frame.data() + 4 * i;
    if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

TEST_F(QZ640, LiveBinningColourModesAndTheRegionOfInterest) {
  Viewer viewer(1600 * 1200 * 6);
  CAM_HANDLE h = idle(viewer);
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  // Frames until one carries pixels: a frame taken while a setting changed
  // has its header's status flag set and leaves the buffer as it was. One the
  // board was already making before the change can still come in the old
  // geometry and fail its copy; that ends the live view, which starts again.
  auto frame = [&](size_t) {
    std::fill(viewer.buffer.begin(), viewer.buffer.end(), 0xCD);
    EXPECT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
    std::vector<uint8_t> got;
    for (int i = 0; i < 10; ++i) {
      EXPECT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, viewer.count(kCAM_1FRAMETRANSFEREX) + 1));
      got = viewer.lastFrame();
      const auto reports = viewer.reports();
      const auto last = std::find_if(reports.rbegin(), reports.rend(),
                                     [](const Report& r) { return r.id == kCAM_1FRAMETRANSFEREX; });
      if (last->error != 0) {
        EXPECT_EQ(CAM_LV_StopMovieEx(h, 1), 1);
        EXPECT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
        continue;
      }
      if (got[0] != 0xCD) break;
      EXPECT_EQ(CAM_LV_ContinueMovieEx(h, 0, viewer.data()), 1);
    }
    EXPECT_EQ(CAM_LV_StopMovieEx(h, 1), 1);
    return got;
  };
  // Binning 1 transfers 800 x 600 and delivers the 800 x 600 live size.
  ASSERT_EQ(CAM_LV_SetImageSizeEx(h, 1, 800, 600), 1) << error(h);
  ASSERT_EQ(CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(1)), 1) << error(h);
  frame(1);
  EXPECT_EQ(std::vector<uint32_t>({viewer.info(0), viewer.info(4), viewer.info(8)}),
            std::vector<uint32_t>({800, 600, 1}));
  EXPECT_EQ(camera->GetLvTransSizeXPixel(static_cast<tagE_IMAGETYPE>(1)), 800);
  EXPECT_EQ(camera->GetLvTransSizeYPixel(static_cast<tagE_IMAGETYPE>(1)), 600);
  ASSERT_EQ(CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(0)), 1) << error(h);
  ASSERT_EQ(CAM_LV_SetImageSizeEx(h, 1, 1600, 1200), 1) << error(h);
  EXPECT_EQ(CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(2)), 0);
  EXPECT_EQ(lastError(h), 67);

  // Colour mode 1: 8-bit grey transfers (type 19, four samples a word) shown as grey pixels.
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  auto grey = frame(2);
  EXPECT_EQ(camera->GetLvTransSizeX(static_cast<tagE_IMAGETYPE>(19)), 400);
  EXPECT_EQ(camera->GetLvTransSizeXPixel(static_cast<tagE_IMAGETYPE>(19)), 1600);
  EXPECT_NE(grey[4 * 1600 * 1200 - 4], 0xCD);
  // Colour mode 8 is stored as 1 and reported as 8; mode 1 again reports 1.
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(8)), 1) << error(h);
  tagCAM_IP_COLOR_MODE mode{};
  ASSERT_EQ(CAM_IP_GetColorEx(h, 1, &mode), 1);
  EXPECT_EQ(mode, 8);
  frame(2);
  EXPECT_EQ(viewer.info(12), 8u);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1);
  ASSERT_EQ(CAM_IP_GetColorEx(h, 1, &mode), 1);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, kCAM_IP_COLOR), 1);

  // A ROI of 100 x 100 from (100, 50): 100 x 100 frames.
  const tagCAM_RECTANGLE_EX roi{100, 50, 199, 149};
  ASSERT_EQ(CAM_LV_SetROI(h, 1, &roi), 1) << error(h);
  auto cropped = frame(3);
  int32_t w = 0, hh = 0;
  EXPECT_NE(cropped[100 * 100 * 4 - 2], 0xCD);
  EXPECT_EQ(cropped[100 * 100 * 4 + 2], 0xCD);  // nothing past the 100 x 100 frame
  EXPECT_EQ(std::make_pair(viewer.info(0), viewer.info(4)), std::make_pair(100u, 100u));
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, viewer.count(kCAM_1FRAMETRANSFEREX) + 1));
  ASSERT_EQ(CAM_LV_GetImageSizeEx(h, 1, &w, &hh), 1);
  EXPECT_EQ(std::make_pair(w, hh), std::make_pair(100, 100));
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1);
  // Regions are given relative to the ROI and kept in live coordinates.
  const tagCAM_RECTANGLE_EX ae{0, 0, 9, 9};
  ASSERT_EQ(CAM_AE_SetRegionEx(h, 1, &ae), 1) << error(h);
  tagCAM_RECTANGLE_EX kept{};
  ASSERT_EQ(camera->CCameraQZ::GetEXPAeRegion(1, &kept), 1);
  EXPECT_EQ(std::vector<int>({kept.left, kept.top, kept.right, kept.bottom}), std::vector<int>({100, 50, 109, 59}));
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_AE_GetRegionEx(h, 1, &back), 1);
  EXPECT_EQ(std::vector<int>({back.left, back.top, back.right, back.bottom}), std::vector<int>({0, 0, 9, 9}));
  const tagCAM_RECTANGLE_EX past{50, 50, 100, 100};
  EXPECT_EQ(CAM_AE_SetRegionEx(h, 1, &past), 0);
  EXPECT_EQ(lastError(h), 26);
  for (const auto& r : viewer.reports()) EXPECT_EQ(r.error, 0) << r.id;
  EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
}

TEST(ROIControllerQZ, LineRuleBandsAndRefusals) {
  CCoordinatesConverterQZ640 converter;
  void* parts[3] = {nullptr, &converter, nullptr};
  CROIControllerQZ roi(parts);
  struct Case {
    tagCAM_RECTANGLE_EX rect;
    long start, count;
  };
  const Case cases[] = {
      {{0, 37, 99, 136}, 32, 128},     // sensor top 37: from line 32, 105 lines rounded up to 128
      {{0, 0, 99, 63}, 0, 64},         // aligned already
      {{0, 1180, 99, 1199}, 1136, 64},  // past the last line: moved up to end at line 1199
      {{0, 0, 99, 799}, 0, 1200},      // taller than 768 lines: the whole sensor
      {{0, 0, 1599, 1199}, 0, 1200},   // the whole image
  };
  for (const auto& c : cases) {
    long start = -1, count = -1;
    ASSERT_EQ(roi.CalcReadoutLines(&c.rect, 1, &start, &count), 1);
    EXPECT_EQ(std::make_pair(start, count), std::make_pair(c.start, c.count)) << c.rect.top;
  }
  long start = -1, count = -1;
  const tagCAM_RECTANGLE_EX small{0, 37, 99, 136};
  ASSERT_EQ(roi.CalcReadoutLines(&small, 0, &start, &count), 1);  // no partial readout
  EXPECT_EQ(std::make_pair(start, count), std::make_pair(0L, 1200L));
  // Binned, the band that keeps missing the 16-line grid stops after one more try.
  converter.SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(1));
  converter.SetLVImageSize(800, 600, static_cast<tagCAM_LV_IMAGE_SIZE>(4));
  const tagCAM_RECTANGLE_EX low{0, 580, 99, 599};
  ASSERT_EQ(roi.CalcReadoutLines(&low, 1, &start, &count), 1);
  EXPECT_EQ(std::make_pair(start, count), std::make_pair(0L, 600L));
  converter.SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(0));
  converter.SetLVImageSize(1600, 1200, static_cast<tagCAM_LV_IMAGE_SIZE>(5));

  // The live size shifted by one pixel leaves the image.
  const tagCAM_RECTANGLE_EX shifted{1, 0, 1600, 1199};
  EXPECT_EQ(roi.SetLVROI(1, &shifted, 1), 0);
  tagCAM_ERROR last{}, detail{};
  roi.GetDetailError(&last, &detail);
  EXPECT_EQ(std::make_pair(static_cast<int>(last), static_cast<int>(detail)), std::make_pair(171, 1000));
  EXPECT_EQ(roi.SetLVROI(0, nullptr, 1), 0);
  roi.GetLastError(&last);
  EXPECT_EQ(last, 7);
  EXPECT_EQ(roi.IsActive(), 0);
}

TEST_F(QZ640Parts, HeadPowerAndTheFunctionTable) {
  Viewer viewer(16);
  auto camera = idleCamera(viewer);
  EXPECT_EQ(shared_.count("instr 39"), 1);
  EXPECT_EQ(shared_.count("instr 53"), 1);
  // The head already shows 0x02, 0x20 and 0x40: no instruction.
  ASSERT_EQ(camera->ControlCameraHeadPower(kCAM_POWER_ON), 1);
  EXPECT_EQ(shared_.count("instr 39"), 1);
  // Off and on again through SetPowerState; the same state twice gives 21.
  ASSERT_EQ(camera->SetPowerState(1, kCAM_POWER_OFF), 1);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_CAMPOWEROFF);
  EXPECT_EQ(camera->SetPowerState(1, kCAM_POWER_OFF), 0);
  EXPECT_EQ(camera->LastError(), 21);
  // A confirmation that never comes: 125 after 100 polls.
  shared_.swallowPowerOn = true;
  EXPECT_EQ(camera->SetPowerState(1, kCAM_POWER_ON), 0);
  EXPECT_EQ(camera->LastError(), 125);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_CAMPOWEROFF);
  shared_.swallowPowerOn = false;
  ASSERT_EQ(camera->SetPowerState(1, kCAM_POWER_ON), 1);
  EXPECT_EQ(camera->m_bCameraHeadPowerCallBack.load(), 0);  // cleared for the next wait

  EXPECT_EQ(camera->CheckDeviceID(static_cast<tagCAM_DEVICE_ID>(25)), 1);
  EXPECT_EQ(camera->CheckDeviceID(static_cast<tagCAM_DEVICE_ID>(26)), 0);
  char text[256] = "x";
  ASSERT_EQ(camera->GetVersion(1, static_cast<tagCAM_DEVICE_ID>(20), text), 1);
  EXPECT_STREQ(text, "");
  // Pixel-defect detection done: only DeleteCamera is left.
  for (int f = 0; f <= 237; ++f) EXPECT_EQ(camera->GetFuncEnable(f, 9), f == 1 ? 1 : 0) << f;
  EXPECT_EQ(camera->GetFuncEnable(28, 4), 1);
  EXPECT_EQ(camera->GetFuncEnable(28, 5), 0);
  EXPECT_EQ(camera->GetFuncEnable(30, 5), 1);
  EXPECT_EQ(camera->DeleteCamera(1), 1);
  EXPECT_EQ(shared_.count("instr 41"), 2);
}

TEST_F(QZ640Parts, CardVersionsTriggerWordsAndModelValues) {
  Viewer viewer(16);
  auto camera = idleCamera(viewer);
  struct Version {
    int number;
    unsigned long flag;
  };
  for (const Version v : {Version{202, 1}, {999, 1}, {201, 0}, {1000, 0}, {1112, 0}, {1113, 1}}) {
    shared_.cardVersion = v.number;
    unsigned long flag = 7;
    ASSERT_EQ(camera->IsNewAsymmetryCmdFirmware(&flag), 1);
    EXPECT_EQ(flag, v.flag) << v.number;
  }
  shared_.cardVersion = -1;

  // The external trigger's delay: 0 to 2 s in 1/10000 s.
  EXPECT_EQ(camera->SetTriggerCondition(0, 0, 2.5, 0, 0, 0), 0);
  EXPECT_EQ(camera->LastError(), 3);
  ASSERT_EQ(camera->SetTriggerCondition(0, 0, 0.00015, 1, 1, 1), 1);
  EXPECT_EQ(lastWrite(131), (std::vector<uint16_t>{10000, 1}));
  EXPECT_EQ(lastWrite(130).at(0) & 0x1C, 0x18);  // polarity 1 clears bit 2; flag and live mode set 3 and 4
  double delay = 0;
  int polarity = 0;
  ASSERT_EQ(camera->GetTriggerCondition(nullptr, nullptr, &delay, &polarity, nullptr, nullptr), 1);
  EXPECT_DOUBLE_EQ(delay, 0.0001);
  EXPECT_EQ(polarity, 1);
  ASSERT_EQ(camera->SetTriggerState(static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(2)), 1);
  tagCAM_EXTERNAL_TRIGGER_STATE_EX state{};
  ASSERT_EQ(camera->GetTriggerState(&state), 1);
  EXPECT_EQ(state, 2);

  // QZ640 values.
  long w = 0, hgt = 0;
  EXPECT_EQ(camera->GetSIAImageSizeAcceptable(0, static_cast<tagCAM_SIA_IMAGE_SIZE>(11), &w, &hgt), 0);
  EXPECT_EQ(camera->GetSIAImageSizeAcceptable(0, static_cast<tagCAM_SIA_IMAGE_SIZE>(12), &w, &hgt), 1);
  EXPECT_EQ(std::make_pair(w, hgt), std::make_pair(4800L, 3600L));
  EXPECT_EQ(camera->GetLVZoomBinningEnable(ZOOM_RATE_8, static_cast<tagCAM_LV_BINNING_MODE>(1)), 1);
  EXPECT_EQ(CCameraQZ640::SIACorrectTime(0, static_cast<tagE_IMAGETYPE>(2)), 270);
  EXPECT_EQ(CCameraQZ640::SIACorrectTime(0, static_cast<tagE_IMAGETYPE>(31)), 0);
  EXPECT_EQ(CCameraQZ640::SIACorrectTime(1, static_cast<tagE_IMAGETYPE>(19)), 190);
  EXPECT_EQ(CCameraQZ640::SIACorrectTime(2, static_cast<tagE_IMAGETYPE>(2)), 0);
  const tagCAM_RECTANGLE_EX whole{0, 0, 1599, 1199}, wide{0, 0, 1600, 1199};
  EXPECT_EQ(camera->CheckRecordTrimmingRegion(1, &whole), 1);
  EXPECT_EQ(camera->CheckRecordTrimmingRegion(1, &wide), 0);
  char type[6] = {};
  camera->GetTypeID(type, sizeof type);
  EXPECT_STREQ(type, "CCame");
  ASSERT_EQ(camera->SetLVCCDImageType(1, kCAM_LV_CCD_IMAGE_BAYER), 1);
  EXPECT_EQ(lastWrite(73), (std::vector<uint16_t>{6}));
  EXPECT_EQ(camera->SetLVCCDImageType(1, static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(2)), 0);
  EXPECT_EQ(camera->LastError(), 72);
  EXPECT_EQ(camera->DeleteCamera(1), 1);
}

TEST(QZ640Identity, OnlyTheWholeHeadIdentifierNamesTheModel) {
  CCameraQZ640 camera;
  struct Case {
    const char* id;
    int result;
  };
  // A shorter identifier is compared up to its own end, never read past it.
  for (const Case& c : {Case{"QZA640", 1}, Case{"QZA64", 0}, Case{"QZA6400", 0}, Case{"QZV900", 0}}) {
    char name[16] = "unchanged";
    EXPECT_EQ(camera.GetCameraNameFromID(c.id, name, sizeof name), c.result) << c.id;
    EXPECT_STREQ(name, c.result ? "QZ640:" : "unchanged") << c.id;
  }
  // Without a buffer to name it in, the head is not taken.
  EXPECT_EQ(camera.GetCameraNameFromID("QZA640", nullptr, 16), 0);
  char none[4] = "x";
  EXPECT_EQ(camera.GetCameraNameFromID("QZA640", none, 0), 0);
  EXPECT_STREQ(none, "x");
}

TEST_F(QZ640Parts, BufferPoolSizesAndFailures) {
  {
    TestQZ640 camera(shared_);
    ASSERT_EQ(camera.InitializeCamera(0, nullptr, 0), 1);
    QelPixbaseTestPoolState state{};
    ASSERT_EQ(QelPixbaseTest_PoolState(camera.BufferPool(), &state), 1);
    EXPECT_EQ(state.blocks, 3u);
    EXPECT_EQ(state.bytes, 3ull * 120586240);
    EXPECT_EQ(state.allocatedBytes, 0u);  // nothing until a block is handed out
    EXPECT_EQ(state.committed, 1);
    EXPECT_EQ(camera.WorkBufferPool(), nullptr);
  }
  {
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ640\n[Simulator]\nBoard=QZ640\n"
             "[QZ640/QZ810]\nAllocBufSize=2\nAllocBufCount=4\nAllocBufThreshold=3\n");
    TestQZ640 camera(shared_);
    ASSERT_EQ(camera.InitializeCamera(0, nullptr, 0), 1);
    QelPixbaseTestPoolState state{};
    ASSERT_EQ(QelPixbaseTest_PoolState(camera.BufferPool(), &state), 1);
    EXPECT_EQ(state.blocks, 4u);
    EXPECT_EQ(state.bytes, 4ull << 21);
    EXPECT_EQ(state.threshold, 3u);
  }
  {
    TestQZ640 camera(shared_);
    ASSERT_EQ(camera.InitializeCamera(0, nullptr, 1), 1);
    QelPixbaseTestPoolState state{};
    ASSERT_EQ(QelPixbaseTest_PoolState(camera.BufferPool(), &state), 1);
    EXPECT_EQ(state.bytes, 81920u);
    EXPECT_NE(camera.WorkBufferPool(), nullptr);
  }
  struct Failure {
    const char* operation;
    qel::HRESULT result;
    int error;
  };
  for (const Failure f : {Failure{"create", qel::E_FAIL, 6}, {"add", qel::E_OUTOFMEMORY, 187}, {"commit", qel::E_FAIL, 6}}) {
    QelPixbaseTest_FailNextPoolCall(f.operation, f.result);
    TestQZ640 camera(shared_);
    EXPECT_EQ(camera.InitializeCamera(0, nullptr, 0), 0) << f.operation;
    EXPECT_EQ(camera.LastError(), f.error) << f.operation;
    EXPECT_EQ(camera.BufferPool(), nullptr);
  }
}

// One live frame copied without error, kept as the board gave it. A frame the
// board was already making before a settings change can still arrive in the old
// geometry: its header does not parse (177), the frame is reported as a live
// error (73), and the live view is started again.
void liveUntilAGoodFrame(Viewer& viewer, TestQZ640& camera) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const size_t before = viewer.count(kCAM_1FRAMETRANSFEREX);
    ASSERT_EQ(camera.StartLVMovie(0, viewer.data()), 1);
    ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, before + 1));
    ASSERT_EQ(camera.StopLVMovie(1), 1);
    const auto reports = viewer.reports();
    const auto frame = std::find_if(reports.rbegin(), reports.rend(),
                                    [](const Report& r) { return r.id == kCAM_1FRAMETRANSFEREX; });
    if (frame->error == 0) return;
    EXPECT_EQ(frame->error, kCAM_LV_MOVIE_ERROR);
    EXPECT_EQ(camera.LastError(), 177) << "only a frame of the old geometry may fail";
  }
  FAIL() << "no live frame of the current settings in five starts";
}

TEST_F(QZ640Parts, EachFrameIsCopiedBeforeTheNextIsRequested) {
  Viewer viewer(1600 * 1200 * 4);
  auto camera = idleCamera(viewer);
  {
    std::lock_guard l(shared_.lock);
    shared_.events.clear();
  }
  ASSERT_EQ(camera->StartLVMovie(0, viewer.data()), 1);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 1));
  ASSERT_EQ(camera->ContinueLVMovie(0, viewer.data()), 1);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  ASSERT_EQ(camera->StopLVMovie(1), 1);
  const auto events = shared_.eventList();
  int copies = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] != "copy") continue;
    ++copies;
    ASSERT_LT(i + 2, events.size());
    EXPECT_EQ(events[i + 1], "copied");
    EXPECT_EQ(events[i + 2], "arm");  // the next frame only after the copy
  }
  EXPECT_GE(copies, 2);

  // A live ROI whose crop leaves the transferred lines fails the copy instead of reading past them.
  const tagCAM_RECTANGLE_EX roi{100, 50, 199, 149};
  ASSERT_EQ(camera->SetLVROI(1, &roi), 1);
  ASSERT_NO_FATAL_FAILURE(liveUntilAGoodFrame(viewer, *camera));
  camera->m_pbyLVBuffer = viewer.data();
  auto cropped = camera->LastGoodFrame();
  ASSERT_FALSE(cropped.empty());
  // The frame's footer says its pixels are good (status flag 0).
  cropped[camera->LivePacketBytes() - 8192 + 146] = 0;
  shared_.shortLines = 50;
  EXPECT_EQ(camera->CopyLVImageData(cropped.data()), 0);
  shared_.shortLines = 0;
  ASSERT_EQ(camera->SetLVROI(1, nullptr), 1);

  // In colour mode 1 the 8-bit grey transfer (type 19) is copied out as grey pixels.
  ASSERT_EQ(camera->SetIPColor(1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1);
  ASSERT_NO_FATAL_FAILURE(liveUntilAGoodFrame(viewer, *camera));
  EXPECT_EQ(camera->LiveType(), 19);
  auto grey = camera->LastGoodFrame();
  ASSERT_FALSE(grey.empty());
  uint8_t* status = grey.data() + camera->LivePacketBytes() - 8192 + 146;
  std::fill(viewer.buffer.begin(), viewer.buffer.end(), 0xCD);
  camera->m_pbyLVBuffer = viewer.data();
  // A frame whose header status flag is 1 is not copied.
  status[0] = 1;
  EXPECT_EQ(camera->CopyLVImageData(grey.data()), 1);
  EXPECT_TRUE(std::all_of(viewer.buffer.begin(), viewer.buffer.end(), [](uint8_t b) { return b == 0xCD; }));
  status[0] = 0;
  ASSERT_EQ(camera->CopyLVImageData(grey.data()), 1);
  EXPECT_TRUE(greyPixels(viewer.buffer, 1600 * 1200));
  EXPECT_NE(viewer.buffer[4 * 1600 * 1200 - 4], 0xCD);
  EXPECT_EQ(camera->DeleteCamera(1), 1);
}

uint32_t word(const uint8_t* block, size_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, block + offset, 4);
  return v;
}

TEST_F(QZ640Parts, InformationBlocksCarryTheLastFramesRecord) {
  Viewer viewer(1600 * 1200 * 4);
  auto camera = idleCamera(viewer);
  auto& info = camera->m_kLvImageInfo;
  info = {};
  info.width = 1600;
  info.height = 1200;
  info.MEEXP1 = 0x1234;
  info.MEEXP2 = 0x0567;
  const uint32_t ae[4] = {10, 20, 30, 40}, wb[4] = {1, 9, 5, 7}, b3[4] = {3, 4, 8, 6};
  std::copy(ae, ae + 4, info.aeAverage);
  std::copy(wb, wb + 4, info.wbAverage);
  std::copy(b3, b3 + 4, info.block3Average);
  const uint16_t aeWin[4] = {100, 50, 200, 300}, wbWin[4] = {1, 2, 3, 4}, b3Win[4] = {5, 6, 7, 8},
                 fcsWin[4] = {20, 30, 10, 10};
  std::copy(aeWin, aeWin + 4, info.aeWindow);
  std::copy(wbWin, wbWin + 4, info.wbWindow);
  std::copy(b3Win, b3Win + 4, info.block3Window);
  std::copy(fcsWin, fcsWin + 4, info.focusWindow);
  info.focusSum = 1100;  // x 64 / (128 x 100) = 5.5, rounded up
  info.focusScale = 64;
  info.statusWord = 0xA5;
  info.formatByte = 3;
  info.headerWord = 0xDEADBEEF;
  for (uint32_t i = 0; i < 256; ++i) info.tableD[i] = 3 * i + 1;
  info.aeSum[3] = 0x1122334455667788ull;
  info.wbSum[0] = 0x0102030405060708ull;
  info.block3Sum[3] = 0xF0E0D0C0B0A09080ull;

  auto* lv = static_cast<uint8_t*>(camera->m_pLVInformation);
  ASSERT_NE(lv, nullptr);
  std::fill(lv, lv + 1456, 0xEE);
  ASSERT_EQ(camera->SetIPColor(1, static_cast<tagCAM_IP_COLOR_MODE>(8)), 1) << camera->LastError();
  ASSERT_EQ(camera->SetLvInformation(), 1);
  struct Entry {
    size_t offset;
    uint32_t value;
  };
  for (const Entry e : {Entry{0, 1600}, {4, 1200}, {8, 0}, {12, 8}, {20, 1}, {24, 0x1234}, {28, 0x0567},
                        {32, 10}, {36, 30}, {40, 40}, {44, 100}, {48, 50}, {52, 300}, {56, 350},
                        {60, 1}, {64, 9}, {68, 7}, {72, 1}, {76, 2}, {80, 4}, {84, 6},
                        {88, 6}, {92, 20}, {96, 30}, {100, 30}, {104, 40}, {108, 0xA5}, {116, 3},
                        {120, 0xDEADBEEF}, {124, 1}, {1144, 766}, {1148, 3}, {1152, 8}, {1156, 6},
                        {1160, 5}, {1164, 6}, {1168, 12}, {1172, 14}, {1200, 0x55667788}, {1204, 0x11223344},
                        {1208, 0x05060708}, {1212, 0x01020304}, {1264, 0xB0A09080}, {1268, 0xF0E0D0C0},
                        {1272, 0xEEEEEEEE}, {1452, 0xEEEEEEEE}})
    EXPECT_EQ(word(lv, e.offset), e.value) << "byte " << e.offset;
  // No focus sites: a focus value of 0.
  info.focusWindow[2] = 0;
  camera->SetLvInformation();
  EXPECT_EQ(word(lv, 88), 0u);

  // The recording block: the recording binning, the stored colour mode (1 for
  // mode 8), and the balancer's and focus indicator's own averages.
  const auto* rec = camera->RecInformation();
  std::fill(const_cast<uint8_t*>(rec), const_cast<uint8_t*>(rec) + 120, 0xEE);
  camera->m_lRECBinningMode = static_cast<tagCAM_REC_BINNING_MODE>(1);
  ASSERT_EQ(camera->SetRecInformation(nullptr), 1);
  for (const Entry e : {Entry{0, 1600}, {4, 1200}, {8, 1}, {12, 1}, {20, 1}, {24, 0x1234}, {36, 30}, {56, 350},
                        {84, 6}, {104, 40}, {108, 0xEEEEEEEE}, {116, 3}})
    EXPECT_EQ(word(rec, e.offset), e.value) << "byte " << e.offset;
  tagCAM_AREA_AVE_EX wbAverage{};
  ASSERT_EQ(camera->AveWBPixels(1, &wbAverage), 1);
  EXPECT_EQ(std::vector<uint32_t>({word(rec, 60), word(rec, 64), word(rec, 68)}),
            std::vector<uint32_t>({static_cast<uint32_t>(wbAverage.red), static_cast<uint32_t>(wbAverage.green),
                                   static_cast<uint32_t>(wbAverage.blue)}));
  EXPECT_EQ(camera->DeleteCamera(1), 1);
}

TEST_F(QZ640, ControllerSettingsShadingDataAndStillTypesThroughTheEntryFunctions) {
  Viewer viewer(1600 * 1200 * 4);
  CAM_HANDLE h = idle(viewer);
  ASSERT_NE(h, nullptr);
  // The AE target: set while the automatic target is off, kept while it is on.
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(h, 1, 0), 1) << error(h);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(h, 1, 100), 1) << error(h);
  uint32_t manual = 0, target = 0;
  ASSERT_EQ(CAM_AE_GetTargetValueEx(h, 1, &manual), 1) << error(h);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(h, 1, 160), 1) << error(h);
  ASSERT_EQ(CAM_AE_GetTargetValueEx(h, 1, &target), 1);
  EXPECT_NE(target, manual);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(h, 1, 100), 1) << error(h);
  EXPECT_EQ(CAM_AE_SetTargetValueEx(h, 0, 120), 0);
  EXPECT_EQ(lastError(h), 7);
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(h, 1, 1), 1) << error(h);
  uint32_t automatic = 0;
  ASSERT_EQ(CAM_AE_GetTargetValueEx(h, 1, &automatic), 1);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(h, 1, 160), 1) << error(h);
  ASSERT_EQ(CAM_AE_GetTargetValueEx(h, 1, &target), 1);
  EXPECT_EQ(target, automatic);  // the request made while automatic is not taken
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(h, 1, 0), 1) << error(h);

  // Bleach correction takes 0 and 1 only; the WDR state is whether raw development is there.
  EXPECT_EQ(CAM_IP_SetBleachCorrectionMode(h, 1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(2)), 0);
  EXPECT_EQ(lastError(h), 165);
  EXPECT_EQ(CAM_IP_SetBleachCorrectionMode(h, 1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(1)), 1) << error(h);
  tagCAM_IP_BLEACH_CORRECTION_MODE bleach{};
  ASSERT_EQ(CAM_IP_GetBleachCorrectionMode(h, 1, &bleach), 1);
  EXPECT_EQ(bleach, 1);
  int wdr = -1;
  ASSERT_EQ(CAM_EST_GetWDRState(h, 1, &wdr), 1) << error(h);
  EXPECT_EQ(wdr, 1);

  // Shading data: two bytes a sensor site; black is 0, white 0xFF; an
  // asynchronous request fails with 7 and a null buffer is refused quietly.
  int32_t size = 0;
  ASSERT_EQ(CAM_EST_GetShadingImageSize(h, 1, &size), 1) << error(h);
  tagCAM_CCD_REGION full{};
  CCoordinatesConverterQZ640().GetCCDFullRegion(&full);
  ASSERT_GT(full.width * full.height, 0);
  EXPECT_EQ(size, full.width * full.height * 2);
  std::vector<uint8_t> shading(static_cast<size_t>(size) + 4, 0xAA);
  EXPECT_EQ(CAM_EST_CreateBlackShadingCorrectionData(h, 0, nullptr, shading.data()), 0);
  EXPECT_EQ(lastError(h), 7);
  EXPECT_TRUE(std::all_of(shading.begin(), shading.end(), [](uint8_t b) { return b == 0xAA; }));
  EXPECT_EQ(CAM_EST_CreateBlackShadingCorrectionData(h, 1, nullptr, nullptr), 0);
  ASSERT_EQ(CAM_EST_CreateBlackShadingCorrectionData(h, 1, nullptr, shading.data()), 1) << error(h);
  EXPECT_TRUE(std::all_of(shading.begin(), shading.end() - 4, [](uint8_t b) { return b == 0; }));
  ASSERT_EQ(CAM_EST_CreateWhiteShadingCorrectionData(h, 1, nullptr, shading.data(), nullptr), 1) << error(h);
  EXPECT_TRUE(std::all_of(shading.begin(), shading.end() - 4, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(shading.back(), 0xAA);  // nothing past the sensor's size

  // Still CCD image types outside the model's list fail with 100.
  EXPECT_EQ(CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(99)), 0);
  EXPECT_EQ(lastError(h), 100);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h, 1, kCAM_SIA_CCD_IMAGE_NORMAL), 1) << error(h);
  EXPECT_EQ(CAM_EST_GetFlsData(h, 1, 0x100, nullptr), 0);
  EXPECT_EQ(lastError(h), 2);

  // Contrast and orientation with a live ROI: the ROI and the AE region stay where they were.
  EXPECT_EQ(CAM_IP_SetContrastModeEx(h, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(1)), 1) << error(h);
  const tagCAM_RECTANGLE_EX roi{100, 50, 199, 149}, ae{0, 0, 9, 9};
  ASSERT_EQ(CAM_LV_SetROI(h, 1, &roi), 1) << error(h);
  ASSERT_EQ(CAM_AE_SetRegionEx(h, 1, &ae), 1) << error(h);
  EXPECT_EQ(CAM_IP_SetOrientationEx(h, 1, static_cast<tagCAM_IP_ORIENTATION>(0), 0), 1) << error(h);
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_AE_GetRegionEx(h, 1, &back), 1) << error(h);
  EXPECT_EQ(std::vector<int>({back.left, back.top, back.right, back.bottom}), std::vector<int>({0, 0, 9, 9}));
  EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
}

TEST_F(QZ640Parts, RandomTriggerCaptureAndTheHeadsMaintenanceData) {
  Viewer viewer(1600 * 1200 * 4);
  auto camera = idleCamera(viewer);
  EXPECT_EQ(camera->StartRandomTriggerCapture(1, viewer.data()), 0);
  EXPECT_EQ(camera->LastError(), 7);
  camera->m_kSiaImageMode = 1;  // a pixel-shift still cannot be triggered
  EXPECT_EQ(camera->StartRandomTriggerCapture(0, viewer.data()), 0);
  EXPECT_EQ(camera->LastError(), 173);
  camera->m_kSiaImageMode = 0;
  ASSERT_EQ(camera->StartRandomTriggerCapture(0, viewer.data()), 1) << camera->LastError();
  EXPECT_EQ(camera->CurrentState(), CCameraQZCIF3::kRandomTriggerState);
  EXPECT_EQ(camera->SIAState(), ID_CAMSTT_SIA_CAPTURE);
  // While it runs, live view is refused and the capture goes on or stops.
  EXPECT_EQ(camera->StartLVMovie(0, viewer.data()), 0);
  EXPECT_EQ(camera->LastError(), 4);
  ASSERT_EQ(camera->ContinueRandomTriggerCapture(0, viewer.data()), 1) << camera->LastError();
  EXPECT_EQ(camera->StopRandomTriggerCapture(0), 0);
  EXPECT_EQ(camera->LastError(), 7);
  ASSERT_EQ(camera->StopRandomTriggerCapture(1), 1) << camera->LastError();
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->SIAState(), ID_CAMSTT_SIA_IDLE);
  std::vector<std::string> instructions;
  for (const auto& e : shared_.eventList())
    if (e == "instr 62" || e == "instr 21" || e == "instr 63") instructions.push_back(e);
  EXPECT_EQ(instructions, (std::vector<std::string>{"instr 62", "instr 21", "instr 63"}));

  // AFE data: the address word at offset 0, then the value's two words at offset 1.
  ASSERT_EQ(camera->SetAFEData(1, 0x0012, 0x00AB00CDu), 1) << camera->LastError();
  EXPECT_EQ(lastWrite(10900), std::vector<uint16_t>({0x0012}));
  EXPECT_EQ(lastWrite(10901), std::vector<uint16_t>({0x00CD, 0x00AB}));
  // Flash data: the address written to 125, then 16 bytes read back with offset 2.
  uint16_t flash[8] = {};
  ASSERT_EQ(camera->GetFlsData(1, 0x00020040u, flash), 1) << camera->LastError();
  EXPECT_EQ(lastWrite(12500), std::vector<uint16_t>({0x0040, 0x0002}));
  EXPECT_EQ(flash[0], 0x40);
  EXPECT_EQ(flash[7], 0x47);
  ASSERT_FALSE(shared_.reads.empty());
  EXPECT_EQ(shared_.reads.back(), std::make_pair(16, 2));
  EXPECT_EQ(camera->DeleteCamera(1), 1);
}

TEST_F(QZ640Parts, StillResizingAndTheCaptureTimeEstimate) {
  Viewer viewer(1600 * 1200 * 4);
  auto camera = idleCamera(viewer);
  uint8_t* dma = camera->m_pvDMATransBuf.get();
  ASSERT_NE(dma, nullptr);
  constexpr size_t kHeader = 4096, kTrailer = 8192;
  // 8-bit grey at the full size into a 1600 x 1200 application image: expanded
  // in place to grey pixels, the trailer behind them, no resampling.
  constexpr size_t kFull = 1600 * 1200;
  for (size_t i = 0; i < kFull; ++i) dma[kHeader + i] = static_cast<uint8_t>(i * 7);
  std::memset(dma + kHeader + kFull, 0x5A, kTrailer);
  camera->m_lSIABytesAChannel = 1;
  camera->m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(9);
  camera->m_lSIAAppWidth = 1600;
  camera->m_lSIAAppHeight = 1200;
  EXPECT_EQ(camera->ResizeSIAImage(static_cast<tagE_IMAGETYPE>(19)), 2);
  for (size_t i : {size_t{0}, size_t{1}, kFull / 2 + 3, kFull - 1}) {
    const uint8_t* p = dma + kHeader + 4 * i;
    EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}), std::vector<int>(3, static_cast<uint8_t>(i * 7))) << i;
  }
  EXPECT_EQ(dma[kHeader + 4 * kFull], 0x5A);
  EXPECT_EQ(dma[kHeader + 4 * kFull + kTrailer - 1], 0x5A);
  // A full 32-bit frame for an 800 x 600 still: resampled, the trailer moved behind the smaller image.
  for (size_t i = 0; i < kFull; ++i) std::memset(dma + kHeader + 4 * i, (i / 1600) % 2 ? 200 : 100, 4);
  std::memset(dma + kHeader + 4 * kFull, 0x3C, kTrailer);
  camera->m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(8);
  camera->m_lSIAAppWidth = 800;
  camera->m_lSIAAppHeight = 600;
  EXPECT_EQ(camera->ResizeSIAImage(static_cast<tagE_IMAGETYPE>(2)), 1);
  EXPECT_EQ(dma[kHeader + 4 * 800 * 600], 0x3C);
  EXPECT_EQ(dma[kHeader + 4 * 800 * 600 + kTrailer - 1], 0x3C);
  // Two bytes a channel: the still is left as it came.
  camera->m_lSIABytesAChannel = 2;
  EXPECT_EQ(camera->ResizeSIAImage(static_cast<tagE_IMAGETYPE>(19)), 19);

  // The expected capture time: shutter (at least a frame) + a frame + the
  // correction, times the accumulated count; 0 for shift series and 16-bit stills.
  camera->m_lSIABytesAChannel = 1;
  tagCAM_RATIONAL shutter{1, 10};
  ASSERT_EQ(camera->SetEXPMode(1, kCAM_EXP_MANUAL), 1) << camera->LastError();
  ASSERT_EQ(camera->SetEXPManualShutterSpeed(1, &shutter), 1) << camera->LastError();
  camera->m_kSIAAccumulateMode = 1;
  camera->m_lSIAAccumulateTimes = 3;
  ASSERT_EQ(camera->StartSIACaptureProgressTime(), 1);
  const long correction = camera->GetSIACorrectTime();
  EXPECT_EQ(camera->m_lSIAExpectedCaptureTime.load(), static_cast<long>((correction + 100 + 1000.0 / 15) * 3 + 0.5));
  camera->m_kSiaImageMode = 3;
  camera->StartSIACaptureProgressTime();
  EXPECT_EQ(camera->m_lSIAExpectedCaptureTime.load(), 0);
  camera->m_kSiaImageMode = 0;
  camera->m_lSIABytesAChannel = 2;
  camera->StartSIACaptureProgressTime();
  EXPECT_EQ(camera->m_lSIAExpectedCaptureTime.load(), 0);
  EXPECT_EQ(camera->DeleteCamera(1), 1);
}

}  // namespace
