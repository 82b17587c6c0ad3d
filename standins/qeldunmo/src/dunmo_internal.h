#pragma once
// What the stand-in's objects share: the call log with its one-shot failures
// and the live-object count.

#include <atomic>
#include <cstdint>
#include <string>

#include "qeldunmo/qeldunmo.h"
#include "qelpixbase/call_log.h"

namespace qeldunmo::detail {

qel::HRESULT Called(const std::string& what);
// Objects alive now.
extern std::atomic<std::int32_t> g_live;

template <class Interface>
using Counted = qel::Counted<Interface, &g_live>;

}  // namespace qeldunmo::detail
