// The recording support of the frame-grabber cameras: file names per format,
// the largest trimming region, the MPEG-1 bit rate and the recording
// information record of the QZ630.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "framegrabber/cameraqz630.h"
#include "framegrabber/imageinfo.h"
#include "memoryrecording.h"
#include "moviereader.h"
#include "recording/keptfile.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

TEST(RecordingSupport, FileNamesFitTheirFormat) {
  struct Case {
    int32_t format;
    const char* name;
    int ok;
  } cases[] = {{2, "x.MPG", 1},  {1, "clip.mpeg", 1}, {3, "clip.avi", 0}, {0, "clip.avi", 1}, {4, "clip.AVI", 1},
               {6, "clip.mpg", 0}, {0, "clip", 0},     {3, "clip", 0},     {7, "clip.xyz", 1}, {7, "clip", 0}};
  for (const Case& c : cases) EXPECT_EQ(CCameraQZ::CheckRecordFileName(c.format, c.name), c.ok) << c.format << c.name;
  EXPECT_EQ(CCameraQZ::CheckRecordFileName(0, nullptr), 0);
}

TEST(RecordingSupport, MpegBitRateScalesWithThePictureWithinItsBounds) {
  EXPECT_EQ(CCameraQZ::RecBitRate(30000000, 1360, 1024), 30000000u);
  EXPECT_EQ(CCameraQZ::RecBitRate(5000000, 340, 256), 1250000u);
  EXPECT_EQ(CCameraQZ::RecBitRate(5000000, 100, 100), 143612u);
  EXPECT_EQ(CCameraQZ::RecBitRate(5000000, 10, 10), 100000u);
  EXPECT_EQ(CCameraQZ::RecBitRate(12000000, 680, 512), 12000000u);
}

struct RecordQZ630 final : CCameraQZ630 {
  using CCameraQZ630::m_kImageInfo;
  using CCameraQZ::m_lLVDestHeight;
  using CCameraQZ::m_lLVDestWidth;
  const int32_t* Record() const { return reinterpret_cast<const int32_t*>(m_abyRecInformation); }
};

TEST(RecordingSupport, TheQz630RecordRepeatsTheLiveWordsWithItsOwnPixelCodes) {
  RecordQZ630 camera;
  EXPECT_EQ(camera.CheckRecordTrimmingRegion(1, nullptr), 1);
  tagCAM_RECTANGLE_EX largest{0, 0, 1359, 1023}, wide{0, 0, 1360, 100}, tall{10, 0, 20, 1024};
  EXPECT_EQ(camera.CheckRecordTrimmingRegion(1, &largest), 1);
  EXPECT_EQ(camera.CheckRecordTrimmingRegion(1, &wide), 0);
  EXPECT_EQ(camera.CheckRecordTrimmingRegion(1, &tall), 0);

  camera.m_lLVDestWidth = 680;
  camera.m_lLVDestHeight = 512;
  CAM_IMAGE_INFO& info = camera.m_kImageInfo;
  info.SZW = 680;
  info.SZH = 512;
  info.MEEXP1 = 77;
  info.FRMCNT = 12;
  int32_t live[29] = {};
  struct Code {
    uint8_t header;
    int32_t recorded;
  } codes[] = {{0, 0}, {1, 1}, {4, 5}, {5, 0}};
  for (const Code& c : codes) {
    info.COL = c.header;
    ASSERT_EQ(camera.SetRecInformation(nullptr), 1);
    ASSERT_EQ(CImageInfo::BuildFrameWords(info, 680, 512, live), 1);
    live[3] = c.recorded;
    EXPECT_EQ(std::vector<int32_t>(camera.Record(), camera.Record() + 29), std::vector<int32_t>(live, live + 29))
        << int{c.header};
    EXPECT_EQ(camera.Record()[29], 0);
  }
  // A pixel format the record cannot name leaves it as it was.
  info.COL = 2;
  info.FRMCNT = 13;
  ASSERT_EQ(camera.SetRecInformation(nullptr), 1);
  EXPECT_EQ(camera.Record()[27], 12);
}

// ---- recordings of the simulated QZ630 through the exported calls ---------------------------

struct Report {
  int id;
  uint64_t wParam;
  std::vector<int32_t> info;  // the frame descriptor of a recorded frame: width, height and the three words
  int error;
};

class RecordingApp {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                       void* user) {
    auto* self = static_cast<RecordingApp*>(user);
    Report report{id, wParam, {}, error};
    if (id == kCAM_REC_1FRAMERECORDEX && lParam != 0) {
      const auto* info = reinterpret_cast<const uint8_t*>(lParam);
      uint64_t frame = 0;
      std::memcpy(&frame, info, 8);
      report.info.assign(reinterpret_cast<const int32_t*>(info + 8), reinterpret_cast<const int32_t*>(info + 28));
      report.info.push_back(frame != 0);
    }
    {
      std::lock_guard l(self->lock_);
      self->all_.push_back(report);
    }
    self->wake_.notify_all();
    if (id == kCAM_REC_1FRAMERECORDEX && self->continueRecording)
      CAM_REC_ContinueRecordEx(static_cast<CAM_HANDLE>(handle), 0, nullptr);
  }
  size_t count(int id) {
    std::lock_guard l(lock_);
    return static_cast<size_t>(std::count_if(all_.begin(), all_.end(), [&](const Report& r) { return r.id == id; }));
  }
  bool waitFor(int id, size_t n, std::chrono::seconds limit = 60s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] {
      return static_cast<size_t>(std::count_if(all_.begin(), all_.end(), [&](const Report& r) { return r.id == id; })) >= n;
    });
  }
  std::vector<Report> all() {
    std::lock_guard l(lock_);
    return all_;
  }
  std::atomic<bool> continueRecording{true};

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Report> all_;
};

class QZ630Recording : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ630\n[Simulator]\nNoise=0\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    camera = CAM_CreateCameraEx("QZ630:1", 1);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &RecordingApp::Callback, &app), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, reinterpret_cast<void*>(1)), 1);
    ASSERT_TRUE(app.waitFor(kCAM_INITCAMERAEX, 1));
    ASSERT_EQ(app.all()[0].error, 0);
  }
  void TearDown() override {
    if (camera) CAM_DeleteCameraEx(camera, 1);
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  int start(uint32_t frameTime, const std::string& name, int format) {
    std::string text = name;
    return CAM_REC_StartRecordEx(camera, 0, 1, 0, frameTime, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                 text.data(), static_cast<tagCAM_REC_FORMAT>(format), nullptr);
  }
  int lastError() {
    tagCAM_ERROR error{};
    CAM_GetLastErrorEx(camera, 1, &error);
    return error;
  }
  int32_t state() {
    auto* qz = dynamic_cast<CCameraQZ*>(static_cast<CCameraCore*>(camera));
    return qz ? qz->CurrentState() : -1;
  }
  CAM_HANDLE camera = nullptr;
  RecordingApp app;
};

TEST_F(QZ630Recording, StartRefusesBadFrameTimesNamesFormatsAndRegions) {
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_REC_GetImageSizeEx(camera, 1, &w, &h), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(680, 512));
  struct Case {
    uint32_t frameTime;
    std::string name;
    int format;
    int error;
  } cases[] = {{14, "a.avi", 0, 82},
               {1001, "a.avi", 0, 82},
               {0, (dir_ / "a.avi").string(), 3, 79},
               {15, (dir_ / "noextension").string(), 0, 79},
               {1000, "/" + std::string(253, 'n') + ".avi", 0, 79},
               {0, (dir_ / "a.avi").string(), 7, 81}};
  for (const Case& c : cases) {
    EXPECT_EQ(start(c.frameTime, c.name, c.format), 0) << c.frameTime << " " << c.format;
    EXPECT_EQ(lastError(), c.error) << c.frameTime << " " << c.format;
    EXPECT_EQ(state(), ID_CAMSTT_IDLE);
  }
  // A region wider than the sensor: refused, and the live settings stay.
  tagCAM_LV_BINNING_MODE binning{};
  ASSERT_EQ(CAM_LV_GetBinningModeEx(camera, 1, &binning), 1);
  ASSERT_EQ(CAM_REC_SetBinningModeEx(camera, 1, static_cast<tagCAM_REC_BINNING_MODE>(1)), 1);
  const tagCAM_RECTANGLE_EX wide{0, 0, 1360, 100};
  CAM_REC_SetTrimmingRegionEx(camera, 1, 1, &wide);
  EXPECT_EQ(start(0, (dir_ / "a.avi").string(), 0), 0);
  EXPECT_EQ(lastError(), 80);
  tagCAM_LV_BINNING_MODE after{};
  ASSERT_EQ(CAM_LV_GetBinningModeEx(camera, 1, &after), 1);
  EXPECT_EQ(after, binning);
  EXPECT_EQ(state(), ID_CAMSTT_IDLE);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.avi"));
  EXPECT_EQ(CAM_REC_ContinueRecordEx(camera, 0, nullptr), 0);  // nothing records
}

TEST_F(QZ630Recording, ARawRecordingFromIdleRunsLiveViewIntoTheCacheAndEndsIdle) {
  const std::string file = (dir_ / "movie.avi").string();
  ASSERT_EQ(start(0, file, 0), 1) << lastError();
  EXPECT_EQ(state(), ID_CAMSTT_RECORD);
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_LV_GetImageSizeEx(camera, 1, &w, &h), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(680, 512));
  unsigned char other[16];
  EXPECT_EQ(CAM_REC_ContinueRecordEx(camera, 0, other), 0);
  EXPECT_EQ(lastError(), 2);
  ASSERT_TRUE(app.waitFor(kCAM_REC_1FRAMERECORDEX, 4)) << app.all().size();
  app.continueRecording = false;
  const size_t reported = app.count(kCAM_REC_1FRAMERECORDEX);
  ASSERT_EQ(CAM_REC_StopRecordEx(camera, 0, 1, 0), 1) << lastError();
  ASSERT_TRUE(app.waitFor(10, 1));
  ASSERT_TRUE(app.waitFor(9, 1));
  EXPECT_EQ(state(), ID_CAMSTT_IDLE);
  EXPECT_EQ(app.count(kCAM_1FRAMETRANSFEREX), 0u);  // every frame went to the recording
  size_t frames = 0;
  for (const Report& r : app.all()) {
    if (r.id == 9) {
      EXPECT_EQ(r.error, 0);
    }
    if (r.id != kCAM_REC_1FRAMERECORDEX) continue;
    ++frames;
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.info, (std::vector<int32_t>{680, 512, 3, 1, 8, 1}));
    ASSERT_NE(r.wParam, 0u);
    EXPECT_EQ(reinterpret_cast<const int32_t*>(r.wParam)[0], 680);
  }
  const auto movie = moviereader::read(file);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(std::make_pair(movie.width, movie.height), std::make_pair(680, 512));
  // Every frame reported before the stop is in the file.
  EXPECT_GE(movie.videoPts.size(), reported);
  EXPECT_LE(movie.videoPts.size(), frames);
  // Live view works again afterwards.
  std::vector<uint8_t> live(size_t{680} * 512 * 4);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera, 0, live.data()), 1);
  ASSERT_TRUE(app.waitFor(kCAM_1FRAMETRANSFEREX, 1));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera, 1), 1);
}

// A recording whose next frame does not come within the time-out (1 ms,
// shorter than a frame) ends with the time-out's report, and its recorder
// with it: the file closes with every reported frame and 8, 9 and 10
// follow; the next recording starts.
TEST_F(QZ630Recording, ATimedOutRecordingClosesItsFileAndTheNextStarts) {
  const std::string file = (dir_ / "timed.avi").string();
  ASSERT_EQ(CAM_SetTimeoutEx(camera, 1, 1), 1) << lastError();
  ASSERT_EQ(start(0, file, 0), 1) << lastError();
  ASSERT_TRUE(app.waitFor(kCAM_REC_1FRAMERECORDEX, 1)) << app.all().size();
  const auto timedOut = [&] {
    for (const Report& r : app.all())
      if (r.id == kCAM_REC_1FRAMERECORDEX && r.error == 74) return true;
    return false;
  };
  for (int i = 0; i < 200 && !timedOut(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(timedOut()) << "no time-out reported";
  EXPECT_TRUE(app.waitFor(8, 1, 10s));
  EXPECT_TRUE(app.waitFor(9, 1, 10s));
  ASSERT_TRUE(app.waitFor(10, 1, 10s)) << "the file was not closed";
  size_t reported = 0;
  for (const Report& r : app.all()) reported += r.id == kCAM_REC_1FRAMERECORDEX && r.error == 0 ? 1 : 0;
  const auto movie = moviereader::read(file);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.videoPts.size(), reported);
  EXPECT_EQ(state(), ID_CAMSTT_IDLE);
  ASSERT_EQ(CAM_SetTimeoutEx(camera, 1, 0), 1) << lastError();
  ASSERT_EQ(start(0, (dir_ / "next.avi").string(), 0), 1) << lastError();
  ASSERT_TRUE(app.waitFor(kCAM_REC_1FRAMERECORDEX, reported + 2));
  ASSERT_EQ(CAM_REC_StopRecordEx(camera, 0, 1, 0), 1) << lastError();
  ASSERT_TRUE(app.waitFor(10, 2));
}

// A memory recording into a buffer of twenty slots, each frame continued:
// the twenty-first finds the queue full and ends the recording, unreported.
// The file holds exactly the frames reported recorded, and so does the
// channel's count.
TEST_F(QZ630Recording, AMemoryRecordingReportsExactlyTheFramesTheFileHolds) {
  constexpr int kW = 64, kH = 48, kSlots = 20;
  const tagCAM_RECTANGLE_EX region{0, 0, kW - 1, kH - 1};
  ASSERT_EQ(CAM_REC_SetTrimmingRegionEx(camera, 1, 1, &region), 1) << lastError();
  for (const int format : {0, 4}) {  // AVIR, AVIC
    SCOPED_TRACE(format);
    const size_t recordedBefore = app.count(kCAM_REC_1FRAMERECORDEX);
    const size_t endsBefore = app.count(9), closedBefore = app.count(10), dropsBefore = app.count(8);
    std::vector<unsigned char> memory = memoryrecording::buffer(kW, kH, kSlots);
    std::string file = (dir_ / (format == 0 ? "memory.avi" : "memoryc.avi")).string();
    ASSERT_EQ(CAM_REC_StartRecordEx(camera, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(1), memory.data(),
                                    static_cast<uint32_t>(memory.size()), file.data(),
                                    static_cast<tagCAM_REC_FORMAT>(format), nullptr),
              1)
        << lastError();
    ASSERT_TRUE(app.waitFor(10, closedBefore + 1));
    ASSERT_TRUE(app.waitFor(9, endsBefore + 1));
    EXPECT_EQ(app.count(8), dropsBefore + 1);  // the full queue ended it
    EXPECT_EQ(state(), ID_CAMSTT_IDLE);
    memoryrecording::expectFileHoldsTheReportedFrames(camera, 1, file, kW, kH, kSlots,
                                                      app.count(kCAM_REC_1FRAMERECORDEX) - recordedBefore);
  }
}

// The simulated board, whose live transfer set-up fails once armed: the
// head refuses the live start that a recording from idle begins with.
class RefusingBoard final : public CCameraBoardQZSimulator {
 public:
  explicit RefusingBoard(std::atomic<bool>& refuse) : refuse_(refuse) {}
  using CCameraBoardQZSimulator::SetCameraParam;
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    if (refuse_ && static_cast<int>(id) == ID_CAMPRM_LV_DMALINESIZE) return MAL_ERR_FAILED;
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length);
  }

 private:
  std::atomic<bool>& refuse_;
};

class RefusedQZ630 final : public CCameraQZ630 {
 public:
  explicit RefusedQZ630(std::atomic<bool>& refuse) : refuse_(refuse) {}
  ~RefusedQZ630() override { Exit(); }
  int CreateCameraBoard(int32_t) override {
    m_pCCameraDriver = new RefusingBoard(refuse_);
    return 1;
  }

 private:
  std::atomic<bool>& refuse_;
};

// A recording from idle onto the name of an older file whose live start the
// head refuses after the recorder has opened its new file: the start returns
// 0 with the start error, and once the recorder has closed (the file's
// notice) the older file is there byte for byte, alone; onto a new name, no
// file is left.
TEST_F(QZ630Recording, AStartWhoseLiveStartIsRefusedLeavesAFileOfItsNameAsItWas) {
  CAM_DeleteCameraEx(camera, 1);
  camera = nullptr;
  std::atomic<bool> refuse{false};
  RefusedQZ630 head(refuse);
  RecordingApp headApp;
  ASSERT_EQ(head.InitializeCamera(0, nullptr, 0), 1);
  ASSERT_EQ(head.RegisterCallback(&RecordingApp::Callback, &headApp), 1);
  ASSERT_EQ(head.InitCamera(0, reinterpret_cast<void*>(1)), 1);
  ASSERT_TRUE(headApp.waitFor(kCAM_INITCAMERAEX, 1));
  const std::string keep = rectest::keptAloneIn(dir_ / "movies"), fresh = (dir_ / "movies" / "fresh.avi").string();
  size_t closed = 0;
  for (std::string name : {keep, fresh}) {
    SCOPED_TRACE(name);
    int started = -1;
    {
      rectest::AtTheNextStart fail([&] { refuse = true; });
      started = head.StartRECRecord(0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                    static_cast<tagCAM_REC_FORMAT>(0), nullptr);
    }
    refuse = false;
    EXPECT_EQ(started, 0);
    tagCAM_ERROR error = kCAM_NO_ERROR;
    head.GetLastError(1, &error);
    EXPECT_EQ(error, kCAM_REC_START_ERROR);
    EXPECT_EQ(head.CurrentState(), ID_CAMSTT_IDLE);
    ASSERT_TRUE(headApp.waitFor(10, ++closed)) << "the recorder did not close its file";
    EXPECT_TRUE(rectest::keptAlone(keep)) << "after the failed start";
  }
}

}  // namespace
