#include "usbcore/diolink.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace usbcore {

// Waited for at the next open: a transaction under way ends by the
// transport's own time-out. When the library goes (the process ends) a
// camera that stopped answering is not waited for that long: a connection
// still closing then is left to the end of the process, which takes it.
class DioLink::ClosingLinks {
 public:
  ~ClosingLinks() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::lock_guard lock(mutex_);
    for (const auto& link : links_) link->WaitEnded(until);
  }
  void Add(Ref link) {
    std::lock_guard lock(mutex_);
    links_.push_back(std::move(link));
  }
  void WaitAll() {
    std::vector<Ref> links;
    {
      std::lock_guard lock(mutex_);
      links.swap(links_);
    }
    for (const auto& link : links) link->WaitEnded(std::chrono::steady_clock::time_point::max());
  }

 private:
  std::mutex mutex_;
  std::vector<Ref> links_;
};

DioLink::ClosingLinks& DioLink::Closing() {
  static ClosingLinks links;
  return links;
}

DioLink::Ref DioLink::Open(CORE_USB_HANDLE handle) { return Ref(new DioLink(handle)); }

void DioLink::Route(CORE_USB_FRAME_CALLBACK frame, CORE_USB_EVENT_CALLBACK event, void* user) {
  {
    std::lock_guard lock(gateMutex_);
    frame_ = frame;
    event_ = event;
    user_ = user;
  }
  CORE_USB_SetCallbacks(handle_, &DioLink::FrameEntry, &DioLink::EventEntry, this);
}

template <class Callback, class... Args>
void DioLink::Forward(Callback DioLink::*which, Args... args) {
  Callback target = nullptr;
  void* to = nullptr;
  {
    std::lock_guard lock(gateMutex_);
    if (detached_ || this->*which == nullptr) return;
    target = this->*which;
    to = user_;
    ++inside_;
  }
  target(args..., to);
  {
    std::lock_guard lock(gateMutex_);
    --inside_;
  }
  gateLeft_.notify_all();
}

void DioLink::FrameEntry(uint32_t size, void* frame, uint32_t error, void* user) {
  static_cast<DioLink*>(user)->Forward(&DioLink::frame_, size, frame, error);
}

void DioLink::EventEntry(uint32_t eventId, uint32_t value, void* user) {
  static_cast<DioLink*>(user)->Forward(&DioLink::event_, eventId, value);
}

bool DioLink::StartWorkerLocked() {
  if (started_) return true;
  try {
    // Detached: the thread holds the link until it has left, so a link let go
    // while a call is out outlives its camera.
    std::thread([self = Ref(this)] { self->Work(); }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  started_ = true;
  return true;
}

void DioLink::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto next = jobs_.end();
    changed_.wait(lock, [&] {
      if (closing_) return true;
      if (gaveUp_) return false;  // nothing more goes to a camera given up
      next = std::find_if(jobs_.begin(), jobs_.end(), [](const Job& j) { return !j.running && !j.done; });
      return next != jobs_.end();
    });
    if (closing_) break;
    // Its node stays while it runs: its caller only marks it when it stops waiting.
    next->running = true;
    uint32_t words[4] = {};
    std::vector<uint8_t>* data = &next->data;
    lock.unlock();
    bool ok = false;
    try {
      ok = next->call(handle_, words, data);
    } catch (...) {
      ok = false;
    }
    lock.lock();
    next->running = false;
    next->done = true;
    next->ok = ok;
    std::memcpy(next->words, words, sizeof words);
    if (!next->waited) jobs_.erase(next);
    changed_.notify_all();
  }
  const bool destroy = destroyOnThread_;
  lock.unlock();
  if (destroy) CORE_USB_Destroy(handle_);
  lock.lock();
  ended_ = true;
  changed_.notify_all();
}

DioLink::Result DioLink::Run(Call call, std::chrono::milliseconds most) {
  Result result{Outcome::Unanswered, false, {}, {}};
  std::unique_lock lock(mutex_);
  if (closing_) {
    result.outcome = Outcome::Closed;
    return result;
  }
  if (gaveUp_) return result;
  if (!StartWorkerLocked()) {
    // No thread to wait beside: the call is made here, as it always was.
    lock.unlock();
    result.outcome = Outcome::Done;
    result.ok = call(handle_, result.words, &result.data);
    return result;
  }
  const auto job = jobs_.emplace(jobs_.end());
  job->call = std::move(call);
  changed_.notify_all();
  changed_.wait_for(lock, most, [&] { return job->done || closing_ || gaveUp_; });
  if (job->done) {
    result.outcome = Outcome::Done;
    result.ok = job->ok;
    std::memcpy(result.words, job->words, sizeof result.words);
    result.data = std::move(job->data);
    jobs_.erase(job);
    return result;
  }
  if (job->running)
    job->waited = false;
  else
    jobs_.erase(job);
  if (closing_) result.outcome = Outcome::Closed;
  return result;
}

bool DioLink::Busy() const {
  std::lock_guard lock(mutex_);
  return std::any_of(jobs_.begin(), jobs_.end(), [](const Job& j) { return !j.done; });
}

void DioLink::GiveUp() {
  {
    std::lock_guard lock(mutex_);
    gaveUp_ = true;
  }
  changed_.notify_all();
}

void DioLink::Close(const Ref& ref) {
  DioLink* link = ref.link_;
  if (link == nullptr) return;
  {
    std::lock_guard lock(link->mutex_);
    link->closing_ = true;
  }
  // A callback waiting for a call of the link returns now.
  link->changed_.notify_all();
  {
    std::unique_lock lock(link->gateMutex_);
    link->detached_ = true;
    link->gateLeft_.wait(lock, [&] { return link->inside_ == 0; });
  }
  std::unique_lock lock(link->mutex_);
  const bool callOut =
      std::any_of(link->jobs_.begin(), link->jobs_.end(), [](const Job& j) { return j.running; });
  if (link->started_ && callOut) {
    link->destroyOnThread_ = true;
    lock.unlock();
    Closing().Add(ref);
    return;
  }
  // An idle thread leaves at once.
  if (link->started_) link->changed_.wait(lock, [&] { return link->ended_; });
  lock.unlock();
  CORE_USB_Destroy(link->handle_);
}

void DioLink::WaitForClosed() { Closing().WaitAll(); }

bool DioLink::WaitEnded(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  if (until == std::chrono::steady_clock::time_point::max()) {
    changed_.wait(lock, [&] { return ended_; });
    return true;
  }
  return changed_.wait_until(lock, until, [&] { return ended_; });
}

}  // namespace usbcore
