#pragma once
// What a module of the tree keeps of the modules opened under it, so that it
// closes them before its own handle.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vision::internal {

// The modules opened under one module, held weakly: the module closes the
// ones still alive before it closes its own handle, whoever else holds them.
// A child's entry goes as the child ends: a weak reference left behind would
// keep the child's whole memory (one block with its counts) in the parent.
template <class Child>
class OpenChildren {
 public:
  void Add(const std::shared_ptr<Child>& child) {
    {
      std::lock_guard<std::mutex> lock(list->mutex);
      list->children.push_back({child.get(), child});
    }
    const Child* raw = child.get();
    child->RegisterDestructionCallback([weakList = std::weak_ptr<List>(list), raw] {
      if (const auto alive = weakList.lock()) alive->Forget(raw);
    });
  }
  std::vector<std::shared_ptr<Child>> Live() {
    std::lock_guard<std::mutex> lock(list->mutex);
    std::vector<std::shared_ptr<Child>> live;
    for (const auto& entry : list->children)
      if (auto locked = entry.child.lock()) live.push_back(std::move(locked));
    return live;
  }
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(list->mutex);
    return list->children.size();
  }

 private:
  struct Entry {
    const Child* address;
    std::weak_ptr<Child> child;
  };
  // Shared with the children's destruction callbacks, which may come after
  // the parent has gone.
  struct List {
    void Forget(const Child* child) {
      std::weak_ptr<Child> released;  // goes after the lock
      std::lock_guard<std::mutex> lock(mutex);
      for (auto it = children.begin(); it != children.end(); ++it)
        if (it->address == child) {
          released = std::move(it->child);
          children.erase(it);
          return;
        }
    }
    std::mutex mutex;
    std::vector<Entry> children;
  };
  std::shared_ptr<List> list = std::make_shared<List>();
};

// Held by the first close for as long as it runs: a close asked for again on
// another thread waits for it to end, so that its caller never goes on (lets
// the producer, the device or the buffers' memory go) while the first close
// still uses them. A close asked for again on the closing thread itself (from
// a callback the close runs) returns at once.
class CloseOnce {
 public:
  class Turn {
   public:
    explicit Turn(CloseOnce& guard) : once(guard), first(guard.Begin()) {}
    ~Turn() {
      if (first) once.Finish();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Whether this caller closes; false once the close of another has ended.
    bool First() const { return first; }

   private:
    CloseOnce& once;
    bool first;
  };

  // Whether this very thread runs the close now.
  bool ClosingHere() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state == State::Closing && closer == std::this_thread::get_id();
  }
  bool Done() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state != State::Open;
  }
  // Until a close, begun or still to come, has ended, or `limit` has passed
  // (a close that waits for this very thread would otherwise never end);
  // never on the closing thread. True when it has ended.
  bool AwaitEnd(std::chrono::steady_clock::duration limit = kLimit) {
    std::unique_lock<std::mutex> lock(mutex);
    if (state == State::Closing && closer == std::this_thread::get_id()) return false;
    return ended.wait_for(lock, limit, [this] { return state == State::Closed; });
  }

  // Far beyond any close's own bound (the grace, then the producer's close).
  static constexpr std::chrono::seconds kLimit{10};

 private:
  enum class State { Open, Closing, Closed };
  bool Begin() {
    std::unique_lock<std::mutex> lock(mutex);
    if (state == State::Open) {
      state = State::Closing;
      closer = std::this_thread::get_id();
      return true;
    }
    if (closer != std::this_thread::get_id())
      ended.wait_for(lock, kLimit, [this] { return state == State::Closed; });
    return false;
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      state = State::Closed;
    }
    ended.notify_all();
  }

  mutable std::mutex mutex;
  std::condition_variable ended;
  State state = State::Open;
  std::thread::id closer;
};

}  // namespace vision::internal
