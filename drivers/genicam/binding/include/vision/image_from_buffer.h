// A delivered buffer as an image of the image library, over the buffer's own
// memory (nothing copied): the caller keeps the buffer alive and unchanged
// while it uses the image.
#pragma once

#include <memory>

#include "vision/acquisition.h"
#include "vision/pxcore.h"

namespace vision {

pxcore::Image ImageFromBuffer(const std::shared_ptr<core::Buffer>& buffer);

// A chunk-only buffer's picture, described by the camera's chunk features in
// its node map.
pxcore::Image ImageFromChunkBuffer(const std::shared_ptr<core::Buffer>& buffer, core::NodeMap& cameraNodeMap);

}  // namespace vision
