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

// The 49 image formats in the order of the two-format selection of the pair families
// (channel reordering, hot-pixel correction): the order fixes the location numbers of
// its refusals.
inline constexpr std::array<PixelFormatId, kImageFormats.size()> kPairSelectionOrder = {
    pf::BayerGR8,        pf::BayerRG8,        pf::BayerGB8,        pf::BayerBG8,
    pf::BayerGR10,       pf::BayerRG10,       pf::BayerGB10,       pf::BayerBG10,
    pf::BayerGR12,       pf::BayerRG12,       pf::BayerGB12,       pf::BayerBG12,
    pf::Mono8,           pf::Mono10,          pf::Mono12,          pf::RGB8,
    pf::RGB10,           pf::RGB12,           pf::BGR8,            pf::BGR10,
    pf::BGR12,           pf::RGBa8,           pf::BGRa8,           pf::RGBa10,
    pf::BGRa10,          pf::RGBa12,          pf::BGRa12,          pf::RGB10p32,
    pf::BGR10p32,        pf::BayerBG10p,      pf::BayerBG12p,      pf::BayerGB10p,
    pf::BayerGB12p,      pf::BayerGR10p,      pf::BayerGR12p,      pf::BayerRG10p,
    pf::BayerRG12p,      pf::Mono10p,         pf::Mono12p,         pf::BayerRG10g40VRN,
    pf::BayerGB10g40VRN, pf::BayerGR10g40VRN, pf::BayerBG10g40VRN, pf::BayerRG12g24VRN,
    pf::BayerGB12g24VRN, pf::BayerGR12g24VRN, pf::BayerBG12g24VRN, pf::Mono10g40VRN,
    pf::Mono12g24VRN};

namespace detail {
constexpr bool IsPermutationOfImageFormats(const std::array<PixelFormatId, kImageFormats.size()>& order) {
  for (PixelFormatId f : kImageFormats)
    if (FormatIndexIn(order, f) < 0) return false;
  return true;
}
static_assert(IsPermutationOfImageFormats(kPairSelectionOrder));
}  // namespace detail

// The location number of the refusal of an output under the input at index place of
// kPairSelectionOrder: 279 for the first, then 122 further for each format, 130 for the
// vendor Bayer formats.
constexpr int PairSelectionOutputLine(std::size_t place) {
  int line = 279;
  for (std::size_t i = 1; i <= place; ++i) {
    const FormatRow& row = KnownRow(kPairSelectionOrder[i]);
    const bool vendorBayer = row.isBayered && (static_cast<uint32_t>(row.id) >> 24) == 0x40u;
    line += vendorBayer ? 130 : 122;
  }
  return line;
}

// Refuses an input outside the 49 image formats (location 6220), then an output outside
// them (the input's location number); both texts name the input id.
void CheckFormatPair(PixelFormatId input, PixelFormatId output);

// The two-format form: Family::Make(input, output) for any pair of the 49 image formats.
template <class Family>
auto MakeFormatClass(PixelFormatId input, PixelFormatId output)
    -> decltype(Family::Make(input, output)) {
  CheckFormatPair(input, output);
  return Family::Make(input, output);
}

std::unique_ptr<PixelFormatDescriptorIfc> MakePixelFormatDescriptor(PixelFormatId id);

}  // namespace img
