#pragma once
// Run-time id -> per-format template instance. Include only in the sources that
// instantiate a family: every visit instantiates its visitor for all 50 formats.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/pixel_format.h"

namespace img {

template <PixelFormatId fmt>
using FormatConstant = std::integral_constant<PixelFormatId, fmt>;

// Throws the "Unsupported formatId: " module exception of the dispatch.
[[noreturn]] void ThrowUnsupportedFormat(PixelFormatId id);

// Index of a template id in kTemplateFormats, or -1.
int TemplateFormatIndex(PixelFormatId id);

namespace detail {
template <class V, std::size_t... I>
decltype(auto) VisitAt(int index, V& visitor, std::index_sequence<I...>) {
  using R = decltype(visitor(FormatConstant<kTemplateFormats[0]>{}));
  using Fn = R (*)(V&);
  static constexpr Fn table[] = {
      +[](V& v) -> R { return v(FormatConstant<kTemplateFormats[I]>{}); }...};
  return table[index](visitor);
}
}  // namespace detail

// Calls visitor(FormatConstant<fmt>{}) for the template format equal to id.
template <class V>
decltype(auto) VisitTemplateFormat(PixelFormatId id, V&& visitor) {
  const int index = TemplateFormatIndex(id);
  if (index < 0) ThrowUnsupportedFormat(id);
  return detail::VisitAt(index, visitor, std::make_index_sequence<kTemplateFormatCount>{});
}

// The format dispatch of one family: new Family<fmt>(args...) as unique_ptr<Interface>.
template <template <PixelFormatId> class Family, class Interface, class... Args>
std::unique_ptr<Interface> MakeFormatClass(PixelFormatId id, Args&&... args) {
  return VisitTemplateFormat(id, [&](auto f) -> std::unique_ptr<Interface> {
    return std::make_unique<Family<decltype(f)::value>>(std::forward<Args>(args)...);
  });
}

std::unique_ptr<PixelFormatDescriptorIfc> MakePixelFormatDescriptor(PixelFormatId id);

}  // namespace img
