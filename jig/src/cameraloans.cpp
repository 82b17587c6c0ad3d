#include "cameraloans.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "camsdk/camapi.h"

namespace jig {
namespace {

struct Lent {
  void* camera;
  Loan use;
  const void* memory;
};

struct Loans {
  std::mutex mutex;
  std::vector<Lent> lent;  // oldest first
  std::vector<void*> kept;  // let go of by the jig while lent
  bool unloading = false;

  bool isLent(const void* memory) const {
    return std::any_of(lent.begin(), lent.end(), [&](const Lent& l) { return l.memory == memory; });
  }
  // Frees what no camera holds any more.
  void sweep() {
    auto keep = std::partition(kept.begin(), kept.end(), [&](void* memory) { return isLent(memory); });
    std::for_each(keep, kept.end(), [](void* memory) { std::free(memory); });
    kept.erase(keep, kept.end());
  }
  template <class Drop>
  void drop(Drop&& which) {
    lent.erase(std::remove_if(lent.begin(), lent.end(), which), lent.end());
    sweep();
  }
};

// Never destroyed: images of the library's own statics let go of their
// memory during unload, after the unload freed what was kept.
Loans& loans() {
  static Loans* const instance = new Loans;
  return *instance;
}

// At unload nothing is kept any more: the library and its memory go.
struct FreeAtUnload {
  ~FreeAtUnload() {
    Loans& l = loans();
    std::lock_guard lock(l.mutex);
    l.unloading = true;
    l.lent.clear();
    l.sweep();
  }
} g_freeAtUnload;

bool same(const Lent& l, void* camera, Loan use) { return l.camera == camera && l.use == use; }

}  // namespace

void lend(void* camera, Loan use, const void* memory) {
  Loans& l = loans();
  std::lock_guard lock(l.mutex);
  if (!l.unloading) l.lent.push_back({camera, use, memory});
}

bool settle(void* camera, Loan use, const void* memory, bool taken) {
  Loans& l = loans();
  std::lock_guard lock(l.mutex);
  // The entry lend made: the newest of its kind.
  auto it = std::find_if(l.lent.rbegin(), l.lent.rend(),
                         [&](const Lent& e) { return same(e, camera, use) && e.memory == memory; });
  if (it == l.lent.rend()) return taken;
  if (!taken) {
    l.lent.erase(std::next(it).base());
  } else {
    const auto newest = std::next(it).base();
    const auto older = std::remove_if(l.lent.begin(), newest, [&](const Lent& e) { return same(e, camera, use); });
    l.lent.erase(older, newest);
  }
  l.sweep();
  return taken;
}

void givenBack(void* camera, Loan use) {
  Loans& l = loans();
  std::lock_guard lock(l.mutex);
  const auto it = std::find_if(l.lent.begin(), l.lent.end(), [&](const Lent& e) { return same(e, camera, use); });
  if (it == l.lent.end()) return;
  l.lent.erase(it);
  l.sweep();
}

void stopped(void* camera, Loan use) {
  Loans& l = loans();
  std::lock_guard lock(l.mutex);
  l.drop([&](const Lent& e) { return same(e, camera, use); });
}

void stopRefused(void* camera) {
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (CAM_GetLastErrorEx(static_cast<CAM_HANDLE>(camera), 1, &error) == 0 || error != kCAM_API_CAMERA_NOT_FOUND)
    return;
  Loans& l = loans();
  std::lock_guard lock(l.mutex);
  l.drop([&](const Lent& e) { return e.camera == camera; });
}

void release(void* memory) {
  if (memory == nullptr) return;
  Loans& l = loans();
  std::lock_guard lock(l.mutex);
  if (l.isLent(memory))
    l.kept.push_back(memory);
  else
    std::free(memory);
}

std::size_t keptBuffers() {
  Loans& l = loans();
  std::lock_guard lock(l.mutex);
  return l.kept.size();
}

}  // namespace jig
