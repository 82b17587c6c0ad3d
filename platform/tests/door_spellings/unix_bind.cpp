#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

extern "C" int spelling(int socket, const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  return bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}
