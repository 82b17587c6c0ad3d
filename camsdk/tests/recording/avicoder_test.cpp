#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "entry/sdkframe.h"
#include "logkit/logkit.h"
#include "moviereader.h"
#include "platform/testkit/hostile_files.h"
#include "platform/text.h"
#include "recording/aviheaderrepair.h"
#include "recording/vcavi20.h"
#include "recording/vcavir.h"
#include "recordtest.h"
#include "testnames.h"

namespace {

std::vector<uint8_t> fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// A bottom-up BGR 24 bitmap with rows padded to 4 bytes, each pixel from (x, top-down y).
template <class Pixel>
std::vector<uint8_t> bitmap(int w, int h, Pixel pixel) {
  const size_t row = (3 * static_cast<size_t>(w) + 3) / 4 * 4;
  std::vector<uint8_t> out(row * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &out[static_cast<size_t>(h - 1 - y) * row + 3 * static_cast<size_t>(x)];
      const auto bgr = pixel(x, y);
      p[0] = bgr[0], p[1] = bgr[1], p[2] = bgr[2];
    }
  return out;
}

class AviCoder : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = rectest::makeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file(const char* name) { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(AviCoder, RatesOf0And60OrMoreBecome60WhileTheWriterKeepsAny) {
  CVCAVIR avi;
  CVCAvi20NoAudio writer;
  for (uint32_t rate : {0u, 60u, 61u, 1000u}) EXPECT_EQ(avi.SetFrameRate(rate, 1), 60u) << rate;
  EXPECT_EQ(avi.SetFrameRate(59, 1), 59u);
  EXPECT_EQ(avi.SetFrameRate(1, 1), 1u);
  for (uint32_t rate : {0u, 59u, 1000u}) EXPECT_EQ(writer.SetFrameRate(rate, 1), rate);
}

TEST_F(AviCoder, FramesTakeTimeLinePositionsAndLateOnesLeaveGaps) {
  CVCAVIR avi;
  avi.SetFrameRate(60, 1);
  avi.SetColorDepth(24);
  const tagSIZE size{8, 4};
  EXPECT_EQ(avi.SetImageSize(&size), 24u * 4);
  ASSERT_EQ(avi.Open(file("t.avi").c_str()), 1);
  EXPECT_EQ(avi.GetEstimatedFileSize(), 0u);
  std::vector<uint8_t> frame(24 * 4, 0x40);
  const int32_t base = 123456;
  std::vector<uint32_t> positions;
  for (int32_t t : {0, 10, 40, 41, 100}) {
    avi.SetFrameTime(base + t);
    ASSERT_EQ(avi.WriteFrame(frame.data()), 1);
    positions.push_back(avi.GetFrameNumber());
    EXPECT_EQ(avi.GetEstimatedFileSize() % 512, 0u);
    EXPECT_GT(avi.GetEstimatedFileSize(), 0u);
  }
  EXPECT_EQ(positions, (std::vector<uint32_t>{0, 1, 2, 3, 6}));
  ASSERT_EQ(avi.Close(), 1);
  EXPECT_EQ(avi.GetFrameNumber(), 0u);
  const auto movie = moviereader::read(file("t.avi"), false);
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.videoPts, (std::vector<int64_t>{0, 1, 2, 3, 6}));
  EXPECT_EQ(av_cmp_q(movie.videoTimeBase, AVRational{1, 60}), 0);
}

// The stream header's scale, rate and length (the first "strh" of the file).
struct StreamHeader {
  uint32_t scale = 0, rate = 0, length = 0;
};
StreamHeader streamHeader(const std::vector<uint8_t>& bytes) {
  static const char kTag[] = {'s', 't', 'r', 'h'};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kTag), std::end(kTag));
  if (at == bytes.end() || static_cast<size_t>(bytes.end() - at) < 8 + 36) return {};
  const size_t data = static_cast<size_t>(at - bytes.begin()) + 8;
  return StreamHeader{le32(bytes, data + 20), le32(bytes, data + 24), le32(bytes, data + 32)};
}

// Forty frames 33 ms apart last 40 x 33 ms: each frame holds its own time on
// the 60/s time line (the first no shorter than the others) and the last one
// too, so that the stream's length, its rate and FFmpeg's duration agree with
// the recorded duration within one frame time.
TEST_F(AviCoder, FrameTimesAddUpToTheRecordedDuration) {
  constexpr int kFrames = 40;
  constexpr int32_t kFrameTime = 33;
  constexpr double kRecorded = kFrames * kFrameTime / 1000.0;
  const struct {
    const char* name;
    std::unique_ptr<CVCAVIR> coder;
  } cases[] = {{"AVIR", std::make_unique<CVCAVIR>()}, {"AVIC", std::make_unique<CVCAVIC>()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CVCAVIR& avi = *c.coder;
    ASSERT_EQ(avi.SetFrameRate(60, 1), 60u);
    const tagSIZE size{16, 8};
    avi.SetImageSize(&size);
    const std::string path = file((std::string(c.name) + ".avi").c_str());
    ASSERT_EQ(avi.Open(path.c_str()), 1);
    // As the frame server times frames at a fixed interval: start + (n + 1) x interval.
    const int32_t start = 5000;
    for (int n = 0; n < kFrames; ++n) {
      std::vector<uint8_t> frame(static_cast<size_t>(16) * 3 * 8, static_cast<uint8_t>(n));
      avi.SetFrameTime(start + (n + 1) * kFrameTime);
      ASSERT_EQ(avi.WriteFrame(frame.data()), 1) << n;
    }
    ASSERT_EQ(avi.Close(), 1);
    EXPECT_EQ(avi.GetErrorCode(), 0u);
    const auto movie = moviereader::read(path, false);
    ASSERT_TRUE(movie.opened);
    ASSERT_EQ(movie.videoPts.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(movie.videoPts[1] - movie.videoPts[0], 2) << "the first frame lasts one tick";
    for (size_t k = 1; k < movie.videoPts.size(); ++k) {
      const double held = static_cast<double>(movie.videoPts[k] - movie.videoPts[k - 1]) / 60;
      EXPECT_NEAR(held, kFrameTime / 1000.0, 1.0 / 60) << "frame " << k - 1;
    }
    const StreamHeader header = streamHeader(fileBytes(path));
    ASSERT_EQ(header.scale, 1u);
    ASSERT_EQ(header.rate, 60u);
    const double length = static_cast<double>(header.length) * header.scale / header.rate;
    EXPECT_NEAR(length, kRecorded, kFrameTime / 1000.0) << "dwLength " << header.length;
    EXPECT_GT(header.length, static_cast<uint32_t>(movie.videoPts.back())) << "the last frame has no time";
    EXPECT_NEAR(movie.duration, kRecorded, kFrameTime / 1000.0);
    EXPECT_NEAR(movie.duration, length, 1.0 / 60);
  }
}

TEST_F(AviCoder, ThirtyColourFramesReadBackEqual) {
  CVCAVIR avi;
  avi.SetFrameRate(30, 1);
  const tagSIZE size{640, 480};
  ASSERT_EQ(avi.SetImageSize(&size), 640u * 3 * 480);
  ASSERT_EQ(avi.Open(file("r.avi").c_str()), 1);
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 30; ++i) {
    auto frame = bitmap(640, 480, [i](int x, int y) {
      return std::array<uint8_t, 3>{static_cast<uint8_t>(x + i), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y)};
    });
    sent.push_back(frame);
    avi.SetFrameTime(1000 + i * 34);
    ASSERT_EQ(avi.WriteFrame(frame.data()), 1);
  }
  ASSERT_EQ(avi.Close(), 1);
  const auto movie = moviereader::read(file("r.avi"));
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.format, "avi");
  EXPECT_EQ(movie.videoCodec, AV_CODEC_ID_RAWVIDEO);
  EXPECT_EQ(movie.width, 640);
  EXPECT_EQ(movie.height, 480);
  ASSERT_EQ(movie.pictures.size(), 30u);
  for (size_t i = 0; i < 30; ++i) {
    // The file holds bottom-up rows as sent; the decoder gives them top-down.
    const auto& picture = movie.pictures[i];
    for (int y = 0; y < 480; y += 479)
      ASSERT_EQ(std::memcmp(&picture[static_cast<size_t>(y) * 1920], &sent[i][static_cast<size_t>(479 - y) * 1920], 1920), 0)
          << "frame " << i << " row " << y;
    EXPECT_EQ(picture[(100 * 640 + 7) * 3 + 0], static_cast<uint8_t>(7 + i));
  }
}

TEST_F(AviCoder, GreyFramesOfAnOddWidthKeepTheirRowsAndTheGreyPalette) {
  CVCAVIR avi;
  ASSERT_EQ(avi.SetColorDepth(8), 8);
  const tagSIZE size{5, 3};
  EXPECT_EQ(avi.SetImageSize(&size), 16u * 3);  // the 24-bit frame the server hands in
  ASSERT_EQ(avi.Open(file("g.avi").c_str()), 1);
  auto frame = bitmap(5, 3, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(40 * x), static_cast<uint8_t>(20 * y), 200};
  });
  avi.SetFrameTime(0);
  ASSERT_EQ(avi.WriteFrame(frame.data()), 1);
  // Converted in place into rows of 8 bytes.
  EXPECT_EQ(frame[8], (29 * 0 + 150 * 20 + 77 * 200 + 128) >> 8);
  ASSERT_EQ(avi.Close(), 1);

  const auto bytes = fileBytes(file("g.avi"));
  ASSERT_GT(bytes.size(), 172u + 1064);
  EXPECT_EQ(le32(bytes, 168), 1064u);
  EXPECT_EQ(le32(bytes, 172), 40u);
  EXPECT_EQ(le32(bytes, 176), 5u);
  EXPECT_EQ(le32(bytes, 180), 3u);  // positive: bottom-up
  for (uint32_t i : {0u, 1u, 128u, 255u}) EXPECT_EQ(le32(bytes, 212 + 4 * i), i | i << 8 | i << 16) << i;

  const auto movie = moviereader::read(file("g.avi"));
  ASSERT_EQ(movie.pictures.size(), 1u);
  EXPECT_EQ(movie.width, 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const int grey = (29 * 40 * x + 150 * 20 * y + 77 * 200 + 128) >> 8;
      EXPECT_EQ(movie.pictures[0][static_cast<size_t>(y * 5 + x) * 3], grey) << x << "," << y;
    }
}

TEST_F(AviCoder, CompressedFramesDecodeWithinYuv420Rounding) {
  CVCAVIC avi;
  avi.SetFrameRate(25, 1);
  const tagSIZE size{64, 48};
  avi.SetImageSize(&size);
  ASSERT_EQ(avi.Open(file("c.avi").c_str()), 1);
  const auto frame = bitmap(64, 48, [](int x, int y) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(60 + 2 * x), static_cast<uint8_t>(50 + 3 * y),
                                  static_cast<uint8_t>(180 - x - y)};
  });
  for (int i = 0; i < 3; ++i) {
    auto copy = frame;
    avi.SetFrameTime(40 * i);
    ASSERT_EQ(avi.WriteFrame(copy.data()), 1);
  }
  ASSERT_EQ(avi.Close(), 1);
  const auto movie = moviereader::read(file("c.avi"));
  EXPECT_EQ(movie.videoTag, MKTAG('I', 'Y', 'U', 'V'));
  EXPECT_EQ(movie.pixelFormat, AV_PIX_FMT_YUV420P);
  ASSERT_EQ(movie.pictures.size(), 3u);
  const size_t row = (3 * 64 + 3) / 4 * 4;
  int worst = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64 * 3; ++x)
      worst = std::max(worst, std::abs(int{movie.pictures[2][static_cast<size_t>(y) * 192 + static_cast<size_t>(x)]} -
                                       int{frame[static_cast<size_t>(47 - y) * row + static_cast<size_t>(x)]}));
  EXPECT_LE(worst, 8);
}

TEST_F(AviCoder, AnUnwritablePathFailsOpenWithTheFileOpenCode) {
  for (const char* where : {"missing-folder/x.avi", ""}) {
    CVCAVIR avi;
    const tagSIZE size{8, 8};
    avi.SetImageSize(&size);
    const std::string path = *where ? file(where) : dir_.string();  // a folder is no file either
    EXPECT_EQ(avi.Open(path.c_str()), 0) << path;
    EXPECT_EQ(avi.GetErrorCode(), AVIERR_FILEOPEN) << path;
    std::vector<uint8_t> frame(24 * 8);
    EXPECT_EQ(avi.WriteFrame(frame.data()), 0);
    EXPECT_EQ(avi.Close(), 0);
  }
}

// A movie opened by name in a sticky folder anyone may write, where another
// user put something at the name: their link to root's private file (not
// followed), a FIFO (not waited on for a reader), a folder. Each coder that
// opens by name itself refuses it at once with the file open code, and leaves
// it as it was, the link's target too.
TEST_F(AviCoder, AMovieOpenedByNameRefusesWhatAnotherUserPutThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to make another user's link";
  constexpr uid_t kOther = 65534;
  const std::filesystem::path shared = dir_ / "shared", keep = dir_ / "private", target = keep / "root-only";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_directory(keep);
  ASSERT_EQ(::chmod(keep.c_str(), 0700), 0);
  const std::string own = "root's own\n";
  std::ofstream(target) << own;
  const std::filesystem::path at = shared / "movie.avi";
  const struct {
    const char* what;
    std::function<int()> place;
    std::filesystem::file_type type;
  } kinds[] = {
      {"another user's link", [&] { return ::symlink(target.c_str(), at.c_str()); },
       std::filesystem::file_type::symlink},
      {"another user's FIFO", [&] { return ::mkfifo(at.c_str(), 0666); }, std::filesystem::file_type::fifo},
      {"another user's folder", [&] { return ::mkdir(at.c_str(), 0777); }, std::filesystem::file_type::directory},
  };
  const struct {
    const char* name;
    std::function<std::unique_ptr<CVCoder>()> make;
  } coders[] = {{"AVIR", [] { return std::make_unique<CVCAVIR>(); }},
                {"AVIC", [] { return std::make_unique<CVCAVIC>(); }}};
  for (const auto& c : coders)
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(c.name) + ", " + k.what);
      ASSERT_EQ(k.place(), 0);
      ASSERT_EQ(::lchown(at.c_str(), kOther, kOther), 0);
      std::unique_ptr<CVCoder> coder = c.make();
      const tagSIZE size{16, 8};
      coder->SetImageSize(&size);
      int opened = -1;
      const auto open = [&] { opened = coder->Open(at.c_str()); };
      EXPECT_TRUE(platform::testkit::answersWithin(std::chrono::seconds(1), at, open)) << "no answer within a second";
      EXPECT_EQ(opened, 0);
      EXPECT_EQ(coder->GetErrorCode(), AVIERR_FILEOPEN);
      coder->Close();
      EXPECT_EQ(std::filesystem::symlink_status(at).type(), k.type);
      EXPECT_EQ(fileBytes(target), std::vector<uint8_t>(own.begin(), own.end())) << "the private file was written";
      std::filesystem::remove(at);
    }
}

// Debug lines written while tracing is on.
std::vector<std::string> debugLines() {
  std::vector<std::string> out;
  for (const auto& r : logkit::captured())
    if (r.channel == "debug") out.push_back(*platform::wideToUtf8(r.text));
  return out;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(AviCoder, FailuresAreLoggedWithThePathAndTheReason) {
  logkit::startCapture();
  g_OutputLog = 1;
  {
    CVCAVIR avi;
    const tagSIZE size{8, 8};
    avi.SetImageSize(&size);
    const std::string path = file("missing/x.avi");
    EXPECT_EQ(avi.Open(path.c_str()), 0);
    EXPECT_TRUE(anyLineHas(debugLines(), "AVI file open failed: " + path + ": No such file or directory"));
  }
  {
    // A file that takes no bytes: the frame write fails when its data leaves the buffer.
    CVCAVIR avi;
    const tagSIZE size{640, 480};
    avi.SetImageSize(&size);
    rectest::NoFileTakesBytes capped;
    ASSERT_TRUE(capped.ok());
    ASSERT_EQ(avi.Open(file("capped.avi").c_str()), 1);
    std::vector<uint8_t> frame(640 * 3 * 480, 1);
    avi.SetFrameTime(0);
    EXPECT_EQ(avi.WriteFrame(frame.data()), 0);
    EXPECT_EQ(avi.GetErrorCode(), AVIERR_FILEWRITE);
    EXPECT_TRUE(anyLineHas(debugLines(), "★★★AVIERR_FILEWRITE★★★"));
    EXPECT_TRUE(anyLineHas(debugLines(), "File too large"));
    EXPECT_EQ(avi.Close(), 0);
  }
  g_OutputLog = 0;
  logkit::stopCapture();
}

TEST_F(AviCoder, CloseWithoutOpenIs0ForAviAnd1ForTheWriter) {
  CVCAVIR avir;
  CVCAVIC avic;
  CVCAvi20 writer;
  CVCAvi20NoAudio silent;
  EXPECT_EQ(avir.Close(), 0);
  EXPECT_EQ(avic.Close(), 0);
  EXPECT_EQ(writer.Close(), 1);
  EXPECT_EQ(silent.Close(), 1);
  std::vector<uint8_t> frame(64);
  EXPECT_EQ(writer.WriteFrame(frame.data()), 0);
  EXPECT_EQ(writer.GetErrorCode(), 1u);
}

TEST_F(AviCoder, TheWriterCoderHandsRowsOfExactlyThreeTimesTheWidth) {
  // 13 pixels: the server's rows are 40 bytes, the writer's 39.
  CVCAvi20NoAudio writer;
  writer.SetFrameRate(10, 1);
  const tagSIZE size{13, 16};
  ASSERT_EQ(writer.SetImageSize(&size), 40u * 16);
  ASSERT_EQ(writer.Open(file("w.avi").c_str()), 1);
  // Two bands of eight rows (one JPEG block each); a row read from the wrong place mixes them.
  const std::array<uint8_t, 3> top{250, 10, 10}, bottom{10, 10, 250};
  auto frame = bitmap(13, 16, [&](int, int y) { return y < 8 ? top : bottom; });
  for (int i = 0; i < 2; ++i) {
    writer.SetFrameTime(100 * i);
    ASSERT_EQ(writer.WriteFrame(frame.data()), 1);
  }
  ASSERT_EQ(writer.Close(), 1);
  const auto movie = moviereader::read(file("w.avi"));
  EXPECT_EQ(movie.videoCodec, AV_CODEC_ID_MJPEG);
  EXPECT_EQ(movie.width, 13);
  EXPECT_EQ(movie.height, 16);
  EXPECT_FALSE(movie.hasAudio);
  ASSERT_EQ(movie.lumaPlanes.size(), 2u);
  auto luma = [](const std::array<uint8_t, 3>& bgr) { return ((8414 * bgr[2] + 16519 * bgr[1] + 3208 * bgr[0]) >> 15) + 16; };
  // Inside the first column of blocks, away from the band edge.
  for (int y : {1, 2, 5, 10, 13, 14})
    for (int x = 1; x < 7; ++x)
      EXPECT_NEAR(movie.lumaPlanes[1][static_cast<size_t>(y * 13 + x)], luma(y < 8 ? top : bottom), 3) << x << "," << y;
}

// The writer's sound input pulls in libraries (ALSA, JACK, OpenMP) that keep
// process-wide state they never free: unloaded with the writer, that state
// would be lost (LeakSanitizer reports it). Once a writer coder has loaded the
// writer, it stays after the coder is gone.
TEST_F(AviCoder, TheWriterStaysLoadedAfterItsCoderIsGone) {
  const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libQelMarwen.so";
  {
    CVCAvi20 writer;
    const tagSIZE size{16, 16};
    writer.SetImageSize(&size);
    ASSERT_EQ(writer.Open(file("sound.avi").c_str()), 1);
    ASSERT_EQ(writer.Close(), 1);
  }
  void* again = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(again, nullptr) << "the writer was unloaded with its coder";
  dlclose(again);
}

TEST_F(AviCoder, TheWriterCoderNeedsAFolder) {
  CVCAvi20NoAudio writer;
  const tagSIZE size{8, 8};
  writer.SetImageSize(&size);
  EXPECT_EQ(writer.Open("bare.avi"), 0);
  EXPECT_EQ(writer.GetErrorCode(), 0u);  // a failed open sets no code
}

// A 24-bit file of the layout the repair realigns, as the platform's AVI
// writer leaves it: its header size h, its movie list size m.
std::vector<uint8_t> unalignedAvi24(uint32_t h, uint32_t m) {
  std::vector<uint8_t> b(4096, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put(16, h);
  put(168, 40);
  put(h + 24, 0);
  put(h + 32, m);
  std::memcpy(&b[h + 28], "LIST", 4);
  put(h + m + 40, 32);  // two index entries
  put(h + m + 52, 1100);
  put(h + m + 68, 1200);
  return b;
}

// Another program puts its own AVI at the name while the coder writes (a
// rename over it), one of the layout the repair changes: the coder's close
// leaves that file byte for byte.
TEST_F(AviCoder, TheRepairLeavesAFileAnotherProgramPutAtTheNameAsItIs) {
  CVCAVIR avi;
  const tagSIZE size{16, 8};
  avi.SetImageSize(&size);
  const std::string path = file("taken.avi");
  ASSERT_EQ(avi.Open(path.c_str()), 1);
  std::vector<uint8_t> frame(48 * 8, 9);
  avi.SetFrameTime(0);
  ASSERT_EQ(avi.WriteFrame(frame.data()), 1);
  const std::vector<uint8_t> theirs = unalignedAvi24(1000, 600);
  std::ofstream(file("theirs.tmp"), std::ios::binary)
      .write(reinterpret_cast<const char*>(theirs.data()), static_cast<std::streamsize>(theirs.size()));
  std::filesystem::rename(file("theirs.tmp"), path);
  ASSERT_EQ(avi.Close(), 1);
  EXPECT_TRUE(fileBytes(path) == theirs) << "the close repaired the other program's file";
}

// Every coder opened on the file the server made writes its movie through
// that file alone, whatever is at the name by then: here a link to a file
// outside the folder of the layout the AVI repair would change, put at the
// name with the server's file renamed away. The link's target is left byte
// for byte, the movie is whole in the server's file, and a coder given no
// file opens nothing.
TEST_F(AviCoder, EveryCoderOpenedOnTheServersFileWritesThroughItAlone) {
  const std::vector<uint8_t> outside = unalignedAvi24(1000, 600);
  const auto target = dir_ / "outside.avi";
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CVCoder>()> make;
    int depth;
  };
  const Case cases[] = {{"AVIR 24", [] { return std::make_unique<CVCAVIR>(); }, 24},
                        {"AVIR 8", [] { return std::make_unique<CVCAVIR>(); }, 8},
                        {"AVIC", [] { return std::make_unique<CVCAVIC>(); }, 24},
                        {"AV2A", [] { return std::make_unique<CVCAvi20>(); }, 24},
                        {"AV2N", [] { return std::make_unique<CVCAvi20NoAudio>(); }, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target, std::ios::binary)
        .write(reinterpret_cast<const char*>(outside.data()), static_cast<std::streamsize>(outside.size()));
    const std::string name = file("made.avi"), ours = file("ours.avi");
    std::filesystem::remove(ours);
    const int made = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(made, 0);
    std::filesystem::rename(name, ours);
    std::filesystem::create_symlink(target, name);
    std::unique_ptr<CVCoder> coder = c.make();
    coder->SetFrameRate(30, 1);
    coder->SetColorDepth(c.depth);
    const tagSIZE size{16, 8};
    coder->SetImageSize(&size);
    EXPECT_EQ(coder->OpenOn(name.c_str(), -1), 0);
    ASSERT_EQ(coder->OpenOn(name.c_str(), made), 1);
    ::close(made);  // the coder keeps its own
    std::vector<uint8_t> frame(48 * 8, 9);
    for (int i = 0; i < 3; ++i) {
      coder->SetFrameTime(40 * i);
      ASSERT_EQ(coder->WriteFrame(frame.data()), 1) << i;
    }
    ASSERT_EQ(coder->FlushFile(), 1);
    ASSERT_EQ(coder->Close(), 1);
    EXPECT_TRUE(fileBytes(target) == outside) << "the coder wrote through the link";
    EXPECT_TRUE(std::filesystem::is_symlink(name));
    EXPECT_EQ(moviereader::read(ours).pictures.size(), 3u);
    std::filesystem::remove(name);
  }
}

// The repair's two layouts, built as the platform's AVI writer leaves them.
TEST(AviHeaderRepair, RealignsA24BitFileSoItsMovieDataBeginsAt2048) {
  const uint32_t h = 1000, m = 600;
  const std::vector<uint8_t> b = unalignedAvi24(h, m);
  const auto dir = rectest::makeTempDir();
  const auto path = dir / "fixture24.avi";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  EXPECT_TRUE(RepairAviHeader(path.c_str()));
  const auto r = fileBytes(path);
  const uint32_t j = 2008 - h;
  EXPECT_EQ(le32(r, h + 24), j);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(r[h + 28 + i], 0) << i;
  EXPECT_EQ(std::memcmp(&r[2036], "LIST", 4), 0);
  EXPECT_EQ(le32(r, 2040), m - j);
  EXPECT_EQ(std::memcmp(&r[2044], "movi", 4), 0);
  EXPECT_EQ(le32(r, h + m + 52), 1100 - j);
  EXPECT_EQ(le32(r, h + m + 68), 1200 - j);
  // A second run finds the chunk size set and leaves the file alone.
  EXPECT_FALSE(RepairAviHeader(path.c_str()));
  EXPECT_EQ(fileBytes(path), r);
  std::filesystem::remove_all(dir);
}

TEST(AviHeaderRepair, RebuildsAnIncomplete8BitHeaderAndItsIndex) {
  const uint32_t t = 3, s = 16, w = 5, height = 2;
  std::vector<uint8_t> b(4096, 0);
  auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put(4, 164);
  put(48, t);
  put(60, s);
  put(64, w);
  put(68, height);
  put(168, 1064);
  // Chunks: two frames and an empty position.
  auto chunk = [&](const char* id, uint32_t size) {
    const size_t at = b.size();
    b.resize(at + 8 + size, 0xAB);
    std::memcpy(&b[at], id, 4);
    put(at + 4, size);
  };
  chunk("00db", s);
  chunk("00dc", 0);
  chunk("00db", s);
  const size_t end = b.size();
  b.resize(end + 8 + 16 * t, 0);
  const auto dir = rectest::makeTempDir();
  const auto path = dir / "fixture8.avi";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  EXPECT_TRUE(RepairAviHeader(path.c_str()));
  const auto r = fileBytes(path);
  const uint32_t n = 2;
  EXPECT_EQ(le32(r, 4), n * s + 24 * t + 4096);
  EXPECT_EQ(le32(r, 16), 1216u);
  EXPECT_EQ(le32(r, 92), 1140u);
  EXPECT_EQ(le32(r, 172), 40u);
  EXPECT_EQ(le32(r, 176), w);
  EXPECT_EQ(le32(r, 180), height);
  EXPECT_EQ(le32(r, 184), 1u | 8u << 16);
  EXPECT_EQ(le32(r, 192), s);
  EXPECT_EQ(le32(r, 212 + 4 * 200), 200u | 200u << 8 | 200u << 16);
  EXPECT_EQ(std::memcmp(&r[1236], "JUNK", 4), 0);
  EXPECT_EQ(le32(r, 1240), 2840u);
  EXPECT_EQ(std::memcmp(&r[4084], "LIST", 4), 0);
  EXPECT_EQ(le32(r, 4088), 8 * t + 4 + n * s);
  EXPECT_EQ(std::memcmp(&r[end], "idx1", 4), 0);
  EXPECT_EQ(le32(r, end + 4), 16 * t);
  const size_t entries = n * s + 8 * t + 4104;
  ASSERT_EQ(entries, end + 8);
  const uint32_t offsets[] = {4, 4 + s + 8, 4 + s + 16};
  const char* ids[] = {"00db", "00dc", "00db"};
  for (uint32_t k = 0; k < t; ++k) {
    EXPECT_EQ(std::memcmp(&r[entries + 16 * k], ids[k], 4), 0) << k;
    EXPECT_EQ(le32(r, entries + 16 * k + 4), 0x10u);
    EXPECT_EQ(le32(r, entries + 16 * k + 8), offsets[k]) << k;
  }
  std::filesystem::remove_all(dir);
}

TEST_F(AviCoder, TheRepairLeavesFfmpegFilesOfBothDepthsAsTheyAre) {
  for (int depth : {8, 24}) {
    CVCAVIR avi;
    avi.SetColorDepth(depth);
    const tagSIZE size{16, 8};
    avi.SetImageSize(&size);
    const std::string path = file(depth == 8 ? "d8.avi" : "d24.avi");
    ASSERT_EQ(avi.Open(path.c_str()), 1);
    std::vector<uint8_t> frame(48 * 8, 9);
    avi.SetFrameTime(0);
    avi.WriteFrame(frame.data());
    ASSERT_EQ(avi.Close(), 1);  // the repair ran here
    const auto before = fileBytes(path);
    EXPECT_FALSE(RepairAviHeader(path.c_str())) << depth;
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(moviereader::read(path).pictures.size(), 1u) << depth;
  }
}

TEST(AviErrorLines, EachCodeHasItsLine) {
  EXPECT_STREQ(AviErrorLine(AVIERR_FILEWRITE), "★★★AVIERR_FILEWRITE★★★\n");
  EXPECT_STREQ(AviErrorLine(AVIERR_USERABORT), "★★★AVIERR_USERABORT★★★\n");
  EXPECT_STREQ(AviErrorLine(AVIERR_ERROR), "★★★AVIERR_ERROR★★★\n");
  EXPECT_STREQ(AviErrorLine(12345), "★★★OTHERS★★★\n");
}

}  // namespace
