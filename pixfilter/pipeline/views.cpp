#include "pipeline/views.h"

#include <algorithm>

namespace flt {

std::int32_t BytesPerPixel(std::int32_t type) {
  switch (type) {
    case kMono8: return 1;
    case kMono16: return 2;
    case kColor8: return 3;
    case kColor16: return 6;
    case kBGR8: return 3;
    case kBGR16: return 6;
    case kBayer16: return 2;
    default: return 0;
  }
}

std::int32_t AlignStride(std::int32_t bytes) { return (bytes + 31) & ~31; }

std::uint8_t* PixelAddress(const ImgView& view, std::int32_t dx, std::int32_t dy) {
  return view.data + static_cast<std::ptrdiff_t>(dy) * view.stride +
         static_cast<std::ptrdiff_t>(dx) * BytesPerPixel(view.type);
}

ImgView MakeView(std::int32_t type, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom) {
  ImgView v;
  v.type = type;
  v.x = left;
  v.y = top;
  v.width = right - left;
  v.height = bottom - top;
  v.stride = AlignStride(v.width * BytesPerPixel(type));
  return v;
}

Rect ViewRect(const ImgView& v) { return Rect{v.x, v.y, v.x + v.width, v.y + v.height}; }

Rect UnionRect(const Rect& a, const Rect& b) {
  if (a.Empty()) return b.Empty() ? Rect{} : b;
  if (b.Empty()) return a;
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

Rect IntersectRect(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return r.Empty() ? Rect{} : r;
}

std::vector<InPlacePair> IFilterBase::GetInPlacePairs(const std::vector<ImgView>&) const { return {}; }

}  // namespace flt
