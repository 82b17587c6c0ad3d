#pragma once
#if defined(QZ_KMDF_BUILD)
#define QZ_KMDF_API __attribute__((visibility("default")))
#else
#define QZ_KMDF_API
#endif
