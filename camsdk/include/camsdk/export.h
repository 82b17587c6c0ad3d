#pragma once

// Marks what Sencor64 exports; everything else stays hidden.
#if defined(SENCOR_BUILD)
#define SENCOR_API __attribute__((visibility("default")))
#else
#define SENCOR_API
#endif
