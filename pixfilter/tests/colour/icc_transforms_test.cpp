// ICC colour transforms through pixkern's exports: by file with the profiles
// of "ICCProfiles/" beside the program, by identifier through iccstore, and
// the display gamma measured on a transform.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "colour/icc_gamma.h"
#include "iccstore/iccstore.h"
#include "pixkern/icc.h"
#include "platform/debug_output.h"
#include "platform/module.h"
#include "platform/testkit/hostile_files.h"
#include "probe_folder.h"
#include "test_profiles.h"

namespace {

namespace fs = std::filesystem;
using namespace pixkern::test;
constexpr std::uint32_t kBgr16 = 263194;
static_assert(kBgr16 == TYPE_BGR_16);

fs::path ProfileFolder() { return platform::programFolder() / "ICCProfiles"; }

std::vector<std::uint16_t> RandomTriples(std::size_t pixels, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint16_t> v(3 * pixels);
  for (auto& x : v) x = static_cast<std::uint16_t>(rng());
  return v;
}

// The monitor profile moved away for the scope (the folder's lock is held).
class MonitorAside {
 public:
  MonitorAside() { fs::rename(ProfileFolder() / "monitor.icm", ProfileFolder() / "monitor.icm.aside"); }
  ~MonitorAside() { fs::rename(ProfileFolder() / "monitor.icm.aside", ProfileFolder() / "monitor.icm"); }
};

TEST(IccFileTransform, FixtureProfilesArePresent) {
  for (const auto& p : AllTestProfiles()) EXPECT_TRUE(fs::exists(ProfileFolder() / p.fileName)) << p.fileName;
}

TEST(IccFileTransform, NoMonitorProfileGivesNull) {
  ASSERT_TRUE(fs::exists(ProfileFolder() / "camera.icc"));
  MonitorAside aside;
  EXPECT_EQ(CreateColorTransform("camera.icc", kBgr16), nullptr);
}

TEST(IccFileTransform, MissingOrBrokenCameraProfileGivesNull) {
  EXPECT_EQ(CreateColorTransform("no such profile.icc", kBgr16), nullptr);
  const fs::path broken = ProfileFolder() / "broken.icc";
  std::ofstream(broken) << "not a profile at all, far too short";
  EXPECT_EQ(CreateColorTransform("broken.icc", kBgr16), nullptr);
  fs::remove(broken);
  EXPECT_EQ(CreateColorTransform(static_cast<const char*>(nullptr), kBgr16), nullptr);
}

// A camera profile that is no plain file (a FIFO, a device link, a folder)
// gives no transform, at once.
TEST(IccFileTransform, AProfileThatIsNoPlainFileGivesNull) {
  const std::string name = "hostile-" + std::to_string(::getpid()) + ".icc";
  EXPECT_EQ(platform::testkit::hostileAnswersInChild(
                ProfileFolder() / name, "", [&] { return CreateColorTransform(name.c_str(), kBgr16) == nullptr; },
                platform::testkit::nonFileKinds()),
            "");
  fs::remove_all(ProfileFolder() / name);
}

TEST(IccFileTransform, AppliesTheCameraToMonitorTransform) {
  void* transform = CreateColorTransform("camera.icc", kBgr16);
  ASSERT_NE(transform, nullptr);
  // The same transform made here from the same files.
  cmsHPROFILE in = cmsOpenProfileFromFile((ProfileFolder() / "camera.icc").c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile((ProfileFolder() / "monitor.icm").c_str(), "r");
  ASSERT_TRUE(in && out);
  cmsHTRANSFORM mine = cmsCreateTransform(in, TYPE_BGR_16, out, TYPE_BGR_16, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  ASSERT_NE(mine, nullptr);

  const auto input = RandomTriples(4096, 1);
  std::vector<std::uint16_t> got(input.size()), expected(input.size());
  ApplyColorTransform(transform, const_cast<std::uint16_t*>(input.data()), got.data(), 4096);
  cmsDoTransform(mine, input.data(), expected.data(), 4096);
  EXPECT_EQ(got, expected);
  EXPECT_NE(got, input);  // the camera's primaries differ from the monitor's
  cmsDeleteTransform(mine);
  DeleteColorTransform(transform);
}

class IccStoreTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    iccstore_Reset();
    srgb_ = SrgbProfile();
    camera_ = CameraProfile();
    gamma18_ = Gamma18Profile();
    platform::setDebugOutputSink(&debug_);
  }
  void TearDown() override {
    platform::setDebugOutputSink(nullptr);
    iccstore_Reset();
  }
  static void Add(const TestProfile& p, unsigned classes, const unsigned char* id = nullptr) {
    iccstore_AddProfile(id ? id : p.id.data(), p.bytes.data(), static_cast<std::uint32_t>(p.bytes.size()), classes,
                        p.description.c_str());
  }
  std::vector<std::string> ColourLines() const {
    std::vector<std::string> lines;
    for (const auto& t : debug_.texts())
      if (t.rfind("COLORTRANSFORM: ", 0) == 0) lines.push_back(t);
    return lines;
  }
  TestProfile srgb_, camera_, gamma18_;
  platform::CollectingTextSink debug_;
};

TEST_F(IccStoreTransform, SameIdentifierTwiceAsksNothingElse) {
  Add(srgb_, kIccInput | kIccOutput);
  EXPECT_EQ(CreateColorTransform(srgb_.id.data(), srgb_.id.data(), kBgr16), nullptr);
  EXPECT_STREQ(iccstore_CallLog(), "IsSameProfileID");
}

TEST_F(IccStoreTransform, ClassesAreAskedOutputFirst) {
  Add(camera_, kIccInput);
  Add(gamma18_, kIccInput);  // no output profile
  EXPECT_EQ(CreateColorTransform(camera_.id.data(), gamma18_.id.data(), kBgr16), nullptr);
  EXPECT_STREQ(iccstore_CallLog(), "IsSameProfileID;IsOutputProfile");

  iccstore_Reset();
  Add(camera_, kIccOutput);  // no input profile
  Add(gamma18_, kIccOutput);
  EXPECT_EQ(CreateColorTransform(camera_.id.data(), gamma18_.id.data(), kBgr16), nullptr);
  EXPECT_STREQ(iccstore_CallLog(), "IsSameProfileID;IsOutputProfile;IsInputProfile");
  EXPECT_TRUE(ColourLines().empty());
}

TEST_F(IccStoreTransform, UnreadableProfileBytesGiveNull) {
  Add(camera_, kIccInput);
  Add(gamma18_, kIccOutput);
  for (const char* failing : {"GetProfileSize", "CopyProfile"}) {
    iccstore_FailFunction(failing);
    EXPECT_EQ(CreateColorTransform(camera_.id.data(), gamma18_.id.data(), kBgr16), nullptr) << failing;
    iccstore_Reset();
    Add(camera_, kIccInput);
    Add(gamma18_, kIccOutput);
  }
  const unsigned char junkId[16] = {1, 2, 3};
  const std::string junk(200, 'x');
  iccstore_AddProfile(junkId, junk.data(), static_cast<std::uint32_t>(junk.size()), kIccOutput, "junk");
  EXPECT_EQ(CreateColorTransform(camera_.id.data(), junkId, kBgr16), nullptr);
  EXPECT_TRUE(ColourLines().empty());
}

TEST_F(IccStoreTransform, MadeTransformIsNamedOnTheDebuggerOutput) {
  Add(camera_, kIccInput);
  Add(gamma18_, kIccOutput);
  void* transform = CreateColorTransform(camera_.id.data(), gamma18_.id.data(), kBgr16);
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(ColourLines(), std::vector<std::string>{"COLORTRANSFORM: Test camera -> RGB gamma 1.8\n"});
  std::uint16_t in[3] = {0, 0, 0}, out[3] = {1, 1, 1};
  ApplyColorTransform(transform, in, out, 1);
  EXPECT_EQ(out[0] + out[1] + out[2], 0);
  DeleteColorTransform(transform);
}

TEST_F(IccStoreTransform, LongDescriptionsAreCut) {
  const std::string longText(400, 'd');
  const unsigned char inId[16] = {7}, outId[16] = {8};
  iccstore_AddProfile(inId, camera_.bytes.data(), static_cast<std::uint32_t>(camera_.bytes.size()), kIccInput,
                      longText.c_str());
  iccstore_AddProfile(outId, gamma18_.bytes.data(), static_cast<std::uint32_t>(gamma18_.bytes.size()), kIccOutput,
                      longText.c_str());
  void* transform = CreateColorTransform(inId, outId, kBgr16);
  ASSERT_NE(transform, nullptr);
  const auto lines = ColourLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LT(lines[0].size(), 2 * longText.size());
  EXPECT_EQ(lines[0].rfind("COLORTRANSFORM: ddd", 0), 0u);
  DeleteColorTransform(transform);
}

TEST_F(IccStoreTransform, IdentityGammaIsOne) {
  // The same sRGB bytes as input and as output under two identifiers.
  const unsigned char outId[16] = {0x42};
  Add(srgb_, kIccInput);
  Add(srgb_, kIccOutput, outId);
  const auto gamma = ComputeGammaFromTransform(srgb_.id.data(), outId, 0.25, 0.75);
  ASSERT_TRUE(gamma.has_value());
  EXPECT_NEAR(*gamma, 1.0, 0.02);
}

TEST_F(IccStoreTransform, GammaBetweenPowerCurves) {
  // A gamma-1.8 input shown through a gamma-2.2 output: the display gamma is
  // the ratio, 2.2 / 1.8 inverted.
  const TestProfile g22 = Gamma22Profile();
  Add(gamma18_, kIccInput);
  Add(g22, kIccOutput);
  const auto gamma = ComputeGammaFromTransform(gamma18_.id.data(), g22.id.data(), 0.25, 0.75);
  ASSERT_TRUE(gamma.has_value());
  EXPECT_NEAR(*gamma, 2.2 / 1.8, 0.05);
}

TEST_F(IccStoreTransform, GammaWithoutTransformIsEmpty) {
  Add(srgb_, kIccInput | kIccOutput);
  EXPECT_FALSE(ComputeGammaFromTransform(srgb_.id.data(), srgb_.id.data(), 0.25, 0.75).has_value());
}

TEST(IccGamma, LevelOneWrapsToZeroAndFindsIndexZero) {
  std::vector<std::uint16_t> means(65536);
  for (std::size_t i = 0; i < means.size(); ++i) means[i] = static_cast<std::uint16_t>(i);
  const auto point = pixkern::icc::FindGammaPoint(means.data(), 1.0);
  ASSERT_TRUE(point.has_value());
  EXPECT_EQ(point->target, 0);
  EXPECT_EQ(point->index, 0u);
  const auto quarter = pixkern::icc::FindGammaPoint(means.data(), 0.25);
  ASSERT_TRUE(quarter.has_value());
  EXPECT_EQ(quarter->target, 16384);
  EXPECT_EQ(quarter->index, 16384u);
}

TEST(IccGamma, LevelNeverReachedIsEmpty) {
  std::vector<std::uint16_t> means(65536, 1000);
  EXPECT_FALSE(pixkern::icc::FindGammaPoint(means.data(), 0.5).has_value());
  const auto first = pixkern::icc::FindGammaPoint(means.data(), 0.01);  // 655.36 -> 655
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->index, 0u);
}

TEST(IccGamma, ExponentFitStopsOnPointsItCannotEnclose) {
  // Points above the curve family: the fit ends at once on the midpoint.
  const pixkern::icc::GammaPoint a{0xFF00, 0}, b{0xFF00, 0};
  EXPECT_DOUBLE_EQ(pixkern::icc::FitExponent(a, b), (0.001 + 3.0) / 2);
  // Points on the curve x^2 (y = x^2 / 256) are fitted near 2.
  const pixkern::icc::GammaPoint c{static_cast<std::uint16_t>(64 * 64 / 256 << 8), 64 << 8},
      d{static_cast<std::uint16_t>(192 * 192 / 256 << 8), 192 << 8};
  EXPECT_NEAR(pixkern::icc::FitExponent(c, d), 2.0, 0.05);
}

// Whole processes: pixkern finds iccstore beside itself, or none.
std::string Hex(const std::array<unsigned char, 16>& id) {
  std::string s;
  char b[3];
  for (unsigned char c : id) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

TEST(IccStoreProcess, WithoutIccstoreBesidePixkernGivesNull) {
  const TestProfile camera = CameraProfile(), g18 = Gamma18Profile();
  ProbeFolder folder("");
  const auto answers = folder.Run("icc:" + Hex(camera.id) + ":" + Hex(g18.id));
  EXPECT_EQ(answers.at("status"), "0");
  EXPECT_EQ(answers.at("icc"), "0");
}

TEST(IccStoreProcess, ProfilesFromTheStoreFolder) {
  // iccstore reads the folder ICCSTORE_PROFILES names: class and 'desc' from
  // each file, registered under its header's ID.
  const fs::path profiles = fs::temp_directory_path() / ("iccstore_profiles_" + std::to_string(::getpid()));
  fs::create_directories(profiles);
  const TestProfile camera = CameraProfile(), g18 = Gamma18Profile();
  for (const auto* p : {&camera, &g18})
    std::ofstream(profiles / p->fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(p->bytes.data()), static_cast<std::streamsize>(p->bytes.size()));
  ::setenv("ICCSTORE_PROFILES", profiles.c_str(), 1);
  ProbeFolder folder("", {"libiccstore.so"});
  const auto made = folder.Run("icc:" + Hex(camera.id) + ":" + Hex(g18.id));
  // A camera profile is no output profile.
  const auto refused = folder.Run("icc:" + Hex(g18.id) + ":" + Hex(camera.id));
  ::unsetenv("ICCSTORE_PROFILES");
  fs::remove_all(profiles);
  EXPECT_EQ(made.at("status"), "0");
  EXPECT_EQ(made.at("icc"), "1");
  EXPECT_EQ(made.at("colortransform"), "COLORTRANSFORM: Test camera -> RGB gamma 1.8");
  EXPECT_EQ(refused.at("icc"), "0");
  EXPECT_EQ(refused.count("colortransform"), 0u);
}

}  // namespace
