#pragma once
// CMalTaskCore: the task base of the frame-grabber camera object. Over the
// board layer's CMalCore (event thread, indirect-call thread, callback
// registry) it adds an event dispatcher driven by a task table, reports to the
// object's own callbacks (at once, or reserved until the current event has
// been handled), indirect work with one record per post, an optional polling
// thread, two status words and a small message ring.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "boardlayer/MalCore.h"
#include "camsdk/export.h"

// Task-table entry: handler code (0 = not handled in this state), then the
// next state for handler results 0, 1 and 2 (998 = stay, 999 = previous).
struct tagEVENT_TABLE {
  uint32_t code;
  uint32_t next[3];
};

// Sparse form of one entry: its column (-1 ends the row), then the entry.
struct tagEVENT_TABLE2 {
  int32_t column;
  uint32_t code;
  uint32_t next[3];
};

struct tagMAL_TASKCORE_BASE_PARAM {
  int32_t bPriorityBoost;
  int32_t nEventThreadPriority;
  int32_t bIndirectCallThread;
  int32_t bPollingThread;
  int32_t bDirectPost;
  uint32_t dwLogTaskInterval;
};

struct tagTASK_EVENT {
  int32_t lEventId;
  int64_t lEventParam;
  void* pObject;
};

struct tagREPORT_ABOVE {
  tagMAL_MESSAGE msg;
  uint64_t wParam;
  int64_t lParam;
  void* p1;
  void* p2;
};

struct tagINDIRECT_EVENT {
  int64_t lParam;
  uint32_t dwThreadId;
  MALHWND hWnd;
  void* p1;
  void* p2;
  LPMALCALLBACK pfnCallback;
  void* pUser;
};

// Handler result: 0, 1, 2 pick a next-state field; 998 stays; 999 goes back.
using tagMALNCODE = int32_t;
inline constexpr tagMALNCODE kMalNStay = 998;
inline constexpr tagMALNCODE kMalNBack = 999;

inline constexpr uint32_t WM_MAL_TASK_EVENT = 1130;
inline constexpr int32_t REPORT_ABOVE_MARK = -999999999;

class SENCOR_API CMalTaskCore : public CMalCore {
 public:
  static constexpr uint32_t kQueueEntries = 32;

  CMalTaskCore();
  ~CMalTaskCore() override;

  tagMALRESULT Reset() override;
  tagMALRESULT SetDefaultState() override;
  unsigned long AddRef() override;
  unsigned long Release() override;
  tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) override;
  tagMALRESULT QueryComponentVersion(uint64_t* version, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override;
  tagMALRESULT InitializeBaseClass(void* param) override;
  tagMALRESULT ExitBaseClass() override;
  tagMALRESULT ThrowEventIndirectly(MALHWND window, tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam,
                                    void* p1) override;
  tagMALRESULT ThrowEventIndirectly(uint32_t threadId, tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam,
                                    void* p1) override;
  int IndirectCall() override;

  virtual void ConvertEvent(int32_t* eventId, int64_t* param, void* object);
  virtual tagMALNCODE ExecEventFunc(uint32_t code, int32_t eventId, int64_t param, void* object);
  virtual void TerminateEvent(int32_t eventId, int64_t param, void* object);
  virtual tagMALRESULT SetTaskTable(const tagEVENT_TABLE* table, uint32_t rows, uint32_t columns);
  virtual tagMALRESULT ReserveReportAbove(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                          int32_t now);
  virtual tagMALRESULT SendEvent(int32_t eventId, int64_t param, void* object);
  virtual tagMALRESULT GetEvent(void* record, int32_t* eventId, int64_t* param, void* ignored);
  virtual void PollingFunc(void* self);

  // Status words.
  uint32_t SetWishStatus(uint32_t value);
  uint32_t SetCompleteStatus(uint32_t value);
  uint32_t SetBitWishStatus(uint32_t bits);
  uint32_t SetBitCompleteStatus(uint32_t bits);
  uint32_t ClrBitWishStatus(uint32_t bits);
  uint32_t ClrBitCompleteStatus(uint32_t bits);
  tagMALRESULT ClrWishStatus();
  tagMALRESULT ClrCompleteStatus();
  tagMALRESULT ClrStatus();
  uint32_t GetWishStatus();
  uint32_t GetCompleteStatus();
  uint32_t ChkBitWishStatus(uint32_t mask);
  uint32_t ChkBitCompleteStatus(uint32_t mask);
  int32_t ChkStatus();

  // Message ring: 1 when full (set) or empty (get).
  tagMALRESULT SetMessageQueue(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam);
  tagMALRESULT GetMessageQueue(tagMAL_MESSAGE* msg, uint64_t* wParam, int64_t* lParam);

  // Polling.
  tagMALRESULT SetPollingInterval(uint32_t ms);
  tagMALRESULT GetPollingInterval(uint32_t* ms);
  tagMALRESULT StartPolling();
  tagMALRESULT StopPolling();
  tagMALRESULT WaitStopPolling();

  tagMALRESULT GetCurrentState(long* state);
  tagMALRESULT GetDefaultMTBP(tagMAL_TASKCORE_BASE_PARAM* param);
  tagMALRESULT SetIndirectCallCallback(int32_t on);
  tagMALRESULT ResetTaskTable();
  tagMALRESULT SetTaskTable(const tagEVENT_TABLE2* table, uint32_t rows, uint32_t columns);
  tagMALRESULT ThrowEventIndirectly(LPMALCALLBACK fn, tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam,
                                    void* p1, void* p2, void* user);
  int32_t GetPreviousState() const { return m_lPrevTaskState; }

 protected:
  void DiscardMessage(const platform::ThreadMessage& message) override;
  void IntPolling();
  static void PreIntPolling(void* self);

 private:
  tagMALRESULT PostReportToIndirectCall(const tagREPORT_ABOVE& report);
  tagMALRESULT PostIndirect(tagINDIRECT_EVENT* record, tagMAL_MESSAGE msg, uint64_t wParam);
  void DeliverReport(const tagREPORT_ABOVE& report);
  void FreeQueuedRecord(const platform::ThreadMessage& message, bool indirectQueue);
  void StopPollingThread();

  uint32_t m_dwPollingThreadId = 0;
  std::unique_ptr<std::thread> m_hPollingThread;
  std::mutex m_pollLock;  // stands for the polling stop and idle events
  std::condition_variable m_pollWake;
  bool m_bPollingStopRequest = false;
  bool m_bPollingIdle = false;
  std::atomic<int32_t> m_bIndirectCallCallback{0};
  int32_t m_bReportReserved = 0;  // event thread only
  tagREPORT_ABOVE m_stReservedReport{};
  int32_t m_bDirectPost = 0;
  std::atomic<uint32_t> m_dwPollingInterval{100};
  std::atomic<int32_t> m_bPolling{0};
  uint32_t m_dwTaskRows = 0;
  uint32_t m_dwTaskColumns = 0;
  std::mutex m_tableLock;                    // the table may be replaced while events arrive
  std::vector<tagEVENT_TABLE> m_pTaskTable;  // empty: none
  uint32_t m_dwTaskRowIndex = 0;
  uint32_t m_dwWishStatus = 0;
  uint32_t m_dwCompleteStatus = 0;
  std::atomic<int32_t> m_lTaskState{0};
  std::atomic<int32_t> m_lPrevTaskState{0};
  std::mutex m_csSendEvent;
  std::mutex m_csMessageQueue;
  std::mutex m_hStatusMutex;
  struct QueueEntry {
    tagMAL_MESSAGE msg;
    uint64_t wParam;
    int64_t lParam;
  };
  QueueEntry m_stMessageQueue[kQueueEntries]{};
  uint32_t m_dwQueueRead = 0;
  uint32_t m_dwQueueWrite = 0;
  std::mutex m_indirectLock;
  std::set<tagINDIRECT_EVENT*> m_indirectRecords;  // posted and not yet handled
};
