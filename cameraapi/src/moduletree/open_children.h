#pragma once
// What a module of the tree keeps of the modules opened under it, so that it
// closes them before its own handle.

#include <cstddef>
#include <memory>
#include <mutex>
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

}  // namespace vision::internal
