#pragma once
// The container protocol over a pipe driver: sessions, vendor transactions in
// both directions and event containers. One transaction at a time.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "UsbDriver.h"

class CMtpComm {
 public:
  // The driver is borrowed for the transport's life.
  explicit CMtpComm(IUsbDriver& driver) : m_driver(driver) {}

  // OpenSession with TransactionID 0; a camera that has a session open already
  // is sent CloseSession and OpenSession once more.
  bool OpenSession(std::uint32_t timeoutMs);
  // CloseSession; the response is read and ignored while the stream is in
  // step. Out of step (a transfer ended half-way) nothing is waited for:
  // what comes is an answer to an older request.
  void CloseSession(std::uint32_t timeoutMs);

  // CORE_OP_SET_DATA: params four words (or null), optional data phase; up to
  // four response words (Parameters 2 to 5) into response when given.
  bool SetData(std::uint32_t commandId, const std::uint32_t* params, const void* data, std::uint32_t bytes,
               std::uint32_t* response, std::uint32_t timeoutMs);
  // CORE_OP_GET_DATA: a data phase is read when buffer and capacity are given;
  // *received gets the payload length. A payload longer than the capacity fails.
  bool GetData(std::uint32_t commandId, const std::uint32_t* params, void* buffer, std::uint32_t capacity,
               std::uint32_t* received, std::uint32_t* response, std::uint32_t timeoutMs);

  enum class EventRead { None, Invalid, Event };
  // One event container from the event pipe: None when nothing came in time,
  // Invalid when it fails the container checks.
  EventRead ReadEvent(std::uint32_t& eventId, std::uint32_t& value, std::uint32_t timeoutMs);

  // The id the next transaction uses (after FFFFFFFE comes 1).
  std::uint32_t NextTransactionId() const;
  void SetTransactionCounter(std::uint32_t counter);

  // Ends the transfer of the transaction that this thread runs now, if it
  // runs one; another thread's transaction is left alone.
  void CancelTransactionOf(std::thread::id thread);
  // True after a transaction ended half-way: what the camera still sends
  // for it is dropped before the next one.
  bool OutOfStep() const { return m_outOfStep; }

 private:
  struct Response {
    std::uint16_t code = 0;
    std::uint32_t transactionId = 0;
    std::uint32_t params[5] = {};  // words the camera did not send read 0
  };
  std::uint32_t TakeTransactionId();
  bool WriteCommand(std::uint16_t code, std::uint32_t transactionId, const std::uint32_t* params, int count,
                    std::uint32_t timeoutMs);
  bool ReadResponse(Response& response, std::uint32_t timeoutMs);
  bool Finish(std::uint32_t transactionId, std::uint32_t* responseWords, std::uint32_t timeoutMs);
  // Reads and drops bytes of the data pipe.
  bool Drain(std::uint64_t bytes, std::uint32_t timeoutMs);
  // Out of step: drops what the data pipe delivers until it stays quiet, for
  // no longer than the time-out.
  void Resync(std::uint32_t timeoutMs);
  std::uint32_t StagingRead() const;

  // The pipe transfers of a transaction: a failed one leaves the stream out of step.
  bool ReadPipe(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs);
  bool WritePipe(const void* data, std::uint32_t bytes, std::uint32_t* written, std::uint32_t timeoutMs);

  // Marks the calling thread as running a transaction (under m_lock) and
  // brings the stream back in step first.
  class Running {
   public:
    Running(CMtpComm& mtp, std::uint32_t timeoutMs);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    CMtpComm& mtp_;
  };

  IUsbDriver& m_driver;
  std::uint32_t m_transactionId = 0;
  std::mutex m_lock;
  std::atomic<bool> m_outOfStep{false};
  std::mutex m_ownerLock;  // the running transaction's thread, for a targeted cancel
  std::thread::id m_owner;
};
