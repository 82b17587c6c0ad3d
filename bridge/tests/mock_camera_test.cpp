#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "log_capture.h"
#include "platform/testkit/hostile_files.h"
#include "qzbridge/image_decode.h"
#include "qzbridge/mock_camera.h"

namespace qzbridge {
namespace {

using namespace std::chrono_literals;

// Records what a backend delivers through its two callbacks.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<CameraEvent> events;
  std::vector<Frame> frames;  // pixels kept only for the first few
  std::size_t frameCount = 0;

  void attach(ICamera& cam) {
    cam.setEventCallback([this](const CameraEvent& e) {
      std::lock_guard l(m);
      events.push_back(e);
      cv.notify_all();
    });
    cam.setFrameCallback([this](Frame&& f) {
      std::lock_guard l(m);
      ++frameCount;
      if (frames.size() < 4) frames.push_back(std::move(f));
      cv.notify_all();
    });
  }
  bool waitFrames(std::size_t n) {
    std::unique_lock l(m);
    return cv.wait_for(l, 10s, [&] { return frameCount >= n; });
  }
  std::vector<std::size_t> eventKinds() {
    std::lock_guard l(m);
    std::vector<std::size_t> kinds;
    for (auto& e : events) kinds.push_back(e.index());
    return kinds;
  }
};

constexpr std::size_t kConnected = 0, kDisconnected = 1, kLiveStarted = 2, kLiveStopped = 3;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

TEST(MockCamera, IdentityAndOpenClose) {
  Recorder rec;  // outlives the camera, whose destructor still emits
  MockCamera cam;
  rec.attach(cam);
  const auto list = cam.listCameras();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "MOCK-QZ660");
  EXPECT_EQ(list[0].model, "QZ660 (mock)");
  EXPECT_EQ(list[0].firmware, "0.0-sim");

  cam.close();  // never opened: nothing
  EXPECT_TRUE(rec.eventKinds().empty());

  testing::LogCapture log("mock");
  std::string err;
  ASSERT_TRUE(cam.open("whatever", &err));
  EXPECT_TRUE(cam.isOpen());
  EXPECT_TRUE(log.contains("info mock camera opened (id=whatever)"));
  EXPECT_FALSE(cam.open("MOCK-QZ660", &err));
  EXPECT_EQ(err, "mock camera already open");
  EXPECT_EQ(cam.listCameras().size(), 1u);

  cam.close();
  cam.close();
  EXPECT_FALSE(cam.isOpen());
  EXPECT_TRUE(log.contains("info mock camera closed"));
  ASSERT_EQ(rec.eventKinds(), (std::vector<std::size_t>{kConnected, kDisconnected}));
  const auto& c = std::get<CameraConnected>(rec.events[0]);
  EXPECT_EQ(c.id, "MOCK-QZ660");
  EXPECT_EQ(c.model, "QZ660 (mock)");
  EXPECT_EQ(c.firmware, "0.0-sim");
  EXPECT_EQ(std::get<CameraDisconnected>(rec.events[1]).reason, "closed by host");
}

TEST(MockCamera, RefusalsLeaveNoFrameAndNoEvent) {
  Recorder rec;  // outlives the camera, whose destructor still emits
  MockCamera cam;
  rec.attach(cam);
  std::string err;
  EXPECT_FALSE(cam.startLive({15, 1920, 75}, &err));
  EXPECT_EQ(err, "camera not open");
  EXPECT_FALSE(cam.snapshot("jpeg", 1, &err));
  EXPECT_EQ(err, "camera not open");
  EXPECT_FALSE(cam.snapshot("jpeg", 1, nullptr));  // null err is allowed
  ASSERT_TRUE(cam.open("x", nullptr));
  EXPECT_FALSE(cam.snapshot("jpeg", 0, &err));
  EXPECT_EQ(err, "correlationId must be non-zero");
  EXPECT_EQ(rec.frameCount, 0u);
  EXPECT_EQ(rec.eventKinds(), (std::vector<std::size_t>{kConnected}));
}

TEST(MockCamera, SnapshotFrameContent) {
  Recorder rec;  // outlives the camera, whose destructor still emits
  MockCamera cam;
  rec.attach(cam);
  testing::LogCapture log("mock");
  ASSERT_TRUE(cam.open("x", nullptr));
  ASSERT_TRUE(cam.snapshot("jpeg", 42, nullptr));
  EXPECT_TRUE(log.contains("info snapshot #1 (corr=42) generated"));
  ASSERT_TRUE(cam.setIso(100, nullptr));  // brightness -25
  ASSERT_TRUE(cam.snapshot("png", 43, nullptr));
  EXPECT_TRUE(log.contains("info snapshot #2 (corr=43) generated"));

  ASSERT_EQ(rec.frames.size(), 2u);  // delivered before snapshot returned
  const Frame& f = rec.frames[0];
  EXPECT_EQ(f.width, 3072);
  EXPECT_EQ(f.height, 2048);
  EXPECT_TRUE(f.packed24);
  ASSERT_EQ(f.pixels.size(), 18874368u);
  EXPECT_EQ(f.correlationId, 42u);
  EXPECT_EQ(rec.frames[1].sequence, f.sequence + 1);
  EXPECT_GT(f.timestampMs, 1600000000000);
  auto px = [](const Frame& fr, int x, int y) { return &fr.pixels[(static_cast<std::size_t>(y) * 3072 + x) * 3]; };
  for (int y : {0, 17, 33})
    for (int x : {0, 1500, 3071}) EXPECT_EQ(px(f, x, y)[0] | px(f, x, y)[1] | px(f, x, y)[2], 0) << x << "," << y;
  // Row 34 onwards: x ramp, y ramp, diagonal stripes.
  const std::uint8_t* p = px(f, 3071, 2047);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], ((3071 + 2047) / 6) % 256);
  p = px(f, 600, 100);
  EXPECT_EQ(p[0], 600 * 255 / 3071);
  EXPECT_EQ(p[1], 100 * 255 / 2047);
  EXPECT_EQ(p[2], (700 / 6) % 256);
  const std::uint8_t* q = px(rec.frames[1], 600, 100);
  EXPECT_EQ(q[0], 600 * 255 / 3071 - 25);
  EXPECT_EQ(px(rec.frames[1], 0, 100)[0], 0);  // clamped
}

TEST(MockCamera, IsoBrightnessAndLiveInterval) {
  const std::pair<int, int> iso[] = {{100, -25}, {200, 0}, {203, 0}, {197, 0}, {204, 1}, {1000, 64}, {-100, -64}};
  for (auto [in, want] : iso) EXPECT_EQ(mockBrightnessForIso(in), want) << in;
  const std::pair<int, std::int64_t> fps[] = {{15, 66666}, {30, 33333}, {0, 1000000}, {-3, 1000000}, {2000000, 0}};
  for (auto [in, want] : fps) EXPECT_EQ(mockLiveIntervalUs(in), want) << in;

  MockCamera cam;
  ExposureRequest e;
  e.mode = "manual";
  e.iso = 1000;
  ASSERT_TRUE(cam.setExposure(e, nullptr));  // setters work while closed
  EXPECT_EQ(cam.brightnessOffset(), 64);
  e.iso.reset();
  ASSERT_TRUE(cam.setExposure(e, nullptr));
  EXPECT_EQ(cam.brightnessOffset(), 64);
  ASSERT_TRUE(cam.setBinning(BinningMode::Bin8x8, nullptr));
  EXPECT_EQ(cam.patternOffset(), 3);
}

TEST(MockCamera, TestPatterns) {
  constexpr int w = 70, h = 40;
  std::vector<std::uint8_t> px(w * h * 4);
  auto at = [&](int x, int y) { return &px[(y * w + x) * 4]; };

  drawMockPattern(px.data(), w, h, 0, 0, 0);  // gradient
  EXPECT_THAT(std::vector<int>(at(69, 39), at(69, 39) + 4), ::testing::ElementsAre((69 + 39) / 4, 255, 255, 255));
  EXPECT_EQ(at(10, 0)[2], 10 * 255 / 69);

  drawMockPattern(px.data(), w, h, 5, 10, 0);  // 5 mod 4: bars, brightness 10
  EXPECT_THAT(std::vector<int>(at(0, 5), at(0, 5) + 4), ::testing::ElementsAre(202, 202, 202, 255));
  EXPECT_THAT(std::vector<int>(at(69, 5), at(69, 5) + 3), ::testing::ElementsAre(202, 10, 10));

  drawMockPattern(px.data(), w, h, 2, 0, 0);  // checkerboard of 48-pixel squares
  EXPECT_EQ(at(0, 0)[0], 40);
  EXPECT_EQ(at(48, 0)[0], 220);
  EXPECT_EQ(at(48, 39)[0], 220);
  drawMockPattern(px.data(), w, h, 2, 0, 10);  // moved by the counter
  EXPECT_EQ(at(38, 0)[0], 220);

  drawMockPattern(px.data(), w, h, 3, -30, 0);  // disc: centre bright, corner dark
  const int cx = w / 2 - static_cast<int>(std::trunc(std::sin(0.0) * (w * -0.25)));
  const int cy = h / 2 - static_cast<int>(std::trunc(std::cos(0.0) * (h * -0.25)));
  EXPECT_EQ(at(cx, cy)[1], 210);
  EXPECT_EQ(at(0, 0)[1], 0);
}

TEST(MockCamera, LiveViewFramesEventsAndCounts) {
  Recorder rec;  // outlives the camera, whose destructor still emits
  MockCamera cam;
  rec.attach(cam);
  testing::LogCapture log("mock");
  ASSERT_TRUE(cam.setBinning(BinningMode::Bin4x4, nullptr));  // first pattern: checkerboard
  ASSERT_TRUE(cam.open("x", nullptr));
  std::string err;
  ASSERT_TRUE(cam.startLive({200, 0, 80}, &err));
  EXPECT_TRUE(cam.isLive());
  EXPECT_FALSE(cam.startLive({200, 0, 80}, &err));
  EXPECT_EQ(err, "live already running");
  EXPECT_TRUE(log.contains("info live started (1920x1200 @ 200 fps cap, q=80)"));
  ASSERT_TRUE(rec.waitFrames(3));
  cam.stopLive();
  cam.stopLive();
  EXPECT_FALSE(cam.isLive());

  std::lock_guard l(rec.m);
  ASSERT_EQ(rec.events.size(), 3u);
  const auto& started = std::get<LiveStarted>(rec.events[1]);
  EXPECT_EQ(started.width, 1920);
  EXPECT_EQ(started.height, 1200);
  EXPECT_EQ(started.fpsCap, 200);
  const auto& stopped = std::get<LiveStopped>(rec.events[2]);
  EXPECT_EQ(stopped.framesSent, rec.frameCount);
  EXPECT_EQ(stopped.framesDropped, 0u);
  EXPECT_TRUE(log.contains("info live stopped (frames sent=" + std::to_string(rec.frameCount) + ")"));

  const Frame& f = rec.frames[1];
  EXPECT_EQ(f.width, 1920);
  EXPECT_EQ(f.height, 1200);
  EXPECT_FALSE(f.packed24);
  ASSERT_EQ(f.pixels.size(), 9216000u);
  EXPECT_EQ(f.correlationId, 0u);
  EXPECT_EQ(f.sequence, rec.frames[0].sequence + 1);
  auto px = [&](int x, int y) { return &f.pixels[(static_cast<std::size_t>(y) * 1920 + x) * 4]; };
  // Banner: black rows 0..19 with a white bar as long as "MOCK seq=1" in rows 2..17.
  EXPECT_EQ(px(500, 0)[0], 0);
  EXPECT_EQ(px(500, 0)[3], 255);
  EXPECT_EQ(px(0, 2)[0], 255);
  EXPECT_EQ(px(79, 17)[0], 255);
  EXPECT_EQ(px(80, 17)[0], 0);
  EXPECT_EQ(px(0, 18)[0], 0);
  // Checkerboard below it.
  const std::uint8_t grey = px(0, 100)[0];
  EXPECT_TRUE(grey == 40 || grey == 220) << int(grey);
  EXPECT_EQ(px(0, 100)[3], 255);
}

TEST(MockCamera, PatternAdvancesAfterItsPeriod) {
  MockCamera cam;
  cam.setPatternPeriod(0ms);  // every frame shows the next pattern
  std::mutex m;
  std::vector<std::uint8_t> firstPixel;
  cam.setFrameCallback([&](Frame&& f) {
    std::lock_guard l(m);
    firstPixel.push_back(f.pixels[(100 * 1920 + 5) * 4 + 1]);  // green at (5, 100)
  });
  ASSERT_TRUE(cam.open("x", nullptr));
  ASSERT_TRUE(cam.startLive({1000, 0, 75}, nullptr));
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard l(m);
      if (firstPixel.size() >= 4) break;
    }
    std::this_thread::sleep_for(5ms);
  }
  cam.close();
  ASSERT_GE(firstPixel.size(), 4u);
  // gradient green at row 100, then the first bar, then checkerboard, then disc background.
  EXPECT_EQ(firstPixel[0], 100 * 255 / 1199);
  EXPECT_EQ(firstPixel[1], 192);
  EXPECT_TRUE(firstPixel[2] == 40 || firstPixel[2] == 220);
  EXPECT_EQ(firstPixel[3], 24);
}

class PresetFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("qz-mock-presets-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A solid picture in the format its name asks for.
  void writePicture(const std::string& name, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      rgb[i] = r;
      rgb[i + 1] = g;
      rgb[i + 2] = b;
    }
    std::vector<std::uint8_t> bytes;
    auto append = [](void* ctx, void* data, int size) {
      auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
      v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    };
    std::string ext = std::filesystem::path(name).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(c));
    if (ext == ".png") stbi_write_png_to_func(append, &bytes, w, h, 3, rgb.data(), w * 3);
    else if (ext == ".bmp") stbi_write_bmp_to_func(append, &bytes, w, h, 3, rgb.data());
    else stbi_write_jpg_to_func(append, &bytes, w, h, 3, rgb.data(), 95);
    writeBytes(name, bytes);
  }
  void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path dir;
};

TEST_F(PresetFolder, LoadsPicturesInPathOrderAndPlaysThem) {
  writePicture("b.png", 1920, 1200, 0, 0, 250);  // blue, at the frame size
  writePicture("a.JPG", 96, 60, 250, 0, 0);      // red, resampled
  writeBytes("c.txt", {'h', 'i'});
  std::filesystem::create_directory(dir / "d.png");  // not a file
  ScopedEnv env("QZBRIDGE_MOCK_FRAMES_DIR", dir.string());
  testing::LogCapture log("mock");
  Recorder rec;  // outlives the camera, whose destructor still emits
  MockCamera cam;
  rec.attach(cam);
  ASSERT_TRUE(cam.open("x", nullptr));
  EXPECT_EQ(cam.presetCount(), 2u);
  EXPECT_TRUE(log.contains("info preset frames loaded: 2/2 from " + dir.string()));
  ASSERT_TRUE(cam.startLive({200, 0, 75}, nullptr));
  ASSERT_TRUE(rec.waitFrames(2));
  cam.stopLive();
  std::lock_guard l(rec.m);
  // Sequence 0 shows a.JPG (red), sequence 1 b.png (blue); pixels are BGRA.
  const auto& red = rec.frames[0].pixels;
  const std::size_t mid = (600 * 1920 + 960) * 4;
  EXPECT_NEAR(red[mid + 2], 250, 8);
  EXPECT_NEAR(red[mid + 0], 0, 8);
  EXPECT_EQ(red[mid + 3], 255);
  const auto& blue = rec.frames[1].pixels;
  EXPECT_EQ(blue[mid + 0], 250);
  EXPECT_EQ(blue[mid + 2], 0);
  EXPECT_EQ(blue[0], 250) << "no banner over preset pictures";
}

// A preset picture makes each live frame a copy: a drawn frame takes most of
// the one-second interval on a loaded machine under the sanitizers, and a stop
// that comes while a frame is drawn rightly waits for it.
TEST_F(PresetFolder, CloseWhileLiveStopsThenDisconnects) {
  writePicture("p.bmp", 8, 5, 10, 20, 30);
  ScopedEnv env("QZBRIDGE_MOCK_FRAMES_DIR", dir.string());
  Recorder rec;  // outlives the camera, whose destructor still emits
  auto cam = std::make_unique<MockCamera>();
  rec.attach(*cam);
  ASSERT_TRUE(cam->open("x", nullptr));
  ASSERT_EQ(cam->presetCount(), 1u);
  ASSERT_TRUE(cam->startLive({0, 0, 0}, nullptr));  // one frame per second: stop must not wait for it
  ASSERT_TRUE(rec.waitFrames(1));
  const auto t0 = std::chrono::steady_clock::now();
  cam.reset();  // the destructor closes
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  EXPECT_EQ(rec.eventKinds(), (std::vector<std::size_t>{kConnected, kLiveStarted, kLiveStopped, kDisconnected}));
}

TEST_F(PresetFolder, UnusableFoldersAndFilesFallBackToSyntheticFrames) {
  testing::LogCapture log("mock");
  {
    ScopedEnv env("QZBRIDGE_MOCK_FRAMES_DIR", (dir / "missing").string());
    MockCamera cam;
    ASSERT_TRUE(cam.open("x", nullptr));
    EXPECT_EQ(cam.presetCount(), 0u);
    EXPECT_TRUE(log.contains("warning QZBRIDGE_MOCK_FRAMES_DIR is not a directory: " + (dir / "missing").string()));
  }
  {
    ScopedEnv env("QZBRIDGE_MOCK_FRAMES_DIR", dir.string());
    MockCamera cam;
    ASSERT_TRUE(cam.open("x", nullptr));
    EXPECT_EQ(cam.presetCount(), 0u);
    EXPECT_TRUE(log.contains("warning QZBRIDGE_MOCK_FRAMES_DIR has no JPG/PNG/BMP files: " + dir.string()));
  }
  writeBytes("broken.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
  writePicture("good.bmp", 20, 10, 1, 2, 3);
  {
    ScopedEnv env("QZBRIDGE_MOCK_FRAMES_DIR", dir.string());
    MockCamera cam;
    ASSERT_TRUE(cam.open("x", nullptr));
    EXPECT_EQ(cam.presetCount(), 1u);
    EXPECT_TRUE(log.contains("warning failed to decode " + (dir / "broken.png").string()));
    EXPECT_TRUE(log.contains("info preset frames loaded: 1/2 from " + dir.string()));
    // Reloaded at each open: the folder may change in between.
    cam.close();
    std::filesystem::remove(dir / "good.bmp");
    ASSERT_TRUE(cam.open("x", nullptr));
    EXPECT_EQ(cam.presetCount(), 0u);
  }
}

// A picture's header of a few dozen bytes: a BMP or a PNG that claims
// width x height pixels of 24 bits and holds none of them.
std::vector<std::uint8_t> claimedPicture(bool png, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes;
  auto put = [&](std::uint32_t v, int n, bool bigEndian) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * (bigEndian ? n - 1 - i : i))));
  };
  auto text = [&](const char* t) { bytes.insert(bytes.end(), t, t + std::strlen(t)); };
  if (!png) {
    text("BM");
    for (std::uint32_t v : {54u, 0u, 54u, 40u, width, height}) put(v, 4, false);  // sizes, offset, info header
    put(1, 2, false);   // planes
    put(24, 2, false);  // bits per pixel
    for (int i = 0; i < 6; ++i) put(0, 4, false);  // uncompressed, no palette
    return bytes;
  }
  // stb does not check the chunks' CRCs: they are left 0.
  bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put(13, 4, true);
  text("IHDR");
  put(width, 4, true);
  put(height, 4, true);
  bytes.insert(bytes.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  put(0, 4, true);
  put(2, 4, true);
  text("IDAT");
  bytes.insert(bytes.end(), {0x78, 0x9C});  // a zlib header and no data
  put(0, 4, true);
  put(0, 4, true);
  text("IEND");
  put(0, 4, true);
  return bytes;
}

// What a user may leave where a preset picture is looked for, and pictures
// whose header claims far more than the file holds: each is a picture that
// does not decode, skipped at once without taking what it claims. (The
// folder's scan keeps only regular files, but a file swapped after the scan
// reaches the reader all the same.)
TEST_F(PresetFolder, WhatIsNoPictureOrClaimsMoreThanItHoldsIsSkippedAtOnce) {
  const auto file = dir / "p.png";
  EXPECT_EQ(platform::testkit::hostileAnswersInChild(file, "\x89PNG\r\n\x1a\n",
                                                      [&] { return !decodeFileToBgra(file, 1920, 1200); }),
            "");
  std::filesystem::remove_all(file);
  writeBytes("claims.bmp", claimedPicture(false, 12000, 12000));
  writeBytes("claims.png", claimedPicture(true, 20000, 20000));
  writePicture("good.bmp", 20, 10, 1, 2, 3);
  ScopedEnv env("QZBRIDGE_MOCK_FRAMES_DIR", dir.string());
  const auto run = platform::testkit::runInChild([] {
    // Room for the pictures the folder holds, far less than either claim.
    if (!platform::testkit::limitAddressSpace(256u << 20)) return false;
    MockCamera cam;
    return cam.open("x", nullptr) && cam.presetCount() == 1;
  });
  EXPECT_TRUE(run.answered()) << platform::testkit::describe(run);
}

}  // namespace
}  // namespace qzbridge
