#pragma once
// Test memory whose last sample is followed by an unreadable page, so a vector access
// past the end faults (the sanitizer does not see gathers and masked loads).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace tensa::test {

// Samples that end where an unreadable page begins: a gather past the last one faults.
template <typename T>
class PageEndSamples {
 public:
  explicit PageEndSamples(std::size_t count) : count_(count) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    mapped_ = ((count * sizeof(T) + page - 1) / page + 1) * page;
    void* base = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = base == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(base);
    if (base_) ::mprotect(base_ + mapped_ - page, page, PROT_NONE);
  }
  ~PageEndSamples() {
    if (base_) ::munmap(base_, mapped_);
  }
  PageEndSamples(const PageEndSamples&) = delete;
  PageEndSamples& operator=(const PageEndSamples&) = delete;
  T* begin() const {
    if (!base_) return nullptr;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return reinterpret_cast<T*>(base_ + mapped_ - page) - count_;
  }
  T* end() const { return begin() + count_; }
  T operator[](std::size_t i) const { return begin()[i]; }

 private:
  std::size_t count_, mapped_ = 0;
  std::uint8_t* base_ = nullptr;
};

}  // namespace tensa::test
