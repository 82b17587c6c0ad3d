#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "object_name.h"

namespace platform {

std::unique_ptr<SharedMemory> SharedMemory::create(std::string_view name, std::size_t size, std::string* error) {
  return openImpl(name, true, size, error);
}

std::unique_ptr<SharedMemory> SharedMemory::open(std::string_view name, std::string* error) {
  return openImpl(name, false, 0, error);
}

std::unique_ptr<SharedMemory> SharedMemory::openImpl(std::string_view name, bool create, std::size_t size,
                                                     std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<SharedMemory> {
    if (error) *error = why;
    return nullptr;
  };
  if (!detail::validObjectName(name)) return fail("invalid shared memory name");
  if (create && size == 0) return fail("empty shared memory");
  const int fd = ::shm_open(detail::perUserName("shm." + std::string(name)).c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return fail(std::strerror(errno));
  }
  if (!detail::privateToUser(st)) {
    ::close(fd);
    return fail("the shared memory of that name is not this user's own");
  }
  std::size_t have = static_cast<std::size_t>(st.st_size);
  if (create && have < size) {
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      ::close(fd);
      return fail(std::strerror(errno));
    }
    have = size;
  }
  if (have == 0) {
    ::close(fd);
    return fail("empty shared memory");
  }
  void* p = ::mmap(nullptr, have, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return fail(std::strerror(errno));
  return std::unique_ptr<SharedMemory>(new SharedMemory(static_cast<std::uint8_t*>(p), have));
}

bool SharedMemory::remove(std::string_view name) {
  return detail::validObjectName(name) && ::shm_unlink(detail::perUserName("shm." + std::string(name)).c_str()) == 0;
}

SharedMemory::~SharedMemory() { ::munmap(data_, size_); }

}  // namespace platform
