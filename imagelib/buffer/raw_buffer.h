#pragma once
// Buffers over memory that the caller lends: never copied, kept alive or freed here.
#include "buffer/image_buffer.h"

namespace img::buffer {

class RawImageBuffer {
 public:
  explicit RawImageBuffer(uint8_t* data) : data_(data) {}
  virtual ~RawImageBuffer() = default;

  static std::shared_ptr<IfcImageBuffer> CreateBuffer(PixelFormatId format, uint8_t* data,
                                                      const img::Size& size);

 protected:
  uint8_t* data_;
};

template <PixelFormatId fmt>
class TRawImageBuffer final : public TIfcImageBuffer<fmt>, public RawImageBuffer {
 public:
  TRawImageBuffer(uint8_t* data, const img::Size& size)
      : TIfcImageBuffer<fmt>(size), RawImageBuffer(data) {}

  uint8_t* Data() override { return data_; }
  std::shared_ptr<IfcImageBuffer> Clone() const override;
  std::shared_ptr<IfcImageBuffer> ChangePixelFormat(PixelFormatId newFormat) override;
  std::shared_ptr<IfcBufferFactory> Factory() const override;
};

#define PXCORE_EXTERN_TRAW(id) extern template class TRawImageBuffer<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_EXTERN_TRAW)
#undef PXCORE_EXTERN_TRAW

}  // namespace img::buffer
