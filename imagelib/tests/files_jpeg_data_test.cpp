// JPEG files whose data end before their image does, through the exported reader: files
// written by libjpeg itself with the codings our writer does not use (arithmetic,
// progressive), cut or made to claim more than their data hold.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capi/frame.h"
#include "file_support.h"
#include "platform/testkit/hostile_files.h"
#include "pxcore/pxcore.h"
#include "test_support.h"

namespace {

using pxtest::LastText;
using pxtest::ScratchDir;
using Bytes = std::vector<uint8_t>;

using Coding = pxfuzz::LibjpegCoding;
using Sample = uint8_t (*)(uint32_t x, uint32_t y, int c, uint32_t w, uint32_t h);

// Camera-like content: every sample from a hash of its place.
uint8_t Noise(uint32_t x, uint32_t y, int c, uint32_t, uint32_t) {
  uint32_t v = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ static_cast<uint32_t>(c) * 0xC2B2AE3Du;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  return static_cast<uint8_t>(v >> 24);
}
uint8_t Flat(uint32_t, uint32_t, int c, uint32_t, uint32_t) { return static_cast<uint8_t>(77 + 30 * c); }
uint8_t DarkBottom(uint32_t x, uint32_t y, int c, uint32_t w, uint32_t h) {
  return y < h / 2 ? Noise(x, y, c, w, h) : 0;
}
uint8_t Squares(uint32_t x, uint32_t y, int, uint32_t, uint32_t) {
  return static_cast<uint8_t>(128 + ((x / 64 + y / 64) % 2) * 40);
}

struct FileSpec {
  const char* name;
  uint32_t width, height;
  int components;
  Coding coding;
  Sample sample = Noise;
};

Bytes Encode(uint32_t width, uint32_t height, int components, Coding coding, Sample sample = Noise) {
  return pxfuzz::LibjpegFile(width, height, components, coding,
                             [&](uint32_t x, uint32_t y, int c) { return sample(x, y, c, width, height); });
}

Bytes Encode(const FileSpec& f) { return Encode(f.width, f.height, f.components, f.coding, f.sample); }

// The pixels libjpeg itself decodes from a whole file.
Bytes Decode(const Bytes& file) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  const size_t stride = size_t{d.output_width} * static_cast<size_t>(d.output_components);
  Bytes pixels(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[1] = {pixels.data() + stride * d.output_scanline};
    jpeg_read_scanlines(&d, rows, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

// The frame header made to claim another size (SOF0, SOF2, SOF9 or SOF10).
Bytes Claiming(Bytes bytes, uint32_t width, uint32_t height) {
  for (size_t i = 2; i + 9 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2 || bytes[i + 1] == 0xC9 ||
                             bytes[i + 1] == 0xCA)) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8), bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8), bytes[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  return bytes;
}

// Where each scan's coded data lie, and whether it refines bits of an earlier scan.
struct Scan {
  size_t begin, end;
  bool refinement;
};

std::vector<Scan> ScansOf(const Bytes& b) {
  std::vector<Scan> scans;
  for (size_t i = 2; i + 4 < b.size();) {
    if (b[i] != 0xFF || b[i + 1] == 0xFF) {
      ++i;
      continue;
    }
    const uint8_t marker = b[i + 1];
    if (marker == 0xD8 || marker == 0xD9) {
      i += 2;
      continue;
    }
    const size_t length = size_t{b[i + 2]} << 8 | b[i + 3];
    if (marker != 0xDA) {
      i += 2 + length;
      continue;
    }
    const size_t components = b[i + 4];
    const bool refinement = (b[i + 4 + 1 + 2 * components + 2] >> 4) != 0;  // Ah
    size_t end = i + 2 + length;
    while (end + 1 < b.size() &&
           !(b[end] == 0xFF && b[end + 1] != 0 && b[end + 1] != 0xFF && (b[end + 1] & 0xF8) != 0xD0))
      ++end;
    scans.push_back({i + 2 + length, end, refinement});
    i = end;
  }
  return scans;
}

int32_t ReadFile(const std::string& path, Bytes* pixels) {
  pxcore_IMAGE_HANDLE image = 0;
  const int32_t result = pxcore_ImageReader_Read(path.data(), path.size(), &image);
  if (result != 0) return result;
  void* data = nullptr;
  uint64_t count = 0;
  EXPECT_EQ(pxcore_Image_GetData(image, &data), 0);
  EXPECT_EQ(pxcore_Image_GetByteCount(image, &count), 0);
  if (pixels) pixels->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + count);
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
  return 0;
}

constexpr const char* kPrematureEnd = "Corrupt JPEG data: premature end of data segment";

// An arithmetic-coded file that claims more than its data hold was read as success, the
// rest of the image made up (a file of under 200 bytes claiming 20000 x 20000 took a
// 400 MB image and seconds); its Huffman-coded twin is refused. Both are refused alike
// now, in a child, within a second and 100 MB.
TEST(ExportedFiles, ClaimsBeyondTheDataAreRefusedForEveryCoding) {
  ScratchDir dir;
  const Bytes small = Encode(8, 8, 1, {true, false});
  ASSERT_LT(small.size(), 200u);
  const struct {
    const char* name;
    Bytes bytes;
    const char* text;
  } cases[] = {
      {"arith_20000.jpg", Claiming(small, 20000, 20000), kPrematureEnd},
      {"arith_128.jpg", Claiming(Encode(16, 16, 1, {true, false}), 128, 128), kPrematureEnd},
      {"huff_128.jpg", Claiming(Encode(16, 16, 1, {false, false}), 128, 128), kPrematureEnd},
      {"huff_20000.jpg", Claiming(Encode(8, 8, 1, {false, false}), 20000, 20000),
       "JPEG file is too short for the image its header claims!"},
      // (libjpeg takes a progressive file's coefficients, within their cap, before its data.)
      {"arith_progressive_8000.jpg", Claiming(Encode(8, 8, 1, {true, true}), 8000, 8000),
       kPrematureEnd},
      {"arith_colour_4000.jpg", Claiming(Encode(16, 16, 3, {true, false}), 4000, 4000),
       kPrematureEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    pxtest::WriteBytes(path, c.bytes);
    const auto run = platform::testkit::runInChild([&] {
      pxcore_IMAGE_HANDLE out = 0;
      const int32_t result = pxcore_ImageReader_Read(path.data(), path.size(), &out);
      const std::string text = LastText();
      std::fprintf(stderr, "%s: %d %s\n", c.name, result, text.c_str());
      return result == 3 && out == 0 && text == c.text;
    });
    EXPECT_TRUE(run.answered()) << platform::testkit::describe(run);
  }
}

// Every cut of a file, with and without its end marker put back. Cut anywhere without
// the marker, or inside a Huffman-coded scan with it, the read is refused, as it was. Cut
// inside an arithmetic-coded scan with the marker put back, it was read, the rest made
// up (1185 such cuts of these files); now it is refused unless it lies in the data of
// the scan's last MCU, where a whole file's data may end too, and then only that MCU and
// the end of the one before can differ. A refinement scan's data may end anywhere, and a
// cut between two scans leaves a whole file of fewer scans: those may read.
TEST(ExportedFiles, CutArithmeticAndProgressiveFilesAreRefused) {
  ScratchDir dir;
  const FileSpec files[] = {
      {"arithmetic grey", 8, 64, 1, {true, false}},
      {"arithmetic colour", 16, 48, 3, {true, false}},
      {"arithmetic colour, restart every row", 16, 48, 3, {true, false, 1}},
      {"arithmetic progressive grey", 64, 64, 1, {true, true}},
      {"Huffman progressive colour", 16, 48, 3, {false, true}},
  };
  const std::string path = dir / "cut.jpg";
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const Bytes whole = Encode(f);
    const Bytes pixels = Decode(whole);
    pxtest::WriteBytes(path, whole);
    Bytes read;
    ASSERT_EQ(ReadFile(path, &read), 0) << LastText();
    EXPECT_EQ(read, pixels);
    // The same image one MCU row shorter: its scans' data share all but the last MCU's.
    const uint32_t mcu = f.components == 1 ? 8 : 16;
    const Bytes shorter = Encode(f.width, f.height - mcu, f.components, f.coding);
    const std::vector<Scan> scans = ScansOf(whole), shorterScans = ScansOf(shorter);
    ASSERT_EQ(scans.size(), shorterScans.size());
    ASSERT_EQ(whole.end()[-1], 0xD9);
    for (size_t cut = 2; cut + 2 < whole.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
      Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
      pxtest::WriteBytes(path, bytes);
      EXPECT_EQ(ReadFile(path, nullptr), 3);
      bytes.push_back(0xFF);
      bytes.push_back(0xD9);
      pxtest::WriteBytes(path, bytes);
      const int32_t result = ReadFile(path, &read);
      EXPECT_TRUE(result == 0 || result == 3) << result;
      size_t k = 0;
      while (k < scans.size() && cut >= scans[k].end) ++k;
      if (cut < scans[0].begin) {  // a cut header
        EXPECT_EQ(result, 3);
        continue;
      }
      if (k == scans.size() || cut < scans[k].begin || scans[k].refinement) continue;
      // Where the last MCU's data begin: the two files part there, less the two bytes
      // each encoder holds back.
      size_t common = 0;
      const Scan& a = scans[k];
      const Scan& b = shorterScans[k];
      while (a.begin + common < a.end && b.begin + common < b.end &&
             whole[a.begin + common] == shorter[b.begin + common])
        ++common;
      const size_t lastMcu = a.begin + (common > 2 ? common - 2 : 0);
      if (!f.coding.arithmetic || cut < lastMcu) {
        EXPECT_EQ(result, 3);
      } else if (result == 0 && !f.coding.progressive) {
        // The cut may take the last symbols of the MCU before, which the encoder still
        // held when the two files parted.
        const size_t lastRow = size_t{f.width} * f.components * (f.height - 2 * mcu);
        EXPECT_TRUE(std::equal(read.begin(), read.begin() + static_cast<long>(lastRow), pixels.begin()));
      }
    }
  }
}

// A colour file that codes each component in scans of its own, cut after its Y scans
// (or its Cb ones) with the end marker put back, was read as success with the missing
// components made up, sequential and progressive, Huffman and arithmetic alike: libjpeg
// warns of nothing. Every such cut is refused with the reader's corrupt-data text; the
// whole file reads. A progressive cut after every component's first scan leaves fewer
// refinements, which still reads.
TEST(ExportedFiles, FilesMissingAComponentScanAreRefused) {
  ScratchDir dir;
  const std::string path = dir / "scans.jpg";
  for (const bool progressive : {false, true})
    for (const bool arithmetic : {false, true}) {
      SCOPED_TRACE(std::string(progressive ? "progressive " : "sequential ") + (arithmetic ? "arithmetic" : "Huffman"));
      const Bytes whole = Encode(64, 48, 3, {arithmetic, progressive, 0, true});
      const std::vector<Scan> scans = ScansOf(whole);
      const size_t perComponent = progressive ? 3 : 1;
      ASSERT_EQ(scans.size(), 3 * perComponent);
      const size_t firstOfLast = 2 * perComponent;  // the scan that first codes Cr
      pxtest::WriteBytes(path, whole);
      Bytes read;
      ASSERT_EQ(ReadFile(path, &read), 0) << LastText();
      EXPECT_EQ(read, Decode(whole));
      for (size_t k = 0; k + 1 < scans.size(); ++k) {
        // From right after the scan's data to where the next scan's data would begin.
        for (size_t cut = scans[k].end; cut <= scans[k + 1].begin; ++cut) {
          SCOPED_TRACE("cut at " + std::to_string(cut) + " after scan " + std::to_string(k + 1));
          Bytes bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
          bytes.push_back(0xFF);
          bytes.push_back(0xD9);
          pxtest::WriteBytes(path, bytes);
          if (k >= firstOfLast) {
            // Fewer refinements read; a cut into the next scan's header is that header's.
            if (cut == scans[k].end) {
              EXPECT_EQ(ReadFile(path, nullptr), 0) << LastText();
            }
            continue;
          }
          EXPECT_EQ(ReadFile(path, nullptr), 3);
          if (cut == scans[k].end) {
            EXPECT_EQ(LastText(), kPrematureEnd);
          }
        }
      }
    }
}

// What the check of arithmetic data must keep: whole files whose data end well before
// their image does because their encoder left out the zeros of a uniform end (a uniform
// frame, a dark lower half in a progressive file, whose last refinement has no data, a
// pattern whose refinement scan has no data at all), and files with restart markers.
// They read with libjpeg's own pixels.
TEST(ExportedFiles, WholeArithmeticAndProgressiveFilesStillRead) {
  ScratchDir dir;
  const FileSpec files[] = {
      {"uniform colour", 640, 480, 3, {true, false}, Flat},
      {"uniform grey", 2048, 1024, 1, {true, false}, Flat},
      {"dark lower half", 640, 480, 3, {true, false}, DarkBottom},
      {"dark lower half, progressive", 640, 480, 3, {true, true}, DarkBottom},
      {"squares, progressive", 512, 512, 1, {true, true}, Squares},
      {"noise, restart every row", 96, 64, 3, {true, false, 1}, Noise},
      {"noise, progressive", 96, 64, 3, {true, true}, Noise},
      {"noise, Huffman progressive", 96, 64, 3, {false, true}, Noise},
      {"one block", 8, 8, 1, {true, false}, Noise},
  };
  const std::string path = dir / "whole.jpg";
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const Bytes bytes = Encode(f);
    pxtest::WriteBytes(path, bytes);
    Bytes read;
    ASSERT_EQ(ReadFile(path, &read), 0) << LastText();
    EXPECT_EQ(read, Decode(bytes));
  }
}

}  // namespace
