#include "io/bmp/bmp_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/status.h"
#include "core/strings.h"
#include "io/codec_support.h"
#include "io/file_constants.h"
#include "platform/regular_file.h"

namespace img::io::bmp {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;
using pxcore::internal::MakeIoException;

namespace {

constexpr uint32_t kMasksOffset = 66;
constexpr uint32_t kTableOffset = 1078;
constexpr uint32_t kMasksAndTableOffset = 1090;
constexpr std::size_t kMaskBytes = 12;
constexpr std::size_t kTableBytes = 1024;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;

BMPColorMasks Masks(const BmpChannelMasks& m) { return {m.red, m.green, m.blue}; }

[[noreturn]] void Unsupported(const char* where, int line) {
  throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported, Location(where, line),
                             "Unsupported pixel format");
}

uint32_t Load(const uint8_t* p, int bytes) { return static_cast<uint32_t>(LoadLE(p, bytes)); }

void Store(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  out.resize(out.size() + static_cast<size_t>(bytes));
  StoreLE(out.data() + out.size() - bytes, v, bytes);
}

size_t Padding(uint64_t stride) { return static_cast<size_t>((4 - stride % 4) % 4); }

// The exchange of the red and blue fields of one RGB10p32 pixel; bits 30 and 31 drop.
uint32_t SwapRedBlue10p32(uint32_t v) {
  return (v & 0xFFC00u) | ((v >> 20) & 0x3FFu) | ((v & 0x3FFu) << 20);
}

}  // namespace

BMPHeader::BMPHeader(std::istream& stream) {
  uint8_t b[kBmpHeaderSize];
  stream.read(reinterpret_cast<char*>(b), sizeof b);
  bfType = static_cast<uint16_t>(Load(b, 2));
  bfSize = Load(b + 2, 4);
  bfReserved1 = static_cast<uint16_t>(Load(b + 6, 2));
  bfReserved2 = static_cast<uint16_t>(Load(b + 8, 2));
  bfOffBits = Load(b + 10, 4);
  biSize = Load(b + 14, 4);
  biWidth = static_cast<int32_t>(Load(b + 18, 4));
  biHeight = static_cast<int32_t>(Load(b + 22, 4));
  biPlanes = static_cast<uint16_t>(Load(b + 26, 2));
  biBitCount = static_cast<uint16_t>(Load(b + 28, 2));
  biCompression = Load(b + 30, 4);
  biSizeImage = Load(b + 34, 4);
  biXPelsPerMeter = static_cast<int32_t>(Load(b + 38, 4));
  biYPelsPerMeter = static_cast<int32_t>(Load(b + 42, 4));
  biClrUsed = Load(b + 46, 4);
  biClrImportant = Load(b + 50, 4);
  uint64_t end = kBmpHeaderSize;
  if (bfOffBits == kMasksOffset || bfOffBits == kMasksAndTableOffset) {
    uint8_t m[kMaskBytes];
    stream.read(reinterpret_cast<char*>(m), sizeof m);
    colorMasks = std::make_unique<BMPColorMasks>(
        BMPColorMasks{Load(m, 4), Load(m + 4, 4), Load(m + 8, 4)});
    end += kMaskBytes;
  }
  // An 8-bit file's table says what its indexes are: it lies behind the info header,
  // which may be larger than the 40 bytes read, and before the rows.
  if (biBitCount == 8 && biSize >= kInfoHeaderSize) {
    const uint64_t count = biClrUsed != 0 ? biClrUsed : 256;
    const uint64_t at = std::max<uint64_t>(end, kFileHeaderSize + uint64_t{biSize});
    if (count <= 256 && at + 4 * count <= bfOffBits) {
      colorTable = std::make_unique<std::vector<uint8_t>>(static_cast<size_t>(4 * count));
      stream.seekg(static_cast<std::streamoff>(at));
      stream.read(reinterpret_cast<char*>(colorTable->data()),
                  static_cast<std::streamsize>(colorTable->size()));
    }
  }
  // The rows begin where the header says (behind a larger info header or a table), or
  // where the header ended when it says less.
  stream.seekg(static_cast<std::streamoff>(std::max<uint64_t>(end, bfOffBits)));
}

BMPHeader::BMPHeader(const int32_t& pixelFormat, const img::Size& size, uint16_t bitsPerPixel,
                     uint32_t imageSize)
    : bfType(0x4D42),
      bfSize(static_cast<uint32_t>(kBmpHeaderSize) + imageSize),
      bfOffBits(static_cast<uint32_t>(kBmpHeaderSize)),
      biSize(40),
      biWidth(static_cast<int32_t>(static_cast<uint32_t>(size.width))),
      biHeight(static_cast<int32_t>(static_cast<uint32_t>(size.height))),
      biPlanes(1),
      biBitCount(bitsPerPixel),
      biSizeImage(imageSize) {
  getColorTableAndAdjustHeader(pixelFormat);
}

void BMPHeader::getColorTableAndAdjustHeader(const int32_t& pixelFormat) {
  constexpr const char* kWhere = "img::io::bmp::BMPHeader::getColorTableAndAdjustHeader()@";
  const PixelFormatId f = pixelFormat;
  if (IsGrey8(f)) {
    biClrUsed = biClrImportant = 256;
    biCompression = 0;
    colorTable = std::make_unique<std::vector<uint8_t>>(kTableBytes);
    for (size_t i = 0; i < 256; ++i)
      for (size_t c = 0; c < 3; ++c) (*colorTable)[i * 4 + c] = static_cast<uint8_t>(i);
    return;
  }
  BmpChannelMasks masks{};
  if (f == pf::Mono10 || (f >= pf::BayerGR10 && f <= pf::BayerBG10)) masks = kBmpMasks10Bit;
  else if (f == pf::Mono12 || (f >= pf::BayerGR12 && f <= pf::BayerBG12)) masks = kBmpMasks12Bit;
  else if (f == pf::RGB8) masks = kBmpMasksRGB8;
  else if (f == pf::BGR8) masks = kBmpMasksBGR8;
  else if (f == pf::RGBa8) masks = kBmpMasksRGBa8;
  else if (f == pf::BGRa8) masks = kBmpMasksBGRa8;
  else if (f == pf::RGB10p32) masks = kBmpMasksRGB10p32;
  else if (f == pf::BGR10p32) masks = kBmpMasksBGR10p32;
  else Unsupported(kWhere, __LINE__);
  biCompression = (f == pf::RGB8 || f == pf::BGR8) ? 0 : 3;
  colorMasks = std::make_unique<BMPColorMasks>(Masks(masks));
}

int32_t BMPHeader::reselectPixelFormat(const int32_t& storedPixelFormat,
                                       const int32_t& desiredPixelFormat) {
  return ReselectGreyAsBayer(storedPixelFormat, desiredPixelFormat,
                             "img::io::bmp::BMPHeader::reselectPixelFormat()@", __LINE__);
}

ImgData BMPHeader::headerToImgData(const int32_t& desiredPixelFormat) const {
  constexpr const char* kWhere = "img::io::bmp::BMPHeader::headerToImgData()@";
  // Top-down, mirrored and empty images are not layouts of ours; refusing them keeps the
  // sign-extended sizes away from the buffer factory.
  if (biWidth <= 0 || biHeight <= 0) Unsupported(kWhere, __LINE__);
  const auto masksAre = [&](const BmpChannelMasks& m) {
    return colorMasks && *colorMasks == Masks(m);
  };
  // A smaller (OS/2 core) header has fields of other widths in these places.
  if (biSize < kInfoHeaderSize) Unsupported(kWhere, __LINE__);
  // Indexes are grey levels only where the table maps each index to its own grey.
  const auto greyTable = [&] {
    if (!colorTable || colorTable->empty()) return false;
    for (size_t i = 0; i < colorTable->size(); i += 4)
      for (size_t c = 0; c < 3; ++c)
        if (size_t{(*colorTable)[i + c]} != i / 4) return false;
    return true;
  };
  // The bit count decides the rows' layout: a format is taken only with its own depth.
  const uint16_t bits = biBitCount;
  PixelFormatId format = 0;
  if (biCompression == 0) {
    if (bits == 8 && greyTable()) format = pf::Mono8;
    else if (bits == 24 && bfOffBits == kMasksOffset && masksAre(kBmpMasksBGR8)) format = pf::BGR8;
    else if (bits == 24) format = pf::RGB8;
    else if (bits == 32) format = pf::BGRa8;  // B, G, R and a fourth byte, as stored
    else Unsupported(kWhere, __LINE__);
  } else if (biCompression == 3 && colorMasks) {
    if (bits == 16 && masksAre(kBmpMasks10Bit)) format = pf::Mono10;
    else if (bits == 16 && masksAre(kBmpMasks12Bit)) format = pf::Mono12;
    else if (bits == 32 && masksAre(kBmpMasksRGBa8)) format = pf::RGBa8;
    else if (bits == 32 && masksAre(kBmpMasksBGRa8)) format = pf::BGRa8;
    else if (bits == 24 && masksAre(kBmpMasksBGR8)) format = pf::BGR8;
    else if (bits == 32 && masksAre(kBmpMasksRGB10p32)) format = pf::RGB10p32;
    else if (bits == 32 && masksAre(kBmpMasksBGR10p32)) format = pf::BGR10p32;
    else Unsupported(kWhere, __LINE__);
  } else {
    Unsupported(kWhere, __LINE__);
  }
  if (desiredPixelFormat != 0) format = reselectPixelFormat(format, desiredPixelFormat);
  return {{static_cast<uint64_t>(biWidth), static_cast<uint64_t>(biHeight)}, format};
}

std::vector<uint8_t> BMPHeader::Bytes() const {
  std::vector<uint8_t> out;
  out.reserve(kBmpHeaderSize);
  Store(out, bfType, 2);
  Store(out, bfSize, 4);
  Store(out, bfReserved1, 2);
  Store(out, bfReserved2, 2);
  Store(out, bfOffBits, 4);
  Store(out, biSize, 4);
  Store(out, static_cast<uint32_t>(biWidth), 4);
  Store(out, static_cast<uint32_t>(biHeight), 4);
  Store(out, biPlanes, 2);
  Store(out, biBitCount, 2);
  Store(out, biCompression, 4);
  Store(out, biSizeImage, 4);
  Store(out, static_cast<uint32_t>(biXPelsPerMeter), 4);
  Store(out, static_cast<uint32_t>(biYPelsPerMeter), 4);
  Store(out, biClrUsed, 4);
  Store(out, biClrImportant, 4);
  return out;
}

BMPWriter::BMPWriter(const int32_t& pixelFormat, const img::Size& size, uint64_t bitsPerPixel,
                     uint64_t stride)
    : m_paddingSize(Padding(stride)), m_paddingBytes(m_paddingSize, 0) {
  const uint64_t imageSize = ((bitsPerPixel + 7) / 8 * size.width + m_paddingSize) * size.height;
  BMPHeader header(pixelFormat, size, static_cast<uint16_t>(bitsPerPixel),
                   static_cast<uint32_t>(imageSize));
  uint64_t fileSize = kBmpHeaderSize + imageSize;
  if (header.colorMasks) {
    fileSize += kMaskBytes;
    header.bfOffBits += kMaskBytes;
  }
  if (header.colorTable) {
    fileSize += kTableBytes;
    header.bfOffBits += kTableBytes;
  }
  header.bfSize = static_cast<uint32_t>(fileSize);
  m_fileBuffer.assign(static_cast<size_t>(fileSize), 0);
  const auto headerBytes = header.Bytes();
  std::memcpy(m_fileBuffer.data(), headerBytes.data(), headerBytes.size());
  m_dataOffset = kBmpHeaderSize;
  if (header.colorMasks) {
    const BMPColorMasks& m = *header.colorMasks;
    std::vector<uint8_t> bytes;
    Store(bytes, m.redMask, 4);
    Store(bytes, m.greenMask, 4);
    Store(bytes, m.blueMask, 4);
    std::memcpy(m_fileBuffer.data() + m_dataOffset, bytes.data(), kMaskBytes);
    m_dataOffset += kMaskBytes;
  }
  if (header.colorTable) {
    std::memcpy(m_fileBuffer.data() + m_dataOffset, header.colorTable->data(), kTableBytes);
    m_dataOffset += kTableBytes;
  }
}

void BMPWriter::AppendImageLine(const void* line, size_t length) {
  if (m_dataOffset + length + m_paddingSize > m_fileBuffer.size())
    throw MakeIoException(ImgStatusCode::Io,
                          Location("img::io::bmp::BMPWriter::AppendImageLine()@", __LINE__),
                          "File buffer overflow!");
  std::memcpy(m_fileBuffer.data() + m_dataOffset, line, length);
  m_dataOffset += length;
  if (m_paddingSize != 0)
    std::memcpy(m_fileBuffer.data() + m_dataOffset, m_paddingBytes.data(), m_paddingSize);
  m_dataOffset += m_paddingSize;
}

void BMPWriter::Write(const std::string& path) {
  constexpr const char* kWhere = "img::io::bmp::BMPWriter::Write()@";
  if (m_dataOffset != m_fileBuffer.size())
    throw MakeIoException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                          "Image data incomplete! m_dataOffset=" + std::to_string(m_dataOffset) +
                              " file_size=" + std::to_string(m_fileBuffer.size()));
  // Only a regular file: a FIFO would stall the write until a reader came. Written beside
  // the name and put in its place once whole: a failed save leaves the earlier picture.
  platform::FileReplacement file(path);
  const auto failed = [&] { return "Cannot write the file " + path + ": " + std::strerror(errno); };
  if (!file.stream())
    throw MakeIoException(ImgStatusCode::Io, Location(kWhere, __LINE__), OpenRefusal(file, failed()));
  // A short write shows in the commit.
  std::fwrite(m_fileBuffer.data(), 1, m_fileBuffer.size(), file.stream());
  if (file.commit() != platform::FileWritten::Written)
    throw MakeIoException(ImgStatusCode::Io, Location(kWhere, __LINE__), failed());
}

std::shared_ptr<IfcImage> BMPReader::readImage(
    const std::string& path, const std::shared_ptr<buffer::IfcBufferFactory>& factory,
    int32_t desiredPixelFormat) {
  constexpr const char* kWhere = "img::io::bmp::BMPReader::readImage()@";
  try {
    // Only a regular file: a FIFO would stall the read, a device never end it.
    // A file that cannot be opened is reported like every other stream failure.
    const std::unique_ptr<std::istream> stream = platform::openRegularFileStream(path);
    if (!stream) {
      RefuseFileBeingWritten(path, kWhere, __LINE__);
      throw std::ios_base::failure("Cannot open the file " + path + ": " + std::strerror(errno));
    }
    stream->exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
    const BMPHeader header(*stream);
    const ImgData data = header.headerToImgData(desiredPixelFormat);
    // Every row must lie inside the file before a buffer is made for them.
    const uint64_t stride = buffer::ByteCountOf(data.pixelFormat, {data.size.width, 1});
    m_paddingSize = Padding(stride);
    const std::streamoff rowsBegin = stream->tellg();
    stream->seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(stream->tellg());
    stream->seekg(rowsBegin);
    uint64_t span = 0;
    if (__builtin_mul_overflow(stride + m_paddingSize, data.size.height - 1, &span) ||
        __builtin_add_overflow(span, stride, &span) ||
        !FitsWithin(static_cast<uint64_t>(rowsBegin), span, fileSize))
      throw MakeIoException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                            "BMP file is shorter than its pixel rows!");

    auto buffer = factory->CreateBuffer(data.pixelFormat, data.size);
    std::shared_ptr<IfcImage> image = buffer->CreateImage();
    uint8_t* const base = buffer->Data();
    for (uint64_t r = data.size.height; r-- > 0;) {
      stream->read(reinterpret_cast<char*>(base + r * stride), static_cast<std::streamsize>(stride));
      if (m_paddingSize != 0) stream->seekg(static_cast<std::streamoff>(m_paddingSize), std::ios::cur);
    }
    return image;
  } catch (const std::ios_base::failure& e) {
    throw MakeIoException(ImgStatusCode::Io, Location(kWhere, __LINE__), e.what());
  }
}

std::shared_ptr<IfcImage> BMPInput::Read(int32_t desired) {
  auto image = BMPReader().readImage(filePath, bufferFactory, desired);
  swapRedAndBlue(*image);
  return image;
}

void BMPInput::swapRedAndBlue(IfcImage& image) {
  const PixelFormatId f = image.PixelFormat();
  if (f != pf::RGB8 && f != pf::RGB10p32) return;
  for (uint64_t y = 0; y < image.Height(); ++y) {
    uint8_t* p = image.PixelPointer(0, y);
    for (uint64_t x = 0; x < image.Width(); ++x) {
      if (f == pf::RGB8) {
        std::swap(p[3 * x], p[3 * x + 2]);
      } else {
        uint32_t v;
        std::memcpy(&v, p + 4 * x, 4);
        v = SwapRedBlue10p32(v);
        std::memcpy(p + 4 * x, &v, 4);
      }
    }
  }
}

void WriteBmp(const std::string& path, const IfcImage& image) {
  const PixelFormatId f = image.PixelFormat();
  BMPWriter writer(f, image.Format().GetSize(), image.BitsPerPixel(), image.LineByteCount());
  const uint64_t width = image.Width();
  const size_t length = static_cast<size_t>(image.BytesPerPixel() * width);
  std::vector<uint8_t> row(f == pf::RGB8 || f == pf::RGB10p32 ? length : 0);
  for (uint64_t y = image.Height(); y-- > 0;) {
    const uint8_t* line = image.PixelPointer(0, y);
    if (f == pf::RGB8) {
      for (uint64_t x = 0; x < width; ++x) {
        row[3 * x] = line[3 * x + 2];
        row[3 * x + 1] = line[3 * x + 1];
        row[3 * x + 2] = line[3 * x];
      }
      line = row.data();
    } else if (f == pf::RGB10p32) {
      for (uint64_t x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, line + 4 * x, 4);
        v = SwapRedBlue10p32(v);
        std::memcpy(row.data() + 4 * x, &v, 4);
      }
      line = row.data();
    }
    writer.AppendImageLine(line, length);
  }
  writer.Write(path);
}

bool MatchesBmpExtension(const std::string& fileExtension) {
  return zorpu::ToLower(fileExtension) == kExtensionBmp;
}

}  // namespace img::io::bmp
