#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int t_countdown = 0;
thread_local bool t_onlyOne = false;
thread_local unsigned long long t_allocated = 0;

void* Allocate(std::size_t size) {
  t_allocated += size;
  if (t_countdown > 0 && --t_countdown == 0) {
    // Every later one fails too, until the test ends it, unless only one should.
    t_countdown = t_onlyOne ? 0 : 1;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace vision_test {

void FailAllocationsFrom(int n) {
  t_onlyOne = false;
  t_countdown = n;
}

void FailOneAllocation(int n) {
  t_onlyOne = true;
  t_countdown = n;
}

unsigned long long BytesAllocatedOnThisThread() { return t_allocated; }

}  // namespace vision_test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
