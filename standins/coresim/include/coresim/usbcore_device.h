#pragma once
// A simulated USB-core camera: it takes the host's containers, answers them
// (sessions, vendor transactions, a property store, frames) and raises events.
// Two doors lead to it: a device object of the platform's device registry (as
// the kernel driver's pipes) and the CoreSim program's named pipes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace coresim {

// A payload made where it is sent to: a live frame is rendered straight into
// the memory the host takes it from, never built first and copied after.
class PayloadSource {
 public:
  virtual ~PayloadSource() = default;
  virtual std::size_t size() const = 0;
  // Writes payload bytes [from, from + n) to out.
  virtual void copyTo(std::uint8_t* out, std::size_t from, std::size_t n) const = 0;
};

// How a frame goes to the host when not at once and whole: held after its
// first bytes until released (a camera that stalls in the middle of a
// frame), or in pieces at a pace (a camera that trickles).
class Pace {
 public:
  Pace(std::size_t holdAt, std::size_t pieceBytes, std::chrono::microseconds interval)
      : holdAt(holdAt), pieceBytes(pieceBytes), interval(interval) {}
  const std::size_t holdAt;      // 0: not held
  const std::size_t pieceBytes;  // 0: not in pieces
  const std::chrono::microseconds interval;
  void release();
  bool released() const;
  // True once released; false when the time passed first.
  bool waitReleased(std::chrono::milliseconds most) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool released_ = false;
};

// One container for the host: its 12-byte header and a payload that may be
// shared between containers (a frame is built once and sent many times), or
// one made as it is sent.
struct Container {
  std::uint8_t header[12] = {};
  std::shared_ptr<const std::vector<std::uint8_t>> payload;
  std::shared_ptr<const PayloadSource> source;  // in place of payload
  std::chrono::steady_clock::time_point readyAt{};  // not sent before then
  std::shared_ptr<Pace> pace;                        // null: sent at once and whole
  std::size_t payloadSize() const { return source ? source->size() : payload ? payload->size() : 0; }
  std::uint32_t length() const { return 12u + static_cast<std::uint32_t>(payloadSize()); }
  // Payload bytes [from, from + n) to out.
  void copyPayload(std::uint8_t* out, std::size_t from, std::size_t n) const;
  // The whole container in one buffer.
  std::vector<std::uint8_t> bytes() const;
};

// What the host sent: one command container and the data phase that came with it.
struct LoggedCall {
  std::uint16_t code = 0;
  std::uint32_t transactionId = 0;
  std::uint32_t params[5] = {};
  std::uint32_t dataBytes = 0;  // host-to-camera data phase, 0 without
  std::vector<std::uint8_t> data;  // its bytes
};

using PropertyMap = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// A camera model's own answer to a command: response words 1 to 4, the data
// phase for the host (frames included), events to raise after it, or a
// failed transaction.
struct Reply {
  std::vector<std::uint32_t> words;
  std::shared_ptr<const std::vector<std::uint8_t>> payload;
  std::shared_ptr<const PayloadSource> source;  // in place of payload: made as it is sent
  std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
  bool fail = false;
  bool stall = false;  // no answer at all
  bool noStillReady = false;  // a still start raises no still-ready event
  bool noStillEnd = false;    // a still abort raises no still-end event
};

// Called for every vendor command with the device's lock held and the
// properties as they are after the command (it must not call the device);
// nothing: the device's built-in answer.
using Responder = std::function<std::optional<Reply>(const LoggedCall& call, const PropertyMap& properties)>;

enum class Fault {
  Stall,               // the next transaction gets no answer
  BadContainer,        // the next response is not a response container
  WrongTransactionId,  // the next response carries another transaction id
  NonzeroStatus,       // the next response is OK with Parameter1 = 1
  ErrorResponse,       // the next response code is not OK
  OversizedData,       // the next data phase is 4096 bytes longer than it should be
  SessionAlreadyOpen,  // the next OpenSession is answered 0x201E
  PacketSizeQuery,     // the device door refuses its packet-size query (no count)
};

class UsbCoreDevice {
 public:
  explicit UsbCoreDevice(std::uint32_t productId = 0x0660);

  // --- the host's side (the doors) ---
  // A whole container from the host; false when it is not one.
  bool hostWrite(const std::uint8_t* data, std::size_t size);
  // The next container for the host's data pipe, waiting up to the time-out.
  std::optional<Container> takeContainer(std::chrono::milliseconds timeout);
  // The next event container, waiting up to the time-out.
  std::optional<std::vector<std::uint8_t>> takeEvent(std::chrono::milliseconds timeout);
  // An event taken but not delivered goes back to the front.
  void putBackEvent(std::vector<std::uint8_t> container);
  // Wakes the doors' waits (they are closing).
  void wake();
  // A new host: what was queued for the last one is dropped.
  void resetLink();

  // --- the test's side ---
  void setProperty(std::uint32_t id, std::vector<std::uint32_t> values);
  std::vector<std::uint32_t> property(std::uint32_t id) const;
  // Data a Get command returns; the last data a Set command brought.
  void setCommandData(std::uint32_t commandId, std::vector<std::uint8_t> data);
  std::vector<std::uint8_t> lastData(std::uint32_t commandId) const;
  // A camera model's answers (see Responder); scripted frames and response
  // words set by the test still come first.
  void setResponder(Responder responder);
  // Response words 1 to 4 of a command (word 0, the status, stays 0).
  void setResponseWords(std::uint32_t commandId, std::vector<std::uint32_t> words);

  // Frames of the three image commands: scripted frames first, then the
  // generated one (none: an empty data phase).
  void queueFrame(std::vector<std::uint8_t> frame);
  void setGeneratedFrame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel);
  // Time between live frames (0: as fast as asked).
  void setFrameInterval(std::chrono::microseconds interval);
  // The next frame stops after its first bytes until resumeFrame.
  void stallNextFrame(std::size_t afterBytes);
  // Sends the rest of every frame held so far.
  void resumeFrame();
  // Frames from now on go in pieces, one each interval (0 bytes: whole again).
  void trickleFrames(std::size_t pieceBytes, std::chrono::microseconds interval);
  // The answers to that vendor command come this late from now on (0: at once), as a camera busy
  // with it; what the camera sends after them waits behind them.
  void answerLate(std::uint32_t commandId, std::chrono::milliseconds delay);
  // A simulator door slow between an answer's header and its words (a starved
  // simulator writes them apart) leaves this gap between the two (0: none).
  void splitAnswers(std::chrono::milliseconds gap);
  std::chrono::milliseconds answerGap() const;
  static constexpr std::uint32_t kInfoBytes = 64;
  // A valid frame: 44-byte header, information block of kInfoBytes, pixels from the seed.
  static std::vector<std::uint8_t> makeFrame(std::uint32_t width, std::uint32_t height, std::uint32_t bytesPerPixel,
                                             std::uint32_t seed);

  // Events: a notify event of three parameters, or any raw container.
  void raiseEvent(std::uint32_t id, std::uint32_t value);
  void raiseRawEvent(std::vector<std::uint8_t> container);
  // Status of the still-ready event a still start raises (0: frame available).
  void setStillStatus(std::uint32_t status);

  void injectFault(Fault fault, int count = 1);
  // Consumes one pending fault of that kind.
  bool takeFault(Fault fault);

  std::vector<LoggedCall> calls() const;
  // Calls whose Parameter1 (command id) is the given one.
  std::size_t countCalls(std::uint32_t commandId) const;
  bool sessionOpen() const;
  std::uint32_t hostContainerBytes() const;  // every byte the host sent, for the transfer tests

 private:
  void answerLocked(const LoggedCall& call, const std::vector<std::uint8_t>* data);
  void respondLocked(std::uint32_t transactionId, std::uint16_t code, std::vector<std::uint32_t> params);
  void sendDataLocked(std::uint32_t transactionId, std::uint16_t code, Container c);
  void eventLocked(std::vector<std::uint8_t> container);
  void notifyLocked(std::uint32_t id, std::uint32_t value);
  std::shared_ptr<const std::vector<std::uint8_t>> nextFrameLocked(
      std::shared_ptr<const std::vector<std::uint8_t>> modelFrame);
  bool takeFaultLocked(Fault fault);
  static bool carriesData(const LoggedCall& call);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t wakes_ = 0;
  const std::uint32_t productId_;
  bool session_ = false;
  std::optional<LoggedCall> awaitingData_;  // a Set command whose data phase is still to come
  std::deque<Container> toHost_;
  std::deque<std::vector<std::uint8_t>> events_;
  PropertyMap properties_;
  Responder responder_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> commandData_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> lastData_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> responseWords_;
  std::map<std::uint32_t, std::chrono::milliseconds> answerDelays_;
  std::chrono::milliseconds answerGap_{0};
  std::deque<std::shared_ptr<const std::vector<std::uint8_t>>> scripted_;
  std::shared_ptr<const std::vector<std::uint8_t>> generated_;
  std::chrono::microseconds frameInterval_{0};
  std::chrono::steady_clock::time_point nextFrameAt_{};
  std::size_t stallAt_ = 0;  // the next frame's hold, 0: none
  std::vector<std::shared_ptr<Pace>> held_;
  std::size_t pieceBytes_ = 0;
  std::chrono::microseconds pieceInterval_{0};
  std::uint32_t stillStatus_ = 0;
  std::map<Fault, int> faults_;
  std::vector<LoggedCall> calls_;
  std::uint32_t hostBytes_ = 0;
};

// The device door: registers the device under a camera device path
// ("\\?\usb#vid_%04x&pid_%04x#%08x#{class}") and its device interface, with
// the pipes PIPE00 to PIPE02 and the packet-size query. Unregistered when the
// returned object goes.
class DeviceDoor;
std::shared_ptr<DeviceDoor> installDevice(std::shared_ptr<UsbCoreDevice> device, std::uint32_t serial,
                                          std::uint32_t packetSize = 1024);
std::string devicePath(const DeviceDoor& door);

// The CoreSim door: serves the simulator's named pipes and shared memory from
// threads of its own, one host at a time, until destroyed.
class CoreSimServer {
 public:
  static std::unique_ptr<CoreSimServer> start(std::shared_ptr<UsbCoreDevice> device, std::string* error = nullptr);
  ~CoreSimServer();
  CoreSimServer(const CoreSimServer&) = delete;
  CoreSimServer& operator=(const CoreSimServer&) = delete;
  // Hosts served so far.
  int sessions() const;

 private:
  struct Impl;
  explicit CoreSimServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace coresim
