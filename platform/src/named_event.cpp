#include "platform/named_event.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "object_name.h"

namespace platform {
namespace {

sem_t* sem(void* p) { return static_cast<sem_t*>(p); }

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::create(std::string_view name, std::string* error) {
  return openImpl(name, true, error);
}

std::unique_ptr<NamedEvent> NamedEvent::open(std::string_view name, std::string* error) {
  return openImpl(name, false, error);
}

std::unique_ptr<NamedEvent> NamedEvent::openImpl(std::string_view name, bool create, std::string* error) {
  if (!detail::validObjectName(name)) {
    if (error) *error = "invalid event name";
    return nullptr;
  }
  const std::string systemName = detail::perUserName(name);
  sem_t* s = create ? sem_open(systemName.c_str(), O_CREAT, 0600, 0) : sem_open(systemName.c_str(), 0);
  if (s == SEM_FAILED) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<NamedEvent>(new NamedEvent(s, systemName));
}

NamedEvent::NamedEvent(void* semaphore, std::string systemName)
    : semaphore_(semaphore), systemName_(std::move(systemName)) {}

NamedEvent::~NamedEvent() { sem_close(sem(semaphore_)); }

bool NamedEvent::remove(std::string_view name) {
  if (!detail::validObjectName(name)) return false;
  return sem_unlink(detail::perUserName(name).c_str()) == 0;
}

bool NamedEvent::set() {
  // An event is either set or not: a signal while set changes nothing.
  int value = 0;
  if (sem_getvalue(sem(semaphore_), &value) == 0 && value > 0) return true;
  return sem_post(sem(semaphore_)) == 0;
}

bool NamedEvent::wait(std::chrono::milliseconds timeout) {
  if (timeout < std::chrono::milliseconds::zero()) {
    while (sem_wait(sem(semaphore_)) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
  deadline.tv_sec += static_cast<time_t>(ns / 1000000000);
  deadline.tv_nsec += static_cast<long>(ns % 1000000000);
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  while (sem_clockwait(sem(semaphore_), CLOCK_MONOTONIC, &deadline) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace platform
