#pragma once
// Run-time id -> per-format template instance. Include only in the sources that
// instantiate a family: every visit instantiates its visitor for each id of its list.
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

// Index of id in a list of identifiers, or -1.
template <std::size_t N>
constexpr int FormatIndexIn(const std::array<PixelFormatId, N>& list, PixelFormatId id) {
  for (std::size_t i = 0; i < N; ++i)
    if (list[i] == id) return static_cast<int>(i);
  return -1;
}

namespace detail {
template <const auto& List, class V, std::size_t... I>
decltype(auto) VisitAt(int index, V& visitor, std::index_sequence<I...>) {
  using R = decltype(visitor(FormatConstant<List[0]>{}));
  using Fn = R (*)(V&);
  static constexpr Fn table[] = {+[](V& v) -> R { return v(FormatConstant<List[I]>{}); }...};
  return table[index](visitor);
}
}  // namespace detail

// Calls visitor(FormatConstant<id>{}) for the entry of List equal to id; an id outside
// the list throws the dispatch's "Unsupported formatId" failure.
template <const auto& List, class V>
decltype(auto) VisitFormatIn(PixelFormatId id, V&& visitor) {
  const int index = FormatIndexIn(List, id);
  if (index < 0) ThrowUnsupportedFormat(id);
  return detail::VisitAt<List>(index, visitor, std::make_index_sequence<List.size()>{});
}

// The 50 template formats.
template <class V>
decltype(auto) VisitTemplateFormat(PixelFormatId id, V&& visitor) {
  return VisitFormatIn<kTemplateFormats>(id, visitor);
}

// The 14 raw classes.
template <class V>
decltype(auto) VisitRawFormat(PixelFormatId id, V&& visitor) {
  return VisitFormatIn<kRawFormats>(id, visitor);
}

namespace detail {
template <const auto& In, const auto& Out, class Filter, class V, class R, std::size_t I>
constexpr R (*PairEntry())(V&) {
  constexpr PixelFormatId in = In[I / Out.size()];
  constexpr PixelFormatId out = Out[I % Out.size()];
  if constexpr (Filter::Supports(in, out)) {
    return +[](V& v) -> R { return v(FormatConstant<in>{}, FormatConstant<out>{}); };
  } else {
    return nullptr;
  }
}

template <const auto& In, const auto& Out, class Filter, class V, class R, std::size_t... I>
R VisitPairAt(std::size_t index, V& visitor, std::index_sequence<I...>) {
  using Fn = R (*)(V&);
  static constexpr Fn table[] = {PairEntry<In, Out, Filter, V, R, I>()...};
  return table[index](visitor);
}

template <const auto& In, const auto& Out, class Filter>
constexpr std::size_t FirstSupportedPair() {
  for (std::size_t i = 0; i < In.size() * Out.size(); ++i)
    if (Filter::Supports(In[i / Out.size()], Out[i % Out.size()])) return i;
  return In.size() * Out.size();
}
}  // namespace detail

// Number of (in, out) pairs of two lists that Filter::Supports accepts.
template <const auto& In, const auto& Out, class Filter>
constexpr std::size_t SupportedPairCount() {
  std::size_t n = 0;
  for (auto in : In)
    for (auto out : Out)
      if (Filter::Supports(in, out)) ++n;
  return n;
}

// The pair dispatch of a family keyed on (input, output) formats: calls
// visitor(FormatConstant<in>{}, FormatConstant<out>{}) when both ids are in their lists
// and Filter::Supports(in, out) holds; otherwise returns unsupported(in, out). Only the
// supported pairs instantiate the visitor; the whole family is one table.
template <const auto& In, const auto& Out, class Filter, class V, class U>
decltype(auto) VisitFormatPair(PixelFormatId in, PixelFormatId out, V&& visitor, U&& unsupported) {
  constexpr std::size_t first = detail::FirstSupportedPair<In, Out, Filter>();
  static_assert(first < In.size() * Out.size(), "a pair family supports no pair");
  using R = decltype(visitor(FormatConstant<In[first / Out.size()]>{},
                             FormatConstant<Out[first % Out.size()]>{}));
  const int i = FormatIndexIn(In, in);
  const int o = FormatIndexIn(Out, out);
  if (i < 0 || o < 0 || !Filter::Supports(in, out)) return static_cast<R>(unsupported(in, out));
  return detail::VisitPairAt<In, Out, Filter, std::remove_reference_t<V>, R>(
      static_cast<std::size_t>(i) * Out.size() + static_cast<std::size_t>(o), visitor,
      std::make_index_sequence<In.size() * Out.size()>{});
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
