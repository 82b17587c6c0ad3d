#pragma once
// Events with auto and manual reset, and a wait on any of several events, in
// place of the Windows event objects the board layer is written around.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/export.h"

namespace platform {

// Wait without a time limit.
inline constexpr std::chrono::milliseconds kInfinite{-1};

class QZ_PLATFORM_API Event {
 public:
  enum class Reset { Auto, Manual };

  explicit Event(Reset reset, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Signals the event. An auto-reset event releases one waiter and clears
  // itself; a manual-reset event releases every waiter and stays set.
  void set();
  void reset();
  // Releases the threads waiting at this moment (one, for auto reset) and
  // leaves the event clear; with nobody waiting it changes nothing.
  void pulse();

  // True when the event was signalled within the time-out (kInfinite: no limit).
  bool wait(std::chrono::milliseconds timeout = kInfinite);

  bool isSet() const;
  Reset resetMode() const { return reset_; }

 private:
  friend std::optional<std::size_t> waitAny(std::span<Event* const>, std::chrono::milliseconds);
  struct Waiter;
  const Reset reset_;
  bool set_;
  std::uint64_t pulses_ = 0;         // manual-reset pulses so far
  std::vector<Waiter*> waiters_;     // threads blocked on this event now
};

// Waits until one of the events is signalled; its index, or none after the
// time-out. When several are signalled the lowest index wins; an auto-reset
// event that wins is cleared. Null entries are not allowed.
QZ_PLATFORM_API std::optional<std::size_t> waitAny(std::span<Event* const> events,
                                                    std::chrono::milliseconds timeout = kInfinite);

}  // namespace platform
