#include "recording/vserve.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "recordtest.h"

namespace {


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
  void push(uint8_t mark) {
    std::vector<uint8_t> frame(48, mark);
    ASSERT_EQ(server_.Enqueue(frame.data()), 1);
  }
  std::vector<int32_t> times() {
    std::lock_guard lock(shared_.m);
    return shared_.times;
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
  EXPECT_EQ(events_.codes(), std::vector<int>{0});  // stopped by the caller: no limit code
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

  // A reserve no disk can keep free overrides the size check.
  ULARGE_INTEGER reserve;
  reserve.QuadPart = UINT64_MAX - 1;
  server_.SetDiskReserve(&reserve);
  ASSERT_EQ(server_.Start(file("a.avi").c_str()), 1);
  std::ofstream(file("a.avi")) << std::string(64, 'x');
  push(2);
  ASSERT_TRUE(events_.waitFor(0, 2));
  EXPECT_EQ(events_.codes(), (std::vector<int>{3, 0, 2, 0}));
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

TEST_F(VServeTest, SetFileNameTakesTheFullPathAndDeletesAnOldFile) {
  std::ofstream(file("old.avi")) << "old";
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  server_.SetFileName("old.avi");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(std::string(server_.GetFileName()), file("old.avi"));
  EXPECT_FALSE(std::filesystem::exists(file("old.avi")));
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
