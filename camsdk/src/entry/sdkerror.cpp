#include "entry/sdkerror.h"

#include <atomic>
#include <cstdint>

namespace sdkerror {
namespace {

constexpr uint64_t pack(tagCAM_ERROR last, tagCAM_ERROR detail) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(last)) << 32) | static_cast<uint32_t>(detail);
}

std::atomic<uint64_t> g_pair{pack(kCAM_NO_ERROR, kCAM_DETAIL_NONE)};

}  // namespace

void set(tagCAM_ERROR last, tagCAM_ERROR detail) { g_pair.store(pack(last, detail)); }

Pair get() {
  const uint64_t v = g_pair.load();
  return Pair{static_cast<tagCAM_ERROR>(static_cast<int32_t>(v >> 32)),
              static_cast<tagCAM_ERROR>(static_cast<int32_t>(v & 0xFFFFFFFFu))};
}

}  // namespace sdkerror
