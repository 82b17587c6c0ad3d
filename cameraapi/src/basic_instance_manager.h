#pragma once
// The handle registries, generic over a table of kinds (instance_kinds.inc):
// one registry per kind, each a map from handle to a shared reference under a
// lock of its own. An entry registered with an owner leaves by itself when the
// owner is destroyed: the owner's destruction callbacks hold a removal of the
// entry, the object's hold the withdrawal of that removal.
//
// Types names the classes of the kinds (a member type per name of the table),
// and may name EndWithLibrary (object), which Clear runs on every object it
// takes out of a registry.
// The library instantiates it with its own classes (instance_manager.h); the
// tests with small fakes. A class only declared leaves its registry empty.
//
// A registry's lock is taken last and held alone: objects leave a registry
// after its lock is released, and the ties are hung on owner and object after
// it. So the destruction cascade of one object takes one registry lock at a
// time, and two cascades on two threads never wait for each other.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exceptions.h"
#include "instance.h"
#include "qel_vision_api/vision_api.h"

namespace vision::internal {

enum class OwnerSource { None, Getter, Passed, CallbackKey };
enum class Removal { None, Entry, Views, Device };

inline constexpr std::size_t kKindCount = 35;

// Dependants before their owners, aliases (28, 14, 13) before the objects they
// alias: an object is released only when nothing registered under it is left.
inline constexpr std::array<std::size_t, kKindCount> kClearOrder = {
    30, 29, 28, 14, 13, 27, 26, 17, 18, 19, 20, 21, 22, 23, 25, 24, 16, 15,
    12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  32, 33, 31, 34};

template <class Types, std::size_t K>
struct Kind;

#define VISION_OWNER_None static constexpr OwnerSource owner = OwnerSource::None;
#define VISION_OWNER_Passed static constexpr OwnerSource owner = OwnerSource::Passed;
#define VISION_OWNER_CallbackKey static constexpr OwnerSource owner = OwnerSource::CallbackKey;
#define VISION_OWNER_Getter(...)                                    \
  static constexpr OwnerSource owner = OwnerSource::Getter;         \
  template <class O>                                                \
  static auto OwnerOf(const std::shared_ptr<O>& object) {           \
    return __VA_ARGS__;                                             \
  }
#define VISION_KIND(number, name_, object_, key_, owner_, flag_, removal_) \
  template <class Types>                                                   \
  struct Kind<Types, number> {                                             \
    using Name = typename Types::name_;                                    \
    using Object = typename Types::object_;                                \
    using Key = key_;                                                      \
    static constexpr bool hasFlag = (flag_) != 0;                          \
    static constexpr Removal removal = Removal::removal_;                   \
    VISION_OWNER_##owner_                                                  \
  };
#include "instance_kinds.inc"
#undef VISION_KIND
#undef VISION_OWNER_Getter
#undef VISION_OWNER_CallbackKey
#undef VISION_OWNER_Passed
#undef VISION_OWNER_None

template <class Types, class T, std::size_t K = 0>
constexpr std::size_t KindIndex() {
  if constexpr (K >= kKindCount) {
    static_assert(K < kKindCount, "not a handle kind of this manager");
    return K;
  } else if constexpr (std::is_same_v<typename Kind<Types, K>::Name, T>) {
    return K;
  } else {
    return KindIndex<Types, T, K + 1>();
  }
}

template <class Key, class Object>
struct Registry {
  std::unordered_map<Key, std::shared_ptr<Object>> entries;
  std::recursive_mutex lock;
};

template <class Types>
class BasicInstanceManager {
  template <std::size_t K>
  using KindAt = Kind<Types, K>;
  template <class T>
  using KindOf = KindAt<KindIndex<Types, T>()>;

 public:
  template <class T>
  using Object = typename KindOf<T>::Object;
  template <class T>
  using Handle = typename KindOf<T>::Key;

  BasicInstanceManager() { CreateRegistries(std::make_index_sequence<kKindCount>()); }

  // Teardown: every registry emptied, then destroyed from the last to the
  // first. Removal callbacks that outlive it find their registry gone.
  ~BasicInstanceManager() {
    try {
      Clear();
    } catch (...) {
      // A lock that cannot be taken at teardown leaves its objects to the
      // registry's own destruction below.
    }
    DestroyRegistries(std::make_index_sequence<kKindCount>());
  }

  BasicInstanceManager(const BasicInstanceManager&) = delete;
  BasicInstanceManager& operator=(const BasicInstanceManager&) = delete;

  // Kinds without owner, and kinds whose object names its owner. The getter
  // runs before any lock; when it throws, nothing is registered.
  template <class T>
    requires(KindOf<T>::owner == OwnerSource::None || KindOf<T>::owner == OwnerSource::Getter)
  Handle<T> Register(const std::shared_ptr<Object<T>>& object) {
    return RegisterOwnEntry<T>(object, nullptr);
  }

  // The kinds with the added flag: true when the entry is new, false when the
  // handle was registered already. May be null.
  template <class T>
    requires(KindOf<T>::hasFlag)
  Handle<T> Register(const std::shared_ptr<Object<T>>& object, bool* added) {
    return RegisterOwnEntry<T>(object, added);
  }

  // Kinds whose owner the caller passes.
  template <class T, class Owner>
    requires(KindOf<T>::owner == OwnerSource::Passed)
  Handle<T> Register(const std::shared_ptr<Object<T>>& object, std::shared_ptr<Owner> owner) {
    RequireObject(object.get());
    return AddToRegistry(object, std::move(owner), RegistryFor<T>(), nullptr);
  }

  // The kind keyed by a callback handle: an entry already there keeps its object.
  template <class T>
    requires(KindOf<T>::owner == OwnerSource::CallbackKey)
  void Register(const std::shared_ptr<Object<T>>& object, Handle<T> callbackHandle) {
    RequireObject(object.get());
    auto& registry = *RegistryFor<T>();
    std::lock_guard lock(registry.lock);
    EmplaceInRegistry(callbackHandle, object, registry.entries);
  }

  // Empty when the handle has no entry.
  template <class T>
  std::shared_ptr<Object<T>> Find(Handle<T> handle) {
    return FindInRegistry(handle, *RegistryFor<T>());
  }

  // The address the object has as T, registered or not.
  template <class T>
    requires(KindOf<T>::owner != OwnerSource::CallbackKey)
  static Handle<T> HandleOf(const std::shared_ptr<Object<T>>& object) {
    return HandleOf<T>(object.get());
  }

  template <class T>
    requires(KindOf<T>::owner != OwnerSource::CallbackKey)
  static Handle<T> HandleOf(Object<T>* object) {
    return reinterpret_cast<Handle<T>>(object);
  }

  // A handle already gone changes nothing.
  template <class T>
    requires(KindOf<T>::removal != Removal::None)
  void Remove(Handle<T> handle) {
    constexpr Removal removal = KindOf<T>::removal;
    auto& registry = *RegistryFor<T>();
    if constexpr (removal == Removal::Entry) {
      RemoveFromRegistry(handle, registry);
    } else {
      // Held until every alias is out, so the object goes after them.
      const auto object = FindInRegistry(handle, registry);
      if (!object) return;
      if constexpr (removal == Removal::Device) {
        // Only a remote device that exists: creating one here could fail and
        // keep the device from ever being released by its handle.
        if (const auto remote = object->FindRemoteDevice()) {
          RemoveAlias<typename Types::Module>(remote.get());
          RemoveAlias<typename Types::RemoteDevice>(remote.get());
        }
      }
      RemoveAlias<typename Types::Module>(object.get());
      RemoveAlias<typename Types::EventSupportingModule>(object.get());
      RemoveFromRegistry(handle, registry);
    }
  }

  // Every registry in kClearOrder, each under its own lock alone.
  void Clear() { ClearInOrder(std::make_index_sequence<kKindCount>()); }

  // What the kind's registry holds now.
  template <class T>
  std::vector<std::shared_ptr<Object<T>>> Entries() {
    auto& registry = *RegistryFor<T>();
    std::lock_guard lock(registry.lock);
    std::vector<std::shared_ptr<Object<T>>> entries;
    entries.reserve(registry.entries.size());
    for (const auto& entry : registry.entries) entries.push_back(entry.second);
    return entries;
  }

  template <class T>
  std::size_t Size() {
    auto& registry = *RegistryFor<T>();
    std::lock_guard lock(registry.lock);
    return registry.entries.size();
  }

 private:
  template <class Key, class Obj>
  using RegistryPtr = std::shared_ptr<Registry<Key, Obj>>;

  // Run by the owner's destruction: takes the entry out if the registry is
  // still there.
  template <class Key, class Obj>
  struct RegistryRemovalCallback {
    Key handle;
    std::weak_ptr<Registry<Key, Obj>> registry;
    void operator()() const {
      if (const auto alive = registry.lock()) RemoveFromRegistry(handle, *alive);
    }
  };

  // Run by the object's destruction: withdraws the removal from an owner that
  // is still alive. An owner being destroyed cannot be locked and is left alone.
  struct OwnerUnhookCallback {
    std::weak_ptr<Instance> owner;
    VISION_CALLBACK_HANDLE removal;
    void operator()() const {
      if (const auto alive = owner.lock()) alive->UnregisterDestructionCallback(removal);
    }
  };

  static void RequireObject(const void* object) {
    if (object == nullptr) throw InvalidArgumentException("An empty object cannot be registered!");
  }

  template <class T>
  Handle<T> RegisterOwnEntry(const std::shared_ptr<Object<T>>& object, bool* added) {
    RequireObject(object.get());
    if constexpr (KindOf<T>::owner == OwnerSource::Getter) {
      auto owner = KindOf<T>::OwnerOf(object);
      return AddToRegistry(object, std::move(owner), RegistryFor<T>(), added);
    } else {
      return AddToRegistry(object, RegistryFor<T>(), added);
    }
  }

  template <class View, class Source>
  void RemoveAlias(Source* object) {
    RemoveFromRegistry(HandleOf<View>(object), *RegistryFor<View>());
  }

  template <class Key, class Obj>
  static void EmplaceInRegistry(Key handle, const std::shared_ptr<Obj>& object,
                                std::unordered_map<Key, std::shared_ptr<Obj>>& entries) {
    entries.try_emplace(handle, object);
  }

  template <class Key, class Obj>
  static bool RegistryContains(Key handle, const std::unordered_map<Key, std::shared_ptr<Obj>>& entries) {
    return entries.find(handle) != entries.end();
  }

  template <class Key, class Obj, class Owner>
  static Key AddToRegistry(const std::shared_ptr<Obj>& object, std::shared_ptr<Owner> owner,
                           const RegistryPtr<Key, Obj>& registry, bool* added) {
    RequireObject(owner.get());
    const auto handle = reinterpret_cast<Key>(object.get());
    bool absent = false;
    {
      std::lock_guard lock(registry->lock);
      absent = !RegistryContains(handle, registry->entries);
      if (absent) EmplaceInRegistry(handle, object, registry->entries);
    }
    if (added != nullptr) *added = absent;
    // Outside the registry's lock: the strong references held here keep both
    // alive, so no destruction can run the ties before they are in place.
    if (absent) AttachRegistryRemoval(handle, object, std::move(owner), registry);
    return handle;
  }

  template <class Key, class Obj>
  static Key AddToRegistry(const std::shared_ptr<Obj>& object, const RegistryPtr<Key, Obj>& registry, bool* added) {
    std::lock_guard lock(registry->lock);
    const auto handle = reinterpret_cast<Key>(object.get());
    const bool absent = !RegistryContains(handle, registry->entries);
    if (absent) EmplaceInRegistry(handle, object, registry->entries);
    if (added != nullptr) *added = absent;
    return handle;
  }

  template <class Key, class Obj, class Owner>
  static void AttachRegistryRemoval(Key handle, const std::shared_ptr<Obj>& object, std::shared_ptr<Owner> owner,
                                    const RegistryPtr<Key, Obj>& registry) {
    const auto removal =
        owner->RegisterDestructionCallback(RegistryRemovalCallback<Key, Obj>{handle, registry});
    object->RegisterDestructionCallback(OwnerUnhookCallback{std::weak_ptr<Instance>(owner), removal});
  }

  template <class Key, class Obj>
  static std::shared_ptr<Obj> FindInRegistry(Key handle, Registry<Key, Obj>& registry) {
    std::lock_guard lock(registry.lock);
    const auto found = registry.entries.find(handle);
    return found == registry.entries.end() ? nullptr : found->second;
  }

  template <class Key, class Obj>
  static void RemoveFromRegistry(Key handle, Registry<Key, Obj>& registry) {
    std::shared_ptr<Obj> released;
    {
      std::lock_guard lock(registry.lock);
      const auto found = registry.entries.find(handle);
      if (found == registry.entries.end()) return;
      released = std::move(found->second);
      registry.entries.erase(found);
    }
  }

  template <class Key, class Obj>
  static void ClearRegistry(Registry<Key, Obj>& registry) {
    std::unordered_map<Key, std::shared_ptr<Obj>> released;
    {
      std::lock_guard lock(registry.lock);
      released.swap(registry.entries);
    }
    // An object that ends with the library ends now, also when a call under
    // way on another thread still holds it (a data stream and its wait).
    if constexpr (requires(Obj& object) { Types::EndWithLibrary(object); })
      for (const auto& entry : released)
        if (entry.second) Types::EndWithLibrary(*entry.second);
  }

  template <std::size_t... K>
  static auto RegistryTuple(std::index_sequence<K...>)
      -> std::tuple<RegistryPtr<typename KindAt<K>::Key, typename KindAt<K>::Object>...>;
  using Registries = decltype(RegistryTuple(std::make_index_sequence<kKindCount>()));

  template <class T>
  auto& RegistryFor() {
    return std::get<KindIndex<Types, T>()>(registries_);
  }

  template <std::size_t... K>
  void CreateRegistries(std::index_sequence<K...>) {
    ((std::get<K>(registries_) =
          std::make_shared<Registry<typename KindAt<K>::Key, typename KindAt<K>::Object>>()),
     ...);
  }

  template <std::size_t... K>
  void DestroyRegistries(std::index_sequence<K...>) {
    (std::get<kKindCount - 1 - K>(registries_).reset(), ...);
  }

  template <std::size_t... I>
  void ClearInOrder(std::index_sequence<I...>) {
    (ClearRegistry(*std::get<kClearOrder[I]>(registries_)), ...);
  }

  Registries registries_;
};

}  // namespace vision::internal
