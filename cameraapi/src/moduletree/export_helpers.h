#pragma once
// What the module-tree export bodies share: handle resolution, the GetInfo
// pattern, view registration and the getter bodies.

#include <cstdint>
#include <memory>
#include <string>

#include "copy_out.h"
#include "instance_manager.h"
#include "library_state.h"

namespace vision::internal {

// 10 with the handle's name.
inline std::int32_t Invalid(const char* name) { return StoreLastError(10, std::string(name) + " is invalid!"); }

// Resolves the handle (10 with the handle's name) and runs the body with the object.
template <class T, class Handle, class Body>
std::int32_t With(Handle handle, const char* name, Body&& body) {
  const auto object = InstanceManager::Get().Find<T>(handle);
  if (!object) return Invalid(name);
  return body(object);
}

// A destruct's handle gone: when a library close on another thread took it,
// answered once that close has closed the object, as after the close.
inline std::int32_t InvalidOrClosedWithLibrary(const char* name) {
  auto& library = GetLibraryState();
  if (library.AwaitCloseUnderWay() && !library.IsInitialized()) return StoreLastError(2, kNotInitializedText);
  return Invalid(name);
}

// The Destruct pattern: the object held while its handle leaves the registry,
// so it goes after the entry, not under the registry's lock. `ending` runs
// once the handle is gone, before the body lets the object go.
template <class T, class Handle, class Ending>
std::int32_t Withdraw(Handle handle, const char* name, Ending&& ending) {
  auto& registries = InstanceManager::Get();
  // First: it outlasts the object (and the producer's module it may unload).
  const InstanceManager::Withdrawal withdrawal;
  const auto object = registries.Find<T>(handle);
  if (!object) return InvalidOrClosedWithLibrary(name);
  registries.Remove<T>(handle);
  ending(*object);
  return 0;
}
template <class T, class Handle>
std::int32_t Withdraw(Handle handle, const char* name) {
  return Withdraw<T>(handle, name, [](T&) {});
}
// A module's Destruct: closed now, whoever still holds it (a wait under way
// on a stream below it, the close of a module above on another thread,
// which this close then ends and waits for, as every second close does).
template <class T, class Handle>
std::int32_t WithdrawAndClose(Handle handle, const char* name) {
  return Withdraw<T>(handle, name, [](T& object) { object.Close(); });
}

// The GetInfo pattern: the data type pointer first, the query, the type, the bytes.
template <class Object>
std::int32_t CopyInfo(Object& object, std::int32_t command, std::int32_t* infoDataType, void* info,
                      size_t* infoSize) {
  if (infoDataType == nullptr) return StoreNullPointer("infoDataType");
  return CopyOutRawInfo(object.GetInfo(command), infoDataType, info, infoSize);
}

// A module part registered as a view (registry 14 or 28) under an owner.
template <class View, class Object, class Owner, class Out>
std::int32_t RegisterView(const std::shared_ptr<Object>& object, const std::shared_ptr<Owner>& owner, Out* out,
                          const char* name) {
  if (out == nullptr) return StoreNullPointer(name);
  *out = InstanceManager::Get().Register<View>(std::shared_ptr<View>(object, static_cast<View*>(object.get())), owner);
  return 0;
}

}  // namespace vision::internal

// A getter export's whole body: resolve, read, copy out. `Type##Class` names
// the handle's class.
#define VISION_STRING_GETTER(Export, Type, handleName, Expression, valueName)                                \
  VISION_RETURN_CODE Export(VISION_##Type* handle, char* valueName, size_t* valueName##Size) {                 \
    return With<Type##Class>(handle, handleName, [&](const auto& object) {                                    \
      return CopyOutString(Expression, valueName, valueName##Size, #valueName);                                \
    });                                                                                                        \
  }
#define VISION_VALUE_GETTER(Export, Type, handleName, ValueType, Expression, valueName)                        \
  VISION_RETURN_CODE Export(VISION_##Type* handle, ValueType* valueName) {                                     \
    return With<Type##Class>(handle, handleName,                                                               \
                             [&](const auto& object) { return CopyOutValue<ValueType>(Expression, valueName, #valueName); }); \
  }

