#include "framegrabber/maltaskcore.h"

#include <chrono>
#include <cstring>

#include "platform/message_queue.h"
#include "platform/text_sink.h"

using namespace std::chrono_literals;

namespace {

// Thread loops look at the stop flag at least this often.
constexpr auto kLoopPoll = 200ms;
constexpr uint32_t kQueueMask = CMalTaskCore::kQueueEntries - 1;

// Thread start-up of a local type, so that nothing of it joins the library's exports.
std::unique_ptr<std::thread> startThread(void (*entry)(void*), void* argument) {
  return std::make_unique<std::thread>([entry, argument] { entry(argument); });
}

}  // namespace

CMalTaskCore::CMalTaskCore() = default;

CMalTaskCore::~CMalTaskCore() {
  // A polling thread that ExitBaseClass gave up waiting for is joined here,
  // before the object it runs on goes.
  StopPollingThread();
}

tagMALRESULT CMalTaskCore::Reset() { return MAL_OK; }
tagMALRESULT CMalTaskCore::SetDefaultState() { return MAL_OK; }
unsigned long CMalTaskCore::AddRef() { return 0; }
unsigned long CMalTaskCore::Release() { return 0; }

tagMALRESULT CMalTaskCore::QueryComponentVersion(uint64_t* version, uint64_t* b, uint64_t* c, uint64_t* d,
                                                 uint64_t* e) {
  for (uint64_t* out : {version, b, c, d, e})
    if (out) *out = 0;
  if (!version) return MAL_ERR_FAILED;
  return QueryFileVersion("MalTaskCore.dll", version) == MAL_OK ? MAL_OK : MAL_ERR_FAILED;
}

// ---- start-up and shut-down --------------------------------------------------------

tagMALRESULT CMalTaskCore::InitializeBaseClass(void* argument) {
  tagMAL_TASKCORE_BASE_PARAM param{};
  if (argument) {
    std::memcpy(&param, argument, sizeof param);
  } else {
    GetDefaultMTBP(&param);
  }
  m_bDirectPost = param.bDirectPost;
  const tagMALRESULT r = InitializeMalCore(param.bIndirectCallThread, param.bPriorityBoost,
                                           param.nEventThreadPriority, param.dwLogTaskInterval, this);
  if (r != MAL_OK) return r;
  SetPriorityWaitEvents(param.nEventThreadPriority);
  if (!param.bPollingThread) return MAL_OK;
  {
    std::lock_guard lock(m_pollLock);
    m_bPollingStopRequest = false;
    m_bPollingIdle = false;
  }
  try {
    m_hPollingThread = startThread(&CMalTaskCore::PreIntPolling, this);
  } catch (const std::system_error&) {
    return MAL_ERR_NO_RESOURCE;
  }
  return MAL_OK;
}

void CMalTaskCore::StopPollingThread() {
  if (!m_hPollingThread) return;
  {
    std::lock_guard lock(m_pollLock);
    m_bPollingStopRequest = true;
  }
  m_pollWake.notify_all();
  if (m_hPollingThread->get_id() == std::this_thread::get_id()) {
    m_hPollingThread->detach();  // a thread never waits for itself
  } else if (m_hPollingThread->joinable()) {
    m_hPollingThread->join();
  }
  m_hPollingThread.reset();
  m_dwPollingThreadId = 0;
}

tagMALRESULT CMalTaskCore::ExitBaseClass() {
  if (m_hPollingThread) {
    StopPollingThread();
    StopPolling();
  }
  return ExitMalCore();
}

// ---- events --------------------------------------------------------------------------

tagMALRESULT CMalTaskCore::SendEvent(int32_t eventId, int64_t param, void* object) {
  const uint32_t thread = WaitEventsThreadId();
  if (thread == 0) return MAL_ERR_FAILED;
  std::lock_guard lock(m_csSendEvent);
  auto* record = new (std::nothrow) tagTASK_EVENT{eventId, param, object};
  if (!record) return MAL_ERR_FAILED;
  if (!platform::postThreadMessage(thread, WM_MAL_TASK_EVENT, 0, reinterpret_cast<int64_t>(record))) {
    delete record;
    return MAL_ERR_FAILED;
  }
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::GetEvent(void* record, int32_t* eventId, int64_t* param, void*) {
  auto* event = static_cast<tagTASK_EVENT*>(record);
  if (!event) return MAL_ERR_INVALID_PARAM;
  if (eventId) *eventId = event->lEventId;
  if (param) *param = event->lEventParam;
  delete event;
  return MAL_OK;
}

void CMalTaskCore::ConvertEvent(int32_t*, int64_t*, void*) {}
tagMALNCODE CMalTaskCore::ExecEventFunc(uint32_t, int32_t, int64_t, void*) { return kMalNStay; }
void CMalTaskCore::TerminateEvent(int32_t, int64_t, void*) {}
void CMalTaskCore::PollingFunc(void*) {}

void CMalTaskCore::DeliverReport(const tagREPORT_ABOVE& report) {
  if (m_bIndirectCallCallback) {
    PostReportToIndirectCall(report);
  } else {
    CallbackFunc(report.msg, report.wParam, report.lParam, report.p1, report.p2);
  }
}

tagMALRESULT CMalTaskCore::HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) {
  if (m_bDirectPost) {
    const uint32_t target = IndirectCallThreadId();
    if (target) platform::postThreadMessage(target, message, wParam, lParam);
    return MAL_OK;
  }
  if (static_cast<uint32_t>(message) != WM_MAL_TASK_EVENT) return CMalCore::HookCallback(message, wParam, lParam);

  int32_t eventId = 0;
  int64_t param = 0;
  auto* taskEvent = reinterpret_cast<tagTASK_EVENT*>(lParam);
  if (!taskEvent) return MAL_OK;
  void* object = taskEvent->pObject;
  GetEvent(taskEvent, &eventId, &param, nullptr);

  if (eventId == REPORT_ABOVE_MARK) {
    auto* report = static_cast<tagREPORT_ABOVE*>(object);
    if (!report) return MAL_OK;
    const tagREPORT_ABOVE copy = *report;
    delete report;
    DeliverReport(copy);
    return MAL_OK;
  }

  ConvertEvent(&eventId, &param, object);

  tagEVENT_TABLE entry{};
  bool noTable = false;
  {
    std::lock_guard lock(m_tableLock);
    if (m_pTaskTable.empty()) {
      noTable = true;
    } else if (eventId < 0 || static_cast<uint32_t>(eventId) >= m_dwTaskColumns) {
      entry.code = 0;  // outside the table: not handled in any state
    } else {
      entry = m_pTaskTable[m_dwTaskRowIndex * m_dwTaskColumns + static_cast<uint32_t>(eventId)];
    }
  }
  if (noTable) {
    ExecEventFunc(0, eventId, param, object);
    return MAL_OK;
  }
  if (entry.code == 0) {
    TerminateEvent(eventId, param, object);
    return MAL_OK;
  }

  const tagMALNCODE result = ExecEventFunc(entry.code, eventId, param, object);
  const int32_t current = m_lTaskState;
  auto resolve = [&](uint32_t field) -> int32_t {
    if (field == static_cast<uint32_t>(kMalNStay)) return current;
    if (field == static_cast<uint32_t>(kMalNBack)) return m_lPrevTaskState;
    return static_cast<int32_t>(field);
  };
  int32_t next = current;
  if (result >= 0 && result <= 2) {
    next = resolve(entry.next[result]);
  } else if (result == kMalNBack) {
    next = m_lPrevTaskState;
  }
  {
    std::lock_guard lock(m_tableLock);
    // A next state outside the table keeps the current one.
    if (next < 0 || static_cast<uint32_t>(next) >= m_dwTaskRows) next = current;
    m_dwTaskRowIndex = static_cast<uint32_t>(next);
  }
  if (next != current) m_lPrevTaskState = current;
  m_lTaskState = next;

  if (m_bReportReserved) {
    m_bReportReserved = 0;
    DeliverReport(m_stReservedReport);
  }
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::ReserveReportAbove(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1,
                                              void* p2, int32_t now) {
  const tagREPORT_ABOVE report{msg, wParam, lParam, p1, p2};
  if (now == 0) {
    if (m_bReportReserved) return MAL_ERR_FAILED;
    m_stReservedReport = report;
    m_bReportReserved = 1;
    return MAL_OK;
  }
  if (m_bIndirectCallCallback) return PostReportToIndirectCall(report);
  auto* record = new (std::nothrow) tagREPORT_ABOVE(report);
  if (!record) return MAL_ERR_NO_RESOURCE;
  const tagMALRESULT r = SendEvent(REPORT_ABOVE_MARK, 0, record);
  if (r != MAL_OK) delete record;
  return r;
}

tagMALRESULT CMalTaskCore::PostReportToIndirectCall(const tagREPORT_ABOVE& report) {
  const uint32_t target = IndirectCallThreadId();
  if (target == 0) return MAL_ERR_FAILED;
  auto* record = new (std::nothrow) tagREPORT_ABOVE(report);
  if (!record) return MAL_ERR_NO_RESOURCE;
  if (!platform::postThreadMessage(target, WM_MAL_TASK_EVENT, static_cast<uint64_t>(static_cast<int64_t>(REPORT_ABOVE_MARK)),
                                   reinterpret_cast<int64_t>(record))) {
    delete record;
    return MAL_ERR_FAILED;
  }
  return MAL_OK;
}

// ---- indirect calls ------------------------------------------------------------------------

tagMALRESULT CMalTaskCore::PostIndirect(tagINDIRECT_EVENT* record, tagMAL_MESSAGE msg, uint64_t wParam) {
  if (!record) return MAL_ERR_NO_RESOURCE;
  {
    std::lock_guard lock(m_indirectLock);
    m_indirectRecords.insert(record);
  }
  const uint32_t target = IndirectCallThreadId();
  if (target && platform::postThreadMessage(target, msg, wParam, reinterpret_cast<int64_t>(record))) return MAL_OK;
  std::lock_guard lock(m_indirectLock);
  if (m_indirectRecords.erase(record)) delete record;
  return MAL_ERR_FAILED;
}

tagMALRESULT CMalTaskCore::ThrowEventIndirectly(MALHWND window, tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam,
                                                void* p1) {
  return PostIndirect(new (std::nothrow) tagINDIRECT_EVENT{lParam, 0, window, p1, nullptr, nullptr, nullptr}, msg,
                      wParam);
}

tagMALRESULT CMalTaskCore::ThrowEventIndirectly(uint32_t threadId, tagMAL_MESSAGE msg, uint64_t wParam,
                                                int64_t lParam, void* p1) {
  return PostIndirect(new (std::nothrow) tagINDIRECT_EVENT{lParam, threadId, nullptr, p1, nullptr, nullptr, nullptr},
                      msg, wParam);
}

tagMALRESULT CMalTaskCore::ThrowEventIndirectly(LPMALCALLBACK fn, tagMAL_MESSAGE msg, uint64_t wParam,
                                                int64_t lParam, void* p1, void* p2, void* user) {
  return PostIndirect(new (std::nothrow) tagINDIRECT_EVENT{lParam, 0, nullptr, p1, p2, fn, user}, msg, wParam);
}

int CMalTaskCore::IndirectCall() {
  while (!m_bStopThreads) {
    auto m = platform::getThreadMessage(kLoopPoll);
    if (!m) continue;
    if (m->message == WM_MAL_QUIT) break;
    if (m->message == 0) continue;
    const auto message = static_cast<tagMAL_MESSAGE>(m->message);
    if (m->message == WM_MAL_TASK_EVENT && static_cast<int64_t>(m->wParam) == REPORT_ABOVE_MARK) {
      auto* report = reinterpret_cast<tagREPORT_ABOVE*>(m->lParam);
      if (!report) continue;
      const tagREPORT_ABOVE copy = *report;
      delete report;
      CallbackFunc(copy.msg, copy.wParam, copy.lParam, copy.p1, copy.p2);
      continue;
    }
    auto* record = reinterpret_cast<tagINDIRECT_EVENT*>(m->lParam);
    bool ours = false;
    if (record) {
      std::lock_guard lock(m_indirectLock);
      ours = m_indirectRecords.erase(record) != 0;
    }
    if (!ours) {
      // A message posted straight to this thread (direct post): no record.
      CallbackFunc(message, m->wParam, m->lParam, nullptr, nullptr);
      continue;
    }
    const tagINDIRECT_EVENT ev = *record;
    delete record;
    if (ev.hWnd) {
      if (message == WM_MAL_LOG_TEXT) {
        if (ev.lParam) ev.hWnd->setText(reinterpret_cast<const char*>(ev.lParam));
      } else {
        ev.hWnd->sendMessage(message, m->wParam, ev.lParam);
      }
    } else if (ev.dwThreadId) {
      platform::postThreadMessage(ev.dwThreadId, message, m->wParam, ev.lParam);
    } else if (ev.pfnCallback) {
      ev.pfnCallback(message, m->wParam, ev.lParam, ev.p1, ev.p2, ev.pUser);
    } else {
      CallbackFunc(message, m->wParam, ev.lParam, ev.p1, ev.p2);
    }
  }
  // What is still queued carries records of ours: free them here.
  for (const auto& left : platform::closeThreadQueue()) FreeQueuedRecord(left, true);
  return 1;
}

void CMalTaskCore::FreeQueuedRecord(const platform::ThreadMessage& m, bool indirectQueue) {
  if (m.message == WM_MAL_TASK_EVENT) {
    if (indirectQueue && static_cast<int64_t>(m.wParam) == REPORT_ABOVE_MARK) {
      delete reinterpret_cast<tagREPORT_ABOVE*>(m.lParam);
      return;
    }
    if (!indirectQueue) {
      auto* event = reinterpret_cast<tagTASK_EVENT*>(m.lParam);
      if (event && event->lEventId == REPORT_ABOVE_MARK) delete static_cast<tagREPORT_ABOVE*>(event->pObject);
      delete event;
      return;
    }
  }
  if (indirectQueue) {
    auto* record = reinterpret_cast<tagINDIRECT_EVENT*>(m.lParam);
    std::lock_guard lock(m_indirectLock);
    if (record && m_indirectRecords.erase(record)) delete record;
  }
}

void CMalTaskCore::DiscardMessage(const platform::ThreadMessage& m) {
  if (m.message == WM_MAL_TASK_EVENT) {
    FreeQueuedRecord(m, false);
    return;
  }
  CMalCore::DiscardMessage(m);
}

// ---- task table ------------------------------------------------------------------------------

tagMALRESULT CMalTaskCore::SetTaskTable(const tagEVENT_TABLE* table, uint32_t rows, uint32_t columns) {
  if (!table || rows == 0 || columns == 0) return MAL_ERR_INVALID_PARAM;
  std::vector<tagEVENT_TABLE> copy;
  try {
    copy.assign(table, table + static_cast<size_t>(rows) * columns);
  } catch (const std::bad_alloc&) {
    return MAL_ERR_NO_RESOURCE;
  }
  std::lock_guard lock(m_tableLock);
  m_pTaskTable = std::move(copy);
  m_dwTaskRows = rows;
  m_dwTaskColumns = columns;
  m_dwTaskRowIndex = 0;
  m_lTaskState = 0;
  m_lPrevTaskState = 0;
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::SetTaskTable(const tagEVENT_TABLE2* table, uint32_t rows, uint32_t columns) {
  if (!table || rows == 0 || columns == 0) return MAL_ERR_INVALID_PARAM;
  std::vector<tagEVENT_TABLE> dense(static_cast<size_t>(rows) * columns, tagEVENT_TABLE{});
  for (uint32_t row = 0; row < rows; ++row) {
    for (uint32_t i = 0; i < columns; ++i) {
      const tagEVENT_TABLE2& e = table[static_cast<size_t>(row) * columns + i];
      if (e.column == -1) break;
      if (e.column < 0 || static_cast<uint32_t>(e.column) >= columns) continue;
      dense[static_cast<size_t>(row) * columns + static_cast<uint32_t>(e.column)] =
          tagEVENT_TABLE{e.code, {e.next[0], e.next[1], e.next[2]}};
    }
  }
  return SetTaskTable(dense.data(), rows, columns);
}

tagMALRESULT CMalTaskCore::ResetTaskTable() {
  std::lock_guard lock(m_tableLock);
  m_pTaskTable.clear();
  m_dwTaskRows = m_dwTaskColumns = m_dwTaskRowIndex = 0;
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::GetCurrentState(long* state) {
  if (state) *state = m_lTaskState;
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::GetDefaultMTBP(tagMAL_TASKCORE_BASE_PARAM* param) {
  if (param) *param = tagMAL_TASKCORE_BASE_PARAM{1, 0, 0, 0, 0, 0};
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::SetIndirectCallCallback(int32_t on) {
  if (IndirectCallThreadId() == 0) return MAL_ERR_FAILED;
  m_bIndirectCallCallback = on;
  return MAL_OK;
}

// ---- status words ----------------------------------------------------------------------------

#define TASK_STATUS_OP(name, body)     \
  uint32_t CMalTaskCore::name {        \
    std::lock_guard lock(m_hStatusMutex); \
    body;                              \
  }
TASK_STATUS_OP(SetWishStatus(uint32_t v), return m_dwWishStatus = v)
TASK_STATUS_OP(SetCompleteStatus(uint32_t v), return m_dwCompleteStatus = v)
TASK_STATUS_OP(SetBitWishStatus(uint32_t bits), return m_dwWishStatus |= bits)
TASK_STATUS_OP(SetBitCompleteStatus(uint32_t bits), return m_dwCompleteStatus |= bits)
TASK_STATUS_OP(ClrBitWishStatus(uint32_t bits), return m_dwWishStatus &= ~bits)
TASK_STATUS_OP(ClrBitCompleteStatus(uint32_t bits), return m_dwCompleteStatus &= ~bits)
TASK_STATUS_OP(GetWishStatus(), return m_dwWishStatus)
TASK_STATUS_OP(GetCompleteStatus(), return m_dwCompleteStatus)
TASK_STATUS_OP(ChkBitWishStatus(uint32_t mask), return m_dwWishStatus & mask)
TASK_STATUS_OP(ChkBitCompleteStatus(uint32_t mask), return m_dwCompleteStatus & mask)
#undef TASK_STATUS_OP

tagMALRESULT CMalTaskCore::ClrWishStatus() {
  SetWishStatus(0);
  return MAL_OK;
}
tagMALRESULT CMalTaskCore::ClrCompleteStatus() {
  SetCompleteStatus(0);
  return MAL_OK;
}
tagMALRESULT CMalTaskCore::ClrStatus() {
  std::lock_guard lock(m_hStatusMutex);
  m_dwWishStatus = m_dwCompleteStatus = 0;
  return MAL_OK;
}
int32_t CMalTaskCore::ChkStatus() {
  std::lock_guard lock(m_hStatusMutex);
  return m_dwWishStatus == m_dwCompleteStatus ? 1 : 0;
}

// ---- message ring ----------------------------------------------------------------------------

tagMALRESULT CMalTaskCore::SetMessageQueue(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam) {
  std::lock_guard lock(m_csMessageQueue);
  // Equal indices mean empty, so one entry always stays free.
  if (((m_dwQueueWrite + 1) & kQueueMask) == m_dwQueueRead) return MAL_ERR_FAILED;
  m_stMessageQueue[m_dwQueueWrite] = QueueEntry{msg, wParam, lParam};
  m_dwQueueWrite = (m_dwQueueWrite + 1) & kQueueMask;
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::GetMessageQueue(tagMAL_MESSAGE* msg, uint64_t* wParam, int64_t* lParam) {
  std::lock_guard lock(m_csMessageQueue);
  if (m_dwQueueRead == m_dwQueueWrite) return MAL_ERR_FAILED;
  const QueueEntry& e = m_stMessageQueue[m_dwQueueRead];
  if (msg) *msg = e.msg;
  if (wParam) *wParam = e.wParam;
  if (lParam) *lParam = e.lParam;
  m_dwQueueRead = (m_dwQueueRead + 1) & kQueueMask;
  return MAL_OK;
}

// ---- polling ---------------------------------------------------------------------------------

tagMALRESULT CMalTaskCore::SetPollingInterval(uint32_t ms) {
  m_dwPollingInterval = ms;
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::GetPollingInterval(uint32_t* ms) {
  if (ms) *ms = m_dwPollingInterval;
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::StartPolling() {
  {
    std::lock_guard lock(m_pollLock);
    m_bPolling = 1;
  }
  m_pollWake.notify_all();
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::StopPolling() {
  m_bPolling = 0;
  return MAL_OK;
}

tagMALRESULT CMalTaskCore::WaitStopPolling() {
  if (m_hPollingThread && m_hPollingThread->get_id() == std::this_thread::get_id()) return MAL_OK;
  std::unique_lock lock(m_pollLock);
  const auto limit = std::chrono::milliseconds(10ull * m_dwPollingInterval);
  return m_pollWake.wait_for(lock, limit, [&] { return m_bPollingIdle; }) ? MAL_OK : MAL_ERR_TIMEOUT;
}

void CMalTaskCore::PreIntPolling(void* self) { static_cast<CMalTaskCore*>(self)->IntPolling(); }

void CMalTaskCore::IntPolling() {
  m_dwPollingThreadId = platform::currentThreadId();
  uint32_t wait = m_dwPollingInterval;
  for (;;) {
    {
      std::unique_lock lock(m_pollLock);
      m_bPollingIdle = true;
      m_pollWake.notify_all();
      // Inactive polling waits here until started or stopped.
      m_pollWake.wait(lock, [&] { return m_bPollingStopRequest || m_bPolling; });
      if (m_pollWake.wait_for(lock, std::chrono::milliseconds(wait), [&] { return m_bPollingStopRequest; })) break;
      m_bPollingIdle = false;
    }
    const auto t0 = std::chrono::steady_clock::now();
    if (m_bPolling) PollingFunc(this);
    const auto spent =
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
    const uint32_t interval = m_dwPollingInterval;
    wait = interval < spent + 5 ? 100 : interval - spent - 5;
  }
}
