#pragma once
// The transport connection of a USB-core camera, with a thread of its own for
// the transactions whose caller waits for the answer only so long: the
// commands a stop sends once its receiver has ended, and the error monitor's
// polls. A camera that stopped answering keeps such a transaction for the
// transport's whole time-out; the stop, or the timer thread, goes on
// meanwhile. A connection let go while one is still out is destroyed by that
// thread once the transaction has ended, and from the moment it is let go its
// callbacks reach the camera no more.
//
// The link counts its holders itself (the camera, a caller waiting, its
// thread): the camera classes are exported whole, and the standard library's
// shared pointers would export their control blocks with them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "wirelink/wirelink.h"

namespace usbcore {

class DioLink {
 public:
  // A call on the connection; words takes up to four response words, data
  // what it reads (kept with the call, so that a caller that stopped waiting
  // leaves nothing the call writes into).
  using Call = std::function<bool(CORE_USB_HANDLE handle, uint32_t* words, std::vector<uint8_t>* data)>;
  enum class Outcome {
    Done,        // the call ended; ok is its result
    Unanswered,  // not within the time given, or the camera was given up
    Closed,      // the connection is being let go
  };
  struct Result {
    Outcome outcome;
    bool ok;
    uint32_t words[4];
    std::vector<uint8_t> data;
  };

  // A hold on a link, which lives as long as it has one.
  class Ref {
   public:
    Ref() = default;
    Ref(const Ref& other) : link_(other.link_) { Hold(); }
    Ref(Ref&& other) noexcept : link_(other.link_) { other.link_ = nullptr; }
    Ref& operator=(Ref other) noexcept {
      std::swap(link_, other.link_);
      return *this;
    }
    ~Ref() {
      if (link_) link_->Release();
    }
    DioLink* operator->() const { return link_; }
    explicit operator bool() const { return link_ != nullptr; }

   private:
    friend class DioLink;
    explicit Ref(DioLink* link) : link_(link) { Hold(); }
    void Hold() {
      if (link_) link_->holders_.fetch_add(1, std::memory_order_relaxed);
    }
    DioLink* link_ = nullptr;
  };

  // Takes over the connection (a handle of CORE_USB_Create).
  static Ref Open(CORE_USB_HANDLE handle);
  DioLink(const DioLink&) = delete;
  DioLink& operator=(const DioLink&) = delete;

  // The transport's frame and event callbacks go to these until the link is let go.
  void Route(CORE_USB_FRAME_CALLBACK frame, CORE_USB_EVENT_CALLBACK event, void* user);

  // Runs call on the link's thread, after the calls before it, and waits at
  // most `most` for its end. A call not begun by then is dropped; one under
  // way goes on with its result unread.
  Result Run(Call call, std::chrono::milliseconds most);
  // True while a call is waiting or under way.
  bool Busy() const;
  // The camera is taken as gone: the calls waiting now, and every later one,
  // answer Unanswered at once.
  void GiveUp();

  // Lets the connection go: closed now, or, while a call is under way, by the
  // link's thread once it has ended. No callback runs once this has returned.
  static void Close(const Ref& link);
  // Waits until every connection left to its link's thread is closed: a
  // camera opened again must not meet its old connection on the device.
  // (At the process's end the wait is short: see ClosingLinks.)
  static void WaitForClosed();

 private:
  struct Job {
    Call call;
    bool running = false;
    bool done = false;
    bool waited = true;  // false: its caller stopped waiting; the thread lets it go
    bool ok = false;
    uint32_t words[4] = {};
    std::vector<uint8_t> data;
  };
  // The links whose thread closes their connection.
  class ClosingLinks;
  static ClosingLinks& Closing();

  explicit DioLink(CORE_USB_HANDLE handle) : handle_(handle) {}
  ~DioLink() = default;
  void Release() {
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  bool StartWorkerLocked();
  void Work();
  // True once the thread has left; false when `until` came first.
  bool WaitEnded(std::chrono::steady_clock::time_point until);
  // Calls the camera's callback unless the link has been let go; Close waits for it to return.
  template <class Callback, class... Args>
  void Forward(Callback DioLink::*which, Args... args);
  static void FrameEntry(uint32_t size, void* frame, uint32_t error, void* user);
  static void EventEntry(uint32_t eventId, uint32_t value, void* user);

  const CORE_USB_HANDLE handle_;
  std::atomic<int> holders_{0};

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a job came or ended, the link closes, the thread ended
  std::list<Job> jobs_;              // in the order they came; each erased by its caller, or by the thread
  bool started_ = false;             // the thread was started
  bool ended_ = false;               // it has left
  bool closing_ = false;
  bool gaveUp_ = false;
  bool destroyOnThread_ = false;

  // The callbacks' way to the camera.
  std::mutex gateMutex_;
  std::condition_variable gateLeft_;
  CORE_USB_FRAME_CALLBACK frame_ = nullptr;
  CORE_USB_EVENT_CALLBACK event_ = nullptr;
  void* user_ = nullptr;
  int inside_ = 0;
  bool detached_ = false;
};

}  // namespace usbcore
