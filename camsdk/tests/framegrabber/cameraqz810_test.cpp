// The two-sensor QZ810 on the CIF3 interface card over the simulated board,
// through the exported CAM_* functions: identity and tables, both sensors'
// defaults, live view on either sensor, the sensor change and the geometry
// of each sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "moviereader.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz810.h"
#include "framegrabber/exitframes.h"
#include "processing/blockcombine.h"
#include "processing/rawprocmgr.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

// What the camera asked of the board.
struct BoardLog {
  std::atomic<bool> holdScans{false};  // the board stops scanning: no frame arrives
  std::atomic<bool> holdTrigger{false};  // the software trigger's still is not taken
  std::atomic<bool> failStopScan{false};
  std::atomic<bool> refuseTriggerWait{false};  // the head refuses instruction 62
  std::mutex lock;
  std::vector<int> instructions;
  std::vector<std::pair<int, std::vector<uint16_t>>> writes;
  std::vector<std::pair<unsigned long, unsigned long>> memory;  // camera memory word written and its value
  void instruct(int id) {
    std::lock_guard l(lock);
    instructions.push_back(id);
  }
  std::vector<int> instructionList() {
    std::lock_guard l(lock);
    return instructions;
  }
  void clear() {
    std::lock_guard l(lock);
    holdScans = false;
    holdTrigger = false;
    failStopScan = false;
    refuseTriggerWait = false;
    instructions.clear();
    writes.clear();
    memory.clear();
  }
  std::vector<unsigned long> memoryWrites(unsigned long address) {
    std::lock_guard l(lock);
    std::vector<unsigned long> out;
    for (const auto& [a, v] : memory)
      if (a == address) out.push_back(v);
    return out;
  }
  std::vector<std::vector<uint16_t>> allWrites(int parameter) {
    std::lock_guard l(lock);
    std::vector<std::vector<uint16_t>> out;
    for (const auto& [id, words] : writes)
      if (id == parameter) out.push_back(words);
    return out;
  }
  std::vector<uint16_t> lastWrite(int parameter) {
    std::lock_guard l(lock);
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
      if (it->first == parameter) return it->second;
    return {};
  }
};

BoardLog g_board;

class RecordingBoard final : public CCameraBoardQZSimulator {
 public:
  using CCameraBoardQZSimulator::LiveFrameLock;
  using CCameraBoardQZSimulator::SetCameraParam;
  tagMALRESULT InstructCamera(tagE_INSID id) override {
    g_board.instruct(static_cast<int>(id));
    if (id == 70 && g_board.holdTrigger) return MAL_OK;
    if (id == 62 && g_board.refuseTriggerWait) return MAL_ERR_FAILED;
    return CCameraBoardQZSimulator::InstructCamera(id);
  }
  tagMALRESULT StopScan(tagMAL_STARTSTOPMODES mode) override {
    const tagMALRESULT r = CCameraBoardQZSimulator::StopScan(mode);
    return g_board.failStopScan ? MAL_ERR_FAILED : r;
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    {
      std::lock_guard l(g_board.lock);
      g_board.writes.emplace_back(static_cast<int>(id), std::vector<uint16_t>(data, data + length / 2));
    }
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length);
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length, uint16_t offset) override {
    {
      std::lock_guard l(g_board.lock);
      g_board.writes.emplace_back(static_cast<int>(id), std::vector<uint16_t>(data, data + length / 2));
    }
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length, offset);
  }
  tagMALRESULT WriteRegister(tagMAL_SPACE space, unsigned long offset, unsigned long count,
                             unsigned long* values) override {
    if (space == static_cast<tagMAL_SPACE>(0)) {
      std::lock_guard l(g_board.lock);
      for (unsigned long i = 0; i < count; ++i) g_board.memory.emplace_back(4096 + offset + i, values[i]);
    }
    return CCameraBoardQZSimulator::WriteRegister(space, offset, count, values);
  }
  tagMALRESULT StartScan(tagMAL_STARTSTOPMODES mode) override {
    return g_board.holdScans ? MAL_OK : CCameraBoardQZSimulator::StartScan(mode);
  }
};

// The QZ810 the factory makes in these tests: over the recording board, with its insides in reach.
class TestQZ810 final : public CCameraQZ810 {
 public:
  using CCameraQZ810::CCameraQZ810;
  ~TestQZ810() override { Exit(); }
  int CreateCameraBoard(int32_t device) override {
    // The simulator plays the head that the settings name for the device.
    char head[256] = {};
    ReadIniVirtualCameraHeadName(device, head, sizeof head);
    WriteIniVirtualCameraBoard(head);
    m_pCCameraDriver = new RecordingBoard;
    return 1;
  }
  using CCameraQZ::m_kColorMode;
  using CCameraQZ::m_lLVDestHeight;
  using CCameraQZ::m_lLVDestWidth;
  using CCameraQZ::m_pbyLVBuffer;
  using CCameraQZ::m_pvDMATransBuf;
  using CCameraQZ::m_kLVImageType;
  using CCameraQZCIF3::m_lLVArmedPacket;
  using CCameraQZCIF3::GetLvTransSizeXPixel;
  using CCameraQZCIF3::GetLvTransSizeYPixel;
  using CCameraQZ::m_lCurrentState;
  using CCameraQZ::m_lSIASingleImageType;
  using CCameraQZ::m_lSIAAppHeight;
  using CCameraQZ::m_lSIAAppWidth;
  using CCameraQZ::m_pvSIAAppBuf;
  using CCameraQZCIF3::m_bRawDevelopAvailable;
  using CCameraQZCIF3::m_pRawProcMgr;
  using CCameraQZCIF3::SetSIAShiftCount;
  // The simulated head, past the recording board.
  CCameraBoardQZSimulator* board() const { return static_cast<RecordingBoard*>(m_pCCameraDriver); }
  // What a capture start sets up for the copy of a still frame, into `buffer`.
  void PrepareStillCopy(void* buffer) {
    TakeSIASettings();
    SelectSIASingleImageTypeID(&m_lSIASingleImageType);
    long w = 0, h = 0;
    DetermineSIADestinationSizeForCopy(&w, &h);
    m_lSIAAppWidth = w;
    m_lSIAAppHeight = h;
    m_pvSIAAppBuf = buffer;
  }
};

struct Report {
  int id;
  int error;
  uint64_t kind;
  std::vector<int32_t> words;  // a recorded frame: its recording record's first words, then the frame format
};

// The application: records every report and keeps a copy of each delivered frame.
class Viewer {
 public:
  explicit Viewer(size_t bytes) : buffer(bytes, 0xCD) {}

  static void Callback(void* camera, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                       void* user) {
    auto* self = static_cast<Viewer*>(user);
    std::unique_lock l(self->lock_);
    self->reports_.push_back({id, error, wParam, {}});
    if (id == kCAM_REC_1FRAMERECORDEX && wParam != 0 && lParam != 0) {
      auto& words = self->reports_.back().words;
      words.assign(reinterpret_cast<const int32_t*>(wParam), reinterpret_cast<const int32_t*>(wParam) + 4);
      words.insert(words.end(), reinterpret_cast<const int32_t*>(lParam + 8),
                   reinterpret_cast<const int32_t*>(lParam + 28));
      if (self->keepRecording) {
        l.unlock();
        CAM_REC_ContinueRecordEx(static_cast<CAM_HANDLE>(camera), 0, nullptr);
        l.lock();
      }
    }
    if (id == kCAM_1FRAMETRANSFEREX) {
      self->last = self->buffer;
      // The next frame is asked for from inside the report, as applications do.
      if (self->keepGoing) {
        l.unlock();
        CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(camera), 0, self->buffer.data());
        l.lock();
      }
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
  bool waitForError(int id, int error, std::chrono::milliseconds limit = 30s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] {
      return std::any_of(reports_.begin(), reports_.end(), [&](const Report& r) { return r.id == id && r.error == error; });
    });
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

  std::vector<uint8_t> buffer;
  std::vector<uint8_t> last;
  std::atomic<bool> keepGoing{false};
  std::atomic<bool> keepRecording{true};

 private:
  size_t countLocked(int id) const {
    return static_cast<size_t>(
        std::count_if(reports_.begin(), reports_.end(), [&](const Report& r) { return r.id == id; }));
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Report> reports_;
};

// Deletes the camera before the application's buffer goes, whatever a test left running.
struct Closer {
  CAM_HANDLE h;
  ~Closer() {
    if (h) CAM_DeleteCameraEx(h, 1);
  }
  void close() {
    EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
    h = nullptr;
  }
};

class QZ810 : public SdkTest {
 protected:
  static constexpr const char* kSettings =
      "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ810\n[Simulator]\nNoise=0\nBoard=QZ810\n"
      "[DEBUG]\nWaitTimeForCCDChange=200\n";
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings(kSettings);
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    g_board.clear();
    setCameraConstructor(CameraClass::QZ810, [](uint32_t size) {
      return std::unique_ptr<CCameraCore>(size ? new TestQZ810(size) : new TestQZ810());
    });
  }
  void TearDown() override {
    SdkTest::TearDown();
    setCameraConstructor(CameraClass::QZ810, {});
    CCameraBoardQZSimulator::SetSettingsFile({});
  }

  static std::vector<std::string> enumerate() {
    std::vector<std::vector<char>> storage(4, std::vector<char>(32, 0));
    std::vector<char*> names;
    for (auto& s : storage) names.push_back(s.data());
    CAM_EnumCameraEx(1, names.data(), 4, 32);
    std::vector<std::string> out;
    for (auto& s : storage)
      if (s[0]) out.emplace_back(s.data());
    return out;
  }

  // The QZ810 created, initialised with its defaults and idle.
  CAM_HANDLE idle(Viewer& viewer) {
    CAM_HANDLE h = CAM_CreateCameraEx("QZ810:1", 1);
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
  static TestQZ810* model(CAM_HANDLE h) { return dynamic_cast<TestQZ810*>(static_cast<CCameraCore*>(h)); }
  // The monochrome sensor with a manual 1/100 s exposure; the software trigger started when asked.
  static void monochromeAtOneHundredth(CAM_HANDLE h, bool trigger) {
    ASSERT_EQ(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL), 1) << error(h);
    tagCAM_RATIONAL speed{1, 100};
    ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &speed), 1) << error(h);
    ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
    if (!trigger) return;
    ASSERT_EQ(CAM_SIA_StartSWTrigger(h, 1), 1) << error(h);
    ASSERT_EQ(model(h)->CurrentState(), 10);
  }
};

// ---- identity and tables ---------------------------------------------------------------------------

TEST(QZ810Tables, HeadIdentifierAndInitStatus) {
  CCameraQZ810 camera;
  struct Case {
    const char* id;
    int result;
  };
  for (const Case& c : {Case{"QZV900", 1}, Case{"QZV9000", 0}, Case{"QZV90", 0}, Case{"QZA640", 0}}) {
    char name[16] = "unchanged";
    EXPECT_EQ(camera.GetCameraNameFromID(c.id, name, sizeof name), c.result) << c.id;
    EXPECT_STREQ(name, c.result ? "QZ810:" : "unchanged") << c.id;
  }
  char type[32] = {};
  camera.GetTypeID(type, sizeof type);
  EXPECT_STREQ(type, "CCameraQZ810");
  // 0x200 fails whatever else is set; all ready bits on the colour sensor are ready.
  EXPECT_EQ(camera.CheckCamInitStatus(0x4E2 | 0x200), 12);
  EXPECT_EQ(camera.CheckCamInitStatus(0x200), 12);
  EXPECT_EQ(camera.CheckCamInitStatus(0x4E2), 8);
  EXPECT_EQ(camera.CheckCamInitStatus(0x4E0), 12);
}

TEST(QZ810Tables, TransferSizesAndLookUpTableModes) {
  CCameraQZ810 camera;
  long w = -1, h = -1, packet = -1, count = -1;
  camera.GetTransDataByType(static_cast<tagE_IMAGETYPE>(31), &w, &h, &packet, &count);
  EXPECT_EQ(std::vector<long>({w, h, packet, count}), std::vector<long>({717, 1050, 717 * 1050 * 4 + 12288, 1}));
  EXPECT_EQ(camera.GetTransPixelFactor(static_cast<tagE_IMAGETYPE>(31)), 2);
  EXPECT_EQ(camera.GetTransPixelFactor(static_cast<tagE_IMAGETYPE>(2)), 1);
  w = h = packet = count = -1;
  camera.GetTransDataByType(static_cast<tagE_IMAGETYPE>(3), &w, &h, &packet, &count);
  EXPECT_EQ(std::vector<long>({w, h, packet, count}), std::vector<long>({-1, -1, -1, -1}));
  // Without sub-cameras there is no table to answer from.
  EXPECT_EQ(camera.GetIPLUTModeForLV(0, 0, 8), 0);
  ASSERT_EQ(camera.CreateCameraCommonParts(), 1);
  ASSERT_EQ(camera.CreateCameraParts(), 1);
  for (int binning = 0; binning < 4; ++binning) {
    EXPECT_EQ(camera.GetIPLUTModeForLV(0, binning, 8), 1) << binning;
    EXPECT_EQ(camera.GetIPLUTModeForLV(0, binning, 9), 0) << binning;
    EXPECT_EQ(camera.GetIPLUTModeForLV(0, binning, 2), 1) << binning;
    EXPECT_EQ(camera.GetIPLUTModeForLV(0, binning, 1), 0) << binning;
  }
  EXPECT_EQ(camera.GetLvMaskLineCount(0, 2), 12);
  EXPECT_EQ(camera.GetLvMaskLineCount(2, 0), 3);
  EXPECT_EQ(camera.GetLvMaskLineCount(1, 2), 6);
  EXPECT_EQ(camera.GetLvMaskLineCount(3, 0), 0);
  camera.DeleteCameraParts();
  camera.DeleteCameraCommonParts();
  EXPECT_EQ(camera.CurrentSub(), nullptr);
}

// ---- over the simulated board ------------------------------------------------------------------------

TEST_F(QZ810, EnumeratesInitialisesBothSensorsAndStreamsColourFrames) {
  EXPECT_EQ(enumerate(), std::vector<std::string>{"QZ810:1"});
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_NE(camera, nullptr);
  ASSERT_FALSE(viewer.reports().empty());
  EXPECT_EQ(viewer.reports().front().error, 0) << error(h);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  // Both sensors took their own defaults.
  auto* colour = camera->Sub(0);
  auto* mono = camera->Sub(1);
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(mono, nullptr);
  unsigned long colourTarget = 0, monoTarget = 0;
  ASSERT_EQ(colour->GetEXPTargetValue(&colourTarget), 1);
  ASSERT_EQ(mono->GetEXPTargetValue(&monoTarget), 1);
  EXPECT_EQ(monoTarget, 160u);
  EXPECT_NE(colourTarget, monoTarget);
  long iso = 0;
  ASSERT_EQ(mono->GetEXPIso(&iso), 1);
  EXPECT_EQ(iso, 200);
  EXPECT_EQ(colour->CCDGeometry()[18], 1216);
  EXPECT_EQ(mono->CCDGeometry()[0], 37);
  tagCAM_WB_MODE wb{};
  ASSERT_EQ(CAM_WB_GetModeEx(h, 1, &wb), 1) << error(h);
  EXPECT_EQ(wb, 2);
  tagCAM_RECTANGLE_EX ae{};
  ASSERT_EQ(CAM_AE_GetRegionEx(h, 1, &ae), 1) << error(h);
  EXPECT_EQ(std::vector<int>({ae.left, ae.top, ae.right, ae.bottom}), std::vector<int>({0, 0, 1359, 1023}));
  int32_t w = 0, hh = 0;
  ASSERT_EQ(CAM_LV_GetImageSizeEx(h, 1, &w, &hh), 1);
  EXPECT_EQ(std::make_pair(w, hh), std::make_pair(1360, 1024));

  viewer.keepGoing = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 3));
  for (const auto& r : viewer.reports()) EXPECT_EQ(r.error, 0) << r.id;
  EXPECT_EQ(camera->m_lLVDestWidth, 1360);
  EXPECT_EQ(camera->m_lLVDestHeight, 1024);
  const auto frame = viewer.lastFrame();
  EXPECT_NE(frame[0], 0xCD);
  EXPECT_NE(frame[frame.size() - 2], 0xCD);  // the whole 1360 x 1024 x 4 bytes
  viewer.keepGoing = false;
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  closer.close();
}

// A program that ends with its camera in live view exits cleanly: the frames
// that complete while static teardown runs still find the exposure grid the
// automatic exposure reads.
TEST_F(QZ810, AProgramEndingInLiveViewExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Never deleted: the frames go on into it while the program ends.
        auto* viewer = new Viewer(1360 * 1024 * 4);
        fgtest::WaitForFramesAfterTeardown(
            [](void* context) {
              auto* v = static_cast<Viewer*>(context);
              return v->waitFor(kCAM_1FRAMETRANSFEREX, v->count(kCAM_1FRAMETRANSFEREX) + 3, 20s);
            },
            viewer);
        CAM_HANDLE h = idle(*viewer);
        if (!h || CAM_EXP_SetModeEx(h, 1, kCAM_EXP_AE_NORMAL) != 1) std::_Exit(3);
        viewer->keepGoing = true;
        if (CAM_LV_StartMovieEx(h, 0, viewer->data()) != 1) std::_Exit(3);
        if (!viewer->waitFor(kCAM_1FRAMETRANSFEREX, 3)) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(QZ810, SensorChangeSwitchesTheSubCameraAndLiveViewGoesOn) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  viewer.keepGoing = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 2));

  // The current mode is no change: nothing reaches the head.
  g_board.clear();
  EXPECT_EQ(CAM_IP_SetColorEx(h, 1, kCAM_IP_COLOR), 1) << error(h);
  EXPECT_TRUE(g_board.instructionList().empty());
  EXPECT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(2)), 0);
  EXPECT_EQ(lastError(h), 60);

  const size_t colourFrames = viewer.count(kCAM_1FRAMETRANSFEREX);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  const size_t switched = viewer.count(kCAM_1FRAMETRANSFEREX);
  // At least one wait of [DEBUG] WaitTimeForCCDChange before the head is seen ready.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  const auto sent = g_board.instructionList();
  EXPECT_NE(std::find(sent.begin(), sent.end(), 55), sent.end());
  EXPECT_EQ(std::find(sent.begin(), sent.end(), 53), sent.end());
  tagCAM_IP_COLOR_MODE mode{};
  ASSERT_EQ(CAM_IP_GetColorEx(h, 1, &mode), 1);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(camera->CurrentSub(), camera->Sub(1));
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_MOVIE);
  // On the monochrome sensor the colour sensor's settings are out of reach.
  unsigned long colourTarget = 0;
  ASSERT_EQ(camera->Sub(0)->GetEXPTargetValue(&colourTarget), 1);
  uint32_t target = 0;
  ASSERT_EQ(CAM_AE_GetTargetValueEx(h, 1, &target), 1) << error(h);
  EXPECT_EQ(target, 160u);
  EXPECT_EQ(camera->CheckCamInitStatus(0x4E2), 12);

  // Two good frames after the switch. A frame the colour sensor was making at
  // the switch can still arrive in its geometry and fail its copy (73); once a
  // frame is through after such a failure, every later one is too.
  auto frameErrors = [&] {
    std::vector<int> errors;
    for (const auto& r : viewer.reports())
      if (r.id == kCAM_1FRAMETRANSFEREX) errors.push_back(r.error);
    return errors;
  };
  auto goodSinceSwitch = [&] {
    const auto errors = frameErrors();
    return std::count(errors.begin() + static_cast<std::ptrdiff_t>(std::min(switched, errors.size())), errors.end(), 0);
  };
  for (size_t n = viewer.count(kCAM_1FRAMETRANSFEREX); goodSinceSwitch() < 2 && n < switched + 6; ++n)
    ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, n + 1));
  EXPECT_GE(goodSinceSwitch(), 2);
  const auto errors = frameErrors();
  bool failed = false, through = false;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i >= colourFrames && errors[i] == kCAM_LV_MOVIE_ERROR) {
      EXPECT_FALSE(through) << "frame " << i << " failed after a good frame of the new sensor";
      failed = true;
    } else {
      EXPECT_EQ(errors[i], 0) << "frame " << i;
      through = through || failed;
    }
  }
  for (const auto& r : viewer.reports()) {
    if (r.id != kCAM_1FRAMETRANSFEREX) {
      EXPECT_EQ(r.error, 0) << r.id;
    }
  }
  tagE_IMAGETYPE type{};
  EXPECT_EQ(camera->SelectLVImageTypeID(&type), 1);
  EXPECT_EQ(type, 31);

  // Back to colour with instruction 53.
  g_board.clear();
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, kCAM_IP_COLOR), 1) << error(h);
  const auto back = g_board.instructionList();
  EXPECT_NE(std::find(back.begin(), back.end(), 53), back.end());
  ASSERT_EQ(CAM_AE_GetTargetValueEx(h, 1, &target), 1) << error(h);
  EXPECT_EQ(target, colourTarget);
  viewer.keepGoing = false;
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  closer.close();
}

TEST_F(QZ810, GeometryOfEachSensor) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  auto* colour = camera->Sub(0);
  ASSERT_NE(colour, nullptr);

  // A still trimming region set at 1360 x 1024 goes when live turns to the crop.
  const tagCAM_RECTANGLE_EX trim{100, 100, 499, 399};
  ASSERT_EQ(CAM_SIA_SetTrimmingRegionEx(h, 1, &trim), 1) << error(h);
  EXPECT_EQ(colour->IsSIATrimming(), 1);
  ASSERT_EQ(CAM_LV_SetImageSizeEx(h, 1, 1216, 912), 1) << error(h);
  EXPECT_EQ(colour->LvImageTypeID(), 6);
  EXPECT_EQ(colour->IsSIATrimming(), 0);
  EXPECT_EQ(CAM_LV_SetImageSizeEx(h, 1, 1280, 960), 0);
  EXPECT_EQ(lastError(h), 66);
  EXPECT_EQ(colour->LvImageTypeID(), 6);
  ASSERT_EQ(CAM_LV_SetImageSizeEx(h, 1, 1360, 1024), 1) << error(h);

  // Still sizes: the colour sensor alone has the shifted sizes, and only without still binning.
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 4080, 3072, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 1) << error(h);
  long sw = 0, sh = 0, smode = 0;
  colour->GetSIAImageSizeAndMode(&sw, &sh, &smode);
  EXPECT_EQ(colour->GetSIAImageTypeID(sw, sh), 4);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1360, 1024, static_cast<tagCAM_SIA_SHIFT_MODE>(0)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(h, 1, static_cast<tagCAM_SIA_BINNING_MODE>(1)), 1) << error(h);
  EXPECT_EQ(g_board.lastWrite(82), std::vector<uint16_t>{1});
  EXPECT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 4080, 3072, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 0);
  EXPECT_EQ(lastError(h), 93);
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(h, 1, static_cast<tagCAM_SIA_BINNING_MODE>(0)), 1) << error(h);

  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  EXPECT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 4080, 3072, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 0);
  EXPECT_EQ(lastError(h), 92);
  // The monochrome sensor writes its own binning parameter.
  ASSERT_EQ(CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(1)), 1) << error(h);
  EXPECT_EQ(g_board.lastWrite(156), std::vector<uint16_t>{1});
  ASSERT_EQ(CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(0)), 1) << error(h);

  // A region 900 lines high reads 902 transfer lines on this sensor; 1022 or more the whole 1050.
  struct Case {
    int bottom;
    long lines;
  };
  for (const Case& c : {Case{899, 902}, Case{1020, 1023}, Case{1021, 1050}}) {
    const tagCAM_RECTANGLE_EX roi{0, 0, 1359, c.bottom};
    ASSERT_EQ(CAM_LV_SetROI(h, 1, &roi), 1) << error(h) << " " << c.bottom;
    long w = 0, lines = 0, packet = 0, count = 0;
    camera->GetLvTransData(static_cast<tagE_IMAGETYPE>(31), &w, &lines, &packet, &count);
    EXPECT_EQ(lines, c.lines) << c.bottom;
    EXPECT_EQ(packet, 717 * lines * 4 + 12288) << c.bottom;
  }
  closer.close();
}

TEST_F(QZ810, ControlsOfTheActiveSensor) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  // The custom black-and-white coefficients are not the QZ810's, in any state.
  EXPECT_EQ(CAM_IP_SetCustomBWCoefficientEx(h, 1, 0.3, 0.6, 0.1), 0);
  EXPECT_EQ(lastError(h), 10);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  EXPECT_EQ(CAM_IP_SetAntiHalationMode(h, 1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(1), 10, 64, 30), 0);
  EXPECT_EQ(lastError(h), 10);
  // Orientation reaches the monochrome sensor's image processor; its contrast is fixed.
  ASSERT_EQ(CAM_IP_SetOrientationEx(h, 1, static_cast<tagCAM_IP_ORIENTATION>(2), 0), 1) << error(h);
  tagCAM_IP_ORIENTATION orientation{};
  int32_t angle = -1;
  ASSERT_EQ(CAM_IP_GetOrientationEx(h, 1, &orientation, &angle), 1) << error(h);
  EXPECT_EQ(orientation, 2);
  EXPECT_EQ(CAM_IP_SetContrastModeEx(h, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(2)), 0);
  EXPECT_EQ(lastError(h), 10);
  tagCAM_AREA_AVE_EX average{};
  EXPECT_EQ(CAM_FCS_ResetEx(h, 1), 1) << error(h);
  EXPECT_EQ(CAM_WB_AvePixelsEx(h, 1, &average), 0);  // the monochrome sensor has no white balance
  // A setting of one sensor stays with it.
  ASSERT_EQ(CAM_EXP_SetIsoEx(h, 1, 400), 1) << error(h);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, kCAM_IP_COLOR), 1) << error(h);
  int32_t iso = 0;
  ASSERT_EQ(CAM_EXP_GetIsoEx(h, 1, &iso), 1) << error(h);
  EXPECT_EQ(iso, 200);
  ASSERT_EQ(CAM_IP_GetOrientationEx(h, 1, &orientation, &angle), 1) << error(h);
  EXPECT_EQ(orientation, 0);
  EXPECT_EQ(CAM_WB_AvePixelsEx(h, 1, &average), 1) << error(h);
  ASSERT_EQ(CAM_IP_SetContrastModeEx(h, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(2)), 1) << error(h);
  tagCAM_IP_CONTRAST_MODE contrast{};
  ASSERT_EQ(CAM_IP_GetContrastModeEx(h, 1, &contrast), 1) << error(h);
  EXPECT_EQ(contrast, 2);
  closer.close();
}

}  // namespace

namespace {

// The last frame the board delivered, copied again by the camera after live view stopped.
class QZ810Copy : public QZ810 {
 protected:
  // Monochrome live view until one frame arrived, then stopped.
  CAM_HANDLE monoFrame(Viewer& viewer) {
    CAM_HANDLE h = idle(viewer);
    if (!h) return nullptr;
    EXPECT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
    EXPECT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
    EXPECT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 1));
    EXPECT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
    return h;
  }
  // The last live frame, taken out of the transfer buffer between two frames of the board (which may
  // still be finishing one after live view stopped).
  // The last frame the head sent, with the header and trailer marks that the
  // request of the next one wiped put back.
  static std::vector<uint8_t> lastPacket(TestQZ810* camera) {
    std::lock_guard l(RecordingBoard::LiveFrameLock());
    const uint8_t* frame = camera->m_pvDMATransBuf.get();
    std::vector<uint8_t> packet(frame, frame + 1434 * 1050 * 2 + 4096 + 8192);
    std::memcpy(packet.data(), "DAEH", 4);
    std::memcpy(packet.data() + camera->m_lLVArmedPacket - 8192, "TOOF", 4);
    return packet;
  }
  static void putSample(std::vector<uint8_t>& packet, long x, long y, uint16_t value) {
    std::memcpy(packet.data() + 4096 + (static_cast<size_t>(y) * 1434 + static_cast<size_t>(x)) * 2, &value, 2);
  }
};

TEST_F(QZ810Copy, MonochromeEightBitSamplesSaturateAt16320) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = monoFrame(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  for (const auto& r : viewer.reports()) EXPECT_EQ(r.error, 0) << r.id;
  // The image starts where the head's geometry block puts it: (37, 13) at binning 0.
  const uint16_t samples[] = {16320, 16319, 65535, 6400, 0};
  auto packet = lastPacket(camera);
  for (long i = 0; i < 5; ++i) putSample(packet, 37 + i, 13, samples[i]);
  std::fill(viewer.buffer.begin(), viewer.buffer.end(), 0xCD);
  ASSERT_EQ(camera->CopyLVImageData(packet.data()), 1) << error(h);
  const uint8_t expected[] = {255, 254, 255, 100, 0};
  for (size_t i = 0; i < 5; ++i) {
    const uint8_t* p = viewer.buffer.data() + 4 * i;
    EXPECT_EQ(std::vector<int>({p[0], p[1], p[2], p[3]}), std::vector<int>({expected[i], expected[i], expected[i], 0}))
        << i;
  }
  closer.close();
}

// Colour frames (four bytes a pixel) into the live buffer, byte for byte against the transfer's
// pixels: the whole transfer without masked lines, and with the twelve lines at the top and the
// bottom that still binning 2 masks black; at one byte a channel as they are, at two widened to
// 48 bits as the block routine widens the expected 32-bit image.
TEST_F(QZ810Copy, ColourFramesLandPixelForPixelWithTheirMaskedLinesBlack) {
  Viewer viewer(1360 * 1024 * 6);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  size_t frames = 0;
  const std::pair<int, int> cases[] = {{1, 0}, {1, 2}, {2, 0}, {2, 2}};  // bytes a channel, still binning
  for (const auto& [bytes, siaBinning] : cases) {
    ASSERT_EQ(CAM_LV_SetBytesAChannelEx(h, 1, bytes), 1) << error(h);
    ASSERT_EQ(CAM_SIA_SetBinningModeEx(h, 1, static_cast<tagCAM_SIA_BINNING_MODE>(siaBinning)), 1) << error(h);
    ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
    ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, ++frames));
    ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
    for (const auto& r : viewer.reports()) ASSERT_EQ(r.error, 0) << r.id;
    const long X = camera->GetLvTransSizeXPixel(camera->m_kLVImageType);
    const long Y = camera->GetLvTransSizeYPixel(camera->m_kLVImageType);
    ASSERT_EQ(X, 1360);
    ASSERT_EQ(Y, 1024);
    std::vector<uint8_t> packet;
    {
      std::lock_guard l(RecordingBoard::LiveFrameLock());
      const uint8_t* frame = camera->m_pvDMATransBuf.get();
      packet.assign(frame, frame + camera->m_lLVArmedPacket);
    }
    std::memcpy(packet.data(), "DAEH", 4);
    std::memcpy(packet.data() + camera->m_lLVArmedPacket - 8192, "TOOF", 4);
    for (size_t i = 0; i < static_cast<size_t>(X * Y * 4); ++i)
      packet[4096 + i] = static_cast<uint8_t>(i * 2654435761u >> 11);
    std::fill(viewer.buffer.begin(), viewer.buffer.end(), 0xCD);
    ASSERT_EQ(camera->CopyLVImageData(packet.data()), 1) << error(h);
    const long masked = siaBinning == 2 ? 12 : 0;
    std::vector<uint8_t> want(packet.begin() + 4096, packet.begin() + 4096 + X * Y * 4);
    std::fill(want.begin(), want.begin() + masked * X * 4, 0);
    std::fill(want.end() - masked * X * 4, want.end(), 0);
    if (bytes == 2) {
      int32_t shift = 0;
      ASSERT_EQ(CAM_LV_GetShiftBitsFor16Ex(h, 1, &shift), 1) << error(h);
      std::vector<uint8_t> wide(static_cast<size_t>(X * Y * 6), 0xCD);
      ASSERT_EQ(pixroutines::CombineBlock32ToRGB48(wide.data(), static_cast<int32_t>(X), 0, 0, want.data(),
                                                   static_cast<int32_t>(X), 0, 0, static_cast<int32_t>(X),
                                                   static_cast<int32_t>(Y), 1, shift, 1),
                1);
      want = wide;
    }
    for (size_t at = 0; at < want.size(); ++at)
      ASSERT_EQ(viewer.buffer[at], want[at]) << "bytes " << bytes << " still binning " << siaBinning << " row "
                                             << at / (X * 4 * bytes) << " byte " << at % (X * 4 * bytes);
  }
  closer.close();
}

TEST_F(QZ810Copy, MasksTallerThanTheDisplayAreaFailTheFrameWithoutWriting) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  // Still binning 2 masks 12 lines at the top of a live image whose region starts at the sensor's top.
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(h, 1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 1) << error(h);
  EXPECT_EQ(g_board.lastWrite(160), std::vector<uint16_t>{2});
  const tagCAM_RECTANGLE_EX roi{0, 0, 1359, 7};
  ASSERT_EQ(CAM_LV_SetROI(h, 1, &roi), 1) << error(h);
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 1));
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  for (const auto& r : viewer.reports()) EXPECT_EQ(r.error, r.id == kCAM_1FRAMETRANSFEREX ? 73 : 0) << r.id;
  std::fill(viewer.buffer.begin(), viewer.buffer.end(), 0xCD);
  EXPECT_EQ(camera->CopyLVImageData(lastPacket(camera).data()), 0);
  EXPECT_EQ(lastError(h), 73);
  EXPECT_TRUE(std::all_of(viewer.buffer.begin(), viewer.buffer.end(), [](uint8_t b) { return b == 0xCD; }));
  closer.close();
}

}  // namespace

namespace {

int32_t evaluate(void*, const unsigned char*, int32_t, int32_t, int32_t, tagCAM_RECTANGLE_EX*, uint32_t,
                 tagCAM_RATIONAL*, tagCAM_RATIONAL*, tagCAM_AE_STATUS*, tagCAM_ERROR*, void*) {
  return 1;
}

TEST_F(QZ810, SoftwareTriggerArmsOnColourRunsOnMonochromeAndStepsAsideForSetters) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_EQ(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL), 1) << error(h);
  // 1/50000 s lies beyond the shutter grid; its fastest, 1/44000 s, is still too short for the trigger.
  tagCAM_RATIONAL beyond{1, 50000};
  EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &beyond), 0);
  EXPECT_EQ(lastError(h), 36);
  tagCAM_RATIONAL fast{1, 44000};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &fast), 1) << error(h);
  EXPECT_EQ(CAM_SIA_StartSWTrigger(h, 1), 0);
  EXPECT_EQ(lastError(h), 189);
  tagCAM_RATIONAL slow{1, 100};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &slow), 1) << error(h);

  // On the colour sensor the trigger is only armed.
  g_board.clear();
  ASSERT_EQ(CAM_SIA_StartSWTrigger(h, 1), 1) << error(h);
  EXPECT_TRUE(g_board.instructionList().empty());
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->SWTriggerEnabled(), 1);

  // The monochrome sensor starts it: the trigger condition with type 2, then instruction 62.
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  auto sent = g_board.instructionList();
  EXPECT_NE(std::find(sent.begin(), sent.end(), 55), sent.end());
  EXPECT_EQ(sent.back(), 62);
  EXPECT_EQ(camera->CurrentState(), 10);
  EXPECT_EQ(g_board.lastWrite(92), std::vector<uint16_t>({2, 0}));
  // A shutter the trigger cannot follow is refused while it is enabled: 50 microseconds still is.
  tagCAM_RATIONAL fifty{1, 20000};
  EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &fifty), 0);
  EXPECT_EQ(lastError(h), 189);
  EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &fast), 0);
  EXPECT_EQ(lastError(h), 189);

  // A setter steps the trigger aside: 63, the change, then the condition and 62 again.
  g_board.clear();
  ASSERT_EQ(CAM_EXP_SetIsoEx(h, 1, 400), 1) << error(h);
  EXPECT_EQ(g_board.instructionList(), std::vector<int>({63, 62}));
  EXPECT_EQ(g_board.lastWrite(92), std::vector<uint16_t>({2, 0}));
  EXPECT_EQ(camera->CurrentState(), 10);
  int32_t iso = 0;
  ASSERT_EQ(CAM_EXP_GetIsoEx(h, 1, &iso), 1) << error(h);
  EXPECT_EQ(iso, 400);

  // The evaluation function reaches both sensors and stays through a change.
  ASSERT_EQ(CAM_AE_RegisterEvaluateFunctionEx(h, 1, &evaluate, nullptr), 1) << error(h);

  g_board.clear();
  ASSERT_EQ(CAM_SIA_StopSWTrigger(h, 1), 1) << error(h);
  EXPECT_EQ(g_board.instructionList(), std::vector<int>({63}));
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->SWTriggerEnabled(), 0);
  closer.close();
}

}  // namespace

namespace {

// ---- recording -------------------------------------------------------------------------------------------

class QZ810Recording : public QZ810 {
 protected:
  int start(CAM_HANDLE h, const std::string& name, int format, uint32_t frameTime = 0, int bSynchronized = 0) {
    std::string text = name;
    return CAM_REC_StartRecordEx(h, bSynchronized, 1, 0, frameTime, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr,
                                 0, text.data(), static_cast<tagCAM_REC_FORMAT>(format), nullptr);
  }
  static std::pair<int32_t, int32_t> liveSize(CAM_HANDLE h) {
    int32_t w = 0, hh = 0;
    EXPECT_EQ(CAM_LV_GetImageSizeEx(h, 1, &w, &hh), 1);
    return {w, hh};
  }
  static std::vector<int> logged(const std::string& prefix) {
    std::vector<int> values;
    for (const auto& r : logkit::captured()) {
      const std::string text = *platform::wideToUtf8(r.text);
      if (text.rfind(prefix, 0) == 0) values.push_back(std::stoi(text.substr(prefix.size())));
    }
    return values;
  }
};

// A software-trigger start that the head refuses (instruction 62) leaves the
// trigger off and the application's trigger condition on the head: live view
// runs, and the next start works. A refused restart after a setter leaves the
// trigger armed with the application's condition on the head, and the stop
// ends it.
TEST_F(QZ810, ASoftwareTriggerStartTheHeadRefusesLeavesTheTriggerAsItWas) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_NO_FATAL_FAILURE(monochromeAtOneHundredth(h, false));
  ASSERT_EQ(CAM_SetRandomTriggerCondition(h, 1, 1, 1), 1) << error(h);
  g_board.refuseTriggerWait = true;
  EXPECT_EQ(CAM_SIA_StartSWTrigger(h, 1), 0);
  EXPECT_NE(lastError(h), 0);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->SWTriggerEnabled(), 0);
  EXPECT_EQ(g_board.lastWrite(92), std::vector<uint16_t>({1, 1})) << "the application's condition";
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  EXPECT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 1));
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);

  g_board.refuseTriggerWait = false;
  ASSERT_EQ(CAM_SIA_StartSWTrigger(h, 1), 1) << error(h);
  EXPECT_EQ(camera->CurrentState(), 10);
  // The setter steps the trigger aside; its restart is refused: armed, not running.
  g_board.refuseTriggerWait = true;
  CAM_EXP_SetIsoEx(h, 1, 400);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->SWTriggerEnabled(), 1);
  EXPECT_EQ(g_board.lastWrite(92), std::vector<uint16_t>({1, 1})) << "the application's condition";
  g_board.refuseTriggerWait = false;
  g_board.clear();
  ASSERT_EQ(CAM_SIA_StopSWTrigger(h, 1), 1) << error(h);
  EXPECT_EQ(camera->SWTriggerEnabled(), 0);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  EXPECT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  closer.close();
}

// A stop of the running software trigger beside starts that are refused
// (the trigger runs already): the stop that answers 1 has ended the trigger,
// so the next start is taken; a stop that looked at the trigger's flag while
// a refused start had it down answered 1 and left the trigger running.
TEST_F(QZ810, ASoftwareTriggerStopBesideRefusedStartsStopsTheTrigger) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_NO_FATAL_FAILURE(monochromeAtOneHundredth(h, true));
  constexpr int kRounds = 100;
  int stillRunning = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(camera->CurrentState(), 10) << "round " << round;
    std::atomic<bool> stopped{false};
    std::atomic<int> attempts{0};
    bool restarted = false;
    std::thread starts([&] {
      // Refused while the trigger runs; a few more tries once the stop answered.
      for (int after = 0; after < 3;) {
        if (CAM_SIA_StartSWTrigger(h, 1) == 1) {
          restarted = true;
          return;
        }
        ++attempts;
        if (stopped) ++after;
      }
    });
    while (attempts < 1 + round % 8) std::this_thread::yield();
    const int stop = CAM_SIA_StopSWTrigger(h, 1);
    stopped = true;
    starts.join();
    ASSERT_EQ(stop, 1) << "round " << round << ": " << error(h);
    if (restarted) continue;
    // No start was taken after the stop, so the trigger still ran.
    if (camera->CurrentState() == 10 || camera->SWTriggerEnabled() != 0) ++stillRunning;
    ASSERT_EQ(CAM_SIA_StopSWTrigger(h, 1), 1) << error(h);
    ASSERT_EQ(CAM_SIA_StartSWTrigger(h, 1), 1) << "round " << round << ": " << error(h);
  }
  EXPECT_EQ(stillRunning, 0) << "stops that answered 1 and left the trigger running, of " << kRounds;
  // Out of the trigger, live view runs.
  ASSERT_EQ(CAM_SIA_StopSWTrigger(h, 1), 1) << error(h);
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  EXPECT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 1));
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  closer.close();
}

TEST(QZ810Tables, RecordingBitRateAndFrameRate) {
  struct Case {
    uint32_t base;
    long w, h;
    uint32_t rate;
  };
  for (const Case& c : {Case{30000000, 680, 512, 7500000}, Case{1000, 340, 256, 100000},
                        Case{30000000, 1360, 1024, 30000000}, Case{5000000, 1216, 912, 3981617},
                        Case{0, 680, 512, 0}})
    EXPECT_EQ(CCameraQZ810::RecordBitRate(c.base, c.w, c.h), c.rate) << c.base << " " << c.w;
  CCameraQZ810 camera;
  uint32_t fps = 0;
  const uint32_t expected[] = {15, 29, 57};
  for (int mode = 0; mode < 3; ++mode) {
    ASSERT_EQ(camera.GetRECFrameRate(680, static_cast<tagCAM_REC_BINNING_MODE>(mode), &fps), 1);
    EXPECT_EQ(fps, expected[mode]);
  }
  fps = 60;
  EXPECT_EQ(camera.GetRECFrameRate(680, static_cast<tagCAM_REC_BINNING_MODE>(3), &fps), 0);
  EXPECT_EQ(fps, 60u);
  EXPECT_EQ(camera.GetRECFrameRate(680, static_cast<tagCAM_REC_BINNING_MODE>(0), nullptr), 0);
}

TEST_F(QZ810Recording, StartChecksItsArgumentsAndAFailedStartPutsLiveViewBack) {
  settings(std::string(kSettings) + "[Log]\nOutputLog=1\n");
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  const std::string avi = (dir_ / "a.avi").string();
  struct Case {
    std::string name;
    int format;
    uint32_t frameTime;
    int bSynchronized;
    int error;
  } cases[] = {{avi, 0, 0, 1, 7},
               {avi, 0, 14, 0, 82},
               {avi, 0, 1001, 0, 82},
               {(dir_ / "a.mpg").string(), 0, 15, 0, 79},
               {"/" + std::string(250, 'n') + ".avi", 0, 0, 0, 79},
               {avi, 4, 0, 0, 81}};
  for (const Case& c : cases) {
    EXPECT_EQ(start(h, c.name, c.format, c.frameTime, c.bSynchronized), 0) << c.frameTime << " " << c.format;
    EXPECT_EQ(lastError(h), c.error) << c.frameTime << " " << c.format;
    EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  }
  // Recording size and binning belong to the active sensor.
  ASSERT_EQ(CAM_REC_SetImageSizeEx(h, 1, 680, 512), 1) << error(h);
  ASSERT_EQ(CAM_REC_SetBinningModeEx(h, 1, static_cast<tagCAM_REC_BINNING_MODE>(1)), 1) << error(h);
  EXPECT_EQ(CAM_REC_SetImageSizeEx(h, 1, 700, 500), 0);
  EXPECT_EQ(lastError(h), 2);
  int32_t w = 0, hh = 0;
  long subW = 0, subH = 0;
  ASSERT_EQ(camera->Sub(1)->GetRECImageSize(&subW, &subH), 1);
  EXPECT_EQ(std::make_pair(subW, subH), std::make_pair(1360L, 1024L));
  // A part without a region records the whole live image.
  tagCAM_RECTANGLE_EX region{};
  ASSERT_EQ(CAM_REC_GetTrimmingRegionEx(h, 1, 1, &region), 1) << error(h);
  EXPECT_EQ(std::vector<int>({region.left, region.top, region.right, region.bottom}),
            std::vector<int>({0, 0, 1359, 1023}));
  EXPECT_EQ(CAM_REC_GetTrimmingRegionEx(h, 1, 1, nullptr), 0);
  EXPECT_EQ(lastError(h), 2);

  // MPEG-1 high quality: the base rate of 30000000 is for 1360 x 1024, so 680 x 512 asks for a quarter.
  // The recorder has no MPEG-1 coder, so the start fails and live view goes back to its own size.
  EXPECT_EQ(start(h, (dir_ / "a.mpg").string(), 1), 0);
  EXPECT_EQ(lastError(h), 76);
  EXPECT_EQ(logged("REC dwBitRate: "), std::vector<int>{7500000});
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(liveSize(h), std::make_pair(1360, 1024));
  tagCAM_LV_BINNING_MODE binning{};
  ASSERT_EQ(CAM_LV_GetBinningModeEx(h, 1, &binning), 1);
  EXPECT_EQ(binning, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.mpg"));
  EXPECT_EQ(CAM_REC_GetImageSizeEx(h, 1, &w, &hh), 1);
  EXPECT_EQ(std::make_pair(w, hh), std::make_pair(680, 512));
  closer.close();
}

TEST_F(QZ810Recording, ARecordingRunsLiveViewAtTheRecordingSizeAndEndsWithTheLiveSizeBack) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(h, 1, 680, 512), 1) << error(h);
  ASSERT_EQ(CAM_REC_SetBinningModeEx(h, 1, static_cast<tagCAM_REC_BINNING_MODE>(1)), 1) << error(h);
  const std::string file = (dir_ / "movie.avi").string();
  ASSERT_EQ(start(h, file, 0), 1) << error(h);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_RECORD);
  // The application still sees its live size; the sensor runs at the recording's.
  EXPECT_EQ(liveSize(h), std::make_pair(1360, 1024));
  long subW = 0, subH = 0, subBinning = -1;
  camera->Sub(0)->GetLVImageSize(&subW, &subH);
  camera->Sub(0)->GetLVBinningMode(&subBinning);
  EXPECT_EQ(std::make_pair(subW, subH), std::make_pair(680L, 512L));
  EXPECT_EQ(subBinning, 1);
  EXPECT_EQ(CAM_REC_SetImageSizeEx(h, 1, 340, 256), 0);
  EXPECT_EQ(lastError(h), 4);
  // Regions go between the live image and the recording: 1360 to 680 halves them.
  tagRECT rect{20, 40, 219, 239};
  ASSERT_EQ(camera->ConvertRecordRect(rect, 1), 1);
  EXPECT_EQ(std::vector<int>({rect.left, rect.top, rect.right, rect.bottom}), std::vector<int>({10, 20, 109, 119}));
  ASSERT_EQ(camera->ConvertRecordRect(rect, 0), 1);
  EXPECT_EQ(std::vector<int>({rect.left, rect.top, rect.right, rect.bottom}), std::vector<int>({20, 40, 219, 239}));

  ASSERT_TRUE(viewer.waitFor(kCAM_REC_1FRAMERECORDEX, 4));
  viewer.keepRecording = false;
  const size_t reported = viewer.count(kCAM_REC_1FRAMERECORDEX);
  ASSERT_EQ(CAM_REC_StopRecordEx(h, 0, 1, 0), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(9, 1));
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(viewer.count(kCAM_1FRAMETRANSFEREX), 0u);
  size_t frames = 0;
  for (const Report& r : viewer.reports()) {
    if (r.id == 9) {
      EXPECT_EQ(r.error, 0);
    }
    if (r.id != kCAM_REC_1FRAMERECORDEX) continue;
    ++frames;
    EXPECT_EQ(r.error, 0);
    // Width, height, recording binning and sensor; then the frame format.
    EXPECT_EQ(r.words, (std::vector<int32_t>{680, 512, 1, 0, 680, 512, 3, 1, 8}));
  }
  const auto movie = moviereader::read(file);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(std::make_pair(movie.width, movie.height), std::make_pair(680, 512));
  EXPECT_GE(movie.videoPts.size(), reported);
  EXPECT_LE(movie.videoPts.size(), frames);
  // Live view is back at the size and binning it had, and runs again.
  EXPECT_EQ(liveSize(h), std::make_pair(1360, 1024));
  camera->Sub(0)->GetLVImageSize(&subW, &subH);
  camera->Sub(0)->GetLVBinningMode(&subBinning);
  EXPECT_EQ(std::make_pair(subW, subH), std::make_pair(1360L, 1024L));
  EXPECT_EQ(subBinning, 0);
  tagRECT outside{10, 20, 109, 119};
  ASSERT_EQ(camera->ConvertRecordRect(outside, 1), 1);
  EXPECT_EQ(std::vector<int>({outside.left, outside.top, outside.right, outside.bottom}),
            std::vector<int>({10, 20, 109, 119}));
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 1));
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  closer.close();
}

TEST_F(QZ810Recording, ARecordingAtTwiceTheLiveWidthScalesRegionsUp) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_EQ(CAM_LV_SetImageSizeEx(h, 1, 680, 512), 1) << error(h);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(h, 1, 1360, 1024), 1) << error(h);
  ASSERT_EQ(start(h, (dir_ / "wide.avi").string(), 0), 1) << error(h);
  tagRECT rect{10, 20, 109, 119};
  ASSERT_EQ(camera->ConvertRecordRect(rect, 1), 1);
  EXPECT_EQ(std::vector<int>({rect.left, rect.top, rect.right, rect.bottom}), std::vector<int>({20, 40, 219, 239}));
  ASSERT_TRUE(viewer.waitFor(kCAM_REC_1FRAMERECORDEX, 2));
  viewer.keepRecording = false;
  ASSERT_EQ(CAM_REC_StopRecordEx(h, 0, 1, 0), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(9, 1));
  EXPECT_EQ(liveSize(h), std::make_pair(680, 512));
  closer.close();
}

TEST_F(QZ810Recording, ALiveTimeOutEndsTheRecordingAndLiveView) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_EQ(CAM_SetTimeoutEx(h, 1, 1000), 1) << error(h);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(h, 1, 680, 512), 1) << error(h);
  ASSERT_EQ(CAM_REC_SetBinningModeEx(h, 1, static_cast<tagCAM_REC_BINNING_MODE>(1)), 1) << error(h);
  const std::string file = (dir_ / "cut.avi").string();
  ASSERT_EQ(start(h, file, 0), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(kCAM_REC_1FRAMERECORDEX, 2));
  g_board.holdScans = true;
  // The recorded frame that times out reports 74; the channel's end and the recording's end come too
  // (in either order: the parts are stopped before the time-out is reported).
  ASSERT_TRUE(viewer.waitForError(kCAM_REC_1FRAMERECORDEX, 74));
  ASSERT_TRUE(viewer.waitFor(9, 1));
  ASSERT_TRUE(viewer.waitFor(10, 1));
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->LVState(), ID_CAMSTT_LV_IDLE);
  EXPECT_EQ(liveSize(h), std::make_pair(1360, 1024));
  const auto movie = moviereader::read(file);
  ASSERT_TRUE(movie.opened);
  EXPECT_GE(movie.videoPts.size(), 1u);
  g_board.holdScans = false;
  ASSERT_EQ(CAM_SetTimeoutEx(h, 1, 0), 1) << error(h);
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 1));
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  closer.close();
}

}  // namespace

namespace {

// ---- the remaining controls of each sensor ----------------------------------------------------------------

TEST_F(QZ810, EachSensorKeepsItsOwnExposureAndProcessingSettings) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  // Colour sensor: bleach correction, the automatic AE target and a three-speed rotation.
  ASSERT_EQ(CAM_IP_SetBleachCorrectionMode(h, 1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(1)), 1) << error(h);
  EXPECT_EQ(CAM_IP_SetBleachCorrectionMode(h, 1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(2)), 0);
  EXPECT_EQ(lastError(h), 165);
  EXPECT_EQ(CAM_IP_GetBleachCorrectionMode(h, 1, nullptr), 0);
  EXPECT_EQ(lastError(h), 2);
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(h, 1, 1), 1) << error(h);
  // The rotation's speeds are manual ones.
  ASSERT_EQ(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL), 1) << error(h);
  tagCAM_ROTATE_RATIONALS speeds{};
  speeds.times[0] = {1, 100};
  speeds.times[1] = {1, 50};
  speeds.times[2] = {1, 25};
  ASSERT_EQ(CAM_EXP_SetExposureRotation(h, 1, 3, &speeds), 1) << error(h);
  EXPECT_EQ(CAM_EXP_SetExposureRotation(h, 1, 11, &speeds), 0);
  EXPECT_EQ(lastError(h), 163);
  EXPECT_EQ(CAM_EXP_SetExposureRotation(h, 1, 2, nullptr), 0);
  EXPECT_EQ(lastError(h), 2);

  auto read = [&](int bleach, int32_t target, uint32_t rotation) {
    tagCAM_IP_BLEACH_CORRECTION_MODE b{};
    ASSERT_EQ(CAM_IP_GetBleachCorrectionMode(h, 1, &b), 1) << error(h);
    EXPECT_EQ(b, bleach);
    int32_t t = -1;
    ASSERT_EQ(CAM_AE_GetAutoAETargetValueMode(h, 1, &t), 1) << error(h);
    EXPECT_EQ(t, target);
    ASSERT_EQ(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL), 1) << error(h);
    uint32_t count = 0;
    tagCAM_ROTATE_RATIONALS out{};
    ASSERT_EQ(CAM_EXP_GetExposureRotation(h, 1, &count, &out), 1) << error(h);
    EXPECT_EQ(count, rotation);
  };
  read(1, 1, 3);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(h, 1, 0), 1) << error(h);
  read(0, 0, 1);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, kCAM_IP_COLOR), 1) << error(h);
  read(1, 1, 3);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  read(0, 0, 1);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, kCAM_IP_COLOR), 1) << error(h);
  // Development modes are read only with raw development.
  auto* camera = model(h);
  tagCAM_IP_DEV_NR_MODE nr{};
  const int developed = CAM_IP_GetDevNoiseReductionMode(h, 1, &nr);
  EXPECT_EQ(developed, camera->RawDevelopAvailable() ? 1 : 0);
  if (!developed) {
    EXPECT_EQ(lastError(h), 10);
  }
  closer.close();
}

TEST_F(QZ810, AfeDataTwoWritesParameter170InTwoParts) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  g_board.clear();
  ASSERT_EQ(CAM_EST_SetAFEData2(h, 0, 0x1234, 0xABCD5678u), 1) << error(h);
  EXPECT_EQ(g_board.allWrites(170), (std::vector<std::vector<uint16_t>>{{0x1234}, {0x5678, 0xABCD}}));
  closer.close();
}

TEST_F(QZ810, TriggerSettersStepTheRunningTriggerAsideAndOthersDoNot) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  ASSERT_EQ(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL), 1) << error(h);
  tagCAM_RATIONAL slow{1, 100};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &slow), 1) << error(h);
  ASSERT_EQ(CAM_SetRandomTriggerCondition(h, 1, 1, 1), 1) << error(h);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_StartSWTrigger(h, 1), 1) << error(h);
  ASSERT_EQ(camera->CurrentState(), 10);
  EXPECT_EQ(g_board.lastWrite(92), std::vector<uint16_t>({2, 1}));
  struct Case {
    const char* name;
    std::function<int()> call;
    std::vector<int> instructions;
  } cases[] = {
      {"histogram weights", [&] { return CAM_AE_SetHistCoef(h, 1, 0.3, 0.3, 0.4); }, {63, 62}},
      {"histogram region", [&] {
         const tagCAM_RECTANGLE_EX r{0, 0, 99, 99};
         return CAM_AE_SetHistRegionEx(h, 1, &r);
       }, {63, 62}},
      {"automatic target", [&] { return CAM_AE_SetAutoAETargetValueMode(h, 1, 1); }, {}},
      {"pixel defects", [&] { return CAM_IP_SetPixelDefectsMode(h, 1, tagCAM_IP_PIXEC_DEFECTS_MODE{}); }, {}},
  };
  for (const Case& c : cases) {
    g_board.clear();
    EXPECT_EQ(c.call(), 1) << c.name << " " << error(h);
    EXPECT_EQ(g_board.instructionList(), c.instructions) << c.name;
    EXPECT_EQ(camera->CurrentState(), 10) << c.name;
  }
  // A random-trigger capture takes the application's condition (the trigger stopped first) and
  // its end gives the software trigger back.
  std::vector<uint8_t> still(1360 * 1024 * 4);
  g_board.clear();
  CAM_SIA_StartRandomTriggerCapture(h, 0, still.data());
  const auto sent = g_board.instructionList();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), 63);
  const auto conditions = g_board.allWrites(92);
  ASSERT_FALSE(conditions.empty());
  EXPECT_EQ(conditions.front(), std::vector<uint16_t>({1, 1}));
  g_board.clear();
  ASSERT_EQ(CAM_SIA_StopRandomTriggerCapture(h, 1), 1) << error(h);
  EXPECT_EQ(g_board.lastWrite(92), std::vector<uint16_t>({2, 1}));
  EXPECT_EQ(g_board.instructionList(), std::vector<int>({63, 62}));
  EXPECT_EQ(camera->CurrentState(), 10);
  ASSERT_EQ(CAM_SIA_StopSWTrigger(h, 1), 1) << error(h);
  closer.close();
}

}  // namespace

namespace {

// ---- still settings and the sizes and times of a capture --------------------------------------------------

TEST_F(QZ810, StillTransferTypesSizesAndExpectedTime) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  auto setup = [&](int ccd, int bytes, int binning) {
    ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(ccd)), 1) << error(h);
    ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(h, 1, bytes), 1) << error(h);
    ASSERT_EQ(CAM_SIA_SetBinningModeEx(h, 1, static_cast<tagCAM_SIA_BINNING_MODE>(binning)), 1) << error(h);
  };
  auto singleType = [&] {
    tagE_IMAGETYPE type{};
    EXPECT_EQ(camera->SelectSIASingleImageTypeID(&type), 1);
    return static_cast<int>(type);
  };
  struct TypeCase {
    int ccd, bytes, binning, type;
  };
  // (The image processor takes the raw types 0 and 1 only, so 7 and 8 never reach the selection.)
  for (const TypeCase& c : {TypeCase{0, 1, 0, 2}, TypeCase{0, 1, 2, 0}, TypeCase{0, 2, 1, 32}, TypeCase{1, 1, 2, 34},
                            TypeCase{1, 2, 0, 31}}) {
    setup(c.ccd, c.bytes, c.binning);
    EXPECT_EQ(singleType(), c.type) << c.ccd << " " << c.bytes << " " << c.binning;
  }
  tagE_IMAGETYPE shift{};
  ASSERT_EQ(camera->SelectSIAShiftImageTypeID(&shift), 1);
  EXPECT_EQ(shift, 31);

  // What the application gets: the raw types by mode and binning, else the still size.
  struct SizeCase {
    int ccd, binning;
    int32_t w, h;
  };
  for (const SizeCase& c : {SizeCase{1, 2, 360, 263}, SizeCase{1, 1, 718, 525}, SizeCase{1, 0, 1434, 1050},
                            SizeCase{0, 2, 1360, 1024}}) {
    setup(c.ccd, 1, c.binning);
    int32_t w = 0, hh = 0, dw = 0, dh = 0;
    ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(h, 1, &w, &hh, &dw, &dh), 1) << error(h);
    EXPECT_EQ(std::make_pair(w, hh), std::make_pair(c.w, c.h)) << c.ccd << " " << c.binning;
    EXPECT_EQ(std::make_pair(dw, dh), std::make_pair(c.w, c.h));
  }
  EXPECT_EQ(CAM_SIA_GetCCDImageTypeEx(h, 1, nullptr), 0);
  EXPECT_EQ(lastError(h), 2);
  // Still binning masks lines; the cropped sizes have none.
  EXPECT_EQ(camera->GetSIAMaskLineCount(static_cast<tagE_IMAGETYPE>(0), 2), 3);
  EXPECT_EQ(camera->GetSIAMaskLineCount(static_cast<tagE_IMAGETYPE>(1), 1), 1);
  EXPECT_EQ(camera->GetSIAMaskLineCount(static_cast<tagE_IMAGETYPE>(2), 0), 0);
  setup(0, 1, 0);
  EXPECT_EQ(camera->GetSIADevelopImageBytes(), 3011400);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1216, 912, static_cast<tagCAM_SIA_SHIFT_MODE>(0)), 1) << error(h);
  EXPECT_EQ(camera->GetSIAMaskLineCount(static_cast<tagE_IMAGETYPE>(2), 2), 0);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 4080, 3072, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 1) << error(h);
  EXPECT_EQ(camera->GetSIADevelopImageBytes(), 27102600);
  tagCAM_RECTANGLE_EX first{}, second{};
  ASSERT_EQ(camera->GetSIAValidAreas(&first, &second), 1);
  const int32_t* g = camera->Sub(0)->CCDGeometry();
  EXPECT_EQ(std::vector<int>({first.left, first.top, first.right, first.bottom}),
            std::vector<int>({g[0], g[1], g[2], g[3]}));
  EXPECT_EQ(std::vector<int>({second.left, second.top, second.right, second.bottom}),
            std::vector<int>({g[12], g[13], g[14], g[15]}));
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1360, 1024, static_cast<tagCAM_SIA_SHIFT_MODE>(0)), 1) << error(h);

  // A single 8-bit colour capture at binning 0, 1/100 s and 3 accumulations: 3 x (400 + 66.67 + 66.67).
  ASSERT_EQ(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_MANUAL), 1) << error(h);
  tagCAM_RATIONAL speed{1, 100};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &speed), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(h, 1, 3), 1) << error(h);
  ASSERT_EQ(camera->SelectSIASingleImageTypeID(&camera->m_lSIASingleImageType), 1);
  ASSERT_EQ(camera->m_lSIASingleImageType, 2);
  ASSERT_EQ(camera->StartSIACaptureProgressTime(), 1) << error(h);
  EXPECT_EQ(camera->ExpectedSIACaptureTime(), 1600);
  // 1/1000 s counts as a frame time; one exposure.
  speed = {1, 1000};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &speed), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(0)), 1) << error(h);
  ASSERT_EQ(camera->StartSIACaptureProgressTime(), 1) << error(h);
  EXPECT_EQ(camera->ExpectedSIACaptureTime(), 533);
  // Two bytes a channel: no clock-based estimate.
  ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(h, 1, 2), 1) << error(h);
  ASSERT_EQ(camera->StartSIACaptureProgressTime(), 1) << error(h);
  EXPECT_EQ(camera->ExpectedSIACaptureTime(), 0);
  EXPECT_DOUBLE_EQ(CCameraQZ810::SIACorrectTime(1, 1), 0.0);
  EXPECT_DOUBLE_EQ(CCameraQZ810::SIACorrectTime(0, 31), 0.0);
  EXPECT_DOUBLE_EQ(CCameraQZ810::SIACorrectTime(2, 0), 120.0);

  // A trigger follows exposures longer than 50 microseconds.
  speed = {1, 20000};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &speed), 1) << error(h);
  EXPECT_EQ(camera->IsRandomTriggerAvailable(), 0);
  speed = {1, 16384};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(h, 1, &speed), 1) << error(h);
  EXPECT_EQ(camera->IsRandomTriggerAvailable(), 1);

  // The monochrome sensor reads its 16-bit samples whatever the byte count.
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  setup(0, 1, 1);
  EXPECT_EQ(singleType(), 32);
  closer.close();
}

}  // namespace

namespace {

std::atomic<int> g_evaluations{0};

int32_t countingEvaluate(void*, const unsigned char*, int32_t, int32_t, int32_t, tagCAM_RECTANGLE_EX*, uint32_t,
                         tagCAM_RATIONAL* current, tagCAM_RATIONAL* wanted, tagCAM_AE_STATUS*, tagCAM_ERROR*, void*) {
  ++g_evaluations;
  if (current && wanted) *wanted = *current;
  return 1;
}

TEST_F(QZ810, TheAeEvaluationFunctionServesBothSensors) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  // Custom AE needs a function.
  EXPECT_EQ(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_AE_CUSTOM), 0);
  EXPECT_EQ(lastError(h), 31);
  g_evaluations = 0;
  ASSERT_EQ(CAM_AE_RegisterEvaluateFunctionEx(h, 1, &countingEvaluate, nullptr), 1) << error(h);
  // Registered on the colour sensor, it serves the monochrome one after the change.
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_EXP_SetModeEx(h, 1, kCAM_EXP_AE_CUSTOM), 1) << error(h);
  viewer.keepGoing = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (g_evaluations.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_GT(g_evaluations.load(), 0);
  viewer.keepGoing = false;
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  closer.close();
}

}  // namespace

namespace {

// ---- a still taken by the running software trigger -------------------------------------------------------

TEST_F(QZ810, AStillInTheTriggerStateTakesTheTriggersExposureAndAStopOnlyReturnsToIt) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  monochromeAtOneHundredth(h, true);
  std::vector<uint8_t> still(1360 * 1024 * 6, 0xCD);

  // The synchronous call is refused before anything is sent.
  g_board.clear();
  g_board.holdTrigger = true;
  EXPECT_EQ(CAM_SIA_CaptureEx(h, 1, still.data()), 0);
  EXPECT_EQ(error(h), "7/1000");
  EXPECT_TRUE(g_board.instructionList().empty());

  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, still.data()), 1) << error(h);
  EXPECT_EQ(g_board.instructionList(), std::vector<int>({70}));
  EXPECT_TRUE(g_board.memoryWrites(0x2008).empty());
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_CAPTURE);
  EXPECT_EQ(camera->SIATimelapse(), 1);

  g_board.clear();
  EXPECT_EQ(CAM_SIA_StopEx(h, 1), 1) << error(h);
  EXPECT_TRUE(g_board.instructionList().empty());
  {
    std::lock_guard l(g_board.lock);
    EXPECT_TRUE(g_board.memory.empty());
  }
  EXPECT_EQ(camera->CurrentState(), 10);

  // Stopping the trigger ends the still that never came.
  ASSERT_EQ(CAM_SIA_StopSWTrigger(h, 1), 1) << error(h);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(camera->SIATimelapse(), 0);
  // The shift count lives in the word the trigger's still leaves alone.
  g_board.clear();
  camera->SetSIAShiftCount(9);
  EXPECT_EQ(g_board.memoryWrites(0x2008), std::vector<unsigned long>{9});
  closer.close();
}

}  // namespace

namespace {

// ---- still frames ---------------------------------------------------------------------------------------

class QZ810Still : public QZ810 {
 protected:
  // One still of the active sensor through the exported calls; its report.
  static std::vector<Report> captureOne(CAM_HANDLE h, Viewer& viewer, std::vector<uint8_t>& image) {
    const size_t before = viewer.count(kCAM_SIA_CAPTUREEX);
    EXPECT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
    EXPECT_TRUE(viewer.waitFor(kCAM_SIA_CAPTUREEX, before + 1));
    std::vector<Report> stills;
    for (const auto& r : viewer.reports())
      if (r.id == kCAM_SIA_CAPTUREEX) stills.push_back(r);
    return stills;
  }
  static void stillSettings(CAM_HANDLE h, int32_t w, int32_t hh, int binning, int bytes) {
    ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, w, hh, static_cast<tagCAM_SIA_SHIFT_MODE>(0)), 1) << error(h);
    ASSERT_EQ(CAM_SIA_SetBinningModeEx(h, 1, static_cast<tagCAM_SIA_BINNING_MODE>(binning)), 1) << error(h);
    ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(h, 1, bytes), 1) << error(h);
  }
  static bool rowIs(const std::vector<uint8_t>& image, size_t rowBytes, long row, bool black) {
    const auto* p = image.data() + static_cast<size_t>(row) * rowBytes;
    const bool allZero = std::all_of(p, p + rowBytes, [](uint8_t b) { return b == 0; });
    return black ? allZero : !allZero;
  }
  // The transfer's image data, 4-byte pixels or 16-bit samples.
  static uint8_t* transfer(TestQZ810* camera) { return camera->m_pvDMATransBuf.get() + 4096; }
};

TEST_F(QZ810Still, AnEightBitColourStillAtBinningTwoHasThreeBlackRowsAtTopAndBottom) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  stillSettings(h, 340, 256, 2, 1);
  std::vector<uint8_t> image(340 * 256 * 3, 0xCD);
  g_board.clear();
  const auto stills = captureOne(h, viewer, image);
  ASSERT_EQ(stills.size(), 1u);
  EXPECT_EQ(stills[0].error, 0);
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  const auto sent = g_board.instructionList();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 16), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 17), 1);
  const size_t row = 340 * 3;
  for (long y : {0L, 1L, 2L, 253L, 254L, 255L}) EXPECT_TRUE(rowIs(image, row, y, true)) << y;
  for (long y : {3L, 128L, 252L}) EXPECT_TRUE(rowIs(image, row, y, false)) << y;
  closer.close();
}

TEST_F(QZ810Still, TheCopyTakesTheEffectiveAreaOrientsItAndCutsTheTrimmingRegion) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  std::vector<uint8_t> image(1360 * 1024 * 6, 0xCD);

  // Colour, binning 2, mirrored left to right, trimmed: each pixel carries its own coordinates.
  stillSettings(h, 340, 256, 2, 1);
  ASSERT_EQ(CAM_IP_SetOrientationEx(h, 1, static_cast<tagCAM_IP_ORIENTATION>(2), 0), 1) << error(h);
  const tagCAM_RECTANGLE_EX trimming{200, 100, 599, 499};
  ASSERT_EQ(CAM_SIA_SetTrimmingRegionEx(h, 1, &trimming), 1) << error(h);
  camera->PrepareStillCopy(image.data());
  ASSERT_EQ(camera->m_lSIASingleImageType, 0);
  for (long y = 0; y < 256; ++y)
    for (long x = 0; x < 340; ++x) {
      uint8_t* p = transfer(camera) + (y * 340 + x) * 4;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x >> 8);
      p[3] = 0;
    }
  long rx = 0, ry = 0, rw = 0, rh = 0;
  ASSERT_EQ(camera->GetSIACopyRegion(&rx, &ry, &rw, &rh), 1);
  ASSERT_LT(rw, 340);
  ASSERT_LT(rh, 256);
  ASSERT_EQ(camera->CopySIAImageData(camera->m_lSIASingleImageType), 1) << error(h);
  // Rows of the application image are the region's width (padded to 4 bytes).
  const size_t row = (static_cast<size_t>(rw) * 3 + 3) / 4 * 4;
  for (long i : {0L, rh / 2, rh - 1})
    for (long j : {0L, rw / 2, rw - 1}) {
      const uint8_t* p = image.data() + static_cast<size_t>(i) * row + static_cast<size_t>(j) * 3;
      const long sourceX = 339 - (rx + j), sourceY = ry + i;
      const bool masked = sourceY < 3 || sourceY > 252;
      EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}),
                masked ? std::vector<int>({0, 0, 0})
                       : std::vector<int>({static_cast<int>(sourceX & 0xFF), static_cast<int>(sourceY), static_cast<int>(sourceX >> 8)}))
          << i << " " << j;
    }
  ASSERT_EQ(CAM_SIA_SetTrimmingRegionEx(h, 1, nullptr), 1) << error(h);
  ASSERT_EQ(CAM_IP_SetOrientationEx(h, 1, static_cast<tagCAM_IP_ORIENTATION>(0), 0), 1) << error(h);

  // Monochrome: 16-bit samples, the image at the head's geometry origin (9, 3) at binning 2.
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  struct MonoCase {
    int bytes;
    int32_t shift;
  };
  for (const MonoCase& c : {MonoCase{1, 0}, MonoCase{2, 2}}) {
    SCOPED_TRACE(c.bytes);
    stillSettings(h, 340, 256, 2, c.bytes);
    ASSERT_EQ(CAM_SIA_SetShiftBitsFor16Ex(h, 1, c.shift), 1) << error(h);
    std::fill(image.begin(), image.end(), 0xCD);
    camera->PrepareStillCopy(image.data());
    ASSERT_EQ(camera->m_lSIASingleImageType, 34);
    auto* samples = reinterpret_cast<uint16_t*>(transfer(camera));
    std::fill(samples, samples + 360 * 263, uint16_t{0x3FFF});  // outside the image: must not show
    for (long y = 0; y < 256; ++y)
      for (long x = 0; x < 340; ++x) samples[(3 + y) * 360 + 9 + x] = static_cast<uint16_t>((x + 1) << 6);
    ASSERT_EQ(camera->CopySIAImageData(camera->m_lSIASingleImageType), 1) << error(h);
    for (long y : {0L, 2L, 3L, 100L, 252L, 253L, 255L})
      for (long x : {0L, 1L, 200L, 339L}) {
        const bool masked = y < 3 || y > 252;
        const uint32_t s = static_cast<uint32_t>((x + 1) << 6);
        if (c.bytes == 1) {
          const uint8_t* p = image.data() + static_cast<size_t>(y) * 340 * 3 + static_cast<size_t>(x) * 3;
          const int g = masked ? 0 : static_cast<int>(s < 16320 ? s >> 6 : 255);
          EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}), std::vector<int>({g, g, g})) << x << "," << y;
        } else {
          uint16_t p[3] = {};
          std::memcpy(p, image.data() + (static_cast<size_t>(y) * 340 + static_cast<size_t>(x)) * 6, 6);
          const int v = masked ? 0 : static_cast<int>((s << 2) & 0xFFFF);
          EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}), std::vector<int>({v, v, v})) << x << "," << y;
        }
      }
  }
  closer.close();
}

TEST_F(QZ810Still, DevelopmentSettingsComeFromTheActiveSensor) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  // The colour sensor has the development tables, the monochrome one has none.
  for (int i = 0; i < 4; ++i) EXPECT_NE(camera->DevelopTable(i), nullptr) << i;
  int ah = -1, nr = -1;
  // The simulated head has raw development.
  ASSERT_EQ(camera->RawDevelopAvailable(), 1);
  ASSERT_EQ(CAM_IP_SetAntiHalationMode(h, 1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(1), 10, 64, 30), 1)
      << error(h);
  ASSERT_EQ(camera->GetDevelopModes(&ah, &nr), 1);
  EXPECT_EQ(std::make_pair(ah, nr), std::make_pair(1, 0));
  // A head without it develops nothing, whatever the sensor keeps.
  camera->m_bRawDevelopAvailable = 0;
  ASSERT_EQ(camera->GetDevelopModes(&ah, &nr), 1);
  EXPECT_EQ(std::make_pair(ah, nr), std::make_pair(0, 0));
  camera->m_bRawDevelopAvailable = 1;
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(camera->DevelopTable(i), nullptr) << i;
  ASSERT_EQ(camera->GetDevelopModes(&ah, &nr), 1);
  EXPECT_EQ(std::make_pair(ah, nr), std::make_pair(0, 0));
  closer.close();
}

TEST_F(QZ810Still, AccumulationAndRandomTriggerFramesOfTheColourSensor) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  stillSettings(h, 340, 256, 2, 1);
  std::vector<uint8_t> image(340 * 256 * 3, 0xCD);

  // Three accumulated exposures: each asked for with instruction 16, one report at the end.
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(h, 1, 3), 1) << error(h);
  g_board.clear();
  auto stills = captureOne(h, viewer, image);
  ASSERT_EQ(stills.size(), 1u);
  EXPECT_EQ(stills[0].error, 0);
  auto sent = g_board.instructionList();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 16), 3);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 17), 3);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(0)), 1) << error(h);

  // A random-trigger capture: each trigger gives one frame, reported as such, and the capture waits again.
  std::fill(image.begin(), image.end(), 0xCD);
  ASSERT_EQ(CAM_SIA_StartRandomTriggerCapture(h, 0, image.data()), 1) << error(h);
  EXPECT_EQ(camera->CurrentState(), CCameraQZCIF3::kRandomTriggerState);
  for (size_t n = 2; n <= 3; ++n) {
    ASSERT_EQ(camera->board()->CCameraBoardQZSimulator::InstructCamera(static_cast<tagE_INSID>(16)), MAL_OK);
    ASSERT_TRUE(viewer.waitFor(kCAM_SIA_CAPTUREEX, n));
    const Report last = viewer.reports().back();
    EXPECT_EQ(last.error, 0);
    EXPECT_EQ(camera->CurrentState(), CCameraQZCIF3::kRandomTriggerState);
    EXPECT_TRUE(rowIs(image, 340 * 3, 0, true));
    EXPECT_TRUE(rowIs(image, 340 * 3, 128, false));
    ASSERT_EQ(CAM_SIA_ContinueRandomTriggerCapture(h, 0, image.data()), 1) << error(h);
  }
  ASSERT_EQ(CAM_SIA_StopRandomTriggerCapture(h, 1), 1) << error(h);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  closer.close();
}

TEST_F(QZ810Still, TheDevelopmentProgressCountsTheStepsOfTheActiveSensorsStill) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  auto steps = [&] {
    camera->m_pRawProcMgr->StartProgress(99, 0, 0);
    EXPECT_EQ(camera->StartSIADevelopProgress(), 1);
    return camera->m_pRawProcMgr->TotalSteps();
  };
  ASSERT_NE(camera->m_pRawProcMgr, nullptr);
  // A single 16-bit still without anti-halation or noise reduction: development and its end.
  stillSettings(h, 1360, 1024, 0, 2);
  EXPECT_EQ(steps(), 2u);
  // Mode 4 without either.
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1360, 1024, static_cast<tagCAM_SIA_SHIFT_MODE>(4)), 1) << error(h);
  EXPECT_EQ(steps(), 2u);
  // Mode 1 with bleach correction and anti-halation: 10 + 1 + 1 + 1 steps, the development of its
  // 27 MB image counting three more strips.
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 4080, 3072, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_IP_SetBleachCorrectionMode(h, 1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_IP_SetAntiHalationMode(h, 1, static_cast<tagCAM_IP_ANTI_HALATION_MODE>(1), 10, 64, 30), 1)
      << error(h);
  EXPECT_EQ(steps(), 16u);
  // Nothing is developed from an 8-bit single still, a raw still or the monochrome sensor.
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1360, 1024, static_cast<tagCAM_SIA_SHIFT_MODE>(0)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(h, 1, 1), 1) << error(h);
  EXPECT_EQ(steps(), 99u);
  ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(h, 1, 2), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1) << error(h);
  EXPECT_EQ(steps(), 99u);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)), 1) << error(h);
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  stillSettings(h, 1360, 1024, 0, 2);
  EXPECT_EQ(steps(), 99u);
  closer.close();
}

TEST_F(QZ810Still, MonochromeRawAndDevelopedStillsThroughTheHead) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  std::vector<uint8_t> image;
  auto written = [&](size_t bytes) {
    return std::none_of(image.begin() + static_cast<std::ptrdiff_t>(bytes - 64),
                        image.begin() + static_cast<std::ptrdiff_t>(bytes), [](uint8_t b) { return b == 0xCD; });
  };

  // The colour sensor's 16-bit still is developed into 48-bit RGB over the whole image.
  stillSettings(h, 1360, 1024, 0, 2);
  image.assign(1360 * 1024 * 6 + 64, 0xCD);
  auto stills = captureOne(h, viewer, image);
  EXPECT_EQ(stills.back().error, 0);
  EXPECT_TRUE(written(1360 * 1024 * 6));
  EXPECT_EQ(image[1360 * 1024 * 6], 0xCD);

  // A raw still is the transfer's samples unchanged, and is not accumulated.
  stillSettings(h, 340, 256, 2, 1);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(h, 1, 3), 1) << error(h);
  image.assign(360 * 263 * 2 + 64, 0xCD);
  g_board.clear();
  stills = captureOne(h, viewer, image);
  EXPECT_EQ(stills.back().error, 0);
  const auto sent = g_board.instructionList();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 16), 1);
  EXPECT_EQ(std::memcmp(image.data(), transfer(camera), 360 * 263 * 2), 0);
  EXPECT_EQ(image[360 * 263 * 2], 0xCD);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(0)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)), 1) << error(h);

  // The monochrome sensor: 8-bit grey with the masked rows, and 48-bit grey over the whole image.
  ASSERT_EQ(CAM_IP_SetColorEx(h, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1) << error(h);
  stillSettings(h, 340, 256, 2, 1);
  image.assign(340 * 256 * 3, 0xCD);
  stills = captureOne(h, viewer, image);
  EXPECT_EQ(stills.back().error, 0);
  for (long y : {0L, 2L, 253L, 255L}) EXPECT_TRUE(rowIs(image, 340 * 3, y, true)) << y;
  EXPECT_TRUE(rowIs(image, 340 * 3, 128, false));
  stillSettings(h, 1360, 1024, 0, 2);
  image.assign(1360 * 1024 * 6 + 64, 0xCD);
  stills = captureOne(h, viewer, image);
  EXPECT_EQ(stills.back().error, 0);
  EXPECT_TRUE(written(1360 * 1024 * 6));
  EXPECT_EQ(image[1360 * 1024 * 6], 0xCD);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  for (const auto& r : stills) EXPECT_EQ(r.kind, uint64_t{kCAM_SIA_NORMALCAPTURE});
  closer.close();
}

TEST_F(QZ810Still, TheSoftwareTriggersStillIsReportedAndTheTriggerRunsOn) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  monochromeAtOneHundredth(h, false);
  stillSettings(h, 340, 256, 2, 1);
  ASSERT_EQ(CAM_SIA_StartSWTrigger(h, 1), 1) << error(h);
  ASSERT_EQ(camera->CurrentState(), 10);
  std::vector<uint8_t> image(340 * 256 * 3, 0xCD);

  g_board.clear();
  auto stills = captureOne(h, viewer, image);
  EXPECT_EQ(stills.back().error, 0);
  EXPECT_EQ(stills.back().kind, uint64_t{kCAM_SIA_NORMALCAPTURE});
  EXPECT_EQ(camera->CurrentState(), 10);
  EXPECT_EQ(camera->SIATimelapse(), 0);
  EXPECT_TRUE(rowIs(image, 340 * 3, 0, true));
  EXPECT_TRUE(rowIs(image, 340 * 3, 128, false));
  auto sent = g_board.instructionList();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 70), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 17), 0);

  // A board that fails to stop: the still is reported failed and waits for the application's stop.
  g_board.failStopScan = true;
  stills = captureOne(h, viewer, image);
  EXPECT_EQ(stills.back().error, 101);
  EXPECT_EQ(stills.back().kind, uint64_t{kCAM_SIA_NORMALCAPTURE});
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_CAPTURE);
  EXPECT_EQ(camera->SIATimelapse(), 1);
  g_board.failStopScan = false;
  EXPECT_EQ(CAM_SIA_StopEx(h, 1), 1) << error(h);
  EXPECT_EQ(camera->CurrentState(), 10);
  ASSERT_EQ(CAM_SIA_StopSWTrigger(h, 1), 1) << error(h);
  EXPECT_EQ(camera->CurrentState(), ID_CAMSTT_IDLE);
  closer.close();
}

}  // namespace

namespace {

// Live regions whose top is off the head's 16-line grid: the head reads a
// wider band (rows 96 to 735 for rows 100 to 699), and every frame of it is
// copied, through twelve region changes, with no error report and no header
// error left in the pair. A transfer of the size before a change, however
// late it comes, is dropped unreported.
// Colour live view at binning 0 and 1 and both channel depths: each takes
// its own transfer type, and its frames fill the live size with no error
// report. (At binning 2 the simulated head sends 340 x 250, not the 340 x 256
// of the camera's transfer table.)
TEST_F(QZ810, BinnedColourLiveViewTakesItsTransferTypeAndFillsTheFrame) {
  struct Case {
    long bytes;
    int binning;
    int type;
    long transferWidth, transferLines;
  };
  // The quarter image of binning 2 (250 lines) comes in its 256-line transfer.
  const Case cases[] = {{1, 0, 2, 1360, 1024}, {1, 1, 1, 680, 512}, {1, 2, 0, 340, 256},
                        {2, 0, 8, 1360, 1024}, {2, 1, 7, 680, 512}, {2, 2, 6, 340, 256}};
  Viewer viewer(1360 * 1024 * 6);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  auto* camera = model(h);
  auto run = [&](const std::string& which) {
    const size_t before = viewer.reports().size();
    std::fill(viewer.buffer.begin(), viewer.buffer.end(), 0xCD);
    viewer.keepGoing = true;
    EXPECT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h) << which;
    const bool frames = viewer.waitFor(kCAM_1FRAMETRANSFEREX, viewer.count(kCAM_1FRAMETRANSFEREX) + 4);
    viewer.keepGoing = false;
    EXPECT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h) << which;
    EXPECT_TRUE(frames) << which;
    auto reports = viewer.reports();
    reports.erase(reports.begin(), reports.begin() + static_cast<std::ptrdiff_t>(before));
    return reports;
  };
  auto check = [&](const Case& c, const std::string& which) {
    ASSERT_EQ(CAM_LV_SetBytesAChannelEx(h, 1, c.bytes), 1) << error(h) << which;
    ASSERT_EQ(CAM_LV_SetBinningModeEx(h, 1, static_cast<tagCAM_LV_BINNING_MODE>(c.binning)), 1) << error(h) << which;
    const auto reports = run(which);
    ASSERT_FALSE(reports.empty()) << which;
    for (const auto& r : reports) EXPECT_EQ(r.error, 0) << which;
    EXPECT_EQ(camera->m_kLVImageType, c.type) << which;
    long width = 0, lines = 0, packet = 0, count = 0;
    camera->GetLvTransData(static_cast<tagE_IMAGETYPE>(c.type), &width, &lines, &packet, &count);
    EXPECT_EQ(std::make_pair(width, lines), std::make_pair(c.transferWidth, c.transferLines)) << which;
    // The live size's last pixel is written: the frame fills the buffer.
    const size_t frameBytes = static_cast<size_t>(camera->m_lLVDestWidth) *
                              static_cast<size_t>(camera->m_lLVDestHeight) * (c.bytes == 1 ? 4 : 6);
    const auto last = viewer.lastFrame();
    ASSERT_LE(frameBytes, last.size()) << which;
    EXPECT_FALSE(std::all_of(last.begin() + static_cast<std::ptrdiff_t>(frameBytes - 8),
                             last.begin() + static_cast<std::ptrdiff_t>(frameBytes), [](uint8_t b) { return b == 0xCD; }))
        << which;
  };
  for (const Case& c : cases)
    check(c, "bytes " + std::to_string(c.bytes) + " binning " + std::to_string(c.binning));
  // Binned, the head sends its whole binned image whatever the region: the
  // transfer keeps the table's lines and the region is cut from the image.
  const tagCAM_RECTANGLE_EX region{100, 100, 899, 699};
  ASSERT_EQ(CAM_LV_SetROI(h, 1, &region), 1) << error(h);
  for (const Case& c : cases)
    if (c.binning != 0)
      check(c, "region, bytes " + std::to_string(c.bytes) + " binning " + std::to_string(c.binning));
  EXPECT_EQ(std::make_pair(camera->m_lLVDestWidth, camera->m_lLVDestHeight), std::make_pair(800L, 600L));
  closer.close();
}

TEST_F(QZ810, EveryFrameOfALiveRegionOffTheReadoutGridIsCopied) {
  Viewer viewer(1360 * 1024 * 4);
  CAM_HANDLE h = idle(viewer);
  Closer closer{h};
  ASSERT_NE(h, nullptr);
  viewer.keepGoing = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(h, 0, viewer.data()), 1) << error(h);
  ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  const tagCAM_RECTANGLE_EX regions[] = {{100, 100, 899, 699}, {0, 0, 1359, 1023}, {200, 50, 711, 561}};
  for (int change = 0; change < 12; ++change) {
    const auto& region = regions[change % 3];
    ASSERT_EQ(CAM_LV_SetROI(h, 1, &region), 1) << error(h) << " change " << change;
    const size_t seen = viewer.count(kCAM_1FRAMETRANSFEREX);
    ASSERT_TRUE(viewer.waitFor(kCAM_1FRAMETRANSFEREX, seen + 3)) << "change " << change;
  }
  viewer.keepGoing = false;
  ASSERT_EQ(CAM_LV_StopMovieEx(h, 1), 1) << error(h);
  size_t failed = 0;
  std::string errors;
  for (const auto& r : viewer.reports())
    if (r.error != 0) ++failed, errors += " " + std::to_string(r.error);
  EXPECT_EQ(failed, 0u) << "of " << viewer.count(kCAM_1FRAMETRANSFEREX) << " frames, errors" << errors;
  tagCAM_ERROR last{}, detail{};
  CAM_EST_GetDetailErrorEx(h, 1, &last, &detail);
  EXPECT_NE(last, 177);
  EXPECT_NE(last, kCAM_LV_MOVIE_ERROR);
  closer.close();
}

}  // namespace
