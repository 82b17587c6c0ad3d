#include "qzbridge/thread_name.h"

#include <pthread.h>

namespace qzbridge {

namespace {
constexpr std::size_t kMaxName = 15;  // the system's limit, without the terminating zero
}

void nameThisThread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, kMaxName).c_str());
}

std::string thisThreadName() {
  char name[kMaxName + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace qzbridge
