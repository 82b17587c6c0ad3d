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

}  // extern "C"
