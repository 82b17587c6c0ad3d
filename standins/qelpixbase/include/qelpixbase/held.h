#pragma once
// A holder of one reference of a reference-counted object (anything with
// Release), for callers of the common image module and of the modules.

namespace qel {

// Releases the held reference on scope exit.
template <class T>
class Held {
 public:
  Held() = default;
  explicit Held(T* p) : p_(p) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Held(Held&& other) noexcept : p_(other.release()) {}
  Held& operator=(Held&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Held() { reset(); }
  void reset(T* p = nullptr) {
    if (p_) p_->Release();
    p_ = p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace qel
