// The stand-in SDK library, loaded and bound by name as the bridge loads it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pexo/pexo.h"
#include "pexo/pexo_standin.h"
#include "platform/module.h"
#include "platform/testkit/hostile_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#define PEXO_ENTRY_POINTS(X)                                                                                  \
  X(Pexo_EnumV2) X(Pexo_Open) X(Pexo_Close) X(Pexo_Version) X(Pexo_StartPullModeWithCallback) X(Pexo_Stop)     \
  X(Pexo_PullImageV4) X(Pexo_Snap) X(Pexo_put_eSize) X(Pexo_get_Size) X(Pexo_get_FinalSize)                    \
  X(Pexo_get_FwVersion) X(Pexo_put_Option) X(Pexo_get_Option) X(Pexo_put_AutoExpoEnable) X(Pexo_put_ExpoTime)  \
  X(Pexo_put_ExpoAGain) X(Pexo_get_ExpoAGainRange) X(Pexo_AwbInit) X(Pexo_put_WhiteBalanceGain) X(Pexo_put_Roi)

// The library bound as the bridge binds it: by name, in order, noting what is missing.
struct Api {
  std::unique_ptr<platform::Module> module;
  std::string loadError;
  std::vector<std::string> missing;
#define X(name) name##_t name = nullptr;
  PEXO_ENTRY_POINTS(X)
#undef X
  PexoStandin_Command_t command = nullptr;
  PexoStandin_CallLog_t callLog = nullptr;

  std::string log() const {
    std::string text(callLog(nullptr, 0), '\0');
    callLog(text.data(), text.size() + 1);
    return text;
  }
};

template <typename T>
void bindOne(Api& api, const char* name, T& slot) {
  slot = reinterpret_cast<T>(api.module->symbol(name));
  if (!slot) api.missing.push_back(name);
}

std::unique_ptr<Api> bind(const fs::path& file) {
  auto api = std::make_unique<Api>();
  api->module = platform::Module::load(file, &api->loadError);
  if (!api->module) return api;
#define X(name) bindOne(*api, #name, api->name);
  PEXO_ENTRY_POINTS(X)
#undef X
  bindOne(*api, "PexoStandin_Command", api->command);
  bindOne(*api, "PexoStandin_CallLog", api->callLog);
  return api;
}

Api& pexo() {
  static auto api = bind(platform::programFolder() / platform::moduleFileName("pexo"));
  return *api;
}

fs::path tempDir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("pexo_standin_test_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

fs::path writeFile(const std::string& name, const std::string& text) {
  const auto path = tempDir() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

const char* kCameras =
    "# two cameras\n"
    "[sdk]\n"
    "version = 9.8.7\n"
    "[camera]\n"
    "id = cam1\n"
    "name = Camera One\n"
    "model = PX-64\n"
    "flags = 0x800000000\n"
    "stills = 1\n"
    "width = 64\n"
    "height = 48\n"
    "firmware = 1.2.3\n"
    "gain_min = 100\n"
    "gain_max = 5000\n"
    "gain_default = 200\n"
    "frame_interval_ms = 5\n"
    "\n"
    "[camera]\n"
    "id = cam2\n"
    "name = Camera Two\n"
    "stills = 0\n"
    "width = 32\n"
    "height = 16\n"
    "frame_interval_ms = 5\n"
    "unsupported = 35\n"
    "option.25 = 1\n";

// Events of one handle, recorded on the callback thread; `action` runs there first.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<unsigned> events;
  std::thread::id thread;
  std::function<void(unsigned)> action;

  static void callback(unsigned code, void* context) {
    auto* self = static_cast<Recorder*>(context);
    if (self->action) self->action(code);
    std::lock_guard lk(self->m);
    self->events.push_back(code);
    self->thread = std::this_thread::get_id();
    self->cv.notify_all();
  }
  bool waitFor(unsigned code, std::chrono::milliseconds limit = 5s) {
    std::unique_lock lk(m);
    return cv.wait_for(lk, limit, [&] { return std::find(events.begin(), events.end(), code) != events.end(); });
  }
  bool seen(unsigned code) {
    std::lock_guard lk(m);
    return std::find(events.begin(), events.end(), code) != events.end();
  }
  void clear() {
    std::lock_guard lk(m);
    events.clear();
  }
};

struct Image {
  PexoResult result = PEXO_E_FAIL;
  PexoFrameInfoV4 info{};
  std::vector<uint8_t> pixels;
};

class PexoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api().module) << api().loadError;
    ASSERT_TRUE(api().missing.empty()) << api().missing.front();
    useConfig(kCameras);
  }
  void TearDown() override {
    for (PexoHandle h : opened_) api().Pexo_Close(h);
    unsetenv("PEXO_STANDIN_CONFIG");
  }

  Api& api() { return pexo(); }

  void useConfig(const std::string& text) {
    setenv("PEXO_STANDIN_CONFIG", writeFile("cameras.ini", text).c_str(), 1);
    ASSERT_EQ(api().command("reset"), 0);
  }

  PexoHandle open(const std::u16string& text) {
    PexoHandle h = api().Pexo_Open(text.c_str());
    if (h) opened_.push_back(h);
    return h;
  }

  // Opens with the options a caller needs for top-down BGR images.
  PexoHandle openReady(const std::u16string& id) {
    PexoHandle h = open(id + u";wb=rgb");
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(api().Pexo_put_Option(h, PEXO_OPTION_BYTEORDER, 1), PEXO_S_OK);
    EXPECT_EQ(api().Pexo_put_Option(h, PEXO_OPTION_UPSIDE_DOWN, 0), PEXO_S_OK);
    return h;
  }

  // Peek, then pull into a buffer of exactly the peeked size.
  Image pull(PexoHandle h, bool still) {
    Image image;
    const int bits = still ? 24 : 32;
    PexoFrameInfoV4 peek{};
    image.result = api().Pexo_PullImageV4(h, nullptr, still, bits, -1, &peek);
    if (image.result < 0) return image;
    image.pixels.assign(size_t{peek.width} * peek.height * (bits / 8), 0);
    image.result = api().Pexo_PullImageV4(h, image.pixels.data(), still, bits, -1, &image.info);
    return image;
  }

  // Waits for a live image and pulls it.
  Image pullLive(PexoHandle h, Recorder& recorder) {
    EXPECT_TRUE(recorder.waitFor(PEXO_EVENT_IMAGE));
    Image image;
    EXPECT_TRUE(waitUntil([&] { return (image = pull(h, false)).result != PEXO_E_PENDING; }));
    return image;
  }

  // Recorders outlive every handle: TearDown closes the handles first.
  Recorder& newRecorder() { return recorders_.emplace_back(); }

  std::list<Recorder> recorders_;
  std::vector<PexoHandle> opened_;
};

// Every pixel is the pattern at its sensor position, in the byte order and row order asked for.
::testing::AssertionResult hasPattern(const Image& image, int bytesPerPixel, uint32_t x0, uint32_t y0, uint32_t bin,
                                      bool bgr = true, bool bottomUp = false) {
  const auto& info = image.info;
  if (image.pixels.size() < size_t{info.width} * info.height * bytesPerPixel)
    return ::testing::AssertionFailure() << "buffer too small";
  const uint8_t* p = image.pixels.data();
  for (uint32_t row = 0; row < info.height; ++row) {
    const uint32_t y = bottomUp ? info.height - 1 - row : row;
    for (uint32_t x = 0; x < info.width; ++x, p += bytesPerPixel) {
      uint8_t want[3];
      PexoStandin_PatternPixel(x0 + x * bin, y0 + y * bin, info.seq, want);
      if (!bgr) std::swap(want[0], want[2]);
      if (std::memcmp(p, want, 3) != 0 || (bytesPerPixel == 4 && p[3] != 0xFF))
        return ::testing::AssertionFailure() << "pixel " << x << "," << row << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(PexoBuilds, FullBuildHasEveryExportAndTheSecondLacksOnlyRoi) {
  Api& full = pexo();
  ASSERT_TRUE(full.module) << full.loadError;
  EXPECT_TRUE(full.missing.empty());

  const auto noRoi = bind(platform::programFolder() / platform::moduleFileName("pexo_noroi"));
  ASSERT_TRUE(noRoi->module) << noRoi->loadError;
  EXPECT_EQ(noRoi->missing, std::vector<std::string>{"Pexo_put_Roi"});
  // Copied under the name the bridge loads, it is still found by that name and still lacks the export.
  const auto copy = tempDir() / "noroi" / platform::moduleFileName("pexo");
  fs::create_directories(copy.parent_path());
  fs::copy_file(platform::programFolder() / platform::moduleFileName("pexo_noroi"), copy,
                fs::copy_options::overwrite_existing);
  const auto copied = bind(copy);
  ASSERT_TRUE(copied->module) << copied->loadError;
  EXPECT_EQ(copied->missing, std::vector<std::string>{"Pexo_put_Roi"});
}

TEST_F(PexoTest, EnumeratesTheConfiguredCameras) {
  std::vector<PexoDeviceV2> devices(PEXO_MAX_DEVICES);
  ASSERT_EQ(api().Pexo_EnumV2(devices.data()), 2);
  EXPECT_EQ(std::u16string(devices[0].id), u"cam1");
  EXPECT_EQ(std::u16string(devices[0].displayname), u"Camera One");
  ASSERT_NE(devices[0].model, nullptr);
  EXPECT_EQ(std::u16string(devices[0].model->name), u"PX-64");
  EXPECT_EQ(devices[0].model->flag & PEXO_FLAG_CG_HDR, PEXO_FLAG_CG_HDR);
  EXPECT_EQ(devices[0].model->still, 1u);
  EXPECT_EQ(std::u16string(devices[1].id), u"cam2");
  ASSERT_NE(devices[1].model, nullptr);
  EXPECT_EQ(devices[1].model->name, nullptr);  // no model given: no name
  EXPECT_EQ(devices[1].model->still, 0u);
  EXPECT_EQ(std::u16string(api().Pexo_Version()), u"9.8.7");
  EXPECT_NE(api().log().find("Pexo_EnumV2 -> 2"), std::string::npos);
}

TEST_F(PexoTest, ConfigPlaysOddDevicesAndDefaults) {
  // A 64-unit id fills its field without a NUL; a lone surrogate; no model record.
  const std::string longId(64, 'x');
  useConfig("[camera]\nid = " + longId + "\nmodel_record = 0\n[camera]\nid = bad\\uD800\nname = n\n");
  std::vector<PexoDeviceV2> devices(PEXO_MAX_DEVICES);
  ASSERT_EQ(api().Pexo_EnumV2(devices.data()), 2);
  EXPECT_EQ(std::u16string(devices[0].id, 64), std::u16string(64, u'x'));
  EXPECT_EQ(std::u16string(devices[0].displayname, 64), std::u16string(64, u'x'));  // the name defaults to the id
  EXPECT_EQ(devices[0].model, nullptr);
  EXPECT_EQ(std::u16string(devices[1].id), std::u16string(u"bad") + char16_t(0xD800));

  // Without a file: one default camera.
  unsetenv("PEXO_STANDIN_CONFIG");
  ASSERT_EQ(api().command("reset"), 0);
  ASSERT_EQ(api().Pexo_EnumV2(devices.data()), 1);
  EXPECT_EQ(std::u16string(devices[0].id), u"pexo-sim-1");
  PexoHandle h = open(u"pexo-sim-1;wb=rgb");
  ASSERT_NE(h, nullptr);
  int w = 0, hgt = 0;
  EXPECT_EQ(api().Pexo_get_FinalSize(h, &w, &hgt), PEXO_S_OK);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(hgt, 480);
}

TEST_F(PexoTest, MalformedConfigGivesNoCamerasAndSaysWhy) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"[camera]\nname = x\n", "line 1: camera section: 'id' is missing"},
      {"[camera]\nid = a\nwidth = 0\n", "line 3: 'width' must be a number from 1 to 65535"},
      {"[camera]\nid = a\ncolour = red\n", "line 3: unknown key 'colour' in [camera]"},
      {"[lens]\n", "line 1: unknown section [lens]"},
      {"id = a\n", "line 1: key 'id' outside a section"},
      {"[camera]\nid = a\n[camera]\nid = a\n", "line 3: camera section: id 'a' appears twice"},
      {"[camera]\nid = a\nfirmware = 12345678901234567\n", "line 3: 'firmware' must be at most 16 bytes"},
      {"[camera]\nid = a\ngain_min = 10\ngain_max = 5\n", "gains need gain_min <= gain_default <= gain_max"},
      {"[camera]\nid = a\\q\n", "line 2: 'id' must be a non-empty text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    useConfig(c.text);
    PexoDeviceV2 devices[PEXO_MAX_DEVICES];
    EXPECT_EQ(api().Pexo_EnumV2(devices), 0);
    EXPECT_NE(api().log().find(std::string("config error: ") + (tempDir() / "cameras.ini").string()),
              std::string::npos);
    EXPECT_NE(api().log().find(c.why), std::string::npos) << api().log();
  }
  useConfig(kCameras);
  setenv("PEXO_STANDIN_CONFIG", (tempDir() / "absent.ini").c_str(), 1);
  ASSERT_EQ(api().command("reset"), 0);
  PexoDeviceV2 devices[PEXO_MAX_DEVICES];
  EXPECT_EQ(api().Pexo_EnumV2(devices), 0);
  EXPECT_NE(api().log().find("config error: cannot read"), std::string::npos);
}

// A configuration that is no plain file of a settings file's size gives no
// cameras and says so, at once, as a missing one does.
TEST_F(PexoTest, AConfigThatIsNoPlainFileGivesNoCameras) {
  const auto config = tempDir() / "hostile.ini";
  setenv("PEXO_STANDIN_CONFIG", config.c_str(), 1);
  EXPECT_EQ(platform::testkit::hostileAnswersHere(config, "[camera]\nid = a\n", [&] {
              if (api().command("reset") != 0) return std::string("the reset failed");
              PexoDeviceV2 devices[PEXO_MAX_DEVICES];
              if (api().Pexo_EnumV2(devices) != 0) return std::string("cameras listed");
              return api().log().find("config error: cannot read " + config.string()) == std::string::npos
                         ? "no reason given: " + api().log()
                         : std::string();
            }),
            "");
  std::filesystem::remove_all(config);
}

TEST_F(PexoTest, OpenTakesOnlyEnumeratedIdsAndKnownOptionsOnce) {
  EXPECT_EQ(open(u"nobody;wb=rgb"), nullptr);
  EXPECT_EQ(open(u"cam1;exec=rm"), nullptr);
  EXPECT_NE(api().log().find("Pexo_Open text=\"cam1;exec=rm\" -> null (unknown option \"exec=rm\")"),
            std::string::npos);
  PexoHandle h = open(u"cam1;wb=rgb");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(open(u"cam1;wb=rgb"), nullptr);  // one handle per camera
  EXPECT_NE(api().log().find("null (camera already open)"), std::string::npos);

  char fw[16];
  std::memset(fw, 'z', sizeof fw);
  EXPECT_EQ(api().Pexo_get_FwVersion(h, fw), PEXO_S_OK);
  EXPECT_STREQ(fw, "1.2.3");
  int w = 0, hgt = 0;
  EXPECT_EQ(api().Pexo_get_Size(h, &w, &hgt), PEXO_S_OK);
  EXPECT_EQ(std::make_pair(w, hgt), std::make_pair(64, 48));
  EXPECT_EQ(api().Pexo_put_eSize(h, 0), PEXO_S_OK);
  EXPECT_EQ(api().Pexo_put_eSize(h, 1), PEXO_E_INVALIDARG);

  api().Pexo_Close(h);
  // A closed handle reaches nothing, and the camera opens again.
  EXPECT_EQ(api().Pexo_get_Size(h, &w, &hgt), PEXO_E_INVALIDARG);
  EXPECT_EQ(api().Pexo_get_Size(nullptr, &w, &hgt), PEXO_E_POINTER);
  PexoHandle again = open(u"cam1;wb=rgb");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, h);
  EXPECT_NE(api().log().find("Pexo_get_Size handle=unknown -> 0x80070057"), std::string::npos);
}

TEST_F(PexoTest, LiveImagesAreTopDownBgrxOnlyWhenAskedFor) {
  const struct {
    bool setOptions;
    bool bgr, bottomUp;
  } cases[] = {{true, true, false}, {false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setOptions);
    PexoHandle h = c.setOptions ? openReady(u"cam1") : open(u"cam1;wb=rgb");
    ASSERT_NE(h, nullptr);
    Recorder& recorder = newRecorder();
    ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
    const Image first = pullLive(h, recorder);
    ASSERT_EQ(first.result, PEXO_S_OK);
    EXPECT_EQ(first.info.width, 64u);
    EXPECT_EQ(first.info.height, 48u);
    EXPECT_EQ(first.info.flag & PEXO_FRAMEINFO_FLAG_STILL, 0u);
    EXPECT_TRUE(hasPattern(first, 4, 0, 0, 1, c.bgr, c.bottomUp));
    recorder.clear();
    const Image second = pullLive(h, recorder);
    ASSERT_EQ(second.result, PEXO_S_OK);
    EXPECT_GT(second.info.seq, first.info.seq);
    EXPECT_NE(recorder.thread, std::this_thread::get_id());
    EXPECT_EQ(api().Pexo_Stop(h), PEXO_S_OK);
    api().Pexo_Close(h);
  }
}

TEST_F(PexoTest, PeekAnswersPendingWhenNoImageWaits) {
  PexoHandle h = openReady(u"cam1");
  // Trigger mode: no live images at all.
  ASSERT_EQ(api().Pexo_put_Option(h, PEXO_OPTION_TRIGGER, 1), PEXO_S_OK);
  Recorder& recorder = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  PexoFrameInfoV4 info{};
  EXPECT_EQ(api().Pexo_PullImageV4(h, nullptr, 0, 32, -1, &info), PEXO_E_PENDING);
  EXPECT_EQ(api().Pexo_PullImageV4(h, nullptr, 1, 24, -1, &info), PEXO_E_PENDING);
  EXPECT_EQ(api().Pexo_PullImageV4(h, nullptr, 0, 16, -1, &info), PEXO_E_INVALIDARG);
  EXPECT_EQ(api().Pexo_PullImageV4(h, nullptr, 0, 32, -1, nullptr), PEXO_E_POINTER);
  EXPECT_FALSE(recorder.seen(PEXO_EVENT_IMAGE));
}

TEST_F(PexoTest, SnapDeliversOneBgrStillInTheSameSequence) {
  PexoHandle h = openReady(u"cam1");
  EXPECT_EQ(api().Pexo_Snap(h, 0), PEXO_E_UNEXPECTED);  // not acquiring
  Recorder& recorder = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  const Image live = pullLive(h, recorder);
  ASSERT_EQ(live.result, PEXO_S_OK);
  EXPECT_EQ(api().Pexo_Snap(h, 1), PEXO_E_INVALIDARG);  // one still resolution only
  ASSERT_EQ(api().Pexo_Snap(h, 0), PEXO_S_OK);
  ASSERT_TRUE(recorder.waitFor(PEXO_EVENT_STILLIMAGE));
  const Image still = pull(h, true);
  ASSERT_EQ(still.result, PEXO_S_OK);
  EXPECT_EQ(still.info.width, 64u);
  EXPECT_EQ(still.info.height, 48u);
  EXPECT_NE(still.info.flag & PEXO_FRAMEINFO_FLAG_STILL, 0u);
  EXPECT_GT(still.info.seq, live.info.seq);
  EXPECT_TRUE(hasPattern(still, 3, 0, 0, 1));
  EXPECT_EQ(pull(h, true).result, PEXO_E_PENDING);  // one still per snap

  // A model without still resolutions snaps with index -1 only.
  PexoHandle other = open(u"cam2;wb=rgb");
  ASSERT_NE(other, nullptr);
  Recorder& otherRecorder = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(other, &Recorder::callback, &otherRecorder), PEXO_S_OK);
  EXPECT_EQ(api().Pexo_Snap(other, 0), PEXO_E_INVALIDARG);
  EXPECT_EQ(api().Pexo_Snap(other, UINT32_MAX), PEXO_S_OK);
  EXPECT_TRUE(otherRecorder.waitFor(PEXO_EVENT_STILLIMAGE));
  EXPECT_NE(api().log().find("Pexo_Snap id=cam2 index=-1 -> 0x00000000"), std::string::npos);
}

TEST_F(PexoTest, RoiAndBinningShapeTheImages) {
  PexoHandle h = openReady(u"cam1");
  Recorder& recorder = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  const struct {
    uint32_t x, y, w, h;
    int binning;
    int finalW, finalH;
    uint32_t bin;
  } cases[] = {
      {0, 0, 0, 0, 0x88, 8, 6, 8},       // 8x8 over the whole sensor
      {8, 4, 32, 16, 1, 32, 16, 1},      // region only
      {8, 4, 32, 16, 0x82, 16, 8, 2},    // region, then 2x2
      {0, 0, 0, 0, 0x84, 16, 12, 4},     // region reset, 4x4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binning);
    ASSERT_EQ(api().Pexo_put_Roi(h, c.x, c.y, c.w, c.h), PEXO_S_OK);
    ASSERT_EQ(api().Pexo_put_Option(h, PEXO_OPTION_BINNING, c.binning), PEXO_S_OK);
    int w = 0, hgt = 0;
    ASSERT_EQ(api().Pexo_get_FinalSize(h, &w, &hgt), PEXO_S_OK);
    EXPECT_EQ(std::make_pair(w, hgt), std::make_pair(c.finalW, c.finalH));
    // An image made before the change may still wait: take images until one has the new size.
    Image image;
    ASSERT_TRUE(waitUntil([&] {
      image = pull(h, false);
      // Width alone is ambiguous: the 2x2 region and the 4x4 whole sensor are both 16 wide.
      return image.result == PEXO_S_OK && image.info.width == uint32_t(c.finalW) &&
             image.info.height == uint32_t(c.finalH);
    }));
    EXPECT_TRUE(hasPattern(image, 4, c.x, c.y, c.bin));
  }
  int value = 0;
  EXPECT_EQ(api().Pexo_get_Option(h, PEXO_OPTION_BINNING, &value), PEXO_S_OK);
  EXPECT_EQ(value, 0x84);
  EXPECT_NE(api().log().find("Pexo_put_Option id=cam1 option=23 value=136 -> 0x00000000"), std::string::npos);
  EXPECT_NE(api().log().find("Pexo_get_FinalSize id=cam1 -> 0x00000000 width=8 height=6"), std::string::npos);
}

TEST_F(PexoTest, SettingsKeepToTheCameraRanges) {
  PexoHandle h = openReady(u"cam1");
  PexoHandle plain = open(u"cam2");  // opened without ";wb=rgb"
  ASSERT_NE(plain, nullptr);
  int good[3] = {127, 0, -127}, tooHigh[3] = {128, 0, 0};
  const struct {
    const char* what;
    std::function<PexoResult()> call;
    PexoResult expected;
  } cases[] = {
      {"gain below range", [&] { return api().Pexo_put_ExpoAGain(h, 99); }, PEXO_E_INVALIDARG},
      {"gain at minimum", [&] { return api().Pexo_put_ExpoAGain(h, 100); }, PEXO_S_OK},
      {"gain above range", [&] { return api().Pexo_put_ExpoAGain(h, 5001); }, PEXO_E_INVALIDARG},
      {"exposure 0", [&] { return api().Pexo_put_ExpoTime(h, 0); }, PEXO_E_INVALIDARG},
      {"exposure 20 ms", [&] { return api().Pexo_put_ExpoTime(h, 20000); }, PEXO_S_OK},
      {"exposure too long", [&] { return api().Pexo_put_ExpoTime(h, UINT32_MAX); }, PEXO_E_INVALIDARG},
      {"auto exposure", [&] { return api().Pexo_put_AutoExpoEnable(h, 1); }, PEXO_S_OK},
      {"auto exposure 2", [&] { return api().Pexo_put_AutoExpoEnable(h, 2); }, PEXO_E_INVALIDARG},
      {"gains in range", [&] { return api().Pexo_put_WhiteBalanceGain(h, good); }, PEXO_S_OK},
      {"gain 128", [&] { return api().Pexo_put_WhiteBalanceGain(h, tooHigh); }, PEXO_E_INVALIDARG},
      {"gains without wb=rgb", [&] { return api().Pexo_put_WhiteBalanceGain(plain, good); }, PEXO_E_NOTIMPL},
      {"unknown option", [&] { return api().Pexo_put_Option(h, 99, 0); }, PEXO_E_NOTIMPL},
      {"option the model lacks", [&] { return api().Pexo_put_Option(plain, PEXO_OPTION_UPSIDE_DOWN, 0); },
       PEXO_E_NOTIMPL},
      {"HDR with the flag", [&] { return api().Pexo_put_Option(h, PEXO_OPTION_CG, 2); }, PEXO_S_OK},
      {"HDR without the flag", [&] { return api().Pexo_put_Option(plain, PEXO_OPTION_CG, 2); }, PEXO_E_INVALIDARG},
      {"binning 3", [&] { return api().Pexo_put_Option(h, PEXO_OPTION_BINNING, 3); }, PEXO_E_INVALIDARG},
      {"odd region", [&] { return api().Pexo_put_Roi(h, 1, 0, 16, 16); }, PEXO_E_INVALIDARG},
      {"region of width 6", [&] { return api().Pexo_put_Roi(h, 0, 0, 6, 16); }, PEXO_E_INVALIDARG},
      {"region past the sensor", [&] { return api().Pexo_put_Roi(h, 40, 0, 32, 16); }, PEXO_E_INVALIDARG},
      {"region wrapping round", [&] { return api().Pexo_put_Roi(h, 0xFFFFFFF0u, 0, 32, 16); }, PEXO_E_INVALIDARG},
      {"whole sensor as region", [&] { return api().Pexo_put_Roi(h, 0, 0, 64, 48); }, PEXO_S_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;

  uint16_t lo = 0, hi = 0, def = 0;
  EXPECT_EQ(api().Pexo_get_ExpoAGainRange(h, &lo, &hi, &def), PEXO_S_OK);
  EXPECT_EQ(lo, 100);
  EXPECT_EQ(hi, 5000);
  EXPECT_EQ(def, 200);
  EXPECT_EQ(api().Pexo_get_ExpoAGainRange(h, &lo, nullptr, &def), PEXO_E_POINTER);
  int cg = -1;
  EXPECT_EQ(api().Pexo_get_Option(plain, PEXO_OPTION_CG, &cg), PEXO_S_OK);
  EXPECT_EQ(cg, 1);  // the file's default
  EXPECT_NE(api().log().find("Pexo_put_WhiteBalanceGain id=cam1 gain=127,0,-127 -> 0x00000000"), std::string::npos);
}

TEST_F(PexoTest, OneTouchWhiteBalanceEndsWithItsEvent) {
  PexoHandle h = openReady(u"cam1");
  EXPECT_EQ(api().Pexo_AwbInit(h, nullptr, nullptr), PEXO_E_UNEXPECTED);
  Recorder& recorder = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  ASSERT_EQ(api().command("hold cam1 6"), 0);
  static std::atomic<int> doneCalls;
  doneCalls = 0;
  ASSERT_EQ(api().Pexo_AwbInit(h, [](const int*, void*) { ++doneCalls; }, nullptr), PEXO_S_OK);
  EXPECT_EQ(api().Pexo_AwbInit(h, nullptr, nullptr), PEXO_E_BUSY);
  EXPECT_TRUE(recorder.waitFor(PEXO_EVENT_IMAGE));
  EXPECT_FALSE(recorder.seen(PEXO_EVENT_WBGAIN));  // held
  ASSERT_EQ(api().command("release cam1 6"), 0);
  EXPECT_TRUE(recorder.waitFor(PEXO_EVENT_WBGAIN));
  EXPECT_EQ(doneCalls.load(), 1);
}

TEST_F(PexoTest, InjectedFaultsAnswerInPlaceOfTheCall) {
  PexoHandle h = openReady(u"cam1");
  // Once by default; a count of 0 lasts until "clear".
  ASSERT_EQ(api().command("fail cam1 Pexo_put_Option:35 E_NOTIMPL"), 0);
  EXPECT_EQ(api().Pexo_put_Option(h, 35, 0), PEXO_E_NOTIMPL);
  EXPECT_EQ(api().Pexo_put_Option(h, 35, 0), PEXO_S_OK);
  ASSERT_EQ(api().command("fail * Pexo_get_FinalSize 0x80004005 0"), 0);
  int w, hgt;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api().Pexo_get_FinalSize(h, &w, &hgt), PEXO_E_FAIL);
  ASSERT_EQ(api().command("clear"), 0);
  EXPECT_EQ(api().Pexo_get_FinalSize(h, &w, &hgt), PEXO_S_OK);

  ASSERT_EQ(api().command("fail cam2 Pexo_Open E_FAIL"), 0);
  EXPECT_EQ(open(u"cam2"), nullptr);
  EXPECT_NE(open(u"cam2"), nullptr);
  ASSERT_EQ(api().command("fail * Pexo_EnumV2 E_UNEXPECTED\nfail * Pexo_Version E_FAIL"), 0);
  PexoDeviceV2 devices[PEXO_MAX_DEVICES];
  EXPECT_EQ(api().Pexo_EnumV2(devices), PEXO_E_UNEXPECTED);
  EXPECT_EQ(api().Pexo_Version(), nullptr);

  Recorder& recorder = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  ASSERT_TRUE(recorder.waitFor(PEXO_EVENT_IMAGE));
  // Pending peeks for the live image, then a failing pull.
  ASSERT_EQ(api().command("fail cam1 peek:live E_PENDING 2\nfail cam1 pull E_GEN_FAILURE"), 0);
  PexoFrameInfoV4 info{};
  EXPECT_EQ(api().Pexo_PullImageV4(h, nullptr, 0, 32, -1, &info), PEXO_E_PENDING);
  EXPECT_EQ(api().Pexo_PullImageV4(h, nullptr, 0, 32, -1, &info), PEXO_E_PENDING);
  EXPECT_EQ(pull(h, false).result, PEXO_E_GEN_FAILURE);
  EXPECT_TRUE(waitUntil([&] { return pull(h, false).result == PEXO_S_OK; }));

  // A size change between peek and pull: the pull reports a narrower image and
  // writes no more than that into the peeked buffer.
  ASSERT_EQ(api().command("resize cam1"), 0);
  Image image;
  ASSERT_TRUE(waitUntil([&] { return (image = pull(h, false)).result == PEXO_S_OK; }));
  EXPECT_EQ(image.info.width, 32u);
  EXPECT_EQ(image.info.height, 48u);
  EXPECT_TRUE(hasPattern(image, 4, 0, 0, 1));
  const size_t written = 32u * 48u * 4u;
  EXPECT_TRUE(std::all_of(image.pixels.begin() + written, image.pixels.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(PexoTest, EventsComeOnTheCallbackThreadAndWaitForIt) {
  PexoHandle h = openReady(u"cam1");
  // Raised before pull mode: delivered once a callback is registered.
  ASSERT_EQ(api().command("event cam1 128"), 0);
  Recorder& recorder = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  ASSERT_TRUE(recorder.waitFor(PEXO_EVENT_ERROR));
  EXPECT_NE(recorder.thread, std::this_thread::get_id());
  for (unsigned code : {130u, 133u, 7u, 16u}) {
    ASSERT_EQ(api().command(("event cam1 " + std::to_string(code)).c_str()), 0);
    EXPECT_TRUE(recorder.waitFor(code)) << code;
  }
  // Held live images: none announced until released. Events go out in order on
  // one thread, so once the overflow event raised after the hold is seen, no live
  // image event can still be on its way.
  ASSERT_EQ(api().command("hold cam1 4\nevent cam1 17"), 0);
  ASSERT_TRUE(recorder.waitFor(17));
  recorder.clear();
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(recorder.seen(PEXO_EVENT_IMAGE));
  ASSERT_EQ(api().command("release cam1 4"), 0);
  EXPECT_TRUE(recorder.waitFor(PEXO_EVENT_IMAGE));
  EXPECT_NE(api().log().find("event id=cam1 code=133"), std::string::npos);
}

TEST_F(PexoTest, DisconnectLosesTheHandleUntilItIsClosed) {
  PexoHandle h = openReady(u"cam1");
  Recorder& recorder = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  ASSERT_TRUE(recorder.waitFor(PEXO_EVENT_IMAGE));
  ASSERT_EQ(api().command("disconnect cam1"), 0);
  ASSERT_TRUE(recorder.waitFor(PEXO_EVENT_DISCONNECTED));
  int w, hgt;
  EXPECT_EQ(api().Pexo_get_FinalSize(h, &w, &hgt), PEXO_E_UNREACH);
  EXPECT_EQ(pull(h, false).result, PEXO_E_UNREACH);
  EXPECT_EQ(api().Pexo_Stop(h), PEXO_S_OK);
  api().Pexo_Close(h);

  // The device itself is still there: it opens again and plays.
  PexoHandle again = openReady(u"cam1");
  Recorder& second = newRecorder();
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(again, &Recorder::callback, &second), PEXO_S_OK);
  EXPECT_EQ(pullLive(again, second).result, PEXO_S_OK);
  EXPECT_FALSE(second.seen(PEXO_EVENT_DISCONNECTED));

  // Unplugged, it leaves the list and cannot be opened until plugged in again.
  ASSERT_EQ(api().command("unplug cam1"), 0);
  ASSERT_TRUE(second.waitFor(PEXO_EVENT_DISCONNECTED));
  api().Pexo_Close(again);
  PexoDeviceV2 devices[PEXO_MAX_DEVICES];
  ASSERT_EQ(api().Pexo_EnumV2(devices), 1);
  EXPECT_EQ(std::u16string(devices[0].id), u"cam2");
  EXPECT_EQ(open(u"cam1"), nullptr);
  ASSERT_EQ(api().command("plug cam1"), 0);
  EXPECT_EQ(api().Pexo_EnumV2(devices), 2);
  EXPECT_NE(open(u"cam1"), nullptr);
}

TEST_F(PexoTest, StopAndCloseNeverReturnWhileACallbackRuns) {
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "Pexo_Close" : "Pexo_Stop");
    PexoHandle h = openReady(u"cam1");
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true}, callbackDone{false};
    Recorder& recorder = newRecorder();
    recorder.action = [&](unsigned) {
      if (!first.exchange(false)) return;
      entered.set_value();
      released.wait();
      // The handle is still usable from inside the callback while the stop waits.
      PexoFrameInfoV4 info{};
      const PexoResult peek = api().Pexo_PullImageV4(h, nullptr, 0, 32, -1, &info);
      if (peek == PEXO_S_OK) callbackDone = true;
    };
    ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    auto stopper = std::async(std::launch::async, [&] {
      if (closing)
        api().Pexo_Close(h);
      else
        EXPECT_EQ(api().Pexo_Stop(h), PEXO_S_OK);
      return callbackDone.load();
    });
    EXPECT_EQ(stopper.wait_for(100ms), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(stopper.get());
    api().Pexo_Close(h);
  }
}

TEST_F(PexoTest, StopAndCloseFromTheirOwnCallbackAreRefused) {
  PexoHandle h = openReady(u"cam1");
  std::promise<std::pair<PexoResult, PexoResult>> inside;
  std::atomic<bool> first{true};
  Recorder& recorder = newRecorder();
  recorder.action = [&](unsigned) {
    if (!first.exchange(false)) return;
    const PexoResult stop = api().Pexo_Stop(h);
    api().Pexo_Close(h);
    int w, hgt;
    inside.set_value({stop, api().Pexo_get_Size(h, &w, &hgt)});
  };
  ASSERT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  auto results = inside.get_future();
  ASSERT_EQ(results.wait_for(5s), std::future_status::ready);
  const auto [stop, sizeAfterClose] = results.get();
  EXPECT_EQ(stop, PEXO_E_WRONG_THREAD);
  EXPECT_EQ(sizeAfterClose, PEXO_S_OK);  // the refused close left the handle open
  EXPECT_NE(api().log().find("Pexo_Close id=cam1 -> refused: called on its own callback thread"), std::string::npos);
  EXPECT_EQ(api().Pexo_Stop(h), PEXO_S_OK);
  EXPECT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_S_OK);
  EXPECT_EQ(api().Pexo_StartPullModeWithCallback(h, &Recorder::callback, &recorder), PEXO_E_UNEXPECTED);
  api().Pexo_Close(h);  // before the action's captures go
}

TEST_F(PexoTest, CommandsRefuseWhatTheyCannotDo) {
  const struct {
    const char* command;
    int rc;
  } cases[] = {
      {"dance", -1},
      {"fail cam1 Pexo_Snap NOT_A_CODE", -1},
      {"fail cam1 Pexo_Snap E_FAIL -3", -1},
      {"event cam1 seven", -1},
      {"fail nobody Pexo_Snap E_FAIL", -2},
      {"event cam1 128", -2},  // not open
      {"disconnect cam9", -2},
      {"unplug *", -2},
      {"hold cam1 x", -1},
      {"mark phase two", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(api().command(c.command), c.rc) << c.command;
  EXPECT_EQ(api().command(nullptr), -1);
  const std::string log = api().log();
  EXPECT_NE(log.find("command error: unknown command: dance"), std::string::npos);
  EXPECT_NE(log.find("command error: camera not open: event cam1 128"), std::string::npos);
  EXPECT_NE(log.find("mark phase two"), std::string::npos);
}

// A fresh copy of the library reads its environment at first use: the call-log
// file and the control file a separate process (the bridge) would be driven by.
TEST(PexoControlFile, DrivesTheLibraryAndTheLogFileRecordsIt) {
  const auto dir = tempDir() / "control";
  fs::create_directories(dir);
  const auto lib = dir / "libpexo_copy.so";
  fs::copy_file(platform::programFolder() / platform::moduleFileName("pexo"), lib,
                fs::copy_options::overwrite_existing);
  const auto logFile = dir / "calls.log";
  const auto control = dir / "control.txt";
  fs::remove(logFile);
  std::ofstream(control, std::ios::trunc) << "mark before load\n";
  setenv("PEXO_STANDIN_CONFIG", writeFile("control.ini", kCameras).c_str(), 1);
  setenv("PEXO_STANDIN_LOG", logFile.c_str(), 1);
  setenv("PEXO_STANDIN_CONTROL", control.c_str(), 1);
  {
    auto api = bind(lib);
    ASSERT_TRUE(api->module) << api->loadError;
    ASSERT_TRUE(api->missing.empty());
    PexoDeviceV2 devices[PEXO_MAX_DEVICES];
    EXPECT_EQ(api->Pexo_EnumV2(devices), 2);
    std::ofstream(control, std::ios::app) << "fail * Pexo_EnumV2 E_BUSY\nmark after\n";
    const auto fileText = [&] {
      std::ifstream in(logFile);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    ASSERT_TRUE(waitUntil([&] { return fileText().find("mark after") != std::string::npos; })) << fileText();
    EXPECT_EQ(api->Pexo_EnumV2(devices), PEXO_E_BUSY);
    const std::string text = fileText();
    EXPECT_NE(text.find("mark before load"), std::string::npos);
    EXPECT_NE(text.find("Pexo_EnumV2 -> 2\n"), std::string::npos);
    EXPECT_NE(text.find("Pexo_EnumV2 -> 0x800700AA\n"), std::string::npos);
  }  // unloading stops the watcher
  unsetenv("PEXO_STANDIN_LOG");
  unsetenv("PEXO_STANDIN_CONTROL");
  unsetenv("PEXO_STANDIN_CONFIG");
}

}  // namespace
