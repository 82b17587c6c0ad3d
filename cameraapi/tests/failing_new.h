#pragma once
// Makes the calling thread's next allocations through operator new fail, to
// show what the library does when memory runs out.

namespace vision_test {

// From now on the calling thread's n-th allocation and every later one throw
// std::bad_alloc (n = 1: the next one); 0 ends it.
void FailAllocationsFrom(int n);

// Only the calling thread's n-th allocation from now throws; the ones after
// it succeed again.
void FailOneAllocation(int n);

// The bytes the calling thread has asked of operator new so far.
unsigned long long BytesAllocatedOnThisThread();

}  // namespace vision_test
