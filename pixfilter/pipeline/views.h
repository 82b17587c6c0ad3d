#pragma once
// Views of image regions and the contract of a filter node of the pipelined
// transforms. A node says what it needs for a tile, which outputs may
// overwrite its inputs, and computes a tile; the executor does the rest.

#include <cstdint>
#include <vector>

namespace flt {

enum PixelType : std::int32_t {
  kMono8 = 1,
  kMono16 = 2,
  kColor8 = 3,
  kColor16 = 4,
  kBGR8 = 7,
  kBGR16 = 8,
  kBayer16 = 11,
};

struct ImgView {
  std::int32_t type = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::uint8_t* data = nullptr;  // pixel (x, y); null while unbound
};

struct NodeViews {
  std::vector<ImgView> inputs;
  std::vector<ImgView> temporaries;
};

struct InPlacePair {
  std::int32_t input;
  std::int32_t output;
};

// Half-open rectangle: columns left .. right - 1, rows top .. bottom - 1.
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

std::int32_t BytesPerPixel(std::int32_t type);
// Rounded up to a multiple of 32.
std::int32_t AlignStride(std::int32_t bytes);
std::uint8_t* PixelAddress(const ImgView& view, std::int32_t dx, std::int32_t dy);
ImgView MakeView(std::int32_t type, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom);
inline ImgView MakeView(std::int32_t type, const Rect& r) {
  return MakeView(type, r.left, r.top, r.right, r.bottom);
}

Rect ViewRect(const ImgView& view);
// An empty rectangle adds nothing to a union; an empty intersection is all zeros.
Rect UnionRect(const Rect& a, const Rect& b);
Rect IntersectRect(const Rect& a, const Rect& b);

class IFilterBase {
 public:
  virtual ~IFilterBase() = default;
  // The views the node needs to produce `outputs` (type and rectangle of each
  // count). Must give the same answer for the same outputs.
  virtual NodeViews GetRequirements(const std::vector<ImgView>& outputs) const = 0;
  // (input, output): the output may be written over that input's memory.
  virtual std::vector<InPlacePair> GetInPlacePairs(const std::vector<ImgView>& outputs) const;
  // Called concurrently for different tiles: nodes keep no per-call state.
  virtual void Process(const std::vector<ImgView>& inputs, const std::vector<ImgView>& temporaries,
                       const std::vector<ImgView>& outputs) const = 0;
};

}  // namespace flt
