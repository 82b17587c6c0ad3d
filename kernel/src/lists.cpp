// Checked doubly linked lists, lookaside pools and user-buffer descriptors.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/support.h"

namespace kernel {
namespace {

// The list-corruption fast-fail: nothing after a broken link can be trusted.
[[noreturn]] void listCorrupted() {
  std::fputs("kernel: list entry corrupted (fast fail)\n", stderr);
  std::abort();
}

}  // namespace

void listInitialize(ListEntry* head) {
  if (!head) return;
  head->flink = head->blink = head;
}

void listClear(ListEntry* head) {
  if (!head) return;
  head->flink = head->blink = nullptr;
}

bool listIsNotEmpty(const ListEntry* head) { return head && head->flink && head->flink != head; }

ListEntry* listFirst(const ListEntry* head) { return listIsNotEmpty(head) ? head->flink : nullptr; }

NTSTATUS listInsertTail(ListEntry* head, ListEntry* entry) {
  if (!head || !entry) return STATUS_INVALID_PARAMETER;
  ListEntry* last = head->blink;
  if (!last || last->flink != head) listCorrupted();
  entry->flink = head;
  entry->blink = last;
  last->flink = entry;
  head->blink = entry;
  return STATUS_SUCCESS;
}

namespace {

void unlinkChecked(ListEntry* entry) {
  ListEntry* next = entry->flink;
  ListEntry* prev = entry->blink;
  if (!next || !prev || next->blink != entry || prev->flink != entry) listCorrupted();
  prev->flink = next;
  next->blink = prev;
  entry->flink = entry->blink = entry;
}

}  // namespace

ListEntry* listRemoveHead(ListEntry* head) {
  if (!listIsNotEmpty(head)) return nullptr;
  ListEntry* first = head->flink;
  unlinkChecked(first);
  return first;
}

NTSTATUS listRemoveEntry(ListEntry* head, ListEntry* entry) {
  if (!head || !entry) return STATUS_INVALID_PARAMETER;
  unlinkChecked(entry);
  return STATUS_SUCCESS;
}

// ---- lookaside pools -----------------------------------------------------------

namespace {

// The system's lookaside list: a bounded stack of free elements.
struct LookasideList {
  std::mutex mutex;
  std::uint32_t size = 0;
  std::size_t depth = 64;
  std::vector<void*> free;
  std::uint32_t totalAllocates = 0, allocateMisses = 0, totalFrees = 0, freeMisses = 0;
};

}  // namespace

struct LookasidePool {
  std::atomic<std::int32_t> outstanding{0};
  std::uint32_t reserved = 0;
  std::uint32_t elementSize = 0;
  std::uint32_t lockingMode = 0;
  SpinLock* lock = nullptr;
  LookasideList* list = nullptr;
};

namespace {

struct PoolGuard {
  explicit PoolGuard(LookasidePool* p) : lock(p->lockingMode == 1 ? p->lock : nullptr) {
    if (lock) spinLockAcquire(lock);
  }
  ~PoolGuard() {
    if (lock) spinLockRelease(lock);
  }
  SpinLock* lock;
};

}  // namespace

LookasidePool* lookasideCreate() {
  void* block = poolAllocate(sizeof(LookasidePool), kTagLookaside);
  return block ? new (block) LookasidePool : nullptr;
}

NTSTATUS lookasideInitialize(LookasidePool* pool, std::uint32_t elementSize, std::uint32_t lockingMode) {
  if (!pool || pool->list) return STATUS_NO_MEMORY;
  void* block = poolAllocate(sizeof(LookasideList), kTagLookaside);
  if (!block) return STATUS_NO_MEMORY;
  SpinLock* lock = nullptr;
  if (lockingMode == 1) {
    lock = spinLockCreate();
    if (!lock) {
      poolFree(block);
      return STATUS_NO_MEMORY;
    }
    spinLockInitialize(lock);
  }
  auto* list = new (block) LookasideList;
  list->size = elementSize;
  pool->outstanding = 0;
  pool->elementSize = elementSize;
  pool->lockingMode = lockingMode;
  pool->lock = lock;
  pool->list = list;
  return STATUS_SUCCESS;
}

NTSTATUS lookasideAllocate(LookasidePool* pool, void** element) {
  if (!pool || !element) return STATUS_INVALID_PARAMETER;
  PoolGuard guard(pool);
  LookasideList* list = pool->list;
  if (!list) return STATUS_NO_MEMORY;
  void* e = nullptr;
  {
    std::lock_guard lock(list->mutex);
    ++list->totalAllocates;
    if (!list->free.empty()) {
      e = list->free.back();
      list->free.pop_back();
    } else {
      ++list->allocateMisses;
    }
  }
  if (!e) e = poolAllocate(list->size, kTagElement);
  if (!e) return STATUS_NO_MEMORY;
  zero(e, std::min(pool->elementSize, list->size));
  *element = e;
  pool->outstanding.fetch_add(1);
  return STATUS_SUCCESS;
}

NTSTATUS lookasideFree(LookasidePool* pool, void** element) {
  if (!pool || !element) return STATUS_INVALID_PARAMETER;
  PoolGuard guard(pool);
  if (!*element) return STATUS_ACCESS_DENIED;
  LookasideList* list = pool->list;
  if (!list) return STATUS_ACCESS_DENIED;
  bool kept = false;
  {
    std::lock_guard lock(list->mutex);
    ++list->totalFrees;
    if (list->free.size() < list->depth) {
      list->free.push_back(*element);
      kept = true;
    } else {
      ++list->freeMisses;
    }
  }
  if (!kept) poolFree(*element);
  *element = nullptr;
  pool->outstanding.fetch_sub(1);
  return STATUS_SUCCESS;
}

NTSTATUS lookasideReset(LookasidePool* pool) {
  if (!pool) return STATUS_INVALID_PARAMETER;
  pool->outstanding = 0;
  pool->reserved = 0;
  pool->elementSize = 0;
  return STATUS_SUCCESS;
}

void lookasideDestroy(LookasidePool* pool) {
  if (!pool) return;
  {
    PoolGuard guard(pool);
    if (LookasideList* list = pool->list) {
      for (void* e : list->free) poolFree(e);
      list->~LookasideList();
      poolFree(list);
      pool->list = nullptr;
    }
  }
  if (pool->lock) spinLockFree(pool->lock);
  pool->~LookasidePool();
  poolFree(pool);
}

std::int32_t lookasideOutstanding(const LookasidePool* pool) { return pool ? pool->outstanding.load() : 0; }

// ---- user buffers ------------------------------------------------------------------

struct Mdl {
  void* address = nullptr;
  std::size_t length = 0;
  bool locked = false;
};

Mdl* mdlDescribe(void* address, std::size_t length) {
  void* block = poolAllocate(sizeof(Mdl), kTagMdl);
  if (!block) return nullptr;
  auto* mdl = new (block) Mdl;
  mdl->address = address;
  mdl->length = length;
  return mdl;
}

NTSTATUS mdlProbeAndLock(Mdl* mdl) {
  if (!mdl || !mdl->address || mdl->length == 0) return STATUS_NO_MEMORY;
  const auto start = reinterpret_cast<std::uintptr_t>(mdl->address);
  if (mdl->length - 1 > std::numeric_limits<std::uintptr_t>::max() - start) return STATUS_NO_MEMORY;
  mdl->locked = true;
  return STATUS_SUCCESS;
}

void* mdlMap(Mdl* mdl) { return mdl && mdl->locked ? mdl->address : nullptr; }

void mdlUnlock(Mdl* mdl) {
  if (mdl) mdl->locked = false;
}

void mdlRelease(Mdl* mdl) {
  if (!mdl) return;
  mdl->~Mdl();
  poolFree(mdl);
}

std::size_t mdlLength(const Mdl* mdl) { return mdl ? mdl->length : 0; }

}  // namespace kernel
