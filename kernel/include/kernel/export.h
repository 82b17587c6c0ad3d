#pragma once
#if defined(QZ_KERNEL_BUILD)
#define QZ_KERNEL_API __attribute__((visibility("default")))
#else
#define QZ_KERNEL_API
#endif
