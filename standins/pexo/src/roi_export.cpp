// Pexo_put_Roi on its own, so that the build without it (libpexo_noroi) can play
// an SDK that lacks one export.

#include <type_traits>

#include "entry.h"

using namespace pexo_standin;

PEXO_EXPORT PexoResult Pexo_put_Roi(PexoHandle h, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const std::string args = "x=" + std::to_string(x) + " y=" + std::to_string(y) + " width=" + std::to_string(width) +
                           " height=" + std::to_string(height);
  return onCamera("Pexo_put_Roi", h, args, {"Pexo_put_Roi"}, WhenLost::Refuse,
                  [&](Camera& c, std::string&) { return c.putRoi(x, y, width, height); });
}

static_assert(std::is_same_v<decltype(&Pexo_put_Roi), Pexo_put_Roi_t>);
