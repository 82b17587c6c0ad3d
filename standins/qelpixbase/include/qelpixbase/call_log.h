#pragma once
// The call log and one-shot failures that the module stand-ins give their
// tests, and the reference counting of their objects.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "qelpixbase/qelpixbase.h"

namespace qel {

// Fixed storage, constant-initialised, with nothing to destroy: a camera left
// open at exit still calls the modules from its live thread while static
// teardown runs. Names are the stand-ins' short call names; one that does not
// fit a slot, or finds no free slot, is neither counted nor failed.
class CallLog {
 public:
  constexpr CallLog() = default;
  // Records the call; the failure injected for its name (once), or S_OK.
  HRESULT called(const std::string& what) {
    std::lock_guard l(lock_);
    if (Slot* call = find(calls_, what, true)) ++call->count;
    Slot* failure = find(failures_, what, false);
    if (!failure) return S_OK;
    failure->name[0] = '\0';
    return failure->result;
  }
  std::uint32_t count(const std::string& what) const {
    std::lock_guard l(lock_);
    const std::size_t i = indexOf(calls_, what);
    return i < kSlots ? calls_[i].count : 0;
  }
  void clear() {
    std::lock_guard l(lock_);
    for (Slot& s : calls_) s = Slot{};
    for (Slot& s : failures_) s = Slot{};
  }
  void failNext(const std::string& what, HRESULT result) {
    std::lock_guard l(lock_);
    if (Slot* failure = find(failures_, what, true)) failure->result = result;
  }

 private:
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t kNameBytes = 48;
  struct Slot {
    char name[kNameBytes] = {};
    std::uint32_t count = 0;
    HRESULT result = S_OK;
  };
  using Slots = std::array<Slot, kSlots>;

  static bool fits(const std::string& what) { return !what.empty() && what.size() < kNameBytes; }
  // Index of the name's slot; kSlots when it has none.
  static std::size_t indexOf(const Slots& slots, const std::string& what) {
    std::size_t i = 0;
    if (fits(what))
      while (i < kSlots && what != slots[i].name) ++i;
    return fits(what) ? i : kSlots;
  }
  // The slot of the name; with `add`, a free one taken for it when there is none.
  static Slot* find(Slots& slots, const std::string& what, bool add) {
    if (const std::size_t i = indexOf(slots, what); i < kSlots) return &slots[i];
    if (!add || !fits(what)) return nullptr;
    for (Slot& s : slots)
      if (s.name[0] == '\0') {
        s = Slot{};
        std::memcpy(s.name, what.c_str(), what.size() + 1);
        return &s;
      }
    return nullptr;
  }

  mutable std::mutex lock_;
  Slots calls_{};
  Slots failures_{};
};
static_assert(std::is_trivially_destructible_v<CallLog>);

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
