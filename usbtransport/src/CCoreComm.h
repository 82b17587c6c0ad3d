#pragma once
// One connection to a USB-core camera: its pipe driver and message transport,
// three frame slots, the callback threads, the event receive thread and the
// live, still and trigger receivers.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "CMtpComm.h"
#include "UsbDriver.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "wirelink/wirelink.h"

class CCoreComm;

// A frame slot's bytes, not zeroed: slots are hundreds of megabytes and each
// frame is read over what it uses, so untouched pages are never committed.
class SlotBuffer {
 public:
  void resize(std::size_t size) {
    data_.reset(new std::uint8_t[size]);
    size_ = size;
  }
  void clear() {
    data_.reset();
    size_ = 0;
  }
  std::uint8_t* data() { return data_.get(); }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

struct CoreFrameSlot {
  std::atomic<std::uint32_t> busy{0};  // 1 while the frame callback owns the slot
  std::uint32_t size = 0;
  SlotBuffer buffer;
};

class CCoreCommLive {
 public:
  // Fetches frames for one live run (its number tags what it posts).
  void ReceiveImageLoop(std::uint32_t run);
  CCoreComm* m_owner = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_run{false};
  platform::Event m_ended{platform::Event::Reset::Manual};  // the loop has returned
  std::mutex m_control;  // start and stop calls
};

class CCoreCommStill {
 public:
  void ReceiveImage();
  CCoreComm* m_owner = nullptr;
  std::thread m_thread;
  platform::Event m_stop{platform::Event::Reset::Manual};
  platform::Event m_ready{platform::Event::Reset::Manual};
  platform::Event m_end{platform::Event::Reset::Manual};
  platform::Event m_finished{platform::Event::Reset::Manual};
  std::atomic<bool> m_run{false};  // cleared by an abort: a fetch under way is given up
  std::atomic<std::uint32_t> m_status{0};
  std::mutex m_control;
  // Still-end events still owed for aborts sent, and how many of them a
  // running still must not take for its own (they belong to earlier stills).
  std::mutex m_endLock;
  std::uint32_t m_endsOwed = 0;
  std::uint32_t m_endsToIgnore = 0;
  // An abort is about to go out (or failed to: `sent` false).
  void NoteAbort(bool sent);
  // A still-end event came: false when it belongs to an earlier still.
  bool TakeEnd();
};

class CCoreCommTrig {
 public:
  void ReceiveImageLoop();
  CCoreComm* m_owner = nullptr;
  std::thread m_thread;
  platform::Event m_stop{platform::Event::Reset::Manual};
  platform::Event m_ready{platform::Event::Reset::Manual};
  platform::Event m_ended{platform::Event::Reset::Manual};  // the loop has returned
  std::atomic<bool> m_run{false};  // cleared by the stop: a fetch under way is given up
  std::atomic<std::uint32_t> m_status{0};
  std::mutex m_control;
};

class CCoreComm {
 public:
  static constexpr std::uint32_t kDefaultTimeout = 10000;
  static constexpr int kSlots = 3;

  // The driver is owned by the connection.
  explicit CCoreComm(std::unique_ptr<IUsbDriver> driver);
  ~CCoreComm();
  CCoreComm(const CCoreComm&) = delete;
  CCoreComm& operator=(const CCoreComm&) = delete;

  static std::uint32_t Enum(char** names, std::uint32_t count);

  bool Initialize(const char* name, std::uint32_t frameSize, std::uint32_t stillSize);
  void Finalize();

  void SetCallbacks(CORE_USB_FRAME_CALLBACK frame, CORE_USB_EVENT_CALLBACK event, void* user);
  void SetTimeout(std::uint32_t ms) { m_timeout = ms; }
  std::uint32_t GetTimeout() const { return m_timeout; }

  bool SetCameraData(std::uint32_t commandId, const std::uint32_t* params, const void* data, std::uint32_t bytes,
                     std::uint32_t* response);
  bool GetCameraData(std::uint32_t commandId, const std::uint32_t* params, void* buffer, std::uint32_t capacity,
                     std::uint32_t* received, std::uint32_t* response);
  bool ExecuteCommand(std::uint32_t commandId, const std::uint32_t* params, std::uint32_t* response);
  bool SetCameraProperty(std::uint32_t propertyId, const void* values, std::uint32_t count);
  bool GetCameraProperty(std::uint32_t propertyId, void* values, std::uint32_t count);

  std::uint32_t StartLiveThread();
  std::uint32_t StopLiveThread();
  std::uint32_t StartStillThread();
  std::uint32_t StopStillThread(int abort);
  std::uint32_t StartTrigThread();
  std::uint32_t StopTrigThread();

  // True on the frame-callback or event-callback thread of this connection.
  bool IsCallbackThread() const;
  // From one of the callback threads: no callback of the connection runs
  // once this returns (but the caller's own, which is returning), nor will.
  // A callback under way on the other callback thread is waited out.
  void EndDeliveries();

 private:
  friend class CCoreCommLive;
  friend class CCoreCommStill;
  friend class CCoreCommTrig;

  void FrameCallbackLoop(platform::Event* started);
  void EventCallbackLoop(platform::Event* started);
  void EventReceiveLoop();
  bool StartCallbackThreads();
  void StopCallbackThreads();
  void StopEventReceiveThread();
  bool CanStartReceiver() const;
  template <class Body>
  static bool StartThread(std::thread& thread, Body&& body) {
    try {
      thread = std::thread(std::forward<Body>(body));
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // Receivers' helpers.
  int FirstFreeSlot() const;
  // Waits up to the time for a slot to be freed by the frame callback.
  void WaitSlotFreed(std::chrono::milliseconds most);
  void FreeSlot(std::uint64_t slot);
  // Fetches a frame into the slot and checks it; the log names the caller ("CCoreCommLive").
  enum class Fetch { Good, Failed, NoData, Invalid };
  // Every fetch gives up once its receiver's run flag is cleared; a live
  // fetch (`awaited`) also awaits its frame without holding the transport
  // from other calls.
  Fetch FetchFrame(std::uint32_t commandId, CoreFrameSlot& slot, std::uint32_t capacity, const char* who,
                   const std::atomic<bool>& run, bool awaited);
  // Wakes a receiver's fetch until its thread has ended: a fetch given up
  // leaves its frame, even one in the middle of coming, to be read past, so
  // a camera that stalls or trickles holds up no stop.
  void EndReceiver(platform::Event& ended, bool closing);
  // The stops; a closing connection also ends the transfers under way.
  std::uint32_t StopLive(bool closing);
  std::uint32_t StopStill(int abort, bool closing);
  std::uint32_t StopTrig(bool closing);
  // Frame messages carry the slot and the live run that fetched it (0 for
  // stills and triggers): what a stopped run posted is dropped, not delivered.
  void PostFrame(int slot, std::uint32_t run = 0);
  void PostError(std::uint32_t run = 0);
  static int SlotOf(std::uint64_t wParam) { return static_cast<int>(wParam & 0xFFFFFFFFu); }
  static std::uint32_t RunOf(std::uint64_t wParam) { return static_cast<std::uint32_t>(wParam >> 32); }
  // Frees the slots of the frame messages waiting in the calling thread's queue.
  void DropQueuedFrames();

  std::unique_ptr<IUsbDriver> m_driver;
  CMtpComm m_mtp;
  std::atomic<std::uint32_t> m_timeout{kDefaultTimeout};
  std::uint32_t m_frameSize = 0;
  std::uint32_t m_stillSize = 0;
  CoreFrameSlot m_slots[kSlots];
  std::mutex m_slotMutex;
  std::condition_variable m_slotFreed;

  std::mutex m_callbackMutex;
  CORE_USB_FRAME_CALLBACK m_frameCallback = nullptr;
  CORE_USB_EVENT_CALLBACK m_eventCallback = nullptr;
  void* m_user = nullptr;
  std::atomic<bool> m_deliveriesEnded{false};  // set under m_callbackMutex

  std::thread m_frameThread;
  std::atomic<platform::ThreadId> m_frameThreadId{0};
  std::atomic<std::uint32_t> m_inCallback{0};
  std::atomic<std::uint32_t> m_inEventCallback{0};
  std::thread m_eventCallbackThread;
  std::atomic<platform::ThreadId> m_eventThreadId{0};
  std::thread m_eventThread;
  std::atomic<bool> m_eventRun{false};
  platform::Event m_eventEnded{platform::Event::Reset::Manual};

  CCoreCommLive m_live;
  std::uint32_t m_liveRuns = 0;               // runs started (under m_live.m_control)
  std::atomic<std::uint32_t> m_liveRun{0};    // the run in force; 0 while live view is stopped
  CCoreCommStill m_still;
  CCoreCommTrig m_trig;
};
