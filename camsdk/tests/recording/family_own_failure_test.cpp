// A failure of the recorder's own is never taken for the user's: a folder the
// process may write but not open, a sync of the movie or of its folder that
// fails, a process killed in the middle of a removal. Through every family's
// recording exports, as the application calls them, onto the name of an
// older movie: the new movie with every reported frame is at the name, or the
// recording reported its failure through the error callback and the older
// file is whole at its name; never the ordinary end with the movie gone, and
// what a killed removal left goes back to its name.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
  FileSyncFails,         // every sync of the movie fails (a disk's or NFS's error)
  FileSyncFailsOnce,     // the first one fails, and a later one succeeds with the bytes lost
  FolderSyncFails,       // every sync of the folder fails
  KilledRemovingTheirs,  // killed as a removal moved another program's file out of the name
  KilledRemovingOwn,     // killed as a removal moved the recorder's own file out of the name
};

const char* nameOf(OwnFailure f) {
  switch (f) {
    case OwnFailure::FolderOpenRefused: return "folder open refused";
    case OwnFailure::FileSyncFails: return "file sync fails";
    case OwnFailure::FileSyncFailsOnce: return "file sync fails once";
    case OwnFailure::FolderSyncFails: return "folder sync fails";
    case OwnFailure::KilledRemovingTheirs: return "killed removing theirs";
    case OwnFailure::KilledRemovingOwn: return "killed removing own";
  }
  return "?";
}

bool killed(OwnFailure f) { return f == OwnFailure::KilledRemovingTheirs || f == OwnFailure::KilledRemovingOwn; }
bool syncFails(OwnFailure f) { return !killed(f) && f != OwnFailure::FolderOpenRefused; }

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
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.recording.model.name << " format " << r.recording.format << (r.recording.flush ? " flush" : "") << ", "
      << nameOf(r.failure);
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
    EXPECT_TRUE(olderAtItsName || olderBeside) << "the older file is gone";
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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Model& model = recording().model;
    model.prepare(*this);
    if (HasFatalFailure()) return;
    constexpr const char* kShared = "QZ_OWN_FAILURE_KILL_DIR";
    if (std::getenv(kShared) == nullptr) ::setenv(kShared, movies_.c_str(), 1);
    movies_ = std::getenv(kShared);
    keep_ = (movies_ / "keep.avi").string();
    std::filesystem::create_directories(movies_);
    if (rectest::namesIn(movies_).empty()) writeKept(keep_);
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
    ::unsetenv(kShared);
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
    tagCAM_DISK_SIZE_EX reserve = rectest::reserveAboveTheFreeSpace(movies_);
    std::string name = keep_;
    app_.arm(100000, false);
    EXPECT_EQ(CAM_REC_StartRecordEx(camera_, 0, kChannel, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0,
                                    name.data(), static_cast<tagCAM_REC_FORMAT>(recording().format), &reserve),
              0);
    EXPECT_TRUE(removing().empty()) << "the next start left " << removing().front();
    if (theirs) {
      EXPECT_EQ(contents(keep_), theirBytes()) << "the other program's file did not go back to its name";
      const auto besides = rectest::filesBeside(keep_);
      ASSERT_EQ(besides.size(), 1u);
      EXPECT_EQ(contents(besides[0]), kept()) << "the older file is not whole beside it";
    } else {
      EXPECT_TRUE(rectest::keptAlone(keep_)) << "the older file is not back alone at its name";
    }
  }

  static std::string theirBytes() { return "another program's own file, not a movie"; }

  std::filesystem::path movies_;
  std::string keep_;
};

TEST_P(FamilyOwnFailure, NeverTakesTheMovieOrTheOlderFileForTheUsersLoss) {
  if (killed(GetParam().failure)) {
    killedInARemoval();
    return;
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

std::vector<Row> rows() {
  std::vector<Row> out;
  for (const Recording& r : recordings())
    for (const OwnFailure f : {OwnFailure::FolderOpenRefused, OwnFailure::FileSyncFails, OwnFailure::FileSyncFailsOnce,
                               OwnFailure::FolderSyncFails, OwnFailure::KilledRemovingTheirs,
                               OwnFailure::KilledRemovingOwn})
      if (!r.flush || !killed(f)) out.push_back({r, f});
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, FamilyOwnFailure, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           const Row& r = info.param;
                           return caseName({r.recording.model.name, "format", std::to_string(r.recording.format),
                                            r.recording.flush ? "flush" : "", nameOf(r.failure)});
                         });

}  // namespace
