#pragma once
// One camera driven as an application drives it, through the exported CAM_*
// functions only: open, live view over two alternating buffers, stills, and
// a record of every callback. Every wait is bounded; a call that does not
// come back is caught by the watchdog, which ends the process with a FAIL.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "camsdk/camapi.h"

namespace conformance {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ThreadSanitizer slows the simulated cameras' frames several times (a
// frame-grabber head gives about one frame a second there), so under it every
// wait for frames is three times as long. No other limit changes.
#if defined(__SANITIZE_THREAD__)
constexpr int kFrameWaitScale = 3;
#else
constexpr int kFrameWaitScale = 1;
#endif

// How long a call may run before it counts as a hang: far beyond every limit
// the checks measure, so only a call that never returns trips it.
constexpr auto kHang = 30s;

// Ends the process with a failure when a guarded stretch of code runs past
// its limit (a hung SDK call cannot be taken back from its thread).
class Watchdog {
 public:
  class Guard {
   public:
    Guard(std::string what, Clock::duration limit);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::uint64_t id_;
  };
  // Where the child writes its verdict before it ends itself.
  static void setResultFile(std::string path);
  static void writeResult(const std::string& text);
};

// The error pair a call left: the camera's when it has one, else the SDK's.
struct ErrorPair {
  int last = 0;
  int detail = 0;
  bool operator==(const ErrorPair&) const = default;
};
std::string describe(const ErrorPair& pair);
ErrorPair cameraPair(CAM_HANDLE camera);
ErrorPair sdkPair();

struct Timed {
  int result = 0;
  ErrorPair pair;
  Clock::duration took{};
};

// Runs one call under the watchdog; its result, the pair it left (of the
// camera, or of the SDK when errorsOf is null) and how long it took.
Timed timed(const char* what, CAM_HANDLE errorsOf, const std::function<int()>& call);

std::string millis(Clock::duration d);

struct Frame {
  int32_t width = 0, height = 0;
  Clock::time_point at;
};

// The two buffers live view fills in turn.
using LiveBuffers = std::array<std::vector<unsigned char>, 2>;

class Camera {
 public:
  explicit Camera(std::string id) : id_(std::move(id)) {}
  // Live view into buffers the caller keeps, as an application keeps its own
  // from one camera to the next.
  Camera(std::string id, LiveBuffers& kept) : id_(std::move(id)), live_(&kept) {}
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Created, callback registered and initialised; an empty text on success.
  std::string open();
  // Created only, with the callback registered.
  std::string create();
  // Deleted from the main thread; the result of CAM_DeleteCameraEx.
  Timed remove();
  CAM_HANDLE handle() const { return handle_; }
  const std::string& id() const { return id_; }

  // Live view into two alternating buffers of the current live size.
  Timed startLive();
  Timed stopLive();
  // Waits until count frames arrived after `since` (limit x kFrameWaitScale).
  bool waitFrames(std::size_t count, Clock::duration limit, Clock::time_point since);
  bool waitFrames(std::size_t count, Clock::duration limit) { return waitFrames(count, limit, Clock::now()); }
  std::vector<Frame> framesSince(Clock::time_point since);
  std::size_t frameCount();
  // Frames whose callback began after a stop had returned.
  int framesAfterStop() const { return framesAfterStop_.load(); }
  // The median time between frames seen so far.
  Clock::duration frameTime();
  int32_t liveWidth() const { return liveWidth_; }
  int32_t liveHeight() const { return liveHeight_; }

  // A still into a buffer of the capture size; the start call's outcome.
  Timed captureStill();
  // Waits for the still's callback; its error, or -1 when none came in time.
  int waitStill(Clock::duration limit);
  bool stillArrived();

  // Callbacks that reported an error (any kind), as "kind error" texts.
  std::vector<std::string> errorReports();
  void clearErrorReports();

  // Runs on the callback thread for each live frame (before the next buffer
  // is handed over) and for each still; a false return from onFrame holds
  // the next buffer back.
  std::function<bool(CAM_HANDLE, const Frame&)> onFrame;
  std::function<void(CAM_HANDLE, int error)> onStill;

  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error,
                       void* user);

 private:
  void onCallback(CAM_HANDLE handle, tagCAM_CALLBACK_ID id, uint64_t wParam, tagCAM_ERROR error);
  std::string initialise();

  std::string id_;
  CAM_HANDLE handle_ = nullptr;
  int32_t liveWidth_ = 0, liveHeight_ = 0;
  LiveBuffers ownLive_;
  LiveBuffers* live_ = &ownLive_;
  std::atomic<int> next_{0};
  std::vector<unsigned char> still_;
  std::atomic<bool> stopReturned_{false};
  std::atomic<int> framesAfterStop_{0};

  std::mutex mutex_;
  std::condition_variable cv_;
  bool initDone_ = false;
  int initError_ = 0;
  std::vector<Frame> frames_;
  int stills_ = 0;
  int stillError_ = 0;
  std::vector<std::string> errors_;
};

// What the process holds: threads, open files and memory. Under a sanitizer
// the memory is the heap in use: the sanitizer's runtime keeps state for each
// load of an instrumented library (the camera layer's chain loads and unloads
// with every camera), which a process without it does not.
struct ProcessUse {
  int threads = 0;
  int files = 0;
  long memoryKb = 0;
};
ProcessUse processUse();
// "resident memory", or "heap in use" under a sanitizer.
const char* memoryKind();

}  // namespace conformance
