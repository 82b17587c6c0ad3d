#pragma once
// Root of every board object: callback registry, event thread, optional
// indirect-call thread and the process-wide log task.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boardlayer/CommandLock.h"
#include "boardlayer/export.h"
#include "boardlayer/mal_types.h"

namespace platform {
class Event;
class TextSink;
struct ThreadMessage;
}  // namespace platform

// A window handle of the board interface: a text sink that receives texts and messages.
using MALHWND = platform::TextSink*;

// Record of one indirect event (one per post, so posts never overwrite each other).
struct tagMAL_INDIRECT_EVENT {
  int64_t lParam;
  uint32_t threadId;
  MALHWND window;
  void* p1;
};

class BOARDEX_API CMalCore {
 public:
  CMalCore();
  virtual ~CMalCore();
  // A board owns threads and registry entries: it is never copied.
  CMalCore(const CMalCore&) = delete;
  CMalCore& operator=(const CMalCore&) = delete;

  virtual tagMALRESULT Initialize(long useBoardNumber, long* const board) = 0;
  virtual tagMALRESULT Exit() = 0;
  virtual tagMALRESULT Reset() = 0;
  virtual tagMALRESULT SetDefaultState() = 0;
  virtual tagMALRESULT GetCurrentSpec(long* values, long* const size);
  virtual tagMALRESULT GetDefaultSpec(long* values, long* const size);
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;
  virtual tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam);
  virtual tagMALRESULT RegisterCallbackEx(LPMALCALLBACK callback, void* user);
  virtual tagMALRESULT UnregisterCallbackEx(LPMALCALLBACK callback, void* user);
  virtual tagMALRESULT RegisterCallback(LPMALCALLBACK callback, void* user);
  virtual tagMALRESULT RegisterCallbackHWND(MALHWND window);
  virtual tagMALRESULT SetCallbackCondition(tagMAL_PERMITION permission, tagMAL_MESSAGE message, uint64_t wParam,
                                            int64_t lParam);
  virtual tagMALRESULT QueryComponentCategory(long* category, long* const size);
  virtual tagMALRESULT QueryComponentVersion(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) = 0;
  virtual tagMALRESULT SetLoggingLevel(tagMAL_LOGGINGLEVEL level);
  virtual tagMALRESULT AddSendList(CMalCore* object);
  virtual tagMALRESULT DeleteSendList(CMalCore* object);
  virtual tagMALRESULT SendMalMessage(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam);
  virtual tagMALRESULT SendMalMessageAll(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam);
  virtual tagCALLBACK_EX_MSG* CreateCallbackExMsg(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1,
                                                  void* p2, LPMALCALLBACK target);
  virtual tagMALRESULT ReleaseCallbackExMsg(tagCALLBACK_EX_MSG* record);
  virtual tagMALRESULT RequestCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                       LPMALCALLBACK target);
  virtual tagMALRESULT RequestCallback(tagCALLBACK_EX_MSG* record);
  virtual long GetLastMalErr(unsigned long* detail, long* detail2);
  virtual tagMALRESULT InitializeBaseClass(void* argument) = 0;
  virtual tagMALRESULT ExitBaseClass() = 0;
  virtual tagMALRESULT CallbackFuncEx(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                      LPMALCALLBACK target);
  virtual tagMALRESULT CallbackFunc(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2);
  virtual tagCALLBACK_FUNC* SearchCallback(LPMALCALLBACK callback);
  virtual tagCALLBACK_FUNC* SearchCallback(LPMALCALLBACK callback, void* user);
  virtual tagMALRESULT ThrowEventIndirectly(MALHWND window, tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam,
                                            void* p1);
  virtual tagMALRESULT ThrowEventIndirectly(uint32_t threadId, tagMAL_MESSAGE message, uint64_t wParam,
                                            int64_t lParam, void* p1);
  virtual tagMALRESULT AllocateMemory(void** out, long size);
  virtual tagMALRESULT FreeMemory(void* memory);
  virtual int WaitEvents();
  virtual int IndirectCall();
  virtual void NoWaitEvents();

  // Placeholder callback that keeps the registry from being empty.
  static tagMALRESULT NoCallback(tagMAL_MESSAGE, uint64_t, int64_t, void*, void*, void*);

  // Runs a message that was posted to the thread owning the callback window
  // (WM_MAL_CALLBACK or WM_MAL_CALLBACK_WND); false for any other message.
  static bool CallbackWndProc(const platform::ThreadMessage& message);

  // Class-wide data, one per process.
  static MAL_OSVERSIONINFOA m_stOSVerInfo;
  static std::atomic<uint32_t> m_hCallbackDummyWnd;  // thread owning the callback "window" (its queue); 0: none
  static CMalCore* m_pCallbackDummyWndOwner;
  static char m_szWindowClass[32];

  // Log task (process-wide).
  static std::atomic<uint32_t> m_dwLogTaskInterval;
  static std::thread* ms_hLogTask;
  static std::atomic<uint32_t> ms_dwLogTaskId;
  static int ms_dwLogTaskPriority;
  static platform::Event* ms_hLogTaskEvent;
  static std::atomic<int32_t> ms_lCntrLogRef;
  static CMalCore* ms_pLogOwner;
  static char* ms_pcLogBuffer;
  static int32_t ms_lLogSize;
  static int32_t ms_lMaxLogText;
  static std::atomic<int32_t> ms_lCntrLogIndex;
  static std::atomic<int> ms_nLoggingLevel;
  static char* ms_pcLogFileName;

  // Thread identifiers, for tests and derived classes that post to the threads.
  uint32_t WaitEventsThreadId() const { return m_dwWaitEventsThreadId.load(); }
  uint32_t IndirectCallThreadId() const { return m_dwIndirectCallThreadId.load(); }
  // True on one of this board's own threads (its callbacks run there).
  bool OnBoardThread() const;
  // The board's threads that stopped themselves and have not left yet.
  boardlayer::Departures& Departed() { return m_departures; }

 protected:
  tagMALRESULT InitializeMalCore(int bIndirectCall, int bPriorityBoost, int nWaitEventsPriority,
                                 uint32_t dwLogTaskInterval, CMalCore* pLogTaskOwner);
  tagMALRESULT ExitMalCore();
  tagMALRESULT SetPriorityWaitEvents(int priority);
  tagMALRESULT SetPriorityIndirectCall(int priority);
  void NoIndirectCall();
  tagMALRESULT CreateWindowProcForCallBack();
  tagMALRESULT DestroyWindowProcForCallBack();
  tagMALRESULT CallbackHWND(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2);
  static tagMALRESULT PreCallbackHWND(tagMAL_MESSAGE, uint64_t, int64_t, void*, void*, void*);
  tagMALRESULT QueryFileVersion(const char* path, uint64_t* version);

  // Log operations.
  void SetLogFileName(const char* path);
  tagMALRESULT SetLogBufferSize(long slots, long slotSize);
  char* GetLogPointer();
  void RegisterLog(char* text);
  void FlushLog();
  void NoLog();
  // Formats one line (at most 245 characters) and hands it to the log task.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Frees what the messages still waiting in the calling thread's queue carry,
  // and closes that queue; every thread loop of a board ends with it.
  void CloseThreadQueue();
  // Frees what one undelivered message carries (callback records, log texts).
  virtual void DiscardMessage(const platform::ThreadMessage& message);

  // Every thread of the board runs its loop between these two. A thread let
  // go by a stop from inside itself ends the board on leaving when the board
  // was released meanwhile; nothing of the board is touched after Leave.
  void EnterBoardThread();
  void LeaveBoardThread();

  static void PreWaitEvents(CMalCore* object);
  static void PreIndirectCall(CMalCore* object);
  // The log task's thread; signals ready once its file is open or it gave up.
  static void LogTask(platform::Event* ready, std::string file);
  tagMALRESULT StartLogTask(uint32_t interval, CMalCore* owner);
  bool OnOwnThread() const;

  int32_t m_bBoardActive = 0;
  std::atomic<uint32_t> m_dwWaitEventsThreadId{0};
  std::unique_ptr<std::thread> m_hWaitEventsThread;
  std::atomic<uint32_t> m_dwIndirectCallThreadId{0};
  std::unique_ptr<std::thread> m_hIndirectCallThread;
  std::unique_ptr<platform::Event> m_hThreadReadyEvent;
  std::atomic<int32_t> m_bStopThreads{0};
  uint32_t m_ulSendListCount = 0;
  CMalCore** m_ppSendList = nullptr;
  tagMAL_INDIRECT_EVENT m_stIndirectEvent{};  // the last indirect event posted
  std::vector<tagCALLBACK_FUNC*> m_vecCallbackFunc;
  std::unique_ptr<std::recursive_mutex> m_hMutexCallbackFuncList;
  std::atomic<int32_t> m_bCallbackWnd{0};
  std::atomic<int32_t> m_bCallbackHWND{0};
  std::atomic<MALHWND> m_hCallbackHWND{nullptr};
  int32_t m_lLastMalErr = 257;
  uint32_t m_ulLastMalErrDetail = 0;
  int32_t m_lLastMalErrDetail = 0;
  int32_t m_bLogReference = 0;
  int m_nWaitEventsPriority = 0;
  int m_nIndirectCallPriority = 0;
  boardlayer::Departures m_departures;

 private:
  // Delivers one request record to a single target or to every callback.
  tagMALRESULT Deliver(tagCALLBACK_EX_MSG* record, bool ownsRecord);
  tagCALLBACK_FUNC PrimaryEntry();
  void FreeIndirectRecords();

  std::mutex m_indirectMutex;
  std::set<tagMAL_INDIRECT_EVENT*> m_indirectRecords;  // posted and not yet handled
};
