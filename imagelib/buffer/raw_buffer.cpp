#include "buffer/raw_buffer.h"

#include "core/format_dispatch.h"
#include "core/status.h"

namespace img::buffer {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;

namespace {
// Error locations of this source; the numbers are part of the texts callers see.
constexpr int kLineClone = 20;
constexpr int kLineFactory = 26;
constexpr int kLineCreateWidth = 42;
constexpr int kLineCreateHeight = 43;

std::string RawName(PixelFormatId fmt, const char* member) {
  return "img::buffer::TRawImageBuffer<" + std::to_string(fmt) + ">::" + member + "()@";
}
}  // namespace

template <PixelFormatId fmt>
std::shared_ptr<IfcImageBuffer> TRawImageBuffer<fmt>::Clone() const {
  throw pxcore::internal::MakeBufferException(ImgStatusCode::NotImplementedZorpu,
                                              Location(RawName(fmt, "Clone"), kLineClone), "");
}

template <PixelFormatId fmt>
std::shared_ptr<IfcBufferFactory> TRawImageBuffer<fmt>::Factory() const {
  throw pxcore::internal::MakeBufferException(ImgStatusCode::NotImplementedZorpu,
                                              Location(RawName(fmt, "Factory"), kLineFactory), "");
}

template <PixelFormatId fmt>
std::shared_ptr<IfcImageBuffer> TRawImageBuffer<fmt>::ChangePixelFormat(PixelFormatId newFormat) {
  CheckPixelFormatChange(*this, newFormat);
  const img::Size size = this->Size();
  return RawImageBuffer::CreateBuffer(newFormat, Data(), size);
}

#define PXCORE_INSTANTIATE_TRAW(id) template class TRawImageBuffer<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_INSTANTIATE_TRAW)
#undef PXCORE_INSTANTIATE_TRAW

std::shared_ptr<IfcImageBuffer> RawImageBuffer::CreateBuffer(PixelFormatId format, uint8_t* data,
                                                             const img::Size& size) {
  CheckBufferRequest(format, size, "img::buffer::RawImageBuffer::CreateBuffer()@",
                     kLineCreateWidth, kLineCreateHeight);
  std::unique_ptr<IfcImageBuffer> buffer =
      MakeFormatClass<TRawImageBuffer, IfcImageBuffer>(format, data, size);
  return std::shared_ptr<IfcImageBuffer>(std::move(buffer));
}

}  // namespace img::buffer
