#include "processing/bayer_demosaic.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <typeinfo>

#include "buffer/buffer_pool.h"
#include "buffer/raw_buffer.h"
#include "buffer/vector_buffer.h"
#include "core/format_dispatch.h"
#include "core/status.h"
#include "core/timage.h"
#include "processing/ensure.h"
#include "processing/raw_pair_module.h"
#include "processing/simd/bayer3x3_rows.h"
#include "processing/simd/bayer5x5_rows.h"
#include "processing/simd/mono2x2_rows.h"

namespace img::processing {

namespace {
constexpr int kLineBayer2Color = 7947;
constexpr int kLineBayer2Mono = 8116;
constexpr int kLineImages = 21;

static_assert(SupportedPairCount<kImageFormats, kImageFormats, Bayer2ColorPairs>() == 56);
static_assert(SupportedPairCount<kImageFormats, kImageFormats, Bayer2ColorImplementedPairs>() ==
              52);
static_assert(SupportedPairCount<kImageFormats, kImageFormats, Bayer2MonoPairs>() == 28);
static_assert(SupportedPairCount<kImageFormats, kImageFormats, Bayer2MonoImplementedPairs>() == 12);

enum class Site { R, Gr, Gb, B };

// The sites of (even x, even y), (odd x, even y), (even x, odd y), (odd x, odd y).
constexpr std::array<Site, 4> SitesOf(int32_t cls) {
  switch (static_cast<PixelFormatClass>(cls)) {
    case PixelFormatClass::BayerGR:
      return {Site::Gr, Site::R, Site::B, Site::Gb};
    case PixelFormatClass::BayerRG:
      return {Site::R, Site::Gr, Site::Gb, Site::B};
    case PixelFormatClass::BayerGB:
      return {Site::Gb, Site::B, Site::R, Site::Gr};
    default:
      return {Site::B, Site::Gb, Site::Gr, Site::R};
  }
}

// The input's samples: a byte or a 16-bit word each, the pattern anchored at the image's
// own first pixel.
template <PixelFormatId in>
struct Mosaic {
  using T = ComponentElement<FormatTraits<in>::ComponentStorageBits>;
  static constexpr std::array<Site, 4> sites = SitesOf(KnownRow(in).cls);
  static constexpr int32_t max = int32_t(FormatTraits<in>::ComponentMaxValue);

  static Site SiteAt(uint64_t x, uint64_t y) { return sites[(x & 1) | ((y & 1) << 1)]; }
  static int32_t At(const uint8_t* row, uint64_t x) {
    T v;
    std::memcpy(&v, row + x * sizeof(T), sizeof(T));
    return int32_t(v);
  }
};

// One output pixel of the colour layout of out.
template <PixelFormatId out>
struct ColourPixel {
  using Row = detail::RowTraits<out>;
  static constexpr unsigned bytes = FormatTraits<out>::BytesPerPixel;

  static void Put(uint8_t* p, uint32_t r, uint32_t g, uint32_t b) {
    if constexpr (Row::Class == PixelFormatClass::RGB10p32) {
      // Each field masked; bits 30 and 31 written as 0.
      const uint32_t word = (r & 0x3FFu) | (g & 0x3FFu) << 10 | (b & 0x3FFu) << 20;
      std::memcpy(p, &word, 4);
    } else {
      using E = ComponentElement<Row::ComponentStorageBits>;
      constexpr bool bgr =
          Row::Class == PixelFormatClass::BGR || Row::Class == PixelFormatClass::BGRa;
      const E pixel[4] = {E(bgr ? b : r), E(g), E(bgr ? r : b), E(Row::ComponentMaxValue)};
      std::memcpy(p, pixel, Row::PixelComponents * sizeof(E));
    }
  }
};

// One output pixel of a mono layout: the value as its element.
template <PixelFormatId out>
struct MonoPixel {
  using E = ComponentElement<FormatTraits<out>::ComponentStorageBits>;
  static void Put(uint8_t* p, uint32_t v) {
    const E e = E(v);
    std::memcpy(p, &e, sizeof(E));
  }
};

// A 2x2 cell: one R, one B and two G samples whatever the pattern; g is the greens' sum.
struct Cell {
  uint32_t r = 0, g = 0, b = 0;
};

// The cell of columns x0 and x0 + 1 of rows y0 and y0 + 1, given the two rows.
template <PixelFormatId in>
Cell CellAt(const uint8_t* const rows[2], uint64_t x0, uint64_t y0) {
  Cell cell;
  for (uint64_t dy = 0; dy < 2; ++dy)
    for (uint64_t x = x0; x <= x0 + 1; ++x) {
      const uint32_t v = uint32_t(Mosaic<in>::At(rows[dy], x));
      switch (Mosaic<in>::SiteAt(x, y0 + dy)) {
        case Site::R: cell.r = v; break;
        case Site::B: cell.b = v; break;
        default: cell.g += v; break;
      }
    }
  return cell;
}

// Border copies through the output's own size, whole pixels.
void CopyRow(IfcImage& out, uint64_t to, uint64_t from) {
  std::memmove(out.PixelPointer(0, to), out.PixelPointer(0, from),
               out.Width() * out.BytesPerPixel());
}

void CopyColumn(IfcImage& out, uint64_t to, uint64_t from) {
  const uint64_t bytes = out.BytesPerPixel();
  for (uint64_t y = 0; y < out.Height(); ++y)
    std::memmove(out.PixelPointer(to, y), out.PixelPointer(from, y), bytes);
}

void ReplicateBorder(IfcImage& out) {
  const uint64_t w = out.Width(), h = out.Height();
  if (h >= 2) {
    CopyRow(out, h - 1, h - 2);
    CopyRow(out, 0, 1);
  }
  if (w >= 2) {
    CopyColumn(out, 0, 1);
    CopyColumn(out, w - 1, w - 2);
  }
}

// Sizes where no step computes a pixel: each pixel takes its own sample in every channel.
template <PixelFormatId in, class Put>
void OwnSamples(const IfcImage& input, IfcImage& output, Put put) {
  using M = Mosaic<in>;
  for (uint64_t y = 0; y < input.Height(); ++y) {
    const uint8_t* row = input.PixelPointer(0, y);
    uint8_t* o = output.PixelPointer(0, y);
    for (uint64_t x = 0; x < input.Width(); ++x)
      put(o + x * output.BytesPerPixel(), uint32_t(M::At(row, x)));
  }
}

// ---- 3x3 ----

// Pixel x of a row from the rows above (a), at (c) and below (b).
template <PixelFormatId in, PixelFormatId out>
inline void Pixel3x3(Site site, const uint8_t* a, const uint8_t* c, const uint8_t* b, uint64_t x,
                     uint8_t* o) {
  using M = Mosaic<in>;
  const uint32_t v = uint32_t(M::At(c, x));
  const uint32_t left = uint32_t(M::At(c, x - 1)), right = uint32_t(M::At(c, x + 1));
  const uint32_t up = uint32_t(M::At(a, x)), down = uint32_t(M::At(b, x));
  const uint32_t horz2 = (left + right) >> 1, vert2 = (up + down) >> 1;
  switch (site) {
    case Site::R:
    case Site::B: {
      const uint32_t cross4 = (left + right + up + down) >> 2;
      const uint32_t diag4 = (uint32_t(M::At(a, x - 1)) + uint32_t(M::At(a, x + 1)) +
                              uint32_t(M::At(b, x - 1)) + uint32_t(M::At(b, x + 1))) >>
                             2;
      if (site == Site::R)
        ColourPixel<out>::Put(o, v, cross4, diag4);
      else
        ColourPixel<out>::Put(o, diag4, cross4, v);
      break;
    }
    case Site::Gr:
      ColourPixel<out>::Put(o, horz2, v, vert2);
      break;
    case Site::Gb:
      ColourPixel<out>::Put(o, vert2, v, horz2);
      break;
  }
}

// The shared row kernel of an output layout.
template <PixelFormatId out>
constexpr simd::RowKind RowKindOf() {
  using Row = detail::RowTraits<out>;
  if constexpr (Row::Class == PixelFormatClass::RGB10p32) return simd::RowKind::P32;
  else if constexpr (Row::ComponentStorageBits == 8)
    return Row::PixelComponents == 3 ? simd::RowKind::Bytes3 : simd::RowKind::Bytes4;
  else return Row::PixelComponents == 3 ? simd::RowKind::Words3 : simd::RowKind::Words4;
}

// How the row kernels see output row y of a pair: the parity of its green columns,
// whether its own colour must be written last, and the alpha of the layout.
template <PixelFormatId in, PixelFormatId out>
struct RowPhase {
  uint32_t greenParity;
  bool swapped;
  uint32_t alpha = uint32_t(detail::RowTraits<out>::ComponentMaxValue);

  explicit RowPhase(uint64_t y) {
    using Row = detail::RowTraits<out>;
    constexpr bool bgr = Row::Class == PixelFormatClass::BGR || Row::Class == PixelFormatClass::BGRa;
    const Site even = Mosaic<in>::SiteAt(0, y), odd = Mosaic<in>::SiteAt(1, y);
    greenParity = even == Site::Gr || even == Site::Gb ? 0 : 1;
    swapped = bgr != (even == Site::B || odd == Site::B);
  }
};

// The row pointers of a frame and the row kernels of its two row phases, found once.
// The library's own images are walked by their row distance, others through the image
// interface row by row.
template <PixelFormatId in, PixelFormatId out>
class RowRunner {
 public:
  struct RowOf {
    uint32_t greenParity;
    uint32_t alpha;
    simd::Row3x3Fn row;
  };

  RowRunner(const IfcImage& input, IfcImage& output, SimdLevel level)
      : input(input), output(output), inStride(StrideOf<in>(input)), outStride(StrideOf<out>(output)) {
    for (uint64_t y = 0; y < 2; ++y) {
      const RowPhase<in, out> phase(y);
      phases[y] = {phase.greenParity, phase.alpha, simd::Row3x3(level, RowKindOf<out>(), phase.swapped)};
    }
    inFirst = input.PixelPointer(0, 0);
    outFirst = output.PixelPointer(0, 0);
  }

  const uint8_t* In(uint64_t y) const {
    return inStride ? inFirst + ptrdiff_t(y) * inStride : input.PixelPointer(0, y);
  }
  uint8_t* Out(uint64_t y) const {
    return outStride ? outFirst + ptrdiff_t(y) * outStride : output.PixelPointer(0, y);
  }
  const RowOf& Phase(uint64_t y) const { return phases[y & 1]; }

 private:
  // The distance between rows of the library's own images on its own buffers, whose rows
  // lie a fixed distance apart; 0 for other images.
  template <PixelFormatId fmt>
  static ptrdiff_t StrideOf(const IfcImage& image) {
    if (typeid(image) != typeid(TImage<fmt>) || image.Height() < 2) return 0;
    const auto buffer = image.Buffer();
    if (!buffer) return 0;
    const std::type_info& kind = typeid(*buffer);
    if (kind != typeid(buffer::TVectorImageBuffer<fmt>) && kind != typeid(buffer::TRawImageBuffer<fmt>) &&
        kind != typeid(buffer::TPooledImageBuffer<fmt>))
      return 0;
    return image.PixelPointer(0, 1) - image.PixelPointer(0, 0);
  }

  const IfcImage& input;
  IfcImage& output;
  ptrdiff_t inStride, outStride;
  const uint8_t* inFirst;
  uint8_t* outFirst;
  RowOf phases[2];
};

// Output row y, pixels x0 to x1, by the 3x3 formulas, through the row kernels of the
// library's vector level.
template <PixelFormatId in, PixelFormatId out>
void Row3x3(const IfcImage& input, IfcImage& output, uint64_t y, uint64_t x0, uint64_t x1) {
  static const SimdLevel level = ActiveSimdLevel();
  const RowPhase<in, out> phase(y);
  simd::Row3x3Args args;
  args.above = input.PixelPointer(0, y - 1);
  args.centre = input.PixelPointer(0, y);
  args.below = input.PixelPointer(0, y + 1);
  args.out = output.PixelPointer(0, y);
  args.x0 = x0;
  args.x1 = x1;
  args.width = input.Width();
  args.greenParity = phase.greenParity;
  args.alpha = phase.alpha;
  simd::Row3x3(level, RowKindOf<out>(), phase.swapped)(args);
}

// Output column x, rows 1 to H - 2, by the 3x3 formulas.
template <PixelFormatId in, PixelFormatId out>
void Column3x3(const IfcImage& input, IfcImage& output, uint64_t x) {
  for (uint64_t y = 1; y + 1 < input.Height(); ++y)
    Pixel3x3<in, out>(Mosaic<in>::SiteAt(x, y), input.PixelPointer(0, y - 1),
                      input.PixelPointer(0, y), input.PixelPointer(0, y + 1), x,
                      output.PixelPointer(x, y));
}

template <PixelFormatId in, PixelFormatId out>
void Demosaic3x3Frame(const IfcImage& input, IfcImage& output) {
  const uint64_t w = input.Width(), h = input.Height();
  if (h <= 1 || (h == 2 && w == 1) || (h >= 3 && w < 3)) {
    OwnSamples<in>(input, output,
                   [](uint8_t* p, uint32_t v) { ColourPixel<out>::Put(p, v, v, v); });
    return;
  }
  if (h == 2) {
    // Each pixel from the 2x2 cell to its left: one R, one B, two G whatever the pattern.
    const uint8_t* rows[2] = {input.PixelPointer(0, 0), input.PixelPointer(0, 1)};
    uint8_t* o = output.PixelPointer(0, 0);
    for (uint64_t x = 1; x < w; ++x) {
      const Cell cell = CellAt<in>(rows, x - 1, 0);
      ColourPixel<out>::Put(o + x * ColourPixel<out>::bytes, cell.r, cell.g >> 1, cell.b);
    }
  } else {
    // The border columns copied while the row is at hand; copying the rows afterwards
    // gives what ReplicateBorder gives.
    static const SimdLevel level = ActiveSimdLevel();
    constexpr uint64_t bytes = ColourPixel<out>::bytes;
    const RowRunner<in, out> rows(input, output, level);
    // The bits set in the 16-bit rows: the first two read here, each next one reported by
    // the row above it.
    const auto bitsOf = [&](uint64_t y) {
      return sizeof(typename Mosaic<in>::T) == 2 ? simd::SampleBits16(rows.In(y), w) : 0xFFFFu;
    };
    uint32_t bitsAbove = bitsOf(0), bitsCentre = bitsOf(1), bitsBelow = 0xFFFF;
    simd::Row3x3Args args;
    args.belowBits = &bitsBelow;
    args.above = rows.In(0);
    args.centre = rows.In(1);
    args.x0 = 1;
    args.x1 = w - 2;
    args.width = w;
    args.stream = w * h * bytes >= simd::kRowStreamBytes;
    for (uint64_t y = 1; y + 1 < h; ++y) {
      const auto& phase = rows.Phase(y);
      args.below = rows.In(y + 1);
      args.out = rows.Out(y);
      args.greenParity = phase.greenParity;
      args.alpha = phase.alpha;
      args.sampleBits = bitsAbove | bitsCentre;
      bitsBelow = 0xFFFF;
      phase.row(args);
      std::memcpy(args.out, args.out + bytes, bytes);
      std::memcpy(args.out + (w - 1) * bytes, args.out + (w - 2) * bytes, bytes);
      args.above = args.centre;
      args.centre = args.below;
      bitsAbove = bitsCentre;
      bitsCentre = bitsBelow;
    }
    CopyRow(output, h - 1, h - 2);
    CopyRow(output, 0, 1);
    return;
  }
  ReplicateBorder(output);
}

// ---- 5x5 ----

// Output row y, pixels 2 to W - 3, by the 5x5 filters, through the row kernels of the
// library's vector level.
template <PixelFormatId in, PixelFormatId out>
void Row5x5(const uint8_t* const* rows, uint8_t* o, uint64_t w, uint64_t y) {
  static const SimdLevel level = ActiveSimdLevel();
  const RowPhase<in, out> phase(y);
  simd::Row5x5Args args;
  for (int k = 0; k < 5; ++k) args.rows[k] = rows[k];
  args.out = o;
  args.x0 = 2;
  args.x1 = w - 3;
  args.greenParity = phase.greenParity;
  args.alpha = phase.alpha;
  args.max = Mosaic<in>::max;
  simd::Row5x5(level, RowKindOf<out>(), phase.swapped)(args);
}

template <PixelFormatId in, PixelFormatId out>
void Demosaic5x5Frame(const IfcImage& input, IfcImage& output) {
  const uint64_t w = input.Width(), h = input.Height();
  if (h < 5) return Demosaic3x3Frame<in, out>(input, output);
  if (w < 3) {
    OwnSamples<in>(input, output,
                   [](uint8_t* p, uint32_t v) { ColourPixel<out>::Put(p, v, v, v); });
    return;
  }
  if (w < 5) {
    Row3x3<in, out>(input, output, 1, 1, w - 2);
    Row3x3<in, out>(input, output, h - 2, 1, w - 2);
    Column3x3<in, out>(input, output, 1);
    Column3x3<in, out>(input, output, w - 2);
    ReplicateBorder(output);
    return;
  }
  // Each row fetched once; the 3x3 columns 1 and W - 2 and the copied border columns done
  // while the rows are at hand. Copying the rows last gives what ReplicateBorder gives.
  const uint64_t bytes = output.BytesPerPixel();
  const auto borderColumns = [&](uint8_t* o) {
    std::memmove(o, o + bytes, bytes);
    std::memmove(o + (w - 1) * bytes, o + (w - 2) * bytes, bytes);
  };
  const uint8_t* rows[5];
  for (int k = 1; k < 5; ++k) rows[k] = input.PixelPointer(0, uint64_t(k - 1));
  for (uint64_t y = 2; y + 2 < h; ++y) {
    for (int k = 0; k < 4; ++k) rows[k] = rows[k + 1];
    rows[4] = input.PixelPointer(0, y + 2);
    uint8_t* o = output.PixelPointer(0, y);
    Row5x5<in, out>(rows, o, w, y);
    for (const uint64_t x : {uint64_t(1), w - 2})
      Pixel3x3<in, out>(Mosaic<in>::SiteAt(x, y), rows[1], rows[2], rows[3], x, o + x * bytes);
    borderColumns(o);
  }
  for (const uint64_t y : {uint64_t(1), h - 2}) {
    Row3x3<in, out>(input, output, y, 1, w - 2);
    borderColumns(output.PixelPointer(0, y));
  }
  CopyRow(output, h - 1, h - 2);
  CopyRow(output, 0, 1);
}

// ---- 2x2 mono ----

// The weights of a cell by the sites it holds: 299 for red, 293 for each green, 114 for
// blue; they add up to 999.
constexpr int32_t WeightOf(Site site) {
  return site == Site::R ? 299 : site == Site::B ? 114 : 293;
}

// Output row y of the 2x2 luminance, pixels 0 to W - 2: the row's two cell arrangements
// settled once, then the vector kernel of the level, then the plain loop for the rest.
template <PixelFormatId in, PixelFormatId out>
void LumaRow2x2(SimdLevel level, simd::Mono2x2Row& row, uint64_t y) {
  using M = Mosaic<in>;
  for (int k = 0; k < 4; ++k) {
    const uint64_t dx = uint64_t(k & 1), dy = uint64_t(k >> 1);
    row.even[k] = WeightOf(M::SiteAt(dx, y + dy));
    row.odd[k] = WeightOf(M::SiteAt(dx + 1, y + dy));
  }
  uint64_t x = 0;
  if (level >= SimdLevel::Avx2)
    x = sizeof(typename M::T) == 1 ? simd::Mono2x2Row8_Avx2(row) : simd::Mono2x2Row16_Avx2(row);
  using E = typename MonoPixel<out>::E;
  for (; x < row.count; ++x) {
    const int32_t* w = x & 1 ? row.odd : row.even;
    const uint32_t sum = uint32_t(w[0] * M::At(row.top, x) + w[1] * M::At(row.top, x + 1) +
                                  w[2] * M::At(row.bottom, x) + w[3] * M::At(row.bottom, x + 1));
    MonoPixel<out>::Put(row.out + x * sizeof(E), std::min(simd::DivideBy999(sum), row.max));
  }
}

template <PixelFormatId in, PixelFormatId out>
void Mono2x2Frame(const IfcImage& input, IfcImage& output) {
  using M = Mosaic<in>;
  const uint64_t w = input.Width(), h = input.Height();
  if (w < 2 || h < 2) {
    OwnSamples<in>(input, output, [](uint8_t* p, uint32_t v) { MonoPixel<out>::Put(p, v); });
    return;
  }
  static const SimdLevel level = ActiveSimdLevel();
  const uint64_t bytes = output.BytesPerPixel();
  simd::Mono2x2Row row{};
  row.count = w - 1;
  row.max = uint32_t(M::max);
  row.bottom = input.PixelPointer(0, 0);
  for (uint64_t y = 0; y + 1 < h; ++y) {
    row.top = row.bottom;
    row.bottom = input.PixelPointer(0, y + 1);
    row.out = output.PixelPointer(0, y);
    LumaRow2x2<in, out>(level, row, y);
    // The last column copies its neighbour while the row is at hand.
    std::memcpy(row.out + (w - 1) * bytes, row.out + (w - 2) * bytes, bytes);
  }
  CopyRow(output, h - 1, h - 2);
}

template <class Module, class Pairs, class RuleOf>
std::unique_ptr<IfcConversionProcessingModule> MakePairModule(PixelFormatId in, PixelFormatId out,
                                                              RuleOf ruleOf) {
  const FrameRule rule = VisitFormatPair<kImageFormats, kImageFormats, Pairs>(
      in, out, ruleOf, [](PixelFormatId, PixelFormatId) -> FrameRule { return nullptr; });
  return std::make_unique<Module>(in, out, rule);
}

[[noreturn]] void ThrowUnsupportedPair(const char* factory, int line, PixelFormatId in) {
  throw pxcore::internal::MakeDefaultException(
      pxcore::internal::ImgStatusCode::InvalidParameterZorpu,
      pxcore::internal::Location(factory, line),
      "Unsupported formatId: " + pxcore::internal::FormatIdText(in));
}

bool IsUnpackedBayer(PixelFormatId format) {
  return PixelFormatInfo_Type(format) == PixelFormatType::Bayer &&
         !PixelFormatInfo_IsPacked(format);
}
}  // namespace

void BayerPairModule::Process(const IfcImage& input, IfcImage& output) {
  if (!rule) return;  // not implemented: the output keeps what it holds
  if (input.PixelFormat() != in || output.PixelFormat() != out || input.Width() != output.Width() ||
      input.Height() != output.Height())
    pxcore::internal::Ensure(false, std::string("img::processing::") + implName + "<" +
                                        pxcore::internal::FormatIdText(in) + "," +
                                        pxcore::internal::FormatIdText(out) + ">::Process()@" +
                                        std::to_string(kLineImages));
  rule(input, output);
}

ImageFormat BayerPairModule::OutputImageFormat(const ImageFormat& input) const {
  return ImageFormat(input.GetPosition(), input.GetSize(), rule ? out : 0);
}

bool BayerPairModule::IsInputFormatSupported(PixelFormatId format) const {
  return rule && format == in;
}

std::unique_ptr<IfcConversionProcessingModule> TBayerToColor3x3Simple::Make(PixelFormatId in,
                                                                            PixelFormatId out) {
  return MakePairModule<TBayerToColor3x3Simple, Bayer2ColorImplementedPairs>(
      in, out, [](auto i, auto o) -> FrameRule {
        return &Demosaic3x3Frame<decltype(i)::value, decltype(o)::value>;
      });
}

std::unique_ptr<IfcConversionProcessingModule> TBayerToColor5x5Simple::Make(PixelFormatId in,
                                                                            PixelFormatId out) {
  return MakePairModule<TBayerToColor5x5Simple, Bayer2ColorImplementedPairs>(
      in, out, [](auto i, auto o) -> FrameRule {
        return &Demosaic5x5Frame<decltype(i)::value, decltype(o)::value>;
      });
}

std::unique_ptr<IfcConversionProcessingModule> TBayerToMono2x2Simple::Make(PixelFormatId in,
                                                                           PixelFormatId out) {
  return MakePairModule<TBayerToMono2x2Simple, Bayer2MonoImplementedPairs>(
      in, out, [](auto i, auto o) -> FrameRule {
        return &Mono2x2Frame<decltype(i)::value, decltype(o)::value>;
      });
}

template <class Family>
std::unique_ptr<IfcConversionProcessingModule> MakeFormatClass_Bayer2Color(PixelFormatId in,
                                                                           PixelFormatId out) {
  if (!Bayer2ColorPairs::Supports(in, out))
    ThrowUnsupportedPair("img::MakeFormatClass_Bayer2Color()@", kLineBayer2Color, in);
  return Family::Make(in, out);
}
template std::unique_ptr<IfcConversionProcessingModule>
    MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(PixelFormatId, PixelFormatId);
template std::unique_ptr<IfcConversionProcessingModule>
    MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(PixelFormatId, PixelFormatId);

std::unique_ptr<IfcConversionProcessingModule> MakeFormatClass_Bayer2Mono(PixelFormatId in,
                                                                          PixelFormatId out) {
  if (!Bayer2MonoPairs::Supports(in, out))
    ThrowUnsupportedPair("img::MakeFormatClass_Bayer2Mono()@", kLineBayer2Mono, in);
  return TBayerToMono2x2Simple::Make(in, out);
}

template <class Family>
bool BayerToColorWrapper<Family>::IsInputFormatSupported(PixelFormatId format) const {
  return IsUnpackedBayer(format);
}
template class BayerToColorWrapper<TBayerToColor3x3Simple>;
template class BayerToColorWrapper<TBayerToColor5x5Simple>;

ImageFormat BayerColorFormat(const ImageFormat& input, PixelFormatClass cls) {
  const auto inputClass = static_cast<int32_t>(PixelFormatInfo_Class(input.pixelFormat));
  const uint32_t bits = PixelFormatInfo_ComponentSignificantBits(input.pixelFormat);
  return ImageFormat(input.GetPosition(), input.GetSize(),
                     inputClass >= 1 && inputClass <= 4 ? PixelFormatInfo_FromClass(cls, bits) : 0);
}

ImageFormat BayerToMono2x2Simple::OutputImageFormat(const ImageFormat& input) const {
  const auto inputClass = static_cast<int32_t>(PixelFormatInfo_Class(input.pixelFormat));
  const uint32_t bits = PixelFormatInfo_ComponentSignificantBits(input.pixelFormat);
  return ImageFormat(input.GetPosition(), input.GetSize(),
                     inputClass >= 1 && inputClass <= 4
                         ? PixelFormatInfo_FromClass(PixelFormatClass::Mono, bits)
                         : pf::Mono8);
}

bool BayerToMono2x2Simple::IsInputFormatSupported(PixelFormatId format) const {
  return IsUnpackedBayer(format);
}

}  // namespace img::processing
