#pragma once
// The container protocol over a pipe driver: sessions, vendor transactions in
// both directions and event containers. One transaction at a time, except a
// frame request awaited beside it (GetDataAwaited).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "UsbDriver.h"

// The transport lock: taken in the order asked for (the live thread asks for
// the next frame right after each one, and a setting's transaction waits only
// for the frame request's command to go out), and given up by a receiver whose
// stop comes while it waits for its turn.
class TransportLock {
 public:
  void lock() { lockUnless(nullptr); }
  // False, without the lock, once *run is false before the turn came.
  bool lockUnless(const std::atomic<bool>* run);
  void unlock();
  // Lets the waiters look at their run flags now.
  void nudge();

 private:
  std::mutex m_guard;
  std::condition_variable m_turn;
  std::uint64_t m_next = 0;
  std::uint64_t m_serving = 0;
  std::set<std::uint64_t> m_givenUp;  // tickets whose holders left before their turn
};

class CMtpComm {
 public:
  // The driver is borrowed for the transport's life.
  explicit CMtpComm(IUsbDriver& driver) : m_driver(driver) {}

  // OpenSession with TransactionID 0; a camera that has a session open already
  // is sent CloseSession and OpenSession once more.
  bool OpenSession(std::uint32_t timeoutMs);
  // CloseSession; the response is read and ignored, for half a second at
  // most (what an ended transfer left in the pipe is read past).
  void CloseSession(std::uint32_t timeoutMs);

  // CORE_OP_SET_DATA: params four words (or null), optional data phase; up to
  // four response words (Parameters 2 to 5) into response when given.
  bool SetData(std::uint32_t commandId, const std::uint32_t* params, const void* data, std::uint32_t bytes,
               std::uint32_t* response, std::uint32_t timeoutMs);
  // CORE_OP_GET_DATA: a data phase is read when buffer and capacity are given;
  // *received gets the payload length. A payload longer than the capacity fails.
  // With `run`, given up, failed, once it is false (a receiver's fetch that its stop ends).
  // A failure's step goes to *why when given (for the trace).
  bool GetData(std::uint32_t commandId, const std::uint32_t* params, void* buffer, std::uint32_t capacity,
               std::uint32_t* received, std::uint32_t* response, std::uint32_t timeoutMs,
               const std::atomic<bool>* run = nullptr, const char** why = nullptr);
  // GetData of a frame the camera may be long in answering: the command goes
  // out under the transport lock, the answer is awaited without it, so other
  // transactions go out and are answered meanwhile (each side reads what
  // comes for the other). Given up, failed, once `run` is false.
  bool GetDataAwaited(std::uint32_t commandId, void* buffer, std::uint32_t capacity, std::uint32_t* received,
                      std::uint32_t timeoutMs, const std::atomic<bool>& run, const char** why = nullptr);
  // Lets a request whose run flag was cleared see it now; a closing
  // connection also ends the transfers under way.
  void Wake(bool closing);

  enum class EventRead { None, Invalid, Event };
  // One event container from the event pipe: None when nothing came in time,
  // Invalid when it fails the container checks.
  EventRead ReadEvent(std::uint32_t& eventId, std::uint32_t& value, std::uint32_t timeoutMs);

  // The id the next transaction uses (after FFFFFFFE comes 1).
  std::uint32_t NextTransactionId() const;
  void SetTransactionCounter(std::uint32_t counter);

 private:
  struct Response {
    std::uint16_t code = 0;
    std::uint32_t transactionId = 0;
    std::uint32_t params[5] = {};  // words the camera did not send read 0
  };
  // A transaction whose command went out and whose answer is read by
  // whichever thread reads the data pipe (under m_state).
  struct Pending {
    std::uint32_t id = 0;
    std::uint64_t serial = 0;  // its place among the transactions of the session
    std::uint8_t* buffer = nullptr;  // the data phase's place; null: no data phase
    std::uint32_t capacity = 0;
    std::uint32_t timeoutMs = 0;
    std::chrono::steady_clock::time_point deadline{};  // moved on by what the camera sends
    const std::atomic<bool>* run = nullptr;  // cleared: the transaction is given up
    bool filling = false;  // a reader writes into buffer now
    bool gotData = false;
    std::uint32_t received = 0;
    bool done = false;
    bool ok = false;
    const char* failure = nullptr;  // the step that failed it
    std::uint32_t words[4] = {};
  };
  // A container whose first transfer was read and whose rest is still in the
  // data pipe: the next reader goes on with it, into its transaction's buffer
  // or past it. A transaction given up leaves its container to be read past.
  struct OpenContainer {
    Pending* target = nullptr;  // whose buffer takes the payload; null: read past
    std::uint32_t payload = 0;  // payload bytes the target takes
    std::uint32_t have = 0;     // of them in its buffer already
    std::uint64_t left = 0;     // bytes of the container still to come
    bool zlp = false;           // a zero-length transfer follows its end
  };
  // Enlists a transaction before its command goes out, and takes it off when
  // it ends; an answer not read by then is read past when it comes.
  class Enlisted {
   public:
    Enlisted(CMtpComm& mtp, Pending& p);
    ~Enlisted();
    Enlisted(const Enlisted&) = delete;
    Enlisted& operator=(const Enlisted&) = delete;

   private:
    CMtpComm& mtp_;
    Pending& p_;
  };
  // The data pipe's reader for a session's open or close.
  class SoleReader {
   public:
    explicit SoleReader(CMtpComm& mtp);
    ~SoleReader();
    SoleReader(const SoleReader&) = delete;
    SoleReader& operator=(const SoleReader&) = delete;

   private:
    CMtpComm& mtp_;
  };

  std::uint32_t TakeTransactionId();
  bool WriteCommand(std::uint16_t code, std::uint32_t transactionId, const std::uint32_t* params, int count,
                    std::uint32_t timeoutMs);
  bool ReadResponse(Response& response, std::uint32_t timeoutMs);
  // Reads what comes until p has its answer (or gives up); reads for others too.
  bool Await(Pending& p);
  // Reads one container (or goes on with the open one) for whoever it is
  // for; `self` is the reader's own transaction: once it is over, the reader
  // leaves what is left to the next.
  void ReadNext(Pending& self);
  void TakeData(const std::uint8_t* staging, std::uint32_t got, bool more, Pending& self);
  void TakeResponse(const std::uint8_t* staging, std::uint32_t got, bool more);
  void ReadOpen(Pending& self);
  // Reads and drops bytes of the data pipe.
  bool Drain(std::uint64_t bytes, std::uint32_t timeoutMs);
  std::uint32_t StagingRead() const;
  // Under m_state.
  Pending* FindLocked(std::uint32_t id) const;
  static bool GivenUp(const Pending& p) { return p.run && !*p.run; }
  static bool Failed(const char** why, const char* failure);
  const char* FailureOf(const Pending& p);
  void FailLocked(Pending& p, const char* why);
  void FailNewestLocked(const char* why);
  void FailAllLocked(const char* why);
  // Gives the transactions sent after `answered` (all: null) their time again.
  void ExtendBehindLocked(const Pending* answered);
  // How long the next read may wait: a short step, or less when a waiting
  // transaction runs out of time sooner; 0 when no one waits.
  std::uint32_t ReadTimeoutLocked() const;
  // Transaction ids in the order they went out: a late answer is recognised
  // by its id lying after the last answered and not after the newest sent.
  void RestartIdsLocked(std::uint32_t counter);
  std::uint64_t SerialOfLocked(std::uint32_t id) const;
  bool OwedLocked(std::uint32_t id) const;
  bool EndedUnansweredLocked(std::uint32_t id) const;
  void AnsweredLocked(std::uint32_t id);

  IUsbDriver& m_driver;
  std::uint32_t m_transactionId = 0;
  TransportLock m_lock;

  std::mutex m_state;
  std::condition_variable m_progress;
  std::vector<Pending*> m_pending;  // in the order their commands went out
  bool m_reading = false;           // a thread reads the data pipe
  std::optional<OpenContainer> m_open;
  std::vector<std::uint8_t> m_readPast;  // the reader's sink for a container read past
  std::uint64_t m_wakes = 0;
  std::uint32_t m_newestId = 0;        // the newest transaction enlisted
  std::uint64_t m_newestSerial = 0;    // its serial
  std::uint64_t m_answeredSerial = 0;  // the newest whose response came (or the session's start)
};
