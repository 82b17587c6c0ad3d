#include "processing/image_converter.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "buffer/raw_buffer.h"
#include "core/status.h"

namespace img::processing {

using pxcore::internal::FormatIdText;
using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeProcessingException;

namespace {
// The failure locations are fixed numbers: they are part of the texts callers see.
constexpr const char* kConvertLocation = "img::processing::ImageConverter::Convert()@";
constexpr const char* kChainLocation = "img::processing::ImageConverter::ConvertPixelFormat()@";
constexpr const char* kFlipLocation = "img::processing::ImageConverter::FlipChannelsIfNeeded()@";
constexpr const char* kBayerLocation = "img::processing::ImageConverter::GetBayerConverter()@";
constexpr const char* kExtensionLocation =
    "img::processing::ImageConverter::GetExtensionConverter()@";
constexpr int kLineInvalidConversion = 675;
constexpr int kLinePackedOutput = 271;
constexpr int kLineChainMismatch = 293;
constexpr int kLineClassicInput = 309;
constexpr int kLineClassicOutput = 317;
constexpr int kLineWidth = 335;
constexpr int kLineHeight = 347;
constexpr int kLineFormat = 359;
constexpr int kLineSize = 371;
constexpr int kLineFlip = 467;
constexpr int kLineBayer = 545;
constexpr int kLineExtension = 590;

[[noreturn]] void Fail(ImgStatusCode status, const char* where, int line, const std::string& text) {
  throw MakeProcessingException(status, Location(where, line), text);
}

std::string Hex(PixelFormatId id) {
  std::ostringstream s;
  s << std::hex << static_cast<uint32_t>(id);
  return s.str();
}

int32_t ClassOf(PixelFormatId id) { return static_cast<int32_t>(PixelFormatInfo_Class(id)); }
uint32_t BitsOf(PixelFormatId id) { return PixelFormatInfo_ComponentSignificantBits(id); }
bool IsBayer(PixelFormatId id) { return PixelFormatInfo_Type(id) == PixelFormatType::Bayer; }
constexpr int32_t kMono = int32_t(PixelFormatClass::Mono);

// The current format at the output's depth, same class.
PixelFormatId AtDepth(PixelFormatId current, PixelFormatId output) {
  return PixelFormatInfo_FromClass(PixelFormatInfo_Class(current), BitsOf(output));
}

ImageFormat DescriptionOf(const IfcImage& image) { return image.Format(); }

// An image the fast path may address by its buffer alone: it starts at the buffer's
// first byte and has the buffer's size.
bool CoversItsBuffer(const IfcImage& image) {
  const auto buffer = image.Buffer();
  return buffer && buffer->Size() == Size{image.Width(), image.Height()} &&
         buffer->PixelFormat() == image.PixelFormat() && image.ByteCount() == buffer->ByteCount() &&
         image.Width() != 0 && image.Height() != 0 && image.PixelPointer(0, 0) == buffer->Data();
}

// Whether the image's buffer shares bytes with [data, data + bytes).
bool Overlaps(const IfcImage& image, const uint8_t* data, uint64_t bytes) {
  const auto buffer = image.Buffer();
  if (!buffer) return true;
  const auto begin = reinterpret_cast<uintptr_t>(buffer->Data());
  const auto end = begin + buffer->ByteCount();
  const auto other = reinterpret_cast<uintptr_t>(data);
  return other < end && begin < other + bytes;
}
}  // namespace

ImageConverter::ImageConverter(std::shared_ptr<buffer::IfcMultiFormatBufferPool> pool)
    : pool_(std::move(pool)), fastPath_(std::make_shared<DebayeringOptimized>()) {}

bool ImageConverter::TryFastPath(const IfcImage& input, uint8_t* output, uint64_t outputBytes,
                                 PixelFormatId outputFormat, int32_t mode) const {
  if (!CoversItsBuffer(input)) return false;
  return fastPath_->Process(input.PixelPointer(0, 0), input.Width(), input.Height(),
                            input.PixelFormat(), output, outputBytes, outputFormat, mode);
}

ImageConverter::ImagePtr ImageConverter::Convert(const ImagePtr& current,
                                                 IfcConversionProcessingModule& module,
                                                 const ImageFormat& description, int32_t mode,
                                                 const CallerMemory* memory) {
  RequireInput(module, current->PixelFormat());
  const bool direct = memory && description.GetSize() == memory->size &&
                      buffer::ByteCountOf(description.pixelFormat, memory->size) == memory->bytes &&
                      !Overlaps(*current, memory->data, memory->bytes);
  auto buffer = direct ? buffer::RawImageBuffer::CreateBuffer(description.pixelFormat, memory->data,
                                                              memory->size)
                       : pool_->CreateBuffer(description.pixelFormat, description.GetSize());
  ImagePtr result = buffer->CreateImage();
  if (!TryFastPath(*current, buffer->Data(), buffer->ByteCount(), description.pixelFormat, mode))
    module.Process(*current, *result);
  return result;
}

void ImageConverter::RequireInput(IfcConversionProcessingModule& module, PixelFormatId format) {
  if (!module.IsInputFormatSupported(format))
    Fail(ImgStatusCode::NotAvailableZorpu, kConvertLocation, kLineInvalidConversion,
         "img::ImageConverter: invalid conversion");
}

IfcConversionProcessingModule& ImageConverter::GetBayerConverter(PixelFormatId current,
                                                                 PixelFormatId output,
                                                                 int32_t mode) {
  const auto cls = PixelFormatInfo_Class(output);
  if (IsBayer(current)) {
    const bool bilinear = mode == 1;
    switch (cls) {
      case PixelFormatClass::Mono: return mono2x2_;
      case PixelFormatClass::RGB: return bilinear ? static_cast<IfcConversionProcessingModule&>(rgb3x3_) : rgb5x5_;
      case PixelFormatClass::BGR: return bilinear ? static_cast<IfcConversionProcessingModule&>(bgr3x3_) : bgr5x5_;
      case PixelFormatClass::RGBa: return bilinear ? static_cast<IfcConversionProcessingModule&>(rgba3x3_) : rgba5x5_;
      case PixelFormatClass::BGRa: return bilinear ? static_cast<IfcConversionProcessingModule&>(bgra3x3_) : bgra5x5_;
      case PixelFormatClass::RGB10p32:
        return bilinear ? static_cast<IfcConversionProcessingModule&>(rgb10p32_3x3_) : rgb10p32_5x5_;
      default: break;
    }
  }
  Fail(ImgStatusCode::Error, kBayerLocation, kLineBayer,
       "ImageConverter: No bayer converter for conversion from " + FormatIdText(current) + " to " +
           FormatIdText(output));
}

IfcConversionProcessingModule& ImageConverter::GetExtensionConverter(PixelFormatId current,
                                                                     PixelFormatId output) {
  if (ClassOf(current) == kMono) {
    switch (PixelFormatInfo_Class(output)) {
      case PixelFormatClass::RGB: return toRgb_;
      case PixelFormatClass::BGR: return toBgr_;
      case PixelFormatClass::RGBa: return toRgba_;
      case PixelFormatClass::BGRa: return toBgra_;
      default: break;
    }
  }
  Fail(ImgStatusCode::Error, kExtensionLocation, kLineExtension,
       "ImageConverter: No extension converter for conversion from " + FormatIdText(current) +
           " to " + FormatIdText(output));
}

// The chain's steps, decided from the formats alone: `apply` (module, the step's input
// and output descriptions) runs or checks each step in turn and answers the description
// the next step starts from. Every refusal of a conversion the chain cannot make comes
// from here, so it comes before any step has taken memory.
template <class Apply>
void ImageConverter::Walk(ImageFormat current, PixelFormatId outputFormat, int32_t mode,
                          Apply&& apply) {
  const auto step = [&](IfcConversionProcessingModule& module, const ImageFormat& next) {
    current = apply(module, current, next);
  };
  const auto stepWith = [&](IfcConversionProcessingModule& module) {
    step(module, module.OutputImageFormat(current));
  };
  if (current.pixelFormat == outputFormat) return stepWith(copy_);
  if (PixelFormatInfo_IsPacked(outputFormat) && outputFormat != pf::RGB10p32)
    Fail(ImgStatusCode::Error, kChainLocation, kLinePackedOutput,
         "ImageConverter: packed output not supported!");
  if (PixelFormatInfo_IsPacked(current.pixelFormat)) stepWith(unpack_);
  const auto changeDepth = [&] {
    ImageFormat next = current;
    next.pixelFormat = AtDepth(current.pixelFormat, outputFormat);
    step(depth_, next);
  };
  if (current.pixelFormat != outputFormat && BitsOf(current.pixelFormat) < BitsOf(outputFormat))
    changeDepth();
  if (current.pixelFormat != outputFormat && BitsOf(current.pixelFormat) > BitsOf(outputFormat))
    changeDepth();
  const auto from = PixelFormatInfo_Class(current.pixelFormat);
  const auto to = PixelFormatInfo_Class(outputFormat);
  using C = PixelFormatClass;
  if (current.pixelFormat != outputFormat &&
      ((from == C::RGB && to == C::BGR) || (from == C::BGR && to == C::RGB))) {
    ImageFormat next = current;
    next.pixelFormat = outputFormat;
    step(channelOrder_, next);
  } else if (current.pixelFormat != outputFormat &&
             ((from == C::BGRa && to == C::RGBa) || (from == C::RGBa && to == C::BGRa))) {
    Fail(ImgStatusCode::NotImplementedZorpu, kFlipLocation, kLineFlip,
         "Conversion from " + PixelFormatInfo_Name(current.pixelFormat) + " to " +
             PixelFormatInfo_Name(outputFormat) + " not implemented.");
  }
  if (IsBayer(current.pixelFormat) && !IsBayer(outputFormat))
    stepWith(GetBayerConverter(current.pixelFormat, outputFormat, mode));
  if (ClassOf(current.pixelFormat) == kMono && ClassOf(outputFormat) != kMono)
    stepWith(GetExtensionConverter(current.pixelFormat, outputFormat));
  if (current.pixelFormat != outputFormat)
    Fail(ImgStatusCode::Error, kChainLocation, kLineChainMismatch,
         "ImageConverter: conversion failed with pixel format mismatch! desired: " +
             Hex(outputFormat) + ", result: " + Hex(current.pixelFormat) + ".");
}

void ImageConverter::Check(const ImageFormat& input, PixelFormatId outputFormat, int32_t mode) {
  Walk(input, outputFormat, mode,
       [&](IfcConversionProcessingModule& module, const ImageFormat& from, const ImageFormat& next) {
         RequireInput(module, from.pixelFormat);
         return next;
       });
}

ImageConverter::ImagePtr ImageConverter::Chain(const ImagePtr& input, PixelFormatId outputFormat,
                                               int32_t mode, const CallerMemory* memory) {
  // A conversion the chain cannot make is refused before its first step takes memory.
  Check(DescriptionOf(*input), outputFormat, mode);
  // Only the step that makes the requested format may write the caller's memory: every
  // step after it leaves the image as it is.
  ImagePtr current = input;
  Walk(DescriptionOf(*input), outputFormat, mode,
       [&](IfcConversionProcessingModule& module, const ImageFormat&, const ImageFormat& next) {
         current = Convert(current, module, next, mode,
                           next.pixelFormat == outputFormat ? memory : nullptr);
         return DescriptionOf(*current);
       });
  return current;
}

void ImageConverter::CheckConversion(const IfcImage& input, PixelFormatId outputFormat) {
  const int32_t mode = GetConversionMode();
  std::lock_guard lock(conversion_);
  Check(DescriptionOf(input), outputFormat, mode);
}

std::shared_ptr<IfcImage> ImageConverter::ConvertPixelFormat(const std::shared_ptr<IfcImage>& input,
                                                             PixelFormatId outputFormat) {
  const int32_t mode = GetConversionMode();
  std::lock_guard lock(conversion_);
  return Chain(input, outputFormat, mode);
}

std::shared_ptr<IfcImage> ImageConverter::ConvertPixelFormatInto(
    const std::shared_ptr<IfcImage>& input, PixelFormatId outputFormat, uint8_t* output,
    uint64_t outputSize) {
  const int32_t mode = GetConversionMode();
  std::lock_guard lock(conversion_);
  const CallerMemory memory{output, outputSize, {input->Width(), input->Height()}};
  return Chain(input, outputFormat, mode, &memory);
}

void ImageConverter::ConvertPixelFormat(const std::shared_ptr<IfcImage>& input,
                                        PixelFormatId outputFormat, uint8_t* output,
                                        uint64_t outputSize) {
  const int32_t mode = GetConversionMode();
  if (mode == 3) {
    const PixelFormatId in = input->PixelFormat();
    if (in != pf::BayerRG8 && in != pf::BayerGR8)
      Fail(ImgStatusCode::Error, kChainLocation, kLineClassicInput,
           "ImageConverter: the input pixel format does not support the classic conversion "
           "mode.");
    if (outputFormat != pf::RGB8 && outputFormat != pf::BGR8 && outputFormat != pf::RGBa8 &&
        outputFormat != pf::BGRa8)
      Fail(ImgStatusCode::Error, kChainLocation, kLineClassicOutput,
           "ImageConverter: the output pixel format does not support the classic conversion "
           "mode.");
  }
  std::lock_guard lock(conversion_);
  if (TryFastPath(*input, output, outputSize, outputFormat, mode)) return;
  const CallerMemory memory{output, outputSize, {input->Width(), input->Height()}};
  auto result = Chain(input, outputFormat, mode, &memory);
  if (result->PixelPointer(0, 0) == output && result->ByteCount() == outputSize) return;
  CopyResult(*input, *result, outputFormat, output, outputSize);
}

void ImageConverter::CopyResult(const IfcImage& input, const IfcImage& result,
                                PixelFormatId outputFormat, uint8_t* output, uint64_t outputSize) {
  if (result.Width() != input.Width())
    Fail(ImgStatusCode::Error, kChainLocation, kLineWidth,
         "ImageConverter: conversion failed with width mismatch! input: " +
             std::to_string(input.Width()) + ", result : " + std::to_string(result.Width()) + ".");
  if (result.Height() != input.Height())
    Fail(ImgStatusCode::Error, kChainLocation, kLineHeight,
         "ImageConverter: conversion failed with height mismatch! input: " +
             std::to_string(input.Height()) + ", result : " + std::to_string(result.Height()) +
             ".");
  if (result.PixelFormat() != outputFormat)
    Fail(ImgStatusCode::Error, kChainLocation, kLineFormat,
         "ImageConverter: conversion failed with pixel format mismatch! desired: " +
             Hex(outputFormat) + ", result : " + Hex(result.PixelFormat()) + ".");
  const uint64_t required = result.Buffer()->ByteCount();
  if (required != outputSize)
    Fail(ImgStatusCode::Error, kChainLocation, kLineSize,
         "ImageConverter: conversion failed with buffer size mismatch! provided: " +
             std::to_string(outputSize) + ", required : " + std::to_string(required) + ".");
  if (outputSize != 0) std::memcpy(output, result.Buffer()->Data(), outputSize);
}

std::vector<PixelFormatId> ImageConverter::GetSupportedOutputPixelFormats(PixelFormatId input) const {
  using C = PixelFormatClass;
  const PixelFormatType type = PixelFormatInfo_Type(input);
  const PixelFormatClass cls = PixelFormatInfo_Class(input);
  std::vector<PixelFormatId> list;
  auto add = [&](C c, uint32_t bits) { list.push_back(PixelFormatInfo_FromClass(c, bits)); };
  const uint32_t depths[] = {8, 10, 12};
  if (type == PixelFormatType::Bayer) {
    C pattern = cls;
    switch (cls) {  // packed Bayer classes run BG, GB, GR, RG
      case C::BayerBGPacked: pattern = C::BayerBG; break;
      case C::BayerGBPacked: pattern = C::BayerGB; break;
      case C::BayerGRPacked: pattern = C::BayerGR; break;
      case C::BayerRGPacked: pattern = C::BayerRG; break;
      default: break;
    }
    const bool hasPattern = pattern >= C::BayerGR && pattern <= C::BayerBG;
    for (uint32_t bits : depths) {
      if (hasPattern) add(pattern, bits);
      for (C c : {C::Mono, C::BGR, C::RGB, C::BGRa, C::RGBa}) add(c, bits);
    }
    list.push_back(pf::RGB10p32);
  } else if (type == PixelFormatType::Mono) {
    for (uint32_t bits : depths)
      for (C c : {C::Mono, C::BGR, C::RGB, C::BGRa, C::RGBa}) add(c, bits);
  } else if (cls == C::RGB || cls == C::RGB10p32) {
    for (uint32_t bits : depths)
      for (C c : {C::RGB, C::BGR}) add(c, bits);
    if (cls == C::RGB10p32) list.push_back(pf::RGB10p32);
  } else if (cls == C::BGR || cls == C::BGR10p32) {
    for (uint32_t bits : depths)
      for (C c : {C::BGR, C::RGB}) add(c, bits);
    if (cls == C::BGR10p32) list.push_back(pf::BGR10p32);
  } else if (cls == C::RGBa || cls == C::BGRa) {
    for (uint32_t bits : depths) add(cls, bits);
  }
  if (std::find(list.begin(), list.end(), input) == list.end())
    list.push_back(input);
  return list;
}

void ImageConverter::PreAllocateConversion(PixelFormatId input, PixelFormatId output,
                                           const Size& size, uint64_t count) {
  const int32_t mode = GetConversionMode();
  std::lock_guard lock(conversion_);
  // The requests are decided first and made last: a pair the chain cannot make, and
  // buffers this process could never hold, are refused before the first is allocated.
  struct Request {
    PixelFormatId format;
    uint64_t count;
  };
  std::vector<Request> requests;
  ImageFormat current(Position{0, 0}, size, input);
  const auto reserve = [&](uint64_t n) { requests.push_back({current.pixelFormat, n}); };
  if (input != output) {
    if (PixelFormatInfo_IsPacked(current.pixelFormat)) {
      current = unpack_.OutputImageFormat(current);
      reserve(1);
    }
    if (current.pixelFormat != output && BitsOf(current.pixelFormat) < BitsOf(output)) {
      current.pixelFormat = AtDepth(current.pixelFormat, output);
      reserve(1);
    }
    if (current.pixelFormat != output && BitsOf(current.pixelFormat) > BitsOf(output)) {
      current.pixelFormat = AtDepth(current.pixelFormat, output);
      reserve(1);
    }
    const auto step = [&](IfcConversionProcessingModule& module) {
      const ImageFormat next = module.OutputImageFormat(current);
      if (next != current) current = next;
      reserve(1);
    };
    if (current.pixelFormat != output && IsBayer(current.pixelFormat))
      step(GetBayerConverter(current.pixelFormat, output, mode));
    if (current.pixelFormat != output && ClassOf(current.pixelFormat) == kMono)
      step(GetExtensionConverter(current.pixelFormat, output));
  }
  reserve(count);
  Check(ImageFormat(Position{0, 0}, size, input), output, mode);
  uint64_t before = 0;  // what the requests before the last take, saturated
  for (auto r = requests.begin(); r + 1 != requests.end(); ++r) {
    const uint64_t cost = buffer::BlocksCost(r->count, buffer::ByteCountOf(r->format, size));
    before = cost > ~before ? ~uint64_t{0} : before + cost;
  }
  buffer::RequireRoomForBlocks(count, buffer::ByteCountOf(current.pixelFormat, size), before);
  for (const Request& r : requests) pool_->PreAllocate(r.format, size, r.count);
}

}  // namespace img::processing
