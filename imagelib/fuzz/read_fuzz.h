#pragma once
// The fuzzing harness of the image file readers, shared by the libFuzzer targets and the
// deterministic mutation test.
#include <cstddef>
#include <cstdint>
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

// Small files of the codec made by our own writers, over several pixel formats.
std::vector<std::vector<uint8_t>> Seeds(Codec codec);

}  // namespace pxfuzz
