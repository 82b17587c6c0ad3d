#include "processing/unpack_packed.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/status.h"
#include "processing/ensure.h"
#include "processing/image_layout.h"
#include "processing/raw2raw.h"
#include "processing/simd/simd_level.h"
#include "processing/unpack_kernels.h"

namespace img::processing {

namespace {
static_assert(SupportedPairCount<kRawFormats, kRawFormats, UnpackPairs>() == 5);

using pxcore::internal::FormatIdText;
using pxcore::internal::ImgStatusCode;

// Names and location numbers of the five forms, as failure texts show them.
struct FormTexts {
  const char* implName;
  const char* member;
  int checkLine;    // the refusals of images this form cannot serve
  int corruptLine;  // a byte count that ends inside a group; 0: the form cannot tell
  const char* corruptText;
};

const FormTexts& TextsOf(PackedLayout layout) {
  static const FormTexts pfnc10{"TUnpackPacked_Impl_10Bit", "ProcessRaw", 139, 148,
                                "Corrupted input image for 10p format."};
  static const FormTexts pfnc12{"TUnpackPacked_Impl_12Bit", "ProcessRaw", 215, 224,
                                "Corrupted input image for 12p format."};
  static const FormTexts pfnc10p32{"TUnpackPacked_Impl_10p32Bit", "ProcessRaw", 72, 81,
                                   "Corrupted input image for 10p32 format."};
  static const FormTexts mipi10{"TUnpackPacked_Impl_Mipi_10Bit", "Process", 44, 0, ""};
  static const FormTexts mipi12{"TUnpackPacked_Impl_Mipi_12Bit", "Process", 46, 0, ""};
  switch (layout) {
    case PackedLayout::Pfnc10:
      return pfnc10;
    case PackedLayout::Pfnc12:
      return pfnc12;
    case PackedLayout::Pfnc10p32:
      return pfnc10p32;
    case PackedLayout::Mipi10:
      return mipi10;
    default:
      return mipi12;
  }
}

// What one call reads and writes: full groups, then a tail of words from tailBytes.
struct Plan {
  uint64_t groups = 0;
  uint64_t tailBytes = 0;
  uint64_t tailWords = 0;
  uint64_t bytesRead = 0;
  uint64_t words = 0;
  bool corrupt = false;  // the bytes end one byte into a group
};

struct Geometry {
  unsigned groupBytes;
  unsigned groupWords;
};

constexpr Geometry GeometryOf(PackedLayout layout) {
  switch (layout) {
    case PackedLayout::Pfnc10:
    case PackedLayout::Mipi10:
      return {5, 4};
    case PackedLayout::Pfnc10p32:
      return {4, 3};
    default:
      return {3, 2};
  }
}

Plan PlanOf(PackedLayout layout, const IfcImage& input) {
  const Geometry g = GeometryOf(layout);
  Plan p;
  if (layout == PackedLayout::Mipi10 || layout == PackedLayout::Mipi12) {
    // The pixel count rules; an incomplete last group holds its high bytes and then the
    // byte of their low bits, the whole bytes its bits need.
    const uint64_t pixels = input.Width() * input.Height();
    p.groups = pixels / g.groupWords;
    p.tailWords = pixels % g.groupWords;
    p.tailBytes = p.tailWords ? p.tailWords + 1 : 0;
  } else {
    // The byte count rules: every byte after the full groups but the first gives a word.
    const uint64_t n = input.ByteCount();
    p.groups = n / g.groupBytes;
    const uint64_t rest = n % g.groupBytes;
    p.corrupt = layout == PackedLayout::Pfnc10p32 ? rest != 0 : rest == 1;
    if (!p.corrupt && rest > 1) {
      p.tailBytes = rest;
      p.tailWords = rest - 1;
    }
  }
  p.bytesRead = p.groups * g.groupBytes + p.tailBytes;
  p.words = p.groups * g.groupWords + p.tailWords;
  return p;
}

// n bytes (n <= 8) as the low bytes of a word, the rest zero.
inline uint64_t LoadBytes(const uint8_t* p, uint64_t n) {
  uint64_t x = 0;
  std::memcpy(&x, p, n);
  return x;
}

inline void StoreWords(uint8_t* d, uint64_t packedWords, uint64_t count) {
  std::memcpy(d, &packedWords, count * 2);
}

// Consecutive little-endian bit fields of the given width, one per 16-bit word.
template <unsigned bits>
struct SpreadFields {
  uint64_t operator()(uint64_t x) const {
    constexpr uint64_t mask = (uint64_t{1} << bits) - 1;
    return (x & mask) | ((x << (16 - bits)) & (mask << 16)) |
           ((x << (32 - 2 * bits)) & (mask << 32)) | ((x << (48 - 3 * bits)) & (mask << 48));
  }
};

// MIPI 10: bytes 0-3 hold bits 2-9 of pixels 0-3, byte 4 their low bit pairs.
struct DecodeMipi10 {
  uint64_t operator()(uint64_t x) const {
    const uint64_t high = ((x & 0xFF) | ((x << 8) & 0xFF0000) | ((x << 16) & 0xFF00000000) |
                           ((x << 24) & 0xFF000000000000))
                          << 2;
    const uint64_t low = (x >> 32) & 0xFF;
    return high | (low & 3) | ((low << 14) & 0x30000) | ((low << 28) & 0x300000000) |
           ((low << 42) & 0x3000000000000);
  }
};

// MIPI 12: bytes 0-1 hold bits 4-11 of pixels 0-1, byte 2 their low nibbles; two groups
// of 3 bytes per call.
struct DecodeMipi12 {
  static uint64_t Group(uint64_t x) {
    return (((x & 0xFF) << 4) | ((x >> 16) & 0xF)) |
           (((((x >> 8) & 0xFF) << 4) | ((x >> 20) & 0xF)) << 16);
  }
  uint64_t operator()(uint64_t x) const { return Group(x) | (Group(x >> 24) << 32); }
};

// Blocks of blockBytes into blockWords: 8-byte loads while they stay inside the bytes
// available, then loads of exactly one block.
template <unsigned blockBytes, unsigned blockWords, class Decode>
void UnpackBlocks(const uint8_t* __restrict s, uint64_t blocks, uint64_t available,
                  uint8_t* __restrict d, Decode decode) {
  const uint64_t wide = available >= 8 ? std::min(blocks, (available - 8) / blockBytes + 1) : 0;
  uint64_t b = 0;
  for (; b < wide; ++b)
    StoreWords(d + b * blockWords * 2, decode(LoadBytes(s + b * blockBytes, 8)), blockWords);
  for (; b < blocks; ++b)
    StoreWords(d + b * blockWords * 2, decode(LoadBytes(s + b * blockBytes, blockBytes)),
               blockWords);
}

// 10p32: one 32-bit word into three; bits 30 and 31 are dropped. Two pixels a step.
void Unpack10p32(const uint8_t* __restrict s, uint64_t pixels, uint8_t* __restrict d) {
  uint64_t i = 0;
  for (; i + 2 <= pixels; i += 2) {
    const uint64_t x = LoadBytes(s + 4 * i, 8);
    const uint64_t hi = x >> 32;
    StoreWords(d + 6 * i, SpreadFields<10>{}(x)&0xFFFFFFFFFFFF, 3);
    StoreWords(d + 6 * i + 6, SpreadFields<10>{}(hi), 3);
  }
  if (i < pixels) StoreWords(d + 6 * i, SpreadFields<10>{}(LoadBytes(s + 4 * i, 4)), 3);
}

// Groups of 3 bytes into 2 words, two groups at a time.
template <class Decode>
void UnpackGroupsOf3(const uint8_t* s, uint64_t groups, uint64_t available, uint8_t* d,
                     Decode decode) {
  UnpackBlocks<6, 4>(s, groups / 2, available, d, decode);
  if (groups % 2) StoreWords(d + (groups - 1) * 4, decode(LoadBytes(s + (groups - 1) * 3, 3)), 2);
}

// Outputs from this size on are stored past the caches: such stores need no read of the
// lines they fill first, which a cached store of a whole frame pays for with a third more
// time than memcpy of the frame takes.
constexpr uint64_t kStreamedUnpackBytes = uint64_t(8) << 20;

// The groups the plain loop does first, so that the vector kernels' output starts on a cache
// line, and whether they then store past the caches: for large outputs whose line starts fall
// on group starts; otherwise none, and nothing streams.
struct StreamPlan {
  uint64_t groups = 0;
  bool stream = false;
};

StreamPlan PlanStream(const uint8_t* d, uint64_t outBytes, uint64_t groupOutBytes, uint64_t groups) {
  if (outBytes < kStreamedUnpackBytes || !Ssse3Allowed()) return {};
  const uint64_t toLine = (64 - reinterpret_cast<uintptr_t>(d) % 64) % 64;
  if (toLine % groupOutBytes != 0 || toLine / groupOutBytes > groups) return {};
  return {toLine / groupOutBytes, true};
}

void Unpack(PackedLayout layout, const Plan& p, const uint8_t* s, uint8_t* d) {
  const uint8_t* tail = s + (p.bytesRead - p.tailBytes);
  uint8_t* tailOut = d + (p.words - p.tailWords) * 2;
  switch (layout) {
    case PackedLayout::Pfnc10: {
      const StreamPlan head = PlanStream(d, 2 * p.words, 8, p.groups);
      UnpackBlocks<5, 4>(s, head.groups, p.bytesRead, d, SpreadFields<10>{});
      const uint64_t done =
          head.groups + UnpackPfncVector(10, ActiveSimdLevel(), s + 5 * head.groups, p.groups - head.groups,
                                         p.bytesRead - 5 * head.groups, d + 8 * head.groups, head.stream);
      UnpackBlocks<5, 4>(s + 5 * done, p.groups - done, p.bytesRead - 5 * done, d + 8 * done,
                         SpreadFields<10>{});
      if (p.tailWords)
        StoreWords(tailOut, SpreadFields<10>{}(LoadBytes(tail, p.tailBytes)), p.tailWords);
      break;
    }
    case PackedLayout::Pfnc12: {
      const StreamPlan head = PlanStream(d, 2 * p.words, 4, p.groups);
      UnpackGroupsOf3(s, head.groups, p.bytesRead, d, SpreadFields<12>{});
      const uint64_t done =
          head.groups + UnpackPfncVector(12, ActiveSimdLevel(), s + 3 * head.groups, p.groups - head.groups,
                                         p.bytesRead - 3 * head.groups, d + 4 * head.groups, head.stream);
      UnpackGroupsOf3(s + 3 * done, p.groups - done, p.bytesRead - 3 * done, d + 4 * done,
                      SpreadFields<12>{});
      if (p.tailWords)
        StoreWords(tailOut, SpreadFields<12>{}(LoadBytes(tail, p.tailBytes)), p.tailWords);
      break;
    }
    case PackedLayout::Pfnc10p32: {
      const uint64_t done = Ssse3Allowed() ? Unpack10p32Ssse3(s, p.groups, d) : 0;
      Unpack10p32(s + 4 * done, p.groups - done, d + 6 * done);
      break;
    }
    case PackedLayout::Mipi10:
      UnpackBlocks<5, 4>(s, p.groups, p.bytesRead, d, DecodeMipi10{});
      if (p.tailWords) {
        // k high bytes and their low-bit byte: placed as a full group would hold them.
        const uint64_t k = p.tailWords;
        StoreWords(tailOut, DecodeMipi10{}(LoadBytes(tail, k) | uint64_t{tail[k]} << 32), k);
      }
      break;
    case PackedLayout::Mipi12:
      UnpackGroupsOf3(s, p.groups, p.bytesRead, d, DecodeMipi12{});
      if (p.tailWords)
        StoreWords(tailOut, DecodeMipi12::Group(uint64_t{tail[0]} | uint64_t{tail[1]} << 16), 1);
      break;
    case PackedLayout::None:
      break;
  }
}

}  // namespace

PfncUnpackFn PfncUnpackKernel(unsigned bits, SimdLevel level) {
  static const bool vbmi = __builtin_cpu_supports("avx512vbmi");
  const bool ten = bits == 10;
  if (level >= SimdLevel::Avx512 && vbmi) return ten ? UnpackPfnc10Avx512 : UnpackPfnc12Avx512;
  if (level >= SimdLevel::Avx2) return ten ? UnpackPfnc10Avx2 : UnpackPfnc12Avx2;
  if (level >= SimdLevel::Ssse3) return ten ? UnpackPfnc10Ssse3 : UnpackPfnc12Ssse3;
  return nullptr;
}

uint64_t UnpackPfncVector(unsigned bits, SimdLevel level, const uint8_t* s, uint64_t groups, uint64_t available,
                          uint8_t* d, bool stream) {
  // Bytes and words of a group: 5 and 4 (10p), 3 and 2 (12p).
  const uint64_t groupBytes = bits == 10 ? 5 : 3, groupWords = bits == 10 ? 4 : 2;
  uint64_t done = 0;
  PfncUnpackFn last = nullptr;
  for (SimdLevel at : {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Ssse3}) {
    const PfncUnpackFn kernel = at <= level ? PfncUnpackKernel(bits, at) : nullptr;
    if (kernel == nullptr || kernel == last) continue;
    done += kernel(s + groupBytes * done, groups - done, available - groupBytes * done, d + 2 * groupWords * done,
                   stream);
    last = kernel;
  }
  return done;
}

namespace {

std::string FormLocation(const FormTexts& t, PixelFormatId in, PixelFormatId out, int line) {
  return std::string("img::processing::") + t.implName + "<" + FormatIdText(in) + "," +
         FormatIdText(out) + ">::" + t.member + "()@" + std::to_string(line);
}
}  // namespace

std::unique_ptr<IfcConversionProcessingModule> TUnpackPacked::Make(PixelFormatId inputRaw,
                                                                   PixelFormatId outputRaw) {
  return std::make_unique<TUnpackPacked>(inputRaw, outputRaw);
}

void TUnpackPacked::Process(const IfcImage& input, IfcImage& output) {
  if (layout == PackedLayout::None) return;  // not implemented: the output keeps what it holds
  const FormTexts& texts = TextsOf(layout);
  const Plan plan = PlanOf(layout, input);
  if (!CoversItsBuffer(input) || !CoversItsBuffer(output) || plan.bytesRead > input.ByteCount() ||
      plan.words > output.ByteCount() / 2)
    pxcore::internal::Ensure(false, FormLocation(texts, inputRaw, outputRaw, texts.checkLine));
  if (plan.words > 0) Unpack(layout, plan, input.PixelPointer(0, 0), output.PixelPointer(0, 0));
  if (plan.corrupt)
    throw pxcore::internal::MakeProcessingException(
        ImgStatusCode::InvalidBufferZorpu,
        FormLocation(texts, inputRaw, outputRaw, texts.corruptLine), texts.corruptText);
}

ImageFormat TUnpackPacked::OutputImageFormat(const ImageFormat& input) const {
  return ImageFormat(input.GetPosition(), input.GetSize(), Implemented() ? outputRaw : 0);
}

bool TUnpackPacked::IsInputFormatSupported(PixelFormatId format) const {
  return Implemented() && format == inputRaw;
}

ImageFormat UnpackPacked::OutputImageFormat(const ImageFormat& input) const {
  const PixelFormatClass cls = PixelFormatInfo_Class(input.pixelFormat);
  const uint32_t bits = PixelFormatInfo_ComponentSignificantBits(input.pixelFormat);
  PixelFormatClass unpacked = PixelFormatClass::None;
  switch (cls) {
    case PixelFormatClass::RGB10p32:
      unpacked = PixelFormatClass::RGB;
      break;
    case PixelFormatClass::BGR10p32:
      unpacked = PixelFormatClass::BGR;
      break;
    case PixelFormatClass::BayerBGPacked:
      unpacked = PixelFormatClass::BayerBG;
      break;
    case PixelFormatClass::BayerGBPacked:
      unpacked = PixelFormatClass::BayerGB;
      break;
    case PixelFormatClass::BayerGRPacked:
      unpacked = PixelFormatClass::BayerGR;
      break;
    case PixelFormatClass::BayerRGPacked:
      unpacked = PixelFormatClass::BayerRG;
      break;
    case PixelFormatClass::MonoPacked:
      unpacked = PixelFormatClass::Mono;
      break;
    default:
      break;
  }
  return ImageFormat(
      input.GetPosition(), input.GetSize(),
      unpacked == PixelFormatClass::None ? 0 : PixelFormatInfo_FromClass(unpacked, bits));
}

bool UnpackPacked::IsInputFormatSupported(PixelFormatId format) const {
  return PixelFormatInfo_IsPacked(format);
}

std::unique_ptr<IfcConversionProcessingModule> UnpackPacked::CreateFormatModule(
    PixelFormatId inputFormat, PixelFormatId outputFormat) {
  return CreateForRawClasses(inputFormat, outputFormat,
                             MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>);
}

}  // namespace img::processing
