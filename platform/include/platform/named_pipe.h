#pragma once
// Named pipes between local processes of the same user, in place of Windows
// byte-mode named pipes ("\\.\pipe\Name"): a server end with one instance, a
// client end, blocking reads with a time-out, overlapped connect and read, and
// the wait for a busy instance. Names are per user, as named events are, and
// apart for each value of QZ_IPC_NAMESPACE.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/device_io.h"
#include "platform/events.h"
#include "platform/export.h"

namespace platform {

class QZ_PLATFORM_API NamedPipe {
 public:
  // The server end of "\\.\pipe\<name>" (or a bare name): one instance, which
  // clients may open at once; connect() takes the client. Names are letters,
  // digits, '_', '-' and '.'. Null with a reason when refused.
  static std::unique_ptr<NamedPipe> create(std::string_view path, std::string* error = nullptr);
  // The client end: NotFound when no server has the name, Busy while its
  // instance is taken by another client (or its server holds clients it has
  // not taken yet), Failed otherwise. It never waits for the server: the
  // client may write at once, and what it reads comes once the server took it.
  static std::unique_ptr<NamedPipe> open(std::string_view path, IoStatus* why = nullptr);
  // WaitNamedPipe: true when the instance came free within the time-out; false
  // at once when no server has the name.
  static bool waitForInstance(std::string_view path, std::chrono::milliseconds timeout);

  // Cancels what is pending, then closes; a server end gives up its name.
  ~NamedPipe();
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  // Server: takes the next client, overlapped. Success when one is connected
  // already (the event is set at once), Pending until one comes.
  IoStatus connect(Overlapped& overlapped);
  // Server: drops the client; the instance is free for the next one.
  void disconnect();
  bool isConnected() const;
  // Client: true once the server has taken this client (its connect ended);
  // false when the time-out came first (a server that does not run), the
  // server let it go, or cancel() ended the wait. Server: isConnected().
  bool waitTaken(std::chrono::milliseconds timeout);

  // Overlapped read of what has arrived, up to size (at least one byte). A
  // closed other end ends it with Failed and no bytes.
  IoStatus read(void* buffer, std::size_t size, Overlapped& overlapped);
  // Blocking read of what has arrived, up to size: Success with at least one
  // byte, Failed when the other end closed, Pending after the time-out,
  // Cancelled when cancel() ended it.
  IoStatus read(void* buffer, std::size_t size, std::size_t* got, std::chrono::milliseconds timeout);
  // Writes every byte: Success, Failed when the other end is gone, Pending after
  // the time-out (part may have gone), Cancelled by cancel().
  IoStatus write(const void* data, std::size_t size, std::chrono::milliseconds timeout = kInfinite);
  // Ends this end's pending transfers (CancelIo); later ones run normally.
  void cancel();

 private:
  NamedPipe(int listenFd, int fd, std::string socketPath, bool server);
  enum class Op { Connect, Read };
  struct Pending {
    Op op;
    std::shared_ptr<IoRequest> request;
  };
  IoStatus startOp(Op op, void* buffer, std::size_t size, Overlapped& overlapped);
  void workerLoop();
  // Waits until fd is ready for the events or the time-out or a cancel; 1 ready, 0 time-out, -1 cancelled.
  int waitReady(int fd, short events, std::chrono::milliseconds timeout, std::uint64_t cancelsAtStart);
  bool listen();
  // Client: reads the server's taken byte if it has come: 1 taken (now or
  // before), 0 not yet, -1 the server let the client go.
  int takeTakenByte(int fd);

  std::atomic<int> listenFd_;
  std::atomic<int> fd_;
  const std::string socketPath_;
  const bool server_;
  const int wakeFd_;
  std::atomic<std::uint64_t> cancels_{0};
  std::atomic<bool> taken_{false};
  std::mutex takenMutex_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Pending> pending_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace platform
