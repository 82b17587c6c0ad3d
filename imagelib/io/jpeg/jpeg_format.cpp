#include "io/jpeg/jpeg_format.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

// libjpeg's stdio source, which also judges where an arithmetic-coded scan's data end.
// The arithmetic decoder goes on past a scan's data with zeros, without a warning (T.81's
// convention: encoders leave out the final zero bytes), so data that end before the
// image does had the rest made up. This source hands the decoder those zeros itself and
// counts them: a scan that takes more than a whole file can need ran out of data.
struct DataSource {
  jpeg_source_mgr pub;
  std::FILE* file;
  uint64_t position;  // in the file, of buffer[0]
  size_t held;        // bytes in buffer
  size_t given;       // of them, handed to libjpeg with the last fill
  bool atEnd;
  bool startOfFile;
  uint64_t scanData;   // in the file, where the last scan's data begin
  uint64_t zeros;      // taken past the current scan's data
  uint64_t allowance;  // what the current scan may take
  JOCTET stand[2];
  JOCTET buffer[4096];
};

constexpr JOCTET kMarker = 0xFF;
constexpr JOCTET kStartOfScan = 0xDA;

// A 0xFF at `at` (fill bytes may repeat it) begins a marker that ends a scan's data:
// not a stuffed zero, not a restart marker. Unknown when the buffer ends first.
enum class MarkerKind { Stuffed, Restart, Ending, Unknown };

MarkerKind KindAt(const DataSource& s, size_t at) {
  while (at < s.held && s.buffer[at] == kMarker) ++at;
  if (at == s.held) return MarkerKind::Unknown;
  const JOCTET code = s.buffer[at];
  if (code == 0) return MarkerKind::Stuffed;
  if (code >= JPEG_RST0 && code <= JPEG_RST0 + 7) return MarkerKind::Restart;
  return MarkerKind::Ending;
}

// An arithmetic-coded scan is being decoded: its iMCU rows are not all read yet.
bool InArithmeticScan(const jpeg_decompress_struct& c) {
  return c.arith_code && c.total_iMCU_rows > 0 && c.input_iMCU_row < c.total_iMCU_rows;
}

// Zeros past a scan's data a whole file can need: 3 for the termination (its last two
// bytes, left out when zero, and the byte the decoder reads ahead), and for a uniform
// run at the scan's end, left out too, what adapting to it costs: up to a quarter bit a
// block left, 32 bytes in all. Beyond that a run of adapted decisions costs 1/32768 bit
// each, so a hundred bytes would stand for a 20000 x 20000 image: that is a claim, not
// data. A scan with no data at all has no run left out. A refinement scan's bits have a
// fixed probability, about one a block, so its data may end anywhere (zeros then make up
// only the last bit of precision): its bound only ends the work.
uint64_t ZerosAllowed(const jpeg_decompress_struct& c, bool noData) {
  if (noData && c.Ah == 0) return 3;
  const uint64_t scanBlocks =
      uint64_t{c.MCUs_per_row} * c.MCU_rows_in_scan * static_cast<uint64_t>(c.blocks_in_MCU);
  const uint64_t left = scanBlocks * (c.total_iMCU_rows - c.input_iMCU_row) / c.total_iMCU_rows;
  return 3 + std::min<uint64_t>(left / 32, 32) + (c.Ah == 0 ? 0 : left / 8);
}

void InitSource(j_decompress_ptr c) {
  auto* s = reinterpret_cast<DataSource*>(c->src);
  s->position = 0;
  s->scanData = UINT64_MAX;
  s->held = s->given = 0;
  s->atEnd = false;
  s->startOfFile = true;
  s->zeros = 0;
}

boolean FillInput(j_decompress_ptr c) {
  auto* s = reinterpret_cast<DataSource*>(c->src);
  // libjpeg asks only once it has taken everything handed out.
  s->position += s->given;
  s->held -= s->given;
  std::memmove(s->buffer, s->buffer + s->given, s->held);
  s->given = 0;
  if (!s->atEnd && s->held < sizeof s->buffer) {
    const size_t got = std::fread(s->buffer + s->held, 1, sizeof s->buffer - s->held, s->file);
    s->held += got;
    if (got == 0) s->atEnd = true;
  }
  if (s->held == 0) {  // as libjpeg's stdio source: a warning and a fake end of image
    if (s->startOfFile) ERREXIT(c, JERR_INPUT_EMPTY);
    WARNMS(c, JWRN_JPEG_EOF);
    s->stand[0] = kMarker;
    s->stand[1] = JPEG_EOI;
    c->src->next_input_byte = s->stand;
    c->src->bytes_in_buffer = 2;
    return TRUE;
  }
  s->startOfFile = false;
  if (!InArithmeticScan(*c)) {
    s->zeros = 0;
  } else if (s->buffer[0] == kMarker) {
    const MarkerKind kind = KindAt(*s, 0);
    if (kind == MarkerKind::Ending || (kind == MarkerKind::Unknown && s->atEnd)) {
      if (s->zeros == 0) s->allowance = ZerosAllowed(*c, s->position == s->scanData);
      if (++s->zeros > s->allowance) WARNMS(c, JWRN_HIT_MARKER);
      s->stand[0] = 0;
      c->src->next_input_byte = s->stand;
      c->src->bytes_in_buffer = 1;
      return TRUE;
    }
  }
  size_t sos = 0;  // a start of scan (after fill bytes): its data follow its header
  while (sos < s->held && s->buffer[sos] == kMarker) ++sos;
  if (sos > 0 && sos + 2 < s->held && s->buffer[sos] == kStartOfScan)
    s->scanData = s->position + sos + 1 + (size_t{s->buffer[sos + 1]} << 8 | s->buffer[sos + 2]);
  // Up to the next marker that may end a scan's data, so that the decoder comes back
  // here before it reads one.
  size_t span = 1;
  while (span < s->held) {
    const auto* next = static_cast<const JOCTET*>(std::memchr(s->buffer + span, kMarker, s->held - span));
    if (!next) {
      span = s->held;
      break;
    }
    span = static_cast<size_t>(next - s->buffer);
    const MarkerKind kind = KindAt(*s, span);
    if (kind == MarkerKind::Ending || kind == MarkerKind::Unknown) break;
    ++span;
  }
  s->given = span;
  c->src->next_input_byte = s->buffer;
  c->src->bytes_in_buffer = span;
  return TRUE;
}

void SkipInput(j_decompress_ptr c, long count) {
  while (count > static_cast<long>(c->src->bytes_in_buffer)) {
    count -= static_cast<long>(c->src->bytes_in_buffer);
    c->src->bytes_in_buffer = 0;
    FillInput(c);
  }
  if (count > 0) {
    c->src->next_input_byte += count;
    c->src->bytes_in_buffer -= static_cast<size_t>(count);
  }
}

void TermSource(j_decompress_ptr) {}

void AttachSource(jpeg_decompress_struct* c, DataSource* s, std::FILE* file) {
  s->pub.init_source = InitSource;
  s->pub.fill_input_buffer = FillInput;
  s->pub.skip_input_data = SkipInput;
  s->pub.resync_to_restart = jpeg_resync_to_restart;
  s->pub.term_source = TermSource;
  s->file = file;
  c->src = &s->pub;
}

bool ReadHeader(jpeg_decompress_struct* c, ErrorManager* e) {
  if (setjmp(e->jump)) return false;
  c->mem->max_memory_to_use = kMaxCoefficientMemory;
  jpeg_read_header(c, TRUE);
  return true;
}

// A file of one arithmetic-coded scan is decoded as its rows are read, into the image:
// its data are judged first, decoded at an eighth of the size into one row, so that a
// claim they do not back allocates no image.
bool ArithmeticScanHolds(jpeg_decompress_struct* c, ErrorManager* e) {
  if (setjmp(e->jump)) return false;
  c->scale_num = 1;
  c->scale_denom = 8;
  jpeg_start_decompress(c);
  JSAMPARRAY row = (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                           c->output_width * static_cast<JDIMENSION>(c->output_components), 1);
  while (c->output_scanline < c->output_height) jpeg_read_scanlines(c, row, 1);
  jpeg_abort_decompress(c);
  return true;
}

// The components the scans read so far code. libjpeg takes a file's scans one by one
// into its coefficients before the first row, and a component that no scan coded is
// left made up, without a warning, sequential or progressive; fewer refinement scans of
// a coded component are a progressive file's allowance. libjpeg calls the monitor before
// each step of that reading, so it sees every scan's header.
struct ScanWatch {
  jpeg_progress_mgr pub;
  unsigned coded;  // a bit per component index
};

void NoteScan(j_common_ptr common) {
  auto* c = reinterpret_cast<j_decompress_ptr>(common);
  auto* watch = reinterpret_cast<ScanWatch*>(c->progress);
  for (int i = 0; i < c->comps_in_scan; ++i)
    if (const jpeg_component_info* component = c->cur_comp_info[i])
      watch->coded |= 1u << component->component_index;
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
// code a block in less (an adapted arithmetic decision 1/32768 bit), so they are not
// bounded here: their data are judged as they are decoded.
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
  if (!file) {
    RefuseFileBeingWritten(path, kReadWhere, __LINE__);
    throw MakeIoException(ImgStatusCode::Io, Location(kReadWhere, __LINE__), kOpenFailed);
  }
  ErrorManager e{};
  DataSource source{};
  Decompressor d;
  d.c.err = jpeg_std_error(&e.mgr);
  e.mgr.error_exit = JpegErrorExit;
  e.mgr.emit_message = JpegEmitMessage;
  if (!CreateDecompress(&d.c, &e)) LibraryFailure(e.mgr);
  AttachSource(&d.c, &source, file.get());
  ScanWatch watch{};
  watch.pub.progress_monitor = NoteScan;
  d.c.progress = &watch.pub;
  if (!ReadHeader(&d.c, &e)) LibraryFailure(e.mgr);
  NoteScan(reinterpret_cast<j_common_ptr>(&d.c));
  if (!FileCanHold(file.get(), d.c))
    throw MakeIoException(ImgStatusCode::Io, Location(kReadWhere, __LINE__),
                          "JPEG file is too short for the image its header claims!");
  // Several scans are all read into libjpeg's coefficients, and judged, before the
  // image is made.
  if (d.c.arith_code && !d.c.progressive_mode && d.c.comps_in_scan == d.c.num_components) {
    if (!ArithmeticScanHolds(&d.c, &e)) LibraryFailure(e.mgr);
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
      e.mgr.msg_code = JERR_FILE_READ;
      LibraryFailure(e.mgr);
    }
    if (!ReadHeader(&d.c, &e)) LibraryFailure(e.mgr);
  }
  if (!StartDecompress(&d.c, &e)) LibraryFailure(e.mgr);
  if (watch.coded != (1u << d.c.num_components) - 1) {
    e.mgr.msg_code = JWRN_HIT_MARKER;
    LibraryFailure(e.mgr);
  }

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
  // Written beside the name and put in its place once whole: a failed save leaves the earlier picture.
  platform::FileReplacement file(path);
  if (!file.stream())
    throw MakeIoException(ImgStatusCode::Io, Location(kWriteWhere, __LINE__), OpenRefusal(file, kOpenFailed));
  const int quality = static_cast<uint32_t>(options.quality) > 100u ? 100 : options.quality;
  // libjpeg takes non-const rows but only reads them.
  std::vector<JSAMPROW> rows(image.Height());
  for (uint64_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<JSAMPROW>(image.PixelPointer(0, y));
  if (!Encode(&c.c, &e, file.stream(), &header, quality, rows.data())) LibraryFailure(e.mgr);
  if (file.commit() != platform::FileWritten::Written) {
    e.mgr.msg_code = JERR_FILE_WRITE;
    LibraryFailure(e.mgr);
  }
}

bool MatchesJpegExtension(const std::string& fileExtension) {
  const std::string lower = zorpu::ToLower(fileExtension);
  return lower == kExtensionJpeg || lower == kExtensionJpg;
}

}  // namespace img::io::jpeg
