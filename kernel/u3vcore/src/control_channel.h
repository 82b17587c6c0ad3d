#pragma once
// The USB3 Vision control channel: READMEM and WRITEMEM commands on the
// control-out pipe, their acknowledges on the control-in pipe, one transaction
// in flight per camera, with one resend and PENDING_ACK extensions.

#include <cstdint>

#include "pipe_reader.h"

namespace u3v {

struct ControlChannel;

// A request served by the channel's users, or work of the driver's own on
// the camera: its transactions are its own, so that a cancel of it ends the
// one it waits in and refuses the ones it would start next. Linked into the
// channel for its duration by the thread that serves it; a thread may link
// more than one (own work inside own work), and a cancel of any of them
// reaches its transactions.
struct ControlCaller {
  ControlCaller* next = nullptr;
  const void* tag = nullptr;  // what the cancel names it by
  std::uint64_t thread = 0;
  NTSTATUS cancelled = 0;
};

inline constexpr std::uint16_t kReadMem = 0x0800, kReadMemAck = 0x0801, kWriteMem = 0x0802, kWriteMemAck = 0x0803,
                               kPendingAck = 0x0805;
inline constexpr std::uint32_t kControlPrefix = 0x43563355;
inline constexpr std::uint32_t kMaxControlTransfer = 0x344000;
inline constexpr NTSTATUS STATUS_PIPE_BROKEN = static_cast<NTSTATUS>(0xC000014Bu);

struct ControlTransaction {
  ControlChannel* channel = nullptr;
  std::uint16_t requestId = 0;
  std::uint16_t commandId = 0;
  std::uint64_t address = 0;
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  std::uint32_t bytesDone = 0;
  std::uint16_t pendingTimeout = 0;
  NTSTATUS status = 0;
  std::uint16_t deviceStatus = 0;
  kernel::KEvent* done = nullptr;
  std::uint64_t thread = 0;  // whose callers a cancel names it by
  NTSTATUS ended = 0;  // set when a cancel or a removal ended it: no resend, no extension
  std::uint16_t asked = 0;  // the time of the camera's last PENDING_ACK, until its answer
  bool answered = false;    // the camera's answer came (also after a cancel ended the wait)
  std::uint8_t* command = nullptr;
  std::uint32_t commandLength = 0;
};

struct ControlConfig {
  std::uint32_t responseTimeoutMs;
  std::uint32_t maxCommandLength;
  std::uint32_t maxAckLength;
};

struct ControlChannel {
  std::uint32_t responseTimeoutMs = 1000;
  std::uint32_t maxCommandLength = kMaxControlTransfer;
  std::uint32_t maxAckLength = kMaxControlTransfer;
  kernel::KEvent* idle = nullptr;
  kernel::SpinLock* lock = nullptr;
  ControlTransaction* pending = nullptr;
  ControlCaller* callers = nullptr;
  NTSTATUS refusal = 0;  // while set (the camera is going), every transaction ends with it
  bool brief = false;    // the camera is leaving: one send, no extension (CtrlCh_Resume)
  // The transaction before, when it ended here before the camera's answer:
  // the camera may still work on it, and answers the next one only after
  // it. The next one waits as long as the camera asked for it, and takes
  // the camera's answers to it as news of how long it stays busy. Under the
  // lock; the next transaction clears it.
  struct Unanswered {
    bool any = false;
    std::uint16_t requestId = 0, asked = 0;
  } before;
  std::uint16_t nextRequestId = 0;
  PipeReader reader;
  PipeWriter writer;
  bool initialised = false, open = false;
  U3vDevice* device = nullptr;
};

// How long a transaction waits behind another one for its turn: 2.1
// response times, and never the wait without end.
std::uint32_t CtrlCh_IdleWaitMs(std::uint32_t responseTimeoutMs);

NTSTATUS CtrlCh_Init(ControlChannel* channel, U3vDevice* device);
NTSTATUS CtrlCh_Configure(ControlChannel* channel, const ControlConfig& config);
NTSTATUS CtrlCh_Open(ControlChannel* channel);
NTSTATUS CtrlCh_Close(ControlChannel* channel);
void CtrlCh_Free(ControlChannel* channel);

// The camera is going: the waiting transaction ends now with the status, and
// so does every later one until CtrlCh_Resume or the next open.
void CtrlCh_Abort(ControlChannel* channel, NTSTATUS status);
// Transactions go on for a camera that is leaving in order, each sent once
// and waited for one response time: one the camera asks more time for (a
// PENDING_ACK) ends at once with STATUS_IO_TIMEOUT. Until the next open.
void CtrlCh_Resume(ControlChannel* channel);
// The caller's transactions while it is linked; false when the channel has
// no lock to link it under (not initialised).
bool CtrlCh_AddCaller(ControlChannel* channel, ControlCaller* caller, const void* tag);
void CtrlCh_RemoveCaller(ControlChannel* channel, ControlCaller* caller);
// The linked callers of that tag are cancelled: the transaction their
// thread waits in ends now with the status, and those it starts later end
// at once.
void CtrlCh_CancelCaller(ControlChannel* channel, const void* tag, NTSTATUS status);

// Work of the driver's own that goes to the camera (the end of a counted
// acquisition, a reader restart's register write, a wake): its transactions
// are linked under the tag while it runs, so that whoever may not wait for
// the camera ends them with CtrlCh_CancelCaller first. Whoever cancels marks
// its reason first, and the work looks at that reason once linked: a cancel
// that came before the work linked itself is not lost.
class OwnWork {
 public:
  OwnWork(ControlChannel* channel, const void* tag) : channel_(channel) {
    linked_ = CtrlCh_AddCaller(channel, &caller_, tag);
  }
  ~OwnWork() {
    if (linked_) CtrlCh_RemoveCaller(channel_, &caller_);
  }
  OwnWork(const OwnWork&) = delete;
  OwnWork& operator=(const OwnWork&) = delete;

 private:
  ControlChannel* channel_;
  ControlCaller caller_;
  bool linked_ = false;
};

NTSTATUS ReadMemory(ControlChannel* channel, std::uint64_t address, void* destination, std::uint32_t length,
                    std::uint32_t* bytesDone);
NTSTATUS WriteMemory(ControlChannel* channel, std::uint64_t address, const void* source, std::uint32_t length,
                     std::uint32_t* bytesDone);

// Whether the bytes are an acknowledge the channel accepts for the request id.
bool ParseControlAck(const std::uint8_t* bytes, std::uint32_t count, std::uint16_t requestId);
// READMEM: 24 bytes; WRITEMEM: 20 + n; any other command 0xC00000BB.
NTSTATUS BuildControlCommand(ControlTransaction* transaction);

}  // namespace u3v
