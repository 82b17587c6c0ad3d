#pragma once
// Test control surface of the QelPixbase64 stand-in.

#include <cstdint>

#include "qelpixbase/qelpixbase.h"

extern "C" {

// Images, lists, buffers and parameter objects alive in the process.
QELPIXBASE_API std::int64_t QelPixbaseTest_LiveObjectCount();

// After `successes` more successful buffer allocations and image creations,
// every further one fails (E_OUTOFMEMORY) until called again with -1.
QELPIXBASE_API void QelPixbaseTest_FailAllocationsAfter(std::int64_t successes);

// An image that answers E_NOINTERFACE for its processing parameters.
QELPIXBASE_API void QelPixbaseTest_DropImageParam(qel::IQelImage* image);

// What a buffer pool holds now.
struct QelPixbaseTestPoolState {
  std::uint32_t blocks;          // blocks added and not cleared
  std::uint64_t bytes;           // their sizes added up
  std::uint64_t allocatedBytes;  // memory actually allocated
  std::uint32_t threshold;
  std::int32_t committed;
  std::uint32_t references;
};
QELPIXBASE_API int QelPixbaseTest_PoolState(qel::IQelBufferPool* pool, QelPixbaseTestPoolState* state);

// The next call of a pool operation ("create", "add", "threshold", "commit",
// "decommit") answers `result` instead of working; once.
QELPIXBASE_API void QelPixbaseTest_FailNextPoolCall(const char* operation, qel::HRESULT result);
QELPIXBASE_API void QelPixbaseTest_ClearPoolFailures();

}  // extern "C"
