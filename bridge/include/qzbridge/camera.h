#pragma once
// The one interface through which the bridge drives a camera, and the records
// that cross it. Frames and events leave a backend through two callbacks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qzbridge {

class FrameBufferPool;

// Moved, never copied, from the backend to the encoder; the holder owns the pixels.
struct Frame {
  Frame() = default;
  Frame(Frame&&) noexcept = default;
  Frame& operator=(Frame&& other) noexcept;
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame();

  std::vector<std::uint8_t> pixels;  // rows top to bottom, no padding between rows
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool packed24 = false;  // true: B,G,R; false: B,G,R,pad
  std::int64_t timestampMs = 0;  // system clock, ms since 1970-01-01 UTC
  std::uint64_t sequence = 0;
  std::uint64_t correlationId = 0;  // 0: live frame; else the snapshot's id
  // Where the pixel storage goes when the frame is done with; none: it is freed.
  std::shared_ptr<FrameBufferPool> recycleTo;
};

// Pixel storage of frames done with, kept for the next frames: a backend that
// makes frames of megabytes at its frame rate then reuses the same memory
// instead of having it mapped, cleared and unmapped again for every frame.
class FrameBufferPool {
 public:
  explicit FrameBufferPool(std::size_t keep);
  // Exactly `bytes` bytes. What a kept buffer held stays in it: the caller writes every byte.
  std::vector<std::uint8_t> take(std::size_t bytes);
  // Kept when there is room, freed otherwise.
  void give(std::vector<std::uint8_t>&& pixels) noexcept;
  // How many buffers to keep from now on; those beyond are freed.
  void setKeep(std::size_t keep);
  std::size_t kept() const;

 private:
  mutable std::mutex mutex_;
  std::size_t keep_;
  std::vector<std::vector<std::uint8_t>> buffers_;
};

struct CameraInfo {
  std::string id;
  std::string model;
  std::string firmware;
};

struct CameraConnected {
  std::string id;
  std::string model;
  std::string firmware;
};
struct CameraDisconnected {
  std::string reason;
};
struct LiveStarted {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t fpsCap = 0;  // 0: no cap
};
struct LiveStopped {
  std::uint64_t framesSent = 0;
  std::uint64_t framesDropped = 0;
  std::string reason;  // why live view ended by itself; empty when it was asked to stop
};
struct CameraError {
  std::int32_t code = 0;
  std::string message;
  // Not 0: the acknowledged snapshot whose picture will not come, and message says why.
  std::uint64_t correlationId = 0;
};

using CameraEvent = std::variant<CameraConnected, CameraDisconnected, LiveStarted, LiveStopped, CameraError>;

struct LiveOptions {
  std::int32_t fpsCap = 0;
  std::int32_t maxDim = 0;
  std::int32_t jpegQuality = 0;
};

struct ExposureRequest {
  std::string mode;  // "auto", "manual"
  std::optional<std::int64_t> shutterUs;
  std::optional<std::int32_t> iso;
};

struct WhiteBalanceRequest {
  std::string mode;  // "auto", "otwb", "manual"
  std::optional<double> r;
  std::optional<double> g;
  std::optional<double> b;
};

struct RoiRequest {
  bool reset = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
};

struct HdrRequest {
  bool enabled = false;
  std::optional<std::int32_t> brightness;
  std::optional<std::int32_t> texture;
  std::optional<std::int32_t> contrast;
  std::optional<std::int32_t> saturation;
};

enum class BinningMode : std::int32_t { Bin1x1 = 0, Bin2x2 = 1, Bin4x4 = 2, Bin8x8 = 3 };

// Exactly "1x1", "2x2", "4x4", "8x8"; anything else has no value.
std::optional<BinningMode> parseBinningMode(std::string_view text);

using FrameCallback = std::function<void(Frame&&)>;
using CameraEventCallback = std::function<void(const CameraEvent&)>;

// Contract of every backend: a fallible operation returns false and fills *err
// (when err is not null). isOpen and isLive never block. snapshot returns once
// the capture has started; the picture arrives through the frame callback with
// the same correlationId (0 is refused), or, when it will not come after all
// (the capture failed, or close ended it before the still was taken), a
// CameraError with that correlationId does. Callbacks are copied under the
// backend's callback mutex and called outside it. close works in every state:
// it ends live view (LiveStopped) and then, when open, releases the camera
// (CameraDisconnected "closed by host"). The destructor calls close.
class ICamera {
 public:
  virtual ~ICamera() = default;
  virtual std::vector<CameraInfo> listCameras() = 0;
  virtual bool open(const std::string& cameraId, std::string* err) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual bool startLive(const LiveOptions& options, std::string* err) = 0;
  virtual void stopLive() = 0;
  virtual bool isLive() const = 0;
  virtual bool snapshot(const std::string& format, std::uint64_t correlationId, std::string* err) = 0;
  virtual bool setExposure(const ExposureRequest& request, std::string* err) = 0;
  virtual bool setWhiteBalance(const WhiteBalanceRequest& request, std::string* err) = 0;
  virtual bool setIso(std::int32_t iso, std::string* err) = 0;
  virtual bool setRoi(const RoiRequest& request, std::string* err) = 0;
  virtual bool setBinning(BinningMode mode, std::string* err) = 0;
  virtual bool setHdr(const HdrRequest& request, std::string* err) = 0;
  virtual void setFrameCallback(FrameCallback callback) = 0;
  virtual void setEventCallback(CameraEventCallback callback) = 0;
};

}  // namespace qzbridge
