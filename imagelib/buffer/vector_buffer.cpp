#include "buffer/vector_buffer.h"

#include "core/format_dispatch.h"
#include "core/status.h"

namespace img::buffer {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

namespace {
constexpr const char* kAllocLocation = "img::buffer::VectorImageBuffer::AllocBuffer()@";
constexpr const char* kCreateLocation = "img::buffer::VectorImageBuffer::CreateBuffer()@";
// Error locations of this source; the numbers are part of the texts callers see.
constexpr int kLineAllocWidth = 17;
constexpr int kLineAllocHeight = 22;
constexpr int kLineAdoptSize = 19;
constexpr int kLineAdoptStorage = 23;
constexpr int kLineCreateSize = 63;
constexpr int kLineCreateStorage = 66;

// Everything CreateBuffer checks, so a re-typing can validate before it moves storage.
void CheckAdoption(PixelFormatId format, const std::vector<uint8_t>& storage,
                   const img::Size& size) {
  CheckBufferRequest(format, size, kCreateLocation, kLineAdoptSize, kLineAdoptSize);
  if (!IsTemplateFormat(format)) ThrowUnsupportedFormat(format);
  if (storage.size() < ByteCountOf(format, size))
    throw MakeDefaultException(ImgStatusCode::InvalidParameterZorpu,
                               Location(kCreateLocation, kLineAdoptStorage),
                               "Storage is too small for the specified pixels!");
}
}  // namespace

VectorImageBuffer::VectorImageBuffer(uint64_t byteCount)
    : storage(static_cast<std::size_t>(byteCount), uint8_t{0}) {}

template <PixelFormatId fmt>
std::shared_ptr<IfcImageBuffer> TVectorImageBuffer<fmt>::Clone() const {
  return std::shared_ptr<IfcImageBuffer>(std::make_unique<TVectorImageBuffer<fmt>>(*this));
}

template <PixelFormatId fmt>
std::shared_ptr<IfcImageBuffer> TVectorImageBuffer<fmt>::ChangePixelFormat(PixelFormatId newFormat) {
  CheckPixelFormatChange(*this, newFormat);
  const img::Size size = this->Size();
  // Validate the target first: a refused re-typing keeps the pixels here.
  CheckAdoption(newFormat, storage, size);
  std::vector<uint8_t> moved = std::move(storage);
  storage = std::vector<uint8_t>();
  return VectorImageBuffer::CreateBuffer(newFormat, std::move(moved), size);
}

#define PXCORE_INSTANTIATE_TVEC(id) template class TVectorImageBuffer<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_INSTANTIATE_TVEC)
#undef PXCORE_INSTANTIATE_TVEC

std::shared_ptr<IfcImageBuffer> VectorImageBuffer::AllocBuffer(PixelFormatId format,
                                                              const img::Size& size) {
  CheckBufferRequest(format, size, kAllocLocation, kLineAllocWidth, kLineAllocHeight);
  std::unique_ptr<IfcImageBuffer> buffer =
      MakeFormatClass<TVectorImageBuffer, IfcImageBuffer>(format, size);
  return std::shared_ptr<IfcImageBuffer>(std::move(buffer));
}

std::shared_ptr<IfcImageBuffer> VectorImageBuffer::CreateBuffer(PixelFormatId format,
                                                               std::vector<uint8_t>&& storage,
                                                               const img::Size& size) {
  CheckBufferRequest(format, size, kCreateLocation, kLineCreateSize, kLineCreateSize);
  if (IsTemplateFormat(format) && storage.size() < ByteCountOf(format, size))
    throw MakeDefaultException(ImgStatusCode::InvalidParameterZorpu,
                               Location(kCreateLocation, kLineCreateStorage),
                               "Storage is too small for the specified pixels!");
  std::vector<uint8_t> taken = std::move(storage);
  std::unique_ptr<IfcImageBuffer> buffer =
      MakeFormatClass<TVectorImageBuffer, IfcImageBuffer>(format, std::move(taken), size);
  return std::shared_ptr<IfcImageBuffer>(std::move(buffer));
}

std::shared_ptr<IfcImageBuffer> VectorImageBufferFactory::CreateBuffer(PixelFormatId format,
                                                                      const img::Size& size) {
  return VectorImageBuffer::AllocBuffer(format, size);
}

std::shared_ptr<IfcBufferFactory> VectorImageBufferFactory::Instance() {
  static const std::shared_ptr<IfcBufferFactory> instance(new VectorImageBufferFactory());
  return instance;
}

}  // namespace img::buffer
