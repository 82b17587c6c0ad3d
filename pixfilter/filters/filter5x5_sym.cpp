// filter5x5_sym: one row of a symmetric 5x5 filter through the implementation in force.
#include <cstring>

#include "core/library.h"
#include "pixkern/pixkern.h"

void filter5x5_sym(const std::uint16_t* (*rows)[5], std::int16_t* out, std::uint32_t count,
                   const int (*kernel)[5][5], int shift) {
  CPixfiltImplBase* impl = pixkern::CurrentImpl();
  if (!impl) return;
  int k[5][5];
  std::memcpy(k, *kernel, sizeof k);
  impl->Filter5x5Symmetric(*rows, out, count, k, shift);
}
