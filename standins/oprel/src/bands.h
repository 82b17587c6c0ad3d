#pragma once
// Bands of a frame on a few workers of the layer's own. The pool is never destroyed: a frame
// thread may still be developing while the process exits with its camera open.

#include <cstdint>
#include <functional>

namespace oprel {

// Runs body(i) for every i in [0, count) on the workers while the calling thread waits; returns
// when every band has run. A second caller waits for the running one's bands to end.
void RunBands(std::uint32_t count, const std::function<void(std::uint32_t)>& body);

}  // namespace oprel
