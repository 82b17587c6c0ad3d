// The library frame: settings switch, logging functions, traces, CFilePath,
// CProfilerA and SafeReleaseRefComm.
#include <dlfcn.h>

#include "entry/filepath.h"
#include "platform/module.h"
#include "sdktest.h"

namespace {

namespace fs = std::filesystem;

class Frame : public SdkTest {};

TEST_F(Frame, OnlyOutputLogOneWritesAnything) {
  for (const char* value : {"0", "2", "-1", "true", "01"}) {
    settings(std::string("[Log]\nOutputLog=") + value + "\n");
    logkit::startCapture();
    tagCAM_ERROR e;
    CAM_GetLastErrorEx(nullptr, 1, &e);
    CProfilerA{__FILE__, __LINE__};
    if (std::string(value) != "01") {
      EXPECT_TRUE(logkit::captured().empty()) << value;
    }
  }
  // "01" reads as 1, as the profile-string integer rules have it.
  EXPECT_EQ(g_OutputLog, 1);
  EXPECT_FALSE(logkit::captured().empty());

  settings("");  // no key: off
  EXPECT_EQ(g_OutputLog, 0);
  std::filesystem::remove(dir_ / "Sencor.ini");
  sdkframe::loadSettings(dir_ / "Sencor.ini");  // no file: off
  EXPECT_EQ(g_OutputLog, 0);
}

TEST_F(Frame, LoggingFunctionsForwardToLogkit) {
  g_OutputLog = 1;
  OutputDebugLogA("plain");
  OutputDebugLogFormatA("value %d", 5);
  LogTraceStdA("text\n", L"[AppInfo]", L"CClass::Method", 12);
  LogCommA(1, "comm", 1LL << 40, -2, 3, -(1LL << 40));
  LogErrorA(4, "error", 5, 6, 7);
  LogUiA(8, "ui", 9, 10, 11, 12, 13);
  LogInfoA(14, "info", 15, 16);
  const auto r = logkit::captured();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(r[0].text, L"plain");
  EXPECT_EQ(r[1].text, L"value 5");
  EXPECT_EQ(r[2].category, L"[AppInfo]");
  EXPECT_EQ(r[2].line, 12u);
  EXPECT_EQ(r[3].numbers, (std::vector<int64_t>{1, 1LL << 40, -2, 3, -(1LL << 40)}));
  EXPECT_EQ(r[4].numbers, (std::vector<int64_t>{4, 5, 6, 7}));
  EXPECT_EQ(r[5].numbers, (std::vector<int64_t>{8, 9, 10, 11, 12, 13}));
  EXPECT_EQ(r[6].numbers, (std::vector<int64_t>{14, 15, 16}));

  g_OutputLog = 0;
  OutputDebugLogA("dropped");
  LogCommA(1, "dropped", 0, 0, 0, 0);
  EXPECT_EQ(logkit::captured().size(), 7u);
}

TEST_F(Frame, LongTextsAreCutAndBadBytesReplaced) {
  g_OutputLog = 1;
  const std::string long3000(3000, 'a');
  LogTraceStdFormatA("%s", L"[Comm]", L"src", 1, long3000.c_str());
  // A multi-byte character cut at the 2047-byte limit must not leak a partial sequence.
  const std::string cut = std::string(2046, 'b') + "ボ";
  OutputDebugLogFormatA("%s", cut.c_str());
  OutputDebugLogA("bad \xff byte, ボード");
  const auto r = logkit::captured();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].text, std::wstring(2047, L'a'));
  EXPECT_EQ(r[1].text.size(), 2047u);
  EXPECT_EQ(r[1].text.back(), L'\uFFFD');
  EXPECT_EQ(r[2].text, L"bad \uFFFD byte, ボード");
}

TEST_F(Frame, MemberTracesCarryTheirCategory) {
  settings("[Log]\nOutputLog=1\n");
  SENCOR_MEMBER_TRACE(L"CCameraQZDIO::InitCamera", "CCameraQZDIO::InitCamera Start.\n");
  SENCOR_MEMBER_TRACE(L"CCameraQZDIO::InitCamera", "CCameraQZDIO::InitCamera End(Error:%s).\n",
                      "kCAM_WRONG_SYNCHRONIZED_MODE");
  const auto t = traces();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].category, "[AppInfo]");
  EXPECT_EQ(t[0].source, "CCameraQZDIO::InitCamera");
  EXPECT_EQ(t[0].text, "CCameraQZDIO::InitCamera Start.\n");
  EXPECT_EQ(t[1].text, "CCameraQZDIO::InitCamera End(Error:kCAM_WRONG_SYNCHRONIZED_MODE).\n");
  settings("[Log]\nOutputLog=2\n");
  SENCOR_MEMBER_TRACE(L"CCameraQZDIO::InitCamera", "CCameraQZDIO::InitCamera Start.\n");
  EXPECT_EQ(traces().size(), 2u);
}

TEST_F(Frame, ProfilerWritesItsLine) {
  g_OutputLog = 1;
  { CProfilerA profile("colorformat.cpp", 77); }
  const auto r = logkit::captured();
  ASSERT_EQ(r.size(), 1u);
  const std::string text = *platform::wideToUtf8(r[0].text);
  EXPECT_EQ(text.rfind(",colorformat.cpp(77),[Debug],Profile Time=", 0), 0u) << text;
  EXPECT_NE(text.find("[ms] Count="), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(Frame, SimulatorKeys) {
  settings("[QZ650]\nSimulator=1\n[qz420]\nsimulator=0x2\n[QZ660]\nSimulator=0\n");
  EXPECT_EQ(IsSimulatorEnabled("QZ650"), 1);
  EXPECT_EQ(IsSimulatorEnabled("QZ420"), 1);
  EXPECT_EQ(IsSimulatorEnabled("QZ660"), 0);
  EXPECT_EQ(IsSimulatorEnabled("QZ430"), 0);
  EXPECT_EQ(IsSimulatorEnabled(nullptr), 0);
}

struct RefCounted {
  int count = 1;
  int Release() { return --count; }
};

TEST(SafeRelease, ReleasesOnceAndLeavesThePointer) {
  RefCounted object;
  RefCounted* p = &object;
  SafeReleaseRefComm(&p);
  EXPECT_EQ(object.count, 0);
  EXPECT_EQ(p, &object);
  RefCounted* none = nullptr;
  SafeReleaseRefComm(&none);
  SafeReleaseRefComm<RefCounted>(nullptr);
}

TEST(FilePath, SplitsWindowsPaths) {
  CFilePath path("C:\\data\\image.BMP");
  EXPECT_STREQ(path.GetExtension(), "BMP");
  EXPECT_TRUE(path.IsExtension("bmp"));
  EXPECT_TRUE(path.IsExtension(nullptr));
  EXPECT_FALSE(path.IsExtension("jpg"));
  EXPECT_STREQ(path.GetDirectory(), "C:\\data\\");
  EXPECT_STREQ(path.GetBaseName(), "image");
  EXPECT_STREQ(path.GetFileName(), "image.BMP");
  ASSERT_NE(path.GetFullPath(), nullptr);
  EXPECT_EQ(static_cast<std::size_t>(path.GetFullPathLength()), std::strlen(path.GetFullPath()));
}

TEST(FilePath, WithoutExtensionOrDirectory) {
  CFilePath path("/tmp/folder.d/README");
  EXPECT_EQ(path.GetExtension(), nullptr);
  EXPECT_FALSE(path.IsExtension(nullptr));
  EXPECT_FALSE(path.IsExtension("d"));
  EXPECT_STREQ(path.GetDirectory(), "/tmp/folder.d/");
  EXPECT_STREQ(path.GetFileName(), "README");

  CFilePath bare("name.txt");
  EXPECT_STREQ(bare.GetBaseName(), "name");
  EXPECT_STREQ(bare.GetExtension(), "txt");

  CFilePath empty("");
  EXPECT_EQ(empty.GetDirectory(), nullptr);
  EXPECT_STREQ(empty.GetFileName(), "");
  EXPECT_EQ(empty.GetFullPathLength(), 0);
  CFilePath null(static_cast<const char*>(nullptr));
  EXPECT_STREQ(null.GetBaseName(), "");
}

TEST(FilePath, TwoHundredSixtyCharactersIsTooLong) {
  // "/" + 254 x "a" + ".txt" is 259 characters.
  const std::string fits = "/" + std::string(254, 'a') + ".txt";
  ASSERT_EQ(fits.size(), 259u);
  CFilePath ok(fits.c_str());
  EXPECT_STREQ(ok.GetExtension(), "txt");
  EXPECT_EQ(ok.GetFullPathLength(), 259);

  const std::string tooLong = "/" + std::string(255, 'a') + ".txt";
  CFilePath refused(tooLong.c_str());
  EXPECT_EQ(refused.GetFullPathLength(), 260);
  EXPECT_EQ(refused.GetExtension(), nullptr);
  EXPECT_EQ(refused.GetDirectory(), nullptr);
  EXPECT_STREQ(refused.GetFileName(), "");
  EXPECT_EQ(refused.GetFullPath(), nullptr);
}

TEST(FilePath, FromAnAddressNamesTheContainingModule) {
  static int marker;
  CFilePath self(static_cast<const void*>(&marker));
  EXPECT_STREQ(self.GetFileName(), platform::modulePathOf(&marker).filename().c_str());
}

// The library as an application loads it: the settings file beside its copy
// decides whether the entry traces reach Logkit64.
class LoadedLibrary : public SdkTest {
 protected:
  bool initializeTraced(const std::string& iniText) {
    const fs::path folder = dir_ / ("lib" + std::to_string(++copies_));
    fs::create_directories(folder);
    const fs::path source = fs::path(std::getenv("QZ_OUTPUT_DIR") ? std::getenv("QZ_OUTPUT_DIR") : ".") /
                            platform::moduleFileName("Sencor64");
    fs::copy_file(source, folder / source.filename());
    std::ofstream(folder / "Sencor.ini") << iniText;

    logkit::startCapture();
    logkit::setLogFile(folder / "Logkit64.log");
    void* lib = dlopen((folder / source.filename()).c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(lib, nullptr) << dlerror();
    if (!lib) return false;
    auto init = reinterpret_cast<int (*)()>(dlsym(lib, "CAM_InitializeSDK"));
    EXPECT_NE(init, nullptr);
    EXPECT_EQ(init ? init() : -1, 0);
    dlclose(lib);
    logkit::setLogFile({});
    bool captured = false;
    for (const auto& r : logkit::captured())
      if (r.text == L"===== CAM_InitializeSDK =====\n" && r.category == L"[Comm]") captured = true;
    // The same line is in the plain-text log file.
    std::ifstream log(folder / "Logkit64.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(captured, text.find("[trace] [Comm] CAM_InitializeSDK(") != std::string::npos) << text;
    return captured;
  }
  int copies_ = 0;
};

TEST_F(LoadedLibrary, SettingsBesideTheLibrarySwitchTracing) {
  EXPECT_TRUE(initializeTraced("[Log]\nOutputLog=1\n"));
  EXPECT_FALSE(initializeTraced("[Log]\nOutputLog=2\n"));
  EXPECT_FALSE(initializeTraced(""));
}

}  // namespace
