// Objects: parents and children, typed contexts, deletion and references.
#include <algorithm>
#include <cstring>
#include <new>

#include "fx.h"

namespace kmdf {

FxObject::~FxObject() = default;

std::recursive_mutex& treeMutex() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

namespace {

void* allocateContext(PCWDF_OBJECT_CONTEXT_TYPE_INFO type, std::size_t sizeOverride) {
  const std::size_t size = std::max<std::size_t>({type->ContextSize, sizeOverride, 1});
  void* memory = ::operator new(size, std::align_val_t{alignof(std::max_align_t)}, std::nothrow);
  if (memory) std::memset(memory, 0, size);
  return memory;
}

void freeContext(void* memory) {
  if (memory) ::operator delete(memory, std::align_val_t{alignof(std::max_align_t)});
}

const WDF_OBJECT_CONTEXT_TYPE_INFO* identity(PCWDF_OBJECT_CONTEXT_TYPE_INFO type) {
  return type && type->UniqueType ? type->UniqueType : type;
}

// The same type, also when two modules or sources each hold its information.
bool sameType(PCWDF_OBJECT_CONTEXT_TYPE_INFO a, PCWDF_OBJECT_CONTEXT_TYPE_INFO b) {
  if (identity(a) == identity(b)) return true;
  return a->ContextName && b->ContextName && std::strcmp(a->ContextName, b->ContextName) == 0;
}

}  // namespace

NTSTATUS initObject(FxObject* object, PWDF_OBJECT_ATTRIBUTES attributes, FxObject* defaultParent) {
  FxObject* parent = defaultParent;
  if (attributes) {
    if (attributes->ParentObject) parent = static_cast<FxObject*>(attributes->ParentObject);
    FxContext c{attributes->ContextTypeInfo, nullptr, attributes->EvtCleanupCallback, attributes->EvtDestroyCallback};
    if (c.type) {
      c.memory = allocateContext(c.type, attributes->ContextSizeOverride);
      if (!c.memory) return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (c.type || c.cleanup || c.destroy) object->contexts.push_back(c);
  }
  if (parent) {
    std::lock_guard lock(treeMutex());
    if (parent->deleting) return STATUS_DELETE_PENDING;
    object->parent = parent;
    parent->children.push_back(object);
  }
  return STATUS_SUCCESS;
}

void discard(FxObject* object) {
  {
    std::lock_guard lock(treeMutex());
    if (object->parent) std::erase(object->parent->children, object);
  }
  for (const auto& c : object->contexts) freeContext(c.memory);
  delete object;
}

void addRef(FxObject* object) { object->refs.fetch_add(1, std::memory_order_relaxed); }

void release(FxObject* object) {
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::vector<FxContext> contexts;
  {
    std::lock_guard lock(object->contextMutex);
    contexts = object->contexts;
  }
  for (const auto& c : contexts)
    if (c.destroy) c.destroy(object);
  for (const auto& c : contexts) freeContext(c.memory);
  delete object;
}

void deleteObject(FxObject* object) {
  std::vector<FxObject*> children;
  FxObject* parent = nullptr;
  {
    std::lock_guard lock(treeMutex());
    if (object->deleting) return;
    object->deleting = true;
    children = object->children;
    // A parent deleted on another thread meanwhile passes over this child,
    // which is already going: it lives until the child has left it.
    parent = object->parent;
    if (parent) addRef(parent);
  }
  FxRef keep(object);
  object->beforeChildrenDeleted();
  // Last created first, as a driver tears its objects down.
  for (auto it = children.rbegin(); it != children.rend(); ++it) deleteObject(*it);
  object->afterChildrenDeleted();
  std::vector<FxContext> contexts;
  {
    std::lock_guard lock(object->contextMutex);
    contexts = object->contexts;
  }
  for (const auto& c : contexts)
    if (c.cleanup) c.cleanup(object);
  {
    std::lock_guard lock(treeMutex());
    if (object->parent) std::erase(object->parent->children, object);
    object->parent = nullptr;
  }
  if (parent) release(parent);
  release(object);  // the creation reference
}

FxDevice* deviceOf(FxObject* object) {
  std::lock_guard lock(treeMutex());
  for (FxObject* o = object; o; o = o->parent)
    if (o->type == FxType::Device) return static_cast<FxDevice*>(o);
  return nullptr;
}

std::string platformNameOfLink(PCUNICODE_STRING link) {
  if (!link || !link->Buffer) return {};
  std::string name;
  for (std::size_t i = 0; i < link->Length / 2; ++i) {
    const char16_t c = link->Buffer[i];
    name += c < 0x80 ? static_cast<char>(c) : '?';
  }
  for (const char* prefix : {"\\DosDevices\\Global\\", "\\DosDevices\\", "\\??\\Global\\", "\\??\\"}) {
    if (name.starts_with(prefix)) return "\\\\.\\" + name.substr(std::strlen(prefix));
  }
  return {};
}

}  // namespace kmdf

using namespace kmdf;

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  if (!destination) return;
  std::size_t n = 0;
  if (source)
    while (source[n] && n < 0x7FFE) ++n;
  destination->Buffer = const_cast<PWSTR>(source);
  destination->Length = static_cast<USHORT>(n * 2);
  destination->MaximumLength = static_cast<USHORT>(source ? n * 2 + 2 : 0);
}

void* WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO typeInfo) {
  auto* object = static_cast<FxObject*>(handle);
  if (!object || !typeInfo) return nullptr;
  std::lock_guard lock(object->contextMutex);
  for (const auto& c : object->contexts)
    if (c.type && sameType(c.type, typeInfo)) return c.memory;
  return nullptr;
}

NTSTATUS WdfObjectAllocateContext(WDFOBJECT handle, PWDF_OBJECT_ATTRIBUTES attributes, PVOID* context) {
  auto* object = static_cast<FxObject*>(handle);
  if (!object || !attributes || !attributes->ContextTypeInfo) return STATUS_INVALID_PARAMETER;
  if (attributes->ParentObject) return STATUS_INVALID_PARAMETER;  // a context has no parent of its own
  std::lock_guard lock(object->contextMutex);
  for (const auto& c : object->contexts) {
    if (c.type && sameType(c.type, attributes->ContextTypeInfo)) {
      if (context) *context = c.memory;
      return STATUS_OBJECT_NAME_EXISTS;
    }
  }
  void* memory = allocateContext(attributes->ContextTypeInfo, attributes->ContextSizeOverride);
  if (!memory) return STATUS_INSUFFICIENT_RESOURCES;
  object->contexts.push_back(
      FxContext{attributes->ContextTypeInfo, memory, attributes->EvtCleanupCallback, attributes->EvtDestroyCallback});
  if (context) *context = memory;
  return STATUS_SUCCESS;
}

void WdfObjectDelete(WDFOBJECT object) {
  if (object) deleteObject(static_cast<FxObject*>(object));
}

void WdfObjectReference(WDFOBJECT object) {
  if (object) addRef(static_cast<FxObject*>(object));
}

void WdfObjectDereference(WDFOBJECT object) {
  if (object) release(static_cast<FxObject*>(object));
}
