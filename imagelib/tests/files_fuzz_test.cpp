// Deterministic mutations of files from our own writers through every reader: each
// malformed file is a clear error or an image, never a crash, overread or unbounded
// allocation (the sanitizers of the test build watch). Also replays the fuzzers' corpora
// and kept crashers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "fuzz/read_fuzz.h"

namespace {

using pxfuzz::Codec;

// PNG chunks carry CRCs: without fixing them, every mutation ends at the first check.
void FixPngCrcs(std::vector<uint8_t>& b) {
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint64_t length = uint64_t{b[at]} << 24 | uint64_t{b[at + 1]} << 16 |
                            uint64_t{b[at + 2]} << 8 | b[at + 3];
    if (at + 12 + length > b.size()) return;
    const uLong crc = crc32(0L, &b[at + 4], static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) b[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}

// Every mutation of one seed: cuts, single bytes and 32-bit fields of the header area
// set to edge values, and random multi-byte changes from a fixed seed.
std::vector<std::vector<uint8_t>> Mutations(const std::vector<uint8_t>& seed, uint32_t random) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t n = 0; n < seed.size(); n += n < 64 ? 1 : seed.size() / 16 + 1)
    out.emplace_back(seed.begin(), seed.begin() + n);
  const size_t head = std::min<size_t>(seed.size(), 96);
  for (size_t at = 0; at < head; ++at)
    for (uint8_t v : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(seed[at] + 1)}) {
      out.push_back(seed);
      out.back()[at] = v;
    }
  for (size_t at = 0; at + 4 <= head; at += 2)
    for (uint32_t v : {0x7FFFFFFFu, 0x80000000u, 0x00010000u}) {
      out.push_back(seed);
      for (int i = 0; i < 4; ++i) out.back()[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
  std::mt19937 rng(random);
  for (int k = 0; k < 100; ++k) {
    out.push_back(seed);
    const int changes = 1 + static_cast<int>(rng() % 6);
    for (int c = 0; c < changes; ++c)
      out.back()[rng() % seed.size()] = static_cast<uint8_t>(rng());
  }
  return out;
}

class ReaderMutations : public ::testing::TestWithParam<Codec> {};

TEST_P(ReaderMutations, MalformedFilesAreClearErrors) {
  const Codec codec = GetParam();
  const auto seeds = pxfuzz::Seeds(codec);
  ASSERT_FALSE(seeds.empty());
  uint32_t random = 1;
  size_t reads = 0, images = 0;
  for (const auto& seed : seeds) {
    // The seed itself reads (a zero byte behind the image keeps the desired format 0).
    auto padded = seed;
    padded.push_back(0);
    EXPECT_TRUE(pxfuzz::ReadAsFile(codec, padded.data(), padded.size()));
    for (auto& file : Mutations(seed, random++)) {
      if (codec == Codec::Png) FixPngCrcs(file);
      images += pxfuzz::ReadAsFile(codec, file.data(), file.size());
      ++reads;
    }
  }
  // Some mutations still read, so the mutations reached past the first checks.
  EXPECT_GT(images, 0u);
  EXPECT_LT(images, reads);
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderMutations,
                         ::testing::Values(Codec::Raw, Codec::Bmp, Codec::Png, Codec::Jpeg),
                         [](const auto& info) { return std::string(pxfuzz::NameOf(info.param)); });

// What the fuzzers found and kept: imagelib/fuzz/{corpus,crashers}/<codec>/.
TEST(ReaderMutations, KeptInputsReplay) {
  for (Codec codec : {Codec::Raw, Codec::Bmp, Codec::Png, Codec::Jpeg})
    for (const char* kind : {"corpus", "crashers"}) {
      const auto folder = std::filesystem::path(PXCORE_FUZZ_DIR) / kind / pxfuzz::NameOf(codec);
      if (!std::filesystem::is_directory(folder)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        pxfuzz::ReadAsFile(codec, bytes.data(), bytes.size());
      }
    }
}

}  // namespace
