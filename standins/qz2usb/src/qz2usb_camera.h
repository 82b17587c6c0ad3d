#pragma once
// One simulated USB-direct camera behind the QZ2USB driver: a device object
// that answers the two command requests with the command block and the
// "PIPE00" reads with whole frames while the stream runs. The picture's
// brightness follows the exposure and the ISO gain, its colours the gains of
// a manual white balance.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_io.h"

namespace qz2usb {

inline constexpr char kInterfaceClass[] = "{B893E487-AA2D-43F5-BCB8-9BEB4F57495A}";
inline constexpr std::uint32_t kReadCommand = 0x220004;
inline constexpr std::uint32_t kWriteCommand = 0x220008;
inline constexpr std::size_t kBlockSize = 65540;
inline constexpr std::size_t kBlockData = 65536;
inline constexpr std::size_t kHeaderSize = 64;
// The QZ420's sensor; a QZ450 (its model text begins "QZ450") has 2456 x 2056.
inline constexpr std::uint32_t kSensorWidth = 1940;
inline constexpr std::uint32_t kSensorHeight = 1456;

struct CameraConfig {
  std::string model = "QZ420-CU";
  std::string version = "1.00";
  std::uint32_t build[2] = {1, 0};
  std::string serial;
  bool stall = false;
  bool readFails = false;
  // While a file of this name exists the camera hangs: it keeps every control
  // request and sends no frame (for a test in another process).
  std::string hangFile;
  // "link" or "pipe": the camera makes that file itself as it would send the
  // first frame of a still (a single-frame acquisition asked for), once, so
  // that it hangs with the still under way; "pipe" keeps answering control
  // requests while the file exists and only sends no frame.
  std::string hangOnStill;
};

// A command's data: text bytes, or 32-bit values with an optional range.
struct Register {
  bool text = false;
  bool readable = true;
  bool writable = true;
  bool block = false;  // any number of values
  std::vector<std::uint8_t> bytes;
  bool ranged = false;
  std::uint32_t min = 0, max = 0;
};

class Camera : public platform::DeviceObject {
 public:
  Camera(int index, const CameraConfig& config);
  ~Camera() override;

  bool submit(const std::shared_ptr<platform::IoRequest>& request) override;
  bool sharesHandles() const override { return true; }
  bool hasPipe(const std::string& pipe) const override { return pipe == "PIPE00"; }
  std::int32_t create(const platform::FileOpen& open) override;
  void close(std::uint64_t file) override;

  // Pulled out: every request of the handles still open fails from now on,
  // the reads waiting too, as a device that left the system.
  void unplug();
  void failRequests(int count);
  void failReads(bool on);
  void stall(bool on);
  // Control requests kept unanswered (until cancelled) from now on, or answered
  // again, those kept too; the frames go on.
  void holdRequests(bool on);
  void frameInterval(std::uint32_t microseconds);
  void shortFrames(int count);
  void overlongAnswers(bool on);
  void onePushReads(int count);
  void cutFrames(int count);
  void skewExposure(int count, std::int32_t offset);
  int openHandles() const;
  std::int64_t framesSent() const;
  std::int64_t readsReceived() const;
  int values(std::uint16_t code, std::uint32_t* out, int count) const;

 private:
  // Answers the request, or keeps it (true) while the camera holds its requests.
  bool command(const std::shared_ptr<platform::IoRequest>& request, bool log = true);
  bool hangFilePresent() const;
  void serve();
  bool streaming() const;
  std::uint32_t value(std::uint16_t code) const;  // first value; caller holds the lock
  static std::size_t fillFrame(std::uint8_t* out, std::size_t size, std::uint64_t number, std::uint32_t width,
                        std::uint32_t height, std::uint32_t bits, bool shortFrame, bool cut,
                        const std::vector<std::uint8_t>& picture, std::uint32_t level);
  void refreshTemplate(std::uint32_t width);

  const int index_;
  const std::uint32_t sensorWidth_, sensorHeight_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::uint16_t, Register> registers_;
  std::deque<std::shared_ptr<platform::IoRequest>> reads_;
  std::deque<std::shared_ptr<platform::IoRequest>> held_;  // control requests kept unanswered
  const std::string hangFile_;
  const bool hangHoldsRequests_;  // the hang file keeps control requests too, not frames alone
  bool hangOnStill_;              // until the camera has hung at a still
  bool stillHangDue_ = false;     // a still asked for: it hangs at its first frame
  bool holdRequests_ = false;
  int failRequests_ = 0;
  bool failReads_ = false;
  bool stall_ = false;
  bool quit_ = false;
  bool unplugged_ = false;
  int shortFrames_ = 0;
  int cutFrames_ = 0;  // full header, half the pixel bytes
  int skewFrames_ = 0;
  std::int32_t skew_ = 0;
  bool overlong_ = false;
  // One-push white balance: the reads of the mode before it reads 0 (-1: never), and those left.
  int onePushReads_ = 3;
  int onePushLeft_ = 0;
  int openHandles_ = 0;
  std::uint32_t intervalUs_ = 33333;
  std::int64_t framesSent_ = 0;
  std::int64_t readsReceived_ = 0;
  // One line of the diagonal picture, 256 pixels longer than the widest row;
  // each row is a window of it, so the picture moves at copying speed.
  std::vector<std::uint8_t> template_;
  std::uint32_t templateWidth_ = 0;
  std::uint32_t templateLevel_ = 0;
  std::uint32_t templateIso_ = 256;
  std::array<std::uint32_t, 3> templateGains_{256, 256, 256};  // blue, green, red
  std::thread worker_;
};

// Records a call in the process-wide log.
void logCall(int camera, bool write, std::uint16_t code, std::uint16_t length, const std::uint8_t* data);

}  // namespace qz2usb
