#include "qzbridge/camera.h"

namespace qzbridge {

std::optional<BinningMode> parseBinningMode(std::string_view text) {
  if (text == "1x1") return BinningMode::Bin1x1;
  if (text == "2x2") return BinningMode::Bin2x2;
  if (text == "4x4") return BinningMode::Bin4x4;
  if (text == "8x8") return BinningMode::Bin8x8;
  return std::nullopt;
}

}  // namespace qzbridge
