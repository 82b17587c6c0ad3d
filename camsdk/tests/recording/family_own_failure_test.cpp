// A failure of the recorder's own is never taken for the user's: a folder the
// process may write but not open, a sync of the movie or of its folder that
// fails, a process killed in the middle of a removal. Through every family's
// recording exports, as the application calls them, onto the name of an
// older movie: the new movie with every reported frame is at the name, or the
// recording reported its failure through the error callback and the older
// file is whole at its name; never the ordinary end with the movie gone, and
// what a killed removal left goes back to its name. What the recorder keeps
// beside the name ends: at most one older file stays beside it, and only
// until a recording onto the name is sure on the disk (told in the log while
// it stays); a later recording's frames are never removed for the way back
// of an earlier one; a kill in a folder the user may not list is settled by
// the next start; and files of the recorder's names that it did not make are
// never touched.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "entry/sdkframe.h"
#include "memoryrecording.h"
#include "moviereader.h"
#include "platform/file_use.h"
#include "recording/familycamera.h"
#include "recording/keptfile.h"
#include "recording/smalldisk.h"
#include "recording/vserve.h"
#include "testnames.h"

namespace {

using namespace familytest;
using platform::SyncFault;

enum class OwnFailure {
  FolderOpenRefused,     // a folder one may write but not read (mode 1733 of another user)
  FileSystemUnsynced,    // such a folder on a file system whose own sync fails too
  FileSyncFails,         // every sync of the movie fails (a disk's or NFS's error)
  FileSyncFailsOnce,     // the first one fails, and a later one succeeds with the bytes lost
  FolderSyncFails,       // every sync of the folder fails
  KilledRemovingTheirs,  // killed as a removal moved another program's file out of the name
  KilledRemovingOwn,     // killed as a removal moved the recorder's own file out of the name
  KilledDiscarding,      // killed as the discard of a file recording moved its movie out of the name
  KeptThenKilled,        // an older file kept beside a movie whose sync failed, then a healthy recording killed
  TenUnopenedFolder,     // ten recordings onto the name in a folder never opened for its sync
  TenUnsureFileSystem,   // ten into such a folder on a file system whose own sync fails too
  TenUnsyncedFolder,     // ten recordings onto the name in a folder whose every sync fails
  KilledInADropFolder,   // killed in a folder the user may write but not list (mode 1733 of another user)
  LookAlikeNames,        // another user's file and the user's own under names of the recorder's shape
  RewrittenAfterAKill,   // killed before the first frame, then the user's file written over the movie (same inode)
  RecreatedAfterAKill,   // killed before the first frame, then the movie removed and the user's file made there
  AppendedAfterAKill,    // killed before the first frame, then the user's bytes appended to the movie
};

const char* nameOf(OwnFailure f) {
  switch (f) {
    case OwnFailure::FolderOpenRefused: return "folder open refused";
    case OwnFailure::FileSystemUnsynced: return "file system unsynced";
    case OwnFailure::FileSyncFails: return "file sync fails";
    case OwnFailure::FileSyncFailsOnce: return "file sync fails once";
    case OwnFailure::FolderSyncFails: return "folder sync fails";
    case OwnFailure::KilledRemovingTheirs: return "killed removing theirs";
    case OwnFailure::KilledRemovingOwn: return "killed removing own";
    case OwnFailure::KilledDiscarding: return "killed discarding";
    case OwnFailure::KeptThenKilled: return "kept then killed";
    case OwnFailure::TenUnopenedFolder: return "ten into a folder not opened";
    case OwnFailure::TenUnsureFileSystem: return "ten into a file system not synced";
    case OwnFailure::TenUnsyncedFolder: return "ten into a folder not synced";
    case OwnFailure::KilledInADropFolder: return "killed in a drop folder";
    case OwnFailure::LookAlikeNames: return "look-alike names";
    case OwnFailure::RewrittenAfterAKill: return "rewritten after a kill";
    case OwnFailure::RecreatedAfterAKill: return "recreated after a kill";
    case OwnFailure::AppendedAfterAKill: return "appended to after a kill";
  }
  return "?";
}

bool killed(OwnFailure f) { return f == OwnFailure::KilledRemovingTheirs || f == OwnFailure::KilledRemovingOwn; }
bool syncFails(OwnFailure f) {
  return !killed(f) && f != OwnFailure::FolderOpenRefused && f != OwnFailure::FileSystemUnsynced;
}

// A family's recording: a file recording, or the flush of a memory
// recording's frames; the size of its frames.
struct Recording {
  Model model;
  int format;
  bool flush;
  int width, height;
};

struct Row {
  Recording recording;
  OwnFailure failure;
  int killAtMs = -1;  // a kill's instant after the start's call, where the row has one
  bool onTmpfs = false;  // the movies' folder on a tmpfs (/dev/shm), not the test's own
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.recording.model.name << " format " << r.recording.format << (r.recording.flush ? " flush" : "") << ", "
      << nameOf(r.failure);
  if (r.killAtMs >= 0) *os << " at " << r.killAtMs << " ms";
  if (r.onTmpfs) *os << " on tmpfs";
}

// The user of the drop folder, and another user of a shared folder.
constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 12345;

using rectest::olderFilesBeside;

// Debug lines the recorder wrote since the capture began.
std::vector<std::string> debugLines() {
  std::vector<std::string> out;
  for (const auto& r : logkit::captured())
    if (r.channel == "debug") out.push_back(*platform::wideToUtf8(r.text));
  return out;
}
bool toldOf(const std::string& path) {
  for (const std::string& line : debugLines())
    if (line.find(path) != std::string::npos) return true;
  return false;
}

// In a child: this process becomes the user (group and all), or ends with 7.
void becomeTheUser() {
  if (::setresgid(kUser, kUser, kUser) != 0 || ::setresuid(kUser, kUser, kUser) != 0) std::_Exit(7);
}

// What the application was told of one recording.
struct Told {
  int reported = 0;               // frames reported recorded (or flushed)
  bool failureReported = false;  // the channel ended with the coder's failure
};

class FamilyOwnFailure : public FamilyCamera, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    FamilyCamera::SetUp();
    movies_ = dir_ / "movies";
    keep_ = (movies_ / "keep.avi").string();
  }
  void TearDown() override {
    platform::setSyncFaultForTests(movies_, SyncFault::None);
    CVServe::RunBeforeARemovalForTests(nullptr);
    CVServe::RunAfterARemovalMovesForTests(nullptr);
    FamilyCamera::TearDown();
  }

  const Recording& recording() const { return GetParam().recording; }

  void setFault() {
    SyncFault fault = SyncFault::None;
    switch (GetParam().failure) {
      case OwnFailure::FolderOpenRefused: fault = SyncFault::FolderOpenRefused; break;
      case OwnFailure::FileSystemUnsynced: fault = SyncFault::FileSystemSyncFails; break;
      case OwnFailure::FileSyncFails:
      case OwnFailure::FileSyncFailsOnce: fault = SyncFault::FileSyncFails; break;
      case OwnFailure::FolderSyncFails: fault = SyncFault::FolderSyncFails; break;
      default: break;
    }
    platform::setSyncFaultForTests(movies_, fault, GetParam().failure == OwnFailure::FileSyncFailsOnce ? 1 : -1);
  }

  // The channel's ends the application was told of from the index on.
  bool failedSince(size_t from) {
    const auto ends = app_.channelEnds();
    return std::find(ends.begin() + static_cast<std::ptrdiff_t>(std::min(from, ends.size())), ends.end(),
                     kCoderFailed) != ends.end();
  }

  // The run-th file recording onto the name, stopped after three reports.
  Told record(int run) {
    Told told;
    const size_t ends = app_.channelEnds().size();
    EXPECT_EQ(startRecording(keep_, recording().format), 1) << "error " << lastError();
    EXPECT_TRUE(app_.waitReported(3)) << app_.reported() << " reports";
    EXPECT_EQ(CAM_REC_StopRecordEx(camera_, 0, kChannel, 0), 1) << "error " << lastError();
    EXPECT_TRUE(app_.waitEnded(run)) << "the recording did not end";
    told.reported = app_.reported();
    told.failureReported = failedSince(ends);
    return told;
  }

  // A memory recording of three frames whose write-out a small disk stopped
  // after one, then with room the flush of the two left onto the name.
  Told flush() {
    Told told;
    constexpr int kSlots = 3;
    const Recording& r = recording();
    const uint64_t frameBytes = rectest::bitmapBytes(r.width, r.height);
    std::vector<unsigned char> memory;
    std::optional<rectest::SmallDisk> disk;
    const size_t written = leaveFramesQueued(movies_, r.format, r.width, r.height, kSlots, memory, disk);
    std::filesystem::remove(movies_ / "first.avi");
    disk.emplace(movies_, rectest::folderBytes(movies_) + rectest::SmallDisk::holding(kSlots, frameBytes));
    const size_t ends = app_.channelEnds().size();
    setFault();
    std::string target = keep_;
    EXPECT_EQ(CAM_REC_FlushBufferEx(camera_, 0, kChannel, target.data()), 1) << "error " << lastError();
    EXPECT_TRUE(app_.waitUntil([&] { return app_.closedLocked() >= 2; })) << "the flush's file was not closed";
    told.reported = kSlots - static_cast<int>(written);
    told.failureReported = failedSince(ends);
    return told;
  }

  // What a recording onto the name left of the movie and of the older file.
  void expectNothingOfTheUsersLost(const Told& told, const std::string& older) {
    const auto movie = moviereader::read(keep_);
    const bool everyFrame = movie.opened && movie.pictures.size() == size_t(told.reported);
    const bool olderAtItsName = contents(keep_) == older;
    const auto besides = rectest::filesBeside(keep_);
    const bool olderBeside =
        std::any_of(besides.begin(), besides.end(), [&](const std::string& f) { return contents(f) == older; });
    EXPECT_TRUE(everyFrame || (told.failureReported && olderAtItsName))
        << told.reported << " frames reported, " << movie.pictures.size() << " in the movie at the name"
        << (told.failureReported ? ", the failure reported" : ", an ordinary end");
    if (GetParam().failure == OwnFailure::FolderOpenRefused) {
      // The file system's sync makes the movie sure: the older file goes at once.
      EXPECT_TRUE(everyFrame && olderFilesBeside(keep_).empty()) << "an older file stays beside a sure movie";
    } else {
      EXPECT_TRUE(olderAtItsName || olderBeside) << "the older file is gone";
    }
    if (syncFails(GetParam().failure)) {
      EXPECT_TRUE(told.failureReported) << "a sync that failed ended as an ordinary recording";
    } else {
      EXPECT_TRUE(everyFrame) << "the movie of a folder that cannot be synced is gone";
      EXPECT_FALSE(told.failureReported) << "a folder that cannot be opened failed the recording";
    }
  }

  // A process killed right as a removal of the recorder's moved the name's
  // file to its removal name: with discard, a memory recording none of whose
  // frames was written removes the recorder's file from the name, the older
  // file moved aside to go back. Another program may have put its file at
  // the name just before the move. The next start onto the name (refused by
  // a reserve above the free space) settles what was left: the recorder's own
  // file goes, another program's goes back to the name, and so does the
  // older file where the name is then free.
  void killedInARemoval() {
    const Model& model = recording().model;
    prepareForChildren(true);
    if (HasFatalFailure()) return;
    const bool theirs = GetParam().failure == OwnFailure::KilledRemovingTheirs;
    EXPECT_EXIT(
        {
          ::alarm(120);  // never a hang
          openCamera(model);
          if (HasFatalFailure()) std::_Exit(3);
          if (theirs)
            CVServe::RunBeforeARemovalForTests([&] {
              const auto written = movies_ / "theirs.tmp";
              std::ofstream(written, std::ios::binary) << theirBytes();
              std::filesystem::rename(written, keep_);
            });
          CVServe::RunAfterARemovalMovesForTests([] { std::raise(SIGKILL); });
          // Stopped with discard from inside the first report, long before its queue could fill.
          const Recording& r = recording();
          auto memory = memoryrecording::buffer(r.width, r.height, 16);
          if (startMemoryRecording(keep_, r.format, memory, 1) != 1) std::_Exit(4);
          if (!app_.waitReported(1)) std::_Exit(5);
          std::this_thread::sleep_for(std::chrono::minutes(1));
          std::_Exit(6);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ::unsetenv(kSharedFolder);
    const auto removing = [&] {
      std::vector<std::string> out;
      for (const auto& name : rectest::namesIn(movies_))
        if (name.find(".removing-") != std::string::npos) out.push_back(name);
      return out;
    };
    ASSERT_EQ(removing().size(), 1u) << "the killed process left nothing under a removal's name";
    EXPECT_FALSE(std::filesystem::exists(keep_));

    openCamera(model);
    if (HasFatalFailure()) return;
    EXPECT_EQ(startRefused(), 0);
    EXPECT_TRUE(removing().empty()) << "the next start left " << removing().front();
    if (theirs) {
      EXPECT_EQ(contents(keep_), theirBytes()) << "the other program's file did not go back to its name";
      const auto besides = olderFilesBeside(keep_);
      ASSERT_EQ(besides.size(), 1u);
      EXPECT_EQ(contents(besides[0]), kept()) << "the older file is not whole beside it";
    } else {
      EXPECT_TRUE(rectest::keptAlone(keep_)) << "the older file is not back alone at its name";
    }
  }

  // The row's simulator set up for a test whose statements run in children
  // (each runs the test again up to its statement), and the folder they
  // share, kept in the environment: true in the first run, which makes what
  // the children find there (keep.avi, an older file, when `older`).
  static constexpr const char* kSharedFolder = "QZ_OWN_FAILURE_KILL_DIR";
  bool prepareForChildren(bool older) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    recording().model.prepare(*this);
    if (HasFatalFailure()) return false;
    const bool first = std::getenv(kSharedFolder) == nullptr;
    if (first) ::setenv(kSharedFolder, movies_.c_str(), 1);
    movies_ = std::getenv(kSharedFolder);
    keep_ = (movies_ / "keep.avi").string();
    if (!first) return false;
    std::filesystem::create_directories(movies_);
    if (older) writeKept(keep_);
    return true;
  }

  // A start onto the name in the row's format that a reserve above the free
  // space refuses, once it has settled what an ended recording left.
  int startRefused() {
    tagCAM_DISK_SIZE_EX reserve = rectest::reserveAboveTheFreeSpace(movies_);
    std::string name = keep_;
    app_.arm(100000, false);
    return CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                 name.data(), static_cast<tagCAM_REC_FORMAT>(recording().format), &reserve);
  }

  // A file recording onto the name that the recorder ends after `ms`, or that
  // the application stops with discard from inside its third report (0).
  Told recordFor(int run, uint32_t ms) {
    Told told;
    const size_t ends = app_.channelEnds().size();
    std::string name = keep_;
    app_.arm(ms == 0 ? 3 : 100000, ms == 0, ms == 0);
    EXPECT_EQ(CAM_REC_StartRecordEx(camera_, 0, kChannel, ms, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    name.data(), static_cast<tagCAM_REC_FORMAT>(recording().format), nullptr),
              1)
        << "error " << lastError();
    EXPECT_TRUE(app_.waitEnded(run)) << "the recording did not end: " << app_.reported() << " reports";
    told.reported = app_.reported();
    told.failureReported = failedSince(ends);
    return told;
  }

  // An older file kept beside a movie whose first sync failed; then a
  // healthy recording onto the name, killed 1.2 s in, its frames in its
  // file; then a start, refused by a reserve: the killed recording's movie
  // stays at the name, never removed for the way back of the recording
  // before it, and nothing else is left beside it.
  void keptThenKilled() {
    const bool first = prepareForChildren(true);
    if (HasFatalFailure()) return;
    openCamera(recording().model);
    if (HasFatalFailure()) return;
    if (first) {
      platform::setSyncFaultForTests(movies_, SyncFault::FileSyncFails, 1);
      const Told told = record(1);
      platform::setSyncFaultForTests(movies_, SyncFault::None);
      ASSERT_TRUE(told.failureReported) << "the failed sync was not reported";
      ASSERT_EQ(olderFilesBeside(keep_).size(), 1u) << "no older file was kept beside the movie";
    }
    const std::string earlier = contents(keep_);
    EXPECT_EXIT(
        {
          ::alarm(120);  // never a hang
          rectest::recordUntilKilled(1200, [&] { return startRecording(keep_, recording().format); });
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ::unsetenv(kSharedFolder);
    EXPECT_EQ(startRefused(), 0);
    EXPECT_NE(contents(keep_), kept()) << "the killed recording's movie was removed for the older file";
    EXPECT_NE(contents(keep_), earlier) << "the killed recording's movie was removed for the earlier movie";
    EXPECT_TRUE(rectest::holdsAWholeFirstFrame(keep_));
    EXPECT_EQ(rectest::namesIn(movies_), std::vector<std::string>{"keep.avi"});
  }

  // Ten one-second recordings onto the name in a folder whose entries
  // cannot be made sure of, then one more with the folder synced again:
  // each movie whole at the name, at most one older file beside it at any
  // moment (counted at every report and after each end), every one that
  // stays told in the log, and none once a recording is sure (in a folder
  // never opened, made sure by its file system's sync: none at all).
  void tenRecordings() {
    prepareAndOpen(recording().model);
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(movies_);
    writeKept(keep_);
    const OwnFailure failure = GetParam().failure;
    const SyncFault fault = failure == OwnFailure::TenUnopenedFolder     ? SyncFault::FolderOpenRefused
                            : failure == OwnFailure::TenUnsureFileSystem ? SyncFault::FileSystemSyncFails
                                                                         : SyncFault::FolderSyncFails;
    std::atomic<size_t> mostBeside{0};
    app_.onReport = [&](int) {
      const size_t beside = olderFilesBeside(keep_).size();
      for (size_t was = mostBeside.load(); beside > was && !mostBeside.compare_exchange_weak(was, beside);) {
      }
    };
    g_OutputLog = 1;
    for (int run = 1; run <= 11; ++run) {
      SCOPED_TRACE("recording " + std::to_string(run));
      const bool sure = run == 11;
      logkit::startCapture();
      platform::setSyncFaultForTests(movies_, sure ? SyncFault::None : fault);
      const Told told = recordFor(run, 1000);
      platform::setSyncFaultForTests(movies_, SyncFault::None);
      if (HasFatalFailure()) break;
      const auto movie = moviereader::read(keep_);
      EXPECT_TRUE(movie.opened && movie.pictures.size() == size_t(told.reported))
          << told.reported << " frames reported, " << movie.pictures.size() << " in the movie at the name";
      const auto beside = olderFilesBeside(keep_);
      EXPECT_LE(beside.size(), 1u) << beside.size() << " older files beside the name";
      EXPECT_LE(mostBeside.load(), 1u) << mostBeside.load() << " older files beside the name during the recording";
      for (const std::string& f : beside) EXPECT_TRUE(toldOf(f)) << f << " stays beside the movie, untold";
      if (sure || failure == OwnFailure::TenUnopenedFolder) {
        EXPECT_EQ(rectest::namesIn(movies_), std::vector<std::string>{"keep.avi"});
      }
    }
    g_OutputLog = 0;
    app_.onReport = nullptr;
  }

  // A process of the user killed as its recording onto the name begins, in
  // a folder the user may write but not list (another user's, mode 1733);
  // then the user's next start, refused by a reserve: the older file is back
  // at the name alone, or the new movie is at the name with its first frame
  // whole (and at most the older file beside it), never an empty file with
  // the older one aside.
  void killedInADropFolder() {
    const Model& model = recording().model;
    const bool first = prepareForChildren(true);
    if (HasFatalFailure()) return;
    if (first) {
      ASSERT_EQ(::chown(keep_.c_str(), kUser, kUser), 0);
      ASSERT_EQ(::chmod(movies_.c_str(), 01733), 0);
    }
    // The camera keeps its own files in the test's folder, which the user writes too.
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    EXPECT_EXIT(
        {
          ::alarm(120);  // never a hang
          becomeTheUser();
          openCamera(model);
          if (HasFatalFailure()) std::_Exit(3);
          rectest::startUntilKilled(
              GetParam().killAtMs, [&] { return startRecording(keep_, recording().format); },
              [&] { return lastError(); });
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EXIT(
        {
          ::alarm(120);
          becomeTheUser();
          openCamera(model);
          if (HasFatalFailure()) std::_Exit(3);
          std::_Exit(startRefused() == 0 && lastError() == kCAM_REC_START_ERROR ? 0 : 8);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv(kSharedFolder);
    EXPECT_TRUE(rectest::settledAfterAKill(keep_, kept()));
    ::chmod(movies_.c_str(), 0755);
  }

  // Files of the recorder's names that it did not make: in a shared folder,
  // another user's file named as an older file moved aside (after its own
  // serial) beside an unfinished movie of the user's, then the user's own
  // file of a removal's name beside the free name. A refused start and a
  // recording onto the name leave each where it is, byte for byte, and the
  // user's files whole.
  void lookAlikeNames() {
    prepareAndOpen(recording().model);
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(movies_);
    ASSERT_EQ(::chmod(movies_.c_str(), 01777), 0);
    const std::string unfinished = std::string("RIFF\0\0\0\0AVI LIST", 16) + std::string(40, '\0');
    std::ofstream(keep_, std::ios::binary) << unfinished;
    const auto made = movies_ / "theirs.tmp";
    std::ofstream(made, std::ios::binary) << theirBytes();
    ASSERT_EQ(::chown(made.c_str(), kOtherUser, kOtherUser), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0);
    const std::string theirs = keep_ + ".replaced-" + std::to_string(st.st_ino);
    std::filesystem::rename(made, theirs);
    EXPECT_EQ(startRefused(), 0);
    EXPECT_EQ(contents(keep_), unfinished) << "the user's file was removed for another user's";
    EXPECT_EQ(contents(theirs), theirBytes()) << "another user's file was taken";

    std::filesystem::remove(keep_);
    const std::string own = keep_ + ".removing-12345";
    std::ofstream(own, std::ios::binary) << rectest::usersBytes(own);
    const Told told = record(1);
    EXPECT_EQ(contents(own), rectest::usersBytes(own)) << "the user's own file was taken";
    EXPECT_EQ(contents(theirs), theirBytes()) << "another user's file was taken";
    const auto movie = moviereader::read(keep_);
    EXPECT_TRUE(movie.opened && movie.pictures.size() == size_t(told.reported)) << movie.pictures.size() << " frames";
    EXPECT_EQ(rectest::namesIn(movies_), (std::vector<std::string>{"keep.avi", "keep.avi.removing-12345",
                                                                   std::filesystem::path(theirs).filename().string()}));
  }

  // A file recording onto a free name, stopped with discard from inside its
  // third report, killed right as the discard moved its movie out of the
  // name; then a start, refused by a reserve: the discarded movie is gone,
  // and nothing is left.
  void killedDiscarding() {
    const Model& model = recording().model;
    prepareForChildren(false);
    if (HasFatalFailure()) return;
    EXPECT_EXIT(
        {
          ::alarm(120);  // never a hang
          openCamera(model);
          if (HasFatalFailure()) std::_Exit(3);
          CVServe::RunAfterARemovalMovesForTests([] { std::raise(SIGKILL); });
          recordFor(1, 0);
          std::this_thread::sleep_for(std::chrono::minutes(1));
          std::_Exit(6);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ::unsetenv(kSharedFolder);
    openCamera(model);
    if (HasFatalFailure()) return;
    EXPECT_EQ(startRefused(), 0);
    EXPECT_EQ(rectest::namesIn(movies_), std::vector<std::string>{}) << "the discarded movie was kept";
  }

  // A process killed once its recording onto the name had made the new
  // movie, before its first frame; then the user copies a file of theirs to
  // the name: over the empty movie (its inode kept), or after removing it (a
  // file of a new inode, or of the freed one: where the file system gives
  // another, the ledger is made to name the user's file, as a reused inode
  // would), or appends a few bytes of theirs to the movie (fewer than a
  // frame's). The next start, refused by a reserve, leaves the user's file
  // whole at the name and the older file beside it, told in the log; a
  // memory recording onto the name then, discarded, leaves the user's file
  // whole at the name as well.
  void rewrittenAfterAKill() {
    const Model& model = recording().model;
    const bool onTmpfs = GetParam().onTmpfs;
    if (onTmpfs && std::getenv(kSharedFolder) == nullptr) {
      char folder[] = "/dev/shm/qz-own-failure-XXXXXX";
      ASSERT_NE(::mkdtemp(folder), nullptr);
      movies_ = folder;
      keep_ = (movies_ / "keep.avi").string();
    }
    prepareForChildren(true);
    if (HasFatalFailure()) return;
    EXPECT_EXIT(
        {
          ::alarm(120);  // never a hang
          openCamera(model);
          if (HasFatalFailure()) std::_Exit(3);
          // The moment frames may first come in: the movie made and noted, no frame in it.
          CVServe::RunAfterAnyNextStartForTests([] { std::raise(SIGKILL); });
          startRecording(keep_, recording().format);
          std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ::unsetenv(kSharedFolder);
    struct Cleanup {
      std::filesystem::path folder;
      ~Cleanup() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
      }
    } cleanup{onTmpfs ? movies_ : std::filesystem::path()};
    ASSERT_FALSE(rectest::holdsAWholeFirstFrame(keep_)) << "the killed recording's movie holds a frame";
    ASSERT_EQ(olderFilesBeside(keep_).size(), 1u) << "the killed recording moved no older file aside";

    const bool appended = GetParam().failure == OwnFailure::AppendedAfterAKill;
    const std::string note = "the user's note";
    const std::string users = appended ? contents(keep_) + note : rectest::usersBytes(keep_);
    struct stat movie {};
    ASSERT_EQ(::lstat(keep_.c_str(), &movie), 0);
    if (GetParam().failure == OwnFailure::RecreatedAfterAKill) std::filesystem::remove(keep_);
    std::ofstream(keep_, std::ios::binary | (appended ? std::ios::app : std::ios::trunc)) << (appended ? note : users);
    struct stat now {};
    ASSERT_EQ(::lstat(keep_.c_str(), &now), 0);
    if (GetParam().failure != OwnFailure::RecreatedAfterAKill) {
      ASSERT_EQ(now.st_ino, movie.st_ino) << "the user's file was written over another file";
    } else if (now.st_ino != movie.st_ino) {
      ASSERT_TRUE(nameInTheLedger(movie.st_ino, now.st_ino));
    }

    openCamera(model);
    if (HasFatalFailure()) return;
    g_OutputLog = 1;
    logkit::startCapture();
    EXPECT_EQ(startRefused(), 0);
    g_OutputLog = 0;
    EXPECT_TRUE(contents(keep_) == users) << "the user's file at the name was taken";
    const auto besides = olderFilesBeside(keep_);
    ASSERT_EQ(besides.size(), 1u) << "the older file is not beside the user's";
    EXPECT_EQ(contents(besides[0]), kept()) << "the older file beside the name is not whole";
    EXPECT_TRUE(toldOf(besides[0])) << besides[0] << " stays beside the user's file, untold";

    const Recording& r = recording();
    auto memory = memoryrecording::buffer(r.width, r.height, 16);
    EXPECT_EQ(startMemoryRecording(keep_, r.format, memory, 1), 1) << "error " << lastError();
    EXPECT_TRUE(app_.waitEnded(1)) << "the discarded recording did not end";
    EXPECT_TRUE(contents(keep_) == users) << "the user's file did not come back from a discarded recording";
  }

  // The killed recording's ledger names the file of the serial `now` in
  // place of `was`: the name's file as a reused inode would leave it.
  bool nameInTheLedger(uint64_t was, uint64_t now) {
    const std::string ledger = rectest::ledgerOf(keep_);
    std::string text = contents(ledger);
    const auto padded = [](uint64_t serial) {
      char out[24];
      std::snprintf(out, sizeof out, "%020llu", static_cast<unsigned long long>(serial));
      return std::string(out);
    };
    const size_t line = text.find("\nmovie ");
    const size_t at = line == std::string::npos ? line : text.find(padded(was), line);
    if (at == std::string::npos) {
      ADD_FAILURE() << "the ledger names no movie of serial " << was << ": " << text;
      return false;
    }
    text.replace(at, padded(was).size(), padded(now));
    std::ofstream(ledger, std::ios::binary | std::ios::in | std::ios::out) << text;
    return true;
  }

  static std::string theirBytes() { return "another program's own file, not a movie"; }

  std::filesystem::path movies_;
  std::string keep_;
};

TEST_P(FamilyOwnFailure, NeverTakesTheMovieOrTheOlderFileForTheUsersLoss) {
  switch (GetParam().failure) {
    case OwnFailure::KilledRemovingTheirs:
    case OwnFailure::KilledRemovingOwn: return killedInARemoval();
    case OwnFailure::KilledDiscarding: return killedDiscarding();
    case OwnFailure::KeptThenKilled: return keptThenKilled();
    case OwnFailure::TenUnopenedFolder:
    case OwnFailure::TenUnsyncedFolder:
    case OwnFailure::TenUnsureFileSystem: return tenRecordings();
    case OwnFailure::KilledInADropFolder: return killedInADropFolder();
    case OwnFailure::LookAlikeNames: return lookAlikeNames();
    case OwnFailure::RewrittenAfterAKill:
    case OwnFailure::RecreatedAfterAKill:
    case OwnFailure::AppendedAfterAKill: return rewrittenAfterAKill();
    default: break;
  }
  prepareAndOpen(recording().model);
  if (HasFatalFailure()) return;
  std::filesystem::create_directories(movies_);
  writeKept(keep_);
  // Each later recording onto the name replaces the one before it.
  const int runs = recording().flush ? 1 : 2;
  for (int run = 1; run <= runs; ++run) {
    SCOPED_TRACE("recording " + std::to_string(run));
    const std::string older = contents(keep_);
    if (!recording().flush) setFault();
    const Told told = recording().flush ? flush() : record(run);
    platform::setSyncFaultForTests(movies_, SyncFault::None);
    if (HasFatalFailure()) return;
    expectNothingOfTheUsersLost(told, older);
  }
}

std::vector<Recording> recordings() {
  std::vector<Recording> out;
  for (const Model& m : models()) {
    if (m.name == "QZ630") {
      for (const int format : {0, 4, 5, 6}) out.push_back({m, format, false, 680, 512});
      out.push_back({m, 0, true, 680, 512});
    }
    if (m.name == "QZ640") {
      out.push_back({m, 0, false, 800, 600});
      out.push_back({m, 4, true, 800, 600});
    }
    if (m.name == "QZ660") {
      out.push_back({m, 0, false, 320, 240});
      out.push_back({m, 0, true, 320, 240});
    }
    if (m.name == "QZ430") out.push_back({m, 0, false, 64, 48});
  }
  for (const int format : {0, 6}) out.push_back({qz650(), format, false, 320, 240});
  out.push_back({qz650(), 0, true, 320, 240});
  out.push_back({qz420(), 0, false, 320, 240});
  out.push_back({qz460(), 6, false, 64, 48});
  return out;
}

// The recording of a family in a format, from the table above or added for its own rows.
Recording recordingOf(const std::string& model, int format) {
  for (const Recording& r : recordings())
    if (r.model.name == model && r.format == format && !r.flush) return r;
  std::vector<Model> all = models();
  for (const Model& m : {qz650(), qz420(), qz460()}) all.push_back(m);
  for (const Model& m : all)
    if (m.name == model) return {m, format, false, m.name == "QZ460" ? 64 : 320, m.name == "QZ460" ? 48 : 240};
  ADD_FAILURE() << "no model " << model;
  return {all.front(), format, false, 320, 240};
}

std::vector<Row> rows() {
  std::vector<Row> out;
  for (const Recording& r : recordings())
    for (const OwnFailure f : {OwnFailure::FolderOpenRefused, OwnFailure::FileSystemUnsynced, OwnFailure::FileSyncFails,
                               OwnFailure::FileSyncFailsOnce, OwnFailure::FolderSyncFails,
                               OwnFailure::KilledRemovingTheirs, OwnFailure::KilledRemovingOwn})
      if (!r.flush || !killed(f)) out.push_back({r, f});
  struct Own {
    OwnFailure failure;
    std::vector<std::pair<std::string, int>> recordings;  // model, format
  };
  const Own own[] = {
      {OwnFailure::KilledDiscarding, {{"QZ630", 0}, {"QZ630", 6}, {"QZ660", 6}}},
      {OwnFailure::KeptThenKilled, {{"QZ630", 6}, {"QZ660", 6}, {"QZ650", 6}, {"QZ460", 6}, {"QZ420", 0}}},
      {OwnFailure::TenUnopenedFolder, {{"QZ630", 0}, {"QZ650", 6}, {"QZ460", 6}}},
      {OwnFailure::TenUnsyncedFolder, {{"QZ630", 0}, {"QZ650", 6}, {"QZ460", 6}}},
      {OwnFailure::TenUnsureFileSystem, {{"QZ630", 0}, {"QZ650", 6}, {"QZ460", 6}}},
      {OwnFailure::LookAlikeNames, {{"QZ630", 6}, {"QZ660", 6}, {"QZ650", 0}}},
  };
  for (const Own& o : own)
    for (const auto& [model, format] : o.recordings) out.push_back({recordingOf(model, format), o.failure});
  // Killed before the first frame, then the name rewritten by the user: every family on the test's own
  // folder, two on a tmpfs.
  for (const OwnFailure f :
       {OwnFailure::RewrittenAfterAKill, OwnFailure::RecreatedAfterAKill, OwnFailure::AppendedAfterAKill}) {
    for (const auto& [model, format] : {std::pair<std::string, int>{"QZ630", 0}, {"QZ640", 0}, {"QZ660", 6},
                                        {"QZ650", 6}, {"QZ460", 6}, {"QZ420", 0}})
      out.push_back({recordingOf(model, format), f});
    for (const auto& [model, format] : {std::pair<std::string, int>{"QZ630", 6}, {"QZ650", 0}})
      out.push_back({recordingOf(model, format), f, -1, true});
  }
  // Killed at instants from the start's call, before the name is taken to well into the recording.
  for (const auto& [model, format] : {std::pair<std::string, int>{"QZ630", 0}, {"QZ630", 6}, {"QZ650", 6}})
    for (const int at : {0, 25, 50, 75, 100, 150, 200, 250, 300, 400, 600, 900})
      out.push_back({recordingOf(model, format), OwnFailure::KilledInADropFolder, at});
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, FamilyOwnFailure, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           const Row& r = info.param;
                           return caseName({r.recording.model.name, "format", std::to_string(r.recording.format),
                                            r.recording.flush ? "flush" : "", nameOf(r.failure),
                                            r.killAtMs >= 0 ? "at " + std::to_string(r.killAtMs) + " ms" : "",
                                            r.onTmpfs ? "on tmpfs" : ""});
                         });

}  // namespace
