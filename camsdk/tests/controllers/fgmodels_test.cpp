// The frame-grabber model classes made and driven from outside the library,
// as tools that build on the exported classes do.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "framegrabber/cameraqz610.h"
#include "framegrabber/cameraqz620.h"
#include "framegrabber/cameraqz630.h"

namespace {

struct Model {
  const char* type;
  std::unique_ptr<CCameraQZ610> (*make)();
  const char* headIds[3];
  const char* prefix;
};

const Model kModels[] = {
    {"CCameraQZ610", [] { return std::make_unique<CCameraQZ610>(); }, {"QZH610", "QZA610", "QZB610"}, "QZ610:"},
    {"CCameraQZ620", [] { return std::unique_ptr<CCameraQZ610>(std::make_unique<CCameraQZ620>()); },
     {"QZH620", "QZA620", "QZB620"}, "QZ620:"},
    {"CCameraQZ630", [] { return std::unique_ptr<CCameraQZ610>(std::make_unique<CCameraQZ630>()); },
     {"QZH630", "QZA630", "QZB630"}, "QZ630:"},
};

TEST(FrameGrabberModels, EachModelIsMadeOutsideTheLibraryWithItsOwnIdentity) {
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.type);
    auto camera = m.make();
    ASSERT_NE(dynamic_cast<CCameraQZ6X*>(camera.get()), nullptr) << "the lineage's base is not visible outside";
    char type[32] = {};
    camera->GetTypeID(type, sizeof type);
    EXPECT_STREQ(type, m.type);
    // A short buffer keeps what fits and stays a string.
    char shortType[6];
    std::memset(shortType, 'x', sizeof shortType);
    camera->GetTypeID(shortType, sizeof shortType);
    EXPECT_EQ(std::string(shortType, strnlen(shortType, sizeof shortType)), std::string(m.type).substr(0, 5));
    for (const char* id : m.headIds) {
      char name[64] = {};
      ASSERT_EQ(camera->GetCameraNameFromID(id, name, sizeof name), 1) << id;
      EXPECT_EQ(std::string(name).rfind(m.prefix, 0), 0u) << name;
    }
    char name[64] = {};
    EXPECT_EQ(camera->GetCameraNameFromID("QZH999", name, sizeof name), 0) << "another head's identifier was taken";
  }
}

}  // namespace
