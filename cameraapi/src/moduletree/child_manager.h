#pragma once
// TGenTLChildManager: the child list of a GenTL module (a system's interfaces,
// an interface's devices, a device's data streams, a port's URLs), kept in the
// producer's order, with callbacks for the children an update finds and the
// IDs it no longer finds.
//
// An update that fails anywhere leaves the list and the key table as they
// were and fires nothing: children still listed keep their objects, and the
// next update reads the list again even if the producer reports no change. Found and
// lost callbacks run after the list lock is released; a callback that
// registers, unregisters or updates on the module calling it is refused at
// once (it would wait for itself).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "callback_map.h"
#include "exceptions.h"
#include "producer/gentl_error.h"
#include "producer/gentl_proxy.h"

namespace vision::internal {

// The managers whose callbacks the calling thread is running.
class ChildCallbackScope {
 public:
  explicit ChildCallbackScope(const void* manager);
  ~ChildCallbackScope();
  ChildCallbackScope(const ChildCallbackScope&) = delete;
  ChildCallbackScope& operator=(const ChildCallbackScope&) = delete;
  // Throws InternalErrorException when the thread runs a callback of this manager.
  static void RefuseInsideCallback(const void* manager, const char* what);

 private:
  const void* manager_;
};

template <class Child, class Key, class Index, class Parent>
class TGenTLChildManager {
 public:
  using FoundCallback = std::function<void(const std::shared_ptr<Child>&)>;
  using LostCallback = std::function<void(const Key&)>;

  explicit TGenTLChildManager(const std::shared_ptr<GenTLProxy>& proxy) : childProxy(proxy) {}
  virtual ~TGenTLChildManager() = default;

  virtual GenTL::GC_ERROR CallUpdateList(GenTL::bool8_t* changed, std::uint64_t timeout) = 0;
  virtual GenTL::GC_ERROR CallGetNumChildren(std::uint32_t* count) = 0;
  virtual GenTL::GC_ERROR CallGetChildID(Index position, Key& id) = 0;
  virtual std::string UpdateListFunctionName() const = 0;
  virtual std::string GetNumChildrenFunctionName() const = 0;
  virtual std::string GetChildIDFunctionName() const = 0;
  // The module itself, for the parent pointer of new children.
  virtual std::shared_ptr<Parent> GetSelf() = 0;

  void UpdateChildren(std::uint64_t timeout) {
    ChildCallbackScope::RefuseInsideCallback(this, "update");
    std::vector<std::shared_ptr<Child>> found;
    std::vector<std::pair<Key, std::shared_ptr<Child>>> lost;
    {
      std::lock_guard<std::mutex> lock(childrenMutex);
      GenTL::bool8_t changed = 0;
      Check(UpdateListFunctionName(), CallUpdateList(&changed, timeout));
      if (listBuilt.load() && !changed && !readFailed) return;
      // The producer reports a change once: a pass that fails reads again next time.
      readFailed = true;
      std::uint32_t count = 0;
      Check(GetNumChildrenFunctionName(), CallGetNumChildren(&count));
      RequireCountWithinBound(GetNumChildrenFunctionName(), count);
      std::vector<std::shared_ptr<Child>> list;
      std::unordered_map<Key, std::shared_ptr<Child>> byKey;
      std::shared_ptr<Parent> self;
      // Each ID is bounded as an answer is, and the list keeps them all: together too.
      std::uint64_t idBytes = 0;
      for (std::uint32_t i = 0; i < count; ++i) {
        Key id{};
        Check(GetChildIDFunctionName(), CallGetChildID(static_cast<Index>(i), id));
        if constexpr (std::is_same_v<Key, std::string>) {
          idBytes += id.size();
          RequireAnswerWithinBound(GetChildIDFunctionName(), idBytes);
        }
        std::shared_ptr<Child> child;
        if (auto it = childrenByKey.find(id); it != childrenByKey.end()) {
          child = it->second;
        } else if (auto again = byKey.find(id); again != byKey.end()) {
          child = again->second;  // listed twice in this pass: one object
        } else {
          if (!self) self = GetSelf();
          child = std::make_shared<Child>(id, self, childProxy);
          found.push_back(child);
        }
        list.push_back(child);
        byKey.emplace(id, child);
      }
      for (const auto& [id, child] : childrenByKey)
        if (byKey.find(id) == byKey.end()) lost.emplace_back(id, child);
      children.swap(list);
      childrenByKey.swap(byKey);
      listBuilt.store(true);
      readFailed = false;
    }
    ChildCallbackScope scope(this);
    for (const auto& child : found) foundCallbacks.Invoke(child);
    for (const auto& entry : lost) lostCallbacks.Invoke(entry.first);
  }

  std::vector<std::shared_ptr<Child>> GetChildren() {
    std::lock_guard<std::mutex> lock(childrenMutex);
    return children;
  }

  VISION_CALLBACK_HANDLE RegisterFoundCallback(const FoundCallback& callback) {
    ChildCallbackScope::RefuseInsideCallback(this, "register a callback");
    return foundCallbacks.Register(callback);
  }
  VISION_CALLBACK_HANDLE RegisterLostCallback(const LostCallback& callback) {
    ChildCallbackScope::RefuseInsideCallback(this, "register a callback");
    return lostCallbacks.Register(callback);
  }
  void UnregisterFoundCallback(VISION_CALLBACK_HANDLE handle) {
    ChildCallbackScope::RefuseInsideCallback(this, "unregister a callback");
    foundCallbacks.Unregister(handle);
  }
  void UnregisterLostCallback(VISION_CALLBACK_HANDLE handle) {
    ChildCallbackScope::RefuseInsideCallback(this, "unregister a callback");
    lostCallbacks.Unregister(handle);
  }

 protected:
  // An ID read as GenTL lists it: the size, then the text; `function` names the query
  // (GetChildIDFunctionName). The size is the producer's word, and one may announce far
  // more than an ID holds: the text is read within kShortProducerAnswerBytes first, and only a
  // producer that says it needs more (or fills them without an end) is given a buffer
  // of the size it announced, which costs only what it writes into it.
  template <class GetID>
  static GenTL::GC_ERROR ReadStringID(GetID&& getId, std::string& id, const std::string& function) {
    size_t size = 0;
    GenTL::GC_ERROR r = getId(static_cast<char*>(nullptr), &size);
    if (r != GenTL::GC_ERR_SUCCESS) return r;
    RequireAnswerWithinBound(function, size);
    // A size of 0 leaves no room even for the NUL: the ID is empty.
    if (size == 0) {
      id.clear();
      return GenTL::GC_ERR_SUCCESS;
    }
    char first[kShortProducerAnswerBytes] = {};
    size_t room = std::min(size, sizeof first);
    const size_t firstRoom = room;
    r = getId(first, &room);
    const char* end = std::find(first, first + firstRoom, '\0');
    if (size <= sizeof first || (r == GenTL::GC_ERR_SUCCESS && end != first + firstRoom)) {
      if (r != GenTL::GC_ERR_SUCCESS) return r;
      id.assign(first, static_cast<size_t>(end - first));
      return GenTL::GC_ERR_SUCCESS;
    }
    if (r != GenTL::GC_ERR_SUCCESS && r != GenTL::GC_ERR_BUFFER_TOO_SMALL) return r;
    const AnnouncedRoom whole = AllocateAnnouncedRoom(size);
    room = size;
    r = getId(whole.get(), &room);
    if (r != GenTL::GC_ERR_SUCCESS) return r;
    id.assign(whole.get(), ::strnlen(whole.get(), size));
    return GenTL::GC_ERR_SUCCESS;
  }

  std::shared_ptr<GenTLProxy> childProxy;

 private:
  void Check(const std::string& function, GenTL::GC_ERROR result) {
    if (result != GenTL::GC_ERR_SUCCESS) CheckGenTLCall(function, result, childProxy);
  }

  std::vector<std::shared_ptr<Child>> children;
  std::unordered_map<Key, std::shared_ptr<Child>> childrenByKey;
  CallbackMap<void(const std::shared_ptr<Child>&)> foundCallbacks;
  CallbackMap<void(const Key&)> lostCallbacks;
  std::mutex childrenMutex;
  std::atomic<bool> listBuilt{false};
  bool readFailed = false;  // under childrenMutex
};

}  // namespace vision::internal
