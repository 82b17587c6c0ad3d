// Producer loading through the exports: the environment inspector, the
// producer library's construction and destruction over the mock producer, and
// the load failures with their codes and texts.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bounded.h"
#include "last_error.h"
#include "mock_producer.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::MockControl;
using vision_test::MockPath;
using vision_test::ReadLastError;

namespace fs = std::filesystem;

class ProducerExports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VISION_Library_Initialize(), 0); }
  void TearDown() override { EXPECT_EQ(VISION_Library_Close(), 0); }

  // Construct with the path's size as a C caller gives it (length + 1).
  static int32_t Construct(const std::string& path, VISION_PRODUCER_LIBRARY** handle) {
    return VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, handle);
  }
};

struct EnvironmentGuard {
  std::string saved;
  bool had;
  EnvironmentGuard() {
    const char* v = std::getenv("GENICAM_GENTL64_PATH");
    had = v != nullptr;
    if (had) saved = v;
  }
  ~EnvironmentGuard() {
    if (had) setenv("GENICAM_GENTL64_PATH", saved.c_str(), 1);
    else unsetenv("GENICAM_GENTL64_PATH");
  }
};

std::vector<std::string> ListedPaths() {
  size_t count = 0;
  EXPECT_EQ(VISION_EnvironmentInspector_GetNumCTIPaths(&count), 0);
  std::vector<std::string> paths;
  for (size_t i = 0; i < count; ++i) {
    size_t size = 0;
    EXPECT_EQ(VISION_EnvironmentInspector_GetCTIPath(i, nullptr, &size), 0);
    std::string path(size, '\0');
    EXPECT_EQ(VISION_EnvironmentInspector_GetCTIPath(i, path.data(), &size), 0);
    paths.push_back(path.c_str());
  }
  return paths;
}

TEST_F(ProducerExports, EnvironmentListsEachCtiOnceSortedAndCanonical) {
  EnvironmentGuard guard;
  const fs::path root = fs::temp_directory_path() / ("vision-cti-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "A" / "sub.cti");
  fs::create_directories(root / "B");
  for (const fs::path& file : {root / "A" / "mockgentl.cti", root / "A" / "x.CTI", root / "B" / "b.cti"})
    std::ofstream(file) << "";
  const std::string a = (root / "A").string(), b = (root / "B").string();

  struct Case {
    std::string value;
  };
  // The Windows separator, with empty pieces and a repeated folder, and this
  // platform's separator.
  for (const Case& c : {Case{a + ";;" + a + ";" + b + ";"}, Case{b + ":" + a + "::"}}) {
    SCOPED_TRACE(c.value);
    setenv("GENICAM_GENTL64_PATH", c.value.c_str(), 1);
    ASSERT_EQ(VISION_EnvironmentInspector_UpdateCTIPaths(), 0);
    const std::vector<std::string> expected = {fs::canonical(root / "A" / "mockgentl.cti").string(),
                                               fs::canonical(root / "B" / "b.cti").string()};
    EXPECT_EQ(ListedPaths(), expected);
  }

  unsetenv("GENICAM_GENTL64_PATH");
  EXPECT_EQ(VISION_EnvironmentInspector_UpdateCTIPaths(), 11);
  EXPECT_EQ(ReadLastError().text,
            "GENICAM_GENTL64_PATH environment variable not found! Please set this to the path of the CTIs.");
  EXPECT_TRUE(ListedPaths().empty());
  size_t size = 0;
  EXPECT_EQ(VISION_EnvironmentInspector_GetCTIPath(0, nullptr, &size), 12);
  EXPECT_EQ(ReadLastError().text, "index is out of range!");
  EXPECT_EQ(VISION_EnvironmentInspector_GetNumCTIPaths(nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "numCtiPaths is not a valid pointer!");
  fs::remove_all(root);
}

// Beside a good producer, entries that are no producer: a link left dangling
// by a producer uninstalled, a link looping on itself, a FIFO and a link to a
// device. The search passes over them and lists the good one, which opens; a
// load of any of them is refused at once as a producer not found.
TEST_F(ProducerExports, EntriesThatAreNoProducerArePassedOverAndRefused) {
  EnvironmentGuard guard;
  const fs::path root = fs::temp_directory_path() / ("vision-cti-bad-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  struct Removal {
    fs::path folder;
    ~Removal() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } removal{root};
  fs::create_symlink(MockPath(), root / "good.cti");
  fs::create_symlink(root / "uninstalled" / "gone.cti", root / "gone.cti");
  fs::create_symlink(root / "loop.cti", root / "loop.cti");
  fs::create_symlink("/dev/zero", root / "zero.cti");
  ASSERT_EQ(mkfifo((root / "fifo.cti").c_str(), 0600), 0);
  setenv("GENICAM_GENTL64_PATH", root.c_str(), 1);
  ASSERT_EQ(VISION_EnvironmentInspector_UpdateCTIPaths(), 0) << ReadLastError().text;
  ASSERT_EQ(ListedPaths(), std::vector<std::string>{fs::canonical(MockPath()).string()});
  VISION_PRODUCER_LIBRARY* handle = nullptr;
  ASSERT_EQ(Construct(ListedPaths().front(), &handle), 0) << ReadLastError().text;
  EXPECT_EQ(VISION_ProducerLibrary_Destruct(handle), 0);
  for (const char* name : {"gone.cti", "loop.cti", "zero.cti", "fifo.cti"}) {
    const std::string path = (root / name).string();
    int32_t code = -1;
    std::string text;
    ASSERT_TRUE(vision_test::FinishesWithin([&] {
      VISION_PRODUCER_LIBRARY* refused = nullptr;
      code = Construct(path, &refused);
      text = ReadLastError().text;
    })) << name;
    EXPECT_EQ(code, 16) << name;
    EXPECT_EQ(text, "Loading CTI " + path + " failed! Code: 126.") << name;
  }
}

TEST_F(ProducerExports, ConstructInitialisesForItsLifeAndUnloadsWithTheLastHolder) {
  // A copy of its own, new on every run: the mock every other test loads may
  // stay loaded for the process (its thread-local error state pins it).
  static int run = 0;
  const fs::path dir = fs::temp_directory_path() / ("vision-unload-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(run++));
  fs::create_directories(dir);
  fs::copy_file(platform::programFolder() / "mockgentl.cti", dir / "mockgentl.cti",
                fs::copy_options::overwrite_existing);
  struct Removal {
    fs::path dir;
    ~Removal() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } removal{dir};
  // Not normalised: the key keeps the path byte for byte.
  const std::string path = (dir / "." / "mockgentl.cti").string();
  ASSERT_EQ(platform::Module::loaded(path), nullptr);
  VISION_PRODUCER_LIBRARY* handle = nullptr;
  ASSERT_EQ(Construct(path, &handle), 0) << ReadLastError().text;
  ASSERT_NE(handle, nullptr);
  size_t size = 0;
  ASSERT_EQ(VISION_ProducerLibrary_GetKey(handle, nullptr, &size), 0);
  std::string key(size, '\0');
  ASSERT_EQ(VISION_ProducerLibrary_GetKey(handle, key.data(), &size), 0);
  EXPECT_EQ(key.c_str(), path);
  {
    MockControl mock(path);
    const std::vector<std::string> expected = {"GCInitLib", "GCGetInfo 9", "GCGetInfo 10", "GCCloseLib", "GCInitLib"};
    EXPECT_EQ(mock.CallLog(), expected);
    mock->MockTL_ClearCallLog();
    ASSERT_EQ(VISION_ProducerLibrary_Destruct(handle), 0);
    EXPECT_EQ(mock.CallLog(), std::vector<std::string>{"GCCloseLib"});
  }
  EXPECT_EQ(platform::Module::loaded(path), nullptr);
  EXPECT_EQ(VISION_ProducerLibrary_Destruct(handle), 10);
  EXPECT_EQ(ReadLastError().text, "producerLibraryHandle is invalid!");
}

TEST_F(ProducerExports, LoadFailuresGiveTheirCodesAndTexts) {
  VISION_PRODUCER_LIBRARY* handle = nullptr;
  const std::string missing = MockPath("not-there.cti");
  EXPECT_EQ(Construct(missing, &handle), 16);
  EXPECT_EQ(ReadLastError().text, "Loading CTI " + missing + " failed! Code: 126.");

  const std::string path = MockPath();
  for (const size_t size : {size_t{0}, SIZE_MAX}) {
    EXPECT_EQ(VISION_ProducerLibrary_Construct(path.c_str(), size, &handle), 1) << size;
    EXPECT_EQ(ReadLastError().text, "string too long") << size;
  }
  EXPECT_EQ(VISION_ProducerLibrary_Construct(nullptr, 4, &handle), 8);
  EXPECT_EQ(ReadLastError().text, "ctiPath is not a valid pointer!");
  EXPECT_EQ(Construct(path, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "producerLibraryHandle is not a valid pointer!");

  const std::string v14 = MockPath("mockgentl_v14_noparent.cti");
  EXPECT_EQ(Construct(v14, &handle), 1);
  EXPECT_EQ(ReadLastError().text, "Computing address for function DSGetParentDev of cti " + v14 +
                                      " failed! Code: 127. CTI claims to support GenTL V1.4.");
  EXPECT_EQ(handle, nullptr);
}

TEST_F(ProducerExports, RefusedInitialisationsAndVersionQueries) {
  const std::string path = MockPath();
  MockControl mock(path);
  struct Case {
    const char* function;
    int32_t result;
    uint32_t nth;
    int32_t code;
    std::string text;
    std::vector<std::string> calls;  // GCInitLib, GCCloseLib and GCGetInfo as the mock saw them
  };
  const std::vector<Case> cases = {
      {"GCInitLib", -1004, 2, 1,
       "Could not initialize the library! [Function: GCInitLib | Error-Code: -1004 (GC_ERR_RESOURCE_IN_USE)]",
       {"GCInitLib", "GCGetInfo 9", "GCGetInfo 10", "GCCloseLib", "GCInitLib"}},
      {"GCInitLib", -1004, 1, 1, "Initializing " + path + " failed! Code: -1004.", {"GCInitLib"}},
      {"GCGetInfo", -1001, 1, 1, "Querying " + path + " for TL_INFO_GENTL_VER_MAJOR failed! Code: -1001.",
       {"GCInitLib", "GCGetInfo 9", "GCCloseLib"}},
      {"GCGetInfo", -1001, 2, 1, "Querying " + path + " for TL_INFO_GENTL_VER_MINOR failed! Code: -1001.",
       {"GCInitLib", "GCGetInfo 9", "GCGetInfo 10", "GCCloseLib"}},
      {"GCCloseLib", -1001, 1, 1, "Closing " + path + " failed! Code: -1001.",
       {"GCInitLib", "GCGetInfo 9", "GCGetInfo 10", "GCCloseLib"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    mock->MockTL_Reset();
    mock->MockTL_InjectError(c.function, c.result, 0, "refused", c.nth);
    VISION_PRODUCER_LIBRARY* handle = nullptr;
    EXPECT_EQ(Construct(path, &handle), c.code);
    EXPECT_EQ(ReadLastError().text, c.text);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(mock.CallsOf({"GCInitLib", "GCCloseLib", "GCGetInfo"}), c.calls);
  }

  // Refused as an invalid parameter, the version query only makes the binding lenient.
  mock->MockTL_Reset();
  mock->MockTL_InjectError("GCGetInfo", -1009, 0, "no version", 1);
  VISION_PRODUCER_LIBRARY* handle = nullptr;
  ASSERT_EQ(Construct(path, &handle), 0) << ReadLastError().text;
  EXPECT_EQ(VISION_ProducerLibrary_Destruct(handle), 0);
}

}  // namespace
