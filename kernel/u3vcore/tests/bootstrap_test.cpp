// Bootstrap register mirrors and the manifest with its URL requests, against
// the simulated camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "requests.h"
#include "sim_camera.h"
#include "u3vsim.h"

namespace {

using u3vtest::SimCamera;

constexpr std::uint64_t kUserData = 0x400000;
constexpr std::uint32_t kManifestTag = kernel::tag("U3mf");

// A camera with its control channel open; the first transaction (id 0) done.
struct Rig {
  explicit Rig(const std::string& profile) : camera(profile) {
    EXPECT_TRUE(camera.ready());
    EXPECT_EQ(camera.openControl(300), STATUS_SUCCESS);
  }
  u3v::U3vDevice& d() { return camera.device(); }
  u3v::Bootstrap& b() { return camera.device().bootstrap; }
  SimCamera camera;
};

std::string text(const std::uint8_t* p) { return reinterpret_cast<const char*>(p); }

TEST(Bootstrap, ReadAllRegistersMirrorsTheMapsAndTheManifest) {
  Rig rig("vendor=Acme;model=Cam");
  ASSERT_EQ(u3v::ReadAllRegisters(&rig.d()), STATUS_SUCCESS);
  EXPECT_EQ(text(rig.b().abrm + 0x004), "Acme");
  EXPECT_EQ(text(rig.b().abrm + 0x044), "Cam");
  EXPECT_EQ(u3v::getLe<std::uint32_t>(rig.b().abrm + 0x1CC), 200u);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(rig.b().sbrm + 0x18), 1036u);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(rig.b().sirm + 0x10), 52u);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(rig.b().eirm + 0x4), 1024u);
  EXPECT_TRUE(rig.d().streamAvailable);
  EXPECT_TRUE(rig.d().eventAvailable);
  ASSERT_NE(rig.b().manifest, nullptr);
  EXPECT_EQ(u3v::getLe<std::uint64_t>(rig.b().manifest), 1u);

  Rig quiet("events=0");
  ASSERT_EQ(u3v::ReadAllRegisters(&quiet.d()), STATUS_SUCCESS);
  EXPECT_FALSE(quiet.d().eventAvailable);
  EXPECT_EQ(quiet.camera.count("READMEM 30000"), 0);
  EXPECT_EQ(u3v::WriteEiControl(&quiet.d(), 1), STATUS_UNSUCCESSFUL);
}

TEST(Bootstrap, ARefusedWholeMapIsReadRegisterByRegister) {
  Rig whole("");
  ASSERT_EQ(u3v::ReadRegisterMap(&whole.d(), 0, whole.b().abrm, u3v::kAbrmSize, u3v::kAbrmTable), STATUS_SUCCESS);
  Rig piecewise("");
  ASSERT_EQ(u3vsim_fault(piecewise.camera.id(), "refuse_map=0", 1), 0);
  ASSERT_EQ(u3v::ReadRegisterMap(&piecewise.d(), 0, piecewise.b().abrm, u3v::kAbrmSize, u3v::kAbrmTable),
            STATUS_SUCCESS);
  // Equal but for the running timestamp; the latch and the reserved word are not read.
  std::uint8_t a[u3v::kAbrmSize], b[u3v::kAbrmSize];
  std::memcpy(a, whole.b().abrm, sizeof a);
  std::memcpy(b, piecewise.b().abrm, sizeof b);
  std::memset(a + 0x1F0, 0, 8);
  std::memset(b + 0x1F0, 0, 8);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(piecewise.camera.count("READMEM 1f8 "), 0);
  EXPECT_EQ(piecewise.camera.count("READMEM 208 "), 0);
  EXPECT_EQ(piecewise.camera.count("READMEM 20c 4"), 1);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(piecewise.b().abrm + 0x1F8), 0u);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(piecewise.b().abrm + 0x208), 0u);
}

struct RegisterFailure {
  const char* fault;
  NTSTATUS status;
  std::uint32_t emptied;  // offset of the register left empty
};

class RegisterFailures : public testing::TestWithParam<RegisterFailure> {};

// The first failure refuses the whole map, the second the register itself.
TEST_P(RegisterFailures, OptionalOnesReadAsZeroMandatoryOnesStop) {
  const auto& c = GetParam();
  Rig rig("");
  ASSERT_EQ(u3vsim_fault(rig.camera.id(), c.fault, 2), 0);
  EXPECT_EQ(u3v::ReadAllRegisters(&rig.d()), c.status);
  if (c.status == STATUS_SUCCESS) {
    EXPECT_EQ(text(rig.b().abrm + c.emptied), "");
    EXPECT_EQ(text(rig.b().abrm + 0x144), "SIM0001");  // the walk went on
    EXPECT_NE(rig.b().manifest, nullptr);
  } else {
    EXPECT_EQ(rig.b().manifest, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Bootstrap, RegisterFailures,
                         testing::Values(RegisterFailure{"fail_register=0x84", STATUS_SUCCESS, 0x84},
                                         RegisterFailure{"fail_register=0x184", STATUS_SUCCESS, 0x184},
                                         RegisterFailure{"fail_register=0x144", STATUS_UNSUCCESSFUL, 0},
                                         RegisterFailure{"fail_register=0x1CC", STATUS_UNSUCCESSFUL, 0}));

TEST(Bootstrap, SirmAndEirmWritesKeepTheMirrors) {
  Rig rig("");
  ASSERT_EQ(u3v::ReadAllRegisters(&rig.d()), STATUS_SUCCESS);
  std::uint8_t image[u3v::kSirmSize] = {};
  const std::pair<std::uint32_t, std::uint32_t> values[] = {{0x18, 52}, {0x1C, 4096}, {0x20, 2},
                                                            {0x24, 1024}, {0x28, 4096}, {0x2C, 36}};
  for (const auto& [offset, value] : values) u3v::putLe<std::uint32_t>(image + offset, value);
  ASSERT_EQ(u3v::WriteSirmTransferRegisters(&rig.d(), image), STATUS_SUCCESS);
  std::uint8_t camera[u3v::kSirmSize] = {};
  std::memset(rig.b().sirm + 0x18, 0, 0x18);  // the refresh must bring them back from the camera
  ASSERT_EQ(u3v::ReadSirm(&rig.d(), camera), STATUS_SUCCESS);
  EXPECT_EQ(std::memcmp(camera + 0x18, image + 0x18, 0x18), 0);
  ASSERT_EQ(u3v::WriteSiControl(&rig.d(), 1), STATUS_SUCCESS);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(rig.b().sirm + 0x04), 1u);
  ASSERT_EQ(u3v::WriteEiControl(&rig.d(), 1), STATUS_SUCCESS);
  std::uint8_t eirm[u3v::kEirmSize] = {};
  ASSERT_EQ(u3v::ReadEirm(&rig.d(), eirm), STATUS_SUCCESS);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(eirm), 1u);

  // The first failing write stops the sequence; the mirror keeps what the camera has.
  for (auto& [offset, value] : values) u3v::putLe<std::uint32_t>(image + offset, value + 4);
  ASSERT_EQ(u3vsim_fault(rig.camera.id(), "fail_register=0x2001C", 1), 0);
  EXPECT_EQ(u3v::WriteSirmTransferRegisters(&rig.d(), image), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(rig.b().sirm + 0x18), 56u);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(rig.b().sirm + 0x1C), 4096u);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(rig.b().sirm + 0x20), 2u);
  EXPECT_EQ(rig.camera.count("WRITEMEM 20020"), 1);  // only the first round
}

// ---- manifest -----------------------------------------------------------------

std::vector<std::uint8_t> entry(std::uint32_t type, std::uint8_t schemaMajor, std::uint8_t schemaMinor,
                                std::uint8_t major, std::uint8_t minor, std::uint16_t subminor, std::uint64_t address,
                                std::uint64_t size) {
  std::vector<std::uint8_t> e(64);
  u3v::putLe<std::uint16_t>(&e[0], subminor);
  e[2] = minor;
  e[3] = major;
  u3v::putLe<std::uint32_t>(&e[4], type << 10 | std::uint32_t{schemaMinor} << 16 | std::uint32_t{schemaMajor} << 24);
  u3v::putLe<std::uint64_t>(&e[8], address);
  u3v::putLe<std::uint64_t>(&e[16], size);
  for (int i = 0; i < 20; ++i) e[24 + i] = static_cast<std::uint8_t>(0xA0 + i);
  return e;
}

// Puts a manifest of these entries (or only a count) in the camera's user
// data and points the ABRM mirror there.
void stageManifest(Rig& rig, std::uint64_t count, const std::vector<std::vector<std::uint8_t>>& entries) {
  std::vector<std::uint8_t> table(8);
  u3v::putLe<std::uint64_t>(table.data(), count);
  for (const auto& e : entries) table.insert(table.end(), e.begin(), e.end());
  std::uint32_t done = 0;
  ASSERT_EQ(u3v::WriteMemory(&rig.camera.control(), kUserData, table.data(), static_cast<std::uint32_t>(table.size()),
                             &done),
            STATUS_SUCCESS);
  u3v::putLe<std::uint64_t>(rig.b().abrm + 0x1D0, kUserData);
}

std::vector<std::uint8_t> urlText(u3v::U3vDevice& d, std::uint32_t size, NTSTATUS* status, std::uint32_t* needed) {
  std::vector<std::uint8_t> record(12 + size, 0xEE);
  u3v::putLe<std::uint32_t>(&record[4], size);
  *status = u3v::HandlePortUrls(&d, record.data(), record.size());
  *needed = u3v::getLe<std::uint32_t>(&record[8]);
  EXPECT_EQ(u3v::getLe<std::int32_t>(record.data()), *status);
  return std::vector<std::uint8_t>(record.begin() + 12, record.end());
}

TEST(Manifest, TheWorkedExampleAndASecondEntryFromTheCamera) {
  Rig rig("vendor=V;model=M;version=D");
  ASSERT_EQ(u3v::ReadAllRegisters(&rig.d()), STATUS_SUCCESS);
  stageManifest(rig, 2, {entry(1, 1, 1, 1, 0, 5, 0x100000, 0x2A3), entry(0, 1, 0, 2, 3, 4, 0x200000, 0x10)});
  ASSERT_EQ(u3v::ReadManifest(&rig.d()), STATUS_SUCCESS);
  const std::string first = "local:///V_M_D.zip;100000;2A3?SchemaVersion=1.1.0";
  const std::string second = "local:///V_M_D.xml;200000;10?SchemaVersion=1.0.0";
  EXPECT_EQ(std::string(rig.b().urls[0].text), first);
  EXPECT_EQ(std::string(rig.b().fileNames[0].text), "V_M_D.zip");
  EXPECT_EQ(std::string(rig.b().urls[1].text), second);

  std::uint8_t count[8] = {};
  ASSERT_EQ(u3v::HandlePortUrlCount(&rig.d(), count, sizeof count), STATUS_SUCCESS);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(count + 4), 2u);
  const std::uint32_t size = static_cast<std::uint32_t>(first.size() + second.size() + 3);
  NTSTATUS status = 0;
  std::uint32_t needed = 0;
  urlText(rig.d(), 0, &status, &needed);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(needed, size);
  urlText(rig.d(), size - 1, &status, &needed);
  EXPECT_EQ(status, STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(needed, 0u);
  const auto list = urlText(rig.d(), size + 4, &status, &needed);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(std::string(list.begin(), list.end()), first + '\0' + second + std::string(6, '\0'));
}

struct InfoCase {
  std::uint32_t index, command, bufferSize;
  NTSTATUS status;
  std::uint32_t type, needed;
  std::vector<std::uint8_t> value;
};

class UrlInfo : public testing::TestWithParam<InfoCase> {};

TEST_P(UrlInfo, AnswersByCommand) {
  const auto& c = GetParam();
  Rig rig("vendor=V;model=M;version=D");
  ASSERT_EQ(u3v::ReadAllRegisters(&rig.d()), STATUS_SUCCESS);
  stageManifest(rig, 1, {entry(1, 1, 1, 1, 0, 5, 0x100000, 0x2A3)});
  ASSERT_EQ(u3v::ReadManifest(&rig.d()), STATUS_SUCCESS);
  std::vector<std::uint8_t> record(24 + c.bufferSize + 8, 0xEE);
  u3v::putLe<std::uint32_t>(&record[4], c.index);
  u3v::putLe<std::uint32_t>(&record[8], c.command);
  u3v::putLe<std::uint32_t>(&record[16], c.bufferSize);
  EXPECT_EQ(u3v::HandlePortUrlInfo(&rig.d(), record.data(), 24 + c.bufferSize), c.status);
  EXPECT_EQ(u3v::getLe<std::int32_t>(record.data()), c.status);
  EXPECT_EQ(std::count(record.end() - 8, record.end(), 0xEE), 8);  // nothing beyond the record
  if (c.status == STATUS_INVALID_PARAMETER || c.status == STATUS_INSUFFICIENT_RESOURCES) return;
  EXPECT_EQ(u3v::getLe<std::uint32_t>(&record[12]), c.type);
  EXPECT_EQ(u3v::getLe<std::uint32_t>(&record[20]), c.needed);
  if (c.status == STATUS_SUCCESS && c.bufferSize) {
    EXPECT_EQ(std::vector<std::uint8_t>(record.begin() + 24, record.begin() + 24 + c.value.size()), c.value);
  }
}

std::vector<std::uint8_t> bytes(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end() + 1); }
std::vector<std::uint8_t> hash() {
  std::vector<std::uint8_t> h(20);
  for (int i = 0; i < 20; ++i) h[i] = static_cast<std::uint8_t>(0xA0 + i);
  return h;
}

INSTANTIATE_TEST_SUITE_P(
    Manifest, UrlInfo,
    testing::Values(InfoCase{0, 0, 64, STATUS_SUCCESS, 1, 50, bytes("local:///V_M_D.zip;100000;2A3?SchemaVersion=1.1.0")},
                    InfoCase{0, 1, 4, STATUS_SUCCESS, 5, 4, {1, 0, 0, 0}},
                    InfoCase{0, 2, 4, STATUS_SUCCESS, 5, 4, {1, 0, 0, 0}},
                    InfoCase{0, 3, 4, STATUS_SUCCESS, 5, 4, {1, 0, 0, 0}},
                    InfoCase{0, 4, 4, STATUS_SUCCESS, 5, 4, {0, 0, 0, 0}},
                    InfoCase{0, 5, 4, STATUS_SUCCESS, 5, 4, {5, 0, 0, 0}},
                    InfoCase{0, 6, 20, STATUS_SUCCESS, 13, 20, hash()},
                    InfoCase{0, 6, 19, STATUS_BUFFER_OVERFLOW, 13, 0, {}},
                    InfoCase{0, 7, 8, STATUS_SUCCESS, 8, 8, {0, 0, 0x10, 0, 0, 0, 0, 0}},
                    InfoCase{0, 8, 8, STATUS_SUCCESS, 8, 8, {0xA3, 0x02, 0, 0, 0, 0, 0, 0}},
                    InfoCase{0, 9, 4, STATUS_SUCCESS, 5, 4, {0, 0, 0, 0}},
                    InfoCase{0, 9, 0, STATUS_SUCCESS, 5, 4, {}},
                    InfoCase{0, 10, 16, STATUS_SUCCESS, 1, 10, bytes("V_M_D.zip")},
                    InfoCase{0, 11, 16, STATUS_INVALID_PARAMETER, 0, 0, {}},
                    InfoCase{1, 0, 16, STATUS_INSUFFICIENT_RESOURCES, 0, 0, {}}));

// Manifests the driver refuses: nothing is kept and nothing stays allocated.
struct BadManifest {
  std::uint64_t count;
  std::uint32_t type;
};

class BadManifests : public testing::TestWithParam<BadManifest> {};

TEST_P(BadManifests, FailWithNothingKept) {
  const auto& c = GetParam();
  Rig rig("vendor=V;model=M;version=D");
  ASSERT_EQ(u3v::ReadAllRegisters(&rig.d()), STATUS_SUCCESS);
  stageManifest(rig, c.count, {entry(c.type, 1, 1, 1, 0, 0, 0x100000, 0x10)});
  EXPECT_EQ(u3v::ReadManifest(&rig.d()), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(rig.b().manifest, nullptr);
  EXPECT_EQ(kernel::poolBlocks(kManifestTag), 0u);
  std::uint8_t count[8] = {};
  EXPECT_EQ(u3v::HandlePortUrlCount(&rig.d(), count, sizeof count), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(u3v::getLe<std::int32_t>(count), STATUS_UNSUCCESSFUL);
}

INSTANTIATE_TEST_SUITE_P(Manifest, BadManifests,
                         testing::Values(BadManifest{0, 0},                        // empty
                                         BadManifest{0x4000000, 0},                // 8 + 64 x count passes 32 bits
                                         BadManifest{0xFFFFFFFFFFFFFFFFull, 0},    // and wraps in 64
                                         BadManifest{1, 2}));                      // a file type beyond ZIP

TEST(Manifest, AMissingStringIsAnEmptyText) {
  u3v::U3vDevice d;
  kernel::countedStringCreate(&d.strings[u3v::kVendorName], u"V", 0);
  kernel::countedStringCreate(&d.strings[u3v::kDeviceVersion], u"D", 0);
  const auto e = entry(1, 1, 1, 1, 0, 5, 0x100000, 0x2A3);
  char url[1024], name[1024];
  ASSERT_EQ(u3v::BuildManifestUrl(&d, e.data(), url, name), STATUS_SUCCESS);
  EXPECT_STREQ(url, "local:///V__D.zip;100000;2A3?SchemaVersion=1.1.0");
  EXPECT_STREQ(name, "V__D.zip");
  for (auto& s : d.strings) kernel::countedStringFree(&s);
}

TEST(Manifest, WithoutAManifestTheRequestsFail) {
  u3v::U3vDevice d;
  std::uint8_t record[64] = {};
  EXPECT_EQ(u3v::HandlePortUrlCount(&d, record, 8), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(u3v::getLe<std::int32_t>(record), STATUS_UNSUCCESSFUL);
  u3v::putLe<std::uint32_t>(record + 4, 16);
  EXPECT_EQ(u3v::HandlePortUrls(&d, record, 28), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(u3v::HandlePortUrlInfo(&d, record, 40), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(u3v::HandlePortUrlCount(&d, record, 7), STATUS_INVALID_PARAMETER);  // the length test
}

TEST(Manifest, ATextLongerThanItsRecordIsRefused) {
  Rig rig("vendor=V;model=M;version=D");
  ASSERT_EQ(u3v::ReadAllRegisters(&rig.d()), STATUS_SUCCESS);
  std::vector<std::uint8_t> record(12 + 16 + 8, 0xEE);
  u3v::putLe<std::uint32_t>(&record[4], 17);  // one more than the record holds
  EXPECT_EQ(u3v::HandlePortUrls(&rig.d(), record.data(), 12 + 16), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(u3v::getLe<std::int32_t>(record.data()), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(std::count(record.begin() + 12, record.end(), 0xEE), 24);
}

}  // namespace
