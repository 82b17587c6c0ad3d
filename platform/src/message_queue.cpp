#include "platform/message_queue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<ThreadMessage> messages;
  bool open = true;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<ThreadId, std::shared_ptr<Queue>> queues;
};

Registry& registry() {
  // Leaked on purpose: threads may still close their queues during static destruction.
  static Registry* r = new Registry;
  return *r;
}

std::atomic<ThreadId> nextId{1};

// Closes the queue when the thread ends, whether or not the owner closed it.
struct ThreadQueueHolder {
  std::shared_ptr<Queue> queue;
  ThreadId id = 0;
  ~ThreadQueueHolder() {
    if (queue) closeThreadQueue();
  }
};

thread_local ThreadId tlsId = 0;
thread_local ThreadQueueHolder tlsQueue;

std::shared_ptr<Queue> find(ThreadId thread) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.queues.find(thread);
  return it == r.queues.end() ? nullptr : it->second;
}

}  // namespace

ThreadId currentThreadId() {
  if (tlsId == 0) tlsId = nextId.fetch_add(1);
  return tlsId;
}

void createThreadQueue() {
  if (tlsQueue.queue) return;
  auto q = std::make_shared<Queue>();
  const ThreadId id = currentThreadId();
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.queues[id] = q;
  }
  tlsQueue.queue = std::move(q);
  tlsQueue.id = id;
}

bool hasThreadQueue(ThreadId thread) {
  auto q = find(thread);
  if (!q) return false;
  std::lock_guard lock(q->mutex);
  return q->open;
}

bool postThreadMessage(ThreadId thread, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
  auto q = find(thread);
  if (!q) return false;
  {
    std::lock_guard lock(q->mutex);
    if (!q->open) return false;
    q->messages.push_back({message, wParam, lParam});
  }
  q->cv.notify_one();
  return true;
}

std::optional<ThreadMessage> getThreadMessage(std::chrono::milliseconds timeout) {
  Queue* q = tlsQueue.queue.get();
  if (!q) return std::nullopt;
  std::unique_lock lock(q->mutex);
  auto ready = [&] { return !q->messages.empty(); };
  if (timeout < std::chrono::milliseconds::zero()) {
    q->cv.wait(lock, ready);
  } else if (!q->cv.wait_for(lock, timeout, ready)) {
    return std::nullopt;
  }
  ThreadMessage m = q->messages.front();
  q->messages.pop_front();
  return m;
}

std::optional<ThreadMessage> peekThreadMessage() { return getThreadMessage(std::chrono::milliseconds(0)); }

std::vector<ThreadMessage> removeThreadMessages(std::uint32_t message) {
  std::vector<ThreadMessage> removed;
  Queue* q = tlsQueue.queue.get();
  if (!q) return removed;
  std::lock_guard lock(q->mutex);
  std::erase_if(q->messages, [&](const ThreadMessage& m) {
    if (m.message != message) return false;
    removed.push_back(m);
    return true;
  });
  return removed;
}

std::vector<ThreadMessage> closeThreadQueue() {
  std::vector<ThreadMessage> left;
  auto q = std::move(tlsQueue.queue);
  if (!q) return left;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.queues.erase(tlsQueue.id);
  }
  std::lock_guard lock(q->mutex);
  q->open = false;
  left.assign(q->messages.begin(), q->messages.end());
  q->messages.clear();
  return left;
}

}  // namespace platform
