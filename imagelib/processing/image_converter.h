#pragma once
// The pixel-format converter behind the converter handles and the image conversions: a
// fixed chain of steps (unpack, depth, reorder, demosaic, extend, or a copy), each image
// drawn from the converter's pool and each step offered to the Bayer fast path first.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "buffer/buffer_pool.h"
#include "processing/bayer_demosaic.h"
#include "processing/channel_extender.h"
#include "processing/channel_flipper.h"
#include "processing/copy_converter.h"
#include "processing/pixel_depth.h"
#include "processing/simd/debayering_optimized.h"
#include "processing/unpack_packed.h"

namespace img::processing {

class ImageConverter {
 public:
  explicit ImageConverter(std::shared_ptr<buffer::IfcMultiFormatBufferPool> pool);
  ImageConverter(const ImageConverter&) = delete;
  ImageConverter& operator=(const ImageConverter&) = delete;

  // 1 selects the 3x3 demosaic and the fast path's 3x3 kernels, 3 the classic mode (5x5
  // modules, classic kernels, restricted caller-memory conversions), any other value the
  // 5x5 modules alone.
  void SetConversionMode(int32_t mode) { mode_.exchange(mode); }
  int32_t GetConversionMode() const { return mode_.load(); }

  // A new image of outputFormat drawn from the pool.
  std::shared_ptr<IfcImage> ConvertPixelFormat(const std::shared_ptr<IfcImage>& input,
                                               PixelFormatId outputFormat);
  // The converted pixels written into the caller's memory. The module path needs exactly
  // the output's byte count; the fast path needs at least that many bytes.
  void ConvertPixelFormat(const std::shared_ptr<IfcImage>& input, PixelFormatId outputFormat,
                          uint8_t* output, uint64_t outputSize);

  // The pool form's conversion, step by step the same, with the step that makes
  // outputFormat writing into `output`, which holds exactly that image at the input's
  // size. The result is the image over `output`, or a pooled one when no step could
  // write there.
  std::shared_ptr<IfcImage> ConvertPixelFormatInto(const std::shared_ptr<IfcImage>& input,
                                                   PixelFormatId outputFormat, uint8_t* output,
                                                   uint64_t outputSize);

  // Refuses, as the conversion itself would, a conversion of the input's format to
  // outputFormat that the chain cannot make; takes no memory.
  void CheckConversion(const IfcImage& input, PixelFormatId outputFormat);

  std::vector<PixelFormatId> GetSupportedOutputPixelFormats(PixelFormatId input) const;
  // Reserves pool buffers for each intermediate of the chain and count for the result,
  // after refusing a pair the chain cannot make or buffers memory cannot hold.
  void PreAllocateConversion(PixelFormatId input, PixelFormatId output, const Size& size,
                             uint64_t count);

  const std::shared_ptr<buffer::IfcMultiFormatBufferPool>& Pool() const { return pool_; }

 private:
  friend struct ImageConverterProbe;  // the unit tests reach the single steps
  using ImagePtr = std::shared_ptr<IfcImage>;

  // Caller memory the step that makes the requested format may write straight into,
  // when it holds exactly that image; spares the copy out of a pool buffer.
  struct CallerMemory {
    uint8_t* data;
    uint64_t bytes;
    Size size;
  };

  // The chain itself, with the mode read once by the caller; the conversion lock held.
  ImagePtr Chain(const ImagePtr& input, PixelFormatId outputFormat, int32_t mode,
                 const CallerMemory* memory = nullptr);
  ImagePtr Convert(const ImagePtr& current, IfcConversionProcessingModule& module,
                   const ImageFormat& description, int32_t mode, const CallerMemory* memory);
  template <class Apply>
  void Walk(ImageFormat current, PixelFormatId outputFormat, int32_t mode, Apply&& apply);
  // The walk alone: refuses what the chain cannot make, takes no memory.
  void Check(const ImageFormat& input, PixelFormatId outputFormat, int32_t mode);
  // A module that cannot take the format is an invalid conversion.
  static void RequireInput(IfcConversionProcessingModule& module, PixelFormatId format);
  IfcConversionProcessingModule& GetBayerConverter(PixelFormatId current, PixelFormatId output,
                                                   int32_t mode);
  IfcConversionProcessingModule& GetExtensionConverter(PixelFormatId current,
                                                       PixelFormatId output);
  // The module path's checks of its result against the request, then the copy.
  static void CopyResult(const IfcImage& input, const IfcImage& result, PixelFormatId outputFormat,
                         uint8_t* output, uint64_t outputSize);
  // The fast path for an image that covers its whole buffer from (0, 0).
  bool TryFastPath(const IfcImage& input, uint8_t* output, uint64_t outputBytes,
                   PixelFormatId outputFormat, int32_t mode) const;

  std::shared_ptr<buffer::IfcMultiFormatBufferPool> pool_;
  BayerToColor3x3Simple_BGR bgr3x3_;
  BayerToColor5x5Simple_BGR bgr5x5_;
  BayerToColor3x3Simple_RGB rgb3x3_;
  BayerToColor5x5Simple_RGB rgb5x5_;
  BayerToColor3x3Simple_BGRa bgra3x3_;
  BayerToColor5x5Simple_BGRa bgra5x5_;
  BayerToColor3x3Simple_RGBa rgba3x3_;
  BayerToColor5x5Simple_RGBa rgba5x5_;
  BayerToColor3x3Simple_RGB10p30 rgb10p32_3x3_;
  BayerToColor5x5Simple_RGB10p30 rgb10p32_5x5_;
  BayerToMono2x2Simple mono2x2_;
  ChannelExtender_BGR toBgr_;
  ChannelExtender_RGB toRgb_;
  ChannelExtender_BGRa toBgra_;
  ChannelExtender_RGBa toRgba_;
  CopyConverter copy_;
  ConvertPixelDepth depth_;
  ChannelFlipper channelOrder_;
  UnpackPacked unpack_;
  std::atomic<int32_t> mode_{1};
  std::shared_ptr<DebayeringOptimized> fastPath_;
  // The wrappers swap their typed modules as formats change: one conversion at a time.
  std::mutex conversion_;
};

}  // namespace img::processing
