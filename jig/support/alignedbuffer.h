#pragma once
// A zero-filled buffer on a 16-byte boundary, in place of the aligned
// allocation the jig's image buffers use; empty when memory ran out. Memory
// a camera may still write into outlives the buffer (cameraloans.h).

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "cameraloans.h"

namespace jig {

class AlignedBuffer {
 public:
  explicit AlignedBuffer(std::size_t bytes) {
    const std::size_t rounded = (bytes + 15) / 16 * 16;
    data_ = rounded ? std::aligned_alloc(16, rounded) : nullptr;
    if (data_ != nullptr) {
      std::memset(data_, 0, rounded);
      size_ = bytes;
    }
  }
  ~AlignedBuffer() { release(data_); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }

  void* get() const { return data_; }
  template <class T>
  T* as() const {
    return static_cast<T*>(data_);
  }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace jig
