#include "recording/vserve.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "entry/sdkframe.h"
#include "keptfile.h"
#include "logkit/logkit.h"
#include "platform/file_use.h"
#include "platform/testkit/hostile_files.h"
#include "platform/text.h"
#include "recordtest.h"
#include "smalldisk.h"

namespace {

using rectest::contents;

int64_t logEvent(int code, uint64_t, int64_t context) {
  reinterpret_cast<rectest::EventLog*>(context)->add(code);
  return 0;
}

class VServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rectest::makeTempDir();
    ASSERT_EQ(server_.StartThread(), 1);
    server_.SetCallback(&logEvent, reinterpret_cast<int64_t>(&events_));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A fake coder of an 8 x 2 frame (24 x 2 bytes).
  void adopt(uint64_t limit = 0x78000000) {
    const tagSIZE size{8, 2};
    ASSERT_EQ(server_.AdoptCoder(std::make_unique<rectest::RecordingCoder>(shared_), &size, limit), 1);
    ASSERT_EQ(server_.GetFrameSize(), 48u);
  }
  std::string file(const char* name) { return (dir_ / name).string(); }
  // A start onto keep whose coder cannot open (and goes on failing to), while
  // another program puts its own file at the name: refused, theirs at the name.
  void startRefusedWhileTheirsTakesTheName(const std::string& keep) {
    shared_.openFails = true;
    shared_.duringOpen = [&] {
      std::ofstream(file("theirs.tmp"), std::ios::binary) << "theirs";
      std::filesystem::rename(file("theirs.tmp"), keep);
    };
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Start(keep.c_str()), 0);
    shared_.duringOpen = nullptr;
  }
  // A recording of one frame onto the path, to its close.
  void recordAFrame(const std::string& path) {
    const size_t closes = closesSoFar();
    server_.SetFileName(path.c_str());
    ASSERT_EQ(server_.Start(path.c_str()), 1);
    push(4);
    server_.Stop(), server_.Finish(0);
    ASSERT_TRUE(events_.waitFor(0, closes + 1));
  }
  // The closes (code 0) told so far.
  size_t closesSoFar() const {
    const auto codes = events_.codes();
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), 0));
  }
  void push(uint8_t mark) {
    std::vector<uint8_t> frame(48, mark);
    ASSERT_EQ(server_.Enqueue(frame.data()), 1);
  }
  std::vector<int32_t> times() {
    std::lock_guard lock(shared_.m);
    return shared_.times;
  }
  // A memory recording whose first frame the coder fails: its second frame
  // stays queued, for a flush.
  void leaveAFrameQueued() {
    const auto codes = events_.codes();
    const size_t closes = static_cast<size_t>(std::count(codes.begin(), codes.end(), 0));
    shared_.failAtFrame = static_cast<uint32_t>(times().size()) + 1;
    server_.SetNoWake(1);
    ASSERT_EQ(server_.Start(file("first.avi").c_str()), 1);
    push(1), push(2);
    server_.Stop(), server_.Finish(0);
    ASSERT_TRUE(events_.waitFor(0, closes + 1));
    ASSERT_EQ(server_.Queue().Queued(), 1u);
    shared_.failAtFrame = 0;
    server_.Coder()->SetErrorCode(0);
    std::filesystem::remove(file("first.avi"));
  }

  std::filesystem::path dir_;
  rectest::RecordingCoder::Shared shared_;
  rectest::EventLog events_;
  CVServe server_;
};

TEST_F(VServeTest, AnOutsideBufferOfTwoFramesGivesTwoSlotsAndAByteLessIsIgnored) {
  adopt();
  std::vector<uint8_t> outside(2 * 48 + 8);
  EXPECT_EQ(server_.SetExternalBuffer(static_cast<uint32_t>(outside.size()), outside.data()), 52u);
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  EXPECT_EQ(server_.Queue().SlotCount(), 2u);
  EXPECT_EQ(server_.GetEnqueueSlot(), outside.data() + 4);
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));

  server_.SetExternalBuffer(static_cast<uint32_t>(outside.size() - 1), outside.data());
  ASSERT_EQ(server_.Start(file("b.avi").c_str()), 1);
  EXPECT_EQ(server_.Queue().SlotCount(), 32u);
  EXPECT_NE(server_.GetEnqueueSlot(), outside.data() + 4);
}

TEST_F(VServeTest, WithAnIntervalFramesAreTimedFromTheStartWhateverTheirStamps) {
  adopt();
  server_.SetInterval(100);
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  for (uint8_t i = 1; i <= 3; ++i) {
    server_.SetFrameTime(5);  // the stamp, ignored with an interval
    uint8_t* slot = server_.GetEnqueueSlot();
    ASSERT_NE(slot, nullptr);
    std::memset(slot, i, 48);
    ASSERT_EQ(server_.Enqueue(slot), 1);
  }
  ASSERT_EQ(server_.Stop(), 1);
  ASSERT_EQ(server_.Finish(0), 1);
  ASSERT_TRUE(events_.waitFor(0));
  const auto t = times();
  ASSERT_EQ(t.size(), 3u);
  const int32_t start = t[0] - 100;
  EXPECT_EQ(t[1], start + 200);
  EXPECT_EQ(t[2], start + 300);
  EXPECT_EQ(shared_.firstBytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(server_.GetState(), CVServe::kIdle);
}

TEST_F(VServeTest, ZeroCopyFramesCarryTheFrameTimeAndOthersTheirCommit) {
  adopt();
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  server_.SetFrameTime(4242);
  uint8_t* slot = server_.GetEnqueueSlot();
  ASSERT_EQ(server_.Enqueue(slot), 1);
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(times(), std::vector<int32_t>{4242});
}

TEST_F(VServeTest, TheTwoHourLimitStopsAtTheFirstFrameBeyondItWithCode1Then0) {
  adopt();
  server_.SetTimeLimit(CVServe::kTimeLimitMs);
  server_.SetInterval(3600000);  // frames at 1, 2 and 3 hours
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  for (uint8_t i = 1; i <= 3; ++i) push(i);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{1, 0}));
  EXPECT_EQ(times().size(), 3u);  // 2 hours exactly is not beyond the limit
  EXPECT_EQ(server_.GetState(), CVServe::kIdle);
}

TEST_F(VServeTest, ACoderFailureStopsTheRecordingAndKeepsTheRestForAFlush) {
  adopt();
  shared_.failAtFrame = 2;
  server_.SetNoWake(1);
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  for (uint8_t i = 1; i <= 5; ++i) push(i);
  ASSERT_EQ(server_.Stop(), 1);
  ASSERT_EQ(server_.Finish(0), 1);
  ASSERT_TRUE(events_.waitFor(0));
  // Stopped by the caller, but its file lacks frames: the coder's failure is said.
  EXPECT_EQ(events_.codes(), (std::vector<int>{4, 0}));
  EXPECT_EQ(times().size(), 2u);
  EXPECT_EQ(server_.Queue().Queued(), 3u);

  // The frames left are written by a flush into a new file, oldest first.
  shared_.failAtFrame = 0;
  server_.Coder()->SetErrorCode(0);
  ASSERT_EQ(server_.Flush(file("b.avi").c_str()), 1);
  ASSERT_TRUE(events_.waitFor(0, 2));
  EXPECT_EQ(shared_.firstBytes, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(server_.Flush(file("c.avi").c_str()), 0);  // nothing left
}

TEST_F(VServeTest, ACoderFailureWhileRecordingGivesCode4Then0) {
  adopt();
  shared_.failAtFrame = 1;
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  push(1);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{4, 0}));
}

TEST_F(VServeTest, AnErrorThatShowsOnlyAtCloseGivesCode4Then0) {
  adopt();
  shared_.closeError = 0x80044000 + 110;
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  push(1);
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{4, 0}));
}

TEST_F(VServeTest, NoWakeKeepsFramesQueuedUntilFinishAndFinishWithDiscardDropsThem) {
  adopt();
  server_.SetNoWake(1);
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  int accepted = 0;
  while (server_.GetEnqueueSlot() != nullptr) accepted += server_.Enqueue(server_.GetEnqueueSlot());
  EXPECT_EQ(accepted, 32);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(times().empty());
  ASSERT_EQ(server_.Stop(), 1);
  EXPECT_EQ(server_.Stop(), 0);  // decided once
  EXPECT_EQ(server_.Finish(1), 1);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_TRUE(times().empty());
  EXPECT_EQ(shared_.closes, 1);
  EXPECT_EQ(server_.Enqueue(server_.GetEnqueueSlot()), 0);  // idle again
}

TEST_F(VServeTest, StopAndFinishOnAnIdleServerChangeNothing) {
  adopt();
  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_EQ(server_.Finish(0), 0);
  EXPECT_EQ(server_.GetState(), CVServe::kIdle);
}

TEST_F(VServeTest, AFileSizeLimitStopsWithCode3AndADiskReserveWithCode2) {
  adopt(10);  // any estimate or written byte passes it
  server_.SetFileName(file("a.avi").c_str());
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  std::ofstream(file("a.avi")) << std::string(64, 'x');
  push(1);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{3, 0}));

  // A reserve that the first written frame reaches overrides the size check.
  rectest::ReserveReachedByTheFirstFrame disk;
  server_.SetDiskReserve(disk.reserve());
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  std::ofstream(file("a.avi")) << std::string(64, 'x');
  push(2);
  ASSERT_TRUE(events_.waitFor(0, 2));
  EXPECT_EQ(events_.codes(), (std::vector<int>{3, 0, 2, 0}));
}

// A start or a flush whose disk cannot keep the reserve free, or cannot take
// a frame and the file's close, is refused before any file is made or
// replaced; one that goes ahead replaces a file of its name.
TEST_F(VServeTest, ARefusedStartOrFlushLeavesAFileOfItsNameAsItWas) {
  adopt();
  const std::string keep = file("keep.avi");
  const std::string kept = "RIFF kept bytes";
  std::ofstream(keep, std::ios::binary) << kept;
  const uint64_t size = 64u << 20;
  const uint64_t full = rectest::SmallDisk::holding(0, 48, 0) + kept.size();
  ULARGE_INTEGER reserve;
  struct Case {
    const char* what;
    uint64_t reserve;  // 0: none
    uint64_t disk;
  };
  const Case cases[] = {
      {"a reserve above the free space", 100u << 20, size},
      {"a reserve of all the free space", size, size},
      {"a disk without room for a frame and the close", 0, full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rectest::SmallDisk disk(dir_, c.disk);
    reserve.QuadPart = c.reserve;
    server_.SetDiskReserve(&reserve);
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Start(keep.c_str()), 0);
    EXPECT_EQ(contents(keep), kept);
    server_.SetFileName(file("new.avi").c_str());
    EXPECT_EQ(server_.Start(file("new.avi").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(file("new.avi")));
  }
  EXPECT_EQ(shared_.opens, 0);

  // Frames that a failed write-out left queued, for a flush.
  reserve.QuadPart = 0;
  server_.SetDiskReserve(&reserve);
  shared_.failAtFrame = 1;
  server_.SetNoWake(1);
  server_.SetFileName(file("first.avi").c_str());
  ASSERT_EQ(server_.Start(file("first.avi").c_str()), 1);
  for (uint8_t i = 1; i <= 3; ++i) push(i);
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
  ASSERT_EQ(server_.Queue().Queued(), 2u);
  shared_.failAtFrame = 0;
  server_.Coder()->SetErrorCode(0);
  std::filesystem::remove(file("first.avi"));
  {
    rectest::SmallDisk disk(dir_, full);
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Flush(keep.c_str()), 0);
    EXPECT_EQ(contents(keep), kept);
  }
  rectest::SmallDisk disk(dir_, size);
  reserve.QuadPart = size;
  server_.SetDiskReserve(&reserve);
  EXPECT_EQ(server_.Flush(keep.c_str()), 0);
  EXPECT_EQ(contents(keep), kept);
  EXPECT_EQ(server_.Queue().Queued(), 2u);

  // A flush that goes ahead replaces the file.
  reserve.QuadPart = 0;
  server_.SetDiskReserve(&reserve);
  shared_.header = "new";
  ASSERT_EQ(server_.Flush(keep.c_str()), 1);
  ASSERT_TRUE(events_.waitFor(0, 2));
  EXPECT_EQ(contents(keep), "new");
  EXPECT_EQ(shared_.firstBytes, (std::vector<uint8_t>{1, 2, 3}));
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename(), "keep.avi") << "a file left behind";
}

// A coder that cannot open its file leaves the file it was to replace as it
// was, whatever it wrote before it failed; one that opens replaces it once
// its first frame is written.
TEST_F(VServeTest, ACoderThatCannotOpenLeavesTheFileItWasToReplace) {
  adopt();
  const std::string keep = file("keep.avi");
  std::ofstream(keep, std::ios::binary) << "kept";
  shared_.header = "partial";
  shared_.openFails = true;
  server_.SetFileName(keep.c_str());
  EXPECT_EQ(server_.Start(keep.c_str()), 0);
  EXPECT_EQ(contents(keep), "kept");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);

  shared_.openFails = false;
  ASSERT_EQ(server_.Start(keep.c_str()), 1);
  EXPECT_EQ(contents(keep), "partial");
  push(1);
  ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == 1; }));
  EXPECT_TRUE(rectest::waitUntil([&] { return rectest::olderFilesBeside(keep).empty(); }))
      << "the replaced file stayed beside the recording";
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
}

// Another program puts its file at the name (a rename over it) while the
// coder opens, and the coder then fails: the other program's file stays as it
// wrote it, and the file the start was to replace waits under its aside name
// until the name is free, when the next start puts it back.
TEST_F(VServeTest, ACoderThatCannotOpenLeavesAFileAnotherProgramPutAtTheName) {
  adopt();
  const std::string keep = file("keep.avi");
  std::ofstream(keep, std::ios::binary) << "kept";
  startRefusedWhileTheirsTakesTheName(keep);
  EXPECT_EQ(contents(keep), "theirs");
  const auto besides = rectest::olderFilesBeside(keep);
  ASSERT_EQ(besides.size(), 1u);
  EXPECT_EQ(contents(besides[0]), "kept");
  EXPECT_TRUE(std::filesystem::exists(rectest::ledgerOf(keep))) << "no ledger notes the file kept beside";

  std::filesystem::remove(keep);
  ULARGE_INTEGER reserve;
  reserve.QuadPart = 100u << 20;  // above the free space: the start is refused, once it has put the file back
  rectest::SmallDisk disk(dir_, 64u << 20);
  server_.SetDiskReserve(&reserve);
  EXPECT_EQ(server_.Start(keep.c_str()), 0);
  EXPECT_EQ(contents(keep), "kept");
  EXPECT_EQ(rectest::namesIn(dir_), std::vector<std::string>{"keep.avi"});
}

// Another program takes the name the moment the server has made its file
// there, before the coder opens on it (a link to a file outside, its own file
// renamed over it), for a start and for a flush: the coder writes nothing
// through the link or into the other file, the start or flush is refused,
// and the other program's entry stays at the name.
TEST_F(VServeTest, ANameTakenAsItIsMadeRefusesTheStartAndTheFlushAndIsNeverWritten) {
  adopt();
  const std::string keep = file("keep.avi"), outside = file("outside.avi"), theirs = file("theirs.tmp");
  for (const bool flush : {false, true}) {
    for (const bool link : {false, true}) {
      SCOPED_TRACE(std::string(flush ? "a flush, " : "a start, ") + (link ? "a link" : "their own file"));
      shared_.header.clear();
      if (flush) leaveAFrameQueued();
      if (HasFatalFailure()) return;
      shared_.header = "written";  // what the coder writes as it opens
      std::filesystem::remove(keep);
      std::ofstream(outside, std::ios::binary) << "outside";
      if (link) {
        std::filesystem::create_symlink(outside, theirs);
      } else {
        std::ofstream(theirs, std::ios::binary) << "theirs";
      }
      CVServe::RunAfterTheNameIsTakenForTests([&] { std::filesystem::rename(theirs, keep); });
      server_.SetFileName(keep.c_str());
      EXPECT_EQ(flush ? server_.Flush(keep.c_str()) : server_.Start(keep.c_str()), 0);
      CVServe::RunAfterTheNameIsTakenForTests(nullptr);
      EXPECT_EQ(std::filesystem::is_symlink(keep), link);
      EXPECT_EQ(contents(keep), link ? "outside" : "theirs") << "the coder wrote into the other program's file";
      EXPECT_EQ(contents(outside), "outside") << "the coder wrote through the link";
      EXPECT_EQ(rectest::namesIn(dir_), (std::vector<std::string>{"keep.avi", "outside.avi"}));
    }
  }
}

// Another program puts at the name of a running recording a link to a file
// far above the file size limit (a rename over the name): the recording's
// size is its own file's, so it goes on without the size notice, its frames
// written, and the link's target keeps its size.
TEST_F(VServeTest, ALinkPutAtTheNameOfARunningRecordingIsNotItsSize) {
  adopt(1u << 20);
  const std::string keep = file("keep.avi"), big = file("big.bin"), link = file("link.tmp");
  std::ofstream(big, std::ios::binary) << "big";
  std::filesystem::resize_file(big, 8u << 20);  // sparse: no room taken
  std::filesystem::create_symlink(big, link);
  server_.SetFileName(keep.c_str());
  ASSERT_EQ(server_.Start(keep.c_str()), 1);
  const size_t written = times().size();
  push(1);
  ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == written + 1; }));
  std::filesystem::rename(link, keep);
  push(2), push(3);
  ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == written + 3; }));
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
  const auto codes = events_.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 3), 0) << "the link's target was taken for the recording's size";
  EXPECT_EQ(std::filesystem::file_size(big), 8u << 20);
  EXPECT_TRUE(std::filesystem::is_symlink(keep));
}

// Another program puts a link at the name of a recording that replaces an
// older file, before its first frame: the recording's file is no longer at
// the name, so the older file is never dropped for it (the link's target
// being on the disk says nothing of the recording's own file), and stays
// aside once the recording is closed, the link at the name.
TEST_F(VServeTest, TheFileReplacedStaysWhenALinkTakesTheNameBeforeTheFirstFrame) {
  adopt();
  const std::string keep = file("keep.avi"), outside = file("outside.avi"), link = file("link.tmp");
  std::ofstream(keep, std::ios::binary) << "kept";
  std::ofstream(outside, std::ios::binary) << "outside";
  std::filesystem::create_symlink(outside, link);
  server_.SetFileName(keep.c_str());
  ASSERT_EQ(server_.Start(keep.c_str()), 1);
  std::filesystem::rename(link, keep);
  const size_t written = times().size();
  push(1);
  ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == written + 1; }));
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_TRUE(std::filesystem::is_symlink(keep));
  EXPECT_EQ(contents(outside), "outside");
  const auto besides = rectest::filesBeside(keep);
  const bool kept =
      std::any_of(besides.begin(), besides.end(), [](const std::string& f) { return contents(f) == "kept"; });
  EXPECT_TRUE(kept) << "the older file went for a recording no longer at its name";
}

// The coder cannot open, and the server removes the file it made at the
// name: another program puts its own file (or a link) at the name right
// after the server found its file there, before the removal. What the other
// program put there stays as it was, and the file the start was to replace
// waits under its aside name until the name is free.
TEST_F(VServeTest, ARemovalLeavesWhatAnotherProgramPutAtTheNameAfterTheLook) {
  adopt();
  const std::string keep = file("keep.avi"), outside = file("outside.avi");
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "their own file");
    for (const auto& name : rectest::namesIn(dir_)) std::filesystem::remove(dir_ / name);
    std::ofstream(keep, std::ios::binary) << "kept";
    std::ofstream(outside, std::ios::binary) << "outside";
    const std::string theirs = file("theirs.tmp");
    if (link) {
      std::filesystem::create_symlink(outside, theirs);
    } else {
      std::ofstream(theirs, std::ios::binary) << "theirs";
    }
    shared_.openFails = true;
    CVServe::RunBeforeARemovalForTests([&] { std::filesystem::rename(theirs, keep); });
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Start(keep.c_str()), 0);
    CVServe::RunBeforeARemovalForTests(nullptr);
    shared_.openFails = false;
    EXPECT_EQ(std::filesystem::is_symlink(keep), link) << "what the other program put at the name is gone";
    EXPECT_EQ(contents(keep), link ? "outside" : "theirs");
    EXPECT_EQ(contents(outside), "outside");
    const auto besides = rectest::olderFilesBeside(keep);
    ASSERT_EQ(besides.size(), 2u);  // the file moved aside, and the other one
    // And the ledger that notes the file kept aside.
    EXPECT_EQ(rectest::namesIn(dir_).size(), 4u) << "a file was left under a removal's name";
  }
}

// A coder that cannot make sure its first frame left its buffers keeps the
// file it replaces moved aside past that frame, until the close: the file
// goes once the recording's file is closed whole, and comes back when the
// close fails.
TEST_F(VServeTest, AFileReplacedByAFrameNotSureToBeInTheFileStaysAsideUntilTheClose) {
  adopt();
  const std::string keep = file("keep.avi");
  shared_.header = "new";
  shared_.flushFails = true;
  const auto names = [&] { return rectest::olderFilesBeside(keep).size() + 1; };
  for (const bool closeFails : {false, true}) {
    SCOPED_TRACE(closeFails ? "the close fails" : "the close succeeds");
    std::ofstream(keep, std::ios::binary) << "kept";
    shared_.closeFails = closeFails;
    const auto closes = events_.codes();
    server_.SetFileName(keep.c_str());
    ASSERT_EQ(server_.Start(keep.c_str()), 1);
    const size_t written = times().size();
    push(1), push(2);
    ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == written + 2; }));
    EXPECT_EQ(names(), 2u) << "the replaced file went before its replacement was sure to hold a frame";
    server_.Stop();
    server_.Finish(0);
    ASSERT_TRUE(events_.waitFor(0, static_cast<size_t>(std::count(closes.begin(), closes.end(), 0)) + 1));
    EXPECT_EQ(rectest::namesIn(dir_), std::vector<std::string>{"keep.avi"});
    EXPECT_EQ(contents(keep), closeFails ? "kept" : "new");
  }
}

// Frames the application was told of that the file does not get: the
// recording ends with the coder's failure (4) before the close (0), also when
// another stop came first, and once only.
TEST_F(VServeTest, AFileThatLacksFramesItTookEndsWithTheCodersFailure) {
  struct Case {
    const char* what;
    uint32_t failAtFrame;
    bool closeFails;
    uint32_t closeError;
    bool memory;  // a memory recording's write-out
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"a write that fails after the stop", 3, false, 0, false, {4, 0}},
      {"a close that fails without an error code", 0, true, 0, false, {4, 0}},
      {"a close that fails after a failed write", 3, true, 0x80044000 + 110, false, {4, 0}},
      {"a write of the memory write-out that fails", 2, false, 0, true, {4, 0}},
      {"a close of the memory write-out that fails", 0, true, 0, true, {4, 0}},
      {"every frame written and closed", 0, false, 0, false, {0}},
  };
  adopt();
  int closes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(shared_.m);
      shared_.times.clear();
      shared_.failAtFrame = c.failAtFrame;
      shared_.closeFails = c.closeFails;
      shared_.closeError = c.closeError;
    }
    server_.Coder()->SetErrorCode(0);
    server_.SetNoWake(c.memory ? 1 : 0);
    const size_t before = events_.codes().size();
    ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
    // Frames 1 and 2 queued, frame 3 taken before a stop and handed over after it.
    push(1);
    push(2);
    ASSERT_EQ(server_.Reserve([] { return true; }), 1);
    const int stopped = server_.Stop();
    server_.CommitReserved([](uint8_t* slot) {
      std::memset(slot, 3, 48);
      return true;
    });
    if (stopped) server_.Finish(0);
    ASSERT_TRUE(events_.waitFor(0, ++closes));
    const auto all = events_.codes();
    EXPECT_EQ(std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.codes);
    // What a flush could still write is not this recording's.
    server_.Queue().Discard();
  }
}

// A file recording ends once the disk has no room for a frame beyond those
// it took; when the disk then takes fewer than it had room for (another
// program wrote to it), the frames left out are said to be lost.
TEST_F(VServeTest, ADiskThatFillsUnderTheTakenFramesEndsWithTheCodersFailure) {
  adopt();
  rectest::SmallDisk disk(dir_, 8u << 20);
  server_.SetFileName(file("a.avi").c_str());
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  push(1);
  ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == 1; }));
  // Another program fills the disk: the next frame finds no room.
  std::ofstream(file("other.bin"), std::ios::binary) << std::string(disk.freeBytes() - 1000, 'o');
  push(2);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{4, 0}));
  EXPECT_EQ(times().size(), 1u);
}

// What the front end readies for a recording is readied once the start can
// no longer fail, and before the first frame can be taken.
TEST_F(VServeTest, AStartReadiesTheRecordingBeforeItTakesFramesAndOnlyWhenItStarts) {
  int readied = 0;
  std::vector<uint8_t> frame(48, 7);
  const auto ready = [&] {
    ++readied;
    EXPECT_EQ(server_.GetState(), CVServe::kIdle);
    EXPECT_EQ(server_.Enqueue(frame.data()), 0) << "a frame was taken before the recording was ready";
    EXPECT_EQ(server_.Reserve([] { return true; }), 0);
  };
  EXPECT_EQ(server_.Start(file("a.avi").c_str(), ready), 0);  // no coder yet
  const tagSIZE none{0, 0};
  ASSERT_EQ(server_.AdoptCoder(std::make_unique<rectest::RecordingCoder>(shared_), &none, 0x78000000), 1);
  EXPECT_EQ(server_.Start(file("a.avi").c_str(), ready), 0);  // no queue for empty frames
  EXPECT_EQ(readied, 0);

  adopt();
  ASSERT_EQ(server_.Start(file("a.avi").c_str(), ready), 1);
  EXPECT_EQ(readied, 1);
  EXPECT_EQ(server_.GetState(), CVServe::kRecording);
  push(1);
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(times().size(), 1u);
}

TEST_F(VServeTest, SetFileNameTakesTheFullPathAndTheStartReplacesAnOldFile) {
  adopt();
  std::ofstream(file("old.avi")) << "old";
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  server_.SetFileName("old.avi");
  EXPECT_EQ(std::string(server_.GetFileName()), file("old.avi"));
  EXPECT_TRUE(std::filesystem::exists(file("old.avi")));
  const int started = server_.Start("old.avi");
  std::filesystem::current_path(cwd);
  ASSERT_EQ(started, 1);
  EXPECT_EQ(contents(file("old.avi")), "");  // the file the recorder made for the coder, which writes nothing
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
}

using rectest::namesIn;

// A recording that ends before its first frame is written replaces nothing:
// the file it moved aside goes back, whatever ended it, and a discard of that
// recording's file leaves it; once a frame is written the recording's own
// file stands, and a discard removes that.
TEST_F(VServeTest, ARecordingThatEndsBeforeItsFirstFramePutsBackTheFileItReplaces) {
  adopt();
  const std::string keep = file("keep.avi");
  struct Case {
    const char* what;
    bool memory;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"a stop that discards", false, [&] { server_.Stop(), server_.Finish(1); }},
      {"a stop before any frame", false, [&] { server_.Stop(), server_.Finish(0); }},
      {"a first frame the coder fails", false,
       [&] {
         shared_.failAtFrame = static_cast<uint32_t>(times().size()) + 1;
         push(1);
       }},
      {"a memory recording discarded with its frames", true,
       [&] {
         push(1), push(2);
         server_.Stop(), server_.Finish(1);
       }},
  };
  size_t closes = 0;
  shared_.header = "partial";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(keep, std::ios::binary) << "kept";
    server_.SetNoWake(c.memory ? 1 : 0);
    server_.SetFileName(keep.c_str());
    ASSERT_EQ(server_.Start(keep.c_str()), 1);
    EXPECT_EQ(contents(keep), "partial");
    c.end();
    ASSERT_TRUE(events_.waitFor(0, ++closes));
    EXPECT_EQ(server_.DiscardFile(), 0) << "the file put back was taken for the recording's";
    EXPECT_EQ(contents(keep), "kept");
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
    shared_.failAtFrame = 0;
    server_.Coder()->SetErrorCode(0);
    server_.Queue().Discard();
  }

  server_.SetNoWake(0);
  ASSERT_EQ(server_.Start(keep.c_str()), 1);
  push(1);
  server_.Stop(), server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0, ++closes));
  EXPECT_EQ(contents(keep), "partial");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
  EXPECT_EQ(server_.DiscardFile(), 1);
  EXPECT_TRUE(namesIn(dir_).empty());
}

// On a disk that has room for a frame and the close only when the file of
// the name is gone, the start and the flush are refused as on a full disk,
// whatever the file (one nothing else holds, one held open by another
// process, one another name holds too, a link to one), and leave it as it
// was: a file is never removed to make room for a frame not yet on the disk.
// With that room beside it, the flush replaces the file.
TEST_F(VServeTest, AFileOfTheNameIsNeverTheRoomForTheFirstFrame) {
  adopt();
  const std::string keep = file("keep.avi");
  const std::filesystem::path outside = dir_.string() + "-outside";
  std::filesystem::create_directories(outside);
  const std::string kept(6u << 20, 'k');
  const auto writeKept = [&](const std::string& path) { std::ofstream(path, std::ios::binary) << kept; };
  std::optional<rectest::SmallDisk> disk;
  // What the folder holds, and room for the ledger, the close and a frame
  // less shortBy bytes (more when below 0).
  const auto fillDisk = [&](int64_t shortBy) {
    disk.reset();
    disk.emplace(dir_, rectest::folderBytes(dir_) + rectest::roomToReplaceWith(48) - uint64_t(shortBy));
  };
  leaveAFrameQueued();
  if (HasFatalFailure()) return;

  struct Case {
    const char* what;
    std::function<std::shared_ptr<void>()> arrange;  // what the case holds until its checks are done
  };
  const Case cases[] = {
      {"a file nothing else holds",
       [&]() -> std::shared_ptr<void> {
         writeKept(keep);
         return nullptr;
       }},
      {"held open by another process",
       [&]() -> std::shared_ptr<void> {
         writeKept(keep);
         auto holder = std::make_shared<rectest::FileHolder>(keep);
         EXPECT_TRUE(holder->held());
         return holder;
       }},
      {"a file another name holds too",
       [&]() -> std::shared_ptr<void> {
         writeKept((outside / "other name").string());
         std::filesystem::create_hard_link(outside / "other name", keep);
         return nullptr;
       }},
      {"a link to a file",
       [&]() -> std::shared_ptr<void> {
         writeKept((outside / "target.avi").string());
         std::filesystem::create_symlink(outside / "target.avi", keep);
         return nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(keep);
    const auto held = c.arrange();
    const bool link = std::filesystem::is_symlink(keep);
    fillDisk(1);
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Start(keep.c_str()), 0);
    EXPECT_EQ(server_.Flush(keep.c_str()), 0);
    EXPECT_EQ(std::filesystem::is_symlink(keep), link);
    EXPECT_TRUE(contents(keep) == kept) << "the refused start or flush changed the file";
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
  }
  EXPECT_EQ(shared_.opens, 1);

  // Room for the new file's first block besides.
  std::filesystem::remove(keep);
  writeKept(keep);
  fillDisk(-4096);
  shared_.header = "new";
  server_.SetFileName(keep.c_str());
  ASSERT_EQ(server_.Flush(keep.c_str()), 1);
  ASSERT_TRUE(events_.waitFor(0, 2));
  EXPECT_EQ(times().size(), 2u) << "the frame found no room";
  EXPECT_TRUE(contents(keep) == "new") << "the file was not replaced";
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
  disk.reset();
  std::filesystem::remove_all(outside);
}

// Another program takes the disk's room between a start and its first
// frame: the frame is not written, the recording ends as on a full disk
// with the coder's failure (the frame was taken), and the file it was to
// replace is back at its name as it was, not removed to make the room.
TEST_F(VServeTest, AFirstFrameWhoseRoomAnotherProgramTookLeavesTheFileItWasToReplace) {
  adopt();
  const std::string keep = file("keep.avi");
  const std::string kept(6u << 20, 'k');
  std::ofstream(keep, std::ios::binary) << kept;
  std::optional<rectest::SmallDisk> disk;
  disk.emplace(dir_, rectest::folderBytes(dir_) + rectest::roomToReplaceWith(48));
  shared_.header = "new";
  server_.SetFileName(keep.c_str());
  ASSERT_EQ(server_.Start(keep.c_str()), 1);
  // The other program's file, beside the movies: it takes all the room there is.
  const std::filesystem::path filler = dir_ / "other program";
  {
    std::ofstream out(filler, std::ios::binary);
    out << std::string(CVServe::kCloseReserveBytes + 4096, 'o');
  }
  CVServe::RunAfterReplacedGoesForTests([&] {
    // Whatever the file frees goes to the other program too.
    std::ofstream(filler, std::ios::binary | std::ios::app) << kept;
  });
  push(1);
  ASSERT_TRUE(events_.waitFor(0));
  CVServe::RunAfterReplacedGoesForTests(nullptr);
  const auto codes = events_.codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), 4), codes.end()) << "the frame taken and lost was not said";
  EXPECT_TRUE(times().empty()) << "the frame was written without room";
  EXPECT_TRUE(contents(keep) == kept) << "the file to replace is gone: " << contents(keep).size() << " bytes";
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"keep.avi", "other program"}));
}

// Where a process is killed in a recording onto the name of an older file
// (or, for a discard, of none).
enum class KilledAt {
  TheMoveAside,        // the older file moved aside, nothing at the name yet
  TheMaking,           // the recorder's file made at the name, not yet noted
  TheCodersOpen,       // the file noted, the coder opening on it
  TheFirstFrame,       // the first frame handed to the coder, not yet in the file
  TheOlderFilesGoing,  // the first frame on the disk, the older file moved to its removal name
  TheOlderFileGone,    // right after the older file went
  AFrameNotSure,       // a later frame, the folder's entries never synced: the older file kept beside
  AnEndWithoutFrames,  // a recording stopped before any frame, its file moved to its removal name
  ADiscard,            // a closed recording onto a free name discarded, its file moved to its removal name
};

struct KillRow {
  const char* name;
  KilledAt at;
  bool flushAfter;  // the next flush onto the name settles it, not the next start
};

class VServeKilled : public VServeTest, public ::testing::WithParamInterface<KillRow> {};

// A process killed at any step of a recording onto the name leaves only what
// the name's ledger notes, and the next start or flush onto the name (refused
// here by a reserve above the free space) settles it from the ledger alone,
// without a look at the folder: the older file back at its name, alone, when
// the recording's movie held no frame; the movie at its name, alone, once
// the older file had gone; the movie at its name and the older file beside
// it, told in the log, when the movie was not sure on the disk, until the next
// recording onto the name, which is alone after it; nothing of a discarded
// movie.
TEST_P(VServeKilled, TheNextStartOrFlushSettlesWhatTheLedgerNotes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const KillRow& row = GetParam();
  adopt();
  constexpr const char* kShared = "QZ_VSERVE_KILL_DIR";
  const bool first = std::getenv(kShared) == nullptr;
  if (first) ::setenv(kShared, dir_.c_str(), 1);
  const std::filesystem::path folder = std::getenv(kShared);
  const std::string keep = (folder / "keep.avi").string();
  const bool older = row.at != KilledAt::ADiscard;
  if (first && older) std::ofstream(keep, std::ios::binary) << "kept";
  shared_.header = "new";
  // In the child: the recording, killed where the row says.
  const auto recordUntilKilled = [&] {
    ::alarm(60);  // never a hang
    const auto kill = [] { std::raise(SIGKILL); };
    switch (row.at) {
      case KilledAt::TheMoveAside: CVServe::RunBeforeTheNameIsTakenForTests(kill); break;
      case KilledAt::TheMaking: CVServe::RunAfterTheNameIsTakenForTests(kill); break;
      case KilledAt::TheCodersOpen: shared_.duringOpen = kill; break;
      case KilledAt::TheFirstFrame:
        shared_.atFrame = [&](size_t n) {
          if (n == 1) kill();
        };
        break;
      case KilledAt::TheOlderFilesGoing: CVServe::RunAfterARemovalMovesForTests(kill); break;
      case KilledAt::TheOlderFileGone: CVServe::RunAfterReplacedGoesForTests(kill); break;
      case KilledAt::AFrameNotSure:
        platform::setSyncFaultForTests(folder, platform::SyncFault::FileSystemSyncFails);
        shared_.atFrame = [&](size_t n) {
          if (n == 2) kill();
        };
        break;
      case KilledAt::AnEndWithoutFrames:
      case KilledAt::ADiscard: break;
    }
    server_.SetFileName(keep.c_str());
    if (server_.Start(keep.c_str()) != 1) std::_Exit(4);
    if (row.at == KilledAt::AnEndWithoutFrames) {
      CVServe::RunAfterARemovalMovesForTests(kill);
      server_.Stop(), server_.Finish(0);
    } else {
      push(1), push(2), push(3);
    }
    if (row.at == KilledAt::ADiscard) {
      server_.Stop(), server_.Finish(0);
      if (!events_.waitFor(0)) std::_Exit(5);
      CVServe::RunAfterARemovalMovesForTests(kill);
      server_.DiscardFile();
    }
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::_Exit(6);
  };
  EXPECT_EXIT(recordUntilKilled(), ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv(kShared);
  EXPECT_TRUE(std::filesystem::exists(rectest::ledgerOf(keep))) << "the killed recording left no ledger";

  g_OutputLog = 1;
  logkit::startCapture();
  ULARGE_INTEGER reserve;
  reserve.QuadPart = 100u << 20;  // above the free space: refused once the name is settled
  {
    rectest::SmallDisk disk(folder, 64u << 20);
    if (row.flushAfter) {
      leaveAFrameQueued();
      if (HasFatalFailure()) return;
    }
    server_.SetDiskReserve(&reserve);
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(row.flushAfter ? server_.Flush(keep.c_str()) : server_.Start(keep.c_str()), 0);
  }
  const auto lines = logkit::captured();
  g_OutputLog = 0;
  switch (row.at) {
    case KilledAt::TheOlderFilesGoing:
    case KilledAt::TheOlderFileGone:
      EXPECT_EQ(contents(keep), "new");
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{"keep.avi"});
      break;
    case KilledAt::AFrameNotSure: {
      EXPECT_EQ(contents(keep), "new") << "the movie of frames was removed for the older file";
      const auto besides = rectest::olderFilesBeside(keep);
      ASSERT_EQ(besides.size(), 1u);
      EXPECT_EQ(contents(besides[0]), "kept");
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const logkit::Record& r) {
                                return r.channel == "debug" &&
                                       platform::wideToUtf8(r.text)->find(besides[0]) != std::string::npos;
                              }))
          << besides[0] << " stays beside the movie, untold";
      // The next recording onto the name is the older file's way out.
      ULARGE_INTEGER none{};
      server_.SetDiskReserve(&none);
      server_.SetNoWake(0);
      recordAFrame(keep);
      if (HasFatalFailure()) return;
      EXPECT_EQ(contents(keep), "new");
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{"keep.avi"});
      break;
    }
    case KilledAt::ADiscard:
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{}) << "the discarded movie was kept";
      break;
    default:
      EXPECT_EQ(contents(keep), "kept") << "the older file is not back";
      EXPECT_EQ(namesIn(folder), std::vector<std::string>{"keep.avi"});
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStep, VServeKilled,
                         ::testing::Values(KillRow{"TheMoveAside", KilledAt::TheMoveAside, false},
                                           KillRow{"TheMoveAsideThenAFlush", KilledAt::TheMoveAside, true},
                                           KillRow{"TheMaking", KilledAt::TheMaking, false},
                                           KillRow{"TheCodersOpen", KilledAt::TheCodersOpen, false},
                                           KillRow{"TheFirstFrame", KilledAt::TheFirstFrame, false},
                                           KillRow{"TheOlderFilesGoing", KilledAt::TheOlderFilesGoing, false},
                                           KillRow{"TheOlderFileGone", KilledAt::TheOlderFileGone, false},
                                           KillRow{"AFrameNotSure", KilledAt::AFrameNotSure, false},
                                           KillRow{"AFrameNotSureThenAFlush", KilledAt::AFrameNotSure, true},
                                           KillRow{"AnEndWithoutFrames", KilledAt::AnEndWithoutFrames, false},
                                           KillRow{"ADiscard", KilledAt::ADiscard, false},
                                           KillRow{"ADiscardThenAFlush", KilledAt::ADiscard, true}),
                         [](const ::testing::TestParamInfo<KillRow>& info) { return std::string(info.param.name); });

// Files of the user's own under names of the recorder's shapes, beside the
// name or beside another one (an older file's aside name of its own serial,
// a removal name of its own serial, of another serial, of a file moved
// aside), are never the recorder's: starts and flushes refused or made, and
// recordings onto the name, leave each one where it is, byte for byte.
TEST_F(VServeTest, FilesOfTheRecordersNamesThatItDidNotMakeAreNeverTouched) {
  adopt();
  const std::string keep = file("keep.avi");
  const auto serialOf = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return std::to_string(st.st_ino);
  };
  // A file of the user's moved to a name of the prefix and its own serial (or of `serial`).
  const auto leave = [&](const std::string& prefix, const std::string& serial = {}) {
    const std::string made = file("made.tmp");
    std::ofstream(made, std::ios::binary) << "the user's own";
    const std::string left = prefix + (serial.empty() ? serialOf(made) : serial);
    std::filesystem::rename(made, left);
    std::ofstream(left, std::ios::binary | std::ios::app) << " " << left;
    return left;
  };
  std::vector<std::string> theirs = {
      leave(keep + ".replaced-"),
      leave(keep + ".removing-"),
      leave(keep + ".removing-", "12345"),
      leave(keep + ".replaced-1.removing-"),
      leave(keep + ".replaced-1.removing-", "1"),
      leave(file("other.avi") + ".removing-"),
  };
  std::vector<std::string> bytes;
  for (const std::string& f : theirs) bytes.push_back(contents(f));
  const auto untouched = [&] {
    for (size_t i = 0; i < theirs.size(); ++i)
      if (contents(theirs[i]) != bytes[i]) return ::testing::AssertionFailure() << theirs[i] << " was taken";
    return ::testing::AssertionSuccess();
  };
  ULARGE_INTEGER reserve;
  rectest::SmallDisk disk(dir_, 64u << 20);
  for (const std::string atTheName : {"", "RIFF\x04\0\0\0kept", "none"}) {
    SCOPED_TRACE(atTheName.empty()     ? "an empty file at the name"
                 : atTheName == "none" ? "a free name"
                                       : "an older file");
    std::filesystem::remove(keep);
    if (atTheName != "none") std::ofstream(keep, std::ios::binary) << atTheName;
    reserve.QuadPart = 100u << 20;
    server_.SetDiskReserve(&reserve);
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Start(keep.c_str()), 0);
    EXPECT_TRUE(untouched());
    EXPECT_EQ(std::filesystem::exists(keep), atTheName != "none");
    if (atTheName != "none") {
      EXPECT_EQ(contents(keep), atTheName);
    }
    reserve.QuadPart = 0;
    server_.SetDiskReserve(&reserve);
    leaveAFrameQueued();
    if (HasFatalFailure()) return;
    reserve.QuadPart = 100u << 20;
    server_.SetDiskReserve(&reserve);
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Flush(keep.c_str()), 0);
    EXPECT_TRUE(untouched());
    reserve.QuadPart = 0;
    server_.SetDiskReserve(&reserve);
    shared_.header = "new";
    const size_t closes = closesSoFar();
    ASSERT_EQ(server_.Flush(keep.c_str()), 1);
    ASSERT_TRUE(events_.waitFor(0, closes + 1));
    server_.SetNoWake(0);
    ASSERT_EQ(server_.Start(keep.c_str()), 1);
    push(1);
    server_.Stop(), server_.Finish(0);
    ASSERT_TRUE(events_.waitFor(0, closes + 2));
    shared_.header.clear();
    EXPECT_EQ(contents(keep), "new");
    EXPECT_TRUE(untouched());
    std::vector<std::string> names = {"keep.avi"};
    for (const std::string& f : theirs) names.push_back(std::filesystem::path(f).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(namesIn(dir_), names);
  }
}

// Two recordings onto one name at once: the second is refused while the
// first runs (its ledger held), and the first's movie and the older file it
// replaces fare as if it were alone; once the first has closed, a recording
// onto the name starts again.
TEST_F(VServeTest, ASecondRecordingOntoANameThatIsBeingRecordedIsRefused) {
  adopt();
  const std::string keep = file("keep.avi");
  rectest::RecordingCoder::Shared other;
  CVServe second;
  ASSERT_EQ(second.StartThread(), 1);
  const tagSIZE size{8, 2};
  ASSERT_EQ(second.AdoptCoder(std::make_unique<rectest::RecordingCoder>(other), &size, 0x78000000), 1);
  for (const bool older : {true, false}) {
    SCOPED_TRACE(older ? "onto an older file" : "onto a free name");
    for (const auto& name : namesIn(dir_)) std::filesystem::remove(dir_ / name);
    if (older) std::ofstream(keep, std::ios::binary) << "kept";
    const size_t closes = closesSoFar();
    const int opens = other.opens;
    shared_.header = "first";
    other.header = "second";
    server_.SetFileName(keep.c_str());
    ASSERT_EQ(server_.Start(keep.c_str()), 1);
    second.SetFileName(keep.c_str());
    EXPECT_EQ(second.Start(keep.c_str()), 0) << "a second recording took the name of a running one";
    EXPECT_EQ(second.Flush(keep.c_str()), 0);
    push(1), push(2);
    server_.Stop(), server_.Finish(0);
    ASSERT_TRUE(events_.waitFor(0, closes + 1));
    EXPECT_EQ(contents(keep), "first");
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
    EXPECT_EQ(other.opens, opens);
    ASSERT_EQ(second.Start(keep.c_str()), 1);
    second.Stop(), second.Finish(0);
    ASSERT_TRUE(rectest::waitUntil([&] { return second.GetState() == CVServe::kIdle; }));
    EXPECT_EQ(contents(keep), "first") << "a recording without frames replaced the movie";
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
  }
}

// A ledger that cannot be had (a folder at its name, another user's file
// there, a link): the start and the flush onto the name are refused, with
// nothing made, moved or written, and what is at the ledger's name stays.
TEST_F(VServeTest, ANameWhoseLedgerCannotBeHadIsRefusedAndLeftAsItIs) {
  adopt();
  const std::string keep = file("keep.avi"), ledger = rectest::ledgerOf(keep), outside = file("outside");
  shared_.header = "written";
  struct Case {
    const char* what;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"a folder", [&] { std::filesystem::create_directory(ledger); }},
      {"another user's file",
       [&] {
         std::ofstream(ledger, std::ios::binary) << "theirs";
         ASSERT_EQ(::chown(ledger.c_str(), 12345, 12345), 0);
       }},
      {"a link to the user's own file",
       [&] {
         std::ofstream(outside, std::ios::binary) << "outside";
         std::filesystem::create_symlink(outside, ledger);
       }},
  };
  leaveAFrameQueued();
  if (HasFatalFailure()) return;
  const int opens = shared_.opens;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : namesIn(dir_)) std::filesystem::remove_all(dir_ / name);
    std::ofstream(keep, std::ios::binary) << "kept";
    c.arrange();
    if (HasFatalFailure()) return;
    const auto before = namesIn(dir_);
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Start(keep.c_str()), 0);
    EXPECT_EQ(server_.Flush(keep.c_str()), 0);
    EXPECT_EQ(contents(keep), "kept");
    EXPECT_EQ(namesIn(dir_), before);
    EXPECT_EQ(shared_.opens, opens);
  }
  EXPECT_EQ(contents(outside), "outside");

  // A ledger the disk takes no byte of (a file-size limit of nothing, as a
  // full disk): the start onto the older file is refused before it is moved.
  for (const auto& name : namesIn(dir_)) std::filesystem::remove_all(dir_ / name);
  std::ofstream(keep, std::ios::binary) << "kept";
  {
    rectest::NoFileTakesBytes capped;
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(server_.Start(keep.c_str()), 0);
  }
  EXPECT_EQ(contents(keep), "kept");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
  EXPECT_EQ(shared_.opens, opens);
}

// A whole movie onto the name in a folder whose sync cannot be made sure of
// (one that cannot be opened on a file system whose own sync fails, a sync
// that fails) stays at the name, and the file it replaces stays beside it
// under its aside name, noted in the name's ledger (in a folder that cannot
// be opened alone, the file system's sync makes the movie sure and the file
// goes at once); a failed sync ends the recording with the coder's failure (4)
// before the close (0). A discard of that movie puts the older file back at
// its name; a later recording onto the name, in the folder synced again,
// replaces the movie, and the older file goes with its ledger. A server
// destroyed while it records there leaves its movie and the older file
// beside it too.
TEST_F(VServeTest, AMovieWhoseDiskIsNotSureKeepsTheFileItReplacesBesideIt) {
  adopt();
  const std::string keep = file("keep.avi");
  shared_.header = "new";
  struct Row {
    const char* what;
    platform::SyncFault fault;
    int times;
    bool failure;  // the coder's failure is reported
    bool kept;     // the file it replaces is kept beside the movie
  };
  const Row rows[] = {
      {"a folder that cannot be opened", platform::SyncFault::FolderOpenRefused, -1, false, false},
      {"a folder that cannot be opened on a file system whose sync fails", platform::SyncFault::FileSystemSyncFails, -1,
       false, true},
      {"a folder whose sync fails", platform::SyncFault::FolderSyncFails, -1, true, true},
      {"a file whose sync fails", platform::SyncFault::FileSyncFails, -1, true, true},
      {"a file whose first sync fails", platform::SyncFault::FileSyncFails, 1, true, true},
  };
  for (const Row& row : rows) {
    for (const bool discard : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (discard ? ", discarded" : ""));
      for (const auto& name : namesIn(dir_)) std::filesystem::remove(dir_ / name);
      std::ofstream(keep, std::ios::binary) << "kept";
      const auto before = events_.codes();
      platform::setSyncFaultForTests(dir_, row.fault, row.times);
      server_.SetFileName(keep.c_str());
      ASSERT_EQ(server_.Start(keep.c_str()), 1);
      const size_t written = times().size();
      push(1), push(2);
      ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == written + 2; }));
      server_.Stop();
      server_.Finish(0);
      ASSERT_TRUE(events_.waitFor(0, static_cast<size_t>(std::count(before.begin(), before.end(), 0)) + 1));
      platform::setSyncFaultForTests(dir_, platform::SyncFault::None);
      auto codes = events_.codes();
      codes.erase(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(before.size()));
      EXPECT_EQ(codes, row.failure ? std::vector<int>({4, 0}) : std::vector<int>({0}));
      EXPECT_EQ(contents(keep), "new");
      if (!row.kept) {
        EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"}) << "the sure movie left the older file";
        if (discard) {
          EXPECT_EQ(server_.DiscardFile(), 1);
          EXPECT_EQ(namesIn(dir_), std::vector<std::string>{});
        }
        continue;
      }
      const auto besides = rectest::olderFilesBeside(keep);
      ASSERT_EQ(besides.size(), 1u);
      EXPECT_EQ(contents(besides[0]), "kept");
      EXPECT_TRUE(std::filesystem::exists(rectest::ledgerOf(keep))) << "no ledger notes the file kept beside";
      if (discard) {
        EXPECT_EQ(server_.DiscardFile(), 1);
        EXPECT_EQ(contents(keep), "kept") << "the older file did not take its name back";
        EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
        continue;
      }
      // The next recording replaces the movie, and the file kept beside it goes.
      std::ofstream(keep, std::ios::binary | std::ios::app) << " movie";
      ASSERT_EQ(server_.Start(keep.c_str()), 1);
      push(3);
      ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == written + 3; }));
      server_.Stop();
      server_.Finish(0);
      ASSERT_TRUE(events_.waitFor(0, static_cast<size_t>(std::count(before.begin(), before.end(), 0)) + 2));
      EXPECT_EQ(contents(keep), "new");
      EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
    }
  }

  // Destroyed while it records, in a folder that cannot be opened on a file system whose sync fails.
  for (const auto& name : namesIn(dir_)) std::filesystem::remove(dir_ / name);
  std::ofstream(keep, std::ios::binary) << "kept";
  {
    CVServe server;
    ASSERT_EQ(server.StartThread(), 1);
    const tagSIZE size{8, 2};
    ASSERT_EQ(server.AdoptCoder(std::make_unique<rectest::RecordingCoder>(shared_), &size, 0x78000000), 1);
    platform::setSyncFaultForTests(dir_, platform::SyncFault::FileSystemSyncFails);
    server.SetFileName(keep.c_str());
    ASSERT_EQ(server.Start(keep.c_str()), 1);
    const size_t written = times().size();
    std::vector<uint8_t> frame(48, 7);
    ASSERT_EQ(server.Enqueue(frame.data()), 1);
    ASSERT_TRUE(rectest::waitUntil([&] { return times().size() == written + 1; }));
  }
  platform::setSyncFaultForTests(dir_, platform::SyncFault::None);
  EXPECT_EQ(contents(keep), "new");
  const auto besides = rectest::olderFilesBeside(keep);
  ASSERT_EQ(besides.size(), 1u);
  EXPECT_EQ(contents(besides[0]), "kept");
  // Its ledger is left for the next recording onto the name, which the older file goes with.
  recordAFrame(keep);
  if (HasFatalFailure()) return;
  EXPECT_EQ(contents(keep), "new");
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
}

// A name that holds a FIFO, a device, a folder or a link to one is no movie
// file: the start and the flush are refused at once and nothing is made,
// moved or written.
TEST_F(VServeTest, ANameThatHoldsNoRegularFileIsRefusedAtOnce) {
  adopt();
  shared_.header = "written";  // the coder writes to its path as it opens
  const std::string fifo = file("fifo.avi"), folder = file("folder.avi"), link = file("link.avi");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(fifo, link);
  leaveAFrameQueued();
  if (HasFatalFailure()) return;
  const int opens = shared_.opens;
  for (const std::string& name : {fifo, folder, link, std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    server_.SetFileName(name.c_str());
    // A writer blocked on the FIFO is let go by a reader, so that a failure never hangs.
    int start = -1, flush = -1;
    EXPECT_TRUE(platform::testkit::answersWithin(std::chrono::seconds(5), fifo,
                                                 [&] { start = server_.Start(name.c_str()); }))
        << "the start waited for a reader";
    EXPECT_EQ(start, 0);
    EXPECT_TRUE(platform::testkit::answersWithin(std::chrono::seconds(5), fifo,
                                                 [&] { flush = server_.Flush(name.c_str()); }))
        << "the flush waited for a reader";
    EXPECT_EQ(flush, 0);
  }
  EXPECT_EQ(shared_.opens, opens);
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"fifo.avi", "folder.avi", "link.avi"}));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(VServe, MPG1AndUnknownCodesHaveNoCoder) {
  CVServe server;
  const tagSIZE size{8, 8};
  EXPECT_EQ(server.CreateCoder(kFormatMPG1, &size), 0);
  EXPECT_EQ(server.CreateCoder(0x12345678, &size), 0);
  EXPECT_EQ(server.Coder(), nullptr);
  EXPECT_EQ(server.Start("x.avi"), 0);
}

TEST(VServe, DestroyingARecordingServerEndsItsThreadFirst) {
  rectest::RecordingCoder::Shared shared;
  {
    CVServe server;
    ASSERT_EQ(server.StartThread(), 1);
    EXPECT_EQ(server.StartThread(), 0);
    const tagSIZE size{8, 2};
    server.AdoptCoder(std::make_unique<rectest::RecordingCoder>(shared), &size, 0x78000000);
    ASSERT_EQ(server.Start("/nonexistent-dir-for-qz/a.avi"), 1);
    for (int i = 0; i < 20; ++i) server.Enqueue(server.GetEnqueueSlot());
  }
  std::lock_guard lock(shared.m);
  EXPECT_LE(shared.times.size(), 20u);
}

}  // namespace

// A ledger that an earlier version of the recorder left (its first version,
// without the movie's state) is still read and settled: the older file it
// notes aside goes back to its free name at the next start (refused here by
// a reserve above the free space), and nothing is left beside it.
TEST_F(VServeTest, ALedgerOfTheFirstVersionIsStillSettled) {
  adopt();
  const std::string keep = file("keep.avi");
  std::ofstream(keep, std::ios::binary) << "kept";
  struct stat st {};
  ASSERT_EQ(::lstat(keep.c_str(), &st), 0);
  const std::string aside = keep + ".replaced-" + std::to_string(st.st_ino);
  std::filesystem::rename(keep, aside);
  char ledger[192];
  std::snprintf(ledger, sizeof ledger,
                "qz-ledger 1\nolder a %020llu %020llu %010u\nmovie - %020d %020d %010d %020d\nend\n",
                static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                static_cast<unsigned>(st.st_uid), 0, 0, 0, 0);
  std::ofstream(rectest::ledgerOf(keep), std::ios::binary) << ledger;
  ULARGE_INTEGER reserve;
  reserve.QuadPart = 100u << 20;
  rectest::SmallDisk disk(dir_, 64u << 20);
  server_.SetDiskReserve(&reserve);
  server_.SetFileName(keep.c_str());
  EXPECT_EQ(server_.Start(keep.c_str()), 0);
  EXPECT_EQ(contents(keep), "kept") << "the older file the ledger notes is not back";
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"keep.avi"});
}

namespace {

// How the older file of the name comes to be kept beside a file at the name
// that the recorder cannot take for its own.
enum class KeptBeside {
  AnotherProgramsFile,  // another program's file put at the name while the coder opened, and the open failed
  FirstVersionLedger,   // a ledger of the first version noting a movie made, no frame in it
  KilledAtTheFirstFrame,  // a process killed as its first frame's bytes reached the movie, before their note
};

// A recording onto keep whose process is killed within its first frame's
// write: the frame's bytes in the movie, not yet noted.
[[noreturn]] void recordUntilKilledAtTheFirstFrame(const std::string& keep) {
  ::alarm(60);
  rectest::RecordingCoder::Shared shared;
  shared.header = "RIFF header";
  shared.atFrame = [&](size_t) {
    std::ofstream(keep, std::ios::binary | std::ios::app) << std::string(24, 'f');
    std::raise(SIGKILL);
  };
  CVServe server;
  const tagSIZE size{8, 2};
  if (server.StartThread() != 1 ||
      server.AdoptCoder(std::make_unique<rectest::RecordingCoder>(shared), &size, 0x78000000) != 1)
    std::_Exit(3);
  server.SetFileName(keep.c_str());
  if (server.Start(keep.c_str()) != 1) std::_Exit(4);
  std::vector<uint8_t> frame(48, 1);
  server.Enqueue(frame.data());
  std::this_thread::sleep_for(std::chrono::seconds(30));
  std::_Exit(5);
}

class VServeKeptBeside : public VServeTest, public ::testing::WithParamInterface<KeptBeside> {
 protected:
  // The older file "kept" is beside the name, which holds another file.
  void keepBeside(const std::string& keep) {
    std::ofstream(keep, std::ios::binary) << "kept";
    switch (GetParam()) {
      case KeptBeside::AnotherProgramsFile:
        startRefusedWhileTheirsTakesTheName(keep);
        shared_.openFails = false;
        break;
      case KeptBeside::FirstVersionLedger: {
        struct stat st {};
        ASSERT_EQ(::lstat(keep.c_str(), &st), 0);
        std::filesystem::rename(keep, keep + ".replaced-" + std::to_string(st.st_ino));
        std::ofstream(keep, std::ios::binary) << "RIFF header";
        struct stat movie {};
        ASSERT_EQ(::lstat(keep.c_str(), &movie), 0);
        char ledger[192];
        std::snprintf(ledger, sizeof ledger,
                      "qz-ledger 1\nolder a %020llu %020llu %010u\nmovie m %020llu %020llu %010u %020d\nend\n",
                      static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned long long>(movie.st_dev),
                      static_cast<unsigned long long>(movie.st_ino), static_cast<unsigned>(movie.st_uid), 0);
        std::ofstream(rectest::ledgerOf(keep), std::ios::binary) << ledger;
        break;
      }
      case KeptBeside::KilledAtTheFirstFrame: {
        // The disk as a coder leaves it when killed within its first frame's write.
        EXPECT_EXIT(recordUntilKilledAtTheFirstFrame(keep), ::testing::KilledBySignal(SIGKILL), "");
        break;
      }
    }
  }
};

// The older file kept beside the name outlives every start that replaces
// nothing: one refused by the reserve, one whose coder cannot open.
TEST_P(VServeKeptBeside, AStartThatReplacesNothingKeepsTheOlderFile) {
  adopt();
  const std::string keep = file("keep.avi");
  keepBeside(keep);
  if (HasFatalFailure()) return;
  const std::string atTheName = contents(keep);
  ASSERT_NE(atTheName, "kept");
  ASSERT_EQ(rectest::olderFilesBeside(keep).size(), 1u) << "no older file beside the name";
  const auto olderSomewhere = [&] {
    if (contents(keep) == "kept") return true;
    for (const auto& f : rectest::olderFilesBeside(keep))
      if (contents(f) == "kept") return true;
    return false;
  };
  {
    ULARGE_INTEGER reserve;
    reserve.QuadPart = 100u << 20;
    rectest::SmallDisk disk(dir_, 64u << 20);
    server_.SetDiskReserve(&reserve);
    server_.SetFileName(keep.c_str());
    EXPECT_EQ(server_.Start(keep.c_str()), 0);
    server_.SetDiskReserve(nullptr);
  }
  EXPECT_TRUE(olderSomewhere()) << "a start refused by the reserve lost the older file";

  shared_.openFails = true;
  server_.SetFileName(keep.c_str());
  EXPECT_EQ(server_.Start(keep.c_str()), 0);
  shared_.openFails = false;
  EXPECT_TRUE(olderSomewhere()) << "a start whose coder could not open lost the older file";
  EXPECT_EQ(contents(keep), atTheName) << "the file at the name changed";
}

INSTANTIATE_TEST_SUITE_P(EveryWay, VServeKeptBeside,
                         ::testing::Values(KeptBeside::AnotherProgramsFile, KeptBeside::FirstVersionLedger,
                                           KeptBeside::KilledAtTheFirstFrame),
                         [](const ::testing::TestParamInfo<KeptBeside>& info) {
                           switch (info.param) {
                             case KeptBeside::AnotherProgramsFile: return "AnotherProgramsFile";
                             case KeptBeside::FirstVersionLedger: return "FirstVersionLedger";
                             case KeptBeside::KilledAtTheFirstFrame: return "KilledAtTheFirstFrame";
                           }
                           return "Unknown";
                         });

// A start refused at its coder's open while the movie cannot be read back
// (no descriptor to spare): the name keeps its file, and nothing is left beside it.
TEST_F(VServeTest, AStartRefusedWhileTheMovieCannotBeReadLeavesTheNameAsItWas) {
  adopt();
  const std::string keep = file("keep.avi");
  std::ofstream(keep, std::ios::binary) << "kept";
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  shared_.header = "partial";
  shared_.openFails = true;
  shared_.duringOpen = [&] {
    // No descriptor above the lowest free one: no file can be opened now.
    const int probe = ::dup(0);
    ASSERT_GE(probe, 0);
    ::close(probe);
    const rlimit none{static_cast<rlim_t>(probe), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  };
  server_.SetFileName(keep.c_str());
  EXPECT_EQ(server_.Start(keep.c_str()), 0);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  shared_.duringOpen = nullptr;
  EXPECT_EQ(contents(keep), "kept") << "a refused start left its movie at the name";
  EXPECT_EQ(rectest::olderFilesBeside(keep).size(), 0u) << "a refused start left the older file aside";
}

}  // namespace

namespace {

// Another program holds a write lock on the movie (as a sync tool might):
// the recording's first frame replaces the older file at once, and the
// stop is not held up by it.
TEST_F(VServeTest, AWriteLockOnTheMovieHoldsNothingUp) {
  adopt();
  const std::string keep = file("keep.avi");
  std::ofstream(keep, std::ios::binary) << "kept";
  server_.SetFileName(keep.c_str());
  ASSERT_EQ(server_.Start(keep.c_str()), 1);
  const int theirs = ::open(keep.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(theirs, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(theirs, F_OFD_SETLK, &lock), 0);
  const auto began = std::chrono::steady_clock::now();
  push(1);
  EXPECT_TRUE(rectest::waitUntil([&] { return rectest::olderFilesBeside(keep).empty(); }, std::chrono::seconds(3)))
      << "the older file stayed aside past the first frame";
  server_.Stop();
  server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
  const auto took = std::chrono::steady_clock::now() - began;
  ::close(theirs);
  EXPECT_LT(took, std::chrono::seconds(3)) << "the recording waited on another program's lock for "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                           << " ms";
}

}  // namespace

namespace {

// No descriptor above the lowest free one while it lives: no file can be opened.
class NoDescriptorToSpare {
 public:
  NoDescriptorToSpare() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int probe = ::dup(0);
    if (probe < 0) return;
    ::close(probe);
    const rlimit none{static_cast<rlim_t>(probe), saved_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
  }
  ~NoDescriptorToSpare() { restore(); }
  NoDescriptorToSpare(const NoDescriptorToSpare&) = delete;
  NoDescriptorToSpare& operator=(const NoDescriptorToSpare&) = delete;
  bool ok() const { return ok_; }
  void restore() {
    if (std::exchange(ok_, false)) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// A movie closed while no descriptor was to spare, then written over in
// place by another program (saved over, the same file): a discard leaves
// that program's content at the name.
TEST_F(VServeTest, ADiscardLeavesAMovieWrittenOverSinceItsCloseWithoutADescriptor) {
  adopt();
  const std::string movie = file("movie.avi");
  shared_.header = "new";
  std::unique_ptr<NoDescriptorToSpare> none;
  shared_.atFrame = [&](size_t n) {
    if (n == 1) none = std::make_unique<NoDescriptorToSpare>();
  };
  server_.SetFileName(movie.c_str());
  ASSERT_EQ(server_.Start(movie.c_str()), 1);
  push(1);
  server_.Stop(), server_.Finish(0);
  ASSERT_TRUE(events_.waitFor(0));
  ASSERT_TRUE(none && none->ok()) << "descriptors were not used up at the close";
  none->restore();
  std::ofstream(movie, std::ios::binary) << "theirs";
  EXPECT_EQ(server_.DiscardFile(), 0) << "a file written over since was discarded";
  EXPECT_EQ(contents(movie), "theirs");
}

}  // namespace
