#pragma once
// The call log and one-shot failures that the module stand-ins give their
// tests, and the reference counting of their objects.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "qelpixbase/qelpixbase.h"

namespace qel {

class CallLog {
 public:
  // Records the call; the failure injected for its name (once), or S_OK.
  HRESULT called(const std::string& what) {
    std::lock_guard l(lock_);
    ++calls_[what];
    const auto failure = failures_.find(what);
    if (failure == failures_.end()) return S_OK;
    const HRESULT result = failure->second;
    failures_.erase(failure);
    return result;
  }
  std::uint32_t count(const std::string& what) const {
    std::lock_guard l(lock_);
    const auto found = calls_.find(what);
    return found == calls_.end() ? 0 : found->second;
  }
  void clear() {
    std::lock_guard l(lock_);
    calls_.clear();
    failures_.clear();
  }
  void failNext(const std::string& what, HRESULT result) {
    std::lock_guard l(lock_);
    failures_[what] = result;
  }

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::uint32_t> calls_;
  std::map<std::string, HRESULT> failures_;
};

// A stand-in's object: one reference at creation, deleted at the last
// release; `Live` counts the module's objects alive.
template <class Interface, std::atomic<std::int32_t>* Live>
class Counted : public Interface {
 public:
  Counted() { ++*Live; }
  virtual ~Counted() { --*Live; }
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<std::uint32_t> references_{1};
};

}  // namespace qel
