#include "moduletree/child_manager.h"

#include <algorithm>
#include <vector>

namespace vision::internal {

namespace {
std::vector<const void*>& Running() {
  thread_local std::vector<const void*> managers;
  return managers;
}
}  // namespace

ChildCallbackScope::ChildCallbackScope(const void* manager) : manager_(manager) { Running().push_back(manager); }

ChildCallbackScope::~ChildCallbackScope() {
  auto& running = Running();
  const auto it = std::find(running.rbegin(), running.rend(), manager_);
  if (it != running.rend()) running.erase(std::next(it).base());
}

void ChildCallbackScope::RefuseInsideCallback(const void* manager, const char* what) {
  const auto& running = Running();
  if (std::find(running.begin(), running.end(), manager) != running.end())
    throw InternalErrorException(std::string("A found or lost callback cannot ") + what +
                                 " on the module that is calling it!");
}

}  // namespace vision::internal
