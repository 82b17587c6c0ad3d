#pragma once

#if defined(QZ_PLATFORM_BUILD)
#define QZ_PLATFORM_API __attribute__((visibility("default")))
#else
#define QZ_PLATFORM_API
#endif
