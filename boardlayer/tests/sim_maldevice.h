#pragma once
// A simulated MalAd device: answers the board's I/O-control requests as the
// board's kernel driver would, with a camera head behind the command channel,
// so the board runs its hand-shakes, notifications and reads without hardware.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_io.h"

class SimMalDevice : public platform::DeviceObject {
 public:
  struct Request {
    uint32_t code;
    std::vector<uint8_t> input;
  };

  SimMalDevice();
  ~SimMalDevice() override;

  // Registers under "\\.\MalAd<n>"; unregisters when destroyed.
  static std::shared_ptr<SimMalDevice> install(int board = 0);

  bool submit(const std::shared_ptr<platform::IoRequest>& request) override;
  void closed() override;

  // Completes one pending notification request with the record (or queues it).
  void notify(uint32_t message, int32_t wParam, int32_t lParam);
  // Raises a head notification word on the first or second channel; carried
  // in lParam, or left for the board to read when carryWord is false.
  void raiseWord(uint16_t word, bool secondChannel = false, bool carryWord = true);

  // Completes the oldest pending frame read with bytes from fill(index), then
  // notifies the frame's completion. False when no read is pending.
  bool produceFrame(const std::function<uint8_t(size_t)>& fill);
  // Frames answer every read by themselves, from a device thread.
  void setAutoFrames(bool on);

  // The board's driver hangs: every request but reads and notifications is kept
  // unanswered until its caller cancels it, or answered late when it recovers.
  void setHangs(bool on);

  // Behaviour of the camera head.
  void setHeadAnswers(bool on);
  void setInstructionsComplete(bool on);
  void setCarryWords(bool on);
  void setParam(uint16_t address, uint16_t offset, uint16_t value);
  uint16_t param(uint16_t address, uint16_t offset) const;

  std::vector<Request> requests() const;
  std::vector<Request> requestsOf(uint32_t code) const;
  std::vector<uint16_t> sentWords() const;
  void clearLog();
  size_t pendingNotifications() const;
  size_t pendingReads() const;
  size_t lastAllocation() const;
  size_t liveAllocations() const;

 private:
  struct PendingRead {
    std::shared_ptr<platform::IoRequest> request;
    uint8_t* target = nullptr;  // null: the read fills the request's own buffer
    size_t size = 0;
  };
  bool answer(const std::shared_ptr<platform::IoRequest>& r, std::unique_lock<std::mutex>& lock);
  void frameLoop();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<platform::IoRequest>> notifyRequests_;
  std::deque<std::vector<uint8_t>> queuedNotifications_;
  std::deque<PendingRead> reads_;
  std::vector<Request> log_;
  std::vector<uint16_t> words_;
  std::map<uint64_t, std::unique_ptr<uint8_t[]>> memory_;
  size_t lastAllocation_ = 0;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> registers_;
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> params_;
  std::vector<uint8_t> tables_[4];
  uint16_t loaded_[3] = {};
  uint16_t reply_[3] = {};
  bool replyValid_ = false;
  uint32_t status_[4] = {};
  uint16_t word1_ = 0, word2_ = 0;
  bool headAnswers_ = true;
  bool instructionsComplete_ = true;
  bool carryWords_ = true;
  bool autoFrames_ = false;
  bool hangs_ = false;
  std::vector<std::shared_ptr<platform::IoRequest>> kept_;
  bool stop_ = false;
  std::thread frames_;
};
