#pragma once
// A named event that any local process of the same user can signal, in place
// of a Windows named event. It behaves as an auto-reset event: one signal
// releases one wait; signals while it is already set do not add up.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/events.h"
#include "platform/export.h"

namespace platform {

class QZ_PLATFORM_API NamedEvent {
 public:
  // Opens the event of that name, creating it when it does not exist. Names
  // are letters, digits, '_', '-' and '.', at most 200 characters; null with a
  // reason otherwise or when the system refuses.
  static std::unique_ptr<NamedEvent> create(std::string_view name, std::string* error = nullptr);
  // Opens an existing event only.
  static std::unique_ptr<NamedEvent> open(std::string_view name, std::string* error = nullptr);

  // Closes this handle. The name stays, as other processes may hold it still
  // (there is no count of handles across processes); remove() ends it.
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Removes the name; handles already open keep working among themselves.
  static bool remove(std::string_view name);

  bool set();
  // True when signalled within the time-out (kInfinite: no limit).
  bool wait(std::chrono::milliseconds timeout = kInfinite);

  // The system-wide name used for this event.
  const std::string& systemName() const { return systemName_; }

 private:
  NamedEvent(void* semaphore, std::string systemName);
  static std::unique_ptr<NamedEvent> openImpl(std::string_view name, bool create, std::string* error);

  void* semaphore_;
  std::string systemName_;
};

}  // namespace platform
