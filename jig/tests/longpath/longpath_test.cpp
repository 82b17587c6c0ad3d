// The QZ420 procedures run from a program folder whose settings and log
// paths do not fit the 260 characters: they fail with 208 rather than read or
// write a cut path.
#include <gtest/gtest.h>

#include <algorithm>

#include "../relaunch.h"
#include "camsdk/camapi.h"
#include "jigsdk.h"
#include "rigkit/rigkit.h"

namespace {

struct Notices {
  std::vector<tagCAM_ERROR> errors;
  static void callback(void*, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    if (id == 21 && wParam == 0) static_cast<Notices*>(user)->errors.push_back(error);
  }
};

TEST(LongPathTest, AdjustmentsFailWith208) {
  jigsdk::Script script;
  script.name = "QZ420:1";
  script.kind = 7;
  script.settings = {{"Iso", 400}};
  jigsdk::install(script);
  CAM_HANDLE camera = CAM_CreateCameraEx("QZ420:1", 1);
  ASSERT_NE(camera, nullptr);
  Notices notices;
  ASSERT_EQ(CAM_RegisterCallbackEx(camera, &Notices::callback, &notices), 1);

  EXPECT_EQ(CAM_EST_AdjustBlackDiff(camera), 0);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  ASSERT_EQ(CAM_GetLastErrorEx(camera, 1, &error), 1);
  EXPECT_EQ(error, 208);

  EXPECT_EQ(CAM_EST_AdjustLevelDiff(camera), 0);
  EXPECT_EQ(notices.errors, (std::vector<tagCAM_ERROR>{static_cast<tagCAM_ERROR>(208)}));
  const auto calls = jigsdk::calls();
  EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("CaptureSIA", 0) == 0; }));
  EXPECT_EQ(jigsdk::setting("Iso"), 400);  // restored
  EXPECT_EQ(CAM_DeleteCameraEx(camera, 1), 1);
}

}  // namespace

int main(int argc, char** argv) {
  jigtest::relaunchInOwnFolder(argv, "RIGKIT_LONGPATH_DIR",
                               {{"libRigkit64.so", "libRigkit64.so"}, {"jigsdk/libSencor64.so", "libSencor64.so"}}, {},
                               std::string(240, 'd'));
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  jigtest::removeOwnFolder("RIGKIT_LONGPATH_DIR", 1);
  return result;
}
