// The expression kernels of the floating-point shading through their
// dispatchers, per instruction-set tag: vector columns against row tails,
// narrowing, minimum, alignment, bands and means.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "floatshading/engine.h"
#include "floatshading/expr.h"
#include "platform/processor.h"

namespace {

using std::uint16_t;
constexpr float kInf = std::numeric_limits<float>::infinity();

enum class Path { Sse2, Sse42, Avx, Standard };
const char* Name(Path p) {
  switch (p) {
    case Path::Sse2: return "SSE2";
    case Path::Sse42: return "SSE42";
    case Path::Avx: return "AVX";
    case Path::Standard: return "standard";
  }
  return "?";
}
bool Runs(Path p) {
  const auto& cpu = platform::cpu::features();
  if (p == Path::Sse42) return cpu.sse41;
  if (p == Path::Avx) return cpu.avx;
  return true;
}

// Memory at a chosen offset from a 64-byte boundary.
template <class T>
class Buffer {
 public:
  Buffer(std::size_t count, std::size_t offsetElements = 0, T fill = T{})
      : raw_(static_cast<unsigned char*>(std::aligned_alloc(64, ((count + offsetElements) * sizeof(T) + 127) / 64 * 64))),
        data_(reinterpret_cast<T*>(raw_.get()) + offsetElements) {
    for (std::size_t i = 0; i < count; ++i) data_[i] = fill;
  }
  T* data() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }

 private:
  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char, Free> raw_;
  T* data_;
};

// A shading-with-gain run over width x height pixels, stride = width + pad.
struct GainRun {
  GainRun(int w, int h, int pad = 0, std::size_t offset = 0)
      : width(w), height(h), stride(w + pad), raw(Count(), offset, 1), dark(Count(), offset, 0.0f),
        gain(Count(), offset, 1.0f), out(Count(), offset, 0xBEEF) {}
  std::size_t Count() const { return static_cast<std::size_t>(stride) * height; }
  simd_et::ShadingGainArgs Args(float k5, float k6, float k7, int bands = 1) const {
    return {raw.data(), width, height, stride, dark.data(), 0, 0, stride, gain.data(), out.data(), stride,
            k5, k6, k7, bands};
  }
  bool Run(Path p, float k5, float k6, float k7, int bands = 1) {
    const auto a = Args(k5, k6, k7, bands);
    switch (p) {
      case Path::Sse2: return simd_et::RunShadingGain<simd_et::SSE2>(a);
      case Path::Sse42: return simd_et::RunShadingGain<simd_et::SSE42>(a);
      case Path::Avx: return simd_et::RunShadingGain<simd_et::AVX>(a);
      case Path::Standard: return simd_et::RunShadingGainStandard(a);
    }
    return false;
  }
  std::vector<uint16_t> Row(int r) const {
    return std::vector<uint16_t>(out.data() + r * stride, out.data() + r * stride + width);
  }
  int width, height, stride;
  Buffer<int> raw;
  Buffer<float> dark, gain;
  Buffer<uint16_t> out;
};

const Path kVectorPaths[] = {Path::Sse2, Path::Sse42, Path::Avx};

TEST(simd_et, VectorColumnsRoundAndTailColumnsTruncate) {
  struct Case {
    float value;
    uint16_t lane, tail;
  };
  for (Path p : kVectorPaths) {
    if (!Runs(p)) continue;
    for (const Case c : {Case{2.7f, 3, 2}, Case{2.5f, 2, 2}, Case{3.5f, 4, 3}, Case{7.9f, 8, 7}}) {
      GainRun run(13, 2);
      run.gain[5] = run.gain[10] = c.value;
      ASSERT_TRUE(run.Run(p, 0.0f, 1.0f, 65535.0f));
      EXPECT_EQ(run.out[5], c.lane) << Name(p) << " " << c.value;
      EXPECT_EQ(run.out[10], c.tail) << Name(p) << " " << c.value;
      EXPECT_EQ(run.out[12], 1);
      EXPECT_EQ(run.out[13 + 12], 1);  // second row
    }
    // Narrower than 8: every column is a tail column.
    GainRun narrow(7, 1);
    for (int i = 0; i < 7; ++i) narrow.gain[i] = 2.7f;
    ASSERT_TRUE(narrow.Run(p, 0.0f, 1.0f, 65535.0f));
    EXPECT_EQ(narrow.Row(0), std::vector<uint16_t>(7, 2)) << Name(p);
  }
}

TEST(simd_et, NarrowingOfValuesOutsideSixteenBits) {
  for (Path p : kVectorPaths) {
    if (!Runs(p)) continue;
    GainRun run(13, 1);
    for (int i = 0; i < 13; ++i) run.raw[i] = 100 + i;
    run.raw[2] = run.raw[11] = 70000;
    run.gain[3] = run.gain[12] = -3.2f;
    run.raw[3] = run.raw[12] = 1;
    ASSERT_TRUE(run.Run(p, 0.0f, 1.0f, 70000.0f));
    // Lanes: saturated on SSE42 and AVX; on SSE2 each lane keeps its own low
    // 16 bits and its neighbours stay untouched.
    const bool saturates = p != Path::Sse2;
    EXPECT_EQ(run.out[2], saturates ? 65535 : 4464) << Name(p);
    EXPECT_EQ(run.out[3], saturates ? 0 : 65533) << Name(p);
    for (int i : {0, 1, 4, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(run.out[i], 100 + i) << Name(p) << " column " << i;
    // Tails: the low 16 bits of the truncated integer.
    EXPECT_EQ(run.out[11], 4464);
    EXPECT_EQ(run.out[12], 65533);
  }
}

TEST(simd_et, ImagesFromTheSubMulComputationConvertIntsToFloatExactlyAsDefined) {
  for (int path = 0; path < 3; ++path) {
    if (path == 2 && !Runs(Path::Avx)) continue;
    std::vector<int> frame(12, 3);
    frame[1] = frame[10] = 16777217;
    std::vector<float> image(12, -1.0f);
    const simd_et::DarkImageArgs a{frame.data(), 11, 1, 12, 12, image.data(), 1.0f};
    if (path == 0) simd_et::ComputeDarkImageStandard(a);
    if (path == 1) simd_et::ComputeDarkImageSSE(a);
    if (path == 2) simd_et::ComputeDarkImageAVX(a);
    EXPECT_EQ(image[1], 16777216.0f);
    EXPECT_EQ(image[10], 16777216.0f);
    EXPECT_EQ(image[0], 3.0f);
    EXPECT_EQ(image[11], -1.0f);  // beyond the width: untouched
  }
}

TEST(simd_et, SubtractionOfEqualOperandsIsPositiveZero) {
  std::vector<float> a = {5.0f, -2.0f, 7.0f}, out(3, 1.0f);
  simd_et::CImgAccessor<0, float> dst{out.data(), 3, 3};
  const simd_et::CImgAccessor<0, float> leaf{a.data(), 3, 3};
  const simd_et::Expr<simd_et::BinOp<simd_et::CImgAccessor<0, float>, simd_et::CImgAccessor<0, float>, simd_et::Subs32f>>
      e{{leaf, leaf}};
  simd_et::AssignImgStandard(dst, e, 1);
  for (float v : out) {
    EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(std::signbit(v));
  }
}

TEST(simd_et, TheStandardPathTakesTheDestinationsWidth) {
  std::vector<float> wide(6, 4.0f), narrow(6, 1.5f), out(6, -1.0f);
  simd_et::CImgAccessor<0, float> dst{out.data(), 5, 6};
  const simd_et::Expr<simd_et::BinOp<simd_et::CImgAccessor<0, float>, simd_et::CImgAccessor<0, float>, simd_et::Add32f>>
      e{{{wide.data(), 6, 6}, {narrow.data(), 2, 6}}};
  simd_et::AssignImgStandardAuto(dst, e, 1, 1);
  EXPECT_EQ(out, (std::vector<float>{5.5f, 5.5f, 5.5f, 5.5f, 5.5f, -1.0f}));
}

TEST(AssignImg, BandsCoverEveryRowOnce) {
  struct Case {
    int rows, bands, band, first, end;
  };
  for (const Case c : {Case{5, 8, 0, 0, 0}, Case{5, 8, 1, 0, 1}, Case{5, 8, 2, 1, 1}, Case{5, 8, 5, 3, 3},
                       Case{5, 8, 7, 4, 5}, Case{10, 4, 0, 0, 2}, Case{10, 4, 1, 2, 5}, Case{10, 4, 2, 5, 7},
                       Case{10, 4, 3, 7, 10}, Case{3, 4, 0, 0, 0}}) {
    const simd_et::BandRows b = simd_et::BandOf(c.rows, c.bands, c.band);
    EXPECT_EQ(b.first, c.first) << c.rows << "/" << c.bands << " band " << c.band;
    EXPECT_EQ(b.end, c.end) << c.rows << "/" << c.bands << " band " << c.band;
  }
  // Through every path and band count: every row written, once, and the
  // caller's destination accessor where it was.
  for (Path p : {Path::Sse2, Path::Sse42, Path::Avx, Path::Standard}) {
    if (!Runs(p)) continue;
    for (int bands : {1, 0, -3, 4, 8}) {
      GainRun run(9, 5);
      for (std::size_t i = 0; i < run.Count(); ++i) run.raw[i] = static_cast<int>(i);
      ASSERT_TRUE(run.Run(p, 0.0f, 1.0f, 65535.0f, bands));
      for (std::size_t i = 0; i < run.Count(); ++i) ASSERT_EQ(run.out[i], i) << Name(p) << " bands " << bands;
    }
  }
  std::vector<uint16_t> out(20);
  std::vector<int> in(20, 7);
  simd_et::CImgAccessor<0, uint16_t> dst{out.data(), 4, 4};
  const simd_et::Expr<simd_et::ReducerOp<simd_et::SingleOp<simd_et::CImgAccessor<0, int>, simd_et::Cvt32fTo32>,
                                         simd_et::Cvt32To16>>
      e{{{{in.data(), 4, 4}}}};
  simd_et::AssignImgStandardAuto(dst, e, 5, 3);
  EXPECT_EQ(dst.data, out.data());
  EXPECT_EQ(out, std::vector<uint16_t>(20, 7));
}

TEST(ComputeMeanOptMTEx, PlainMeanAddsBandSumsSmallestFirst) {
  std::vector<float> square = {1, 2, 3, 4};
  EXPECT_EQ(simd_et::ComputeMeanNoOptMT(simd_et::CImgAccessor<0, float>{square.data(), 2, 2}, 2, 2), 2.5f);
  std::vector<float> column = {1e8f, 4.0f, 4.0f};
  EXPECT_EQ(simd_et::ComputeMeanNoOptMT(simd_et::CImgAccessor<0, float>{column.data(), 1, 1}, 3, 3),
            100000008.0f / 3.0f);
  std::vector<int> ints = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(simd_et::ComputeMeanNoOptMT(simd_et::CImgAccessor<0, int>{ints.data(), 3, 3}, 2, 8), 3.5f);
}

TEST(ComputeMeanOptMTEx, LanesAndTailFollowTheVectorWidth) {
  constexpr float kBig = 16777216.0f;  // 2^24: adding 1 to it in float is lost
  const auto mean = [](bool avx, std::vector<float> row) {
    const simd_et::CImgAccessor<0, float> image{row.data(), static_cast<int>(row.size()), static_cast<int>(row.size())};
    return avx ? simd_et::ComputeMeanOptMT<simd_et::AVX>(image, 1, 1)
               : simd_et::ComputeMeanOptMT<simd_et::SSE>(image, 1, 1);
  };
  // SSE, 10 wide: columns 8 and 9 meet in the float tail, where the 1 is lost.
  std::vector<float> ten(10, 0.0f);
  ten[8] = kBig;
  ten[9] = 1.0f;
  EXPECT_EQ(mean(false, ten), static_cast<float>(16777216.0 / 10));
  if (!Runs(Path::Avx)) return;
  // AVX, 7 wide: all tail; SSE puts column 0 in a lane and keeps the 1.
  std::vector<float> seven(7, 0.0f);
  seven[0] = 1.0f;
  seven[4] = kBig;
  EXPECT_EQ(mean(true, seven), static_cast<float>(16777216.0 / 7));
  EXPECT_EQ(mean(false, seven), static_cast<float>(16777217.0 / 7));
  // 20 wide: AVX lanes 0-15 and tail 16-19; SSE all lanes (0 and 16 share lane 0).
  std::vector<float> twenty(20, 0.0f);
  twenty[0] = 1.0f;
  twenty[16] = kBig;
  EXPECT_EQ(mean(true, twenty), static_cast<float>(16777217.0 / 20));
  EXPECT_EQ(mean(false, twenty), static_cast<float>(16777216.0 / 20));
  // Int images, aligned and not, in bands: the same mean.
  Buffer<int> ints(64 * 3, 0, 5);
  EXPECT_EQ(simd_et::ComputeMeanOptMT<simd_et::AVX>(simd_et::CImgAccessor<1, int>{ints.data(), 64, 64}, 3, 8), 5.0f);
  EXPECT_EQ(simd_et::ComputeMeanOptMT<simd_et::SSE>(simd_et::CImgAccessor<0, int>{ints.data() + 1, 63, 64}, 3, 2),
            5.0f);
}

TEST(GainDarkExpr, AlignmentChoosesKernelsNotValues) {
  std::mt19937 rng(4);
  for (Path p : kVectorPaths) {
    if (!Runs(p)) continue;
    // Raw rows at a 16-byte boundary whose stride x 4 is not a multiple of
    // 16 (the aligned kernel would fault on row 1), and the same data one
    // element further; a dark region offset of 3 floats.
    GainRun aligned(37, 6, 1, 0), shifted(37, 6, 1, 1);
    for (std::size_t i = 0; i < aligned.Count(); ++i) {
      aligned.raw[i] = shifted.raw[i] = static_cast<int>(rng() % 4000);
      aligned.dark[i] = shifted.dark[i] = static_cast<float>(rng() % 50);
      aligned.gain[i] = shifted.gain[i] = static_cast<float>(rng() % 3);
    }
    ASSERT_TRUE(aligned.Run(p, 1.0f, 1.0f, 4095.0f, 3));
    ASSERT_TRUE(shifted.Run(p, 1.0f, 1.0f, 4095.0f, 3));
    for (int r = 0; r < 6; ++r) ASSERT_EQ(aligned.Row(r), shifted.Row(r)) << Name(p);
    auto a = aligned.Args(1.0f, 1.0f, 4095.0f);
    a.x = 3;
    a.y = 1;
    a.height = 5;
    a.width = 30;
    std::vector<uint16_t> want(aligned.Count());
    a.output = want.data();
    simd_et::RunShadingGainStandard(a);
    std::vector<uint16_t> got(aligned.Count());
    a.output = got.data();
    if (p == Path::Sse2) simd_et::RunShadingGain<simd_et::SSE2>(a);
    if (p == Path::Sse42) simd_et::RunShadingGain<simd_et::SSE42>(a);
    if (p == Path::Avx) simd_et::RunShadingGain<simd_et::AVX>(a);
    EXPECT_EQ(got, want) << Name(p);
  }
}

TEST(GainDarkExpr, EveryPathGivesTheSameWholeValues) {
  std::vector<std::vector<uint16_t>> results;
  for (Path p : {Path::Standard, Path::Sse2, Path::Sse42, Path::Avx}) {
    if (!Runs(p)) continue;
    std::mt19937 rng(9);
    GainRun run(203, 7);
    for (std::size_t i = 0; i < run.Count(); ++i) {
      run.raw[i] = static_cast<int>(rng() % 5000);
      run.dark[i] = static_cast<float>(rng() % 300);
      run.gain[i] = static_cast<float>(rng() % 4);
    }
    ASSERT_TRUE(run.Run(p, 1.0f, 1.0f, 4095.0f, 4));
    std::vector<uint16_t> all;
    for (int r = 0; r < run.height; ++r) {
      const auto row = run.Row(r);
      all.insert(all.end(), row.begin(), row.end());
    }
    if (!results.empty()) {
      EXPECT_EQ(all, results.front()) << Name(p);
    }
    results.push_back(all);
  }
}

TEST(GainDarkExpr, MinimumAndNaNRulesOfEachTag) {
  if (Runs(Path::Sse42)) {
    GainRun big(8, 1);
    big.gain[2] = 68000.4f;
    ASSERT_TRUE(big.Run(Path::Sse42, 0.0f, 1.0f, 70000.0f));
    EXPECT_EQ(big.out[2], 65535);
  }
  // Infinite gain over a zero difference: NaN before the minimum.
  for (Path p : {Path::Sse2, Path::Sse42}) {
    if (!Runs(p)) continue;
    GainRun run(16, 1);
    run.gain[1] = run.gain[9] = kInf;
    run.raw[1] = run.raw[9] = 0;
    ASSERT_TRUE(run.Run(p, 1.0f, 1.0f, 4095.0f));
    EXPECT_EQ(run.out[1], p == Path::Sse2 ? 4095 : 0) << Name(p);
  }
  // Standard processing with an infinite gain where raw <= black level.
  if (Runs(Path::Sse42)) {
    std::vector<int> raw(12, 5);
    std::vector<uint16_t> out(12, 1);
    const simd_et::StandardProcessingArgs a{raw.data(), 12, 1, 12, 10.0f, kInf, 1000.0f, out.data(), 12, 1};
    ASSERT_TRUE(simd_et::RunStandardProcessing<simd_et::SSE42>(a));
    EXPECT_EQ(out[3], 1000);  // vector column: the maximum
    EXPECT_EQ(out[10], 0);    // tail column
  }
}

TEST(GainDarkExpr, RunsWithDifferentMaximaAtOnceKeepTheirOwn) {
  const Path p = Runs(Path::Avx) ? Path::Avx : Path::Sse2;
  GainRun first(300, 40), second(300, 40);
  for (std::size_t i = 0; i < first.Count(); ++i) first.raw[i] = second.raw[i] = 3000;
  for (int round = 0; round < 20; ++round) {
    std::thread other([&] { second.Run(p, 0.0f, 1.0f, 1000.0f, 2); });
    first.Run(p, 0.0f, 1.0f, 2000.0f, 2);
    other.join();
    for (int r = 0; r < 40; ++r) {
      ASSERT_EQ(first.Row(r), std::vector<uint16_t>(300, 2000));
      ASSERT_EQ(second.Row(r), std::vector<uint16_t>(300, 1000));
    }
  }
}

}  // namespace
