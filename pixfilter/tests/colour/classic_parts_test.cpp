// The classic colour code's shared parts: table, matrix and row functions,
// worker threads, raw data sources and outputs, and the gray transforms.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "colour/gray_transform.h"
#include "colour/tables.h"
#include "colour/worker.h"
#include "core/raw_data.h"
#include "pixkern/transforms.h"
#include "tensa/control.h"

namespace {

using namespace pixkern::classic;

TEST(ClassicTables, ToneTableAtGammaOne) {
  std::vector<u16> t(65536, 7);
  BuildToneTable(t.data(), 65536, 0, 1, 1, 4095);
  EXPECT_EQ(t[0], 0);
  for (unsigned i = 1; i <= 4095; ++i) ASSERT_EQ(t[i], i);
  EXPECT_EQ(t[4096], 4095);
  EXPECT_EQ(t[65535], 4095);
}

TEST(ClassicTables, ToneTableWithGammaRoundsHalfAway) {
  std::vector<u16> t(4096);
  BuildToneTable(t.data(), 4096, 0, 1, 0.5, 4095);
  EXPECT_EQ(t[1024], 2048);  // 4095 x (1024 / 4095)^0.5 = 2047.75
  EXPECT_EQ(t[4095], 4095);
}

TEST(ClassicTables, GainOffsetAndComposition) {
  std::vector<u16> g(8), t(65536), out(8);
  BuildGainOffsetTable(g.data(), 8, -1.0, 2.0, 9);  // -1 1 3 5 7 9 11 13
  EXPECT_EQ(g, (std::vector<u16>{0, 1, 3, 5, 7, 9, 9, 9}));
  for (unsigned i = 0; i < t.size(); ++i) t[i] = static_cast<u16>(i * 10);
  ComposeTables(out.data(), g.data(), t.data(), 8);
  EXPECT_EQ(out, (std::vector<u16>{0, 10, 30, 50, 70, 90, 90, 90}));
}

TEST(ClassicTables, NeutralGainCrossMatrixIsTheIdentity) {
  const tColorMatrix16 m = BuildGainCrossMatrix(0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0);
  const std::int16_t want[12] = {256, 0, 0, 0, 0, 256, 0, 0, 0, 0, 256, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m.m[i], want[i]) << i;
  // Black 16 at gain 2: each offset removes black x row sum / 256.
  const tColorMatrix16 b = BuildGainCrossMatrix(16, 2, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(b.m[0], 512);
  EXPECT_EQ(b.m[3], -32);
}

TEST(ClassicTables, SaturationAndConvertedMatrices) {
  const tColorMatrix16 s = BuildSaturationMatrix(0, 0, 0, 1, 1, 1, 0.5);
  EXPECT_EQ(s.m[0], 384);
  EXPECT_EQ(s.m[1], -128);
  EXPECT_EQ(s.m[4], -64);
  EXPECT_EQ(s.m[6], -64);
  const double m[3][4] = {{1.5, -0.25, 0, 7.9}, {0, 1, 0, -3.5}, {0, 0, 1, 0}};
  const tColorMatrix16 c = ConvertMatrix34(m);
  EXPECT_EQ(c.m[0], 384);
  EXPECT_EQ(c.m[1], -64);
  EXPECT_EQ(c.m[3], 7);
  EXPECT_EQ(c.m[7], -3);
}

TEST(ClassicTables, ReduceAndAverageRows) {
  const u16 four[4] = {0xFFFF, 1, 2, 3};
  u16 out[2] = {};
  ReduceRow(four, out, 1, 4);
  EXPECT_EQ(out[0], 0x3FFF);
  const u16 five[5] = {1, 2, 3, 4, 5};
  ReduceRow(five, out, 1, 5);
  EXPECT_EQ(out[0], 3);
  const u16 pairs[4] = {9, 1, 8, 2};
  ReduceRow(pairs, out, 2, 2);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[1], 8);
  const u16 a[2] = {1, 65535}, b[2] = {2, 65535};
  const u16* rows[2] = {a, b};
  AverageRows(rows, out, 2, 2);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 65535);
}

TEST(ClassicTables, PackersAndUnpackers) {
  const u16 r[1] = {10}, g1[1] = {3}, g2[1] = {4}, b[1] = {20};
  u16 t[3];
  PackCellsToTriples(r, g1, g2, b, t, 1);
  EXPECT_EQ(t[0], 20);
  EXPECT_EQ(t[1], 3);
  EXPECT_EQ(t[2], 10);
  u16 even[2], odd[2];
  UnpackTriplesToMosaic(t, even, odd, 1, 1);
  EXPECT_EQ(even[0], 5);
  EXPECT_EQ(even[1], 1);
  EXPECT_EQ(odd[0], 1);
  EXPECT_EQ(odd[1], 10);
  u16 pr[1], pg1[1], pg2[1], pb[1];
  UnpackTriplesToPlanes(t, pr, pg1, pg2, pb, 1, 0);
  EXPECT_EQ(pr[0], 10);
  EXPECT_EQ(pg2[0], 3);
  EXPECT_EQ(pb[0], 20);
  const u16 p[2] = {60000, 1}, q[1] = {60000}, rr[2] = {1, 2}, s[1] = {3};
  u16 sums[2];
  SumCells(p, q, rr, s, sums, 1);
  EXPECT_EQ(sums[0], 65535);
  EXPECT_EQ(sums[1], 60006);
  const RowSet six = AllocateRows6(33);
  for (int k = 0; k < 6; ++k) {
    ASSERT_NE(six.rows[k], nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(six.rows[k]) % 64, 0u);
  }
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(six.rows[1]) - reinterpret_cast<std::uint8_t*>(six.rows[0]), 128);
}

// Jobs for the workers.
struct CountingJob : CPixFiltTask {
  std::atomic<int> runs{0};
  std::thread::id where;
  bool fail = false;
  void Run() override {
    where = std::this_thread::get_id();
    ++runs;
    if (fail) throw std::runtime_error("band failed");
  }
};

TEST(PixfiltWorker, ThrowingJobMarksTheWorkerFailedAndWaitReturns) {
  CPixfiltWorker worker;
  CountingJob job;
  job.fail = true;
  for (const bool async : {true, false}) {
    worker.Run(&job, async);
    worker.Wait();
    EXPECT_FALSE(worker.Succeeded()) << async;
  }
  job.fail = false;
  worker.Run(&job, true);
  worker.Wait();
  EXPECT_TRUE(worker.Succeeded());
  EXPECT_NE(job.where, std::this_thread::get_id());
  EXPECT_EQ(job.runs, 3);
}

TEST(PixfiltWorker, StopOfAWorkerThatNeverRanReturnsAtOnce) {
  CPixfiltWorker worker;
  const auto start = std::chrono::steady_clock::now();
  worker.Stop();
  worker.Wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(worker.HasThread());
}

TEST(PixfiltWorker, StoppedWorkerStartsANewThread) {
  CPixfiltWorker worker;
  CountingJob job;
  worker.Run(&job, true);
  worker.Stop();
  EXPECT_FALSE(worker.HasThread());
  worker.Run(&job, true);
  worker.Wait();
  EXPECT_TRUE(worker.HasThread());
  EXPECT_EQ(job.runs, 2);
}

TEST(PixfiltWorker, WithoutAThreadTheBandRunsOnTheCaller) {
  CPixfiltWorker worker;
  CountingJob job;
  CPixfiltWorker::FailThreadCreation(true);
  worker.Run(&job, true);
  CPixfiltWorker::FailThreadCreation(false);
  worker.Wait();
  EXPECT_EQ(job.runs, 1);
  EXPECT_EQ(job.where, std::this_thread::get_id());
  EXPECT_TRUE(worker.Succeeded());
  EXPECT_FALSE(worker.HasThread());
}

// Bands whose threads do not get going: this thread takes them over after its
// own, each job runs once, and each worker reports its own job.
TEST(PixfiltWorker, BandsNotBegunRunOnTheCaller) {
  std::array<CPixfiltWorker, 4> workers;
  std::array<CountingJob, 4> jobs;
  jobs[1].fail = true;
  const std::array<CPixFiltTask*, 4> handed = {&jobs[0], &jobs[1], &jobs[2], &jobs[3]};
  CPixfiltWorker::HoldWokenThreads(true);
  auto run = std::async(std::launch::async, [&] {
    RunBands(workers, handed);
    return std::this_thread::get_id();
  });
  const bool returned = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  CPixfiltWorker::HoldWokenThreads(false);
  ASSERT_TRUE(returned);
  const std::thread::id caller = run.get();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].runs, 1) << i;
    EXPECT_EQ(jobs[i].where, caller) << i;
    EXPECT_EQ(workers[i].Succeeded(), i != 1) << i;
  }
  EXPECT_TRUE(workers[0].HasThread());
  EXPECT_FALSE(workers[3].HasThread());  // the last band is always the caller's
  // Released, the threads find their jobs taken and serve the next run.
  jobs[1].fail = false;
  for (int k = 0; k < 20; ++k) RunBands(workers, handed);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].runs, 21) << i;
    EXPECT_TRUE(workers[i].Succeeded()) << i;
  }
  EXPECT_EQ(jobs[3].where, std::this_thread::get_id());
  RunBands(workers, std::span(handed).first(1));  // one band: here
  EXPECT_EQ(jobs[0].runs, 22);
  EXPECT_EQ(jobs[0].where, std::this_thread::get_id());
  for (auto& w : workers) w.Stop();
  EXPECT_FALSE(workers[0].HasThread());
}

TEST(PixfiltWorker, LastUninitializeStopsTheLibraryWorkers) {
  auto& workers = pixkern::LibraryWorkers();
  CountingJob job;
  fltInitialize();
  workers[3].Run(&job, true);
  workers[3].Wait();
  ASSERT_TRUE(workers[3].HasThread());
  fltUninitialize();
  EXPECT_FALSE(workers[3].HasThread());
  workers[3].Run(&job, true);
  workers[3].Wait();
  EXPECT_TRUE(workers[3].HasThread());
  EXPECT_EQ(job.runs, 2);
}

// Sources and outputs.
struct Mosaic {
  Mosaic(int w, int h) : width(w), height(h), samples(static_cast<std::size_t>(w) * h) {
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i);
  }
  int width, height;
  std::vector<std::uint16_t> samples;
};

TEST(RawSources, SplitSourceClampsRows) {
  std::vector<std::uint16_t> planes[4];
  tRawRGGB rggb{};
  for (int p = 0; p < 4; ++p) {
    planes[p].assign(3 * 5, 0);
    for (int y = 0; y < 3; ++y) planes[p][static_cast<std::size_t>(y) * 5] = static_cast<std::uint16_t>(100 * p + y);
    rggb.planes[p] = planes[p].data();
  }
  IFltSplitDataSource* s = fltCreateSplitRawDataSource(rggb, 4, 3, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->IsShareable());
  const std::uint16_t* rows[4];
  s->GetRows(rows, 0, -3, 4, nullptr);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(rows[p][0], 100 * p);
  s->GetRows(rows, 0, 3 + 5, 4, nullptr);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(rows[p][0], 100 * p + 2);
  s->Release();
}

TEST(RawSources, MosaicSourceSplitsARowPair) {
  Mosaic m(8, 4);
  IFltMosaicDataSource* s = fltCreateMosaicRawDataSource(m.samples.data(), 4, 2, 8);
  ASSERT_NE(s, nullptr);
  std::uint16_t buffers[4][4];
  std::uint16_t* const b[4] = {buffers[0], buffers[1], buffers[2], buffers[3]};
  const std::uint16_t* rows[4];
  s->GetRows(rows, 0, 1, 4, b);
  // Plane row 1: mosaic rows 2 (R at 16, 18 ..., G1 at 17 ...) and 3.
  EXPECT_EQ(rows[0][0], 16);
  EXPECT_EQ(rows[1][0], 17);
  EXPECT_EQ(rows[2][0], 24);
  EXPECT_EQ(rows[3][3], 31);
  IFltRawDataSource* clone = s->Clone();
  clone->GetRows(rows, 1, 0, 3, b);
  EXPECT_EQ(rows[0][0], 2);
  EXPECT_EQ(rows[3][2], 15);
  clone->Release();
  s->Release();
}

TEST(RawSources, PackedSourceUnpacksTwoSamplesInThreeBytes) {
  // Mosaic rows of 600 samples (900 bytes, 450 words): two spans of plane columns.
  const int planeWidth = 300, strideWords = 450;
  std::vector<std::uint16_t> words(static_cast<std::size_t>(strideWords) * 2);
  auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
  auto sample = [](int row, int i) { return static_cast<std::uint16_t>((row * 1000 + i * 7) & 0xFFF); };
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 2 * planeWidth; i += 2) {
      const std::uint16_t s0 = sample(row, i), s1 = sample(row, i + 1);
      std::uint8_t* b = bytes + row * strideWords * 2 + 3 * (i / 2);
      b[0] = static_cast<std::uint8_t>(s0 & 0xFF);
      b[1] = static_cast<std::uint8_t>((s0 >> 8) | (s1 & 15) << 4);
      b[2] = static_cast<std::uint8_t>(s1 >> 4);
    }
  IFltPackedDataSource* s = fltCreatePackedRawDataSource(words.data(), planeWidth, 1, strideWords);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->IsShareable());
  std::vector<std::uint16_t> buf[4];
  std::uint16_t* b[4];
  for (int p = 0; p < 4; ++p) b[p] = (buf[p].assign(planeWidth, 0), buf[p].data());
  const std::uint16_t* rows[4];
  s->GetRows(rows, 3, 7, planeWidth - 3, b);  // row clamped to 0
  for (int x = 0; x < planeWidth - 3; ++x) {
    ASSERT_EQ(rows[0][x], sample(0, 2 * (x + 3))) << x;
    ASSERT_EQ(rows[1][x], sample(0, 2 * (x + 3) + 1)) << x;
    ASSERT_EQ(rows[2][x], sample(1, 2 * (x + 3))) << x;
    ASSERT_EQ(rows[3][x], sample(1, 2 * (x + 3) + 1)) << x;
  }
  s->Release();
}

TEST(RawOutputs, SplitAndMosaicOutputs) {
  std::vector<std::uint16_t> mosaic(8 * 4, 0);
  IFltMosaicDataOutput* out = fltCreateMosaicRawDataOutput(mosaic.data(), 4, 2, 8);
  const std::uint16_t r[2] = {1, 2}, g1[2] = {3, 4}, g2[2] = {5, 6}, b[2] = {7, 8};
  const std::uint16_t* rows[4] = {r, g1, g2, b};
  EXPECT_TRUE(out->WriteRows(1, 1, 2, rows));
  EXPECT_EQ(mosaic[16 + 2], 1);
  EXPECT_EQ(mosaic[16 + 3], 3);
  EXPECT_EQ(mosaic[24 + 5], 8);
  tensa::control::failCombine(1);
  EXPECT_FALSE(out->WriteRows(0, 0, 2, rows));
  tensa::control::failCombine(0);
  out->Release();

  std::vector<std::uint16_t> planes(4 * 6, 0);
  tRawRGGB rggb{{planes.data(), planes.data() + 6, planes.data() + 12, planes.data() + 18}};
  IFltSplitDataOutput* split = fltCreateSplitRawDataOutput(rggb, 3, 2, 3);
  int w = 0, h = 0;
  split->GetSize(&w, &h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_TRUE(split->WriteRows(1, 1, 2, rows));
  EXPECT_EQ(planes[4], 1);
  EXPECT_EQ(planes[18 + 5], 8);
  split->Release();
}

// Gray transforms through their factory.
struct GrayRun {
  explicit GrayRun(EGrayTransformType type) : t(CreatePixfiltGrayTransform(type)) {}
  ~GrayRun() { t->Release(); }
  IFltGrayTransform* t;
};

TEST(GrayTransform, TwelveIntoEightBitsShiftsByFour) {
  GrayRun g(GrayTransformPlain);
  std::vector<std::uint16_t> src = {0, 15, 16, 4095, 2048, 100};
  std::vector<std::uint8_t> dst(6, 0xAA);
  ASSERT_TRUE(g.t->SetSource(src.data(), 6, 1, 6, 12));
  ASSERT_TRUE(g.t->SetDestination(dst.data(), 6, 1, 6, 8));
  ASSERT_TRUE(g.t->Run());
  EXPECT_EQ(dst, (std::vector<std::uint8_t>{0, 0, 1, 255, 128, 6}));
}

TEST(GrayTransform, GammaHalfAtTwelveBits) {
  GrayRun g(GrayTransformPlain);
  std::vector<std::uint16_t> src = {4095, 1024}, dst(2);
  g.t->SetSource(src.data(), 2, 1, 2, 12);
  g.t->SetDestination(dst.data(), 2, 1, 2, 12);
  g.t->SetGamma(0.5);
  ASSERT_TRUE(g.t->Run());
  EXPECT_EQ(dst[0], 4095);
  EXPECT_EQ(dst[1], 2048);
}

TEST(GrayTransform, DepthsOutOfRangeAreRefused) {
  GrayRun g(GrayTransformPlain);
  std::uint16_t px = 0;
  for (int bits : {8, 17}) EXPECT_FALSE(g.t->SetSource(&px, 1, 1, 1, bits)) << bits;
  for (int bits : {7, 17}) EXPECT_FALSE(g.t->SetDestination(&px, 1, 1, 1, bits)) << bits;
}

TEST(GrayTransform, SameGainTwiceBuildsOnce) {
  auto* t = new CFltGrayTransform;
  std::vector<std::uint16_t> src = {100}, dst(1);
  t->SetSource(src.data(), 1, 1, 1, 12);
  t->SetDestination(dst.data(), 1, 1, 1, 12);
  t->SetGain(2.0);
  t->Run();
  t->SetGain(2.0);
  t->Run();
  EXPECT_EQ(t->TableBuilds(), 1);
  EXPECT_EQ(dst[0], 200);
  t->SetBrightness(1.0);
  t->Run();
  EXPECT_EQ(t->TableBuilds(), 2);
  t->Release();
}

TEST(GrayTransform, BinnedSumsGroupsOfFour) {
  GrayRun g(GrayTransformBinned);
  // The run consumes min(source height, destination height) source rows.
  std::vector<std::uint16_t> src(4 * 4, 1000), dst(4 * 2, 0);
  g.t->SetSource(src.data(), 4, 4, 4, 12);
  g.t->SetDestination(dst.data(), 2, 4, 2, 16);
  g.t->SetBinning(2, 2);
  int h = 0, v = 0;
  g.t->GetBinning(&h, &v);
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(g.t->Run());
  // 4000 at 12 bits is the top entry, 4095, moved to 16 bits.
  EXPECT_EQ(dst, (std::vector<std::uint16_t>{64000, 64000, 64000, 64000, 0, 0, 0, 0}));
}

TEST(GrayTransform, BinnedRunMakesOnlyWholeGroups) {
  // Five source rows in groups of two: two output rows; the third would need
  // a sixth source row.
  GrayRun g(GrayTransformBinned);
  std::vector<std::uint16_t> src(5 * 2, 10), dst(5 * 2, 7);
  g.t->SetSource(src.data(), 2, 5, 2, 12);
  g.t->SetDestination(dst.data(), 2, 5, 2, 12);
  g.t->SetBinning(1, 2);
  ASSERT_TRUE(g.t->Run());
  EXPECT_EQ(dst, (std::vector<std::uint16_t>{20, 20, 20, 20, 7, 7, 7, 7, 7, 7}));
}

}  // namespace
