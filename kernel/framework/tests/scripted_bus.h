#pragma once
// A USB device played by a script: fixed descriptors, one bulk IN and one
// bulk OUT endpoint. IN transfers wait for data pushed by the test; OUT
// transfers are recorded. Every completion runs on the back end's own thread.

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kmdf/bus.h"

namespace kmdftest {

class ScriptedUsbDevice : public kmdf::bus::UsbDevice {
 public:
  explicit ScriptedUsbDevice(std::u16string product = u"Scripted camera") : product_(std::move(product)) {
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedUsbDevice() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  std::vector<std::uint8_t> deviceDescriptor() override {
    return {18, 1, 0x00, 0x03, 0xEF, 0x02, 0x01, 9, 0x5C, 0x2A, 0x60, 0x06, 0x00, 0x01, 1, 2, 3, 1};
  }
  std::vector<std::uint8_t> configurationDescriptor() override {
    return {9, 2, 32, 0, 1, 1, 0, 0x80, 0x32,         // configuration, one interface
            9, 4, 0, 0, 2, 0xEF, 0x05, 0x00, 0,       // interface 0: two endpoints
            7, 5, 0x81, 2, 0x00, 0x02, 0,             // bulk IN, 512 bytes
            7, 5, 0x01, 2, 0x00, 0x02, 0};            // bulk OUT
  }
  kmdf::bus::Completion control(const kmdf::bus::SetupPacket& setup, std::uint8_t* data,
                                std::chrono::milliseconds) override {
    std::lock_guard lock(mutex_);
    ++controls_;
    lastSetup_ = setup;
    if (setup.requestType == 0x80 && setup.request == 6 && (setup.value >> 8) == 3) {
      std::u16string text = (setup.value & 0xFF) == 0 ? std::u16string(1, u'\x0409') : (setup.value & 0xFF) == 2 ? product_ : u"";
      const std::size_t n = std::min<std::size_t>(2 + text.size() * 2, setup.length);
      std::uint8_t d[255] = {static_cast<std::uint8_t>(2 + text.size() * 2), 3};
      std::memcpy(d + 2, text.data(), text.size() * 2);
      std::memcpy(data, d, n);
      return {STATUS_SUCCESS, 0, static_cast<std::uint32_t>(n)};
    }
    return {STATUS_SUCCESS, 0, 0};
  }
  void submit(const std::shared_ptr<kmdf::bus::Transfer>& t) override {
    std::lock_guard lock(mutex_);
    if (!connected_) {
      post(t, {STATUS_DEVICE_NOT_CONNECTED, static_cast<std::int32_t>(0xC0000004u), 0});
    } else if (t->in()) {
      reads_.push_back(t);
      serveLocked();
    } else {
      written_.emplace_back(t->data(), t->data() + t->length());
      post(t, {STATUS_SUCCESS, 0, t->length()});
    }
  }
  void cancel(const std::shared_ptr<kmdf::bus::Transfer>& t) override {
    std::lock_guard lock(mutex_);
    std::erase(reads_, t);
    post(t, {STATUS_CANCELLED, static_cast<std::int32_t>(0xC0010000u), 0});
  }
  NTSTATUS resetPipe(std::uint8_t) override { return STATUS_SUCCESS; }
  NTSTATUS abortPipe(std::uint8_t) override {
    std::lock_guard lock(mutex_);
    for (auto& t : reads_) post(t, {STATUS_CANCELLED, static_cast<std::int32_t>(0xC0010000u), 0});
    reads_.clear();
    return STATUS_SUCCESS;
  }
  bool connected() override {
    std::lock_guard lock(mutex_);
    return connected_;
  }

  // Data for the next IN transfer.
  void push(std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    backlog_.push_back(std::move(data));
    serveLocked();
  }
  void unplug() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    for (auto& t : reads_) post(t, {STATUS_DEVICE_NOT_CONNECTED, static_cast<std::int32_t>(0xC0000004u), 0});
    reads_.clear();
  }
  std::vector<std::vector<std::uint8_t>> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  int controlTransfers() {
    std::lock_guard lock(mutex_);
    return controls_;
  }
  kmdf::bus::SetupPacket lastSetup() {
    std::lock_guard lock(mutex_);
    return lastSetup_;
  }
  std::size_t waitingReads() {
    std::lock_guard lock(mutex_);
    return reads_.size();
  }
  // Waits until the back end has delivered everything posted so far.
  bool drain(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [&] { return completions_.empty() && !busy_; });
  }

 private:
  void serveLocked() {
    while (!reads_.empty() && !backlog_.empty()) {
      auto t = reads_.front();
      reads_.pop_front();
      auto data = std::move(backlog_.front());
      backlog_.pop_front();
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), t->length()));
      if (n) std::memcpy(t->data(), data.data(), n);
      post(t, {STATUS_SUCCESS, 0, n});
    }
  }
  void post(const std::shared_ptr<kmdf::bus::Transfer>& t, kmdf::bus::Completion c) {
    completions_.emplace_back([t, c] { t->complete(c); });
    cv_.notify_all();
  }
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !completions_.empty(); });
      if (completions_.empty()) return;
      auto next = std::move(completions_.front());
      completions_.pop_front();
      busy_ = true;
      lock.unlock();
      next();
      lock.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }

  const std::u16string product_;
  std::mutex mutex_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> completions_;
  std::deque<std::shared_ptr<kmdf::bus::Transfer>> reads_;
  std::deque<std::vector<std::uint8_t>> backlog_;
  std::vector<std::vector<std::uint8_t>> written_;
  bool connected_ = true;
  bool stop_ = false;
  bool busy_ = false;
  int controls_ = 0;
  kmdf::bus::SetupPacket lastSetup_{};
  std::thread thread_;
};

}  // namespace kmdftest
