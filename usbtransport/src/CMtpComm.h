#pragma once
// The container protocol over a pipe driver: sessions, vendor transactions in
// both directions and event containers. One transaction at a time.

#include <cstdint>
#include <mutex>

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
  bool GetData(std::uint32_t commandId, const std::uint32_t* params, void* buffer, std::uint32_t capacity,
               std::uint32_t* received, std::uint32_t* response, std::uint32_t timeoutMs);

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
  std::uint32_t TakeTransactionId();
  bool WriteCommand(std::uint16_t code, std::uint32_t transactionId, const std::uint32_t* params, int count,
                    std::uint32_t timeoutMs);
  bool ReadResponse(Response& response, std::uint32_t timeoutMs);
  bool Finish(std::uint32_t transactionId, std::uint32_t* responseWords, std::uint32_t timeoutMs);
  // Reads and drops bytes of the data pipe.
  bool Drain(std::uint64_t bytes, std::uint32_t timeoutMs);
  std::uint32_t StagingRead() const;

  IUsbDriver& m_driver;
  std::uint32_t m_transactionId = 0;
  // The live thread asks for the next frame right after each one: a setting's
  // transaction waits only for the frame request in progress.
  platform::FairLock m_lock;
};
