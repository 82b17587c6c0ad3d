// The PCI camera's movie recording through the exported functions over the
// Korvel64 stand-in: the record settings and start refusals, frames recorded
// into an AVI that FFmpeg reads back (also with 2x2 binning), a stop from
// inside the record callback, a discarded recording, a recording that times
// out or fails, whose file is still closed, and a memory recording whose file
// holds exactly the frames reported and outlives a flush with nothing queued.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "memoryrecording.h"
#include "moviereader.h"
#include "pcicamera/qz650_fixture.h"
#include "recording/deletecheck.h"
#include "recording/keptfile.h"
#include "recording/nametaker.h"
#include "recording/smalldisk.h"

namespace {

using namespace qz650test;

constexpr int kChannelEnded = 8, kStreamEnded = 9, kFileClosed = 10;

class Qz650Record : public Qz650Test {
 protected:
  void SetUp() override {
    Qz650Test::SetUp();
    callbacks_.onNotice = [this](CAM_HANDLE camera, const Notice& n) { inside(camera, n); };
  }
  void TearDown() override {
    if (camera_ != nullptr && state() == ID_CAMERA_STATE_REC) {
      CAM_REC_StopRecordEx(camera_, 0, 1, 0);
      for (int i = 0; i < 100 && state() == ID_CAMERA_STATE_REC; ++i) std::this_thread::sleep_for(50ms);
    }
    Qz650Test::TearDown();
  }
  std::string file(const char* name) const { return (dir_ / name).string(); }
  int record(const std::string& name, int format = 0, uint32_t frameTime = 0, uint32_t channel = 1) {
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    return CAM_REC_StartRecordEx(camera_, 0, channel, 0, frameTime, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr,
                                 0, text.data(), static_cast<tagCAM_REC_FORMAT>(format), nullptr);
  }
  // Inside the camera's callback: the record frames continue until `wanted_`, then the recording stops there.
  void inside(CAM_HANDLE camera, const Notice& n) {
    if (n.id == kCAM_REC_1FRAMERECORDEX && n.error == 0) {
      std::size_t taken;
      int wanted, mode;
      {
        std::lock_guard lock(mutex_);
        descriptors_.push_back(*reinterpret_cast<const QZ650RecFrame*>(n.lParam));
        taken = descriptors_.size();
        wanted = wanted_;
        mode = stopMode_;
      }
      // Called with no lock of the test held: the stop reports the channel's end from inside this call.
      if (static_cast<int>(taken) < wanted) {
        CAM_REC_ContinueRecordEx(camera, 0, nullptr);
      } else if (static_cast<int>(taken) == wanted) {
        const int stopped = CAM_REC_StopRecordEx(camera, 0, 1, mode);
        std::lock_guard lock(mutex_);
        stopResult_ = stopped;
      }
    }
    if (n.id == kFileClosed) {
      std::lock_guard lock(mutex_);
      closed_.push_back(n.lParam != 0 ? reinterpret_cast<const char*>(n.lParam) : "");
    }
  }
  std::vector<int> recorderOrder() {
    std::vector<int> out;
    for (const int id : {kChannelEnded, kStreamEnded, kFileClosed})
      for (std::size_t i = 0; i < callbacks_.of(id).size(); ++i) out.push_back(id);
    return out;
  }
  int state() const { return object()->CurrentState(); }
  // Started without a time-out, and every record frame continued.
  void startRecordingEveryFrame() {
    ctl_->PresentBoard(0, board());
    start();
    ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);
    std::lock_guard lock(mutex_);
    wanted_ = 100000;
  }
  void fails(bool stall, int error);
  // keep.avi (the small older file, or a 20 MB one) alone in a folder that a
  // death test's child, the test run again up to its statement, shares;
  // written by the first run only.
  std::string keptInTheChildsFolder(const char* variable, bool older) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (std::getenv(variable) == nullptr) ::setenv(variable, dir_.c_str(), 1);
    const auto movies = std::filesystem::path(std::getenv(variable)) / "movies";
    std::filesystem::create_directories(movies);
    const std::string keep = (movies / "keep.avi").string();
    if (rectest::namesIn(movies).empty()) older ? rectest::writeOlder(keep) : rectest::writeKept(keep);
    return keep;
  }
  // A Motion JPEG start onto the path, once the camera records every frame,
  // that a reserve above the free space refuses, once it has settled what a
  // killed recording left.
  int startRefusedByAReserve(const std::string& path) {
    startRecordingEveryFrame();
    if (HasFatalFailure()) return -1;
    const auto folder = std::filesystem::path(path).parent_path();
    tagCAM_DISK_SIZE_EX reserve = rectest::reserveAboveTheFreeSpace(folder);
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    return CAM_REC_StartRecordEx(camera_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                 static_cast<tagCAM_REC_FORMAT>(6), &reserve);
  }
  static constexpr int kW = 1920, kH = 1200, kSlots = 3;
  static constexpr uint64_t kFrameBytes = uint64_t{(3 * kW + 3) / 4 * 4} * kH;
  std::size_t leaveFramesQueued(std::optional<rectest::SmallDisk>& disk);
  std::vector<unsigned char> memory_;

  std::mutex mutex_;
  int wanted_ = 0;
  int stopMode_ = 0;
  int stopResult_ = -1;
  std::vector<QZ650RecFrame> descriptors_;
  std::vector<std::string> closed_;
};

TEST_F(Qz650Record, SettingsAndStartRefusals) {
  ctl_->PresentBoard(0, board());
  start();
  EXPECT_EQ(CAM_REC_SetImageSizeEx(camera_, 1, 1280, 1024), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_IMAGE_SIZE);
  EXPECT_EQ(CAM_REC_SetBinningModeEx(camera_, 1, static_cast<tagCAM_REC_BINNING_MODE>(2)), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_BINNING_MODE);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 1, 960, 600), 1);
  int32_t w = 0, h = 0;
  ASSERT_EQ(CAM_REC_GetImageSizeEx(camera_, 1, &w, &h), 1);
  EXPECT_EQ(w, 960);
  EXPECT_EQ(h, 600);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 1, 1920, 1200), 1);

  const struct {
    const char* name;
    int format;
    uint32_t frameTime;
    int error;
  } cases[] = {{"a.avi", 0, 14, kCAM_REC_INVALID_FRAMETIME},  {"a.avi", 0, 1001, kCAM_REC_INVALID_FRAMETIME},
               {"a.avi", 7, 0, kCAM_REC_INVALID_FORMAT},       {"a.avi", 7, 15, kCAM_REC_INVALID_FORMAT},
               {"a.avi", 1, 0, kCAM_REC_INVALID_FILENAME},     {"a.mpg", 0, 0, kCAM_REC_INVALID_FILENAME},
               {"a.mpeg", 2, 0, kCAM_REC_START_ERROR},         {"a.mpg", 3, 0, kCAM_REC_START_ERROR}};
  for (const auto& c : cases) {
    EXPECT_EQ(record(file(c.name), c.format, c.frameTime), 0) << c.name << " " << c.format << " " << c.frameTime;
    EXPECT_EQ(lastError(), c.error) << c.name << " " << c.format << " " << c.frameTime;
    EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
  }
  EXPECT_EQ(CAM_REC_StartRecordEx(camera_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, nullptr,
                                  static_cast<tagCAM_REC_FORMAT>(0), nullptr),
            0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_FILENAME);
  const std::string longName = file(std::string(300, 'x').append(".avi").c_str());
  EXPECT_EQ(record(longName), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_FILENAME);
  // Continue and stop belong to a recording; the start is asynchronous only.
  EXPECT_EQ(CAM_REC_ContinueRecordEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(CAM_REC_StopRecordEx(camera_, 0, 1, 0), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  const std::string b = file("b.avi");
  std::vector<char> name(b.begin(), b.end());
  name.push_back('\0');
  EXPECT_EQ(CAM_REC_StartRecordEx(camera_, 1, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                  name.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr),
            0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  // A flush needs a name, and a channel whose coder the name fits (one that never recorded has none).
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 3, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_FILENAME);
  std::string flushed = file("flushed.avi");
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 3, flushed.data()), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_FILENAME);
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 1, 3, flushed.data()), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
}

TEST_F(Qz650Record, FramesRecordedAreTheFramesInTheFile) {
  ctl_->PresentBoard(0, board());
  start();
  // Without a time-out the continue runs no timer and the recording waits for its frames.
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);
  const struct {
    int binning;
    const char* name;
    int frames;
  } cases[] = {{0, "whole.AVI", 5}, {1, "binned.avi", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex_);
      wanted_ = c.frames;
      stopMode_ = 0;
      stopResult_ = -1;
      descriptors_.clear();
      closed_.clear();
    }
    const std::size_t streamsBefore = callbacks_.of(kStreamEnded).size();
    const std::size_t filesBefore = callbacks_.of(kFileClosed).size();
    ASSERT_EQ(CAM_REC_SetBinningModeEx(camera_, 1, static_cast<tagCAM_REC_BINNING_MODE>(c.binning)), 1);
    const std::string path = file(c.name);
    ASSERT_EQ(record(path), 1);
    EXPECT_EQ(state(), ID_CAMERA_STATE_REC);
    ASSERT_TRUE(callbacks_.waitFor(kStreamEnded, streamsBefore + 1, 60s));
    ASSERT_TRUE(callbacks_.waitFor(kFileClosed, filesBefore + 1, 30s));
    EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(stopResult_, 1);
    ASSERT_EQ(descriptors_.size(), static_cast<std::size_t>(c.frames));
    for (const auto& d : descriptors_) {
      // The size the recorder writes, also when the camera sends binned frames.
      EXPECT_NE(d.buffer, nullptr);
      EXPECT_EQ(d.width, 1920);
      EXPECT_EQ(d.height, 1200);
      EXPECT_EQ(d.bytesPerPixel, 4);
      EXPECT_EQ(d.planes, 1);
      EXPECT_EQ(d.bitsPerChannel, 8);
    }
    ASSERT_EQ(closed_.size(), 1u);
    EXPECT_EQ(std::filesystem::path(closed_[0]), std::filesystem::absolute(path));
    const auto movie = moviereader::read(path);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.width, 1920);
    EXPECT_EQ(movie.height, 1200);
    EXPECT_EQ(movie.pictures.size(), static_cast<std::size_t>(c.frames));
    // The stand-in's bands: a picture that is not one flat colour.
    ASSERT_FALSE(movie.pictures.empty());
    const auto& p = movie.pictures[0];
    EXPECT_NE(std::count(p.begin(), p.end(), p[0]), static_cast<std::ptrdiff_t>(p.size()));
  }
}

// A recording that fills a small disk ends by itself with the disk event:
// its file is whole and holds exactly the reported frames, and it never
// needed more than the disk has. A start on the full disk then fails and
// leaves no file.
TEST_F(Qz650Record, ARecordingThatFillsTheDiskLeavesAWholeFileOfTheReportedFramesAndNoRoomForTheNext) {
  startRecordingEveryFrame();
  if (HasFatalFailure()) return;
  const std::string path = file("full.avi");
  rectest::SmallDisk disk(dir_, rectest::SmallDisk::holding(3, rectest::bitmapBytes(1920, 1200)));
  ASSERT_EQ(record(path), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kStreamEnded, 1, 60s));
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 30s));
  const auto ends = callbacks_.of(kChannelEnded);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].lParam, 4);
  std::size_t reported = 0;
  {
    std::lock_guard lock(mutex_);
    reported = descriptors_.size();
  }
  EXPECT_GE(reported, 1u);
  uint32_t queued = 0, dropped = 0;
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, 1, &queued, &dropped, nullptr), 1);
  EXPECT_EQ(queued, reported);
  EXPECT_LE(std::filesystem::file_size(path), disk.size());
  const auto movie = moviereader::read(path);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.pictures.size(), reported);

  const std::string next = file("next.avi");
  EXPECT_EQ(record(next), 0);
  EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
  EXPECT_FALSE(std::filesystem::exists(next));
  // A file of the name the refused start was to replace stays byte for byte.
  const std::string keep = file("keep.avi");
  const std::string kept("RIFF\x14\0\0\0AVI a file to keep", 26);
  std::ofstream(keep, std::ios::binary) << kept;
  EXPECT_EQ(record(keep), 0);
  EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
  std::ifstream in(keep, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), kept);
  EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
}

// A delete while the camera records finishes the recording, whose file holds
// every reported frame, or is refused with a reason and leaves it running.
TEST_F(Qz650Record, ADeleteDuringARecordingFinishesItsFileOrIsRefusedWithAReason) {
  startRecordingEveryFrame();
  if (HasFatalFailure()) return;
  const std::string path = file("deleted.avi");
  ASSERT_EQ(record(path), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, 3, 60s));
  if (!rectest::DeleteWhileRecording(camera_)) {
    const std::size_t seen = callbacks_.of(kCAM_REC_1FRAMERECORDEX).size();
    EXPECT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, seen + 2, 60s)) << "the refused delete stopped the recording";
    ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, 1, 0), 1) << lastError();
    ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 30s));
  }
  std::size_t reported = 0;
  {
    std::lock_guard lock(mutex_);
    reported = descriptors_.size();
  }
  const auto movie = moviereader::read(path);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.pictures.size(), reported);
}

TEST_F(Qz650Record, StopModeOneDiscardsTheFile) {
  ctl_->PresentBoard(0, board());
  start();
  {
    std::lock_guard lock(mutex_);
    wanted_ = 2;
    stopMode_ = 1;
  }
  const std::string path = file("discarded.avi");
  ASSERT_EQ(record(path), 1);
  ASSERT_TRUE(callbacks_.waitFor(kStreamEnded, 1, 60s));
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 30s));
  EXPECT_EQ(recorderOrder(), (std::vector<int>{kChannelEnded, kStreamEnded, kFileClosed}));
  EXPECT_EQ(callbacks_.of(kChannelEnded)[0].lParam, 0);  // ended by the stop
  EXPECT_EQ(callbacks_.of(kFileClosed)[0].lParam, 0);    // no name: the file is gone
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
}

// A memory recording into a buffer of forty slots, each frame continued: the
// forty-first finds the queue full and ends the recording, unreported. The
// file holds exactly the frames reported, laid out at the 33 ms frame time
// over the recorded duration; a flush afterwards, with nothing queued, fails
// and leaves that file as it is.
TEST_F(Qz650Record, AMemoryRecordingHoldsTheFramesReportedAndSurvivesAnEmptyFlush) {
  ctl_->PresentBoard(0, board());
  start();
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);
  // A small region keeps the buffer small.
  constexpr int kW = 64, kH = 48, kSlots = 40;
  constexpr uint32_t kFrameTime = 33;
  const tagCAM_RECTANGLE_EX region{0, 0, kW - 1, kH - 1};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &region), 1) << lastError();
  const std::size_t slot = static_cast<std::size_t>(kW) * 3 * kH + 4;
  for (const int format : {0, 4}) {  // AVIR, AVIC
    SCOPED_TRACE(format);
    {
      std::lock_guard lock(mutex_);
      wanted_ = 1000;  // never stopped by the application
      descriptors_.clear();
    }
    const std::size_t filesBefore = callbacks_.of(kFileClosed).size();
    const std::size_t streamsBefore = callbacks_.of(kStreamEnded).size();
    std::vector<unsigned char> memory(slot * kSlots + slot / 2);
    std::string path = file(format == 0 ? "memory.avi" : "memoryc.avi");
    ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, 1, 0, kFrameTime, static_cast<tagCAM_REC_RECORD_MODE>(1),
                                    memory.data(), static_cast<uint32_t>(memory.size()), path.data(),
                                    static_cast<tagCAM_REC_FORMAT>(format), nullptr),
              1)
        << lastError();
    ASSERT_TRUE(callbacks_.waitFor(kStreamEnded, streamsBefore + 1, 60s));
    ASSERT_TRUE(callbacks_.waitFor(kFileClosed, filesBefore + 1, 30s));
    for (int i = 0; i < 100 && state() == ID_CAMERA_STATE_REC; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(state(), ID_CAMERA_STATE_IDLE);
    std::size_t reported = 0;
    {
      std::lock_guard lock(mutex_);
      reported = descriptors_.size();
    }
    const auto movie = moviereader::read(path, false);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.width, kW);
    EXPECT_EQ(movie.height, kH);
    EXPECT_EQ(reported, static_cast<std::size_t>(kSlots));
    EXPECT_EQ(movie.videoPts.size(), reported) << "frames reported recorded are not the frames in the file";
    const double recorded = static_cast<double>(movie.videoPts.size()) * kFrameTime / 1000.0;
    EXPECT_NEAR(movie.duration, recorded, kFrameTime / 1000.0);

    // Nothing is queued any more: the flush fails and the finished file stays.
    const auto before = std::filesystem::file_size(path);
    EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, path.data()), 0);
    EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
    ASSERT_TRUE(std::filesystem::exists(path)) << "a flush with nothing to write removed the recording";
    EXPECT_EQ(std::filesystem::file_size(path), before);
    EXPECT_EQ(moviereader::read(path, false).videoPts.size(), reported);
  }
}

// A memory recording whose write-out the disk stopped keeps the rest of its
// frames queued: a flush without room for them fails and leaves a file of its
// name byte for byte; a flush with room replaces it with those frames.
// A memory recording of kSlots frames whose write-out a small disk stopped:
// the frames it left queued, for a flush.
std::size_t Qz650Record::leaveFramesQueued(std::optional<rectest::SmallDisk>& disk) {
  ctl_->PresentBoard(0, board());
  start();
  EXPECT_EQ(CAM_SetTimeoutEx(camera_, 1, 0), 1);
  {
    std::lock_guard lock(mutex_);
    wanted_ = 1000;  // never stopped by the application
  }
  memory_ = memoryrecording::buffer(kW, kH, kSlots);
  disk.emplace(dir_, rectest::SmallDisk::holding(1, kFrameBytes, 1000 + rectest::folderBytes(dir_)));
  std::string path = file("first.avi");
  EXPECT_EQ(CAM_REC_StartRecordEx(camera_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(1), memory_.data(),
                                  static_cast<uint32_t>(memory_.size()), path.data(), static_cast<tagCAM_REC_FORMAT>(0),
                                  nullptr),
            1)
      << lastError();
  EXPECT_TRUE(callbacks_.waitFor(kStreamEnded, 1, 60s));
  EXPECT_TRUE(callbacks_.waitFor(kFileClosed, 1, 30s));
  for (int i = 0; i < 100 && state() == ID_CAMERA_STATE_REC; ++i) std::this_thread::sleep_for(50ms);
  const std::size_t written = moviereader::read(path, false).videoPts.size();
  EXPECT_LT(written, static_cast<std::size_t>(kSlots)) << "the disk took every frame: nothing is left to flush";
  return kSlots - written;
}

TEST_F(Qz650Record, AFlushWithoutRoomLeavesAFileOfItsNameAsItWas) {
  std::optional<rectest::SmallDisk> disk;
  const std::size_t queued = leaveFramesQueued(disk);
  if (HasFailure()) return;
  const uint64_t frameBytes = kFrameBytes;

  const std::string keep = file("keep.avi"), fresh = file("fresh.avi");
  const std::string kept("RIFF\x14\0\0\0AVI a file to keep", 26);
  std::ofstream(keep, std::ios::binary) << kept;
  const auto contents = [&] {
    std::ifstream in(keep, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (std::string target : {keep, fresh}) EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, target.data()), 0) << target;
  EXPECT_EQ(contents(), kept) << "the refused flush changed the file it was to replace";
  EXPECT_FALSE(std::filesystem::exists(fresh));

  disk.emplace(dir_, rectest::folderBytes(dir_) + rectest::SmallDisk::holding(kSlots, frameBytes));
  std::string target = keep;
  ASSERT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, target.data()), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 2, 30s));
  EXPECT_EQ(moviereader::read(keep, false).videoPts.size(), queued);
}

// A user's own keep.avi.replaced (and files of the names the recorder gives
// what it moves aside) beside an absent or an empty keep.avi: flushes onto
// keep.avi, refused for want of room and one that writes the queued frames,
// leave them byte for byte.
TEST_F(Qz650Record, AFlushLeavesTheUsersOwnFilesOfAsideNamesAsTheyWere) {
  std::optional<rectest::SmallDisk> disk;
  const std::size_t queued = leaveFramesQueued(disk);
  if (HasFailure()) return;
  const auto movies = dir_ / "movies";
  std::filesystem::create_directories(movies);
  std::string keep = (movies / "keep.avi").string();
  rectest::writeUsersOwn(keep);
  disk.emplace(movies, rectest::folderBytes(movies) + 1000);
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, keep.data()), 0);
  EXPECT_TRUE(rectest::usersOwnAsTheyWere(keep)) << "no keep.avi, a refused flush";
  std::ofstream(keep, std::ios::binary).flush();
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, keep.data()), 0);
  EXPECT_TRUE(rectest::usersOwnAsTheyWere(keep)) << "an empty keep.avi, a refused flush";
  disk.emplace(movies, rectest::folderBytes(movies) + rectest::SmallDisk::holding(kSlots, kFrameBytes));
  ASSERT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, keep.data()), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 2, 30s));
  EXPECT_EQ(moviereader::read(keep, false).videoPts.size(), queued);
  EXPECT_TRUE(rectest::usersOwnAsTheyWere(keep)) << "an empty keep.avi, a flush";
}

// On a disk with room for a frame and the close only once the file of the
// name is gone, a flush onto it is refused as on a full disk and leaves the
// file as it was, whatever it is (one nothing else holds, one held open by
// another program, a link to one): a file is never removed to make room for
// frames not yet on the disk. With that room beside the file, the flush
// replaces it with the queued frames.
TEST_F(Qz650Record, AFlushNeverCountsTheFileItReplacesAsRoom) {
  std::optional<rectest::SmallDisk> disk;
  const std::size_t queued = leaveFramesQueued(disk);
  if (HasFailure()) return;
  std::filesystem::remove(file("first.avi"));
  const auto movies = dir_ / "movies", outside = dir_ / "outside";
  std::filesystem::create_directories(movies);
  std::filesystem::create_directories(outside);
  std::string keep = (movies / "keep.avi").string();
  const std::string older(rectest::SmallDisk::holding(int(kSlots), kFrameBytes), 'k');
  const auto writeOlder = [&](const std::string& path) { std::ofstream(path, std::ios::binary) << older; };
  // Room for a frame, the close and the ledger, less shortBy bytes (more when below 0).
  const auto fillDisk = [&](int64_t shortBy) {
    disk.reset();
    disk.emplace(movies, rectest::folderBytes(movies) + rectest::roomToReplaceWith(kFrameBytes) - uint64_t(shortBy));
  };
  {
    writeOlder(keep);
    rectest::FileHolder player(keep);
    ASSERT_TRUE(player.held());
    fillDisk(1);
    EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, keep.data()), 0);
    EXPECT_TRUE(rectest::contents(keep) == older) << "the refused flush changed the file it was to replace";
  }
  fillDisk(1);
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, keep.data()), 0);
  EXPECT_TRUE(rectest::contents(keep) == older) << "the file nothing else holds was taken for room";
  std::filesystem::remove(keep);
  writeOlder((outside / "target.avi").string());
  std::filesystem::create_symlink(outside / "target.avi", keep);
  fillDisk(1);
  EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, keep.data()), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(keep));
  EXPECT_TRUE(rectest::contents(keep) == older) << "the refused flush changed the file the link names";
  EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});

  // Room besides for the new file's header, written before its first frame.
  std::filesystem::remove(keep);
  writeOlder(keep);
  fillDisk(-int64_t(kFrameBytes));
  ASSERT_EQ(CAM_REC_FlushBufferEx(camera_, 0, 1, keep.data()), 1) << lastError();
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 2, 30s));
  EXPECT_EQ(moviereader::read(keep, false).videoPts.size(), queued);
  EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});
}

// On a disk with room for a frame and the close beside a 20 MB older file of
// the name, another program takes all that room once the Motion JPEG
// recording has started, and whatever removing the older file would free:
// the recording ends by itself and the older file is back at its name byte
// for byte, never removed to make room for the first frame.
TEST_F(Qz650Record, AnotherProgramThatTakesTheRoomOfTheFirstFrameLeavesTheOlderFile) {
  startRecordingEveryFrame();
  if (HasFatalFailure()) return;
  const auto movies = dir_ / "movies";
  std::filesystem::create_directories(movies);
  const std::string keep = (movies / "keep.avi").string();
  rectest::writeOlder(keep);
  const std::string older = rectest::contents(keep);
  rectest::SmallDisk disk(movies, rectest::folderBytes(movies) + rectest::roomToReplaceWith(kFrameBytes));
  {
    rectest::AtTheNextStart fill([&] { disk.take(disk.freeBytes()); });
    CVServe::RunAfterReplacedGoesForTests([&] { disk.take(disk.freeBytes()); });
    ASSERT_EQ(record(keep, 6), 1) << lastError();
  }
  const bool closed = callbacks_.waitFor(kFileClosed, 1, 30s);
  CVServe::RunAfterReplacedGoesForTests(nullptr);
  ASSERT_TRUE(closed) << "the recording did not end by itself";
  EXPECT_TRUE(rectest::contents(keep) == older) << "the older file is not back: " << rectest::contents(keep).size()
                                                << " bytes";
  EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});
}

// Another program makes its file at the recording's name the moment the
// recorder has moved the older file of the name aside (or found the name
// free), before the coder opens it: the start is refused with the start
// error, the other program's file is byte for byte as it wrote it, and the
// older file waits under its aside name, from where a later start onto the
// name puts it back once the name is free.
TEST_F(Qz650Record, ANameAnotherProgramTakesAtTheStartIsRefusedAndLeftAsItWroteIt) {
  startRecordingEveryFrame();
  if (HasFatalFailure()) return;
  const auto movies = dir_ / "movies";
  const std::string keep = (movies / "keep.avi").string();
  const std::string theirs = "another program's own file, not a movie";
  const auto refusedByAReserve = [&] {
    tagCAM_DISK_SIZE_EX reserve = rectest::reserveAboveTheFreeSpace(movies);
    std::string name = keep;
    return CAM_REC_StartRecordEx(camera_, 0, 1, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                 static_cast<tagCAM_REC_FORMAT>(6), &reserve);
  };
  const struct {
    bool older;
    int format;
  } cases[] = {{true, 6}, {true, 0}, {false, 6}};
  std::size_t closes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.older ? "an older keep.avi" : "no keep.avi") + ", format " + std::to_string(c.format));
    std::filesystem::remove_all(movies);
    std::filesystem::create_directories(movies);
    if (c.older) rectest::writeKept(keep);
    CVServe::RunBeforeTheNameIsTakenForTests([&] { std::ofstream(keep, std::ios::binary) << theirs; });
    const int started = record(keep, c.format);
    CVServe::RunBeforeTheNameIsTakenForTests(nullptr);
    if (started == 1) {
      ADD_FAILURE() << "the start was accepted";
      CAM_REC_StopRecordEx(camera_, 0, 1, 0);
      callbacks_.waitFor(kFileClosed, ++closes, 30s);
    } else {
      EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
    }
    EXPECT_TRUE(rectest::contents(keep) == theirs) << "the other program's file is not as it wrote it";
    const auto besides = rectest::olderFilesBeside(keep);
    ASSERT_EQ(besides.size(), c.older ? 1u : 0u);
    if (c.older) {
      EXPECT_EQ(rectest::contents(besides[0]), rectest::keptBytes());
    }
    // The next starts onto the name: the older file stays aside while the
    // other program's file is there, and goes back once that is gone.
    EXPECT_EQ(refusedByAReserve(), 0);
    EXPECT_TRUE(rectest::contents(keep) == theirs);
    EXPECT_EQ(rectest::olderFilesBeside(keep).size(), c.older ? 1u : 0u);
    std::filesystem::remove(keep);
    EXPECT_EQ(refusedByAReserve(), 0);
    if (c.older) {
      EXPECT_EQ(rectest::contents(keep), rectest::keptBytes()) << "the older file did not go back";
    }
    EXPECT_TRUE(rectest::filesBeside(keep).empty());
  }
}

// Another program takes the recording's name the moment the recorder makes
// its file there (a link to a file outside the folder or to nothing, its own
// file renamed over it), uncompressed and in Motion JPEG: nothing is written
// through the link or into the other file, and the start is refused with the
// start error or goes on into its own file.
TEST_F(Qz650Record, ANameTakenAsItIsMadeIsNeverWrittenThroughTheLinkOrIntoTheOtherFile) {
  startRecordingEveryFrame();
  if (HasFatalFailure()) return;
  for (const int format : {0, 6}) {
    SCOPED_TRACE("format " + std::to_string(format));
    const rectest::RecordingStarts starts{
        [&](const std::string& path) { return record(path, format); }, [&] { return lastError(); },
        [&] {
          const std::size_t closes = callbacks_.of(kFileClosed).size();
          EXPECT_EQ(CAM_REC_StopRecordEx(camera_, 0, 1, 0), 1) << "error " << lastError();
          EXPECT_TRUE(callbacks_.waitFor(kFileClosed, closes + 1, 30s)) << "the file was not closed";
        }};
    rectest::expectEveryTakenNameLeftAlone(dir_, 8, starts);
  }
}

// A start onto the name of an older file that the camera fails, refusing or
// gone, before or after the recorder has opened its new file: the start
// returns 0 with the start error, and once the recorder has closed (the
// file's notice) the older file is there byte for byte, alone.
struct StartFailure {
  const char* name;
  bool afterTheRecorder;
  std::function<void(korvel::IKorvelControl&)> fail;
  bool answers = true;  // a board that is gone answers no error query
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class Qz650StartFailure : public Qz650Record, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(Qz650StartFailure, LeavesAFileOfItsNameAsItWas) {
  const StartFailure& c = GetParam();
  ctl_->PresentBoard(0, board());
  start();
  const std::string keep = rectest::keptAloneIn(dir_ / "movies");
  int started = -1;
  {
    rectest::AtTheNextStart fail([&] { c.fail(*ctl_); });
    if (!c.afterTheRecorder) c.fail(*ctl_);
    started = record(keep);
  }
  EXPECT_EQ(started, 0);
  if (c.answers) {
    EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
  }
  EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
  if (c.afterTheRecorder) {
    ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 60s)) << "the recorder did not close its file";
  }
  EXPECT_TRUE(rectest::keptAlone(keep)) << "after the failed start";
}

INSTANTIATE_TEST_SUITE_P(
    Camera, Qz650StartFailure,
    ::testing::Values(
        StartFailure{"RefusingTheRecordingMode", false,
                     [](korvel::IKorvelControl& ctl) { ctl.InjectResult("Korvel_CmdCtl", 0, 5, 0, 1); }},
        StartFailure{"RefusingTheLiveStart", true,
                     [](korvel::IKorvelControl& ctl) { ctl.InjectStatus(ID_QZ650_CMD_LV_START, -1, 0x00020005, 1); }},
        StartFailure{"GoneAtTheLiveStart", true, [](korvel::IKorvelControl& ctl) { ctl.RemoveBoard(0); }, false}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

// A recording that fails still stops its channel, so that its file is closed.
void Qz650Record::fails(bool stall, int error) {
  korvel::BoardSetup b = board();
  b.stall = stall;
  b.dmaReadFails = !stall;
  ctl_->PresentBoard(0, b);
  start();
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  const std::string path = file("failed.avi");
  ASSERT_EQ(record(path), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_REC_1FRAMERECORDEX, 1, 30s));
  EXPECT_EQ(callbacks_.of(kCAM_REC_1FRAMERECORDEX)[0].error, error);
  ASSERT_TRUE(callbacks_.waitFor(kFileClosed, 1, 30s));
  EXPECT_EQ(callbacks_.of(kChannelEnded).size(), 1u);
  EXPECT_EQ(state(), ID_CAMERA_STATE_IDLE);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(Qz650Record, ATimedOutRecordingClosesItsFile) { fails(true, kCAM_LV_MOVIE_TIMEOUT); }

TEST_F(Qz650Record, ARecordingWhoseTransfersFailClosesItsFile) { fails(false, kCAM_LV_MOVIE_ERROR); }

class Qz650KilledReplacing : public Qz650Record, public ::testing::WithParamInterface<int> {};

// A process killed while its Motion JPEG recording onto the name of an older
// file begins, in its first 200 ms or right as the older file moved aside is
// removed (the parameter: ms after the start, or -1): the older file is whole
// moved aside, from where the next start puts it back, or the name holds the
// new file with its first frame whole on the disk.
TEST_P(Qz650KilledReplacing, LeavesTheOlderFileOrAWholeFirstFrame) {
  const std::string keep = keptInTheChildsFolder("QZ_QZ650_KILL_DIR", false);
  const int killAt = GetParam();
  EXPECT_EXIT(
      {
        ::alarm(120);  // never a hang
        startRecordingEveryFrame();
        if (HasFatalFailure()) std::_Exit(3);
        rectest::recordUntilKilled(killAt, [&] { return record(keep, 6); });
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("QZ_QZ650_KILL_DIR");
  bool movedAside = false;
  EXPECT_TRUE(rectest::leftTheOlderFileOrAWholeFirstFrame(keep, killAt < 0, &movedAside));
  EXPECT_EQ(startRefusedByAReserve(keep), 0);
  EXPECT_TRUE(rectest::settledAfterAKill(keep, rectest::keptBytes()));
  if (!movedAside) {
    EXPECT_EQ(rectest::namesIn(std::filesystem::path(keep).parent_path()), std::vector<std::string>{"keep.avi"});
  }
}

std::string killInstantName(const ::testing::TestParamInfo<int>& info) {
  return info.param < 0 ? std::string("AsTheOlderFileGoes") : "At" + std::to_string(info.param) + "ms";
}

INSTANTIATE_TEST_SUITE_P(Replacing, Qz650KilledReplacing, ::testing::Values(-1, 40, 90, 130, 180), killInstantName);

class Qz650KilledReplacingOnASmallDisk : public Qz650Record, public ::testing::WithParamInterface<int> {};

// A process killed while it starts a Motion JPEG recording onto a 20 MB older
// file, on a disk that has room for the first frame only once that file is
// gone, right as the older file would go (-1) or the parameter's ms from the
// start's call: the start is refused as on a full disk with the start error,
// and the older file stays at its name byte for byte (at most moved aside,
// from where the next start puts it back).
TEST_P(Qz650KilledReplacingOnASmallDisk, LeavesTheOlderFileAsItWas) {
  const std::string keep = keptInTheChildsFolder("QZ_QZ650_SMALL_DISK_KILL_DIR", true);
  const auto movies = std::filesystem::path(keep).parent_path();
  const std::string older = rectest::contents(keep);
  EXPECT_EXIT(
      {
        ::alarm(120);  // never a hang
        startRecordingEveryFrame();
        if (HasFatalFailure()) std::_Exit(3);
        rectest::SmallDisk disk(movies, rectest::folderBytes(movies) + rectest::roomToReplaceWith(kFrameBytes) - 1);
        rectest::startUntilKilled(
            rectest::killInstant(GetParam()), [&] { return record(keep, 6); }, [&] { return lastError(); });
      },
      rectest::refusedOrKilled, "");
  ::unsetenv("QZ_QZ650_SMALL_DISK_KILL_DIR");
  bool movedAside = false;
  EXPECT_TRUE(rectest::leftTheOlderFile(keep, older, &movedAside));
  EXPECT_EQ(startRefusedByAReserve(keep), 0);
  EXPECT_TRUE(rectest::contents(keep) == older) << "the older file is not back";
  EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});
}

INSTANTIATE_TEST_SUITE_P(Replacing, Qz650KilledReplacingOnASmallDisk, ::testing::Values(-1, 150), killInstantName);

}  // namespace
