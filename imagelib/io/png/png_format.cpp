#include "io/png/png_format.h"

#include <csetjmp>
#include <initializer_list>
#include <cstdio>
#include <vector>

#include "core/status.h"
#include "core/strings.h"
#include "io/codec_support.h"
#include "io/file_constants.h"
#include "platform/regular_file.h"

namespace img::io::png {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;
using pxcore::internal::MakeIoException;

namespace {

constexpr const char* kReadWhere = "img::io::png::PNGReader::readImage()@";
constexpr const char* kWriteWhere = "img::io::png::PNGWriter::writeImage()@";

// libpng reports through these: nothing is printed, and an error leaves by long jump to
// the setjmp of the phase that is running, a frame that holds no C++ object.
void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

[[noreturn]] void IoFailure(const char* where, int line, const std::string& text) {
  throw MakeIoException(ImgStatusCode::Io, Location(where, line), text);
}

[[noreturn]] void Unsupported(const char* where, int line) {
  throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported, Location(where, line),
                             "Unsupported pixel format");
}

struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The phases below hold only plain values: a long jump out of libpng ends in their
// setjmp, and the caller throws.
bool ReadInfo(png_structp png, png_infop info, std::FILE* file, PNGHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->colorType = png_get_color_type(png, info);
  header->bitDepth = png_get_bit_depth(png, info);
  png_color_8p bits = nullptr;
  if (png_get_valid(png, info, PNG_INFO_sBIT) && png_get_sBIT(png, info, &bits) && bits) {
    header->hasSignificantBits = true;
    header->significantBits = *bits;
  }
  return true;
}

// Deflate makes at most 1032 bytes of each byte it is given (a 258-byte match in two
// bits): a header whose pixels the whole file could not unpack to is a claim no data
// backs, refused before a buffer is made for it.
bool FileCanHold(std::FILE* file, const PNGHeader& header, png_byte channels) {
  const std::optional<uint64_t> bytes = FileBytes(file);
  if (!bytes) return true;
  const unsigned __int128 pixelBits =
      static_cast<unsigned __int128>(header.width) * header.height * channels * header.bitDepth;
  return pixelBits / 8 <= static_cast<unsigned __int128>(*bytes) * 1032;
}

// Requests the transformations to the buffer's layout; the row size libpng will deliver,
// 0 after an error.
png_size_t PrepareRows(png_structp png, png_infop info, const PNGHeader* header) {
  if (setjmp(png_jmpbuf(png))) return 0;
  if (header->hasSignificantBits) png_set_shift(png, &header->significantBits);
  if (header->bitDepth == 16) png_set_swap(png);
  if (header->colorType == PNG_COLOR_TYPE_GRAY && header->bitDepth < 8)
    png_set_expand_gray_1_2_4_to_8(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info);
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

// 0 when written, else the stage at which libpng failed (1 to 4).
int WriteAll(png_structp png, png_infop info, std::FILE* file, const PNGHeader* h, int level,
             const png_const_bytep* rows, uint64_t rowCount) {
  volatile int stage = 1;
  if (setjmp(png_jmpbuf(png))) return stage;
  png_init_io(png, file);
  stage = 2;
  png_set_IHDR(png, info, h->width, h->height, static_cast<int>(h->bitDepth),
               static_cast<int>(h->colorType), 0, 0, 0);
  if (h->bgr) png_set_bgr(png);
  if (h->hasSignificantBits) {
    png_set_sBIT(png, info, &h->significantBits);
    png_set_shift(png, &h->significantBits);
  }
  png_set_compression_level(png, level);
  png_write_info(png, info);
  if (h->bitDepth == 16) png_set_swap(png);
  stage = 3;
  for (uint64_t y = 0; y < rowCount; ++y) png_write_row(png, rows[y]);
  stage = 4;
  png_write_end(png, nullptr);
  return 0;
}

png_color_8 Bits(png_byte rgb, png_byte gray, png_byte alpha) {
  png_color_8 b{};
  b.red = b.green = b.blue = rgb;
  b.gray = gray;
  b.alpha = alpha;
  return b;
}

}  // namespace

int CompressionLevel(int32_t quality) {
  uint32_t q = static_cast<uint32_t>(quality);
  if (q < 10) q = 10;
  if (q > 100) q = 100;
  return static_cast<int>(9 - (q - 10) / 10);
}

PNGHeader PNGHeader::imgToHeader(const IfcImage& image) {
  PNGHeader h;
  h.width = static_cast<uint32_t>(image.Width());
  h.height = static_cast<uint32_t>(image.Height());
  h.bitDepth = static_cast<uint32_t>(image.BytesPerPixel() / image.NumChannels() * 8);
  const PixelFormatId f = image.PixelFormat();
  const auto sig = [&](png_byte rgb, png_byte gray, png_byte alpha) {
    h.hasSignificantBits = true;
    h.significantBits = Bits(rgb, gray, alpha);
  };
  if (IsGrey8(f)) {
    h.colorType = PNG_COLOR_TYPE_GRAY;
  } else if (f == pf::Mono10 || InFormatRange(f, pf::BayerGR10, pf::BayerBG10)) {
    h.colorType = PNG_COLOR_TYPE_GRAY;
    sig(0, 10, 0);
  } else if (f == pf::Mono12 || InFormatRange(f, pf::BayerGR12, pf::BayerBG12)) {
    h.colorType = PNG_COLOR_TYPE_GRAY;
    sig(0, 12, 0);
  } else if (f == pf::RGB8 || f == pf::BGR8) {
    h.colorType = PNG_COLOR_TYPE_RGB;
    h.bgr = f == pf::BGR8;
  } else if (f == pf::RGBa8 || f == pf::BGRa8) {
    h.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    h.bgr = f == pf::BGRa8;
  } else if (f == pf::RGB10 || f == pf::BGR10 || f == pf::RGB12 || f == pf::BGR12) {
    h.colorType = PNG_COLOR_TYPE_RGB;
    h.bgr = f == pf::BGR10 || f == pf::BGR12;
    sig(f == pf::RGB10 || f == pf::BGR10 ? 10 : 12, 0, 0);
  } else if (f == pf::RGBa10 || f == pf::BGRa10 || f == pf::RGBa12 || f == pf::BGRa12) {
    h.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    h.bgr = f == pf::BGRa10 || f == pf::BGRa12;
    const png_byte bits = f == pf::RGBa10 || f == pf::BGRa10 ? 10 : 12;
    sig(bits, 0, bits);
  } else {
    Unsupported("img::io::png::PNGHeader::imgToHeader()@", __LINE__);
  }
  return h;
}

ImgData PNGHeader::headerToImgData(const PNGHeader& header, const int32_t& desiredPixelFormat) {
  constexpr const char* kWhere = "img::io::png::PNGHeader::headerToImgData()@";
  const png_color_8& s = header.significantBits;
  // 0 without sBIT, 10 or 12 when every compared channel has it, else -1.
  const auto depthOf = [&](std::initializer_list<png_byte> channels) -> int {
    if (!header.hasSignificantBits) return 0;
    const png_byte first = *channels.begin();
    for (png_byte c : channels)
      if (c != first) return -1;
    return first == 10 || first == 12 ? first : -1;
  };
  int depth = -1;
  PixelFormatId format = 0;
  switch (header.colorType) {
    case PNG_COLOR_TYPE_GRAY:
      depth = depthOf({s.gray});
      format = depth == 0 ? pf::Mono8 : depth == 10 ? pf::Mono10 : pf::Mono12;
      break;
    case PNG_COLOR_TYPE_RGB:
      depth = depthOf({s.red, s.green, s.blue});
      format = depth == 0 ? pf::RGB8 : depth == 10 ? pf::RGB10 : pf::RGB12;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      depth = depthOf({s.red, s.green, s.blue, s.alpha});
      format = depth == 0 ? pf::RGBa8 : depth == 10 ? pf::RGBa10 : pf::RGBa12;
      break;
    default:
      break;
  }
  // 10- and 12-bit data come only in 16-bit samples; 16-bit samples without sBIT would
  // not fit the 8-bit rows they map to.
  const bool sixteen = header.bitDepth == 16;
  if (depth < 0 || sixteen != (depth != 0)) Unsupported(kWhere, __LINE__);
  if (desiredPixelFormat != 0) format = reselectPixelFormat(format, desiredPixelFormat);
  return {{header.width, header.height}, format};
}

int32_t PNGHeader::reselectPixelFormat(const int32_t& storedPixelFormat,
                                       const int32_t& desiredPixelFormat) {
  return ReselectGreyAsBayer(storedPixelFormat, desiredPixelFormat,
                             "img::io::png::PNGHeader::reselectPixelFormat()@", __LINE__);
}

std::shared_ptr<IfcImage> PNGReader::readImage(
    const std::string& path, const std::shared_ptr<buffer::IfcBufferFactory>& factory,
    const int32_t& desiredPixelFormat) {
  CFile file(platform::openRegularFile(path));
  if (!file) {
    RefuseFileBeingWritten(path, kReadWhere, __LINE__);
    IoFailure(kReadWhere, __LINE__, kOpenFailed);
  }
  png_byte signature[8];
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0)
    IoFailure(kReadWhere, __LINE__, "Error reading header of png file.");
  ReadStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (!s.png) IoFailure(kReadWhere, __LINE__, "Error creating png file reader.");
  s.info = png_create_info_struct(s.png);
  if (!s.info) IoFailure(kReadWhere, __LINE__, "Error creating png info file reader.");

  PNGHeader header;
  if (!ReadInfo(s.png, s.info, file.get(), &header))
    IoFailure(kReadWhere, __LINE__, "Error during png io init.");
  const ImgData data = PNGHeader::headerToImgData(header, desiredPixelFormat);
  if (!FileCanHold(file.get(), header, png_get_channels(s.png, s.info)))
    IoFailure(kReadWhere, __LINE__, "PNG file is too short for the image its header claims!");
  auto buffer = factory->CreateBuffer(data.pixelFormat, data.size);
  std::shared_ptr<IfcImage> image = buffer->CreateImage();
  const png_size_t rowBytes = PrepareRows(s.png, s.info, &header);
  if (rowBytes == 0) IoFailure(kReadWhere, __LINE__, "Error during png io init.");
  // The last guard of the buffer: libpng writes exactly rowBytes into every row.
  if (rowBytes != image->LineByteCount()) Unsupported(kReadWhere, __LINE__);
  std::vector<png_bytep> rows(data.size.height);
  for (uint64_t y = 0; y < data.size.height; ++y) rows[y] = image->PixelPointer(0, y);
  if (!ReadRows(s.png, rows.data())) IoFailure(kReadWhere, __LINE__, "Error during png file read.");
  return image;
}

void PNGWriter::writeImage(const std::string& path, const IfcImage& image,
                           const ImageOutputOptions& options) {
  const PNGHeader header = PNGHeader::imgToHeader(image);
  const int level = CompressionLevel(options.quality);
  // Written beside the name and put in its place once whole: a failed save leaves the earlier picture.
  platform::FileReplacement file(path);
  if (!file.stream()) IoFailure(kWriteWhere, __LINE__, OpenRefusal(file, kOpenFailed));
  WriteStructs s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (!s.png) IoFailure(kWriteWhere, __LINE__, "Could not create png struct.");
  s.info = png_create_info_struct(s.png);
  if (!s.info) IoFailure(kWriteWhere, __LINE__, "Could not create png info struct.");
  std::vector<png_const_bytep> rows(image.Height());
  for (uint64_t y = 0; y < image.Height(); ++y) rows[y] = image.PixelPointer(0, y);
  switch (WriteAll(s.png, s.info, file.stream(), &header, level, rows.data(), rows.size())) {
    case 0:
      // libpng neither checks its flush nor sees the close: a full disk shows only here.
      if (file.commit() != platform::FileWritten::Written)
        IoFailure(kWriteWhere, __LINE__, "Could not write png image data.");
      return;
    case 1: IoFailure(kWriteWhere, __LINE__, "Error starting writing png.");
    case 2: IoFailure(kWriteWhere, __LINE__, "Error during writing png header.");
    case 3: IoFailure(kWriteWhere, __LINE__, "Could not write png info.");
    default: IoFailure(kWriteWhere, __LINE__, "Could not write png image data.");
  }
}

bool MatchesPngExtension(const std::string& fileExtension) {
  return zorpu::ToLower(fileExtension) == kExtensionPng;
}

}  // namespace img::io::png
