#pragma once
// Hand-written stand-ins for the controller's neighbours.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qzbridge/camera.h"
#include "qzbridge/controller.h"
#include "qzbridge/encoder_pool_interface.h"

namespace qzbridge::test {

class FakeChannel : public ICloudChannel {
 public:
  void sendText(std::string text) override {
    std::lock_guard lock(m_);
    sent_.push_back(text);
    texts_.push_back(std::move(text));
    cv_.notify_all();
  }
  bool sendBinary(const std::vector<std::uint8_t>& message) override {
    std::lock_guard lock(m_);
    sent_.push_back("binary");
    binaries_.push_back(message);
    return acceptBinary;
  }
  // Every message in the order sent: the texts, and "binary" for each binary one.
  std::vector<std::string> sent() {
    std::lock_guard lock(m_);
    return sent_;
  }
  // The next text sent, waiting up to the time-out.
  std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, timeout, [&] { return !texts_.empty(); })) return std::nullopt;
    std::string t = std::move(texts_.front());
    texts_.pop_front();
    return t;
  }
  nlohmann::json nextJson() {
    auto t = next();
    return t ? nlohmann::json::parse(*t) : nlohmann::json();
  }
  std::vector<std::vector<std::uint8_t>> binaries() {
    std::lock_guard lock(m_);
    return binaries_;
  }
  bool acceptBinary = true;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> texts_;
  std::vector<std::vector<std::uint8_t>> binaries_;
  std::vector<std::string> sent_;
};

class FakePool : public IEncoderPool {
 public:
  void start() override {}
  void stop() override {}
  bool submit(Frame&& frame) override {
    ++submitted;
    last = std::move(frame);
    return accept;
  }
  void setOnEncoded(EncodedCallback callback) override { onEncoded = std::move(callback); }
  void setOnDropped(DroppedCallback callback) override { onDropped = std::move(callback); }
  void setLiveJpegQuality(std::int32_t q) override { liveQuality = q; }
  void setLiveMaxDim(std::int32_t d) override { liveMaxDim = d; }

  bool accept = true;
  int submitted = 0;
  Frame last;
  EncodedCallback onEncoded;
  DroppedCallback onDropped;
  std::int32_t liveQuality = -1;
  std::int32_t liveMaxDim = -1;
};

// A camera whose results the test sets; records what it was asked.
class FakeCamera : public ICamera {
 public:
  std::vector<CameraInfo> listCameras() override {
    std::unique_lock lock(m_);
    gateCv_.wait(lock, [&] { return !gateClosed; });
    return cameras;
  }
  bool open(const std::string& id, std::string* err) override { return result(openedId = id, err) && (openFlag = true); }
  void close() override {
    ++closeCalls;
    openFlag = false;
  }
  bool isOpen() const override { return openFlag; }
  bool startLive(const LiveOptions& o, std::string* err) override {
    live = o;
    return result("", err);
  }
  void stopLive() override { ++stopLiveCalls; }
  bool isLive() const override { return false; }
  bool snapshot(const std::string& format, std::uint64_t id, std::string* err) override {
    snapshots.emplace_back(format, id);
    return result("", err);
  }
  bool setExposure(const ExposureRequest& r, std::string* err) override {
    exposure = r;
    return result("", err);
  }
  bool setWhiteBalance(const WhiteBalanceRequest& r, std::string* err) override {
    wb = r;
    return result("", err);
  }
  bool setIso(std::int32_t iso, std::string* err) override {
    isoValue = iso;
    return result("", err);
  }
  bool setRoi(const RoiRequest& r, std::string* err) override {
    roi = r;
    return result("", err);
  }
  bool setBinning(BinningMode m, std::string* err) override {
    binning = m;
    return result("", err);
  }
  bool setHdr(const HdrRequest& r, std::string* err) override {
    hdr = r;
    return result("", err);
  }
  void setFrameCallback(FrameCallback cb) override { frameCallback = std::move(cb); }
  void setEventCallback(CameraEventCallback cb) override { eventCallback = std::move(cb); }

  void openGate() {
    {
      std::lock_guard lock(m_);
      gateClosed = false;
    }
    gateCv_.notify_all();
  }

  std::string failWith;  // non-empty: every fallible operation fails with it
  std::vector<CameraInfo> cameras;
  std::atomic<bool> openFlag{false};
  bool gateClosed = false;  // listCameras blocks while set
  std::string openedId;
  LiveOptions live{};
  std::vector<std::pair<std::string, std::uint64_t>> snapshots;
  std::optional<ExposureRequest> exposure;
  std::optional<WhiteBalanceRequest> wb;
  std::optional<std::int32_t> isoValue;
  std::optional<RoiRequest> roi;
  std::optional<BinningMode> binning;
  std::optional<HdrRequest> hdr;
  std::atomic<int> closeCalls{0};  // the stop and an abandoned command's worker close from their threads
  int stopLiveCalls = 0;
  FrameCallback frameCallback;
  CameraEventCallback eventCallback;

 private:
  bool result(const std::string&, std::string* err) {
    if (failWith.empty()) return true;
    if (err) *err = failWith;
    return false;
  }
  std::mutex m_;
  std::condition_variable gateCv_;
};

}  // namespace qzbridge::test
