// The interface's layout and the unsupported-operation base.
#include <cstring>
#include <string>
#include <vector>

#include "core/cameracorebase.h"
#include "sdktest.h"

namespace {

struct Operation {
  int position;
  const char* name;
  std::ptrdiff_t vtableEntry;                    // from the member pointer
  long long (*callWithDefaults)(CCameraCore&);  // every argument zero or null
};

template <class Ret, class... Args>
std::ptrdiff_t vtableEntryOf(Ret (CCameraCore::*member)(Args...)) {
  // Itanium ABI: a pointer to a virtual member holds 1 + its byte offset in the vtable.
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  static_assert(sizeof raw == sizeof member);
  std::memcpy(&raw, &member, sizeof raw);
  return static_cast<std::ptrdiff_t>(raw.ptr);
}

template <class Ret, class... Args>
long long callDefaults(CCameraCore& camera, Ret (CCameraCore::*member)(Args...)) {
  return static_cast<long long>((camera.*member)(Args{}...));
}

#define CAMERACORE_OP(pos, ret, name, params, args)                                                  \
  Operation{pos, #name, vtableEntryOf(static_cast<ret(CCameraCore::*) params>(&CCameraCore::name)), \
            [](CCameraCore& c) { return callDefaults(c, static_cast<ret(CCameraCore::*) params>(&CCameraCore::name)); }},
const std::vector<Operation> kOperations = {
#include "core/cameracore_ops.inc"
};

TEST(CameraCoreLayout, ThreeHundredOperationsInInterfaceOrder) {
  ASSERT_EQ(kOperations.size(), 299u);  // plus the destructor at position 0
  for (std::size_t i = 0; i < kOperations.size(); ++i) {
    const auto& op = kOperations[i];
    EXPECT_EQ(op.position, static_cast<int>(i) + 1);
    // The destructor takes the first two entries (complete and deleting).
    EXPECT_EQ(op.vtableEntry, 1 + static_cast<std::ptrdiff_t>(sizeof(void*)) * (op.position + 1)) << op.name;
  }
  // The overloads with the extra 16-bit argument come first.
  EXPECT_LT(vtableEntryOf(static_cast<int (CCameraCore::*)(uint32_t, uint16_t*, int32_t, uint16_t)>(
                &CCameraCore::SetCameraParam)),
            vtableEntryOf(static_cast<int (CCameraCore::*)(uint32_t, uint16_t*, int32_t)>(&CCameraCore::SetCameraParam)));
}

class Unsupported : public CCameraCoreBase {};

TEST(CameraCoreBase, EveryOtherOperationAnswersNotSupported) {
  for (const auto& op : kOperations) {
    if (op.position == 3 || op.position == 4 || op.position == 170) continue;
    Unsupported camera;
    EXPECT_EQ(op.callWithDefaults(camera), 0) << op.name;
    tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    ASSERT_EQ(camera.GetDetailError(1, &error, &detail), 1);
    EXPECT_EQ(error, kCAM_API_NOT_SUPPORTED) << op.name;
    EXPECT_EQ(detail, kCAM_DETAIL_NONE) << op.name;
  }
}

TEST(CameraCoreBase, ErrorOperationsKeepTheObjectsPair) {
  Unsupported camera;
  tagCAM_ERROR error = static_cast<tagCAM_ERROR>(-1), detail = static_cast<tagCAM_ERROR>(-1);
  ASSERT_EQ(camera.GetDetailError(1, &error, &detail), 1);
  EXPECT_EQ(error, kCAM_NO_ERROR);
  EXPECT_EQ(detail, kCAM_DETAIL_NONE);
  EXPECT_EQ(camera.SetLastError(0, kCAM_LV_MOVIE_ERROR, nullptr), 1);
  ASSERT_EQ(camera.GetLastError(1, &error), 1);
  EXPECT_EQ(error, kCAM_LV_MOVIE_ERROR);

  // Wrong mode and missing pointers fail without writing.
  error = kCAM_NO_ERROR;
  EXPECT_EQ(camera.GetLastError(0, &error), 0);
  EXPECT_EQ(error, kCAM_NO_ERROR);
  EXPECT_EQ(camera.GetDetailError(1, &error, nullptr), 0);
  ASSERT_EQ(camera.GetDetailError(1, &error, &detail), 1);
  EXPECT_EQ(error, kCAM_API_INVALID_PARAM);
  EXPECT_EQ(camera.GetLastError(1, nullptr), 0);
  EXPECT_EQ(camera.GetDetailError(0, &error, &detail), 0);
  ASSERT_EQ(camera.GetDetailError(1, &error, &detail), 1);
  EXPECT_EQ(error, kCAM_WRONG_SYNCHRONIZED_MODE);
}

TEST(CameraCoreBase, FinalizeWithoutInitializeIsHarmless) {
  Unsupported camera;
  EXPECT_EQ(camera.Finalize(), 0);
  EXPECT_EQ(camera.Finalize(), 0);
  // Deleting through the interface destroys the whole object.
  std::unique_ptr<CCameraCore> owned = std::make_unique<fake::RecordingCamera>("owned");
  fake::calls().clear();
  owned.reset();
  EXPECT_EQ(fake::calls(), std::vector<std::string>{"~owned"});
}

}  // namespace
