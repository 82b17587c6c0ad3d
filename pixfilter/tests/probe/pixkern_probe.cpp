// Runs pixkern as a caller does and prints what it answers, one "name=value"
// line per command, so that a test can start it in a folder of its own with
// its own pixkern.ini (the settings are read once per process).
//   packusub             first packed sample of 0x3000 with shift 4 (0 plain, 255 vector)
//   threads              fltGetThreadCount
//   cores:P:L:R          SetNumberOfDecoderCores(R) on P physical cores and L logical processors
//   initproc:U           fltInitProcessor(U)
//   unpack10             first sample unpacked from FF 03 00 00 00 (43690 when nothing was written)
//   subspread            sub_spread_threaded of 2098 with low 100, high 4095 (2048)
//   modules              the "Using module : " lines of the debugger output so far, joined by '|'
//   cc12:D               fltRGGB2BGR12_Cms of a fixed 64 x 16 packed frame with field offset D:
//                        an FNV-1a hash of the output, then the B sample of pixel (8, 8)
//   driver               the CMOS driver's colour road over CreatePixfiltColorTransform and an empty
//                        one-pointer mosaic source, on a 64 x 32 frame of 1000 into 8-bit BGR:
//                        direct= SetOutputBufferDirect (0 from the pipelined transform),
//                        planesize= plane width after SetPlanes (0 from the pipelined source),
//                        shareable=, rowsequal= its GetRows against a classic source's,
//                        run= Run (2), pixel= the first output byte
//   icc:IN:OUT           CreateColorTransform of two iccstore identifiers (32 hex digits each):
//                        1 when made, 0 for null; then the "COLORTRANSFORM: " lines as colortransform=
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixkern/classic_colour.h"
#include "pixkern/icc.h"
#include "pixkern/transforms.h"
#include "pixkern/pixkern.h"
#include "platform/debug_output.h"
#include "platform/processor.h"
#include "platform/text_sink.h"

int main(int argc, char** argv) {
  platform::CollectingTextSink debugOutput;
  platform::setDebugOutputSink(&debugOutput);
  for (int i = 1; i < argc; ++i) {
    const std::string command = argv[i];
    if (command == "packusub") {
      std::vector<std::uint16_t> row(32, 0x3000);
      std::vector<std::uint8_t> out(32, 0x55);
      packusub(row.data(), out.data(), 32, 4);
      std::printf("packusub=%u\n", out[0]);
    } else if (command == "threads") {
      std::printf("threads=%u\n", fltGetThreadCount());
    } else if (command.rfind("cores:", 0) == 0) {
      unsigned cores = 0, logical = 0;
      int requested = 0;
      if (std::sscanf(command.c_str(), "cores:%u:%u:%d", &cores, &logical, &requested) != 3) return 2;
      platform::cpu::overrideTopology(platform::cpu::Topology{cores, logical});
      unsigned previous = 12345;
      const bool done = SetNumberOfDecoderCores(static_cast<unsigned>(requested), &previous);
      std::printf("cores=%d:%u\n", done ? 1 : 0, previous);
    } else if (command.rfind("initproc:", 0) == 0) {
      const int unit = std::atoi(command.c_str() + 9);
      std::printf("initproc=%d\n", static_cast<int>(fltInitProcessor(static_cast<tensa::ESIMDUnit>(unit))));
    } else if (command == "unpack10") {
      const std::uint8_t packed[5] = {0xFF, 0x03, 0x00, 0x00, 0x00};
      std::uint16_t out[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
      unpack10(packed, out, 4);
      std::printf("unpack10=%u\n", out[0]);
    } else if (command == "subspread") {
      std::vector<std::uint16_t> row(100, 2098);
      sub_spread_threaded(row.data(), 100, 4095, 100);
      std::printf("subspread=%u\n", row[99]);
    } else if (command == "modules") {
      std::string joined;
      for (const auto& text : debugOutput.texts()) {
        if (text.rfind("Using module : ", 0) != 0) continue;
        if (!joined.empty()) joined += '|';
        joined += text.substr(0, text.size() - (text.ends_with("\n") ? 1 : 0));
      }
      std::printf("modules=%s\n", joined.c_str());
    } else if (command.rfind("cc12:", 0) == 0) {
      const int w = 64, h = 16, stride = w / 4 * 3, pitch = (w * 3 + 3) & ~3;
      std::vector<std::uint16_t> packed(static_cast<std::size_t>(stride) * h);
      std::uint32_t seed = 12345;
      for (auto& word : packed) word = static_cast<std::uint16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
      std::vector<std::uint16_t> out(static_cast<std::size_t>(pitch) * h, 0);
      tColorCorrection record = DefaultColorCorrection();
      fltRGGB2BGR12_Cms(packed.data(), w, h, stride, std::atoi(command.c_str() + 5), out.data(), w, 40, record, false);
      std::uint32_t hash = 2166136261u;
      for (auto v : out) hash = (hash ^ v) * 16777619u;
      std::printf("cc12=%08x:%u\n", hash, out[static_cast<std::size_t>(8) * pitch + 8 * 3]);
    } else if (command == "driver") {
      const int w = 64, h = 32;
      std::vector<std::uint16_t> frame(static_cast<std::size_t>(w) * h);
      for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(1000 + i % 13);
      std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3, 0);
      IFltColorTransform* t = CreatePixfiltColorTransform();
      IFltMosaicDataSource* source = fltCreateMosaicRawDataSource(nullptr, 0, 0, 0);
      std::printf("direct=%d\n", t->SetOutputBufferDirect(out.data(), w, h, w * 3, 12, false, false) ? 1 : 0);
      source->SetPlanes(frame.data(), frame.data() + w, 4, 4, 2 * w);
      int pw = -1, ph = -1;
      source->GetSize(&pw, &ph);
      std::printf("planesize=%d\nshareable=%d\n", pw, source->IsShareable() ? 1 : 0);
      source->SetData(frame.data(), w / 2, h / 2, w);
      IFltMosaicDataSource* classic = fltCreateMosaicRawDataSource(frame.data(), frame.data() + w, w / 2, h / 2, 2 * w);
      bool equal = true;
      for (int y = 0; y < h / 2; ++y) {
        std::uint16_t a[4][32], b[4][32];
        std::uint16_t* const ba[4] = {a[0], a[1], a[2], a[3]};
        std::uint16_t* const bb[4] = {b[0], b[1], b[2], b[3]};
        const std::uint16_t* ra[4];
        const std::uint16_t* rb[4];
        const std::uint16_t* const* x = source->GetRows(ra, 0, y, w / 2, ba);
        const std::uint16_t* const* z = classic->GetRows(rb, 0, y, w / 2, bb);
        for (int p = 0; p < 4; ++p)
          for (int i = 0; i < w / 2; ++i) equal = equal && x[p][i] == z[p][i];
      }
      classic->Release();
      std::printf("rowsequal=%d\n", equal ? 1 : 0);
      // The driver's order: source with 12 bits, default record, no sharpening, no handle.
      tColorCorrection record = DefaultColorCorrection();
      t->SetMosaicSource(source, 12);
      t->SetColorCorrection(&record);
      t->SetSharpness(0);
      t->SetCmsTransform(nullptr, false);
      source->SetData(frame.data(), w / 2, h / 2, w);
      t->SetOutputBuffer(out.data(), w, h, w * 3, 8, false, false);
      const bool ran = t->Run(2);
      std::printf("run=%d\npixel=%u\nmiddle=%u\n", ran ? 1 : 0, out[0], out[out.size() / 2]);
      t->Release();
      source->Release();
    } else if (command.rfind("icc:", 0) == 0 && command.size() == 4 + 32 + 1 + 32) {
      unsigned char ids[2][16];
      for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 16; ++i)
          ids[k][i] = static_cast<unsigned char>(std::stoul(command.substr(4 + 33 * k + 2 * i, 2), nullptr, 16));
      void* transform = CreateColorTransform(ids[0], ids[1], 263194);
      std::printf("icc=%d\n", transform ? 1 : 0);
      if (transform) DeleteColorTransform(transform);
      for (const auto& text : debugOutput.texts())
        if (text.rfind("COLORTRANSFORM: ", 0) == 0) std::printf("colortransform=%s", text.c_str());
    } else {
      std::fprintf(stderr, "unknown command %s\n", command.c_str());
      return 2;
    }
  }
  platform::setDebugOutputSink(nullptr);
  return 0;
}
