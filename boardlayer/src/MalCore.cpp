#include "boardlayer/MalCore.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "board_thread.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "platform/text_sink.h"

using namespace std::chrono_literals;

MAL_OSVERSIONINFOA CMalCore::m_stOSVerInfo{};
std::atomic<uint32_t> CMalCore::m_hCallbackDummyWnd{0};
CMalCore* CMalCore::m_pCallbackDummyWndOwner = nullptr;
char CMalCore::m_szWindowClass[32] = "Dummy";

namespace {

std::mutex& windowLock() {
  static std::mutex m;
  return m;
}

// Thread loops look at their stop flag at least this often, so a stop never
// depends on a message getting through.
constexpr auto kLoopPoll = 200ms;

void fillVersionInfo() {
  static std::once_flag once;
  std::call_once(once, [] {
    // A current system: the service start of the oldest system never applies.
    CMalCore::m_stOSVerInfo.dwOSVersionInfoSize = sizeof(MAL_OSVERSIONINFOA);
    CMalCore::m_stOSVerInfo.dwMajorVersion = 10;
    CMalCore::m_stOSVerInfo.dwMinorVersion = 0;
    CMalCore::m_stOSVerInfo.dwBuildNumber = 19045;
    CMalCore::m_stOSVerInfo.dwPlatformId = 2;
  });
}

class RegistryLock {
 public:
  explicit RegistryLock(std::recursive_mutex* m) : m_(m) {
    if (m_) m_->lock();
  }
  ~RegistryLock() {
    if (m_) m_->unlock();
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  std::recursive_mutex* m_;
};

}  // namespace

static_assert(sizeof(MAL_OSVERSIONINFOA) == 148);

CMalCore::CMalCore() {
  m_hMutexCallbackFuncList.reset(new (std::nothrow) std::recursive_mutex);
  if (ms_lCntrLogRef.load() == 0) {
    ms_nLoggingLevel = 0;
    m_dwLogTaskInterval = 5000;
  }
  fillVersionInfo();
  RegisterCallback(&CMalCore::NoCallback, this);
}

CMalCore::~CMalCore() {
  // A thread that stopped itself may still be on its way out of the board.
  m_departures.waitForOthers();
  // ExitMalCore must have stopped the threads; stop any that are left rather
  // than let them run on a freed object.
  if (m_hIndirectCallThread) NoIndirectCall();
  if (m_hWaitEventsThread) CMalCore::NoWaitEvents();
  FreeIndirectRecords();
  m_hThreadReadyEvent.reset();
  {
    RegistryLock lock(m_hMutexCallbackFuncList.get());
    for (auto* e : m_vecCallbackFunc) delete e;
    m_vecCallbackFunc.clear();
  }
  delete[] m_ppSendList;
  m_ppSendList = nullptr;
  DestroyWindowProcForCallBack();
}

tagMALRESULT CMalCore::NoCallback(tagMAL_MESSAGE, uint64_t, int64_t, void*, void*, void*) { return MAL_OK; }

// ---- threads ---------------------------------------------------------------

tagMALRESULT CMalCore::InitializeMalCore(int bIndirectCall, int bPriorityBoost, int nWaitEventsPriority,
                                         uint32_t dwLogTaskInterval, CMalCore* pLogTaskOwner) {
  (void)bPriorityBoost;  // no dynamic priority boost to switch off here
  m_hThreadReadyEvent = std::make_unique<platform::Event>(platform::Event::Reset::Auto);
  try {
    m_hWaitEventsThread = std::make_unique<std::thread>(&CMalCore::PreWaitEvents, this);
  } catch (const std::system_error&) {
    return MAL_ERR_NO_RESOURCE;
  }
  SetPriorityWaitEvents(nWaitEventsPriority);
  m_hThreadReadyEvent->wait(5000ms);
  if (bIndirectCall) {
    m_hThreadReadyEvent->reset();
    try {
      m_hIndirectCallThread = std::make_unique<std::thread>(&CMalCore::PreIndirectCall, this);
    } catch (const std::system_error&) {
      return MAL_ERR_NO_RESOURCE;
    }
    SetPriorityIndirectCall(0);
    m_hThreadReadyEvent->wait(5000ms);
  }
  if (dwLogTaskInterval != 0) return StartLogTask(dwLogTaskInterval, pLogTaskOwner);
  return MAL_OK;
}

tagMALRESULT CMalCore::ExitMalCore() {
  NoLog();
  NoIndirectCall();
  NoWaitEvents();
  m_hThreadReadyEvent.reset();
  return MAL_OK;
}

tagMALRESULT CMalCore::SetPriorityWaitEvents(int priority) {
  if (!m_hWaitEventsThread) return MAL_ERR_FAILED;
  m_nWaitEventsPriority = priority;
  return MAL_OK;
}

tagMALRESULT CMalCore::SetPriorityIndirectCall(int priority) {
  if (!m_hIndirectCallThread) return MAL_ERR_FAILED;
  m_nIndirectCallPriority = priority;
  return MAL_OK;
}

void CMalCore::NoIndirectCall() {
  boardlayer::stopBoardThread(m_hIndirectCallThread,
                              {&m_bStopThreads, &m_dwIndirectCallThreadId, nullptr, true, &m_departures});
  FreeIndirectRecords();
}

void CMalCore::NoWaitEvents() {
  boardlayer::stopBoardThread(m_hWaitEventsThread,
                              {&m_bStopThreads, &m_dwWaitEventsThreadId, nullptr, true, &m_departures});
}

namespace {
// The board whose thread the calling thread is.
thread_local const CMalCore* t_boardOfThread = nullptr;
}  // namespace

void CMalCore::EnterBoardThread() { t_boardOfThread = this; }

void CMalCore::LeaveBoardThread() {
  t_boardOfThread = nullptr;
  if (boardlayer::stoppedItself() && m_departures.left()) delete this;
}

bool CMalCore::OnBoardThread() const { return t_boardOfThread == this; }

void CMalCore::PreWaitEvents(CMalCore* object) {
  object->EnterBoardThread();
  platform::createThreadQueue();
  object->m_dwWaitEventsThreadId = platform::currentThreadId();
  object->m_hThreadReadyEvent->set();
  object->WaitEvents();
  object->CloseThreadQueue();
  object->LeaveBoardThread();
}

void CMalCore::PreIndirectCall(CMalCore* object) {
  object->EnterBoardThread();
  platform::createThreadQueue();
  object->m_dwIndirectCallThreadId = platform::currentThreadId();
  object->m_hThreadReadyEvent->set();
  object->IndirectCall();
  // What is left carries indirect records only; they are freed with the set.
  platform::closeThreadQueue();
  object->LeaveBoardThread();
}

void CMalCore::CloseThreadQueue() {
  for (const auto& m : platform::closeThreadQueue()) DiscardMessage(m);
}

void CMalCore::DiscardMessage(const platform::ThreadMessage& m) {
  if (m.message == WM_MAL_CALLBACK) {
    delete reinterpret_cast<tagCALLBACK_EX_MSG*>(m.lParam);
  } else if (m.message == WM_MAL_CALLBACK_WND) {
    delete reinterpret_cast<tagCALLBACK_EX_MSG*>(m.wParam);
  }
}

int CMalCore::WaitEvents() {
  while (!m_bStopThreads) {
    auto m = platform::getThreadMessage(kLoopPoll);
    if (!m) continue;
    if (m->message == WM_MAL_QUIT) break;
    if (m->message == 0) continue;
    HookCallback(static_cast<tagMAL_MESSAGE>(m->message), m->wParam, m->lParam);
    if (boardlayer::stoppedItself()) break;
  }
  return 1;
}

int CMalCore::IndirectCall() {
  while (!m_bStopThreads) {
    auto m = platform::getThreadMessage(kLoopPoll);
    if (!m) continue;
    if (m->message == WM_MAL_QUIT) break;
    if (m->message == 0) continue;
    auto* record = reinterpret_cast<tagMAL_INDIRECT_EVENT*>(m->lParam);
    {
      std::lock_guard lock(m_indirectMutex);
      if (m_indirectRecords.erase(record) == 0) continue;  // not one of ours
    }
    const tagMAL_INDIRECT_EVENT ev = *record;
    delete record;
    const auto message = static_cast<tagMAL_MESSAGE>(m->message);
    if (ev.window) {
      if (message == WM_MAL_LOG_TEXT) {
        if (ev.lParam) ev.window->setText(reinterpret_cast<const char*>(ev.lParam));
      } else {
        ev.window->sendMessage(message, m->wParam, ev.lParam);
      }
    } else if (ev.threadId) {
      platform::postThreadMessage(ev.threadId, message, m->wParam, ev.lParam);
    } else {
      CallbackFunc(message, m->wParam, ev.lParam, ev.p1, this);
    }
    if (boardlayer::stoppedItself()) break;
  }
  return 1;
}

void CMalCore::FreeIndirectRecords() {
  std::lock_guard lock(m_indirectMutex);
  for (auto* r : m_indirectRecords) delete r;
  m_indirectRecords.clear();
}

tagMALRESULT CMalCore::ThrowEventIndirectly(uint32_t threadId, tagMAL_MESSAGE message, uint64_t wParam,
                                            int64_t lParam, void* p1) {
  auto* record = new (std::nothrow) tagMAL_INDIRECT_EVENT{lParam, threadId, nullptr, p1};
  if (!record) return MAL_ERR_NO_RESOURCE;
  {
    std::lock_guard lock(m_indirectMutex);
    m_indirectRecords.insert(record);
  }
  const uint32_t target = m_dwIndirectCallThreadId;
  if (target && platform::postThreadMessage(target, message, wParam, reinterpret_cast<int64_t>(record))) {
    return MAL_OK;
  }
  std::lock_guard lock(m_indirectMutex);
  if (m_indirectRecords.erase(record)) delete record;
  return MAL_ERR_NOT_READY;
}

tagMALRESULT CMalCore::ThrowEventIndirectly(MALHWND window, tagMAL_MESSAGE message, uint64_t wParam,
                                            int64_t lParam, void* p1) {
  auto* record = new (std::nothrow) tagMAL_INDIRECT_EVENT{lParam, 0, window, p1};
  if (!record) return MAL_ERR_NO_RESOURCE;
  {
    std::lock_guard lock(m_indirectMutex);
    m_indirectRecords.insert(record);
  }
  const uint32_t target = m_dwIndirectCallThreadId;
  if (target && platform::postThreadMessage(target, message, wParam, reinterpret_cast<int64_t>(record))) {
    return MAL_OK;
  }
  std::lock_guard lock(m_indirectMutex);
  if (m_indirectRecords.erase(record)) delete record;
  return MAL_ERR_NOT_READY;
}

// ---- callback registry -----------------------------------------------------

tagCALLBACK_FUNC* CMalCore::SearchCallback(LPMALCALLBACK callback) {
  for (auto* e : m_vecCallbackFunc)
    if (e->callback == callback) return e;
  return nullptr;
}

tagCALLBACK_FUNC* CMalCore::SearchCallback(LPMALCALLBACK callback, void* user) {
  for (auto* e : m_vecCallbackFunc)
    if (e->callback == callback && e->user == user) return e;
  return nullptr;
}

tagMALRESULT CMalCore::RegisterCallback(LPMALCALLBACK callback, void* user) {
  if (!callback) return MAL_ERR_INVALID_PARAM;
  RegistryLock lock(m_hMutexCallbackFuncList.get());
  auto& v = m_vecCallbackFunc;
  if (auto* e = SearchCallback(callback)) {
    e->user = user;
    auto it = std::find(v.begin(), v.end(), e);
    std::rotate(v.begin(), it, it + 1);
    return MAL_OK;
  }
  auto* entry = new (std::nothrow) tagCALLBACK_FUNC{callback, user};
  if (!entry) return MAL_ERR_NO_RESOURCE;
  if (auto* placeholder = SearchCallback(&CMalCore::NoCallback)) {
    v.erase(std::find(v.begin(), v.end(), placeholder));
    delete placeholder;
  }
  v.insert(v.begin(), entry);
  return MAL_OK;
}

tagMALRESULT CMalCore::RegisterCallbackEx(LPMALCALLBACK callback, void* user) {
  if (!callback) return MAL_ERR_INVALID_PARAM;
  RegistryLock lock(m_hMutexCallbackFuncList.get());
  auto& v = m_vecCallbackFunc;
  if (SearchCallback(callback)) return MAL_OK;
  auto* entry = new (std::nothrow) tagCALLBACK_FUNC{callback, user};
  if (!entry) return MAL_ERR_NO_RESOURCE;
  if (auto* placeholder = SearchCallback(&CMalCore::NoCallback)) {
    v.erase(std::find(v.begin(), v.end(), placeholder));
    delete placeholder;
  }
  v.push_back(entry);
  return MAL_OK;
}

tagMALRESULT CMalCore::UnregisterCallbackEx(LPMALCALLBACK callback, void* user) {
  (void)user;  // entries are found by function alone
  if (!callback) return MAL_ERR_INVALID_PARAM;
  RegistryLock lock(m_hMutexCallbackFuncList.get());
  auto& v = m_vecCallbackFunc;
  if (auto* e = SearchCallback(callback)) {
    v.erase(std::find(v.begin(), v.end(), e));
    delete e;
  }
  if (v.empty()) RegisterCallback(&CMalCore::NoCallback, this);
  return MAL_OK;
}

tagMALRESULT CMalCore::RegisterCallbackHWND(MALHWND window) {
  if (!window) {
    m_bCallbackHWND = 0;
    return MAL_ERR_INVALID_PARAM;
  }
  const tagMALRESULT r = RegisterCallback(&CMalCore::PreCallbackHWND, this);
  if (r == MAL_OK) {
    m_hCallbackHWND = window;
    m_bCallbackHWND = 1;
  }
  return r;
}

tagMALRESULT CMalCore::PreCallbackHWND(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                       void* user) {
  return static_cast<CMalCore*>(user)->CallbackHWND(message, wParam, lParam, p1, p2);
}

tagMALRESULT CMalCore::CallbackHWND(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2) {
  MALHWND window = m_hCallbackHWND;
  if (window) {
    char text[160];
    std::snprintf(text, sizeof text, "%d,%lld,%lld,%p,%p,%p", static_cast<int>(message),
                  static_cast<long long>(wParam), static_cast<long long>(lParam), p1, p2, static_cast<void*>(this));
    window->setText(text);
  }
  return MAL_OK;
}

tagCALLBACK_FUNC CMalCore::PrimaryEntry() {
  RegistryLock lock(m_hMutexCallbackFuncList.get());
  if (m_vecCallbackFunc.empty()) return {&CMalCore::NoCallback, this};
  return *m_vecCallbackFunc.front();
}

// ---- dispatch --------------------------------------------------------------

tagMALRESULT CMalCore::HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) {
  return CallbackFunc(message, wParam, lParam, nullptr, this);
}

tagMALRESULT CMalCore::Deliver(tagCALLBACK_EX_MSG* record, bool ownsRecord) {
  auto drop = [&] {
    if (ownsRecord) delete record;
  };
  if (record->target == MAL_CALLBACK_PRIMARY) {
    const tagCALLBACK_FUNC primary = PrimaryEntry();
    record->target = primary.callback;
    record->user = primary.user;
  } else if (record->target != MAL_CALLBACK_ALL) {
    RegistryLock lock(m_hMutexCallbackFuncList.get());
    tagCALLBACK_FUNC* e = SearchCallback(record->target);
    if (!e) {
      drop();
      return MAL_ERR_INVALID_PARAM;
    }
    record->user = e->user;
  }

  const uint32_t window = m_bCallbackWnd ? m_hCallbackDummyWnd.load() : 0;
  if (window) {
    auto post = [&](const tagCALLBACK_EX_MSG& r) {
      auto* copy = new (std::nothrow) tagCALLBACK_EX_MSG(r);
      if (!copy) return false;
      if (!platform::postThreadMessage(window, WM_MAL_CALLBACK_WND, reinterpret_cast<uint64_t>(copy),
                                       reinterpret_cast<int64_t>(this))) {
        delete copy;  // the window's thread has gone; the event is lost, not the memory
      }
      return true;
    };
    if (record->target != MAL_CALLBACK_ALL) {
      const bool ok = post(*record);
      drop();
      return ok ? MAL_OK : MAL_ERR_NO_RESOURCE;
    }
    RegistryLock lock(m_hMutexCallbackFuncList.get());
    for (auto* e : m_vecCallbackFunc) {
      tagCALLBACK_EX_MSG each = *record;
      each.target = e->callback;
      each.user = e->user;
      if (!post(each)) {
        drop();
        return MAL_ERR_NO_RESOURCE;
      }
    }
    drop();
    return MAL_OK;
  }

  if (record->target != MAL_CALLBACK_ALL) {
    const tagCALLBACK_EX_MSG r = *record;
    drop();
    r.target(r.message, r.wParam, r.lParam, r.p1, r.p2, r.user);
    return MAL_OK;
  }
  {
    RegistryLock lock(m_hMutexCallbackFuncList.get());
    // A copy of the entries: a callback that changes the registry cannot pull
    // an entry from under this pass.
    std::vector<tagCALLBACK_FUNC> entries;
    entries.reserve(m_vecCallbackFunc.size());
    for (auto* e : m_vecCallbackFunc) entries.push_back(*e);
    for (const auto& e : entries) e.callback(record->message, record->wParam, record->lParam, record->p1, record->p2,
                                             e.user);
  }
  drop();
  return MAL_OK;
}

tagMALRESULT CMalCore::CallbackFunc(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2) {
  if (m_bCallbackHWND && m_hCallbackHWND.load()) {
    MALHWND window = m_hCallbackHWND;
    char text[160];
    std::snprintf(text, sizeof text, "%d,%lld,%lld,%p,%p,%p", static_cast<int>(message),
                  static_cast<long long>(wParam), static_cast<long long>(lParam), p1, p2, PrimaryEntry().user);
    window->setText(text);
    // The request is only reported in this mode; its record is not delivered.
    if (message == WM_MAL_CALLBACK) delete reinterpret_cast<tagCALLBACK_EX_MSG*>(lParam);
    return MAL_OK;
  }
  if (message == WM_MAL_CALLBACK) {
    auto* record = reinterpret_cast<tagCALLBACK_EX_MSG*>(lParam);
    if (!record) return MAL_ERR_INVALID_PARAM;
    return Deliver(record, true);
  }
  const tagCALLBACK_FUNC primary = PrimaryEntry();
  const uint32_t window = m_bCallbackWnd ? m_hCallbackDummyWnd.load() : 0;
  if (window) {
    auto* record = new (std::nothrow) tagCALLBACK_EX_MSG{message, wParam, lParam, p1, p2, primary.user,
                                                         primary.callback};
    if (!record) return MAL_ERR_NO_RESOURCE;
    if (!platform::postThreadMessage(window, WM_MAL_CALLBACK_WND, reinterpret_cast<uint64_t>(record),
                                     reinterpret_cast<int64_t>(this))) {
      delete record;
    }
    return MAL_OK;
  }
  // Called outside the lock with a copy of the entry.
  primary.callback(message, wParam, lParam, p1, p2, primary.user);
  return MAL_OK;
}

tagMALRESULT CMalCore::CallbackFuncEx(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                      LPMALCALLBACK target) {
  if (!target) return MAL_ERR_INVALID_PARAM;
  tagCALLBACK_EX_MSG record{message, wParam, lParam, p1, p2, nullptr, target};
  return Deliver(&record, false);
}

bool CMalCore::CallbackWndProc(const platform::ThreadMessage& m) {
  if (m.message == WM_MAL_CALLBACK) {
    auto* record = reinterpret_cast<tagCALLBACK_EX_MSG*>(m.wParam);
    auto* object = reinterpret_cast<CMalCore*>(m.lParam);
    if (record && record->target == MAL_CALLBACK_ALL && object) {
      RegistryLock lock(object->m_hMutexCallbackFuncList.get());
      std::vector<tagCALLBACK_FUNC> entries;
      for (auto* e : object->m_vecCallbackFunc) entries.push_back(*e);
      for (const auto& e : entries)
        e.callback(record->message, record->wParam, record->lParam, record->p1, record->p2, e.user);
    } else if (record && record->target) {
      record->target(record->message, record->wParam, record->lParam, record->p1, record->p2, record->user);
    }
    delete record;
    return true;
  }
  if (m.message == WM_MAL_CALLBACK_WND) {
    auto* record = reinterpret_cast<tagCALLBACK_EX_MSG*>(m.wParam);
    if (record && record->target && record->target != MAL_CALLBACK_ALL)
      record->target(record->message, record->wParam, record->lParam, record->p1, record->p2, record->user);
    delete record;
    return true;
  }
  return false;
}

tagMALRESULT CMalCore::CreateWindowProcForCallBack() {
  std::lock_guard lock(windowLock());
  if (!m_hCallbackDummyWnd) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const int millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::snprintf(m_szWindowClass, sizeof m_szWindowClass, "Dummy %02d:%02d:%02d.%02d", local.tm_hour, local.tm_min,
                  local.tm_sec, millis);
    // The calling thread's queue plays the window; that thread dispatches
    // with CallbackWndProc.
    platform::createThreadQueue();
    m_hCallbackDummyWnd = platform::currentThreadId();
    m_pCallbackDummyWndOwner = this;
  }
  m_bCallbackWnd = 1;
  return MAL_OK;
}

tagMALRESULT CMalCore::DestroyWindowProcForCallBack() {
  std::lock_guard lock(windowLock());
  if (m_pCallbackDummyWndOwner == this) {
    m_hCallbackDummyWnd = 0;
    m_pCallbackDummyWndOwner = nullptr;
  }
  return MAL_OK;
}

tagCALLBACK_EX_MSG* CMalCore::CreateCallbackExMsg(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1,
                                                  void* p2, LPMALCALLBACK target) {
  if (message == WM_MAL_CALLBACK) return nullptr;
  return new (std::nothrow) tagCALLBACK_EX_MSG{message, wParam, lParam, p1, p2, nullptr, target};
}

tagMALRESULT CMalCore::ReleaseCallbackExMsg(tagCALLBACK_EX_MSG* record) {
  if (!record) return MAL_ERR_INVALID_PARAM;
  delete record;
  return MAL_OK;
}

tagMALRESULT CMalCore::RequestCallback(tagCALLBACK_EX_MSG* record) {
  if (!record) return MAL_ERR_INVALID_PARAM;
  const uint32_t thread = m_dwWaitEventsThreadId;
  if (thread && platform::postThreadMessage(thread, WM_MAL_CALLBACK, 0, reinterpret_cast<int64_t>(record))) {
    return MAL_OK;
  }
  delete record;  // no event thread to deliver it
  return MAL_ERR_NOT_READY;
}

tagMALRESULT CMalCore::RequestCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                       LPMALCALLBACK target) {
  if (message == WM_MAL_CALLBACK) return MAL_ERR_INVALID_PARAM;
  tagCALLBACK_EX_MSG* record = CreateCallbackExMsg(message, wParam, lParam, p1, p2, target);
  if (!record) return MAL_ERR_NO_RESOURCE;
  return RequestCallback(record);
}

tagMALRESULT CMalCore::SendMalMessage(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) {
  if (const uint32_t thread = m_dwWaitEventsThreadId) platform::postThreadMessage(thread, message, wParam, lParam);
  return MAL_OK;
}

tagMALRESULT CMalCore::SendMalMessageAll(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) {
  for (uint32_t i = 0; i < m_ulSendListCount; ++i) m_ppSendList[i]->SendMalMessage(message, wParam, lParam);
  return MAL_OK;
}

tagMALRESULT CMalCore::AddSendList(CMalCore* object) {
  for (uint32_t i = 0; i < m_ulSendListCount; ++i)
    if (m_ppSendList[i] == object) return MAL_OK;
  auto* list = new (std::nothrow) CMalCore*[m_ulSendListCount + 1];
  if (!list) return MAL_ERR_NO_RESOURCE;
  std::copy(m_ppSendList, m_ppSendList + m_ulSendListCount, list);
  list[m_ulSendListCount] = object;
  delete[] m_ppSendList;
  m_ppSendList = list;
  ++m_ulSendListCount;
  return MAL_OK;
}

tagMALRESULT CMalCore::DeleteSendList(CMalCore* object) {
  if (m_ulSendListCount == 0) return MAL_ERR_FAILED;
  auto* list = new (std::nothrow) CMalCore*[m_ulSendListCount];
  if (!list) return MAL_ERR_NO_RESOURCE;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m_ulSendListCount; ++i)
    if (m_ppSendList[i] != object) list[kept++] = m_ppSendList[i];
  delete[] m_ppSendList;
  m_ppSendList = list;
  m_ulSendListCount = kept;
  return MAL_OK;
}

// ---- small services --------------------------------------------------------

tagMALRESULT CMalCore::GetCurrentSpec(long*, long* const) { return MAL_ERR_NOT_SUPPORTED; }
tagMALRESULT CMalCore::GetDefaultSpec(long*, long* const) { return MAL_ERR_NOT_SUPPORTED; }
tagMALRESULT CMalCore::SetCallbackCondition(tagMAL_PERMITION, tagMAL_MESSAGE, uint64_t, int64_t) {
  return MAL_ERR_NOT_SUPPORTED;
}
tagMALRESULT CMalCore::QueryComponentCategory(long*, long* const) { return MAL_ERR_NOT_SUPPORTED; }

long CMalCore::GetLastMalErr(unsigned long* detail, long* detail2) {
  if (detail) *detail = m_ulLastMalErrDetail;
  if (detail2) *detail2 = m_lLastMalErrDetail;
  return m_lLastMalErr;
}

tagMALRESULT CMalCore::AllocateMemory(void** out, long size) {
  if (!out) return MAL_ERR_INVALID_PARAM;
  *out = size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
  return *out ? MAL_OK : MAL_ERR_NO_RESOURCE;
}

tagMALRESULT CMalCore::FreeMemory(void* memory) {
  std::free(memory);
  return MAL_OK;
}
