// The process-wide log task of the board layer.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "boardlayer/MalCore.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "platform/regular_file.h"

std::atomic<uint32_t> CMalCore::m_dwLogTaskInterval{5000};
std::thread* CMalCore::ms_hLogTask = nullptr;
std::atomic<uint32_t> CMalCore::ms_dwLogTaskId{0};
int CMalCore::ms_dwLogTaskPriority = -15;
platform::Event* CMalCore::ms_hLogTaskEvent = nullptr;
std::atomic<int32_t> CMalCore::ms_lCntrLogRef{0};
CMalCore* CMalCore::ms_pLogOwner = nullptr;
char* CMalCore::ms_pcLogBuffer = nullptr;
int32_t CMalCore::ms_lLogSize = 0;
int32_t CMalCore::ms_lMaxLogText = 0;
std::atomic<int32_t> CMalCore::ms_lCntrLogIndex{0};
std::atomic<int> CMalCore::ms_nLoggingLevel{0};
char* CMalCore::ms_pcLogFileName = nullptr;

namespace {

// Guards the log task's start and end and the pointers producers look at.
std::recursive_mutex& logLock() {
  static std::recursive_mutex m;
  return m;
}

// Serialises starting and ending the task; the task itself never takes it.
std::mutex& lifeLock() {
  static std::mutex m;
  return m;
}

// The task ends on this flag, whichever object releases the last reference.
std::atomic<bool> logStop{false};

constexpr long long kWrapBytes = 500000000;
constexpr int kFlushLines = 40;
constexpr long kFlushBytes = 1024;
constexpr int kMaxFormatted = 245;

// Each thread formats its lines into its own slot, and RegisterLog queues a
// copy: a line is never overwritten while another thread writes it.
thread_local std::vector<char> tlsSlot;

}  // namespace

bool CMalCore::OnOwnThread() const {
  const uint32_t me = platform::currentThreadId();
  return me == m_dwWaitEventsThreadId.load() || me == m_dwIndirectCallThreadId.load();
}

tagMALRESULT CMalCore::SetLoggingLevel(tagMAL_LOGGINGLEVEL level) {
  ms_nLoggingLevel = level;
  return MAL_OK;
}

void CMalCore::SetLogFileName(const char* path) {
  std::lock_guard lock(logLock());
  std::free(ms_pcLogFileName);
  ms_pcLogFileName = path ? strdup(path) : nullptr;
}

tagMALRESULT CMalCore::SetLogBufferSize(long slots, long slotSize) {
  if (slots <= 0 || slotSize < 3) return MAL_ERR_INVALID_PARAM;
  std::lock_guard lock(logLock());
  if (ms_pcLogBuffer && ms_hLogTaskEvent) FlushLog();
  std::free(ms_pcLogBuffer);
  ms_pcLogBuffer = nullptr;
  ms_lLogSize = static_cast<int32_t>(slots);
  ms_lMaxLogText = static_cast<int32_t>(slotSize);
  ms_pcLogBuffer = static_cast<char*>(std::calloc(static_cast<size_t>(slots), static_cast<size_t>(slotSize)));
  ms_lCntrLogIndex = 0;
  return ms_pcLogBuffer ? MAL_OK : MAL_ERR_NO_RESOURCE;
}

char* CMalCore::GetLogPointer() {
  const int level = ms_nLoggingLevel;
  if (level == 0) return nullptr;
  if (level == 1 && OnOwnThread()) return nullptr;
  int32_t slotSize = 0;
  {
    std::lock_guard lock(logLock());
    if (!ms_pcLogBuffer) return nullptr;
    slotSize = ms_lMaxLogText;
    int32_t index = ms_lCntrLogIndex.fetch_add(1) + 1;
    if (index >= ms_lLogSize) ms_lCntrLogIndex = 0;
  }
  tlsSlot.assign(static_cast<size_t>(slotSize), '\0');
  return tlsSlot.data();
}

void CMalCore::RegisterLog(char* text) {
  if (!text) return;
  const int level = ms_nLoggingLevel;
  if (level == 0) return;
  if (level == 1 && OnOwnThread()) return;
  std::lock_guard lock(logLock());
  const uint32_t task = ms_dwLogTaskId;
  if (!ms_hLogTaskEvent || !task || ms_lMaxLogText < 3) return;
  size_t length = std::strlen(text);
  const size_t limit = static_cast<size_t>(ms_lMaxLogText - 3);
  if (length > limit) length = limit;
  auto* line = new std::string(text, length);
  if (!platform::postThreadMessage(task, WM_MAL_LOG_TEXT, reinterpret_cast<uint64_t>(line),
                                   static_cast<int64_t>(length))) {
    delete line;
  }
}

void CMalCore::Log(const char* format, ...) {
  char* slot = GetLogPointer();
  if (!slot) return;
  const size_t size = std::min<size_t>(kMaxFormatted + 1, static_cast<size_t>(ms_lMaxLogText));
  va_list args;
  va_start(args, format);
  std::vsnprintf(slot, size, format, args);
  va_end(args);
  RegisterLog(slot);
}

void CMalCore::FlushLog() {
  std::lock_guard lock(logLock());
  const uint32_t task = ms_dwLogTaskId;
  if (!ms_hLogTaskEvent || !ms_hLogTask || !task) return;
  platform::postThreadMessage(task, WM_MAL_LOG_FLUSH, 0, 0);
  ms_hLogTaskEvent->set();
}

tagMALRESULT CMalCore::StartLogTask(uint32_t interval, CMalCore* owner) {
  (void)owner;  // the task keeps no object of its own: it may outlive the one that started it
  std::lock_guard life(lifeLock());
  std::lock_guard lock(logLock());
  m_bLogReference = 1;
  if (ms_lCntrLogRef.fetch_add(1) + 1 != 1) return MAL_OK;
  if (ms_hLogTask) {  // a task that gave up at its start: collect it first
    ms_hLogTask->join();
    delete ms_hLogTask;
    ms_hLogTask = nullptr;
  }
  const tagMALRESULT sized = SetLogBufferSize(2048, 256);
  if (sized != MAL_OK) return sized;
  ms_pLogOwner = this;
  ms_hLogTaskEvent = new (std::nothrow) platform::Event(platform::Event::Reset::Auto);
  if (!ms_hLogTaskEvent) return MAL_ERR_NO_RESOURCE;
  logStop = false;
  ms_dwLogTaskPriority = -15;
  m_dwLogTaskInterval = interval;
  if (!ms_pcLogFileName) ms_pcLogFileName = strdup("./MalTestLog.txt");
  platform::Event ready(platform::Event::Reset::Manual);
  try {
    ms_hLogTask = new std::thread(&CMalCore::LogTask, &ready, std::string(ms_pcLogFileName));
  } catch (const std::system_error&) {
    delete ms_hLogTaskEvent;
    ms_hLogTaskEvent = nullptr;
    return MAL_ERR_NO_RESOURCE;
  }
  ready.wait();
  return MAL_OK;
}

void CMalCore::LogTask(platform::Event* ready, std::string name) {
  platform::createThreadQueue();
  auto endSequence = [&] {
    for (const auto& m : platform::closeThreadQueue())
      if (m.message == WM_MAL_LOG_TEXT) delete reinterpret_cast<std::string*>(m.wParam);
    std::lock_guard lock(logLock());
    delete ms_hLogTaskEvent;
    ms_hLogTaskEvent = nullptr;
    ms_dwLogTaskId = 0;
    ms_lCntrLogRef = 0;
  };

  ms_dwLogTaskId = platform::currentThreadId();
  // Only a regular file: a FIFO in its place would stall the log task's start.
  std::FILE* file = platform::openRegularFileForWriting(name, platform::FileWrite::Append);
  if (!file) {
    std::fprintf(stderr, "Error: Log File Not Opened (%s)\n", name.c_str());
    ready->set();  // the starter goes on; it holds the lock the end sequence needs
    endSequence();
    return;
  }
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  const bool atEnd = std::fseek(file, 0, SEEK_END) == 0;
  ready->set();
  if (!atEnd) {
    std::fclose(file);
    endSequence();
    return;
  }

  long long total = 0;
  int linesSinceFlush = 0;
  long bytesSinceFlush = 0;
  platform::Event* wake = ms_hLogTaskEvent;  // lives until this thread has been joined
  for (;;) {
    wake->wait(std::chrono::milliseconds(m_dwLogTaskInterval.load()));
    while (auto m = platform::peekThreadMessage()) {
      if (m->message == WM_MAL_LOG_TEXT) {
        std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(m->wParam));
        line->append("\r\n");
        const size_t n = std::fwrite(line->data(), 1, line->size(), file);
        total += static_cast<long long>(n);
        if (total > kWrapBytes) {
          // Old lines are overwritten from the start; the file keeps its size.
          std::fseek(file, 0, SEEK_SET);
          total = 0;
        }
        ++linesSinceFlush;
        bytesSinceFlush += static_cast<long>(n);
        if (linesSinceFlush > kFlushLines || bytesSinceFlush > kFlushBytes) {
          std::fflush(file);
          linesSinceFlush = 0;
          bytesSinceFlush = 0;
        }
      } else if (m->message == WM_MAL_LOG_FLUSH) {
        std::fflush(file);
        if (logStop) {
          std::fclose(file);
          for (const auto& left : platform::closeThreadQueue())
            if (left.message == WM_MAL_LOG_TEXT) delete reinterpret_cast<std::string*>(left.wParam);
          return;
        }
      }
    }
  }
}

void CMalCore::NoLog() {
  if (!m_bLogReference) return;
  m_bLogReference = 0;
  std::lock_guard life(lifeLock());
  std::thread* task = nullptr;
  {
    std::lock_guard lock(logLock());
    if (ms_lCntrLogRef.fetch_sub(1) - 1 > 0) return;
    task = ms_hLogTask;
    ms_hLogTask = nullptr;
    if (task && ms_hLogTaskEvent) {
      logStop = true;
      platform::postThreadMessage(ms_dwLogTaskId, WM_MAL_LOG_FLUSH, 0, 0);
      ms_hLogTaskEvent->set();
    }
  }
  if (task) {
    task->join();
    delete task;
  }
  std::lock_guard lock(logLock());
  delete ms_hLogTaskEvent;
  ms_hLogTaskEvent = nullptr;
  ms_dwLogTaskId = 0;
  std::free(ms_pcLogBuffer);
  ms_pcLogBuffer = nullptr;
  ms_lCntrLogRef = 0;
  ms_pLogOwner = nullptr;
}
