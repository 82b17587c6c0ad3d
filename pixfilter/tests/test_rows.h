#pragma once
// Helpers of the pixkern tests: random rows and the implementation objects.
#include <cstdint>
#include <random>
#include <vector>

#include "core/library.h"

namespace pixkern::test {

using Row = std::vector<std::uint16_t>;

inline Row RandomRow(std::mt19937& rng, std::size_t size, std::uint32_t top = 65535) {
  std::uniform_int_distribution<std::uint32_t> dist(0, top);
  Row row(size);
  for (auto& v : row) v = static_cast<std::uint16_t>(dist(rng));
  return row;
}

struct Variant {
  const char* name;
  ImplKind kind;
};
// The vector objects, each compared with the plain one.
inline const std::vector<Variant>& VectorVariants() {
  static const std::vector<Variant> variants = {{"SSE2", ImplKind::Sse2},
                                                {"SSE42", ImplKind::Sse42},
                                                {"SSE42 on SSE2", ImplKind::Sse42OnSse2}};
  return variants;
}

// Puts back the implementation chosen at load when a test has replaced it.
class KeepImplementation {
 public:
  KeepImplementation() : saved_(CurrentImpl()) {}
  ~KeepImplementation() {
    for (ImplKind kind : {ImplKind::Cpp, ImplKind::Sse2, ImplKind::Sse42, ImplKind::Sse42OnSse2})
      if (&ImplOf(kind) == saved_) InstallImpl(kind);
  }

 private:
  CPixfiltImplBase* saved_;
};

}  // namespace pixkern::test
