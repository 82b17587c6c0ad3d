#pragma once
// The fuzzing harness of the image file readers, shared by the libFuzzer targets and the
// deterministic mutation test.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buffer/image_buffer.h"

namespace pxfuzz {

enum class Codec { Raw, Bmp, Png, Jpeg };

const char* ExtensionOf(Codec codec);
// "raw", "bmp", "png", "jpeg": the folder and fuzzer names of a codec.
const char* NameOf(Codec codec);

// The owned-memory factory, refusing buffers over a limit the way an exhausted pool
// refuses: huge declared sizes end here instead of in the allocator.
class LimitedFactory final : public img::buffer::IfcBufferFactory {
 public:
  explicit LimitedFactory(uint64_t limit) : limit_(limit) {}
  std::shared_ptr<img::buffer::IfcImageBuffer> CreateBuffer(img::PixelFormatId format,
                                                            const img::Size& size) override;
  int created = 0;

 private:
  uint64_t limit_;
};

inline constexpr uint64_t kBufferLimit = uint64_t{256} << 20;

// Writes the bytes to a scratch file of the codec's extension and reads it through the
// reader front end as stored and, when the last byte is odd, once more as a desired
// format. Clear errors (the library's exceptions, the factory's refusal) end a read;
// everything else is for the sanitizers to see. True when the stored image was read.
bool ReadAsFile(Codec codec, const uint8_t* data, size_t size);

// Small files of the codec made by our own writers, over several pixel formats, and for
// JPEG also arithmetic-coded ones from libjpeg itself.
std::vector<std::vector<uint8_t>> Seeds(Codec codec);

// A JPEG file written by libjpeg with the codings our writer does not use: grey for one
// component, YCbCr 4:2:0 for three, `sample` giving each sample; a sequential file may
// code each component in a scan of its own.
struct LibjpegCoding {
  bool arithmetic;
  bool progressive;
  unsigned restartRows = 0;
  bool scanPerComponent = false;
};
std::vector<uint8_t> LibjpegFile(uint32_t width, uint32_t height, int components, LibjpegCoding coding,
                                 const std::function<uint8_t(uint32_t x, uint32_t y, int c)>& sample);

}  // namespace pxfuzz
