#include "io/file_constants.h"

#include <cerrno>

#include "core/status.h"
#include "core/strings.h"
#include "io/codec_support.h"

namespace img::io {

std::string FileExtension(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  const auto name = separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (name == "." || name == "..") return {};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

std::string LowerCaseExtension(std::string_view path) {
  return zorpu::ToLower(FileExtension(path));
}

}  // namespace img::io

namespace img::io {

void RefuseFileBeingWritten(const std::string& path, const char* location, int line) {
  if (errno != EWOULDBLOCK) return;
  throw pxcore::internal::MakeIoException(pxcore::internal::ImgStatusCode::Io,
                                          pxcore::internal::Location(location, line),
                                          "ImageReader: File is being written, not read: " + path);
}

std::string OpenRefusal(const platform::FileReplacement& file, const std::string& text) {
  if (file.refusedLink().empty()) return text;
  return text + " (" + file.refusedLink().string() + ": a link another user made in a folder anyone may write)";
}

PixelFormatId ReselectGreyAsBayer(PixelFormatId stored, PixelFormatId desired,
                                  const char* location, int line) {
  if (desired == stored) return stored;
  if ((stored == pf::Mono8 && InFormatRange(desired, pf::BayerGR8, pf::BayerBG8)) ||
      (stored == pf::Mono10 && InFormatRange(desired, pf::BayerGR10, pf::BayerBG10)) ||
      (stored == pf::Mono12 && InFormatRange(desired, pf::BayerGR12, pf::BayerBG12)))
    return desired;
  throw pxcore::internal::MakeDefaultException(
      pxcore::internal::ImgStatusCode::ImageFormatInterpretationError,
      pxcore::internal::Location(location, line), "Can not interpret image with this pixel format");
}

}  // namespace img::io
