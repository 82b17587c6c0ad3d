#pragma once
// Buffers that own their memory, and the library-wide factory that makes them.
#include <vector>

#include "buffer/image_buffer.h"

namespace img::buffer {

class VectorImageBufferFactory final : public IfcBufferFactory {
 public:
  std::shared_ptr<IfcImageBuffer> CreateBuffer(PixelFormatId format,
                                               const img::Size& size) override;
  static std::shared_ptr<IfcBufferFactory> Instance();
};

class VectorImageBuffer {
 public:
  explicit VectorImageBuffer(uint64_t byteCount);
  explicit VectorImageBuffer(std::vector<uint8_t>&& storage) : storage(std::move(storage)) {}
  VectorImageBuffer(const VectorImageBuffer&) = default;
  virtual ~VectorImageBuffer() = default;

  // New zeroed memory of exactly the buffer's byte count.
  static std::shared_ptr<IfcImageBuffer> AllocBuffer(PixelFormatId format, const img::Size& size);
  // Adopts storage without a copy. Storage shorter than the byte count is refused and
  // left with the caller.
  static std::shared_ptr<IfcImageBuffer> CreateBuffer(PixelFormatId format,
                                                      std::vector<uint8_t>&& storage,
                                                      const img::Size& size);
  std::shared_ptr<IfcBufferFactory> Factory() const { return VectorImageBufferFactory::Instance(); }

 protected:
  std::vector<uint8_t> storage;
};

template <PixelFormatId fmt>
class TVectorImageBuffer final : public TIfcImageBuffer<fmt>, public VectorImageBuffer {
 public:
  explicit TVectorImageBuffer(const img::Size& size)
      : TIfcImageBuffer<fmt>(size), VectorImageBuffer(this->TIfcImageBuffer<fmt>::ByteCount()) {}
  TVectorImageBuffer(std::vector<uint8_t> storage, const img::Size& size)
      : TIfcImageBuffer<fmt>(size), VectorImageBuffer(std::move(storage)) {}
  TVectorImageBuffer(const TVectorImageBuffer& other)
      : IfcImageBuffer(), TIfcImageBuffer<fmt>(other), VectorImageBuffer(other) {}

  uint8_t* Data() override { return storage.empty() ? nullptr : storage.data(); }
  std::shared_ptr<IfcImageBuffer> Clone() const override;
  std::shared_ptr<IfcImageBuffer> ChangePixelFormat(PixelFormatId newFormat) override;
  std::shared_ptr<IfcBufferFactory> Factory() const override {
    return VectorImageBuffer::Factory();
  }
  bool IsEmptied() const override { return storage.size() < this->ByteCount(); }
};

#define PXCORE_EXTERN_TVEC(id) extern template class TVectorImageBuffer<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_EXTERN_TVEC)
#undef PXCORE_EXTERN_TVEC

}  // namespace img::buffer
