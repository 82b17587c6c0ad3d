#pragma once
// The scripted CIF3 head of the pixel-shift still tests (the simulated board
// refuses the shift step): it plays each shift group as a series of frames.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"

namespace cif3test {

using namespace std::chrono_literals;

// A scripted CIF3 head: answers each shift group's start (instruction 60) with its
// frames, one capture-complete notification and one transfer each, and waits
// for the end-of-frame instruction (21) before the next. Everything else is
// the simulated board's.
template <long Units, long Lines>
class ScriptedHead final : public CCameraBoardQZSimulator {
 public:
  // Image data of a frame: Units 4-byte units a line (two 16-bit samples each).
  static constexpr long kPixelBytes = Units * Lines * 4;
  static constexpr long kPacket = kPixelBytes + 4096 + 8192;

  ScriptedHead() : worker_([this] { Run(); }) {}
  ~ScriptedHead() override { Stop(); }

  tagMALRESULT Exit() override {
    Stop();
    return CCameraBoardQZSimulator::Exit();
  }
  tagMALRESULT InstructCamera(tagE_INSID id) override {
    if (id != 60 && id != 21 && id != 61 && id != 17) return CCameraBoardQZSimulator::InstructCamera(id);
    std::function<void()> hook;
    {
      std::lock_guard l(lock_);
      instructions_.push_back(id);
      if (id == 60) {
        ++groups_;
        hook = onGroup;
      }
      if (id == 21) acked_ = true;
      if (id == 61 || id == 17) aborted_ = true;
    }
    if (hook) hook();
    wake_.notify_all();
    return MAL_OK;
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    if (id != 93) return CCameraBoardQZSimulator::SetCameraParam(id, data, length);
    std::lock_guard l(lock_);
    steps_.push_back(data[0]);
    return MAL_OK;
  }
  tagMALRESULT PrepareToScan(tagMAL_MESSAGE, unsigned long packet, long, long, long, long, int) override {
    packet_ = packet;
    return MAL_OK;
  }
  tagMALRESULT ReadData(void* buffer, void** data, unsigned long size) override {
    std::lock_guard l(lock_);
    buffer_ = static_cast<uint8_t*>(buffer);
    bufferBytes_ = size;
    if (data) *data = buffer;
    return MAL_OK;
  }
  tagMALRESULT StartScan(tagMAL_STARTSTOPMODES) override {
    {
      std::lock_guard l(lock_);
      armed_ = true;
    }
    wake_.notify_all();
    return MAL_OK;
  }
  tagMALRESULT StopScan(tagMAL_STARTSTOPMODES) override {
    std::lock_guard l(lock_);
    armed_ = false;
    return MAL_OK;
  }

  // The pixels of frame n (from 0): every sample n * 16 + (i % 16), and 256 more in the right
  // half of each line, so that an image made of only part of the frame shows.
  static uint16_t Sample(long n, size_t i) {
    const bool right = i % static_cast<size_t>(2 * Units) >= static_cast<size_t>(Units);
    return static_cast<uint16_t>(n * 16 + i % 16 + (right ? 256 : 0));
  }
  // Frame n as the head sends it: header, samples, footer (kPacket bytes).
  static void Fill(uint8_t* f, long n) {
    std::memset(f, 0, 4096);
    std::memcpy(f, "DAEH", 4);
    const uint16_t header = 4096, footer = 8192;
    std::memcpy(f + 4, &header, 2);
    const uint32_t counter = static_cast<uint32_t>(n % 9 + 1);
    std::memcpy(f + 20, &counter, 4);
    auto* samples = reinterpret_cast<uint16_t*>(f + 4096);
    for (size_t i = 0; i < static_cast<size_t>(kPixelBytes / 2); ++i) samples[i] = Sample(n, i);
    uint8_t* foot = f + 4096 + kPixelBytes;
    std::memset(foot, 0, 8192);
    std::memcpy(foot, "TOOF", 4);
    std::memcpy(foot + 4, &footer, 2);
  }

  size_t Count(int id) {
    std::lock_guard l(lock_);
    return static_cast<size_t>(std::count(instructions_.begin(), instructions_.end(), id));
  }
  std::vector<uint16_t> Steps() {
    std::lock_guard l(lock_);
    return steps_;
  }
  long FramesSent() const { return sent_.load(); }
  // Frames each group start delivers.
  std::atomic<long> framesPerGroup{9};
  // Every group sends frames 0, 1, ... of the content, instead of counting on.
  std::atomic<bool> sameEachGroup{false};
  // Runs on the caller's thread at each group start; and before each frame's
  // transfer is reported, on the head's, with the frame's number from 1.
  std::function<void()> onGroup;
  std::function<void(long)> beforeDelivery;

 private:
  void Stop() {
    {
      std::lock_guard l(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
  }
  bool WaitFor(std::unique_lock<std::mutex>& l, const std::function<bool()>& ready) {
    return wake_.wait_for(l, 20s, [&] { return quit_ || aborted_ || ready(); }) && !quit_ && !aborted_;
  }
  void Run() {
    std::unique_lock l(lock_);
    while (!quit_) {
      wake_.wait(l, [&] { return quit_ || groups_ > served_; });
      if (quit_) break;
      ++served_;
      aborted_ = false;
      for (long i = 0; i < framesPerGroup.load() && !quit_ && !aborted_; ++i) {
        armed_ = false;
        l.unlock();
        CallbackFunc(CAM_SIA_CAPTURE_COMPLETE_SINGLE, 0, 0, nullptr, this);
        l.lock();
        if (!WaitFor(l, [&] { return armed_; })) break;
        const long n = sent_.load();
        if (buffer_ && packet_ == static_cast<unsigned long>(kPacket) && bufferBytes_ >= packet_)
          Fill(buffer_, sameEachGroup ? i : n);
        armed_ = false;
        acked_ = false;
        ++sent_;
        l.unlock();
        if (beforeDelivery) beforeDelivery(n + 1);
        CallbackFunc(MM_READDATA_COMPLETE, 0, 0, nullptr, this);
        l.lock();
        if (!WaitFor(l, [&] { return acked_; })) break;
      }
    }
  }
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<int> instructions_;
  std::vector<uint16_t> steps_;
  uint8_t* buffer_ = nullptr;
  unsigned long bufferBytes_ = 0;
  std::atomic<unsigned long> packet_{0};
  bool armed_ = false, acked_ = false, aborted_ = false, quit_ = false;
  long groups_ = 0, served_ = 0;
  std::atomic<long> sent_{0};
  std::thread worker_;
};

}  // namespace cif3test
