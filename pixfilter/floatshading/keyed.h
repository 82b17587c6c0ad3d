#pragma once
// A run record to the evaluation of an instruction-set key: 4 AVX, 3 SSE4.2,
// 2 SSE2, any other value the standard path.
#include "floatshading/expr.h"

namespace pixkern::floatshading {

template <class Args, class Avx, class Sse42, class Sse2, class Standard>
bool ByKey(int key, const Args& args, Avx avx, Sse42 sse42, Sse2 sse2, Standard standard) {
  switch (key) {
    case 4: return avx(args);
    case 3: return sse42(args);
    case 2: return sse2(args);
    default: return standard(args);
  }
}

#define PIXKERN_KEYED_RUN(Record, Dispatcher)                                                                  \
  inline bool RunKeyed(int key, const simd_et::Record& args) {                                                 \
    return ByKey(key, args, simd_et::Dispatcher<simd_et::AVX>, simd_et::Dispatcher<simd_et::SSE42>,            \
                 simd_et::Dispatcher<simd_et::SSE2>, simd_et::Dispatcher##Standard);                           \
  }
PIXKERN_KEYED_RUN(ShadingGainArgs, RunShadingGain)
PIXKERN_KEYED_RUN(ShadingDarkArgs, RunShadingDark)
PIXKERN_KEYED_RUN(ShadingOffsetGainArgs, RunShadingOffsetGain)
PIXKERN_KEYED_RUN(ShadingOffsetDarkArgs, RunShadingOffsetDark)
PIXKERN_KEYED_RUN(StandardProcessingArgs, RunStandardProcessing)
#undef PIXKERN_KEYED_RUN

}  // namespace pixkern::floatshading
