#pragma once

#if defined(BOARDEX_BUILD)
#define BOARDEX_API __attribute__((visibility("default")))
#else
#define BOARDEX_API
#endif
