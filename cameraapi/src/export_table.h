#pragma once
// The export table as data, for the generator of the version script and the
// .def, and for the tests.

#include <cstdint>

namespace vision::internal {

struct ExportRow {
  const char* name;
  std::uint32_t ordinal;
  std::int32_t flag;
  std::uint32_t instance;
  const char* family;
  bool built;
  const char* parameters;
  const char* arguments;
};

#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args) \
  {#name, ordinal, flag, instance, #family, built != 0, #params, #args},
inline constexpr ExportRow kExports[] = {
#include "qel_vision_api/vision_exports.inc"
};
#undef VISION_EXPORT

}  // namespace vision::internal
