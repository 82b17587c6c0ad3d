#include "processing/image_converter.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "buffer/buffer_pool.h"
#include "capi/modules.h"
#include "core/status.h"

namespace img::processing {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeProcessingException;

namespace {
constexpr const char* kConvertLocation = "img::processing::ImageConverter::ConvertPixelFormat()@";

// The line numbers of the failures below are fixed: they are part of the texts.
[[noreturn]] void Fail(int line, const std::string& text) {
  throw MakeProcessingException(ImgStatusCode::Error, Location(kConvertLocation, line), text);
}

std::string Hex(PixelFormatId id) {
  std::ostringstream s;
  s << std::hex << static_cast<uint32_t>(id);
  return s.str();
}
}  // namespace

ImageConverter::ImageConverter(std::shared_ptr<buffer::IfcBufferFactory> factory)
    : factory_(std::move(factory)), features_(zorpu::GetCpuFeatures()) {}

std::shared_ptr<IfcImage> ImageConverter::ConvertPixelFormat(const std::shared_ptr<IfcImage>& input,
                                                             PixelFormatId outputFormat) {
  if (input->PixelFormat() == outputFormat) return input->Clone(*factory_);
  if (PixelFormatInfo_IsPacked(outputFormat) && outputFormat != pf::RGB10p32)
    Fail(38, "ImageConverter: packed output not supported!");
  auto result = pxcore::internal::seams::ConvertAcrossFormats(input, outputFormat,
                                                              GetConversionMode(), factory_);
  if (result->PixelFormat() != outputFormat)
    Fail(42, "ImageConverter: conversion failed with pixel format mismatch! desired: " +
                       Hex(outputFormat) + ", result: " + Hex(result->PixelFormat()) + ".");
  return result;
}

void ImageConverter::ConvertPixelFormat(const std::shared_ptr<IfcImage>& input,
                                        PixelFormatId outputFormat, uint8_t* output,
                                        uint64_t outputSize) {
  const int32_t mode = GetConversionMode();
  if (mode == 3) {
    const PixelFormatId in = input->PixelFormat();
    if (in != pf::BayerRG8 && in != pf::BayerGR8)
      Fail(54,
           "ImageConverter: the input pixel format does not support the classic conversion "
           "mode.");
    if (outputFormat != pf::RGB8 && outputFormat != pf::BGR8 && outputFormat != pf::RGBa8 &&
        outputFormat != pf::BGRa8)
      Fail(59,
           "ImageConverter: the output pixel format does not support the classic conversion "
           "mode.");
  }
  if (pxcore::internal::seams::TryBayerFastPath(*input, outputFormat, mode, features_, output,
                                                outputSize))
    return;
  auto result = ConvertPixelFormat(input, outputFormat);
  if (result->Width() != input->Width())
    Fail(68, "ImageConverter: conversion failed with width mismatch! input: " +
                       std::to_string(input->Width()) + ", result : " +
                       std::to_string(result->Width()) + ".");
  if (result->Height() != input->Height())
    Fail(72, "ImageConverter: conversion failed with height mismatch! input: " +
                       std::to_string(input->Height()) + ", result : " +
                       std::to_string(result->Height()) + ".");
  if (result->PixelFormat() != outputFormat)
    Fail(76, "ImageConverter: conversion failed with pixel format mismatch! desired: " +
                       Hex(outputFormat) + ", result : " + Hex(result->PixelFormat()) + ".");
  if (result->ByteCount() != outputSize)
    Fail(79, "ImageConverter: conversion failed with buffer size mismatch! provided: " +
                       std::to_string(outputSize) + ", required : " +
                       std::to_string(result->ByteCount()) + ".");
  if (outputSize != 0) std::memcpy(output, result->PixelPointer(0, 0), outputSize);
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
    for (uint32_t bits : depths)
      for (C c : {pattern, C::Mono, C::BGR, C::RGB, C::BGRa, C::RGBa}) add(c, bits);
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
  if (input != output) {
    pxcore::internal::seams::PreAllocateAcrossFormats(input, output, size, count, factory_);
    return;
  }
  if (auto pool = std::dynamic_pointer_cast<buffer::IfcMultiFormatBufferPool>(factory_))
    pool->PreAllocate(output, size, count);
}

}  // namespace img::processing
