#pragma once
// The bodies of the exports built so far, one per row whose built column is 1,
// each named after its export.

#include "qel_vision_api/vision_api.h"

namespace vision::api {

#define VISION_DECLARE_BODY_1(name, params) VISION_RETURN_CODE name params;
#define VISION_DECLARE_BODY_0(name, params)
#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args) \
  VISION_DECLARE_BODY_##built(name, params)
#include "qel_vision_api/vision_exports.inc"
#undef VISION_EXPORT
#undef VISION_DECLARE_BODY_0
#undef VISION_DECLARE_BODY_1

}  // namespace vision::api
