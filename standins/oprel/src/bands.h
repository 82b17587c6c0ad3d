#pragma once
// Bands of a frame on a few workers of the layer's own. The workers start with the first bands
// and end with the layer (`EndBands`, from its exit) or with the library, whichever comes first:
// no worker may outlive the code it runs.

#include <cstdint>
#include <functional>

namespace oprel {

// Runs body(i) for every i in [0, count) on the workers while the calling thread waits; returns
// when every band has run. A second caller waits for the running one's bands to end.
void RunBands(std::uint32_t count, const std::function<void(std::uint32_t)>& body);

// Ends the workers and waits until each has ended; bands running meanwhile end first. The next
// RunBands starts them again. On a worker itself it does nothing: a thread never waits for itself.
void EndBands();

}  // namespace oprel
