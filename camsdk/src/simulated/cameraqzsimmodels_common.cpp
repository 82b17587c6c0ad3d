// What the simulated model classes share: the permission-table search and the
// camera name.
#include <cstdio>
#include <string>

#include "simulated/cameraqzsimmodels.h"
#include "simulated/simtrace.h"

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

int NameSimulatedCamera(const SimModelValues& v, int32_t index, char* buffer, int32_t size) {
  const std::string source = std::string(v.className) + "::GetCameraName";
  SIM_TRACE(source.c_str(), "%s Start.\n", source.c_str());
  const int ok = FormatCameraName(v.namePrefix, index, buffer, size);
  if (ok) SIM_TRACE(source.c_str(), "%s End.\n", source.c_str());
  return ok;
}

void ReportLargestFrame(const SimModelValues& v, int32_t* width, int32_t* height) {
  const std::string source = std::string(v.className) + "::GetMaxFrameSize";
  SIM_TRACE(source.c_str(), "%s Start.\n", source.c_str());
  if (width) *width = v.width;
  if (height) *height = v.height;
  SIM_TRACE(source.c_str(), "%s End.\n", source.c_str());
}
