#pragma once
// Fork-join loops of the modules: the body runs for every index on the calling
// thread and worker threads, and the call returns when all have finished.
// Built with OpenMP; a build without it (ThreadSanitizer) uses std::thread.
// Bodies write disjoint outputs, so results never depend on the thread count.

#include <cstdint>
#include <functional>

namespace qel {

void parallelFor(std::int64_t count, const std::function<void(std::int64_t)>& body);

// Threads a loop may use; 0 (the default) means the environment's QEL_THREADS
// when set, else every processor.
void setParallelThreads(int threads);
int parallelThreads();

}  // namespace qel
