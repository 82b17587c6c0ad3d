// Tagged pool and the plain memory helpers. Every block is zero-filled; a
// ledger per tag lets tests see what a driver left behind.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

#include "kernel/support.h"

namespace kernel {
namespace {

struct Block {
  std::uint32_t tag;
  std::size_t size;
};

struct Pool {
  std::mutex mutex;
  std::unordered_map<void*, Block> blocks;
  unsigned failNext = 0;
};

Pool& pool() {
  static Pool* p = new Pool;  // outlives drivers unloaded at exit
  return *p;
}

}  // namespace

void* poolAllocate(std::size_t size, std::uint32_t tag, PoolType) {
  if (size == 0) return nullptr;
  auto& p = pool();
  {
    std::lock_guard lock(p.mutex);
    if (p.failNext) {
      --p.failNext;
      return nullptr;
    }
  }
  // Aligned for any object the layer places in a block.
  void* block = ::operator new(size, std::align_val_t{alignof(std::max_align_t)}, std::nothrow);
  if (!block) return nullptr;
  std::memset(block, 0, size);  // this system's pool zero-fills natively
  std::lock_guard lock(p.mutex);
  p.blocks.emplace(block, Block{tag, size});
  return block;
}

void poolFree(void* block) {
  if (!block) return;
  auto& p = pool();
  {
    std::lock_guard lock(p.mutex);
    p.blocks.erase(block);
  }
  ::operator delete(block, std::align_val_t{alignof(std::max_align_t)});
}

std::vector<PoolLedgerEntry> poolLedger() {
  auto& p = pool();
  std::map<std::uint32_t, PoolLedgerEntry> byTag;
  {
    std::lock_guard lock(p.mutex);
    for (const auto& [block, b] : p.blocks) {
      auto& e = byTag.try_emplace(b.tag, PoolLedgerEntry{b.tag, 0, 0}).first->second;
      ++e.blocks;
      e.bytes += b.size;
    }
  }
  std::vector<PoolLedgerEntry> out;
  for (const auto& [t, e] : byTag) out.push_back(e);
  return out;
}

std::size_t poolBlocks(std::uint32_t t) {
  for (const auto& e : poolLedger())
    if (e.tag == t) return e.blocks;
  return 0;
}

void poolFailNext(unsigned count) {
  auto& p = pool();
  std::lock_guard lock(p.mutex);
  p.failNext = count;
}

// The pool above always zero-fills, so the helpers never need to clear a
// block again.
bool queryPoolZeroing() { return true; }

void* allocate(std::size_t size) { return poolAllocate(size, kTagGeneral); }

void free(void* block) { poolFree(block); }

void copy(void* destination, const void* source, std::size_t count) {
  if (!destination || !source || count == 0) return;
  std::memmove(destination, source, count);
}

void fill(void* block, std::size_t count, std::uint8_t byte) {
  if (!block || count == 0) return;
  std::memset(block, byte, count);
}

void zero(void* block, std::size_t count) { fill(block, count, 0); }

}  // namespace kernel
