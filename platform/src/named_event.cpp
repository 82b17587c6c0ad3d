#include "platform/named_event.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "object_name.h"

namespace platform {
namespace {

sem_t* sem(void* p) { return static_cast<sem_t*>(p); }

// Where the system keeps named semaphores, as sem_open does: a folder anyone
// may write, under a name anyone may guess. The file is opened and checked
// here, so that another user's file there (empty, which would end the process
// at its first use, or a semaphore of theirs) is never taken.
constexpr const char* kSemaphoreFolder = "/dev/shm/";

std::string fileOf(const std::string& systemName) { return kSemaphoreFolder + ("sem." + systemName.substr(1)); }

// The semaphore of the open file mapped, once the file is found to be this
// user's own, for no one else, and large enough; null with a reason otherwise.
sem_t* mapChecked(int fd, std::string* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode) || !detail::privateToUser(st) || st.st_size < static_cast<off_t>(sizeof(sem_t))) {
    if (error) *error = "the event of that name is not this user's own";
    return nullptr;
  }
  void* p = ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  return sem(p);
}

// A new semaphore made whole under a name of its own and then linked to the
// event's name, so that no one ever opens one half made. False with EEXIST
// when the name was taken meanwhile.
sem_t* makeNew(const std::string& file, std::string* error) {
  std::random_device random;
  const std::string temp = std::string(kSemaphoreFolder) + "sem.qz." + std::to_string(::getuid()) + ".new." +
                           std::to_string(random()) + std::to_string(random());
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  sem_t* made = nullptr;
  int failure = 0;
  if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, sizeof(sem_t)) != 0) {
    failure = errno;
  } else if ((made = mapChecked(fd, error)) != nullptr) {
    if (::sem_init(made, 1, 0) != 0 || ::link(temp.c_str(), file.c_str()) != 0) {
      failure = errno;
      ::munmap(made, sizeof(sem_t));
      made = nullptr;
    }
  }
  ::unlink(temp.c_str());
  ::close(fd);
  if (failure != 0 && failure != EEXIST && error) *error = std::strerror(failure);
  errno = failure;
  return made;
}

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
  const std::string file = fileOf(systemName);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // No link followed, and no wait for whatever may be there instead.
    const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      sem_t* s = mapChecked(fd, error);
      ::close(fd);
      if (!s) return nullptr;
      return std::unique_ptr<NamedEvent>(new NamedEvent(s, systemName));
    }
    if (errno != ENOENT || !create) {
      if (error) *error = std::strerror(errno);
      return nullptr;
    }
    if (sem_t* s = makeNew(file, error)) return std::unique_ptr<NamedEvent>(new NamedEvent(s, systemName));
    if (errno != EEXIST) return nullptr;
  }
  if (error) *error = "the event of that name keeps changing";
  return nullptr;
}

NamedEvent::NamedEvent(void* semaphore, std::string systemName)
    : semaphore_(semaphore), systemName_(std::move(systemName)) {}

NamedEvent::~NamedEvent() { ::munmap(semaphore_, sizeof(sem_t)); }

bool NamedEvent::remove(std::string_view name) {
  if (!detail::validObjectName(name)) return false;
  return ::unlink(fileOf(detail::perUserName(name)).c_str()) == 0;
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
