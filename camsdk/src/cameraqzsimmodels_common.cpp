// What the simulated model classes share: the permission-table search and the
// camera name.
#include <cstdio>

#include "cameraqzsimmodels.h"

const SimPermissionRow* FindPermission(const SimPermissionRow* rows, std::size_t count, int32_t id) {
  for (std::size_t i = 0; i < count; ++i)
    if (rows[i].id == id) return &rows[i];
  return nullptr;
}

int FormatCameraName(const char* prefix, int32_t index, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s%d", prefix, index + 1);
  return 1;
}
