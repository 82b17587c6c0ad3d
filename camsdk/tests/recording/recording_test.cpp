// The recorder end to end: frames in through ContinueRecord, AVI files out,
// read back with FFmpeg.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "moviereader.h"
#include "platform/events.h"
#include "recording/recordtime.h"
#include "recording/vcavir.h"
#include "recording/videorecoder.h"
#include "recordtest.h"
#include "smalldisk.h"

namespace {

int64_t logEvent(int code, uint64_t channel, int64_t user) {
  reinterpret_cast<rectest::EventLog*>(user)->add(code, channel);
  return 0;
}

constexpr int32_t kAVIR = static_cast<int32_t>(kFormatAVIR);

// A recorder of a case's own, of one frame size, that logs its events.
struct OwnRecorder {
  OwnRecorder(int32_t width, int32_t height) {
    recorder.SetCallback(&logEvent, reinterpret_cast<int64_t>(&events));
    recorder.SetImageSize(width, height);
  }
  rectest::EventLog events;
  CVideoRecoder recorder;  // last: it goes first, with its threads
};

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = rectest::makeTempDir();
    recorder_.SetCallback(&logEvent, reinterpret_cast<int64_t>(&events_));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const char* name) { return (dir_ / name).string(); }
  // A top-down BGRx frame whose pixel (x, y) is (x, y, mark).
  std::vector<uint8_t> frame(int w, int h, uint8_t mark) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * 4 * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = mark, p[3] = 0xEE;
      }
    return f;
  }
  int start(uint32_t channel, const std::string& path, int stopOnDrop = 0, uint8_t* buffer = nullptr,
            uint32_t bufferSize = 0, uint32_t interval = 0, int32_t format = kAVIR) {
    return recorder_.StartRecord(channel, 0, interval, stopOnDrop, buffer, bufferSize, path.c_str(), format, nullptr,
                                 0, 30, 1);
  }

  std::filesystem::path dir_;
  rectest::EventLog events_;
  CVideoRecoder recorder_;
};

// A part cleared (the whole frame asked for) while the channel records is
// refused like a part of another size, also from another thread while the
// frames come: every frame handed over is in the file, cut to the part the
// recording started with; once the recording has ended the clear is taken.
TEST_F(Recording, ATrimmingPartClearedWhileRecordingIsRefusedAndEveryFrameKeepsItsPart) {
  recorder_.SetImageSize(32, 24);
  tagRECT part{3, 5, 12, 14};
  ASSERT_EQ(recorder_.SetTrimmingPart(1, &part), 1);
  ASSERT_EQ(start(1, file("part.avi"), 0, nullptr, 0, 33), 1);
  std::atomic<bool> done{false};
  std::atomic<int> cleared{0};
  std::thread clearing([&] {
    while (!done.load()) cleared += recorder_.SetTrimmingPart(1, nullptr);
  });
  constexpr int kFrames = 20;
  int sent = 0;
  for (uint8_t i = 0; i < kFrames; ++i) {
    auto f = frame(32, 24, i);
    recorder_.SetFrameTime();
    sent += recorder_.ContinueRecord(f.data());
  }
  done = true;
  clearing.join();
  EXPECT_EQ(cleared.load(), 0) << "a part was cleared under a recording";
  EXPECT_EQ(recorder_.SetTrimmingPart(1, nullptr), 0);
  EXPECT_EQ(recorder_.GetFailure(), 1u);
  uint32_t queued = 0;
  ASSERT_EQ(recorder_.GetRecordState(1, &queued, nullptr, nullptr), 1);
  EXPECT_EQ(sent, kFrames);
  EXPECT_EQ(queued, uint32_t{kFrames});
  ASSERT_EQ(recorder_.StopRecord(1, 0), 1);
  ASSERT_TRUE(events_.waitFor(0));
  const auto movie = moviereader::read(file("part.avi"));
  EXPECT_EQ(movie.width, 10);
  EXPECT_EQ(movie.height, 10);
  EXPECT_EQ(movie.pictures.size(), size_t{kFrames});
  EXPECT_EQ(recorder_.SetTrimmingPart(1, nullptr), 1);
}

TEST_F(Recording, ATrimmingPartRecordsThatPartRightSideUp) {
  recorder_.SetImageSize(32, 24);
  tagRECT part{3, 5, 12, 14};
  ASSERT_EQ(recorder_.SetTrimmingPart(1, &part), 1);
  ASSERT_EQ(start(1, file("part.avi"), 0, nullptr, 0, 33), 1);
  EXPECT_EQ(recorder_.AskRunning(-1), 1);
  EXPECT_EQ(recorder_.FitChannel(1)->format, kFormatAVIR);
  EXPECT_EQ(std::string(recorder_.FitChannel(1)->path), file("part.avi"));
  for (uint8_t i = 0; i < 3; ++i) {
    auto f = frame(32, 24, i);
    recorder_.SetFrameTime();
    ASSERT_EQ(recorder_.ContinueRecord(f.data()), 1);
  }
  ASSERT_EQ(recorder_.StopRecord(1, 0), 1);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{1, 0}));
  EXPECT_EQ(recorder_.FitChannel(1)->trimmingPart.right, 0);  // cleared at the stop

  const auto movie = moviereader::read(file("part.avi"));
  EXPECT_EQ(movie.width, 10);
  EXPECT_EQ(movie.height, 10);
  ASSERT_EQ(movie.pictures.size(), 3u);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint8_t* p = &movie.pictures[2][static_cast<size_t>(y * 10 + x) * 3];
      ASSERT_EQ(p[0], 3 + x);
      ASSERT_EQ(p[1], 5 + y);
      ASSERT_EQ(p[2], 2);
    }
  uint32_t queued = 0, dropped = 9;
  ULARGE_INTEGER bytes{};
  EXPECT_EQ(recorder_.GetRecordState(1, &queued, &dropped, &bytes), 1);
  EXPECT_EQ(queued, 3u);
  EXPECT_EQ(dropped, 0u);
  EXPECT_EQ(bytes.QuadPart, 3u * (32 * 10 + 4));
}

TEST_F(Recording, WhileRecordingThePartMayMoveButNotResizeAndTheSizeIsFixed) {
  recorder_.SetImageSize(32, 24);
  tagRECT part{0, 0, 9, 9};
  recorder_.SetTrimmingPart(2, &part);
  ASSERT_EQ(start(2, file("move.avi")), 1);
  tagRECT moved{5, 5, 14, 14};
  EXPECT_EQ(recorder_.SetTrimmingPart(2, &moved), 1);
  tagRECT bigger{5, 5, 15, 14};
  EXPECT_EQ(recorder_.SetTrimmingPart(2, &bigger), 0);
  EXPECT_EQ(recorder_.GetFailure(), 1u);
  EXPECT_EQ(recorder_.SetImageSize(16, 16), 0);
  EXPECT_EQ(recorder_.GetFailure(), 3u);
  EXPECT_EQ(recorder_.SetColorDepth(8), 0);
  EXPECT_EQ(recorder_.GetFailure(), 3u);  // unchanged
  EXPECT_EQ(start(2, file("again.avi")), 0);
  EXPECT_EQ(recorder_.GetFailure(), 3u);
  EXPECT_EQ(recorder_.FlushBuffer(2, file("flush.avi").c_str()), 0);
  recorder_.StopRecord(2, 0);
  ASSERT_TRUE(events_.waitFor(0));
}

TEST_F(Recording, APartMovedWhileFramesFlowCutsWholeFramesOfOnePlaceOrTheOther) {
  recorder_.SetImageSize(32, 24);
  tagRECT here{0, 0, 9, 9}, there{20, 10, 29, 19};
  recorder_.SetTrimmingPart(12, &here);
  ASSERT_EQ(start(12, file("moving.avi")), 1);
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int i = 0; !done.load(); ++i) {
      tagRECT r = i % 2 ? here : there;
      recorder_.SetTrimmingPart(12, &r);
    }
  });
  auto f = frame(32, 24, 5);
  int sent = 0;
  for (int i = 0; i < 300; ++i) {
    while (!recorder_.FitChannel(12)->server.Queue().CanEnqueue()) std::this_thread::yield();
    sent += recorder_.ContinueRecord(f.data());
  }
  done = true;
  mover.join();
  recorder_.StopRecord(12, 0);
  ASSERT_TRUE(events_.waitFor(0));
  const auto movie = moviereader::read(file("moving.avi"));
  EXPECT_EQ(static_cast<int>(movie.pictures.size()), sent);
  for (const auto& p : movie.pictures) {
    // Top-left pixel of the part: (0, 0) or (20, 10), and the whole part from the same place.
    ASSERT_TRUE((p[0] == 0 && p[1] == 0) || (p[0] == 20 && p[1] == 10)) << int{p[0]} << "," << int{p[1]};
    ASSERT_EQ(p[(9 * 10 + 9) * 3], p[0] + 9);
    ASSERT_EQ(p[(9 * 10 + 9) * 3 + 1], p[1] + 9);
  }
}

TEST_F(Recording, TheDurationEndsTheRecordingWithEvent3Then0) {
  recorder_.SetImageSize(8, 8);
  ASSERT_EQ(recorder_.StartRecord(3, 5000, 0, 0, nullptr, 0, file("d.avi").c_str(), kAVIR, nullptr, 0, 30, 1), 1);
  auto f = frame(8, 8, 1);
  ASSERT_EQ(recorder_.ContinueRecord(f.data()), 1);
  EXPECT_EQ(recorder_.AskRunning(0), 1);
  // Five seconds pass.
  recorder_.FitChannel(3)->startTime = RecordNowMs() - 5000;
  ASSERT_EQ(recorder_.ContinueRecord(f.data()), 1);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{3, 0}));
  EXPECT_EQ(recorder_.AskRunning(-1), 0);
  EXPECT_EQ(moviereader::read(file("d.avi")).pictures.size(), 2u);
}

TEST_F(Recording, AStopOnDropChannelWritesNothingUntilItsQueueIsFull) {
  recorder_.SetImageSize(8, 8);
  const uint32_t slot = 8 * 3 * 8 + 4;
  std::vector<uint8_t> memory(2 * slot);
  ASSERT_EQ(start(4, file("mem.avi"), 1, memory.data(), static_cast<uint32_t>(memory.size())), 1);
  CVServe& server = recorder_.FitChannel(4)->server;
  for (uint8_t i = 0; i < 2; ++i) {
    auto f = frame(8, 8, i);
    ASSERT_EQ(recorder_.ContinueRecord(f.data()), 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server.GetFramesWritten(), 0u);
  auto f = frame(8, 8, 9);
  ASSERT_EQ(recorder_.ContinueRecord(f.data()), 1);  // the queue is full: the channel stops
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{2, 0}));
  const auto movie = moviereader::read(file("mem.avi"));
  ASSERT_EQ(movie.pictures.size(), 2u);
  EXPECT_EQ(movie.pictures[1][2], 1);
}

TEST_F(Recording, StopRecordWithDiscardDropsTheQueuedFrames) {
  recorder_.SetImageSize(8, 8);
  ASSERT_EQ(start(5, file("drop.avi"), 1), 1);
  for (uint8_t i = 0; i < 4; ++i) {
    auto f = frame(8, 8, i);
    recorder_.ContinueRecord(f.data());
  }
  ASSERT_EQ(recorder_.StopRecord(5, 1), 1);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(events_.codes(), (std::vector<int>{1, 0}));
  EXPECT_EQ(recorder_.FitChannel(5)->discard, 1);
  const auto movie = moviereader::read(file("drop.avi"));
  EXPECT_TRUE(movie.opened);
  EXPECT_TRUE(movie.pictures.empty());
}

TEST_F(Recording, FramesLeftByAStopReasonAreFlushedIntoNewFiles) {
  recorder_.SetImageSize(8, 8);
  // Each start or flush begins above the reserve, and its first written frame reaches it.
  rectest::ReserveReachedByTheFirstFrame disk;
  ASSERT_EQ(recorder_.StartRecord(6, 0, 0, 1, nullptr, 0, file("first.avi").c_str(), kAVIR, disk.reserve(), 0, 30, 1),
            1);
  for (uint8_t i = 1; i <= 3; ++i) {
    auto f = frame(8, 8, i);
    recorder_.ContinueRecord(f.data());
  }
  ASSERT_EQ(recorder_.StopRecord(6, 0), 1);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(recorder_.FlushBuffer(6, nullptr), 0);
  EXPECT_EQ(recorder_.GetFailure(), 1u);
  // The reserve stands: no flush starts until the disk has more free than it.
  EXPECT_EQ(recorder_.FlushBuffer(6, file("second.avi").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(file("second.avi")));
  disk.rearm();
  ASSERT_EQ(recorder_.FlushBuffer(6, file("second.avi").c_str()), 1);
  EXPECT_EQ(std::string(recorder_.FitChannel(6)->path), file("second.avi"));
  ASSERT_TRUE(events_.waitFor(0, 2));
  disk.rearm();
  ASSERT_EQ(recorder_.FlushBuffer(6, file("third.avi").c_str()), 1);
  ASSERT_TRUE(events_.waitFor(0, 3));
  EXPECT_EQ(recorder_.FlushBuffer(6, file("fourth.avi").c_str()), 0);  // nothing left
  // Nothing left to write onto a finished file: it stays as it is (read back below).
  EXPECT_EQ(recorder_.FlushBuffer(6, file("third.avi").c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(file("third.avi")));
  const char* names[] = {"first.avi", "second.avi", "third.avi"};
  for (uint8_t i = 0; i < 3; ++i) {
    const auto movie = moviereader::read(file(names[i]));
    ASSERT_EQ(movie.pictures.size(), 1u) << names[i];
    EXPECT_EQ(movie.pictures[0][2], i + 1) << names[i];
  }
}

TEST_F(Recording, AFileThatCannotBeOpenedLeavesTheChannelIdle) {
  recorder_.SetImageSize(8, 8);
  EXPECT_EQ(start(7, file("no-such-folder/x.avi")), 0);
  EXPECT_EQ(recorder_.FitChannel(7)->format, 0u);
  EXPECT_EQ(recorder_.AskRunning(-1), 0);
  EXPECT_EQ(recorder_.FitChannel(7)->server.Coder()->GetErrorCode(), 0x80044000u + 111);
}

TEST_F(Recording, AFileThatStopsTakingBytesEndsTheRecordingWithEvent7Then0) {
  recorder_.SetImageSize(640, 480);
  {
    rectest::NoFileTakesBytes capped;
    ASSERT_TRUE(capped.ok());
    ASSERT_EQ(start(11, file("capped.avi")), 1);
    auto f = frame(640, 480, 1);
    for (int i = 0; i < 3 && recorder_.AskRunning(-1) == 1; ++i) recorder_.ContinueRecord(f.data());
    ASSERT_TRUE(events_.waitFor(0));
  }
  EXPECT_EQ(events_.codes(), (std::vector<int>{7, 0}));
  EXPECT_EQ(recorder_.FitChannel(11)->server.GetStopReason(), 0x80044000u + 110);
}

TEST_F(Recording, APartSetBeforeTheFrameSizeThatDoesNotFitIsRefusedAtTheStart) {
  tagRECT part{0, 0, 99, 99};
  ASSERT_EQ(recorder_.SetTrimmingPart(8, &part), 1);  // no frame size yet: no bounds
  recorder_.SetImageSize(32, 24);
  EXPECT_EQ(start(8, file("big.avi")), 0);
  EXPECT_EQ(recorder_.GetFailure(), 1u);
  EXPECT_EQ(recorder_.AskRunning(-1), 0);
}

TEST_F(Recording, AFullQueueCountsDroppedFramesOnAnOrdinaryChannel) {
  recorder_.SetImageSize(8, 8);
  ASSERT_EQ(start(9, file("full.avi"), 0), 1);
  CVServe& server = recorder_.FitChannel(9)->server;
  server.SetNoWake(1);  // hold the writer back so that the queue fills
  auto f = frame(8, 8, 1);
  for (int i = 0; i < 40; ++i) recorder_.ContinueRecord(f.data());
  uint32_t queued = 0, dropped = 0;
  recorder_.GetRecordState(9, &queued, &dropped, nullptr);
  EXPECT_EQ(queued, 32u);
  EXPECT_EQ(dropped, 8u);
  uint32_t elapsed = 0, duration = 9, pending = 0, buffer = 9;
  EXPECT_EQ(recorder_.GetRecordProgress(9, nullptr, &elapsed, &duration, &pending, &buffer), 1);
  EXPECT_EQ(pending, 32u * (8 * 3 * 8 + 4));
  EXPECT_EQ(duration, 0u);
  EXPECT_EQ(buffer, 0u);
  recorder_.StopRecord(9, 0);
  ASSERT_TRUE(events_.waitFor(0));
  EXPECT_EQ(moviereader::read(file("full.avi")).pictures.size(), 32u);
}

TEST_F(Recording, TheApplicationMayStopAndStartFromInsideItsCallback) {
  struct Reentry {
    CVideoRecoder* recorder;
    rectest::EventLog events;
    std::string next;
  } reentry{&recorder_, {}, file("second.avi")};
  recorder_.SetCallback(
      [](int code, uint64_t channel, int64_t user) -> int64_t {
        auto* r = reinterpret_cast<Reentry*>(user);
        r->events.add(code, channel);
        if (code == 0 && !r->next.empty()) {
          const std::string name = std::move(r->next);
          r->next.clear();
          r->recorder->StartRecord(static_cast<uint32_t>(channel), 0, 0, 0, nullptr, 0, name.c_str(), kAVIR,
                                   nullptr, 0, 30, 1);
        }
        return 0;
      },
      reinterpret_cast<int64_t>(&reentry));
  recorder_.SetImageSize(8, 8);
  ASSERT_EQ(start(10, file("first.avi")), 1);
  recorder_.StopRecord(10, 0);
  ASSERT_TRUE(reentry.events.waitFor(0));
  for (int i = 0; i < 200 && recorder_.AskRunning(-1) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(recorder_.AskRunning(-1), 1);  // started again from the server thread's callback
  recorder_.StopRecord(10, 0);
  ASSERT_TRUE(reentry.events.waitFor(0, 2));
}

}  // namespace

namespace {

TEST(RecordingTeardown, TheApplicationMayDeleteTheRecorderFromTheClosingEvent) {
  const auto dir = rectest::makeTempDir();
  struct Owner {
    CVideoRecoder* recorder = new CVideoRecoder;
    rectest::EventLog events;
  } owner;
  owner.recorder->SetCallback(
      [](int code, uint64_t channel, int64_t user) -> int64_t {
        auto* o = reinterpret_cast<Owner*>(user);
        if (code == 0) {
          delete o->recorder;  // on the server thread itself: it must not wait for itself
          o->recorder = nullptr;
        }
        o->events.add(code, channel);
        return 0;
      },
      reinterpret_cast<int64_t>(&owner));
  owner.recorder->SetImageSize(8, 8);
  owner.recorder->FitChannel(2);  // a second channel, whose thread the delete ends
  ASSERT_EQ(owner.recorder->StartRecord(1, 0, 0, 0, nullptr, 0, (dir / "gone.avi").c_str(), kAVIR, nullptr, 0, 30, 1),
            1);
  std::vector<uint8_t> frame(8 * 8 * 4, 3);
  owner.recorder->ContinueRecord(frame.data());
  owner.recorder->StopRecord(1, 0);
  ASSERT_TRUE(owner.events.waitFor(0));
  EXPECT_EQ(owner.recorder, nullptr);
  EXPECT_EQ(moviereader::read((dir / "gone.avi").string()).pictures.size(), 1u);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Frames handed over on one thread while another stops the recording: a frame
// whose hand-over the stop meets is either queued before the stop (and
// written) or not counted at all. What GetRecordState reports is then exactly
// what the file holds, in order, with no frame missing between.
TEST_F(Recording, AStopDuringAHandOverWritesEveryFrameCountedAsQueued) {
  constexpr int kW = 320, kH = 240;
  constexpr uint32_t kSlotBytes = kW * 3 * kH + 4;
  recorder_.SetImageSize(kW, kH);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 64; ++i) frames.push_back(frame(kW, kH, static_cast<uint8_t>(i)));
  int run = 0;
  for (uint32_t n : {1u, 10u, 30u})
    for (int repeat = 0; repeat < 20; ++repeat, ++run) {
      SCOPED_TRACE("stop after " + std::to_string(n) + " frames, run " + std::to_string(repeat));
      const std::string path = file(("race" + std::to_string(run) + ".avi").c_str());
      ASSERT_EQ(start(1, path), 1);
      std::atomic<bool> stop{false};
      std::atomic<int> handed{0};
      // Frames handed over and not yet written: the feeder is the queue's only
      // producer, so a hand-over while fewer than all its slots but one hold
      // frames never finds it full, however long the stopping thread waits
      // for a processor.
      const auto roomInTheQueue = [&] {
        uint32_t pending = 0;
        recorder_.GetRecordProgress(1, nullptr, nullptr, nullptr, &pending, nullptr);
        return pending / kSlotBytes < CVServe::kOwnSlots - 1;
      };
      std::thread feeder([&] {
        // Keeps handing frames over until told to stop, each once the queue has room for it.
        for (size_t i = 0; !stop.load() && i < frames.size(); ++i) {
          while (!stop.load() && !roomInTheQueue()) std::this_thread::yield();
          if (stop.load()) break;
          recorder_.SetFrameTime();
          recorder_.ContinueRecord(frames[i].data());
          handed.fetch_add(1);
        }
      });
      // Stops as soon as the Nth frame is queued, while the next is most likely on its way in.
      uint32_t queued = 0;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (queued < n && std::chrono::steady_clock::now() < until) {
        recorder_.GetRecordState(1, &queued, nullptr, nullptr);
        std::this_thread::yield();
      }
      ASSERT_GE(queued, n);
      ASSERT_EQ(recorder_.StopRecord(1, 0), 1);
      uint32_t dropped = 9;
      recorder_.GetRecordState(1, &queued, &dropped, nullptr);
      // Frames handed over after the stop are not the recording's.
      const int before = handed.load();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      stop = true;
      feeder.join();
      uint32_t after = 0;
      recorder_.GetRecordState(1, &after, nullptr, nullptr);
      EXPECT_EQ(after, queued) << "frames handed over after the stop were counted (" << before << " before)";
      EXPECT_EQ(dropped, 0u);
      ASSERT_TRUE(events_.waitFor(0, static_cast<size_t>(run) + 1));
      const auto movie = moviereader::read(path);
      ASSERT_EQ(movie.pictures.size(), queued);
      for (size_t i = 0; i < movie.pictures.size(); ++i) ASSERT_EQ(movie.pictures[i][2], i) << "frame " << i;
      std::filesystem::remove(path);
    }
}

// A frame claimed before the camera reports it is written after the report,
// as the application left the buffer, whatever stop came in between; the
// file stays open until then.
TEST_F(Recording, AClaimedFrameIsWrittenAfterTheReportWhateverStopCameInBetween) {
  struct Case {
    const char* what;
    int discard;  // -1: no stop between the claim and the frame
    bool frameGiven;
    int continued;    // what ContinueRecord answers
    size_t pictures;  // in the file; 0: the frames written before the stop, never the claimed one
    uint32_t queued;  // counted
  };
  const Case cases[] = {
      {"no stop", -1, true, 1, 3, 3},
      {"a stop", 0, true, 1, 3, 3},
      {"a discarding stop", 1, true, 0, 0, 3},  // nothing records, nothing is claimed
      {"a stop, then no frame", 0, false, 0, 2, 2},
  };
  constexpr int kW = 16, kH = 8;
  recorder_.SetImageSize(kW, kH);
  size_t closed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file((std::string(c.what) + ".avi").c_str());
    ASSERT_EQ(start(1, path), 1);
    for (uint8_t mark : {1, 2}) {
      auto f = frame(kW, kH, mark);
      ASSERT_EQ(recorder_.ReserveRecord(), 1);
      ASSERT_EQ(recorder_.ContinueRecord(f.data()), 1);
    }
    ASSERT_EQ(recorder_.ReserveRecord(), 1);
    if (c.discard >= 0) {
      ASSERT_EQ(recorder_.StopRecord(1, c.discard), 1);
      if (c.discard == 0) {
        EXPECT_FALSE(events_.waitFor(0, closed + 1, std::chrono::seconds(0)))
            << "the file closed with a claimed frame to come";
      }
    }
    // The application paints the buffer during the report.
    auto painted = frame(kW, kH, 3);
    EXPECT_EQ(recorder_.ContinueRecord(c.frameGiven ? painted.data() : nullptr), c.continued);
    if (c.discard < 0) {
      ASSERT_EQ(recorder_.StopRecord(1, 0), 1);
    }
    ASSERT_TRUE(events_.waitFor(0, ++closed));
    uint32_t queued = 0;
    ASSERT_EQ(recorder_.GetRecordState(1, &queued, nullptr, nullptr), 1);
    EXPECT_EQ(queued, c.queued);
    const auto movie = moviereader::read(path);
    if (c.pictures != 0) {
      ASSERT_EQ(movie.pictures.size(), c.pictures);
    } else {
      ASSERT_LE(movie.pictures.size(), 2u);
    }
    for (size_t i = 0; i < movie.pictures.size(); ++i) EXPECT_EQ(movie.pictures[i][2], i + 1) << "picture " << i;
  }
}

}  // namespace

namespace {

// An AVI coder whose first write waits at a gate: while the writer holds it,
// the test decides what the frame thread has taken and reported. With an
// error code that first write then fails with it.
class GatedAvi : public CVCAVIR {
 public:
  GatedAvi(platform::Event& entered, platform::Event& gate, uint32_t failWith = 0)
      : entered_(entered), gate_(gate), failWith_(failWith) {}
  int WriteFrame(uint8_t* frame) override {
    if (first_) {
      first_ = false;
      entered_.set();
      gate_.wait(std::chrono::seconds(30));  // a guard against a hang, not a pace
      if (failWith_ != 0) {
        SetErrorCode(failWith_);
        return 0;
      }
    }
    return CVCAVIR::WriteFrame(frame);
  }

 private:
  platform::Event& entered_;
  platform::Event& gate_;
  const uint32_t failWith_;
  bool first_ = true;
};

// Gives a channel's started recording a gated coder, open on its file.
bool adoptGated(CVideoRecoder& recorder, uint32_t channel, const std::string& path, tagSIZE size,
                platform::Event& entered, platform::Event& gate, uint64_t fileSizeLimit, uint32_t failWith = 0) {
  CVServe& server = recorder.FitChannel(channel)->server;
  return server.AdoptCoder(std::make_unique<GatedAvi>(entered, gate, failWith), &size, fileSizeLimit) == 1 &&
         server.Coder()->Open(path.c_str()) == 1;
}

// A limit that the writer meets on a file recording stops it, yet the frames
// the recording had already taken (one queued, one claimed and reported but
// not yet handed over) still go into the file, and nothing later is taken:
// the file holds exactly the frames reported and counted.
TEST_F(Recording, ALimitWrittenPastKeepsEveryFrameTakenBeforeIt) {
  struct Case {
    const char* what;
    bool reserve;            // a disk reserve that the first written frame reaches
    uint64_t fileSizeLimit;  // any file passes 1 byte
    int event;
  };
  const Case cases[] = {
      {"disk reserve", true, 0x78000000, 5},
      {"file size limit", false, 1, 6},
  };
  constexpr int kW = 16, kH = 8;
  recorder_.SetImageSize(kW, kH);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rectest::EventLog events;
    recorder_.SetCallback(&logEvent, reinterpret_cast<int64_t>(&events));
    const std::string path = file((std::string(c.what) + ".avi").c_str());
    std::optional<rectest::ReserveReachedByTheFirstFrame> disk;
    if (c.reserve) disk.emplace();
    ASSERT_EQ(recorder_.StartRecord(1, 0, 0, 0, nullptr, 0, path.c_str(), kAVIR, c.reserve ? disk->reserve() : nullptr,
                                    0, 30, 1),
              1);
    platform::Event entered(platform::Event::Reset::Manual), gate(platform::Event::Reset::Manual);
    ASSERT_TRUE(adoptGated(recorder_, 1, path, {kW, kH}, entered, gate, c.fileSizeLimit));

    auto f1 = frame(kW, kH, 1), f2 = frame(kW, kH, 2), f3 = frame(kW, kH, 3);
    ASSERT_EQ(recorder_.ReserveRecord(), 1);
    ASSERT_EQ(recorder_.ContinueRecord(f1.data()), 1);
    ASSERT_TRUE(entered.wait(std::chrono::seconds(30)));  // the writer holds frame 1
    ASSERT_EQ(recorder_.ReserveRecord(), 1);
    ASSERT_EQ(recorder_.ContinueRecord(f2.data()), 1);  // queued behind it
    ASSERT_EQ(recorder_.ReserveRecord(), 1);            // frame 3 claimed: a camera reports it now
    gate.set();
    // Frame 1 meets the limit and the writer stops the recording with frame 3's slot held.
    ASSERT_TRUE(events.waitFor(c.event));
    EXPECT_EQ(recorder_.ReserveRecord(), 0) << "a frame was taken after the limit stopped the recording";
    EXPECT_EQ(recorder_.ContinueRecord(f3.data()), 1);
    ASSERT_TRUE(events.waitFor(0));
    EXPECT_EQ(events.codes(), (std::vector<int>{c.event, 0}));
    uint32_t queued = 0;
    ASSERT_EQ(recorder_.GetRecordState(1, &queued, nullptr, nullptr), 1);
    EXPECT_EQ(queued, 3u);
    const auto movie = moviereader::read(path);
    ASSERT_EQ(movie.pictures.size(), 3u) << "frames reported recorded are not in the file";
    for (size_t i = 0; i < movie.pictures.size(); ++i) EXPECT_EQ(movie.pictures[i][2], i + 1) << "picture " << i;
    EXPECT_EQ(recorder_.FlushBuffer(1, file("rest.avi").c_str()), 0);  // nothing was left behind
  }
}

// A recording that ends while a frame is claimed for it (reserved and
// reported, not yet handed over), and that the application starts again at
// once from its event: the late hand-over goes into no file, and the new
// recording counts and holds only its own frames.
TEST_F(Recording, AFrameClaimedForAnEndedRecordingStaysOutOfTheNextOne) {
  constexpr uint32_t kWriteError = 0x80044000 + 110;
  struct Case {
    const char* what;
    uint32_t coderError;     // the first write fails with it; 0: a discarding stop ends the recording
    bool handedOver;         // the frame, or a null frame giving the slot back
    std::vector<int> ended;  // the events that ended the first recording
  };
  const Case cases[] = {
      {"coder failure", kWriteError, true, {7, 0}},
      {"coder failure, slot given back", kWriteError, false, {7, 0}},
      {"discarding stop", 0, true, {1, 0}},
  };
  constexpr int kW = 16, kH = 8;
  recorder_.SetImageSize(kW, kH);
  size_t closed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t seen = events_.codes().size();
    const auto since = [&] {
      const std::vector<int> all = events_.codes();
      return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    };
    const std::string first = file((std::string(c.what) + ".avi").c_str());
    const std::string next = file((std::string(c.what) + " again.avi").c_str());
    ASSERT_EQ(start(1, first), 1);
    platform::Event entered(platform::Event::Reset::Manual), gate(platform::Event::Reset::Manual);
    if (c.coderError != 0) {
      ASSERT_TRUE(adoptGated(recorder_, 1, first, {kW, kH}, entered, gate, 0x78000000, c.coderError));
    }

    auto f1 = frame(kW, kH, 1), f2 = frame(kW, kH, 2), f3 = frame(kW, kH, 3), f4 = frame(kW, kH, 4);
    ASSERT_EQ(recorder_.ReserveRecord(), 1);
    ASSERT_EQ(recorder_.ContinueRecord(f1.data()), 1);
    if (c.coderError != 0) {
      ASSERT_TRUE(entered.wait(std::chrono::seconds(30)));  // the writer holds frame 1
    }
    ASSERT_EQ(recorder_.ReserveRecord(), 1);  // frame 2 claimed: a camera reports it now
    if (c.coderError != 0) {
      gate.set();  // frame 1 fails and the writer closes the file with frame 2's slot held
    } else {
      ASSERT_EQ(recorder_.StopRecord(1, 1), 1);
    }
    ASSERT_TRUE(events_.waitFor(0, ++closed));
    EXPECT_EQ(since(), c.ended);

    ASSERT_EQ(start(1, next), 1);  // before the camera is done with frame 2
    if (c.handedOver) {
      EXPECT_EQ(recorder_.ContinueRecord(f2.data()), 1);
    } else {
      EXPECT_EQ(recorder_.ContinueRecord(nullptr), 0);
    }
    for (auto* f : {&f3, &f4}) {
      ASSERT_EQ(recorder_.ReserveRecord(), 1);
      ASSERT_EQ(recorder_.ContinueRecord(f->data()), 1);
    }
    uint32_t queued = 0;
    ASSERT_EQ(recorder_.GetRecordState(1, &queued, nullptr, nullptr), 1);
    EXPECT_EQ(queued, 2u) << "the new recording's count took in the ended recording's frame";
    ASSERT_EQ(recorder_.StopRecord(1, 0), 1);
    ASSERT_TRUE(events_.waitFor(0, ++closed));
    std::vector<int> codes = c.ended;
    codes.insert(codes.end(), {1, 0});
    EXPECT_EQ(since(), codes);
    const auto movie = moviereader::read(next);
    ASSERT_EQ(movie.pictures.size(), 2u) << "the new file holds other frames than its own";
    for (size_t i = 0; i < movie.pictures.size(); ++i) EXPECT_EQ(movie.pictures[i][2], i + 3) << "picture " << i;
    EXPECT_EQ(recorder_.FlushBuffer(1, file("rest.avi").c_str()), 0);  // nothing was left behind
  }
}

// A camera's frame thread that takes a frame the moment a start lets frames
// in (its claim and hand-over run from inside the start) takes it for the new
// recording: counted by it and in its file, and timed by the new duration and
// start, not stopped at once by the last recording's. A start that fails
// leaves the last recording's figures as they were.
TEST_F(Recording, AFrameTakenTheMomentAStartLetsFramesInIsTheNewRecordingsOwn) {
  constexpr uint32_t kWriteError = 0x80044000 + 110;
  enum class Before { kNothing, kCoderFailure, kStop };
  struct Case {
    const char* what;
    Before before;      // the last recording had a 1 s duration, since passed
    uint32_t duration;  // of the new recording
  };
  const Case cases[] = {
      {"a new channel", Before::kNothing, 0},
      {"after a coder failure", Before::kCoderFailure, 0},  // a stop the writer made itself
      {"after a coder failure, with a duration", Before::kCoderFailure, 60000},
      {"after a stop", Before::kStop, 0},
  };
  constexpr int kW = 16, kH = 8;
  constexpr uint32_t kChannel = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnRecorder own(kW, kH);
    CVideoRecoder& recorder = own.recorder;
    rectest::EventLog& events = own.events;
    const auto record = [&](uint32_t duration, const std::string& path) {
      return recorder.StartRecord(kChannel, duration, 0, 0, nullptr, 0, path.c_str(), kAVIR, nullptr, 0, 30, 1);
    };
    auto f1 = frame(kW, kH, 1), f2 = frame(kW, kH, 2), f3 = frame(kW, kH, 3), f4 = frame(kW, kH, 4);
    size_t closed = 0;
    if (c.before != Before::kNothing) {
      const std::string last = file((std::string(c.what) + " last.avi").c_str());
      ASSERT_EQ(record(1000, last), 1);
      platform::Event entered(platform::Event::Reset::Manual), gate(platform::Event::Reset::Manual);
      gate.set();
      if (c.before == Before::kCoderFailure) {
        ASSERT_TRUE(adoptGated(recorder, kChannel, last, {kW, kH}, entered, gate, 0x78000000, kWriteError));
      }
      ASSERT_EQ(recorder.ReserveRecord(), 1);
      ASSERT_EQ(recorder.ContinueRecord(f1.data()), 1);
      if (c.before == Before::kStop) {
        ASSERT_EQ(recorder.StopRecord(kChannel, 0), 1);
      }
      ASSERT_TRUE(events.waitFor(0, ++closed));
      EXPECT_EQ(events.codes(), (std::vector<int>{c.before == Before::kStop ? 1 : 7, 0}));
      // The last recording's second passes.
      recorder.FitChannel(kChannel)->startTime = RecordNowMs() - 2000;

      EXPECT_EQ(record(0, file("no-such-folder/x.avi")), 0);
      uint32_t queued = 0, dropped = 9, duration = 0;
      ASSERT_EQ(recorder.GetRecordState(kChannel, &queued, &dropped, nullptr), 1);
      ASSERT_EQ(recorder.GetRecordProgress(kChannel, nullptr, nullptr, &duration, nullptr, nullptr), 1);
      EXPECT_EQ(queued, 1u) << "a start that failed took the last recording's figures";
      EXPECT_EQ(dropped, 0u);
      EXPECT_EQ(duration, 1000u);
    }

    int reserved = -1, continued = -1;
    recorder.FitChannel(kChannel)->server.RunAfterNextStartForTests([&] {
      reserved = recorder.ReserveRecord();
      continued = recorder.ContinueRecord(f2.data());
    });
    const std::string next = file((std::string(c.what) + ".avi").c_str());
    ASSERT_EQ(record(c.duration, next), 1);
    EXPECT_EQ(reserved, 1) << "the frame found the channel recording, and not ready for it";
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(recorder.AskRunning(-1), 1) << "the last recording's duration stopped the new one";
    for (auto* f : {&f3, &f4}) {
      ASSERT_EQ(recorder.ReserveRecord(), 1);
      ASSERT_EQ(recorder.ContinueRecord(f->data()), 1);
    }
    uint32_t queued = 0, dropped = 9, duration = 9;
    ASSERT_EQ(recorder.GetRecordState(kChannel, &queued, &dropped, nullptr), 1);
    ASSERT_EQ(recorder.GetRecordProgress(kChannel, nullptr, nullptr, &duration, nullptr, nullptr), 1);
    EXPECT_EQ(queued, 3u) << "the new recording's count lost or took in frames";
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(duration, c.duration);
    EXPECT_EQ(recorder.StopRecord(kChannel, 0), 1);
    ASSERT_TRUE(events.waitFor(0, ++closed));
    const std::vector<int> all = events.codes();
    EXPECT_EQ(std::vector<int>(all.end() - 2, all.end()), (std::vector<int>{1, 0}));
    const auto movie = moviereader::read(next);
    ASSERT_EQ(movie.pictures.size(), 3u);
    for (size_t i = 0; i < movie.pictures.size(); ++i) EXPECT_EQ(movie.pictures[i][2], i + 2) << "picture " << i;
    EXPECT_EQ(recorder.FlushBuffer(kChannel, file("rest.avi").c_str()), 0);  // nothing was left behind
  }
}

// Whatever stops a recording, the writer's own thread included (a limit or a
// coder failure), clears the channel's trimming part: the channel's next
// recording takes the whole frame unless a part is set again.
TEST_F(Recording, EveryStopClearsThePartSoTheNextRecordingTakesTheWholeFrame) {
  constexpr uint32_t kWriteError = 0x80044000 + 110;
  enum class Stop { kStopRecord, kDrop, kDuration, kTimeLimit, kDiskReserve, kFileSize, kCoderFailure };
  struct Case {
    const char* what;
    Stop stop;
    int event;
  };
  const Case cases[] = {
      {"StopRecord", Stop::kStopRecord, 1},
      {"a full queue that stops on a drop", Stop::kDrop, 2},
      {"the duration", Stop::kDuration, 3},
      {"the time limit", Stop::kTimeLimit, 4},
      {"the disk reserve", Stop::kDiskReserve, 5},
      {"the file size limit", Stop::kFileSize, 6},
      {"a coder failure", Stop::kCoderFailure, 7},
  };
  constexpr int kW = 16, kH = 8;
  constexpr uint32_t kChannel = 2;
  const tagSIZE partSize{10, 6};
  const uint32_t slot = (3 * 10 + 3) / 4 * 4 * 6 + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnRecorder own(kW, kH);
    CVideoRecoder& recorder = own.recorder;
    rectest::EventLog& events = own.events;
    tagRECT part{2, 1, 11, 6};
    ASSERT_EQ(recorder.SetTrimmingPart(kChannel, &part), 1);
    const std::string first = file((std::string(c.what) + ".avi").c_str());
    const bool drop = c.stop == Stop::kDrop;
    std::vector<uint8_t> memory(2 * slot);  // two slots: the third frame finds the queue full
    std::optional<rectest::ReserveReachedByTheFirstFrame> disk;
    if (c.stop == Stop::kDiskReserve) disk.emplace();
    ASSERT_EQ(recorder.StartRecord(kChannel, c.stop == Stop::kDuration ? 5000 : 0,
                                   c.stop == Stop::kTimeLimit ? CVServe::kTimeLimitMs + 1 : 0, drop ? 1 : 0,
                                   drop ? memory.data() : nullptr, drop ? static_cast<uint32_t>(memory.size()) : 0,
                                   first.c_str(), kAVIR, disk ? disk->reserve() : nullptr, 0, 30, 1),
              1);
    platform::Event entered(platform::Event::Reset::Manual), gate(platform::Event::Reset::Manual);
    gate.set();
    if (c.stop == Stop::kFileSize || c.stop == Stop::kCoderFailure) {
      ASSERT_TRUE(adoptGated(recorder, kChannel, first, partSize, entered, gate,
                             c.stop == Stop::kFileSize ? 1 : 0x78000000,
                             c.stop == Stop::kCoderFailure ? kWriteError : 0));
    }
    auto f = frame(kW, kH, 1);
    ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);  // the writer's own stops come at this frame
    if (c.stop == Stop::kStopRecord) {
      ASSERT_EQ(recorder.StopRecord(kChannel, 0), 1);
    } else if (c.stop == Stop::kDrop) {
      ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
      ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
    } else if (c.stop == Stop::kDuration) {
      recorder.FitChannel(kChannel)->startTime = RecordNowMs() - 5000;  // five seconds pass
      ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
    }
    ASSERT_TRUE(events.waitFor(0));
    EXPECT_EQ(events.codes(), (std::vector<int>{c.event, 0}));
    const tagRECT left = recorder.FitChannel(kChannel)->trimmingPart;
    EXPECT_TRUE(left.right <= left.left || left.bottom <= left.top)
        << "the stop left the part set: " << left.left << "," << left.top << "," << left.right << "," << left.bottom;

    const std::string next = file((std::string(c.what) + " next.avi").c_str());
    ASSERT_EQ(recorder.StartRecord(kChannel, 0, 0, 0, nullptr, 0, next.c_str(), kAVIR, nullptr, 0, 30, 1), 1);
    ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
    ASSERT_EQ(recorder.StopRecord(kChannel, 0), 1);
    ASSERT_TRUE(events.waitFor(0, 2));
    const auto movie = moviereader::read(next);
    EXPECT_EQ(std::make_pair(movie.width, movie.height), std::make_pair(kW, kH))
        << "the next recording took the last one's part";
    EXPECT_EQ(movie.pictures.size(), 1u);
  }
}

// A part set for an idle channel's next recording stays while another
// channel records past the idle channel's last duration, and the next
// recording takes it; the duration check stops only a recording channel.
TEST_F(Recording, APartSetForAnIdleChannelsNextRecordingOutlivesItsLastDuration) {
  struct Case {
    const char* what;
    bool byDuration;  // how the idle channel's last recording ended
    int event;
  };
  const Case cases[] = {
      {"after StopRecord", false, 1},
      {"after its duration", true, 3},
  };
  constexpr int kW = 16, kH = 8;
  constexpr uint32_t kIdle = 1, kBusy = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnRecorder own(kW, kH);
    CVideoRecoder& recorder = own.recorder;
    rectest::EventLog& events = own.events;
    const auto record = [&](uint32_t channel, uint32_t duration, const std::string& path) {
      return recorder.StartRecord(channel, duration, 0, 0, nullptr, 0, path.c_str(), kAVIR, nullptr, 0, 30, 1);
    };
    auto f = frame(kW, kH, 1);
    ASSERT_EQ(record(kIdle, 1000, file((std::string(c.what) + " last.avi").c_str())), 1);
    ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
    if (c.byDuration) {
      recorder.FitChannel(kIdle)->startTime = RecordNowMs() - 2000;
      ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
    } else {
      ASSERT_EQ(recorder.StopRecord(kIdle, 0), 1);
    }
    ASSERT_TRUE(events.waitFor(0));
    recorder.FitChannel(kIdle)->startTime = RecordNowMs() - 2000;  // the last recording's second has passed

    tagRECT part{2, 1, 11, 6};
    ASSERT_EQ(recorder.SetTrimmingPart(kIdle, &part), 1);
    ASSERT_EQ(record(kBusy, 0, file((std::string(c.what) + " other.avi").c_str())), 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
    ASSERT_EQ(recorder.StopRecord(kBusy, 0), 1);
    ASSERT_TRUE(events.waitFor(0, 2));
    const tagRECT kept = recorder.FitChannel(kIdle)->trimmingPart;
    EXPECT_EQ(std::vector<int32_t>({kept.left, kept.top, kept.right, kept.bottom}), std::vector<int32_t>({2, 1, 12, 7}))
        << "another channel's frames cleared the part set for the next recording";

    const std::string next = file((std::string(c.what) + ".avi").c_str());
    ASSERT_EQ(record(kIdle, 0, next), 1);
    ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
    ASSERT_EQ(recorder.StopRecord(kIdle, 0), 1);
    ASSERT_TRUE(events.waitFor(0, 3));
    EXPECT_EQ(events.codes(), (std::vector<int>{c.event, 0, 1, 0, 1, 0}));
    const auto movie = moviereader::read(next);
    EXPECT_EQ(std::make_pair(movie.width, movie.height), std::make_pair(10, 6));
    ASSERT_EQ(movie.pictures.size(), 1u);
    EXPECT_EQ(movie.pictures[0][0], 2);  // the part's first pixel: x 2, y 1
    EXPECT_EQ(movie.pictures[0][1], 1);
  }
}

// A frame whose time the frame thread read before a start, and that the
// started channel then takes, counts as taken at the start: the elapsed time
// reads 0, never a wrapped figure. The start comes from the application's
// callback of another channel's event that the same frame raised, after the
// clock has moved on.
TEST_F(Recording, AFrameTimedBeforeTheStartThatTookItGivesNoWrappedElapsedTime) {
  struct Case {
    const char* what;
    bool claimed;  // the frame claimed before its report (a full queue's event), or handed over (the duration's)
    int event;     // of the other channel, from inside which the application starts the channel
  };
  const Case cases[] = {
      {"handed over", false, 3},
      {"claimed", true, 2},
  };
  constexpr int kW = 16, kH = 8;
  constexpr uint32_t kStarted = 1, kOther = 2;
  const uint32_t slot = 3 * kW * kH + 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct App {
      rectest::EventLog events;
      int startOn = 0;
      std::string path;
      int started = -1;
      CVideoRecoder recorder;  // last: it goes first, with its threads
    } app;
    app.startOn = c.event;
    app.path = file((std::string(c.what) + ".avi").c_str());
    app.recorder.SetCallback(
        [](int code, uint64_t channel, int64_t user) -> int64_t {
          auto* a = reinterpret_cast<App*>(user);
          a->events.add(code, channel);
          if (code == a->startOn && a->started < 0) {
            const int32_t seen = RecordNowMs();  // not before the frame's time
            while (RecordNowMs() == seen) std::this_thread::yield();
            a->started = a->recorder.StartRecord(kStarted, 0, 0, 0, nullptr, 0, a->path.c_str(), kAVIR, nullptr, 0,
                                                 30, 1);
          }
          return 0;
        },
        reinterpret_cast<int64_t>(&app));
    CVideoRecoder& recorder = app.recorder;
    recorder.SetImageSize(kW, kH);
    ASSERT_NE(recorder.FitChannel(kStarted), nullptr);  // made first: the frame reaches it after the other
    std::vector<uint8_t> memory(2 * slot);
    const std::string other = file((std::string(c.what) + " other.avi").c_str());
    // Stops on a drop into a queue of two, or has a duration.
    uint8_t* buffer = c.claimed ? memory.data() : nullptr;
    const uint32_t size = c.claimed ? static_cast<uint32_t>(memory.size()) : 0;
    ASSERT_EQ(recorder.StartRecord(kOther, c.claimed ? 0 : 5000, 0, c.claimed ? 1 : 0, buffer, size, other.c_str(),
                                   kAVIR, nullptr, 0, 30, 1),
              1);
    auto f = frame(kW, kH, 1);
    if (c.claimed) {
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(recorder.ReserveRecord(), 1);
        ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
      }
      ASSERT_EQ(recorder.ReserveRecord(), 1);  // the other's queue is full; the started channel claims the frame
    } else {
      recorder.FitChannel(kOther)->startTime = RecordNowMs() - 5000;  // five seconds pass
    }
    ASSERT_EQ(recorder.ContinueRecord(f.data()), 1);
    ASSERT_EQ(app.started, 1);
    uint32_t elapsed = 9, queued = 0;
    ASSERT_EQ(recorder.GetRecordProgress(kStarted, nullptr, &elapsed, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(recorder.GetRecordState(kStarted, &queued, nullptr, nullptr), 1);
    EXPECT_EQ(queued, 1u);
    EXPECT_EQ(elapsed, 0u) << "the frame's time before the start wrapped the elapsed time";
    ASSERT_EQ(recorder.StopRecord(kStarted, 0), 1);
    ASSERT_TRUE(app.events.waitFor(0, 2));
    EXPECT_EQ(moviereader::read(app.path).pictures.size(), 1u);
  }
}

}  // namespace
