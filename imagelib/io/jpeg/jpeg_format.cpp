#include "io/jpeg/jpeg_format.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "core/status.h"
#include "core/strings.h"
#include "io/codec_support.h"
#include "io/file_constants.h"
#include "platform/regular_file.h"

namespace img::io::jpeg {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;
using pxcore::internal::MakeIoException;

namespace {

constexpr const char* kReadWhere = "img::io::jpeg::JPEGReader::readImage()@";
constexpr const char* kWriteWhere = "img::io::jpeg::JPEGWriter::writeImage()@";
constexpr const char* kOpenFailed = "Error opening file. Check name and file permissions.";

// The standard error manager with the way back to the phase that called libjpeg.
struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's template for the failure, placeholders unfilled.
std::string MessageOf(const jpeg_error_mgr& e) {
  const int code = e.msg_code;
  if (e.jpeg_message_table && code >= 0 && code <= e.last_jpeg_message &&
      e.jpeg_message_table[code])
    return e.jpeg_message_table[code];
  if (e.addon_message_table && code >= e.first_addon_message && code <= e.last_addon_message)
    return e.addon_message_table[code - e.first_addon_message];
  return "Unknown libjpeg error " + std::to_string(code);
}

[[noreturn]] void LibraryFailure(const jpeg_error_mgr& e) {
  throw MakeIoException(ImgStatusCode::Io,
                        Location("img::io::jpeg::JPEGReader::JpegErrorExit()@", __LINE__),
                        MessageOf(e));
}

// The phases hold only plain values: libjpeg's errors long-jump to their setjmp, never
// across a C++ frame, and the caller throws.
bool CreateDecompress(jpeg_decompress_struct* c, ErrorManager* e) {
  if (setjmp(e->jump)) return false;
  jpeg_create_decompress(c);
  return true;
}

// Progressive files keep the whole image's coefficients: a header's size must not make
// libjpeg allocate without bound before the image's own buffer is asked for.
constexpr long kMaxCoefficientMemory = 1L << 30;

bool ReadHeader(jpeg_decompress_struct* c, ErrorManager* e, std::FILE* file) {
  if (setjmp(e->jump)) return false;
  c->mem->max_memory_to_use = kMaxCoefficientMemory;
  jpeg_stdio_src(c, file);
  jpeg_read_header(c, TRUE);
  return true;
}

bool StartDecompress(jpeg_decompress_struct* c, ErrorManager* e) {
  if (setjmp(e->jump)) return false;
  jpeg_start_decompress(c);
  return true;
}

// Huffman codes give every block of a scan one bit at the least (a baseline block two,
// its DC and its end of block; a first DC scan of a progressive file one): a header
// whose first scan's blocks the whole file could not code is a claim no data backs.
// Arithmetic coding, and an AC scan first (which the reader refuses later anyway), can
// code a block in less, so they are not bounded here.
bool FileCanHold(std::FILE* file, const jpeg_decompress_struct& c) {
  if (c.arith_code || (c.progressive_mode && c.Ss != 0)) return true;
  const std::optional<uint64_t> bytes = FileBytes(file);
  if (!bytes) return true;
  // An interleaved scan codes its components' blocks and the padding of its last MCUs.
  unsigned __int128 blocks = 0;
  for (int i = 0; i < c.comps_in_scan; ++i)
    if (const jpeg_component_info* component = c.cur_comp_info[i])
      blocks += static_cast<unsigned __int128>(component->width_in_blocks) * component->height_in_blocks;
  return blocks <= static_cast<unsigned __int128>(*bytes) * 8;
}

bool DecodeRows(jpeg_decompress_struct* c, ErrorManager* e, JSAMPROW* rows, uint64_t count) {
  if (setjmp(e->jump)) return false;
  for (uint64_t y = 0; y < count; ++y) jpeg_read_scanlines(c, &rows[y], 1);
  jpeg_finish_decompress(c);
  return true;
}

// The writer's warnings (coarse quantisation at the lowest qualities) describe a file
// that is still written whole: like the reader's trace messages they print nothing.
void JpegWriterMessage(j_common_ptr, int) {}

bool CreateCompress(jpeg_compress_struct* c, ErrorManager* e) {
  if (setjmp(e->jump)) return false;
  jpeg_create_compress(c);
  return true;
}

bool Encode(jpeg_compress_struct* c, ErrorManager* e, std::FILE* file, const JPEGHeader* h,
            int quality, JSAMPARRAY rows) {
  if (setjmp(e->jump)) return false;
  jpeg_stdio_dest(c, file);
  c->image_width = h->width;
  c->image_height = h->height;
  c->input_components = h->numComponents;
  c->in_color_space = static_cast<J_COLOR_SPACE>(h->colorSpace);
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, FALSE);
  jpeg_start_compress(c, TRUE);
  jpeg_write_scanlines(c, rows, h->height);
  jpeg_finish_compress(c);
  return true;
}

struct Decompressor {
  jpeg_decompress_struct c{};
  ~Decompressor() { jpeg_destroy_decompress(&c); }
};

struct Compressor {
  jpeg_compress_struct c{};
  ~Compressor() { jpeg_destroy_compress(&c); }
};

}  // namespace

void JPEGReader::JpegErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void JPEGReader::JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegErrorExit(cinfo);
}

JPEGHeader JPEGHeader::imgToHeader(const IfcImage& image) {
  JPEGHeader h;
  h.width = static_cast<uint32_t>(image.Width());
  h.height = static_cast<uint32_t>(image.Height());
  h.numComponents = static_cast<int32_t>(image.NumChannels());
  const PixelFormatId f = image.PixelFormat();
  if (IsGrey8(f)) h.colorSpace = JCS_GRAYSCALE;
  else if (f == pf::RGB8) h.colorSpace = JCS_RGB;
  else if (f == pf::BGR8) h.colorSpace = JCS_EXT_BGR;
  else if (f == pf::RGBa8) h.colorSpace = JCS_EXT_RGBA;
  else if (f == pf::BGRa8) h.colorSpace = JCS_EXT_BGRA;
  else
    throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported,
                               Location("img::io::jpeg::JPEGHeader::imgToHeader()@", __LINE__),
                               "Unsupported pixel format");
  return h;
}

ImgData JPEGHeader::headerToImgData(const JPEGHeader& header, const int32_t& desiredPixelFormat) {
  PixelFormatId format = header.colorSpace == JCS_GRAYSCALE ? pf::Mono8
                         : header.colorSpace == JCS_RGB     ? pf::RGB8
                                                            : 0;
  if (desiredPixelFormat != 0 || format == 0)
    format = reselectPixelFormat(format, desiredPixelFormat);
  return {{header.width, header.height}, format};
}

int32_t JPEGHeader::reselectPixelFormat(const int32_t& headerPixelFormat,
                                        const int32_t& desiredPixelFormat) {
  constexpr const char* kWhere = "img::io::jpeg::JPEGHeader::reselectPixelFormat()@";
  if (headerPixelFormat == 0)
    throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported, Location(kWhere, __LINE__),
                               "Unsupported pixel format");
  if (desiredPixelFormat == headerPixelFormat) return headerPixelFormat;
  if (headerPixelFormat == pf::Mono8 && IsGrey8(desiredPixelFormat)) return desiredPixelFormat;
  throw MakeDefaultException(ImgStatusCode::ImageFormatInterpretationError,
                             Location(kWhere, __LINE__),
                             "Can not interpret image with this pixel format");
}

std::shared_ptr<IfcImage> JPEGReader::readImage(
    const std::string& path, const std::shared_ptr<buffer::IfcBufferFactory>& factory,
    const int32_t& desiredPixelFormat) {
  CFile file(platform::openRegularFile(path));
  if (!file) throw MakeIoException(ImgStatusCode::Io, Location(kReadWhere, __LINE__), kOpenFailed);
  ErrorManager e{};
  Decompressor d;
  d.c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = JpegErrorExit;
  e.mgr.emit_message = JpegEmitMessage;
  if (!CreateDecompress(&d.c, &e) || !ReadHeader(&d.c, &e, file.get())) LibraryFailure(e.mgr);
  if (!FileCanHold(file.get(), d.c))
    throw MakeIoException(ImgStatusCode::Io, Location(kReadWhere, __LINE__),
                          "JPEG file is too short for the image its header claims!");
  if (!StartDecompress(&d.c, &e)) LibraryFailure(e.mgr);

  JPEGHeader header;
  header.width = d.c.image_width;
  header.height = d.c.image_height;
  header.numComponents = d.c.output_components;
  header.colorSpace = d.c.out_color_space;
  const ImgData data = JPEGHeader::headerToImgData(header, desiredPixelFormat);
  auto buffer = factory->CreateBuffer(data.pixelFormat, data.size);
  std::shared_ptr<IfcImage> image = buffer->CreateImage();
  // libjpeg writes output_width * output_components bytes into every row.
  if (uint64_t{d.c.output_width} * static_cast<uint64_t>(d.c.output_components) !=
      image->LineByteCount())
    throw MakeDefaultException(ImgStatusCode::ImageFormatNotSupported,
                               Location(kReadWhere, __LINE__), "Unsupported pixel format");
  std::vector<JSAMPROW> rows(image->Height());
  for (uint64_t y = 0; y < rows.size(); ++y) rows[y] = image->PixelPointer(0, y);
  if (!DecodeRows(&d.c, &e, rows.data(), rows.size())) LibraryFailure(e.mgr);
  return image;
}

void JPEGWriter::writeImage(const std::string& path, const IfcImage& image,
                            const ImageOutputOptions& options) {
  const JPEGHeader header = JPEGHeader::imgToHeader(image);
  ErrorManager e{};
  Compressor c;
  c.c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = JPEGReader::JpegErrorExit;
  e.mgr.emit_message = JpegWriterMessage;
  if (!CreateCompress(&c.c, &e)) LibraryFailure(e.mgr);
  CFile file(platform::openRegularFileForWriting(path, platform::FileWrite::Replace));
  if (!file) throw MakeIoException(ImgStatusCode::Io, Location(kWriteWhere, __LINE__), kOpenFailed);
  const int quality = static_cast<uint32_t>(options.quality) > 100u ? 100 : options.quality;
  // libjpeg takes non-const rows but only reads them.
  std::vector<JSAMPROW> rows(image.Height());
  for (uint64_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<JSAMPROW>(image.PixelPointer(0, y));
  if (!Encode(&c.c, &e, file.get(), &header, quality, rows.data())) LibraryFailure(e.mgr);
  if (std::fclose(file.release()) != 0) {
    e.mgr.msg_code = JERR_FILE_WRITE;
    LibraryFailure(e.mgr);
  }
}

bool MatchesJpegExtension(const std::string& fileExtension) {
  const std::string lower = zorpu::ToLower(fileExtension);
  return lower == kExtensionJpeg || lower == kExtensionJpg;
}

}  // namespace img::io::jpeg
