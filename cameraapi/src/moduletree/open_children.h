#pragma once
// What a module of the tree keeps of the modules opened under it, so that it
// closes them before its own handle.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace vision::internal {

// The modules opened under one module, held weakly: the module closes the
// ones still alive before it closes its own handle, whoever else holds them.
template <class Child>
class OpenChildren {
 public:
  void Add(const std::shared_ptr<Child>& child) {
    std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(children, [](const std::weak_ptr<Child>& c) { return c.expired(); });
    children.push_back(child);
  }
  std::vector<std::shared_ptr<Child>> Live() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::shared_ptr<Child>> live;
    for (const auto& child : children)
      if (auto locked = child.lock()) live.push_back(std::move(locked));
    return live;
  }

 private:
  std::mutex mutex;
  std::vector<std::weak_ptr<Child>> children;
};

// Set by the first close; a close asked for again does nothing.
class CloseOnce {
 public:
  bool Begin() { return !done.exchange(true); }
  bool Done() const { return done.load(); }

 private:
  std::atomic<bool> done{false};
};

}  // namespace vision::internal
