// Each camera family's recording as an application drives it (the fixture
// of familycamera.h): the AVI read back with FFmpeg holds exactly the
// reported frames, each in the colour its report painted, and the recorder's
// queued count agrees; a full disk, a name another program takes, a delete,
// the process's end or a kill leave whole files and the files of the name.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "memoryrecording.h"
#include "moviereader.h"
#include "platform/testkit/hostile_files.h"
#include "recording/deletecheck.h"
#include "recording/familycamera.h"
#include "recording/keptfile.h"
#include "recording/nametaker.h"
#include "recording/smalldisk.h"
#include "testnames.h"

namespace {

using namespace familytest;

// Recordings per case: 20, fewer where each holds many frames (the frame-grabber
// simulator gives a few frames a second under the sanitizers).
int runsFor(int stopAt) { return stopAt > 10 ? 6 : 20; }

// A recording onto a small disk: its format and the size of its frames.
struct DiskCase {
  int format;  // 0 uncompressed AVI, 4 YUV AVI, 6 Motion JPEG without sound
  int width, height;
};

struct Case {
  Model model;
  int stopAt;
  bool inside;
  DiskCase disk{};
  int killAtMs = -1;  // a killed recording: ms after its start; -1: as the file it replaces goes
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.model.name << ", stopped " << (c.inside ? "inside" : "after") << " report " << c.stopAt;
}

class FamilyRecording : public FamilyCamera, public ::testing::WithParamInterface<Case> {
 protected:
  // The case's camera created, started and configured.
  void openCamera() { FamilyCamera::openCamera(GetParam().model); }
  // The case's simulator set up, and its camera opened.
  void prepareAndOpen() { FamilyCamera::prepareAndOpen(GetParam().model); }
};

// Stopped at the Nth report, several recordings in a row: the file holds the N
// reported frames, each as its report left the buffer.
TEST_P(FamilyRecording, TheFileHoldsEveryReportedFrameAsTheReportLeftIt) {
  const Case& c = GetParam();
  c.model.prepare(*this);
  if (HasFatalFailure()) return;
  camera_ = CAM_CreateCameraEx((c.model.name + ":1").c_str(), 1);
  ASSERT_NE(camera_, nullptr);
  ASSERT_EQ(CAM_RegisterCallbackEx(camera_, &App::Callback, &app_), 1);
  ASSERT_EQ(CAM_InitCameraEx(camera_, 0, nullptr), 1);
  ASSERT_TRUE(app_.waitInitialised());
  ASSERT_EQ(app_.initError(), 0);
  if (c.model.configure) c.model.configure(*this, camera_);
  for (int run = 1; run <= runsFor(c.stopAt); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string path = (dir_ / ("run" + std::to_string(run) + ".avi")).string();
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    app_.arm(c.stopAt, c.inside);
    ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    name.data(), static_cast<tagCAM_REC_FORMAT>(0), nullptr),
              1)
        << "error " << lastError();
    ASSERT_TRUE(app_.waitReported(c.stopAt)) << app_.reported() << " reports, " << app_.failed() << " failed";
    if (!c.inside) {
      ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, kChannel, 0), 1) << "error " << lastError();
    }
    ASSERT_TRUE(app_.waitEnded(run)) << "the recording did not end";
    if (c.inside) {
      EXPECT_EQ(app_.stopResult(), 1);
    }
    EXPECT_EQ(app_.reported(), c.stopAt);
    EXPECT_EQ(app_.failed(), 0);
    uint32_t queued = 0, dropped = 0;
    tagCAM_DISK_SIZE_EX bytes{};
    ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, kChannel, &queued, &dropped, &bytes), 1);
    EXPECT_EQ(queued, uint32_t(c.stopAt));

    const auto movie = moviereader::read(path);
    ASSERT_TRUE(movie.opened);
    ASSERT_EQ(movie.pictures.size(), size_t(c.stopAt));
    expectPainted(movie);
  }
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const Model& m : models())
    for (int n : {1, 10, 30})
      for (bool inside : {true, false}) out.push_back({m, n, inside});
  return out;
}

INSTANTIATE_TEST_SUITE_P(StopAtTheNthReport, FamilyRecording, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const Case& c = info.param;
                           return caseName({c.model.name, c.inside ? "inside" : "after", "report",
                                            std::to_string(c.stopAt)});
                         });

// ---- a disk that fills ------------------------------------------------------------------

class FamilyDiskFull : public FamilyRecording {};

// The recording that fills the disk ends by itself with the disk event; its
// file is whole (FFmpeg reads every frame) and holds exactly the reported
// frames, and it never needed more than the disk has. A second start on the
// full disk fails and leaves no file.
TEST_P(FamilyDiskFull, TheRecordingEndsWithAWholeFileOfTheReportedFramesAndTheNextStartFails) {
  const DiskCase& c = GetParam().disk;
  prepareAndOpen();
  if (HasFatalFailure()) return;

  // Six whole frames; Motion JPEG frames are far smaller than the whole frame
  // a recording must keep room for, so its disk holds one and some more.
  const bool jpeg = c.format == 6;
  const uint64_t frameBytes = rectest::bitmapBytes(c.width, c.height);
  rectest::SmallDisk disk(dir_, jpeg ? rectest::SmallDisk::holding(1, frameBytes, 300000)
                                     : rectest::SmallDisk::holding(6, frameBytes));
  const std::string path = (dir_ / "full.avi").string();
  ASSERT_EQ(startRecording(path, c.format), 1) << "error " << lastError();
  ASSERT_TRUE(app_.waitEnded(1)) << "the recording did not end by itself: " << app_.reported() << " reports";
  const int reported = app_.reported();
  EXPECT_GE(reported, 1);
  EXPECT_EQ(app_.failed(), 0);
  const auto ends = app_.channelEnds();
  EXPECT_EQ(ends, std::vector<int>{kDiskEvent});
  uint32_t queued = 0, dropped = 0;
  tagCAM_DISK_SIZE_EX bytes{};
  ASSERT_EQ(CAM_REC_GetRecordStateEx(camera_, 1, kChannel, &queued, &dropped, &bytes), 1);
  EXPECT_EQ(queued, uint32_t(reported));
  EXPECT_LE(std::filesystem::file_size(path), disk.size()) << "the file needed more than the disk has";

  const auto movie = moviereader::read(path);
  ASSERT_TRUE(movie.opened);
  ASSERT_EQ(movie.pictures.size(), size_t(reported));
  if (c.format == 0) expectPainted(movie);

  // The disk is full now: a start can write nothing, and says so; a file of
  // the name it was to replace stays byte for byte.
  const std::string second = (dir_ / "second.avi").string();
  EXPECT_EQ(startRecording(second, c.format), 0);
  EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
  EXPECT_FALSE(std::filesystem::exists(second));
  const std::string keep = (dir_ / "keep.avi").string();
  writeKept(keep);
  EXPECT_EQ(startRecording(keep, c.format), 0);
  EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
  EXPECT_EQ(contents(keep), kept()) << "the refused start changed the file it was to replace";
  EXPECT_EQ(app_.reported(), 0);
}

class FamilyFlushWithoutRoom : public FamilyRecording {};

// Frames of a memory recording whose write-out the disk stopped stay queued;
// a flush without room for them fails and leaves a file of its name byte for
// byte, and one with room replaces it with those frames.
TEST_P(FamilyFlushWithoutRoom, LeavesAFileOfItsNameAsItWas) {
  const DiskCase& c = GetParam().disk;
  prepareAndOpen();
  if (HasFatalFailure()) return;

  constexpr int kSlots = 3;
  const uint64_t frameBytes = rectest::bitmapBytes(c.width, c.height);
  std::vector<unsigned char> memory;
  std::optional<rectest::SmallDisk> disk;
  const size_t written = leaveFramesQueued(dir_, c.format, c.width, c.height, kSlots, memory, disk);
  if (HasFailure()) return;

  const std::string keep = (dir_ / "keep.avi").string(), fresh = (dir_ / "fresh.avi").string();
  writeKept(keep);
  for (const std::string& path : {keep, fresh}) {
    std::vector<char> target(path.begin(), path.end());
    target.push_back('\0');
    EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, kChannel, target.data()), 0) << path;
  }
  EXPECT_EQ(contents(keep), kept()) << "the refused flush changed the file it was to replace";
  EXPECT_FALSE(std::filesystem::exists(fresh));

  disk.emplace(dir_, rectest::folderBytes(dir_) + rectest::SmallDisk::holding(kSlots, frameBytes));
  // With room, a name that holds a FIFO is refused at once as a file the
  // flush cannot write (one in a folder that does not exist), and left as it is.
  const std::string unwritable = (dir_ / "missing" / "x.avi").string(), fifo = (dir_ / "fifo.avi").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<char> nowhere(unwritable.begin(), unwritable.end());
  nowhere.push_back('\0');
  ASSERT_EQ(CAM_REC_FlushBufferEx(camera_, 0, kChannel, nowhere.data()), 0);
  const int refusal = lastError();
  std::vector<char> pipe(fifo.begin(), fifo.end());
  pipe.push_back('\0');
  int flushed = -1;
  EXPECT_TRUE(platform::testkit::answersWithin(
      5s, fifo, [&] { flushed = CAM_REC_FlushBufferEx(camera_, 0, kChannel, pipe.data()); }))
      << "the flush waited for a reader";
  EXPECT_EQ(flushed, 0);
  EXPECT_EQ(lastError(), refusal);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  std::filesystem::remove(fifo);
  std::vector<char> target(keep.begin(), keep.end());
  target.push_back('\0');
  ASSERT_EQ(CAM_REC_FlushBufferEx(camera_, 0, kChannel, target.data()), 1) << "error " << lastError();
  ASSERT_TRUE(app_.waitUntil([&] { return app_.closedLocked() >= 2; }));
  const auto movie = moviereader::read(keep);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.pictures.size(), kSlots - written);
}

std::vector<Case> diskCases() {
  std::vector<Case> out;
  for (const Model& m : models()) {
    if (m.name == "QZ660") out.push_back({m, 0, false, {0, 320, 240}});
    if (m.name == "QZ630") {
      out.push_back({m, 0, false, {0, 680, 512}});
      out.push_back({m, 0, false, {6, 680, 512}});
    }
    if (m.name == "QZ640") out.push_back({m, 0, false, {4, 800, 600}});
    if (m.name == "QZ430") out.push_back({m, 0, false, {0, 64, 48}});
  }
  return out;
}

std::string diskCaseName(const ::testing::TestParamInfo<Case>& info) {
  return caseName({info.param.model.name, "format", std::to_string(info.param.disk.format)});
}

INSTANTIATE_TEST_SUITE_P(SmallDisk, FamilyDiskFull, ::testing::ValuesIn(diskCases()), diskCaseName);

// Frames large enough that each written one reaches the disk at once (Motion
// JPEG frames and the camera layer's small part wait in the writer's buffer).
std::vector<Case> flushCases() {
  std::vector<Case> out;
  for (const Case& c : diskCases())
    if (c.disk.format != 6 && c.model.name != "QZ430") out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(SmallDisk, FamilyFlushWithoutRoom, ::testing::ValuesIn(flushCases()), diskCaseName);

class FamilyReplacedFile : public FamilyRecording {};

// On a disk with room for a frame and the close only once the file of the
// name is gone, the start is refused as on a full disk, with the start
// error, whatever the file (one nothing else holds, one held open by another
// program, the name a link to one), and the file and the link stay as they
// were: a file is never removed to make room for a frame not yet on the
// disk. With that room beside the file, the recording replaces it.
TEST_P(FamilyReplacedFile, AFileOfTheNameIsNeverTheRoomForTheFirstFrame) {
  const DiskCase& c = GetParam().disk;
  prepareAndOpen();
  if (HasFatalFailure()) return;
  const uint64_t frameBytes = rectest::bitmapBytes(c.width, c.height);
  const auto movies = dir_ / "movies", outside = dir_ / "outside";
  std::filesystem::create_directories(movies);
  std::filesystem::create_directories(outside);
  const std::string keep = (movies / "keep.avi").string();
  const std::string older(rectest::SmallDisk::holding(2, frameBytes), 'k');
  const auto writeOlder = [&](const std::string& path) { std::ofstream(path, std::ios::binary) << older; };
  std::optional<rectest::SmallDisk> disk;
  // Room for a frame, the close and the ledger, less shortBy bytes (more when below 0).
  const auto fillDisk = [&](int64_t shortBy) {
    disk.reset();
    disk.emplace(movies, rectest::folderBytes(movies) + rectest::roomToReplaceWith(frameBytes) - uint64_t(shortBy));
  };
  struct Kind {
    const char* what;
    std::function<std::shared_ptr<void>()> arrange;  // what holds the file until the checks are done
  };
  const Kind kinds[] = {
      {"a file nothing else holds",
       [&]() -> std::shared_ptr<void> {
         writeOlder(keep);
         return nullptr;
       }},
      {"held open by another program",
       [&]() -> std::shared_ptr<void> {
         writeOlder(keep);
         auto holder = std::make_shared<rectest::FileHolder>(keep);
         EXPECT_TRUE(holder->held());
         return holder;
       }},
      {"a link to the file",
       [&]() -> std::shared_ptr<void> {
         writeOlder((outside / "target.avi").string());
         std::filesystem::create_symlink(outside / "target.avi", keep);
         return nullptr;
       }},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove(keep);
    const auto held = k.arrange();
    const bool link = std::filesystem::is_symlink(keep);
    fillDisk(1);
    EXPECT_EQ(startRecording(keep, c.format), 0);
    EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
    EXPECT_EQ(std::filesystem::is_symlink(keep), link);
    EXPECT_TRUE(contents(keep) == older) << "the refused start changed the file it was to replace";
    EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});
  }
  EXPECT_EQ(app_.reported(), 0);

  // Room besides for the new file's header, written before its first frame.
  std::filesystem::remove(keep);
  writeOlder(keep);
  fillDisk(-int64_t(frameBytes));
  ASSERT_EQ(startRecording(keep, c.format), 1) << "error " << lastError();
  // Three frames, or as many as the disk takes.
  ASSERT_TRUE(app_.waitUntil([&] { return app_.endedLocked() >= 1 || app_.reportedLocked() >= 3; }));
  if (app_.ended() == 0) CAM_REC_StopRecordEx(camera_, 0, kChannel, 0);
  ASSERT_TRUE(app_.waitEnded(1)) << "the recording did not end: " << app_.reported() << " reports";
  disk.reset();
  EXPECT_GE(app_.reported(), 1);
  const auto movie = moviereader::read(keep);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.pictures.size(), size_t(app_.reported()));
  EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});
}

INSTANTIATE_TEST_SUITE_P(SmallDisk, FamilyReplacedFile, ::testing::ValuesIn(diskCases()), diskCaseName);

// The disk is the seam's small disk over the folder, or, in runs by hand,
// the real room of a small file system of its own: QZ_SMALL_DISK_DIR names an
// empty folder on it (a tmpfs mount of some 64 MB, say), which the tests fill.
class FamilyReplacedRoom : public FamilyRecording {
 protected:
  void SetUp() override {
    FamilyRecording::SetUp();
    const char* real = std::getenv("QZ_SMALL_DISK_DIR");
    room_ = real != nullptr ? std::filesystem::path(real) / dir_.filename() : std::filesystem::path();
    movies_ = real != nullptr ? room_ / "movies" : dir_ / "movies";
    keep_ = (movies_ / "keep.avi").string();
    std::filesystem::create_directories(movies_);
  }
  void TearDown() override {
    FamilyRecording::TearDown();
    disk_.reset();
    if (!room_.empty()) std::filesystem::remove_all(room_);
  }
  // A disk short of the room for a frame, the close and the ledger by
  // `shortBy` while the older file of the name is there (at most that short
  // on a real one).
  void fillDisk(uint64_t shortBy) {
    const DiskCase& c = GetParam().disk;
    const uint64_t room = rectest::roomToReplaceWith(rectest::bitmapBytes(c.width, c.height)) - shortBy;
    disk_.reset();
    if (room_.empty()) {
      disk_.emplace(movies_, rectest::folderBytes(movies_) + room);
      return;
    }
    const auto filler = room_ / "taken";
    std::filesystem::remove(filler);
    std::error_code ec;
    const uint64_t available = std::filesystem::space(room_, ec).available;
    ASSERT_FALSE(ec);
    ASSERT_GT(available, room) << "the disk is too small";
    // Whole pages, short of the room by at least shortBy (more room when there is none to be short of).
    uint64_t bytes = available - room;
    bytes = shortBy != 0 ? (bytes + 4095) / 4096 * 4096 : bytes / 4096 * 4096;
    std::ofstream out(filler, std::ios::binary);
    const std::string chunk(1u << 20, 'f');
    for (uint64_t left = bytes; left > 0; left -= std::min<uint64_t>(left, chunk.size()))
      out.write(chunk.data(), static_cast<std::streamsize>(std::min<uint64_t>(left, chunk.size())));
    out.close();
    ASSERT_TRUE(out) << "the filler did not fit";
  }
  // Another program takes all the room the disk has left: on a real disk a
  // child process that writes until the disk is full.
  void takeTheRoom() {
    if (room_.empty()) {
      disk_->take(disk_->freeBytes());
      return;
    }
    const std::string other = (room_ / "other program").string();
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      static const char chunk[1 << 16] = {};
      while (fd >= 0 && ::write(fd, chunk, sizeof chunk) > 0) {
      }
      ::_exit(0);
    }
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  std::filesystem::path room_;  // the real small disk's folder, when there is one
  std::filesystem::path movies_;
  std::string keep_;
  std::optional<rectest::SmallDisk> disk_;
};

// On a disk with room for a frame and the close only once a 20 MB older file
// of the name is gone (written whole, or sparse with a few blocks held), the
// start is refused as on a full disk, and the file stays as it was: it is
// never removed to make room for a frame not yet on the disk.
TEST_P(FamilyReplacedRoom, A20MegabyteOlderFileIsNeverTheRoomForTheFirstFrame) {
  prepareAndOpen();
  if (HasFatalFailure()) return;
  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "written whole");
    std::filesystem::remove(keep_);
    if (sparse) {
      std::ofstream(keep_, std::ios::binary) << kept();
      std::filesystem::resize_file(keep_, 20u << 20);
      ASSERT_LT(rectest::folderBytes(movies_), 1u << 20) << "the file system made no sparse file";
    } else {
      rectest::writeOlder(keep_);
    }
    const std::string older = contents(keep_);
    fillDisk(1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(startRecording(keep_, GetParam().disk.format), 0);
    EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
    EXPECT_TRUE(contents(keep_) == older) << "the refused start changed the older file";
    EXPECT_EQ(rectest::namesIn(movies_), std::vector<std::string>{"keep.avi"});
  }
  EXPECT_EQ(app_.reported(), 0);
}

// On a disk with room for a frame and the close beside a 20 MB older file of
// the name, another program takes all the room there is once the recording
// has started, and whatever removing the older file would free: the first
// frame finds no room (or cannot be written), the recording ends as on a
// full disk or with the coder's failure, and the older file is back at its
// name byte for byte, never removed to make the room.
TEST_P(FamilyReplacedRoom, AnotherProgramThatTakesTheRoomOfTheFirstFrameLeavesTheOlderFile) {
  prepareAndOpen();
  if (HasFatalFailure()) return;
  rectest::writeOlder(keep_);
  const std::string older = contents(keep_);
  fillDisk(0);
  if (HasFatalFailure()) return;
  {
    rectest::AtTheNextStart fill([&] { takeTheRoom(); });
    CVServe::RunAfterReplacedGoesForTests([&] { takeTheRoom(); });
    ASSERT_EQ(startRecording(keep_, GetParam().disk.format), 1) << "error " << lastError();
  }
  const bool ended = app_.waitEnded(1);
  CVServe::RunAfterReplacedGoesForTests(nullptr);
  ASSERT_TRUE(ended) << "the recording did not end by itself: " << app_.reported() << " reports";
  const auto ends = app_.channelEnds();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0] == kDiskEvent || ends[0] == kCoderFailed) << "ended with " << ends[0];
  EXPECT_TRUE(contents(keep_) == older) << "the older file is not back whole: " << contents(keep_).size() << " bytes";
  EXPECT_EQ(rectest::namesIn(movies_), std::vector<std::string>{"keep.avi"});
}

INSTANTIATE_TEST_SUITE_P(SmallDisk, FamilyReplacedRoom, ::testing::ValuesIn(diskCases()), diskCaseName);

class FamilyUsersOwnFiles : public FamilyRecording {};

// A user's own keep.avi.replaced (and files of the names the recorder gives
// what it moves aside) beside an absent or empty keep.avi: a recording onto
// keep.avi, and a start that the full disk refuses, leave them byte for byte.
TEST_P(FamilyUsersOwnFiles, AreNeverTakenForFilesTheRecorderMovedAside) {
  const DiskCase& c = GetParam().disk;
  prepareAndOpen();
  if (HasFatalFailure()) return;
  const auto movies = dir_ / "movies";
  std::filesystem::create_directories(movies);
  const std::string keep = (movies / "keep.avi").string();
  rectest::writeUsersOwn(keep);
  int runs = 0;
  for (const bool empty : {false, true}) {
    for (const bool fullDisk : {true, false}) {
      SCOPED_TRACE(std::string(empty ? "an empty keep.avi" : "no keep.avi") + (fullDisk ? ", a full disk" : ""));
      std::filesystem::remove(keep);
      if (empty) writeKept(keep), std::filesystem::resize_file(keep, 0);
      if (fullDisk) {
        rectest::SmallDisk disk(movies, rectest::folderBytes(movies) + 1000);
        EXPECT_EQ(startRecording(keep, c.format), 0);
        EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
      } else {
        ASSERT_EQ(startRecording(keep, c.format), 1) << "error " << lastError();
        ASSERT_TRUE(app_.waitReported(2));
        ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, kChannel, 0), 1) << "error " << lastError();
        ASSERT_TRUE(app_.waitEnded(++runs));
        EXPECT_TRUE(moviereader::read(keep).opened);
      }
      EXPECT_TRUE(rectest::usersOwnAsTheyWere(keep));
    }
  }
  EXPECT_EQ(rectest::namesIn(movies).size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Names, FamilyUsersOwnFiles, ::testing::ValuesIn(diskCases()), diskCaseName);

class FamilyNotAFile : public FamilyRecording {};

// A recording name that holds a FIFO, a folder or a device is refused at once
// with the start error; nothing is made, moved or written there, and the
// process goes on (no write to a FIFO whose reader left).
TEST_P(FamilyNotAFile, IsRefusedAtOnceAndLeftAsItIs) {
  prepareAndOpen();
  if (HasFatalFailure()) return;
  const auto movies = dir_ / "movies";
  std::filesystem::create_directories(movies);
  const std::string fifo = (movies / "fifo.avi").string(), folder = (movies / "folder.avi").string();
  const std::string device = (movies / "device.avi").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink("/dev/null", device);
  for (const std::string& name : {fifo, folder, device}) {
    SCOPED_TRACE(name);
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    app_.arm(100000, false);
    // A start blocked on the FIFO is let go by a reader, so that a failure never hangs.
    int started = -1;
    EXPECT_TRUE(platform::testkit::answersWithin(5s, fifo, [&] {
      started = CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                      text.data(), static_cast<tagCAM_REC_FORMAT>(GetParam().disk.format), nullptr);
    })) << "the start waited for a reader";
    if (started == 1) {
      CAM_REC_StopRecordEx(camera_, 0, kChannel, 0);
      app_.waitUntil([&] { return app_.closedLocked() >= 1; }, 10s);
      ADD_FAILURE() << "the start was accepted";
      continue;
    }
    EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
  }
  EXPECT_EQ(rectest::namesIn(movies), (std::vector<std::string>{"device.avi", "fifo.avi", "folder.avi"}));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(app_.reported(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, FamilyNotAFile, ::testing::ValuesIn(diskCases()), diskCaseName);

// ---- a delete or the process's end during a recording ---------------------------------

class FamilyRecordingEnd : public FamilyRecording {
 protected:
  // The case's simulator set up for a test whose statement runs in a child
  // (which runs the test again up to it): the folder both share.
  std::filesystem::path prepareForAChild(const char* variable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GetParam().model.prepare(*this);
    if (std::getenv(variable) == nullptr) ::setenv(variable, dir_.c_str(), 1);
    return std::getenv(variable);
  }
  // keep.avi, an older file, alone in a folder that the child shares (written
  // by the first run only).
  std::string keptInTheChildsFolder(const char* variable, bool older = false) {
    const auto movies = prepareForAChild(variable) / "movies";
    std::filesystem::create_directories(movies);
    const std::string keep = (movies / "keep.avi").string();
    if (rectest::namesIn(movies).empty()) older ? rectest::writeOlder(keep) : writeKept(keep);
    return keep;
  }
  // A start onto the path in the case's format that a reserve above the free
  // space refuses, once it has put back what a killed recording moved aside.
  int startRefusedByAReserve(const std::string& path) {
    tagCAM_DISK_SIZE_EX reserve = rectest::reserveAboveTheFreeSpace(std::filesystem::path(path).parent_path());
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    return CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                 name.data(), static_cast<tagCAM_REC_FORMAT>(GetParam().disk.format), &reserve);
  }
  // The movie is whole and holds exactly the reported frames.
  void expectWhole(const std::string& path, int reported) {
    const auto movie = moviereader::read(path);
    ASSERT_TRUE(movie.opened) << path;
    EXPECT_EQ(movie.pictures.size(), size_t(reported));
    EXPECT_EQ(movie.videoPts.size(), size_t(reported));
  }
};

// A delete while the camera records either finishes the recording (the file
// holds every reported frame) or is refused with a reason and leaves it
// running, to be stopped as usual.
TEST_P(FamilyRecordingEnd, ADeleteDuringARecordingFinishesItsFileOrIsRefusedWithAReason) {
  prepareAndOpen();
  if (HasFatalFailure()) return;
  const std::string path = (dir_ / "deleted.avi").string();
  ASSERT_EQ(startRecording(path, GetParam().disk.format), 1) << "error " << lastError();
  ASSERT_TRUE(app_.waitReported(3));
  if (rectest::DeleteWhileRecording(camera_)) {
    expectWhole(path, app_.reported());
    return;
  }
  const int before = app_.reported();
  EXPECT_TRUE(app_.waitReported(before + 2)) << "the refused delete stopped the recording";
  ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, kChannel, 0), 1) << "error " << lastError();
  ASSERT_TRUE(app_.waitEnded(1));
  expectWhole(path, app_.reported());
  EXPECT_EQ(CAM_DeleteCameraEx(camera_, 1), 1) << "error " << lastError();
  camera_ = nullptr;
}

class FamilyRecordingExit : public FamilyRecordingEnd {};

// A process that ends while its camera records, without a stop: the SDK's
// teardown finishes the file, which holds every frame the process was told of.
TEST_P(FamilyRecordingExit, AProcessEndingDuringARecordingLeavesAWholeFile) {
  const std::filesystem::path folder = prepareForAChild("QZ_RECORDING_EXIT_DIR");
  if (HasFatalFailure()) return;
  const std::string path = (folder / "ended.avi").string();
  const std::string reports = (folder / "reports").string();
  EXPECT_EXIT(
      {
        ::alarm(120);  // never a hang
        openCamera();
        if (HasFatalFailure()) std::_Exit(3);
        app_.logReportsTo(reports);
        if (startRecording(path, GetParam().disk.format) != 1) std::_Exit(4);
        if (!app_.waitReported(5)) std::_Exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("QZ_RECORDING_EXIT_DIR");
  std::error_code ec;
  const auto told = std::filesystem::file_size(reports, ec);
  ASSERT_FALSE(ec) << "the child reported nothing";
  EXPECT_GE(told, 5u);
  expectWhole(path, int(told));
}

std::vector<Case> endCases() {
  std::vector<Case> out;
  for (const Model& m : models()) {
    out.push_back({m, 0, false, {0, 0, 0}});
    if (m.name == "QZ630") out.push_back({m, 0, false, {6, 0, 0}});
  }
  return out;
}

// The camera-layer fake frees its state at the process's end while its frame
// thread still runs, so its QZ430 cannot be taken through an exit.
std::vector<Case> exitCases() {
  std::vector<Case> out;
  for (const Case& c : endCases())
    if (c.model.name != "QZ430") out.push_back(c);
  return out;
}

class FamilyKilledRecording : public FamilyRecordingEnd {};

// A process killed while its memory recording onto the name of an older file
// holds its first frame (none written yet) leaves the older file moved aside
// and the name without a whole movie; the next start onto that name, refused
// here by a reserve above the free space, first puts the older file back:
// byte for byte, alone.
TEST_P(FamilyKilledRecording, TheNextStartPutsBackTheFileTheKilledRecordingMovedAside) {
  const std::string keep = keptInTheChildsFolder("QZ_RECORDING_KILL_DIR");
  if (HasFatalFailure()) return;
  const auto movies = std::filesystem::path(keep).parent_path();
  EXPECT_EXIT(
      {
        ::alarm(120);  // never a hang
        openCamera();
        if (HasFatalFailure()) std::_Exit(3);
        const DiskCase& c = GetParam().disk;
        auto memory = memoryrecording::buffer(c.width > 0 ? c.width : 2048, c.height > 0 ? c.height : 1500, 4);
        app_.onReport = [](int) { std::raise(SIGKILL); };
        std::vector<char> name(keep.begin(), keep.end());
        name.push_back('\0');
        app_.arm(100000, false);
        if (CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(1), memory.data(),
                                  static_cast<uint32_t>(memory.size()), name.data(),
                                  static_cast<tagCAM_REC_FORMAT>(c.format), nullptr) != 1)
          std::_Exit(4);
        app_.waitReported(1);
        std::_Exit(5);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("QZ_RECORDING_KILL_DIR");
  const auto besides = rectest::olderFilesBeside(keep);
  ASSERT_EQ(besides.size(), 1u) << "the killed recording left no file moved aside";
  ASSERT_EQ(contents(besides[0]), kept()) << "the killed recording left no file moved aside";
  EXPECT_NE(contents(keep), kept());

  openCamera();
  if (HasFatalFailure()) return;
  EXPECT_EQ(startRefusedByAReserve(keep), 0);
  EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
  EXPECT_EQ(contents(keep), kept()) << "the file moved aside was not put back";
  EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});
}

class FamilyKilledReplacing : public FamilyRecordingEnd {};

// A process killed while its recording onto the name of an older file begins,
// in its first 200 ms or right as the older file moved aside is removed: the
// older file is whole at its name or moved aside, from where the next start
// puts it back, or the name holds the new file with its first frame whole
// (on the disk, not in a writer's buffer).
TEST_P(FamilyKilledReplacing, LeavesTheOlderFileOrAWholeFirstFrame) {
  const std::string keep = keptInTheChildsFolder("QZ_RECORDING_REPLACE_KILL_DIR");
  if (HasFatalFailure()) return;
  const auto movies = std::filesystem::path(keep).parent_path();
  const int killAt = GetParam().killAtMs;
  EXPECT_EXIT(
      {
        ::alarm(120);  // never a hang
        openCamera();
        if (HasFatalFailure()) std::_Exit(3);
        rectest::recordUntilKilled(killAt, [&] { return startRecording(keep, GetParam().disk.format); });
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("QZ_RECORDING_REPLACE_KILL_DIR");
  bool movedAside = false;
  EXPECT_TRUE(rectest::leftTheOlderFileOrAWholeFirstFrame(keep, killAt < 0, &movedAside));

  // The next start, refused here by a reserve above the free space, puts
  // back a file moved aside for a movie without a frame.
  openCamera();
  if (HasFatalFailure()) return;
  EXPECT_EQ(startRefusedByAReserve(keep), 0);
  EXPECT_TRUE(rectest::settledAfterAKill(keep, kept()));
  if (!movedAside) {
    EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});
  }
}

class FamilyKilledReplacingOnASmallDisk : public FamilyRecordingEnd {};

// A process killed while it starts a recording onto a 20 MB older file, on a
// disk that has room for the first frame only once that file is gone: right
// as the older file would go, or at an instant from the start's call. The
// start is refused as on a full disk with the start error (the child then
// ends by itself), and the older file stays at its name byte for byte (at
// most moved aside, from where the next start puts it back), never removed
// to make room for a frame not yet on the disk.
TEST_P(FamilyKilledReplacingOnASmallDisk, LeavesTheOlderFileAsItWas) {
  const std::string keep = keptInTheChildsFolder("QZ_RECORDING_SMALL_DISK_KILL_DIR", true);
  if (HasFatalFailure()) return;
  const auto movies = std::filesystem::path(keep).parent_path();
  const std::string older = contents(keep);
  const DiskCase& c = GetParam().disk;
  EXPECT_EXIT(
      {
        ::alarm(120);  // never a hang
        openCamera();
        if (HasFatalFailure()) std::_Exit(3);
        rectest::SmallDisk disk(movies, rectest::folderBytes(movies) +
                                            rectest::roomToReplaceWith(rectest::bitmapBytes(c.width, c.height)) - 1);
        rectest::startUntilKilled(
            rectest::killInstant(GetParam().killAtMs), [&] { return startRecording(keep, c.format); },
            [&] { return lastError(); });
      },
      rectest::refusedOrKilled, "");
  ::unsetenv("QZ_RECORDING_SMALL_DISK_KILL_DIR");
  bool movedAside = false;
  EXPECT_TRUE(rectest::leftTheOlderFile(keep, older, &movedAside));

  openCamera();
  if (HasFatalFailure()) return;
  EXPECT_EQ(startRefusedByAReserve(keep), 0);
  EXPECT_EQ(rectest::namesIn(movies), std::vector<std::string>{"keep.avi"});
  EXPECT_TRUE(contents(keep) == older) << "the older file is not back: " << contents(keep).size() << " bytes";
}

class FamilyNameTaken : public FamilyRecordingEnd {
 protected:
  // A recording onto keep.avi in the folder that another program took: its
  // file at the name, byte for byte; beside it only the older file, if the
  // recording had moved one aside.
  ::testing::AssertionResult leftTheOtherProgramsFile(const std::string& keep, bool older) {
    if (contents(keep) != theirs())
      return ::testing::AssertionFailure() << "the other program's file is not as it wrote it: " << contents(keep).size()
                                           << " bytes";
    const auto besides = rectest::olderFilesBeside(keep);
    if (besides.size() > (older ? 1u : 0u) || (!besides.empty() && contents(besides[0]) != kept()))
      return ::testing::AssertionFailure() << besides.size() << " files beside the name";
    return ::testing::AssertionSuccess();
  }
  // The next starts onto the name, refused by a reserve: the older file stays
  // aside while the other program's file is there, and goes back once that is gone.
  void expectTheNextStartsPutBackTheOlderFile(const std::string& keep, bool movedAside) {
    EXPECT_EQ(startRefusedByAReserve(keep), 0);
    EXPECT_EQ(contents(keep), theirs());
    EXPECT_EQ(rectest::olderFilesBeside(keep).size(), movedAside ? 1u : 0u);
    std::filesystem::remove(keep);  // the other program is done with it
    EXPECT_EQ(startRefusedByAReserve(keep), 0);
    if (movedAside) {
      EXPECT_EQ(contents(keep), kept()) << "the older file did not go back";
    }
    EXPECT_TRUE(rectest::filesBeside(keep).empty());
  }
  static std::string theirs() { return "another program's own file, not a movie"; }
};

// Another program makes its file at the recording's name the moment the
// recorder has moved the older file of the name aside (or found the name
// free), before the coder opens it: the start is refused with the start
// error, the other program's file is byte for byte as it wrote it, and the
// older file waits under its aside name, from where a later start onto the
// name puts it back once the name is free.
TEST_P(FamilyNameTaken, AtTheStartIsRefusedAndLeftAsTheOtherProgramWroteIt) {
  prepareAndOpen();
  if (HasFatalFailure()) return;
  const auto movies = dir_ / "movies";
  const std::string keep = (movies / "keep.avi").string();
  for (const bool older : {true, false}) {
    SCOPED_TRACE(older ? "an older keep.avi" : "no keep.avi");
    std::filesystem::remove_all(movies);
    std::filesystem::create_directories(movies);
    if (older) writeKept(keep);
    CVServe::RunBeforeTheNameIsTakenForTests([&] { std::ofstream(keep, std::ios::binary) << theirs(); });
    const int started = startRecording(keep, GetParam().disk.format);
    CVServe::RunBeforeTheNameIsTakenForTests(nullptr);
    if (started == 1) {
      ADD_FAILURE() << "the start was accepted";
      const int ended = app_.ended();
      CAM_REC_StopRecordEx(camera_, 0, kChannel, 0);
      app_.waitUntil([&] { return app_.endedLocked() > ended; }, 30s);
    } else {
      EXPECT_EQ(lastError(), kCAM_REC_START_ERROR);
    }
    EXPECT_TRUE(leftTheOtherProgramsFile(keep, older));
    expectTheNextStartsPutBackTheOlderFile(keep, older);
  }
}

// Another program puts its file at the recording's name while the recording
// runs (a rename over the name), and the application stops the recording with
// discard: a memory recording none of whose frames was written, whose older
// file would go back, and a file recording whose frames are being written,
// whose file would go. The other program's file stays byte for byte, and the
// older file, where it is left aside, goes back once the name is free.
TEST_P(FamilyNameTaken, DuringTheRecordingIsLeftAsTheOtherProgramWroteItAtADiscard) {
  prepareAndOpen();
  if (HasFatalFailure()) return;
  const DiskCase& c = GetParam().disk;
  const auto movies = dir_ / "movies";
  const std::string keep = (movies / "keep.avi").string();
  auto memory = memoryrecording::buffer(c.width, c.height, 4);
  int runs = 0;
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "a memory recording" : "a file recording");
    std::filesystem::remove_all(movies);
    std::filesystem::create_directories(movies);
    writeKept(keep);
    std::vector<char> name(keep.begin(), keep.end());
    name.push_back('\0');
    const int reports = inMemory ? 1 : 2;
    app_.arm(reports, false);  // no frame is handed over after the last report
    ASSERT_EQ(CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(inMemory ? 1 : 0),
                                    inMemory ? memory.data() : nullptr,
                                    inMemory ? static_cast<uint32_t>(memory.size()) : 0, name.data(),
                                    static_cast<tagCAM_REC_FORMAT>(c.format), nullptr),
              1)
        << "error " << lastError();
    ASSERT_TRUE(app_.waitReported(reports));
    const auto written = movies / "theirs.tmp";
    std::ofstream(written, std::ios::binary) << theirs();
    std::filesystem::rename(written, keep);
    ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, kChannel, 1), 1) << "error " << lastError();
    ASSERT_TRUE(app_.waitEnded(++runs)) << "the recording did not end";
    EXPECT_TRUE(leftTheOtherProgramsFile(keep, true));
    const bool movedAside = !rectest::olderFilesBeside(keep).empty();
    if (inMemory) {
      EXPECT_TRUE(movedAside) << "the older file is gone: no frame replaced it";
    }
    expectTheNextStartsPutBackTheOlderFile(keep, movedAside);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, FamilyNameTaken, ::testing::ValuesIn(diskCases()), diskCaseName);

class FamilyTwoStarts : public FamilyRecordingEnd {};

// Two threads of the application start the channel at the same moment, onto
// two names (in two folders): exactly one starts, the other is refused with
// the start error (or, where the camera is recording by then, the state's).
// The recording that started ends with its movie of the reported frames
// alone at its name; the other name keeps what it held, with no ledger
// beside it; and the next pair of starts does the same.
TEST_P(FamilyTwoStarts, OnOneChannelStartOneRecordingAndRefuseTheOther) {
  prepareAndOpen();
  if (HasFatalFailure()) return;
  const std::string names[] = {(dir_ / "first" / "keep.avi").string(), (dir_ / "second" / "keep.avi").string()};
  for (const std::string& name : names) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    writeKept(name);
  }
  const int format = GetParam().disk.format;
  for (int run = 1; run <= 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string before[] = {contents(names[0]), contents(names[1])};
    app_.arm(100000, false);
    std::atomic<bool> go{false};
    int started[2] = {0, 0}, error[2] = {0, 0};
    std::thread starts[2];
    for (int i = 0; i < 2; ++i)
      starts[i] = std::thread([&, i] {
        while (!go.load()) std::this_thread::yield();
        std::vector<char> name(names[i].begin(), names[i].end());
        name.push_back('\0');
        started[i] = CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr,
                                           0, name.data(), static_cast<tagCAM_REC_FORMAT>(format), nullptr);
        error[i] = started[i] == 1 ? 0 : lastError();
      });
    go = true;
    for (std::thread& t : starts) t.join();
    ASSERT_EQ(started[0] + started[1], 1) << "errors " << error[0] << " and " << error[1];
    const int made = started[0] == 1 ? 0 : 1;
    EXPECT_TRUE(error[1 - made] == kCAM_REC_START_ERROR || error[1 - made] == kCAM_API_CALLED_IN_INVALID_STATE)
        << "error " << error[1 - made];
    EXPECT_TRUE(app_.waitReported(1)) << "no frame was reported";
    ASSERT_EQ(CAM_REC_StopRecordEx(camera_, 0, kChannel, 0), 1) << "error " << lastError();
    ASSERT_TRUE(app_.waitEnded(run)) << "the recording did not end";
    expectWhole(names[made], app_.reported());
    EXPECT_TRUE(contents(names[1 - made]) == before[1 - made]) << "the refused start's name lost what it held";
    for (const std::string& name : names)
      EXPECT_TRUE(rectest::filesBeside(name).empty()) << rectest::filesBeside(name).front() << " left";
  }
}

// Every family's start, the PCI, USB-direct and frame-grabber ones with the rest.
std::vector<Case> everyFamilysCases() {
  std::vector<Case> out = diskCases();
  out.push_back({qz650(), 0, false, {0, 320, 240}});
  out.push_back({qz420(), 0, false, {0, 320, 240}});
  out.push_back({qz460(), 0, false, {6, 64, 48}});
  return out;
}

INSTANTIATE_TEST_SUITE_P(AtOnce, FamilyTwoStarts, ::testing::ValuesIn(everyFamilysCases()), diskCaseName);

class FamilyNameTakenAsItIsMade : public FamilyRecording {};

// Another program takes the recording's name the moment the recorder makes
// its file there (at the recorder's own moment, and on the folder's notice as
// a program watching it would): a link to a file outside the folder, a link
// to nothing, its own file renamed over the name. Nothing is written through
// the link or into the other file, and the start is refused with the start
// error or goes on into its own file.
TEST_P(FamilyNameTakenAsItIsMade, IsNeverWrittenThroughTheLinkOrIntoTheOtherFile) {
  prepareAndOpen();
  if (HasFatalFailure()) return;
  const rectest::RecordingStarts starts{
      [&](const std::string& path) { return startRecording(path, GetParam().disk.format); },
      [&] { return lastError(); },
      [&] {
        const int ended = app_.ended(), closed = app_.closed();
        EXPECT_EQ(CAM_REC_StopRecordEx(camera_, 0, kChannel, 0), 1) << "error " << lastError();
        EXPECT_TRUE(app_.waitUntil([&] { return app_.endedLocked() > ended && app_.closedLocked() > closed; }, 30s))
            << "the recording did not end";
      }};
  rectest::expectEveryTakenNameLeftAlone(dir_, 8, starts);
}

// Every family's start, with both kinds of coder where the family has them,
// and the camera layer's QZ460 through the writer.
std::vector<Case> takenCases() {
  std::vector<Case> out = diskCases();
  for (const Model& m : models())
    if (m.name == "QZ660") out.push_back({m, 0, false, {6, 320, 240}});
  out.push_back({qz460(), 0, false, {6, 64, 48}});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Names, FamilyNameTakenAsItIsMade, ::testing::ValuesIn(takenCases()), diskCaseName);

class FamilyWriteFailure : public FamilyRecordingEnd {};

// A file that stops taking bytes after some reported frames, as on a disk
// another program fills (here, in a child, the file's size is capped at what
// it holds at the third report, from which the recording is stopped): the
// recording ends with the coder's failure, or its file holds every reported
// frame; never the ordinary end with frames missing.
TEST_P(FamilyWriteFailure, AFileThatStopsTakingBytesEndsWithTheCodersFailure) {
  const std::filesystem::path folder = prepareForAChild("QZ_RECORDING_CAP_DIR");
  if (HasFatalFailure()) return;
  const std::string path = (folder / "capped.avi").string();
  const std::string result = (folder / "result").string();
  constexpr int kStopAt = 3;
  const auto child = [&] {
    ::alarm(120);  // never a hang
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the cap fails instead of ending the process
    rlimit unlimited{};
    if (::getrlimit(RLIMIT_FSIZE, &unlimited) != 0) std::_Exit(2);
    openCamera();
    if (HasFatalFailure()) std::_Exit(3);
    app_.onReport = [&](int n) {
      if (n != kStopAt) return;
      std::error_code ec;
      const rlimit cap{static_cast<rlim_t>(std::filesystem::file_size(path, ec)), unlimited.rlim_max};
      if (ec || ::setrlimit(RLIMIT_FSIZE, &cap) != 0) std::_Exit(7);
    };
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    app_.arm(kStopAt, true);
    if (CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                              name.data(), static_cast<tagCAM_REC_FORMAT>(GetParam().disk.format), nullptr) != 1)
      std::_Exit(4);
    if (!app_.waitEnded(1)) std::_Exit(5);
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::ofstream out(result);
    out << app_.reported();
    for (const int end : app_.channelEnds()) out << ' ' << end;
    out.close();
    std::_Exit(out ? 0 : 6);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  ::unsetenv("QZ_RECORDING_CAP_DIR");
  std::ifstream in(result);
  int reported = 0;
  ASSERT_TRUE(in >> reported) << "the child wrote no result";
  std::vector<int> ends;
  for (int end = 0; in >> end;) ends.push_back(end);
  EXPECT_EQ(reported, kStopAt);
  const bool coderFailed = std::find(ends.begin(), ends.end(), kCoderFailed) != ends.end();
  const auto movie = moviereader::read(path);
  std::string said;
  for (const int end : ends) said += " " + std::to_string(end);
  EXPECT_TRUE(coderFailed || (movie.opened && movie.pictures.size() == size_t(reported)))
      << reported << " frames reported, " << movie.pictures.size() << " in the file, channel ends:" << said;
}

INSTANTIATE_TEST_SUITE_P(WhileRecording, FamilyRecordingEnd, ::testing::ValuesIn(endCases()), diskCaseName);
INSTANTIATE_TEST_SUITE_P(CappedFile, FamilyWriteFailure, ::testing::ValuesIn(endCases()), diskCaseName);
INSTANTIATE_TEST_SUITE_P(WhileRecording, FamilyRecordingExit, ::testing::ValuesIn(exitCases()), diskCaseName);
INSTANTIATE_TEST_SUITE_P(WhileRecording, FamilyKilledRecording, ::testing::ValuesIn(exitCases()), diskCaseName);

// Motion JPEG, whose first frame waits in the writer, on the frame grabber and
// the USB core, killed at a few moments of the first 200 ms and as the older
// file goes; and an uncompressed recording, whose file takes a megabyte before
// its first frame is whole, as the older file goes.
std::vector<Case> killCases() {
  std::vector<Case> out;
  for (const Model& m : models()) {
    if (m.name != "QZ630" && m.name != "QZ660") continue;
    for (const int at : {-1, 40, 90, 130, 180}) out.push_back({m, 0, false, {6, 0, 0}, at});
    if (m.name == "QZ630") out.push_back({m, 0, false, {0, 0, 0}, -1});
  }
  return out;
}

// On a disk with room for the first frame only without the older file: the
// frame-grabber QZ630 uncompressed and in Motion JPEG, the USB-core QZ660,
// killed as the older file would go and at an instant of the start.
std::vector<Case> smallDiskKillCases() {
  std::vector<Case> out;
  for (const Case& c : diskCases()) {
    if (c.model.name != "QZ630" && c.model.name != "QZ660") continue;
    const DiskCase disk{c.model.name == "QZ660" ? 6 : c.disk.format, c.disk.width, c.disk.height};
    for (const int at : {-1, 150}) out.push_back({c.model, 0, false, disk, at});
  }
  return out;
}

std::string killCaseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return caseName({c.model.name, "format", std::to_string(c.disk.format),
                   c.killAtMs < 0 ? "AsTheOlderFileGoes" : "At" + std::to_string(c.killAtMs) + "ms"});
}

INSTANTIATE_TEST_SUITE_P(Replacing, FamilyKilledReplacing, ::testing::ValuesIn(killCases()), killCaseName);
INSTANTIATE_TEST_SUITE_P(Replacing, FamilyKilledReplacingOnASmallDisk, ::testing::ValuesIn(smallDiskKillCases()),
                         killCaseName);
}  // namespace
