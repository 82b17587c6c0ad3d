#pragma once
// The container protocol over a pipe driver: sessions, vendor transactions in
// both directions and event containers. One transaction at a time, except a
// frame request awaited beside it (GetDataAwaited).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "UsbDriver.h"
#include "platform/fair_lock.h"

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
  bool GetData(std::uint32_t commandId, const std::uint32_t* params, void* buffer, std::uint32_t capacity,
               std::uint32_t* received, std::uint32_t* response, std::uint32_t timeoutMs,
               const std::atomic<bool>* run = nullptr);
  // GetData of a frame the camera may be long in answering: the command goes
  // out under the transport lock, the answer is awaited without it, so other
  // transactions go out and are answered meanwhile (each side reads what
  // comes for the other). Given up, failed, once `run` is false and another
  // thread reads, or when Wake is called.
  bool GetDataAwaited(std::uint32_t commandId, void* buffer, std::uint32_t capacity, std::uint32_t* received,
                      std::uint32_t timeoutMs, const std::atomic<bool>& run);
  // Lets a request with a run flag see it again, and ends the read it waits
  // in when its flag is cleared and it is the only transaction on the pipes.
  // A read inside a container is ended only for a closing connection, which
  // reads past what is left of it: otherwise the rest would be taken for the
  // next answer.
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
    std::uint8_t* buffer = nullptr;  // the data phase's place; null: no data phase
    std::uint32_t capacity = 0;
    std::uint32_t timeoutMs = 0;
    std::chrono::steady_clock::time_point deadline{};  // moved on by each part of its answer
    bool awaited = false;  // a GetDataAwaited
    const std::atomic<bool>* run = nullptr;  // cleared: the transaction is given up
    bool filling = false;  // a reader writes into buffer now
    bool gotData = false;
    std::uint32_t received = 0;
    bool responded = false;  // its response was read
    bool done = false;
    bool ok = false;
    std::uint32_t words[4] = {};
  };
  // Enlists a transaction before its command goes out, and takes it off when
  // it ends; an answer not read by then is dropped when it comes.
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
  bool Await(Pending& p, const std::atomic<bool>* run);
  // Reads one container and hands it to its transaction.
  void ReadNext();
  void TakeData(const std::uint8_t* staging, std::uint32_t got);
  void TakeResponse(const std::uint8_t* staging, std::uint32_t got);
  // The rest of a data container into the transaction's buffer.
  bool FillData(Pending& t, const std::uint8_t* staging, std::uint32_t got);
  // Reads past the rest of a container no transaction takes.
  void SkipContainer(const std::uint8_t* staging, std::uint32_t got, std::uint32_t timeoutMs);
  // Reads and drops bytes of the data pipe.
  bool Drain(std::uint64_t bytes, std::uint32_t timeoutMs);
  std::uint32_t StagingRead() const;
  // Under m_state.
  Pending* FindLocked(std::uint32_t id) const;
  void FailLocked(Pending& p);
  void FailNewestLocked();
  bool IsStaleLocked(std::uint32_t id) const;
  // Gives the transactions sent after `answered` (all: null) their time again.
  void ExtendBehindLocked(const Pending* answered);
  std::uint32_t ReadTimeoutLocked() const;

  IUsbDriver& m_driver;
  std::uint32_t m_transactionId = 0;
  // The live thread asks for the next frame right after each one: a setting's
  // transaction waits only for the frame request's command to go out.
  platform::FairLock m_lock;

  std::mutex m_state;
  std::condition_variable m_progress;
  std::vector<Pending*> m_pending;  // in the order their commands went out
  bool m_reading = false;           // a thread reads the data pipe
  bool m_inContainer = false;       // ... and is inside a data container
  std::uint64_t m_wakes = 0;
  std::deque<std::uint32_t> m_stale;  // transactions ended before their answer came
};
