#include <algorithm>

#include "sdktest.h"
#include "testnames.h"

namespace {

using fake::calls;
using fake::Script;

const auto kAlias = reinterpret_cast<CAM_HANDLE>(static_cast<uintptr_t>(0xFFFFFFFFu));

bool logged(const std::string& entry) { return std::count(calls().begin(), calls().end(), entry) > 0; }

// The factory's call sequence for one name: which class, opened how, with which index.
struct CreateCase {
  const char* name;
  const char* ini;
  CameraClass made;
  const char* frameSize;
  const char* openCall;  // the open call as logged
  const char* selectTrace;
};

class Factory : public SdkTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(Factory, PicksClassIndexAndOpenCallFromTheName) {
  const auto& c = GetParam();
  settings(std::string("[Log]\nOutputLog=1\n") + c.ini);
  fake::registerScripted(c.made, Script{});
  const std::string label = cameraClassName(c.made);

  CAM_HANDLE h = CAM_CreateCameraEx2(c.name, 1, 7);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(pair(), Pair(0, 1000));
  EXPECT_EQ(CAM_IsCameraObjectValidEx(h), 1);
  ASSERT_EQ(calls().size(), 4u);
  EXPECT_EQ(calls()[0], "new " + label + "(" + c.frameSize + ")");
  EXPECT_EQ(calls()[1], label + ".Initialize()");
  EXPECT_EQ(calls()[2], label + "." + c.openCall);
  EXPECT_EQ(calls()[3].rfind(label + ".GetDetailError(1, ", 0), 0u);

  const auto texts = traceTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "===== CAM_CreateCameraEx2 =====\n"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "===== CAM_CreateCameraEx =====\n"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), c.selectTrace), texts.end());
}

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Names, Factory,
    ::testing::Values(
        CreateCase{"QZ650:2", "[QZ650]\nSimulator=0\n", CameraClass::QZ650, "0", "InitializeCamera(1, null, 7)",
                   "SELECT QZ650( CreateCamera )\n"},
        CreateCase{"QZ650:2", "[QZ650]\nSimulator=1\n", CameraClass::QZ650Sim, "0", "InitializeCamera(1, null, 7)",
                   "SELECT QZ650 Simulator( CreateCamera )\n"},
        CreateCase{"QZ640:12", "", CameraClass::QZ640, "7729152", "InitializeCamera(1, null, 7)",
                   "SELECT QZ640 (CreateCamera)\n"},
        CreateCase{"QZ630:0", "", CameraClass::QZ630, "11206656", "InitializeCamera(0, null, 7)",
                   "SELECT QZ630 (CreateCamera)\n"},
        CreateCase{"QZ810:x", "", CameraClass::QZ810, "5619712", "InitializeCamera(0, null, 7)",
                   "SELECT QZ810 (CreateCamera)\n"},
        CreateCase{"PCIF3", "", CameraClass::QZCIF3, "5570560", "InitializeBoard(2, null)",
                   "SELECT PCIF3ボード (CreateCamera)\n"},
        CreateCase{"QZ420:0", "", CameraClass::QZ420, "0", "InitializeCamera(-1, null, 7)",
                   "SELECT QZ420( CreateCamera )\n"},
        CreateCase{"PSYS1", "", CameraClass::QZ650, "0", "InitializeBoard(0, null)",
                   "SELECT PSYS Board( CreateCamera )\n"},
        CreateCase{"QZM650:3", "[QZM650]\nSimulator=1\n", CameraClass::QZM650, "0", "InitializeCamera(2, null, 7)",
                   "SELECT QZM650( CreateCamera )\n"},
        CreateCase{"QZ430:1", "[QZ430]\nSimulator=1\n", CameraClass::QZ430Sim, "0", "InitializeCamera(0, null, 7)",
                   "SELECT QZ430 Simulator( CreateCamera )\n"},
        CreateCase{"QZ460:1", "", CameraClass::QZ460, "0", "InitializeCamera(0, null, 7)",
                   "SELECT QZ460( CreateCamera )\n"},
        CreateCase{"QZM660:1", "[QZM660]\nSimulator=2\n", CameraClass::QZ660Sim, "0",
                   "InitializeCamera(0, null, 7)", "SELECT QZM660 Simulator( CreateCamera )\n"},
        CreateCase{"QZ660:9", "[QZM660]\nSimulator=1\n", CameraClass::QZ660, "0", "InitializeCamera(8, null, 7)",
                   "SELECT QZ660( CreateCamera )\n"},
        CreateCase{"QZ450:5", "[QZ450]\nSimulator=1\n", CameraClass::QZ450Sim, "0", "InitializeCamera(4, null, 7)",
                   "SELECT QZ450 Simulator( CreateCamera )\n"}),
    [](const ::testing::TestParamInfo<CreateCase>& info) {
      std::string name = info.param.name;
      const auto colon = name.find(':');
      if (colon != std::string::npos) name.replace(colon, 1, " device ");
      return caseName({name, "makes", cameraClassName(info.param.made)});
    });

class Creation : public SdkTest {};

TEST_F(Creation, RefusalsLeaveTheirPairs) {
  fake::registerScripted(CameraClass::QZ650, Script{});
  struct Case {
    const char* name;
    int bSynchronized;
    sdkerror::Pair expected;
  } cases[] = {{"QZ650:1", 0, Pair(7, 1000)}, {nullptr, 1, Pair(12, 1000)}, {"XYZ:1", 1, Pair(12, 1000)},
               {"QZ65", 1, Pair(12, 1000)}};
  for (const auto& c : cases) {
    EXPECT_EQ(CAM_CreateCameraEx(c.name, c.bSynchronized), nullptr);
    EXPECT_EQ(pair(), c.expected) << (c.name ? c.name : "null");
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(Creation, SecondCreateAndEnumerationRefusedWhileACameraExists) {
  fake::registerScripted(CameraClass::QZ650, Script{});
  CAM_HANDLE h = CAM_CreateCameraEx("QZ650:1", 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(CAM_CreateCameraEx("QZ650:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(11, 1000));
  char a[33], b[33];
  char* names[] = {a, b};
  EXPECT_EQ(CAM_EnumCameraEx(1, names, 2, 33), 0);
  EXPECT_EQ(pair(), Pair(4, 1000));
  EXPECT_EQ(CAM_CheckDeviceState(), kCAM_NO_ERROR);
  EXPECT_EQ(std::count_if(calls().begin(), calls().end(), [](auto& s) { return s.rfind("new ", 0) == 0; }), 1);
}

TEST_F(Creation, FailedInitializeIsFinalisedBeforeDestruction) {
  Script s;
  s.initialize = 0;
  fake::registerScripted(CameraClass::QZ420, s);
  EXPECT_EQ(CAM_CreateCameraEx("QZ420:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(5, 1001));
  EXPECT_EQ(calls(), (std::vector<std::string>{"new CCameraQZ420(0)", "CCameraQZ420.Initialize()",
                                               "CCameraQZ420.Finalize()", "~CCameraQZ420"}));
}

TEST_F(Creation, ConstructionFailureIsNoMemory) {
  setCameraConstructor(CameraClass::QZ420, [](uint32_t) -> std::unique_ptr<CCameraCore> { throw std::bad_alloc(); });
  EXPECT_EQ(CAM_CreateCameraEx("QZ420:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(5, 1001));
  setCameraConstructor(CameraClass::QZ420, [](uint32_t) { return std::unique_ptr<CCameraCore>(); });
  sdkerror::set(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
  EXPECT_EQ(CAM_CreateCameraEx("QZ420:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(5, 1001));
}

TEST_F(Creation, OpenErrorsAndWarnings) {
  struct Case {
    tagCAM_ERROR error, detail;
    bool kept;
    sdkerror::Pair expected;
  } cases[] = {
      {static_cast<tagCAM_ERROR>(109), static_cast<tagCAM_ERROR>(1000), false, Pair(109, 1000)},
      {static_cast<tagCAM_ERROR>(120), static_cast<tagCAM_ERROR>(1011), false, Pair(120, 1011)},
      {static_cast<tagCAM_ERROR>(9999), static_cast<tagCAM_ERROR>(1000), false, Pair(9999, 1000)},
      // A warning keeps the camera and leaves the earlier pair.
      {static_cast<tagCAM_ERROR>(10001), static_cast<tagCAM_ERROR>(1000), true, Pair(73, 1000)},
  };
  for (const auto& c : cases) {
    Script s;
    s.error = c.error;
    s.detail = c.detail;
    fake::registerScripted(CameraClass::QZ660, s);
    calls().clear();
    sdkerror::set(static_cast<tagCAM_ERROR>(73), kCAM_DETAIL_NONE);
    CAM_HANDLE h = CAM_CreateCameraEx("QZ660:1", 1);
    EXPECT_EQ(h != nullptr, c.kept) << c.error;
    EXPECT_EQ(pair(), c.expected) << c.error;
    if (c.kept) {
      EXPECT_EQ(currentCamera(), h);
      EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 1);
    } else {
      EXPECT_EQ(calls().back(), "~CCameraQZ660");
      EXPECT_EQ(calls()[calls().size() - 2], "CCameraQZ660.Finalize()");
    }
  }
}

// Without its driver's camera the USB-direct QZ450 cannot open its link.
TEST_F(Creation, CameraWithoutItsDeviceIsNotKept) {
  EXPECT_EQ(CAM_CreateCameraEx("QZ450:1", 1), nullptr);
  EXPECT_EQ(pair(), Pair(5, 1000));
  EXPECT_EQ(CAM_CheckDeviceState(), kCAM_NO_ERROR);
  char a[33] = "x", b[33] = "y";
  char* names[] = {a, b};
  EXPECT_EQ(CAM_EnumCameraEx(1, names, 2, 33), 0);
  EXPECT_EQ(pair(), Pair(13, 1000));
  EXPECT_STREQ(a, "");
}

class Deletion : public SdkTest {};

TEST_F(Deletion, DeletesOnlyTheCurrentCamera) {
  fake::registerScripted(CameraClass::QZ650, Script{});
  CAM_HANDLE h = CAM_CreateCameraEx("QZ650:1", 1);
  ASSERT_NE(h, nullptr);
  calls().clear();

  EXPECT_EQ(CAM_DeleteCameraEx(nullptr, 1), 0);
  EXPECT_EQ(pair(), Pair(0, 1000));  // a null handle changes nothing
  // A stale or foreign pointer is refused, never called through.
  fake::RecordingCamera other("other");
  EXPECT_EQ(CAM_DeleteCameraEx(&other, 1), 0);
  EXPECT_EQ(pair(), Pair(1, 1000));
  EXPECT_EQ(CAM_IsCameraObjectValidEx(&other), 0);
  EXPECT_TRUE(calls().empty());

  dynamic_cast<fake::ScriptedCamera*>(h)->script().deleteResult = 0;
  EXPECT_EQ(CAM_DeleteCameraEx(h, 0), 0);
  EXPECT_EQ(currentCamera(), h);
  dynamic_cast<fake::ScriptedCamera*>(h)->script().deleteResult = 1;
  EXPECT_EQ(CAM_DeleteCameraEx(kAlias, 1), 1);
  EXPECT_EQ(currentCamera(), nullptr);
  EXPECT_EQ(calls(), (std::vector<std::string>{"CCameraQZ650.DeleteCamera(0)", "CCameraQZ650.DeleteCamera(1)",
                                               "CCameraQZ650.Finalize()", "~CCameraQZ650"}));
  EXPECT_EQ(CAM_IsCameraObjectValidEx(h), 0);
  EXPECT_EQ(CAM_DeleteCameraEx(h, 1), 0);  // already gone
  EXPECT_EQ(CAM_DeleteCameraEx(kAlias, 1), 0);
  EXPECT_EQ(CAM_IsCameraObjectValidEx(nullptr), 0);
  // The 64-bit all-ones pattern is no alias.
  EXPECT_EQ(CAM_DeleteCameraEx(reinterpret_cast<CAM_HANDLE>(~uintptr_t{0}), 1), 0);
}

TEST_F(Deletion, CheckDeviceStateProbesWithoutInitialize) {
  Script s;
  s.fatal = static_cast<tagCAM_ERROR>(224);
  fake::registerScripted(CameraClass::QZ650, s);
  EXPECT_EQ(CAM_CheckDeviceState(), static_cast<tagCAM_ERROR>(224));
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"new CCameraQZ650(0)", "CCameraQZ650.IsFatalError()", "~CCameraQZ650"}));
}

class Enumeration : public SdkTest {
 protected:
  std::vector<std::string> enumerate(int count, int size, int bSynchronized = 1, const char* first = "",
                                     int* result = nullptr) {
    storage_.assign(static_cast<std::size_t>(count), std::string(static_cast<std::size_t>(size), 'z'));
    std::vector<char*> names;
    for (auto& s : storage_) names.push_back(s.data());
    std::memcpy(names[0], first, std::min(std::strlen(first) + 1, static_cast<std::size_t>(size)));
    const int r = CAM_EnumCameraEx(bSynchronized, names.data(), count, size);
    if (result) *result = r;
    std::vector<std::string> out;
    for (auto* n : names) out.emplace_back(n, strnlen(n, static_cast<std::size_t>(size)));
    return out;
  }
  std::vector<std::string> storage_;
};

Script cameras(std::map<int32_t, std::string> names, int32_t count) {
  Script s;
  s.connectCount = count;
  s.names = std::move(names);
  return s;
}

TEST_F(Enumeration, FollowsProbeOrderAndFinalisesEveryProbe) {
  fake::registerScripted(CameraClass::QZ660, cameras({{1, "QZ660:2"}}, 3));
  fake::registerScripted(CameraClass::QZ430, cameras({{0, "QZ430:1"}, {1, "QZ460:1"}}, 2));
  fake::registerScripted(CameraClass::QZ640, cameras({{0, "QZ640:1"}}, 5));
  fake::registerScripted(CameraClass::QZM650, cameras({{0, "QZM650:1"}}, 4));
  Script failing = cameras({{0, "QZ420:1"}}, 1);
  failing.initialize = 0;
  fake::registerScripted(CameraClass::QZ420, failing);

  int result = 0;
  const auto names = enumerate(10, 33, 1, "", &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(names, (std::vector<std::string>{"QZ660:2", "QZ430:1", "QZ460:1", "QZ640:1", "QZM650:1", "", "", "",
                                             "", ""}));
  for (const char* c : {"CCameraQZ660", "CCameraQZ430", "CCameraQZ640", "CCameraQZM650", "CCameraQZ420"}) {
    EXPECT_TRUE(logged(std::string(c) + ".Finalize()")) << c;
    EXPECT_TRUE(logged(std::string("~") + c)) << c;
  }
  EXPECT_FALSE(logged("CCameraQZ420.GetConnectCountMax()"));  // its Initialize failed
  EXPECT_TRUE(logged("new CCameraQZ640(0)"));                  // probes allocate no frame buffers
  EXPECT_EQ(std::count_if(calls().begin(), calls().end(),
                          [](auto& s) { return s.find(".InitializeCamera(") != std::string::npos; }),
            0);
}

TEST_F(Enumeration, StopsAskingWhenBuffersAreFull) {
  fake::registerScripted(CameraClass::QZ660, cameras({{0, "QZ660:1"}, {1, "QZ660:2"}, {2, "QZ660:3"}}, 3));
  fake::registerScripted(CameraClass::QZ650, cameras({{0, "QZ650:1"}}, 1));
  settings("[Log]\nOutputLog=1\n");
  EXPECT_EQ(enumerate(2, 33), (std::vector<std::string>{"QZ660:1", "QZ660:2"}));
  EXPECT_FALSE(logged("CCameraQZ660.GetCameraName(2, " + std::string("")));
  EXPECT_FALSE(logged("CCameraQZ650.GetConnectCountMax()"));
  EXPECT_TRUE(logged("CCameraQZ650.Finalize()"));
  const auto texts = traceTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "CAM_EnumCameraEx GetCameraName:QZ660:2\n"), texts.end());
}

TEST_F(Enumeration, BoardModeAndSimulators) {
  settings("[QZ460]\nSimulator=1\n[QZ650]\nSimulator=1\n");
  Script cif3;
  cif3.connectCount = 2;
  cif3.boardNames = {{1, "PCIF3:2"}};
  fake::registerScripted(CameraClass::QZCIF3, cif3);
  fake::registerScripted(CameraClass::QZ650Sim, cameras({{0, "QZ650:1"}}, 1));
  fake::registerScripted(CameraClass::QZ460Sim, cameras({{0, "QZ460:1"}}, 1));
  fake::registerScripted(CameraClass::QZ640, cameras({{0, "QZ640:1"}}, 1));
  fake::registerScripted(CameraClass::QZ430Sim, cameras({}, 0));

  // Board mode asks for board names only.
  EXPECT_EQ(enumerate(2, 10, 1, "__BOARD__"), (std::vector<std::string>{"PCIF3:2", ""}));
  EXPECT_FALSE(logged("new CCameraQZ640(0)"));
  EXPECT_TRUE(logged("new CCameraQZ430Sim(0)"));
  EXPECT_TRUE(logged("new CCameraQZ460Sim(0)"));
  EXPECT_TRUE(logged("new CCameraQZ650Sim(0)"));
  calls().clear();
  EXPECT_EQ(enumerate(3, 10), (std::vector<std::string>{"QZ650:1", "QZ460:1", "QZ640:1"}));
}

TEST_F(Enumeration, RefusesBadArgumentsAndLongNames) {
  fake::registerScripted(CameraClass::QZ660, cameras({{0, "QZ660:1"}}, 1));
  struct Case {
    int count, size, bSynchronized;
    sdkerror::Pair expected;
  } cases[] = {{2, 33, 0, Pair(7, 1000)},  {11, 33, 1, Pair(13, 1000)}, {1, 33, 1, Pair(13, 1000)},
               {2, 6, 1, Pair(13, 1000)},  {2, 34, 1, Pair(13, 1000)}};
  for (const auto& c : cases) {
    int result = -1;
    enumerate(c.count, c.size, c.bSynchronized, "", &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pair(), c.expected) << c.count << " " << c.size;
  }
  EXPECT_EQ(CAM_EnumCameraEx(1, nullptr, 2, 33), 0);
  char a[8];
  char* withNull[] = {a, nullptr};
  EXPECT_EQ(CAM_EnumCameraEx(1, withNull, 2, 8), 0);
  EXPECT_EQ(pair(), Pair(13, 1000));

  // A name that does not fit the caller's buffer is left out, not overrun.
  fake::registerScripted(CameraClass::QZ660, cameras({{0, "QZ660:1"}, {1, "QZ660-LONGNAME:2"}}, 2));
  int result = 0;
  EXPECT_EQ(enumerate(2, 8, 1, "", &result), (std::vector<std::string>{"QZ660:1", ""}));
  EXPECT_EQ(result, 1);
  fake::registerScripted(CameraClass::QZ660, cameras({{0, "QZ660-LONGNAME:2"}}, 1));
  EXPECT_EQ(enumerate(2, 8, 1, "", &result), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(pair(), Pair(13, 1000));
}

}  // namespace
