#include "qelmarwen/qelmarwen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "moviereader.h"
#include "platform/regular_file.h"
#include "platform/wave_input.h"

namespace {

int16_t testSample(uint64_t n) { return static_cast<int16_t>(static_cast<int64_t>((n * 37) % 20000) - 10000); }

class QelMarwen : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("qz-marwen-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    platform::setWaveTestSignal({});
    std::filesystem::remove_all(dir_);
  }

  static QelMarwenVideoParam video(int w, int h, int rate = 30, int scale = 1, int quality = 0) {
    QelMarwenVideoParam v{};
    v.width = w;
    v.height = h;
    v.rate = rate;
    v.scale = scale;
    v.quality = quality;
    v.flagA = 1;
    v.flagB = 1;
    return v;
  }
  int create(QelMarwenHandle** h, const char* name, QelMarwenVideoParam v, int sound = 2,
             QelMarwenCodecParam codec = QelMarwenCodecParam{}) {
    video_ = v;
    return QelMarwen_CreateFile(h, name, dir_.c_str(), &video_, &codec, sound);
  }
  // The same movie written into the file at the name, opened here: the
  // writer's own duplicate is the only descriptor left once it is made.
  int createOn(QelMarwenHandle** h, const char* name, QelMarwenVideoParam v, int flags = O_WRONLY | O_CREAT) {
    video_ = v;
    QelMarwenCodecParam codec{};
    const int fd = ::open(path(name).c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const int result = QelMarwen_CreateFileOn(h, name, dir_.c_str(), &video_, &codec, 2, fd);
    ::close(fd);
    return result;
  }
  // Bottom-up BGR rows of exactly 3 x width bytes.
  static std::vector<uint8_t> frame(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * 3 * static_cast<size_t>(h));
    for (size_t i = 0; i < f.size(); i += 3) f[i] = b, f[i + 1] = g, f[i + 2] = r;
    return f;
  }
  std::string path(const char* name) { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  QelMarwenVideoParam video_{};
};

TEST_F(QelMarwen, RecordsMotionJpegFramesOfTheGivenSizeAndRate) {
  QelMarwenHandle* h = nullptr;
  ASSERT_EQ(create(&h, "movie.avi", video(64, 48, 30)), 0);
  ASSERT_NE(h, nullptr);
  const auto f = frame(64, 48, 30, 160, 220);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  EXPECT_EQ(QelMarwen_CloseFile(h), 0);
  const auto movie = moviereader::read(path("movie.avi"));
  ASSERT_TRUE(movie.opened);
  EXPECT_EQ(movie.videoCodec, AV_CODEC_ID_MJPEG);
  EXPECT_EQ(movie.width, 64);
  EXPECT_EQ(movie.height, 48);
  EXPECT_EQ(movie.videoPts, (std::vector<int64_t>{0, 1, 2, 3, 4}));  // one time-base unit apart
  ASSERT_EQ(movie.lumaPlanes.size(), 5u);
  // The writer's own fixed-point luma (with its offset of 16), through JPEG's rounding of a flat picture.
  const int luma = ((8414 * 220 + 16519 * 160 + 3208 * 30) >> 15) + 16;
  for (const uint8_t y : {movie.lumaPlanes[4][0], movie.lumaPlanes[4][64 * 48 - 1]}) EXPECT_NEAR(y, luma, 2);
}

// A frame added waits in the writer's buffer; the flush puts it in the file,
// where it is read back while the movie is still open, and the movie goes on.
TEST_F(QelMarwen, AFlushPutsTheFramesAddedInTheFileOfTheOpenMovie) {
  QelMarwenHandle* h = nullptr;
  ASSERT_EQ(create(&h, "open.avi", video(64, 48, 30)), 0);
  const auto f = frame(64, 48, 30, 160, 220);
  ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  EXPECT_LT(std::filesystem::file_size(path("open.avi")), 1024u) << "nothing to flush: the test shows nothing";
  ASSERT_EQ(QelMarwen_FlushFile(h), 0);
  EXPECT_EQ(moviereader::read(path("open.avi")).pictures.size(), 1u);
  ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  EXPECT_EQ(QelMarwen_CloseFile(h), 0);
  EXPECT_EQ(moviereader::read(path("open.avi")).videoPts, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(QelMarwen_FlushFile(nullptr), kQelMarwenNoFormat);
}

// A movie flushed after 1, 3 and 10 frames, its process then killed: a
// flush that answers 0 leaves every frame added before it in the file, each
// decoding as in a movie that was closed, in every container the writer
// makes; one whose container is read only once it is closed (MP4, MOV and the
// like) refuses the flush. Each movie is written by a child that kills itself.
TEST_F(QelMarwen, AFlushThatAnswersZeroLeavesEveryFrameBeforeItReadableAfterAKill) {
  struct Case {
    const char* extension;
    bool flushes;
  };
  const Case cases[] = {{"avi", true},  {"mkv", true},  {"nut", true},  {"mjpeg", true},
                        {"mp4", false}, {"mov", false}, {"ismv", false}, {"asf", false},
                        {"ts", false},  {"mpg", false}, {"rm", false},  {"swf", false}};
  const auto frameOf = [&](int n) { return frame(64, 48, uint8_t(40 + 20 * n), 90, uint8_t(220 - 15 * n)); };
  // The same frames in a movie closed as usual.
  QelMarwenHandle* closed = nullptr;
  ASSERT_EQ(create(&closed, "closed.avi", video(64, 48, 30)), 0);
  for (int n = 0; n < 10; ++n) ASSERT_EQ(QelMarwen_AddFrame(closed, frameOf(n).data()), 0);
  ASSERT_EQ(QelMarwen_CloseFile(closed), 0);
  const auto reference = moviereader::read(path("closed.avi"));
  ASSERT_EQ(reference.pictures.size(), 10u);
  for (const Case& c : cases) {
    for (const int frames : {1, 3, 10}) {
      const std::string name = "killed" + std::to_string(frames) + "." + c.extension;
      SCOPED_TRACE(name);
      int answer[2];
      ASSERT_EQ(::pipe(answer), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(answer[0]);
        QelMarwenHandle* h = nullptr;
        if (create(&h, name.c_str(), video(64, 48, 30)) != 0) ::_exit(101);
        for (int n = 0; n < frames; ++n)
          if (QelMarwen_AddFrame(h, frameOf(n).data()) != 0) ::_exit(102);
        const int flushed = QelMarwen_FlushFile(h);
        if (::write(answer[1], &flushed, sizeof flushed) != sizeof flushed) ::_exit(103);
        std::raise(SIGKILL);
      }
      ::close(answer[1]);
      int flushed = -1;
      const bool answered = ::read(answer[0], &flushed, sizeof flushed) == sizeof flushed;
      ::close(answer[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(answered) << "the child gave no answer: status " << status;
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      if (!c.flushes) {
        EXPECT_EQ(flushed, kQelMarwenNoFormat) << "a flush of a container read only once closed answered";
        continue;
      }
      ASSERT_EQ(flushed, kQelMarwenOk);
      const auto movie = moviereader::read(path(name.c_str()));
      ASSERT_TRUE(movie.opened) << std::filesystem::file_size(path(name.c_str())) << " bytes";
      ASSERT_EQ(movie.pictures.size(), size_t(frames));
      for (size_t n = 0; n < size_t(frames); ++n)
        EXPECT_TRUE(movie.pictures[n] == reference.pictures[n]) << "frame " << n << " is not the frame added";
    }
  }
}

TEST_F(QelMarwen, AnOddWidthAndHeightDecodeAtTheirSize) {
  QelMarwenHandle* h = nullptr;
  ASSERT_EQ(create(&h, "odd.avi", video(5, 3)), 0);
  const auto f = frame(5, 3, 100, 100, 100);
  EXPECT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  EXPECT_EQ(QelMarwen_CloseFile(h), 0);
  const auto movie = moviereader::read(path("odd.avi"));
  EXPECT_EQ(movie.width, 5);
  EXPECT_EQ(movie.height, 3);
  ASSERT_EQ(movie.pictures.size(), 1u);
  EXPECT_NEAR(movie.pictures[0][3 * 5 * 2], 100, 16);  // the last row, converted in the even pass
}

TEST_F(QelMarwen, EveryContainerKeepsEveryFrameForOneTimeBaseUnit) {
  for (const char* name : {"ten.mp4", "ten.mov", "ten.avi", "ten.mkv"}) {
    QelMarwenHandle* h = nullptr;
    ASSERT_EQ(create(&h, name, video(16, 16, 25)), 0) << name;
    const auto f = frame(16, 16, 40, 80, 120);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0) << name;
    ASSERT_EQ(QelMarwen_CloseFile(h), 0) << name;
    const auto movie = moviereader::read(path(name));
    ASSERT_TRUE(movie.opened) << name;
    EXPECT_EQ(movie.pictures.size(), 10u) << name;
    ASSERT_EQ(movie.videoDurations.size(), 10u) << name;
    for (const int64_t d : movie.videoDurations)
      EXPECT_EQ(av_cmp_q(av_mul_q(AVRational{static_cast<int>(d), 1}, movie.videoTimeBase), AVRational{1, 25}), 0)
          << name << ": " << d << " x " << movie.videoTimeBase.num << "/" << movie.videoTimeBase.den;
  }
}

TEST_F(QelMarwen, AnOddWidthMovieShowsItsLastColumn) {
  QelMarwenHandle* h = nullptr;
  ASSERT_EQ(create(&h, "wide.avi", video(33, 17)), 0);
  const auto f = frame(33, 17, 40, 150, 210);
  EXPECT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  EXPECT_EQ(QelMarwen_CloseFile(h), 0);
  const auto movie = moviereader::read(path("wide.avi"));
  ASSERT_EQ(movie.pictures.size(), 1u);
  const auto& p = movie.pictures[0];
  for (size_t y = 0; y < 17; ++y)
    for (size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(p[(y * 33 + 32) * 3 + c], p[(y * 33 + 31) * 3 + c], 8) << "row " << y << " channel " << c;
}

TEST_F(QelMarwen, QualityZeroIsStoredAsNineAndCodedLikeNine) {
  QelMarwenHandle* h = nullptr;
  const auto f = frame(32, 32, 10, 90, 200);
  auto record = [&](const char* name, int quality) {
    EXPECT_EQ(create(&h, name, video(32, 32, 30, 1, quality)), 0);
    QelMarwen_AddFrame(h, f.data());
    QelMarwen_CloseFile(h);
    std::ifstream in(path(name), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto zero = record("q0.avi", 0);
  EXPECT_EQ(video_.quality, 9);
  const auto nine = record("q9.avi", 9);
  const auto ten = record("q10.avi", 10);
  EXPECT_EQ(zero, nine);
  EXPECT_NE(zero, ten);
  record("q31.avi", 31);
  EXPECT_EQ(video_.quality, 31);
  record("q32.avi", 32);
  EXPECT_EQ(video_.quality, 9);
}

struct TimeBaseCase {
  int rate, scale;
  AVRational expected;
};

TEST_F(QelMarwen, TheScaleCountsOnlyBetweenTwoAndTheRate) {
  for (const TimeBaseCase& c : {TimeBaseCase{60, 2, {2, 60}}, TimeBaseCase{60, 1, {1, 60}},
                                TimeBaseCase{30, 31, {1, 30}}, TimeBaseCase{25, 0, {1, 25}}}) {
    QelMarwenHandle* h = nullptr;
    ASSERT_EQ(create(&h, "tb.avi", video(16, 16, c.rate, c.scale)), 0);
    const auto f = frame(16, 16, 1, 2, 3);
    QelMarwen_AddFrame(h, f.data());
    QelMarwen_CloseFile(h);
    const auto movie = moviereader::read(path("tb.avi"), false);
    EXPECT_EQ(av_cmp_q(movie.videoTimeBase, c.expected), 0)
        << c.rate << "/" << c.scale << " gave " << movie.videoTimeBase.num << "/" << movie.videoTimeBase.den;
  }
}

TEST_F(QelMarwen, RefusesBadRecordsNamesFoldersAndSoundModes) {
  QelMarwenHandle* h = nullptr;
  QelMarwenCodecParam codec{};
  codec.words[4] = 2;
  EXPECT_EQ(create(&h, "abc.avi", video(8, 8), 2, codec), 19);
  EXPECT_EQ(create(&h, "abc.avi", video(8, 8), 1), 19);
  auto v = video(8, 8);
  v.flagA = 2;
  EXPECT_EQ(create(&h, "abc.avi", v), 10);
  v = video(8, 8);
  v.flagB = 2;
  EXPECT_EQ(create(&h, "abc.avi", v), 8);
  v.flagB = -5;
  EXPECT_EQ(create(&h, "abc.avi", v), 0);
  EXPECT_EQ(video_.flagB, 1);
  EXPECT_EQ(video_.flagA, 1u);
  QelMarwen_CloseFile(h);
  codec.words[4] = 0;
  EXPECT_EQ(create(&h, "ab", video(8, 8)), 3);
  EXPECT_EQ(create(&h, std::string(100, 'a').c_str(), video(8, 8)), 3);
  EXPECT_EQ(QelMarwen_CreateFile(&h, "abc.avi", "", &video_, &codec, 2), 4);
  EXPECT_EQ(QelMarwen_CreateFile(&h, "abc.avi", std::string(260, 'd').c_str(), &video_, &codec, 2), 4);
  EXPECT_EQ(create(&h, "abc.nosuchformat", video(8, 8)), 20);
  EXPECT_EQ(QelMarwen_CreateFile(&h, "abc.avi", (dir_ / "missing").c_str(), &video_, &codec, 2), 16);
  EXPECT_EQ(QelMarwen_AddFrame(nullptr, nullptr), 5);
  EXPECT_EQ(QelMarwen_CloseFile(nullptr), 5);
}

TEST_F(QelMarwen, AThreeCharacterNameAndAFolderWithOrWithoutSeparatorGiveTheSameFile) {
  QelMarwenCodecParam codec{};
  for (const std::string& folder : {dir_.string(), dir_.string() + "/"}) {
    std::filesystem::remove(path("abc"));
    QelMarwenHandle* h = nullptr;
    auto v = video(8, 8);
    // "abc" has no container of its own: the name is accepted, the format is not.
    EXPECT_EQ(QelMarwen_CreateFile(&h, "abc", folder.c_str(), &v, &codec, 2), 20);
    ASSERT_EQ(QelMarwen_CreateFile(&h, "a.avi", folder.c_str(), &v, &codec, 2), 0);
    QelMarwen_CloseFile(h);
    EXPECT_TRUE(std::filesystem::exists(path("a.avi"))) << folder;
    std::filesystem::remove(path("a.avi"));
  }
}

TEST_F(QelMarwen, AMovieClosedWithoutFramesIsAValidEmptyContainer) {
  QelMarwenHandle* h = nullptr;
  ASSERT_EQ(create(&h, "empty.avi", video(16, 16)), 0);
  EXPECT_EQ(QelMarwen_CloseFile(h), 0);
  const auto movie = moviereader::read(path("empty.avi"));
  EXPECT_TRUE(movie.opened);
  EXPECT_EQ(movie.videoCodec, AV_CODEC_ID_MJPEG);
  EXPECT_TRUE(movie.videoPts.empty());
}

// A movie whose end cannot be written (its file may grow by at most `room`
// bytes more than it holds after 40 frames, as on a disk another file just
// filled) is not reported finished: the close says the container failed, for
// every container. Run in a child, whose file size limit is its own.
TEST_F(QelMarwen, AMovieWhoseEndCannotBeWrittenIsNotReportedClosed) {
  for (const char* name : {"capped.avi", "capped.mp4", "capped.mov", "capped.mkv"}) {
    for (const rlim_t room : {rlim_t{0}, rlim_t{700}}) {
      for (const bool onFile : {false, true}) {
        SCOPED_TRACE(std::string(name) + ", room " + std::to_string(room) + (onFile ? ", on an open file" : ""));
        std::filesystem::remove(path(name));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          // A write past the limit fails with EFBIG instead of ending the process.
          std::signal(SIGXFSZ, SIG_IGN);
          QelMarwenHandle* h = nullptr;
          if ((onFile ? createOn(&h, name, video(64, 48, 30)) : create(&h, name, video(64, 48, 30))) != 0) ::_exit(101);
          const auto f = frame(64, 48, 30, 160, 220);
          for (int i = 0; i < 40; ++i)
            if (QelMarwen_AddFrame(h, f.data()) != 0) ::_exit(102);
          std::error_code ec;
          const rlim_t held = std::filesystem::file_size(path(name), ec);
          const rlimit limit{held + room, held + room};
          if (ec || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(103);
          ::_exit(QelMarwen_CloseFile(h));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
        ASSERT_LT(WEXITSTATUS(status), 100) << "the child's movie was not made: " << WEXITSTATUS(status);
        EXPECT_EQ(WEXITSTATUS(status), kQelMarwenContainerFailed) << "a movie without its end was reported closed";
      }
    }
  }
}

// A movie made on an open file goes into that file alone, whatever is at its
// name by then: here a link to a file outside the folder, put at the name
// (with the file renamed away) before the movie is made. Every container the
// writer seeks in (AVI's header and index, Matroska's cues, MP4's index) is
// whole, the file is emptied first, and the link's target is untouched.
TEST_F(QelMarwen, AMovieOnAnOpenFileIsWrittenThroughItAloneWhateverIsAtTheName) {
  const auto outside = dir_ / "outside";
  std::filesystem::create_directories(outside);
  const std::string target = (outside / "target").string();
  for (const char* extension : {"avi", "mkv", "mp4"}) {
    SCOPED_TRACE(extension);
    const std::string name = std::string("made.") + extension, ours = path((std::string("ours.") + extension).c_str());
    std::ofstream(target, std::ios::binary) << "a file outside";
    // The caller's file, holding older bytes that the movie must not keep.
    const int fd = ::open(path(name.c_str()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string older(1 << 20, 'o');
    ASSERT_EQ(::write(fd, older.data(), older.size()), static_cast<ssize_t>(older.size()));
    std::filesystem::rename(path(name.c_str()), ours);
    std::filesystem::create_symlink(target, path(name.c_str()));
    video_ = video(64, 48, 30);
    QelMarwenCodecParam codec{};
    QelMarwenHandle* h = nullptr;
    ASSERT_EQ(QelMarwen_CreateFileOn(&h, name.c_str(), dir_.c_str(), &video_, &codec, 2, fd), 0);
    ::close(fd);  // the writer keeps its own
    const auto f = frame(64, 48, 30, 160, 220);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
    ASSERT_EQ(QelMarwen_CloseFile(h), 0);
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "a file outside");
    EXPECT_TRUE(std::filesystem::is_symlink(path(name.c_str())));
    EXPECT_LT(std::filesystem::file_size(ours), older.size()) << "the older bytes were kept";
    const auto movie = moviereader::read(ours);
    ASSERT_TRUE(movie.opened);
    EXPECT_EQ(movie.pictures.size(), 3u);
    std::filesystem::remove(path(name.c_str()));
  }
}

// An open file the writer cannot write a movie into is refused with 16 and
// left as it was, *out unset: no descriptor, one open only for reading, a
// pipe, a folder, and a container that writes files of its own by name.
TEST_F(QelMarwen, AnOpenFileThatCannotTakeTheMovieIsRefusedWith16) {
  std::ofstream(path("read.avi"), std::ios::binary) << "kept";
  int pipe[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe), 0);
  const int readOnly = ::open(path("read.avi").c_str(), O_RDONLY | O_CLOEXEC);
  const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int writable = ::open(path("frames.jpg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(readOnly, 0);
  ASSERT_GE(folder, 0);
  ASSERT_GE(writable, 0);
  const struct {
    const char* what;
    const char* name;
    int fd;
  } cases[] = {{"no descriptor", "none.avi", -1},         {"read only", "read.avi", readOnly},
               {"a pipe", "pipe.avi", pipe[1]},           {"a folder", "folder.avi", folder},
               {"pictures by name", "frames.jpg", writable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QelMarwenHandle* h = nullptr;
    video_ = video(16, 16);
    QelMarwenCodecParam codec{};
    EXPECT_EQ(QelMarwen_CreateFileOn(&h, c.name, dir_.c_str(), &video_, &codec, 2, c.fd), kQelMarwenCannotOpen);
    EXPECT_EQ(h, nullptr);
  }
  std::ifstream in(path("read.avi"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "kept");
  EXPECT_EQ(std::filesystem::file_size(path("frames.jpg")), 0u);
  for (const int fd : {pipe[0], pipe[1], readOnly, folder, writable}) ::close(fd);
  // The checks before the file come first, as for a movie made by name.
  QelMarwenHandle* h = nullptr;
  QelMarwenCodecParam codec{};
  video_ = video(16, 16);
  EXPECT_EQ(QelMarwen_CreateFileOn(&h, "ab", dir_.c_str(), &video_, &codec, 2, -1), kQelMarwenBadName);
  EXPECT_EQ(QelMarwen_CreateFileOn(&h, "abc.avi", "", &video_, &codec, 2, -1), kQelMarwenBadFolder);
}

// A movie made by name in a sticky folder anyone may write (/tmp) where
// another user put something at the name: their link to root's private file
// (not followed, whatever the kernel's own rule for such links is set to), a
// FIFO (not waited on for a reader), a folder. Each is refused with 16 within
// a second, *out unset, and left as it was, the link's target too; with the
// name free again the movie is made.
TEST_F(QelMarwen, AMovieMadeByNameRefusesWhatAnotherUserPutThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to make another user's link";
  constexpr uid_t kOther = 65534;
  const std::filesystem::path shared = dir_ / "shared", keep = dir_ / "private", target = keep / "root-only";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  std::filesystem::create_directory(keep);
  ASSERT_EQ(::chmod(keep.c_str(), 0700), 0);
  const std::string own = "root's own\n";
  std::ofstream(target) << own;
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  const std::filesystem::path at = shared / "movie.avi";
  const struct {
    const char* what;
    std::function<int()> place;
    std::filesystem::file_type type;
  } cases[] = {
      {"another user's link", [&] { return ::symlink(target.c_str(), at.c_str()); },
       std::filesystem::file_type::symlink},
      {"another user's FIFO", [&] { return ::mkfifo(at.c_str(), 0666); }, std::filesystem::file_type::fifo},
      {"another user's folder", [&] { return ::mkdir(at.c_str(), 0777); }, std::filesystem::file_type::directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.place(), 0);
    ASSERT_EQ(::lchown(at.c_str(), kOther, kOther), 0);
    QelMarwenHandle* h = nullptr;
    QelMarwenVideoParam v = video(16, 16);
    QelMarwenCodecParam codec{};
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int result = -1;
    std::thread call([&] {
      const int r = QelMarwen_CreateFile(&h, "movie.avi", shared.c_str(), &v, &codec, 2);
      std::lock_guard lock(m);
      result = r;
      done = true;
      cv.notify_all();
    });
    bool inTime;
    {
      std::unique_lock lock(m);
      inTime = cv.wait_for(lock, std::chrono::seconds(1), [&] { return done; });
    }
    // A call that waits for the FIFO's reader gets one, so that the test ends.
    for (int round = 0; !inTime && round < 100; ++round) {
      const int reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; });
      lock.unlock();
      if (reader >= 0) ::close(reader);
      if (std::lock_guard again(m); done) break;
    }
    call.join();
    EXPECT_TRUE(inTime) << "no answer within a second";
    EXPECT_EQ(result, kQelMarwenCannotOpen);
    if (h != nullptr) QelMarwen_CloseFile(h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(std::filesystem::symlink_status(at).type(), c.type);
    std::ifstream in(target, std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    EXPECT_TRUE(now == own) << "the private file now holds " << now.size() << " bytes";
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::remove(at);
  }
  QelMarwenHandle* h = nullptr;
  QelMarwenVideoParam v = video(16, 16);
  QelMarwenCodecParam codec{};
  ASSERT_EQ(QelMarwen_CreateFile(&h, "movie.avi", shared.c_str(), &v, &codec, 2), 0);
  const auto f = frame(16, 16, 10, 20, 30);
  ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  ASSERT_EQ(QelMarwen_CloseFile(h), 0);
  EXPECT_EQ(moviereader::read(at.string()).pictures.size(), 1u);
}

// A movie made by name holds the file's writers' turn while it is written: a
// create that fails after opening its file (a container that cannot take
// Motion JPEG) and a close from another thread than the create's each let
// the next writer of the name in, which writes the file whole.
TEST_F(QelMarwen, AMovieMadeByNameLetsTheNextWriterInWhenItFailsOrCloses) {
  QelMarwenCodecParam codec{};
  QelMarwenHandle* h = nullptr;
  QelMarwenVideoParam v = video(16, 16);
  ASSERT_EQ(QelMarwen_CreateFile(&h, "movie.flv", dir_.c_str(), &v, &codec, 2), kQelMarwenContainerFailed);
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(platform::writeRegularFile(path("movie.flv"), "next\n"));
  std::string text;
  EXPECT_EQ(platform::readRegularFile(path("movie.flv"), 64, &text), platform::FileRead::Read);
  EXPECT_EQ(text, "next\n");

  v = video(16, 16);
  ASSERT_EQ(QelMarwen_CreateFile(&h, "movie.avi", dir_.c_str(), &v, &codec, 2), 0);
  const auto f = frame(16, 16, 10, 20, 30);
  ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  int closed = -1;
  std::thread([&] { closed = QelMarwen_CloseFile(h); }).join();
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(moviereader::read(path("movie.avi")).pictures.size(), 1u);
  v = video(16, 16);
  h = nullptr;
  ASSERT_EQ(QelMarwen_CreateFile(&h, "movie.avi", dir_.c_str(), &v, &codec, 2), 0);
  ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
  std::thread([&] { closed = QelMarwen_CloseFile(h); }).join();
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(moviereader::read(path("movie.avi")).pictures.size(), 2u);
  EXPECT_TRUE(platform::writeRegularFile(path("movie.avi"), "next\n"));
  EXPECT_EQ(platform::readRegularFile(path("movie.avi"), 64, &text), platform::FileRead::Read);
  EXPECT_EQ(text, "next\n");
}

TEST_F(QelMarwen, WithoutAWaveInputSoundModeZeroRecordsNoSoundTrack) {
  if (platform::WaveInput::deviceCount() != 0) GTEST_SKIP() << "this machine has a capture device";
  QelMarwenHandle* h = nullptr;
  ASSERT_EQ(create(&h, "silent.avi", video(16, 16), 0), 0);
  const auto f = frame(16, 16, 1, 2, 3);
  QelMarwen_AddFrame(h, f.data());
  QelMarwen_CloseFile(h);
  EXPECT_FALSE(moviereader::read(path("silent.avi"), false).hasAudio);
}

TEST_F(QelMarwen, TheSoundTrackHoldsThePlayedSamplesAt16KilohertzMono16Bit) {
  platform::setWaveTestSignal(testSample, 8.0);  // eight times real time
  QelMarwenHandle* h = nullptr;
  ASSERT_EQ(create(&h, "sound.avi", video(16, 16, 10), 0), 0);
  const auto f = frame(16, 16, 1, 2, 3);
  // Frames until capture has run long enough for a few half-second buffers.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(QelMarwen_AddFrame(h, f.data()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(QelMarwen_CloseFile(h), 0);
  const auto movie = moviereader::read(path("sound.avi"), false);
  ASSERT_TRUE(movie.hasAudio);
  EXPECT_EQ(movie.audioCodec, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(movie.sampleRate, 16000);
  EXPECT_EQ(movie.channels, 1);
  ASSERT_GE(movie.samples.size(), 8000u);
  EXPECT_EQ(movie.samples.size() % 8000, 0u);
  for (size_t i = 0; i < movie.samples.size(); ++i) ASSERT_EQ(movie.samples[i], testSample(i)) << i;
}

TEST_F(QelMarwen, TwoSoundMoviesAtOnceEachKeepTheirOwnSamples) {
  platform::setWaveTestSignal(testSample, 8.0);
  QelMarwenHandle* a = nullptr;
  QelMarwenHandle* b = nullptr;
  QelMarwenCodecParam codec{};
  auto va = video(16, 16, 10), vb = video(16, 16, 10);
  ASSERT_EQ(QelMarwen_CreateFile(&a, "a.avi", dir_.c_str(), &va, &codec, 0), 0);
  ASSERT_EQ(QelMarwen_CreateFile(&b, "b.avi", dir_.c_str(), &vb, &codec, 0), 0);
  const auto f = frame(16, 16, 1, 2, 3);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) {
    QelMarwen_AddFrame(a, f.data());
    QelMarwen_AddFrame(b, f.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  QelMarwen_CloseFile(a);
  QelMarwen_CloseFile(b);
  for (const char* name : {"a.avi", "b.avi"}) {
    const auto movie = moviereader::read(path(name), false);
    ASSERT_GE(movie.samples.size(), 8000u) << name;
    for (size_t i = 0; i < movie.samples.size(); ++i) ASSERT_EQ(movie.samples[i], testSample(i)) << name << " " << i;
  }
}

TEST_F(QelMarwen, ASoundMovieClosedWithoutFramesEndsBothSoundThreads) {
  platform::setWaveTestSignal(testSample, 8.0);
  QelMarwenHandle* h = nullptr;
  ASSERT_EQ(create(&h, "quiet.avi", video(16, 16), 0), 0);
  EXPECT_EQ(QelMarwen_CloseFile(h), 0);
  const auto movie = moviereader::read(path("quiet.avi"), false);
  EXPECT_TRUE(movie.opened);
  EXPECT_TRUE(movie.hasAudio);
  EXPECT_TRUE(movie.samples.empty());
}

}  // namespace
