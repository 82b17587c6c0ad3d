#pragma once
// The call log and one-shot failures that the module stand-ins give their tests.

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

}  // namespace qel
