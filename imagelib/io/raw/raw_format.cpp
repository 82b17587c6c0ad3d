#include "io/raw/raw_format.h"

#include <array>

#include "core/status.h"
#include "core/strings.h"
#include "io/codec_support.h"
#include "io/file_constants.h"
#include "platform/regular_file.h"

namespace img::io::raw {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

namespace {

using HeaderBytes = std::array<uint8_t, kRawHeaderSize>;

RAWHeader Decode(const HeaderBytes& b) {
  return {static_cast<uint32_t>(LoadLE(&b[0], 4)), LoadLE(&b[4], 8), LoadLE(&b[12], 8),
          LoadLE(&b[20], 8)};
}

HeaderBytes Encode(const RAWHeader& h) {
  HeaderBytes b{};
  StoreLE(&b[0], h.pixelFormat, 4);
  StoreLE(&b[4], h.byteCount, 8);
  StoreLE(&b[12], h.width, 8);
  StoreLE(&b[20], h.height, 8);
  return b;
}

bool InRange(uint32_t id, PixelFormatId first, PixelFormatId last) {
  return id >= static_cast<uint32_t>(first) && id <= static_cast<uint32_t>(last);
}

}  // namespace

uint32_t RAWReader::reselectPixelFormat(const uint32_t& stored, const uint32_t& desired) {
  constexpr const char* kWhere = "img::io::raw::RAWReader::reselectPixelFormat()@";
  if (stored == 0)
    throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported, Location(kWhere, __LINE__),
                               "Unsupported pixel format");
  if (desired == stored) return stored;
  const auto is = [&](PixelFormatId a, PixelFormatId b) {
    return stored == static_cast<uint32_t>(a) || stored == static_cast<uint32_t>(b);
  };
  const auto packedBayer = [&](PixelFormatId bg, PixelFormatId gb, PixelFormatId gr,
                               PixelFormatId rg) {
    return desired == static_cast<uint32_t>(bg) || desired == static_cast<uint32_t>(gb) ||
           desired == static_cast<uint32_t>(gr) || desired == static_cast<uint32_t>(rg);
  };
  bool accepted = false;
  if (is(pf::Mono8, pf::RawUnpacked1Ch8))
    accepted = InRange(desired, pf::BayerGR8, pf::BayerBG8);
  else if (is(pf::Mono10, pf::RawUnpacked1Ch10))
    accepted = InRange(desired, pf::BayerGR10, pf::BayerBG10);
  else if (is(pf::Mono10p, pf::RawPackedNoAlignment1Ch10))
    accepted = packedBayer(pf::BayerBG10p, pf::BayerGB10p, pf::BayerGR10p, pf::BayerRG10p);
  else if (is(pf::Mono12, pf::RawUnpacked1Ch12))
    accepted = InRange(desired, pf::BayerGR12, pf::BayerBG12);
  else if (is(pf::Mono12p, pf::RawPackedNoAlignment1Ch12))
    accepted = packedBayer(pf::BayerBG12p, pf::BayerGB12p, pf::BayerGR12p, pf::BayerRG12p);
  if (!accepted)
    throw MakeDefaultException(ImgStatusCode::ImageFormatInterpretationError,
                               Location(kWhere, __LINE__),
                               "Can not interpret image with this pixel format");
  return desired;
}

std::shared_ptr<IfcImage> RAWReader::readImage(
    const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory) {
  return readImage(filePath, bufferFactory, 0);
}

std::shared_ptr<IfcImage> RAWReader::readImage(
    const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory,
    const int32_t& pixelFormat) {
  // Only a regular file: a FIFO would stall the read, a device never end it.
  const auto opened = platform::openRegularFileStream(filePath);
  if (!opened) {
    RefuseFileBeingWritten(filePath, "img::io::raw::RAWReader::readImage()@", __LINE__);
    return nullptr;
  }
  std::istream& file = *opened;
  HeaderBytes bytes{};
  file.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  if (file.gcount() != static_cast<std::streamsize>(bytes.size())) return nullptr;
  const RAWHeader header = Decode(bytes);

  PixelFormatId format = static_cast<PixelFormatId>(header.pixelFormat);
  if (pixelFormat != 0)
    format = static_cast<PixelFormatId>(
        reselectPixelFormat(header.pixelFormat, static_cast<uint32_t>(pixelFormat)));
  const img::Size size{header.width, header.height};
  // A size of no pixels is refused as every image of one is, before any buffer.
  buffer::CheckBufferRequest(format, size, "img::io::raw::RAWReader::readImage()@", __LINE__, __LINE__);

  // The header's claims are checked against its format and the file before anything is
  // allocated: a damaged or foreign header must not size a buffer the file cannot fill.
  if (IsTemplateFormat(format) && header.byteCount != buffer::ByteCountOf(format, size))
    return nullptr;
  file.seekg(0, std::ios::end);
  const std::streamoff fileSize = file.tellg();
  if (fileSize < 0 || static_cast<uint64_t>(fileSize) - kRawHeaderSize < header.byteCount)
    return nullptr;
  file.seekg(static_cast<std::streamoff>(kRawHeaderSize));

  auto buffer = bufferFactory->CreateBuffer(format, size);
  if (buffer->ByteCount() != header.byteCount) return nullptr;
  std::shared_ptr<IfcImage> image = buffer->CreateImage();
  if (header.byteCount != 0) {
    file.read(reinterpret_cast<char*>(buffer->Data()),
              static_cast<std::streamsize>(header.byteCount));
    if (file.gcount() != static_cast<std::streamsize>(header.byteCount)) return nullptr;
  }
  return image;
}

void RawWriter::writeImage(const std::string& filePath, const IfcImage& image) {
  constexpr const char* kWhere = "img::io::raw::RawWriter::writeImage()@";
  if (image.PixelFormat() == 0)
    throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported, Location(kWhere, __LINE__),
                               "Unsupported pixel format");
  // Written beside the name and put in its place once whole: a failed save leaves the earlier picture.
  platform::FileReplacement file(filePath);
  if (!file.stream())
    throw MakeDefaultException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                               OpenRefusal(file, "ImageWriter: Can't open file for writing!"));
  const RAWHeader header{static_cast<uint32_t>(image.PixelFormat()), image.ByteCount(),
                         image.Width(), image.Height()};
  const HeaderBytes bytes = Encode(header);
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) == bytes.size();
  if (header.byteCount != 0)
    written = written && std::fwrite(image.Buffer()->Data(), 1, static_cast<std::size_t>(header.byteCount),
                                     file.stream()) == header.byteCount;
  // A full disk shows only in the final flush; a file cut short is never put in place.
  if (!written || file.commit() != platform::FileWritten::Written)
    throw MakeDefaultException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                               "ImageWriter: Can't write file!");
}

bool MatchesRawExtension(std::string& fileExtension) {
  fileExtension = zorpu::ToLower(std::move(fileExtension));
  return fileExtension == kExtensionRaw;
}

}  // namespace img::io::raw
