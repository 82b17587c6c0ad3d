// The QZ620 and QZ630 models and the camera data store: the QZ620's tables
// and checks over a recording board, the QZ630 over the simulated board
// through the exported calls (enumeration, power, live view with its framed
// images, data store, firmware update).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "framegrabber/cameraqz630.h"
#include "framegrabber/controllerfixture.h"
#include "framegrabber/exitframes.h"
#include "framegrabber/simframes.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "platform/testkit/hostile_files.h"
#include "platform/text_sink.h"

using namespace std::chrono_literals;

namespace {

// A recording board that also notes which register space each memory access goes to.
class MemoryBoard final : public CCameraBoardQZSimulator {
 public:
  tagMALRESULT ReadRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                            unsigned long* values) override {
    accesses.push_back({static_cast<int>(space), address});
    for (unsigned long i = 0; i < count; ++i) values[i] = 0;
    return MAL_OK;
  }
  tagMALRESULT GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) override {
    *status = CONFIG_CONFIGURED;
    return MAL_OK;
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t*, long, uint16_t address) override {
    params.push_back({static_cast<int>(id), address});
    return MAL_OK;
  }
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length, uint16_t address) override {
    params.push_back({static_cast<int>(id), address});
    std::memset(data, 0, static_cast<size_t>(*length));
    return MAL_OK;
  }
  std::vector<std::pair<int, unsigned long>> accesses;
  std::vector<std::pair<int, unsigned long>> params;
};

// The QZ620 over a board the test owns.
class QZ620 final : public CCameraQZ620 {
 public:
  ~QZ620() override {
    m_pCCameraDriver = nullptr;
    m_pCErrorConverter = nullptr;
    Exit();
  }
  void UseBoard(CVirtualCamera* board) { m_pCCameraDriver = board; }
  void UseErrorConverter(CErrorConverterQZ* converter) { m_pCErrorConverter = converter; }
  using CCameraQZ::CopyLVImageData;
  using CCameraQZ::SetError;
  using CCameraQZ::m_kColorMode;
  using CCameraQZ::m_kLVBinningMode;
  using CCameraQZ::m_kLVImageSize;
  using CCameraQZ::m_lCurrentState;
  using CCameraQZ::m_lLVBytesAChannel;
  using CCameraQZ::m_lLVZoomValue;
};

class QZ620Model : public fgtest::ControllerFixture {};

TEST_F(QZ620Model, VersionsChecksAndTransferGeometry) {
  QZ620 camera;
  camera.UseBoard(board.get());
  camera.m_lCurrentState = ID_CAMSTT_IDLE;
  board->SetRead(9, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'V', '0', '2', '.', '0', '3', 'A', 'B', 'C', 'D'});
  char text[64] = "unchanged";
  ASSERT_EQ(camera.GetVersion(1, static_cast<tagCAM_DEVICE_ID>(9), text), 1);
  EXPECT_STREQ(text, "V02.03ABC");
  for (int device : {18, 19, 20, 21}) {
    std::strcpy(text, "unchanged");
    ASSERT_EQ(camera.GetVersion(1, static_cast<tagCAM_DEVICE_ID>(device), text), 1) << device;
    EXPECT_STREQ(text, "") << device;
  }
  camera.UseErrorConverter(errors.get());
  // With the head's error bit set, the interface card's parts answer only when
  // its error is not a broken firmware; the other parts do not ask.
  board->SetRead(0, {0x00, 0x02});
  struct ErrorCase {
    int device;
    uint8_t headError;
    int result;
    int error;
  } errorCases[] = {{2, 0x56, 0, 152}, {3, 0x56, 0, 152}, {5, 0x56, 0, 152}, {4, 0x56, 1, 0}, {6, 0x56, 1, 0},
                    {2, 0x55, 1, 151}};
  for (const ErrorCase& c : errorCases) {
    board->SetRead(PRMID_CAMERA_ERROR, {c.headError, 0});
    camera.SetError(kCAM_NO_ERROR);
    EXPECT_EQ(camera.GetVersion(1, static_cast<tagCAM_DEVICE_ID>(c.device), text), c.result) << c.device;
    EXPECT_EQ(camera.LastError(), c.error) << c.device;
  }
  board->SetRead(0, {0x00, 0x00});
  board->SetRead(PRMID_CAMERA_ERROR, {0x56, 0});
  camera.SetError(kCAM_NO_ERROR);
  EXPECT_EQ(camera.GetVersion(1, static_cast<tagCAM_DEVICE_ID>(2), text), 1);
  EXPECT_EQ(camera.LastError(), 0);

  EXPECT_EQ(camera.CheckInit(0x80), 0);
  EXPECT_EQ(camera.LastError(), 144);
  EXPECT_EQ(camera.CheckInit(0x40), 0);
  EXPECT_EQ(camera.LastError(), 145);
  EXPECT_EQ(camera.CheckInit(0xC0), 1);
  struct Pair {
    long color, bytes;
    int expected;
  };
  for (const Pair p : {Pair{0, 2, 0}, Pair{4, 2, 0}, Pair{1, 2, 1}, Pair{5, 2, 1}, Pair{0, 1, 1}})
    EXPECT_EQ(camera.CheckColorAndBytesAChannel(p.color, p.bytes), p.expected) << p.color << " " << p.bytes;
  EXPECT_EQ(camera.GetLvTransSizeXPixel(static_cast<tagE_IMAGETYPE>(21)), 680);
  EXPECT_EQ(camera.GetLvTransSizeXPixel(static_cast<tagE_IMAGETYPE>(27)), 680);
  EXPECT_EQ(camera.GetSIATotalTransNum(static_cast<tagE_IMAGETYPE>(28)), 6);
  EXPECT_EQ(CCameraQZ620::SIACorrectTime620(1, static_cast<tagE_IMAGETYPE>(2)), 190);
  EXPECT_EQ(CCameraQZ620::SIACorrectTime620(1, static_cast<tagE_IMAGETYPE>(1)), 0);

  // Colour mode 5 with 2 bytes, binning 0, zoom 1x and live size 1: the full 10-bit type.
  camera.m_kColorMode = static_cast<tagCAM_IP_COLOR_MODE>(5);
  camera.m_lLVBytesAChannel = 2;
  camera.m_kLVBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(0);
  camera.m_lLVZoomValue = ZOOM_RATE_1;
  camera.m_kLVImageSize = static_cast<tagCAM_LV_IMAGE_SIZE>(1);
  tagE_IMAGETYPE type{};
  ASSERT_EQ(camera.SelectLVImageTypeID(&type), 1);
  EXPECT_EQ(type, 26);
  camera.m_kLVBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(2);
  ASSERT_EQ(camera.SelectLVImageTypeID(&type), 1);
  EXPECT_EQ(type, 24);
  camera.m_kColorMode = static_cast<tagCAM_IP_COLOR_MODE>(3);  // no type of its own: left as it was
  ASSERT_EQ(camera.SelectLVImageTypeID(&type), 1);
  EXPECT_EQ(type, 24);
}

TEST_F(QZ620Model, TriggerWordsAndDelay) {
  QZ620 camera;
  camera.UseBoard(board.get());
  board->SetRead(130, {0x20, 0x00});
  ASSERT_EQ(camera.SetTriggerCondition(1, 1, 2.0, 0, 1, 0), 1);
  EXPECT_EQ(board->LastWrite(131), (std::vector<uint16_t>{10000, 20000}));
  EXPECT_EQ(board->LastWrite(130), (std::vector<uint16_t>{0x20 | 0x02 | 0x04 | 0x08}));
  board->ClearWrites();
  EXPECT_EQ(camera.SetTriggerCondition(1, 1, 2.0001, 0, 1, 0), 0);
  EXPECT_EQ(camera.LastError(), 3);
  EXPECT_TRUE(board->WriteOrder().empty());
  tagCAM_EXTERNAL_TRIGGER_STATE_EX state{};
  ASSERT_EQ(camera.GetTriggerState(&state), 1);
  EXPECT_EQ(state, 0);  // 0x20 alone
  EXPECT_EQ(camera.SetTriggerState(static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(3)), 0);
  EXPECT_EQ(camera.LastError(), 2);
  EXPECT_TRUE(board->WriteOrder().empty());
  board->SetRead(131, {0, 0, 0x10, 0x27});
  double delay = -1;
  ASSERT_EQ(camera.GetTriggerCondition(nullptr, nullptr, &delay, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(delay, 0.0);  // a zero denominator reads as no delay
}

TEST_F(QZ620Model, DataStoreRangesSpacesAndDebugKinds) {
  QZ620 camera;
  MemoryBoard memory;
  camera.UseBoard(&memory);
  camera.m_lCurrentState = ID_CAMSTT_IDLE;
  uint16_t words[4] = {};
  EXPECT_EQ(camera.SetEepromData(1, 0x3FFF, 1, words), 1);
  EXPECT_EQ(camera.SetEepromData(1, 0x4000, 1, words), 0);
  EXPECT_EQ(camera.LastError(), 2);
  // The whole range must fit, not only its start.
  EXPECT_EQ(camera.SetEepromData(1, 0x3FFE, 4, words), 0);
  EXPECT_EQ(camera.LastError(), 2);
  EXPECT_EQ(camera.GetEepromData(1, 0x3FFD, 4, words), 0);
  EXPECT_EQ(camera.LastError(), 2);
  EXPECT_EQ(camera.SetEepromData(0, 0, 1, words), 0);
  EXPECT_EQ(camera.LastError(), 7);
  uint32_t values[2] = {};
  ASSERT_EQ(camera.GetMemoryData(1, 4095, 1, values), 1);
  ASSERT_EQ(camera.GetMemoryData(1, 4096, 1, values), 1);
  ASSERT_EQ(memory.accesses.size(), 2u);
  EXPECT_EQ(memory.accesses[0], std::make_pair(2, 4095ul));
  EXPECT_EQ(memory.accesses[1], std::make_pair(0, 0ul));
  EXPECT_EQ(camera.GetMemoryData(1, 0xFFFFF, 2, values), 0);
  EXPECT_EQ(camera.LastError(), 2);

  camera.m_lCurrentState = ID_CAMSTT_CAMPOWEROFF;
  uint16_t value = 0;
  EXPECT_EQ(camera.SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(4), 209, 1), 1);
  EXPECT_EQ(camera.GetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(4), 209, &value), 1);
  EXPECT_EQ(memory.params.back(), std::make_pair(113, 209ul));
  EXPECT_EQ(camera.SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(0), 1, 1), 0);
  EXPECT_EQ(camera.LastError(), 135);
  EXPECT_EQ(camera.GetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(0), 1, &value), 0);
  EXPECT_EQ(camera.LastError(), 136);
  EXPECT_EQ(camera.GetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(6), 1, &value), 0);
  EXPECT_EQ(camera.LastError(), 137);
  int32_t rate = 0;
  ASSERT_EQ(camera.GetInternalParam(4, &rate), 1);
  EXPECT_EQ(rate, 60);
  EXPECT_EQ(camera.GetInternalParam(4, nullptr), 0);
}

TEST(UpdatePlan, AreasAndPacketSums) {
  EXPECT_EQ(CCameraQZ::EncodeUpdateArea(static_cast<tagCAM_EST_UPDATE_TARGET>(0)), 1);
  EXPECT_EQ(CCameraQZ::EncodeUpdateArea(static_cast<tagCAM_EST_UPDATE_TARGET>(3)), 0);
  EXPECT_EQ(CCameraQZ::EncodeUpdateArea(static_cast<tagCAM_EST_UPDATE_TARGET>(4)), 255);
}

// ---- the simulated QZ630 through the exported calls ----------------------------------------

struct Event {
  int id;
  uint64_t wParam;
  int error;
};

class Events {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<Events*>(user);
    {
      std::lock_guard l(self->lock_);
      self->all_.push_back(Event{id, wParam, error});
    }
    self->wake_.notify_all();
    if (id == kCAM_1FRAMETRANSFEREX && self->keepLive)
      CAM_LV_ContinueMovieEx(static_cast<CAM_HANDLE>(handle), 0, self->live.data());
  }
  bool waitFor(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds limit = 60s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] { return done(all_); });
  }
  std::vector<Event> all() {
    std::lock_guard l(lock_);
    return all_;
  }
  std::vector<uint8_t> live;
  std::atomic<bool> keepLive{false};

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Event> all_;
};

size_t count(const std::vector<Event>& events, int id) {
  return static_cast<size_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.id == id; }));
}

class QZ630Simulated : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ630\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
  }
  void TearDown() override {
    if (camera) CAM_DeleteCameraEx(camera, 1);
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  void create() {
    camera = CAM_CreateCameraEx("QZ630:1", 1);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &Events::Callback, &events), 1);
  }
  void init() {
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, reinterpret_cast<void*>(1)), 1);
    ASSERT_TRUE(events.waitFor([](const auto& e) { return count(e, kCAM_INITCAMERAEX) >= 1; }));
    ASSERT_EQ(events.all()[0].error, 0);
  }
  CAM_HANDLE camera = nullptr;
  Events events;
};

// The SDK's own settings writes at each listing and opening of the camera,
// beside another program that sets 300 keys of its own in the same
// Sencor.ini at the same time: no write of either is lost.
TEST_F(QZ630Simulated, SettingsWritesBesideAnotherProgramLoseNothing) {
  const auto file = dir_ / "Sencor.ini";
  constexpr int kKeys = 300;
  platform::testkit::Child program([&] {
    for (int k = 0; k < kKeys; ++k) {
      if (!platform::ini::writeString(file, "Program", "Key" + std::to_string(k), std::to_string(k))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // spread over the camera's rounds
    }
    return true;
  });
  for (int round = 0; round < 20; ++round) {
    char storage[4][32] = {};
    char* names[4] = {storage[0], storage[1], storage[2], storage[3]};
    ASSERT_EQ(CAM_EnumCameraEx(1, names, 4, 32), 1) << round;
    create();
    ASSERT_EQ(CAM_DeleteCameraEx(camera, 1), 1) << round;
    camera = nullptr;
  }
  const auto run = program.wait(std::chrono::seconds(120));
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
  const platform::ini::Document settings(file);
  int kept = 0;
  for (int k = 0; k < kKeys; ++k) kept += settings.getInt("Program", "Key" + std::to_string(k), -1) == k;
  EXPECT_EQ(kept, kKeys);
  EXPECT_EQ(settings.getString("VirtualCamera", "Name0", ""), "CCameraBoardQZSimulator:QZ630");
  EXPECT_EQ(settings.getInt("VirtualCamera", "EnumMode", 0), 2);
}

// Another program takes Sencor.ini's lock and never lets go: listing the
// cameras and opening the QZ630 each wait for it once, not once per settings
// write, return within about that one bound (10 s), and name every setting
// they could not write; the file stays as it was. (The listing's probes tell
// the simulated board its model through the file, so it may list nothing.)
class QZ630HeldSettings : public QZ630Simulated, public ::testing::WithParamInterface<const char*> {};

TEST_P(QZ630HeldSettings, ACallReturnsWithinOneLockBoundAndNamesWhatItDidNotWrite) {
  const auto file = dir_ / "Sencor.ini";
  std::string before;
  ASSERT_EQ(platform::readRegularFile(file, 1 << 20, &before), platform::FileRead::Read);
  const int holder = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  platform::CollectingTextSink sink;
  platform::TextSink* previous = platform::setDebugOutputSink(&sink);
  const std::string call = GetParam();
  const auto start = std::chrono::steady_clock::now();
  if (call == "CAM_EnumCameraEx") {
    char storage[4][32] = {};
    char* names[4] = {storage[0], storage[1], storage[2], storage[3]};
    CAM_EnumCameraEx(1, names, 4, 32);
  } else {
    camera = CAM_CreateCameraEx("QZ630:1", 1);
    EXPECT_NE(camera, nullptr);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  platform::setDebugOutputSink(previous);
  ::close(holder);
  EXPECT_LT(took, 15s);
  // Other probes of the listing may say things of their own (a GenICam camera
  // without its producer path): only the settings text counts here.
  const std::string prefix = call + ": settings not written, their file's lock was held elsewhere past 10 s:";
  std::vector<std::string> texts;
  for (const auto& text : sink.texts())
    if (text.rfind(prefix, 0) == 0) texts.push_back(text);
  ASSERT_EQ(texts.size(), 1u) << call << ::testing::PrintToString(sink.texts());
  for (const char* key : {"[VirtualCamera] Name0", "[Simulator] Board", "[Simulator] ShutterCount",
                          "[Simulator] ExternalTrigger", "[Simulator] Error", "[Simulator] LiveImage",
                          "[Simulator] StillImage"})
    EXPECT_NE(texts[0].find("\n  " + file.string() + " " + key + "\n"), std::string::npos) << key << " in " << texts[0];
  std::string after;
  ASSERT_EQ(platform::readRegularFile(file, 1 << 20, &after), platform::FileRead::Read);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Calls, QZ630HeldSettings, ::testing::Values("CAM_EnumCameraEx", "CAM_CreateCameraEx"),
                         [](const auto& info) { return std::string(info.param).substr(4); });

TEST_F(QZ630Simulated, ListedCreatedPoweredAndLiveWithFramedImages) {
  char storage[4][32] = {};
  char* names[4] = {storage[0], storage[1], storage[2], storage[3]};
  ASSERT_EQ(CAM_EnumCameraEx(1, names, 4, 32), 1);
  EXPECT_STREQ(names[0], "QZ630:1");
  create();
  init();
  // The head was switched on by the initialisation: switching it on again is refused.
  EXPECT_EQ(CAM_SetPowerStateEx(camera, 1, kCAM_POWER_ON), 0);
  tagCAM_ERROR error{};
  CAM_GetLastErrorEx(camera, 1, &error);
  EXPECT_EQ(error, 21);
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_SIA_GetImageSizeEx(camera, 1, &w, &h), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(680, 512));

  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera, 1, 1360, 1024), 1);
  events.live.assign(size_t{1360} * 1024 * 4, 0xCD);
  events.keepLive = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera, 0, events.live.data()), 1);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return count(e, kCAM_1FRAMETRANSFEREX) >= 3; }));
  events.keepLive = false;
  ASSERT_EQ(CAM_LV_StopMovieEx(camera, 1), 1);
  for (const Event& e : events.all())
    if (e.id == kCAM_1FRAMETRANSFEREX) {
      EXPECT_EQ(e.error, 0);
    }
  CAM_IMAGE_INFO info{};
  ASSERT_EQ(CAM_GetImageInformation(camera, 1, &info), 1);
  EXPECT_EQ(info.HEADID, 0x48454144u);
  EXPECT_EQ(std::make_pair(int{info.SZW}, int{info.SZH}), std::make_pair(1360, 1024));
  EXPECT_EQ(info.LV, 1);
  // Each frame report hands out the live information record, rewritten from the last frame's header.
  const auto all = events.all();
  const auto last = std::find_if(all.rbegin(), all.rend(), [](const Event& e) { return e.id == kCAM_1FRAMETRANSFEREX; });
  ASSERT_NE(last->wParam, 0u);
  const auto* record = reinterpret_cast<const int32_t*>(last->wParam);
  EXPECT_EQ(record[0], 1360);
  EXPECT_EQ(record[1], 1024);
  EXPECT_EQ(record[3], info.COL);
  EXPECT_EQ(record[5], info.BIT + 1);
  EXPECT_EQ(record[6], info.MEEXP1);
  EXPECT_EQ(record[11], info.AEX);
  EXPECT_EQ(record[14], info.AEY + info.AEH);
  EXPECT_EQ(record[27], static_cast<int32_t>(info.FRMCNT));
  EXPECT_GT(record[27], 0);
  EXPECT_TRUE(std::all_of(record + 29, record + 364, [](int32_t v) { return v == 0; }));
}

// A head that falls silent right after sending a frame, so that the frame's
// acknowledgement is the first exchange it leaves unanswered: the loss is
// reported once (kCAM_ERROREX with kCAM_COM_TIMEOUT), live view ends with
// that code and not as a failed transfer, and the camera can be deleted.
TEST_F(QZ630Simulated, AHeadFallingSilentAfterAFrameEndsLiveViewWithItsLossOnce) {
  create();
  init();
  events.live.assign(size_t{680} * 512 * 4, 0);
  events.keepLive = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera, 0, events.live.data()), 1);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return count(e, kCAM_1FRAMETRANSFEREX) >= 2; }));
  platform::ini::writeString(dir_ / "Sencor.ini", "Simulator", "Silent", "2");
  const auto liveEnded = [](const std::vector<Event>& all) {
    return std::any_of(all.begin(), all.end(),
                       [](const Event& e) { return e.id == kCAM_1FRAMETRANSFEREX && e.error != kCAM_NO_ERROR; });
  };
  ASSERT_TRUE(events.waitFor(liveEnded, 10s)) << "live view did not end";
  std::this_thread::sleep_for(500ms);
  std::vector<int> losses, ends;
  for (const Event& e : events.all()) {
    if (e.id == kCAM_ERROREX) losses.push_back(e.error);
    if (e.id == kCAM_1FRAMETRANSFEREX && e.error != kCAM_NO_ERROR) ends.push_back(e.error);
  }
  EXPECT_EQ(losses, std::vector<int>{kCAM_COM_TIMEOUT});
  EXPECT_EQ(ends, std::vector<int>{kCAM_COM_TIMEOUT}) << "73 is a failed transfer";
  tagCAM_ERROR error{};
  EXPECT_EQ(CAM_DeleteCameraEx(camera, 1), 1) << (CAM_GetLastErrorEx(camera, 1, &error), error);
  camera = nullptr;
}

// A program that ends with its camera in live view exits cleanly: the frames
// that complete while static teardown runs still find the exposure grid the
// automatic exposure reads.
TEST_F(QZ630Simulated, AProgramEndingInLiveViewExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        fgtest::WaitForFramesAfterTeardown(
            [](void* context) {
              auto* e = static_cast<Events*>(context);
              const size_t seen = count(e->all(), kCAM_1FRAMETRANSFEREX);
              return e->waitFor([&](const auto& all) { return count(all, kCAM_1FRAMETRANSFEREX) >= seen + 3; }, 20s);
            },
            &events);
        create();
        init();
        if (CAM_EXP_SetModeEx(camera, 1, kCAM_EXP_AE_NORMAL) != 1) std::_Exit(3);
        events.live.assign(size_t{680} * 512 * 4, 0);
        events.keepLive = true;
        if (CAM_LV_StartMovieEx(camera, 0, events.live.data()) != 1) std::_Exit(3);
        if (!events.waitFor([](const auto& all) { return count(all, kCAM_1FRAMETRANSFEREX) >= 3; })) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FrameInformationRecord, WordsFromTheParsedHeader) {
  CAM_IMAGE_INFO info{};
  info.SZW = 680;
  info.SZH = 512;
  info.COL = 4;
  info.BIT = 1;
  info.DIR = 3;
  info.CS = 1;
  info.MEEXP1 = 1234;
  info.MEEXP2 = 56;
  info.AEAVR = 10;
  info.AEAVGR = 20;
  info.AEAVGB = 30;
  info.AEAVB = 40;
  info.AEX = 100, info.AEY = 50, info.AEW = 200, info.AEH = 150;
  info.WBAVR = 5, info.WBAVGR = 9, info.WBAVGB = 7, info.WBAVB = 3;
  info.WBX = 1, info.WBY = 2, info.WBW = 3, info.WBH = 4;
  info.FCSX = 8, info.FCSY = 9, info.FCSW = 10, info.FCSH = 4;
  info.FCSK = 128;
  info.FRMCNT = 0x7FFFF;
  int32_t w[29] = {};
  struct SizeCase {
    uint8_t binning;
    long destWidth;
    int32_t width;
  } sizes[] = {{1, 1360, 1360}, {1, 680, 680}, {2, 680, 680}, {2, 1360, 1360}, {0, 1360, 680}, {2, 340, 680}};
  for (const SizeCase& c : sizes) {
    info.BINMD = c.binning;
    ASSERT_EQ(CImageInfo::BuildFrameWords(info, c.destWidth, c.destWidth == 1360 ? 1024 : 512, w), 1);
    EXPECT_EQ(w[0], c.width) << int{c.binning} << " " << c.destWidth;
    EXPECT_EQ(w[1], c.width == 1360 ? 1024 : 512) << int{c.binning} << " " << c.destWidth;
    EXPECT_EQ(w[2], c.binning);
  }
  EXPECT_EQ(std::vector<int32_t>(w + 3, w + 29),
            (std::vector<int32_t>{4, 3, 2, 1234, 56, 10, 30, 40, 100, 50, 300, 200, 5, 9, 3, 1, 2, 4, 6, 0, 8, 9, 18,
                                  13, 0x7FFFF, 1}));
  // Focus level: gain x sum / (w x h x 128), half up; an empty window gives 0.
  struct LevelCase {
    uint32_t sum;
    uint16_t height;
    int32_t level;
  } levels[] = {{40 * 7, 4, 7}, {40 * 7 + 19, 4, 7}, {40 * 7 + 20, 4, 8}, {1000, 0, 0}};
  for (const LevelCase& c : levels) {
    info.FCS = c.sum;
    info.FCSH = c.height;
    ASSERT_EQ(CImageInfo::BuildFrameWords(info, 680, 512, w), 1);
    EXPECT_EQ(w[22], c.level) << c.sum;
  }
  // Pixel formats the record cannot name leave it untouched.
  for (uint8_t format : {2, 3, 6, 7}) {
    info.COL = format;
    std::fill(std::begin(w), std::end(w), -1);
    EXPECT_EQ(CImageInfo::BuildFrameWords(info, 680, 512, w), 0);
    EXPECT_EQ(w[0], -1);
  }
}

TEST_F(QZ630Simulated, BinningDuringLiveViewShrinksTheTransferButNotTheLiveImage) {
  create();
  init();
  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera, 1, 1360, 1024), 1);
  events.live.assign(size_t{1360} * 1024 * 4, 0xCD);
  events.keepLive = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera, 0, events.live.data()), 1);
  size_t seen = 0;
  auto nextFrames = [&](size_t n) {
    const bool ok = events.waitFor([&](const auto& e) { return count(e, kCAM_1FRAMETRANSFEREX) >= seen + n; });
    seen = count(events.all(), kCAM_1FRAMETRANSFEREX);
    return ok;
  };
  ASSERT_TRUE(nextFrames(2));
  struct Case {
    int mode;
    int transferWidth, transferHeight;
  } cases[] = {{1, 680, 512}, {2, 340, 256}, {0, 1360, 1024}};
  for (const Case& c : cases) {
    ASSERT_EQ(CAM_LV_SetBinningModeEx(camera, 1, static_cast<tagCAM_LV_BINNING_MODE>(c.mode)), 1) << c.mode;
    // Frames on their way when the mode changed still have the old size.
    ASSERT_TRUE(nextFrames(3)) << c.mode;
    CAM_IMAGE_INFO info{};
    ASSERT_EQ(CAM_GetImageInformation(camera, 1, &info), 1);
    EXPECT_EQ(std::make_pair(int{info.SZW}, int{info.SZH}), std::make_pair(c.transferWidth, c.transferHeight))
        << c.mode;
    const auto all = events.all();
    const auto last =
        std::find_if(all.rbegin(), all.rend(), [](const Event& e) { return e.id == kCAM_1FRAMETRANSFEREX; });
    EXPECT_EQ(last->error, 0);
    const auto* record = reinterpret_cast<const int32_t*>(last->wParam);
    EXPECT_EQ(std::make_pair(record[0], record[1]), std::make_pair(1360, 1024)) << c.mode;
    EXPECT_EQ(record[2], c.mode) << c.mode;
  }
  EXPECT_EQ(CAM_LV_SetBinningModeEx(camera, 1, static_cast<tagCAM_LV_BINNING_MODE>(3)), 0);
  events.keepLive = false;
  ASSERT_EQ(CAM_LV_StopMovieEx(camera, 1), 1);
}

// The simulated board noting where each live read was armed, and a QZ630
// over it that checks, for each frame it copies, that the read armed last
// (the next frame, which the board may be writing meanwhile) lies apart.
class ArmNotingBoard final : public CCameraBoardQZSimulator {
 public:
  ArmNotingBoard(std::atomic<uint8_t*>& armed, std::atomic<int>& arms) : armed_(armed), arms_(arms) {}
  tagMALRESULT ReadData(void* buffer, void** data, unsigned long size) override {
    armed_ = static_cast<uint8_t*>(buffer);
    ++arms_;
    return CCameraBoardQZSimulator::ReadData(buffer, data, size);
  }

 private:
  std::atomic<uint8_t*>& armed_;
  std::atomic<int>& arms_;
};

class ReadApartQZ630 final : public CCameraQZ630 {
 public:
  ~ReadApartQZ630() override { Exit(); }
  int CreateCameraBoard(int32_t) override {
    m_pCCameraDriver = new ArmNotingBoard(armed_, arms);
    return 1;
  }
  int CopyLVImageData(void* frame) override {
    const auto* at = static_cast<const uint8_t*>(frame);
    const uint8_t* next = armed_;
    const size_t bytes = static_cast<size_t>(GetLvPacketSize(m_kLVImageType));
    if (next && next < at + bytes && at < next + bytes) ++overlaps;
    ++copies;
    return CCameraQZ630::CopyLVImageData(frame);
  }
  std::atomic<int> copies{0}, overlaps{0}, arms{0};

 private:
  std::atomic<uint8_t*> armed_{nullptr};
};

TEST_F(QZ630Simulated, FramesPassedOverWhileTheApplicationHoldsItsBufferKeepTheNextReadApart) {
  settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ630\n[Simulator]\nNoise=0\nBoard=QZ630\n");
  ReadApartQZ630 qz630;
  ASSERT_EQ(qz630.InitializeCamera(0, nullptr, 0), 1);
  ASSERT_EQ(qz630.RegisterCallback(&Events::Callback, &events), 1);
  ASSERT_EQ(qz630.InitCamera(0, reinterpret_cast<void*>(1)), 1);
  ASSERT_TRUE(events.waitFor([](const auto& e) { return count(e, kCAM_INITCAMERAEX) >= 1; }));
  ASSERT_EQ(qz630.SetLVImageSize(1, 1360, 1024), 1);
  events.live.assign(size_t{1360} * 1024 * 4, 0);
  ASSERT_EQ(qz630.StartLVMovie(0, events.live.data()), 1);
  // The application holds each frame a while, as one that encodes it does:
  // the frames meanwhile (one, two or three) are passed over, each arming
  // the next read.
  for (size_t frame = 1; frame <= 9; ++frame) {
    ASSERT_TRUE(events.waitFor([&](const auto& e) { return count(e, kCAM_1FRAMETRANSFEREX) >= frame; })) << frame;
    const int passed = qz630.arms.load() + static_cast<int>(frame % 3) + 1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (qz630.arms.load() < passed && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GE(qz630.arms.load(), passed) << frame;
    ASSERT_EQ(qz630.ContinueLVMovie(0, events.live.data()), 1) << frame;
  }
  ASSERT_EQ(qz630.StopLVMovie(1), 1);
  EXPECT_GE(qz630.copies.load(), 9);
  EXPECT_EQ(qz630.overlaps.load(), 0) << "of " << qz630.copies.load() << " frames copied";
  for (const Event& e : events.all()) {
    if (e.id == kCAM_1FRAMETRANSFEREX) {
      EXPECT_EQ(e.error, 0);
    }
  }
}

TEST_F(QZ630Simulated, FramesThatDisagreeWithTheSettingsAreDropped) {
  const auto frame = fgtest::SimulatedQZ630LiveFrame(dir_ / "Sencor.ini");
  ASSERT_FALSE(frame.empty());
  struct LiveQZ630 final : CCameraQZ630 {
    using CCameraQZ::m_bLVFrameDropped;
    using CCameraQZ::m_kLVBinningMode;
    using CCameraQZ::m_pbyLVBuffer;
  } camera;
  std::vector<uint8_t> copy(frame), out(680 * 512 * 4);
  camera.m_pbyLVBuffer = out.data();
  camera.m_kLVBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(1);  // the frame says binning 0
  EXPECT_EQ(camera.CopyLVImageData(copy.data()), 1);
  EXPECT_EQ(camera.m_bLVFrameDropped.load(), 1);
  EXPECT_EQ(camera.ImageInfo().HEADID, 0u);  // not accepted
  camera.m_bLVFrameDropped = 0;
  camera.m_kLVBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(0);
  copy = frame;
  EXPECT_EQ(camera.CopyLVImageData(copy.data()), 1);
  EXPECT_EQ(camera.m_bLVFrameDropped.load(), 0);
  EXPECT_EQ(camera.ImageInfo().SZW, 680);
  camera.m_pbyLVBuffer = nullptr;
}

// Sends a firmware image to the simulated QZ630 and waits for its end; the
// progress reports in order.
std::vector<Event> RunUpdate(CAM_HANDLE camera, Events& events, std::vector<uint8_t>& image) {
  tagCAM_EST_UPDATE_DATA data{kCAM_EST_UPDATE_KEY, static_cast<tagCAM_EST_UPDATE_TARGET>(0),
                              static_cast<uint32_t>(image.size()), image.data()};
  std::filesystem::remove("_FWorFPGAMemory.mem");
  EXPECT_EQ(CAM_EST_UpdateEx(camera, 0, &data), 1);
  EXPECT_TRUE(events.waitFor(
      [](const auto& e) {
        return std::any_of(e.begin(), e.end(), [](const Event& x) {
          return (x.id == kCAM_EST_PROGRESS_UPDATEEX && x.wParam == 100) || x.id == 16;
        });
      },
      120s));
  std::vector<Event> progress;
  const auto all = events.all();
  EXPECT_EQ(count(all, 16), 0u);
  EXPECT_EQ(count(all, 14), 1u);
  EXPECT_EQ(count(all, 15), 1u);
  for (const Event& e : all)
    if (e.id == kCAM_EST_PROGRESS_UPDATEEX) progress.push_back(e);
  return progress;
}

std::vector<uint8_t> WrittenImage() {
  std::ifstream file("_FWorFPGAMemory.mem", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST_F(QZ630Simulated, FirmwareUpdateInPacketsWithProgress) {
  create();
  std::vector<uint8_t> image(1001);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  tagCAM_EST_UPDATE_DATA wrongKey{kCAM_EST_UPDATE_KEY ^ 1, static_cast<tagCAM_EST_UPDATE_TARGET>(0),
                                  static_cast<uint32_t>(image.size()), image.data()};
  EXPECT_EQ(CAM_EST_UpdateEx(camera, 0, &wrongKey), 0);
  tagCAM_ERROR error{};
  CAM_GetLastErrorEx(camera, 1, &error);
  EXPECT_EQ(error, 153);
  const auto progress = RunUpdate(camera, events, image);
  ASSERT_EQ(progress.size(), 102u);  // 101 packets and the end
  EXPECT_EQ(progress.front().wParam, 1u);
  EXPECT_EQ(progress[100].wParam, 99u);
  EXPECT_EQ(progress.back().wParam, 100u);
  EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](const Event& e) { return e.error == 0; }));
  const auto written = WrittenImage();
  ASSERT_GE(written.size(), 1002u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
  EXPECT_EQ(written[1001], 0);
  std::filesystem::remove("_FWorFPGAMemory.mem");
}

TEST_F(QZ630Simulated, APacketWrittenAfterChecksumRetriesCarriesAWarning) {
  create();
  // The head's test path: every packet after the first comes back with a
  // wrong checksum three times, then right; the camera retries and warns.
  ASSERT_EQ(CAM_EST_SetBehaviorModeEx(camera, 1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(1), 0), 1);
  std::vector<uint8_t> image(400);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
  const auto progress = RunUpdate(camera, events, image);
  ASSERT_EQ(progress.size(), 101u);  // 100 packets of 4 and the end
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(progress[i].error, i == 0 ? 0 : 151) << i;
  EXPECT_EQ(progress.back().wParam, 100u);
  EXPECT_EQ(progress.back().error, 0);
  const auto written = WrittenImage();
  ASSERT_GE(written.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin()));
  std::filesystem::remove("_FWorFPGAMemory.mem");
}

TEST_F(QZ620Model, TheQz630TakesUpdatePacketsUpTo32768Bytes) {
  struct PacketQZ630 final : CCameraQZ630 {
    explicit PacketQZ630(CVirtualCamera* board) { m_pCCameraDriver = board; }
    ~PacketQZ630() override {
      m_pCCameraDriver = nullptr;
      Exit();
    }
    using CCameraQZ::m_vUpdateImage;
  } camera(board.get());
  camera.m_vUpdateImage.assign(40000, 0x5A);
  EXPECT_EQ(camera.UpdateWritePacket(0, 32768), 0);
  EXPECT_TRUE(board->Writes(120).empty());  // nothing reached the head
  camera.UpdateWritePacket(0, 32767);
  EXPECT_EQ(board->LastWrite(120), (std::vector<uint16_t>{0x8000, 0}));
}

}  // namespace
