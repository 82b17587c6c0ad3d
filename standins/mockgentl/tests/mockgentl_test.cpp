// The mock GenTL producer, loaded and called as a GenTL consumer does.

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <openssl/evp.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gentl/gentl.h"
#include "mockgentl/mock_tl.h"
#include "platform/module.h"

using namespace GenTL;

namespace {

struct Producer {
  std::unique_ptr<platform::Module> module;
  MockTLControl mock;
#define DECLARE_ENTRY(name, params) P##name name = nullptr;
#define DECLARE_OPTIONAL(name, group, params) P##name name = nullptr;
  GENTL_REQUIRED_FUNCTIONS(DECLARE_ENTRY)
  GENTL_OPTIONAL_FUNCTIONS(DECLARE_OPTIONAL)
#undef DECLARE_ENTRY
#undef DECLARE_OPTIONAL

  explicit Producer(const std::string& file) {
    std::string error;
    module = platform::Module::load(platform::programFolder() / file, &error);
    if (!module) throw std::runtime_error("cannot load " + file + ": " + error);
#define BIND(name, ...) name = reinterpret_cast<P##name>(module->symbol(#name));
    GENTL_REQUIRED_FUNCTIONS(BIND)
    GENTL_OPTIONAL_FUNCTIONS(BIND)
#undef BIND
    if (!mock.bind([&](const char* n) { return module->symbol(n); })) throw std::runtime_error("control surface");
    mock.MockTL_Reset();
  }

  std::string LastError(GC_ERROR& code) const {
    size_t size = 0;
    code = 0;
    if (GCGetLastError(&code, nullptr, &size) != GC_ERR_SUCCESS) return "(GCGetLastError failed)";
    std::string text(size, '\0');
    if (GCGetLastError(&code, text.data(), &size) != GC_ERR_SUCCESS) return "(GCGetLastError failed)";
    return text.c_str();
  }

  std::vector<std::string> CallLog() const { return Lines(mock.MockTL_GetCallLog); }
  std::vector<std::string> MisuseLog() const { return Lines(mock.MockTL_GetMisuseLog); }
  template <class Get>
  static std::vector<std::string> Lines(Get get) {
    size_t size = 0;
    get(nullptr, &size);
    std::string text(size, '\0');
    get(text.data(), &size);
    std::vector<std::string> lines;
    std::istringstream in(text.c_str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  template <class T>
  T Info(PGCGetInfo, TL_INFO_CMD cmd) const {
    T v{};
    size_t size = sizeof v;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(GCGetInfo(cmd, &type, &v, &size), GC_ERR_SUCCESS);
    return v;
  }
};

// The mock stays loaded for the whole program; every test starts it afresh.
Producer& Mock() {
  static Producer p("mockgentl.cti");
  return p;
}

std::string Text(const std::function<GC_ERROR(char*, size_t*)>& call) {
  size_t size = 0;
  if (call(nullptr, &size) != GC_ERR_SUCCESS) return "(failed)";
  std::string s(size, '\0');
  if (call(s.data(), &size) != GC_ERR_SUCCESS) return "(failed)";
  return s.c_str();
}

template <class T>
T BufferInfo(Producer& p, DS_HANDLE ds, BUFFER_HANDLE b, BUFFER_INFO_CMD cmd) {
  T v{};
  size_t size = sizeof v;
  INFO_DATATYPE type = 0;
  EXPECT_EQ(p.DSGetBufferInfo(ds, b, cmd, &type, &v, &size), GC_ERR_SUCCESS) << cmd;
  EXPECT_EQ(size, sizeof v) << cmd;
  return v;
}

std::vector<uint8_t> Sha1(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(data, size, out.data(), &n, EVP_sha1(), nullptr);
  out.resize(n);
  return out;
}

// Opens system, first interface, first device.
struct OpenTree {
  Producer& p;
  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  explicit OpenTree(Producer& producer) : p(producer) {
    EXPECT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    EXPECT_EQ(p.TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
    const std::string ifId = Text([&](char* b, size_t* s) { return p.TLGetInterfaceID(tl, 0, b, s); });
    EXPECT_EQ(p.TLOpenInterface(tl, ifId.c_str(), &itf), GC_ERR_SUCCESS);
    EXPECT_EQ(p.IFUpdateDeviceList(itf, &changed, 0), GC_ERR_SUCCESS);
    const std::string devId = Text([&](char* b, size_t* s) { return p.IFGetDeviceID(itf, 0, b, s); });
    EXPECT_EQ(p.IFOpenDevice(itf, devId.c_str(), DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS);
  }
  ~OpenTree() { p.GCCloseLib(); }
};

class MockGenTL : public ::testing::Test {
 protected:
  void SetUp() override { Mock().mock.MockTL_Reset(); }
  void TearDown() override { Mock().mock.MockTL_Reset(); }
  Producer& p = Mock();
};

TEST_F(MockGenTL, AcquisitionRoadDeliversBuffersInQueueOrderWithThePattern) {
  OpenTree t(p);
  ASSERT_NE(t.dev, nullptr);
  const std::string dsId = Text([&](char* b, size_t* s) { return p.DevGetDataStreamID(t.dev, 0, b, s); });
  EXPECT_EQ(dsId, "Stream0");
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(t.dev, dsId.c_str(), &ds), GC_ERR_SUCCESS);
  constexpr size_t kSize = 640 * 480;
  std::vector<std::vector<uint8_t>> memory(4, std::vector<uint8_t>(kSize));
  std::vector<BUFFER_HANDLE> buffers(4);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(p.DSAnnounceBuffer(ds, memory[i].data(), kSize, &memory[i], &buffers[i]), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(ds, buffers[i]), GC_ERR_SUCCESS);
  }
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);

  for (uint64_t frame = 1; frame <= 100; ++frame) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    ASSERT_EQ(p.EventGetData(ev, &data, &size, 5000), GC_ERR_SUCCESS) << frame;
    const size_t slot = (frame - 1) % 4;
    ASSERT_EQ(data.BufferHandle, buffers[slot]) << frame;
    EXPECT_EQ(data.pUserPointer, &memory[slot]);
    EXPECT_EQ(BufferInfo<uint64_t>(p, ds, data.BufferHandle, BUFFER_INFO_FRAMEID), frame);
    EXPECT_EQ(BufferInfo<size_t>(p, ds, data.BufferHandle, BUFFER_INFO_WIDTH), 640u);
    EXPECT_EQ(BufferInfo<size_t>(p, ds, data.BufferHandle, BUFFER_INFO_HEIGHT), 480u);
    EXPECT_EQ(BufferInfo<uint64_t>(p, ds, data.BufferHandle, BUFFER_INFO_PIXELFORMAT), 0x01080001u);
    EXPECT_EQ(BufferInfo<size_t>(p, ds, data.BufferHandle, BUFFER_INFO_SIZE_FILLED), kSize);
    const auto& m = memory[slot];
    for (uint32_t y : {0u, 1u, 239u, 479u})
      for (uint32_t x : {0u, 1u, 255u, 639u})
        ASSERT_EQ(m[y * 640 + x], static_cast<uint8_t>((x + y + frame) % 256)) << frame << " " << x << "," << y;
    ASSERT_EQ(p.DSQueueBuffer(ds, data.BufferHandle), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  ASSERT_EQ(p.EventFlush(ev), GC_ERR_SUCCESS);

  EVENT_NEW_BUFFER_DATA data{};
  size_t size = sizeof data;
  EXPECT_EQ(p.EventGetData(ev, &data, &size, 0), GC_ERR_TIMEOUT);

  auto waiter = std::async(std::launch::async, [&] {
    EVENT_NEW_BUFFER_DATA d{};
    size_t s = sizeof d;
    return p.EventGetData(ev, &d, &s, GENTL_INFINITE);
  });
  // The kill ends the wait whether it comes before or during it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(p.EventKill(ev), GC_ERR_SUCCESS);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), GC_ERR_ABORT);
}

TEST_F(MockGenTL, InjectedFailureIsReportedOnItsOwnThreadOnly) {
  OpenTree t(p);
  p.mock.MockTL_InjectError("TLOpenInterface", GC_ERR_ACCESS_DENIED, 0, "denied", 0);
  IF_HANDLE itf = nullptr;
  EXPECT_EQ(p.TLOpenInterface(t.tl, "Interface0", &itf), GC_ERR_ACCESS_DENIED);
  std::string otherText;
  GC_ERROR otherCode = 0;
  std::thread other([&] {
    char id[64];
    size_t size = sizeof id;
    EXPECT_EQ(p.TLGetInterfaceID(t.tl, 7, id, &size), GC_ERR_INVALID_INDEX);
    otherText = p.LastError(otherCode);
  });
  other.join();
  GC_ERROR code = 0;
  EXPECT_EQ(p.LastError(code), "denied");
  EXPECT_EQ(code, GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(otherCode, GC_ERR_INVALID_INDEX);
  EXPECT_NE(otherText, "denied");
}

TEST_F(MockGenTL, NthCallInjectionFiresOnceWithItsReportedCode) {
  p.mock.MockTL_InjectError("GCInitLib", GC_ERR_RESOURCE_IN_USE, GC_ERR_BUSY, "second", 2);
  EXPECT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  GC_ERROR code = 0;
  EXPECT_EQ(p.LastError(code), "second");
  EXPECT_EQ(code, GC_ERR_BUSY);
  EXPECT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  const auto log = p.CallLog();
  const std::vector<std::string> expected = {"GCInitLib", "GCCloseLib", "GCInitLib", "GCGetLastError size",
                                             "GCGetLastError buffer", "GCInitLib", "GCCloseLib"};
  EXPECT_EQ(log, expected);
}

TEST_F(MockGenTL, UnknownHandlesAndCallsBeforeInitAreRefused) {
  TL_HANDLE tl = nullptr;
  EXPECT_EQ(p.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  int junk = 0;
  uint32_t n = 0;
  EXPECT_EQ(p.TLGetNumInterfaces(&junk, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.IFClose(&junk), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.DSQueueBuffer(&junk, &junk), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.EventKill(&junk), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  ASSERT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLClose(tl), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

TEST_F(MockGenTL, VersionAnswersAndOverriddenInfo) {
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.Info<uint32_t>(p.GCGetInfo, TL_INFO_GENTL_VER_MAJOR), 1u);
  EXPECT_EQ(p.Info<uint32_t>(p.GCGetInfo, TL_INFO_GENTL_VER_MINOR), 5u);
  p.mock.MockTL_SetVersion(2, 0);
  EXPECT_EQ(p.Info<uint32_t>(p.GCGetInfo, TL_INFO_GENTL_VER_MAJOR), 2u);
  const uint64_t wide = 1;
  p.mock.MockTL_OverrideInfo("GCGetInfo", TL_INFO_GENTL_VER_MAJOR, INFO_DATATYPE_UINT32, &wide, sizeof wide);
  size_t size = 0;
  INFO_DATATYPE type = 0;
  EXPECT_EQ(p.GCGetInfo(TL_INFO_GENTL_VER_MAJOR, &type, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, INFO_DATATYPE_UINT32);
  uint32_t narrow = 0;
  size = sizeof narrow;
  EXPECT_EQ(p.GCGetInfo(TL_INFO_GENTL_VER_MAJOR, &type, &narrow, &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(Text([&](char* b, size_t* s) { return p.GCGetInfo(TL_INFO_ID, nullptr, b, s); }), "MockSystem");
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

TEST_F(MockGenTL, VariantsExportWhatTheirVersionAllows) {
  struct Case {
    const char* file;
    uint32_t major, minor;
    std::vector<std::string> missing;
  };
  const std::vector<std::string> optional = {"GCGetNumPortURLs", "GCGetPortURLInfo", "GCReadPortStacked",
                                             "GCWritePortStacked", "DSGetBufferChunkData", "IFGetParentTL",
                                             "DevGetParentIF", "DSGetParentDev", "DSGetNumBufferParts",
                                             "DSGetBufferPartInfo"};
  const std::vector<Case> cases = {{"mockgentl.cti", 1, 5, {}},
                                   {"mockgentl_v10.cti", 1, 0, optional},
                                   {"mockgentl_v14_noparent.cti", 1, 4, {"DSGetParentDev"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Producer v(c.file);
    ASSERT_EQ(v.GCInitLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(v.Info<uint32_t>(v.GCGetInfo, TL_INFO_GENTL_VER_MAJOR), c.major);
    EXPECT_EQ(v.Info<uint32_t>(v.GCGetInfo, TL_INFO_GENTL_VER_MINOR), c.minor);
    ASSERT_EQ(v.GCCloseLib(), GC_ERR_SUCCESS);
#define REQUIRED_PRESENT(name, params) EXPECT_NE(v.module->symbol(#name), nullptr) << #name;
    GENTL_REQUIRED_FUNCTIONS(REQUIRED_PRESENT)
#undef REQUIRED_PRESENT
    for (const auto& name : optional) {
      const bool gone = std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end();
      EXPECT_EQ(v.module->symbol(name.c_str()) == nullptr, gone) << name;
    }
  }
}

TEST_F(MockGenTL, CameraDescriptionUrlAndSha1MatchTheRegisters) {
  OpenTree t(p);
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(p.DevGetPort(t.dev, &port), GC_ERR_SUCCESS);
  uint32_t urls = 0;
  ASSERT_EQ(p.GCGetNumPortURLs(port, &urls), GC_ERR_SUCCESS);
  ASSERT_EQ(urls, 1u);
  const std::string url = Text([&](char* b, size_t* s) { return p.GCGetPortURLInfo(port, 0, URL_INFO_URL, nullptr, b, s); });
  uint64_t fileSize = 0;
  size_t size = sizeof fileSize;
  ASSERT_EQ(p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, nullptr, &fileSize, &size), GC_ERR_SUCCESS);
  std::ostringstream expected;
  expected << "local:///Mock.xml;10000;" << std::hex << fileSize;
  EXPECT_EQ(url, expected.str());

  std::vector<uint8_t> xml(fileSize);
  size = xml.size();
  ASSERT_EQ(p.GCReadPort(port, 0x10000, xml.data(), &size), GC_ERR_SUCCESS);
  size_t expectedSize = 0;
  p.mock.MockTL_GetCameraXML(0, nullptr, &expectedSize);
  std::string camera(expectedSize, '\0');
  p.mock.MockTL_GetCameraXML(0, camera.data(), &expectedSize);
  EXPECT_EQ(std::string(xml.begin(), xml.end()), camera);
  for (const char* feature : {"\"Width\"", "\"DeviceReset\"", "\"FileAccessBuffer\"", "\"ChunkPixelFormat\""})
    EXPECT_NE(camera.find(feature), std::string::npos) << feature;
  EXPECT_EQ(camera.find("GevGVCPCMDLength"), std::string::npos);

  std::vector<uint8_t> sha1(20);
  size = sha1.size();
  INFO_DATATYPE type = 0;
  ASSERT_EQ(p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SHA1_HASH, &type, sha1.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
  EXPECT_EQ(sha1, Sha1(xml.data(), xml.size()));

  // A zipped description replaces it: a zip archive, hashed as stored.
  ASSERT_EQ(p.mock.MockTL_SetPortXML("Device", "Zipped.xml", camera.data(), camera.size(), 0x20000, 1), 0);
  EXPECT_EQ(Text([&](char* b, size_t* s) { return p.GCGetPortURLInfo(port, 0, URL_INFO_FILENAME, nullptr, b, s); }),
            "Zipped.xml.zip");
  size = sizeof fileSize;
  ASSERT_EQ(p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, nullptr, &fileSize, &size), GC_ERR_SUCCESS);
  std::vector<uint8_t> zip(fileSize);
  size = zip.size();
  ASSERT_EQ(p.GCReadPort(port, 0x20000, zip.data(), &size), GC_ERR_SUCCESS);
  ASSERT_GE(zip.size(), 4u);
  EXPECT_EQ(std::memcmp(zip.data(), "PK\x03\x04", 4), 0);
  EXPECT_LT(zip.size(), camera.size());
  size = sha1.size();
  ASSERT_EQ(p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SHA1_HASH, &type, sha1.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(sha1, Sha1(zip.data(), zip.size()));
}

// A stacked entry without a buffer is refused with GC_ERR_INVALID_PARAMETER,
// whatever its size, as the system producer refuses it: the entries before
// it are done, the count says how many, and nothing is copied through it.
TEST_F(MockGenTL, AStackedEntryWithoutABufferIsRefused) {
  OpenTree t(p);
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(p.DevGetPort(t.dev, &port), GC_ERR_SUCCESS);
  const uint64_t address = mocktl::kFileAccessBufferAddress;
  for (const bool write : {false, true}) {
    for (const size_t size : {size_t{4}, size_t{0}}) {
      SCOPED_TRACE(std::string(write ? "write" : "read") + ", size " + std::to_string(size));
      const uint32_t kept = 0x11223344, sent = 0xA5A5A5A5;
      ASSERT_EQ(p.mock.MockTL_WritePortMemory("Device", address, &kept, 4), GC_ERR_SUCCESS);
      ASSERT_EQ(p.mock.MockTL_WritePortMemory("Device", address + 8, &kept, 4), GC_ERR_SUCCESS);
      uint32_t first = sent, last = sent;
      PORT_REGISTER_STACK_ENTRY entries[3] = {{address, &first, 4}, {address + 4, nullptr, size}, {address + 8, &last, 4}};
      size_t count = 3;
      const GC_ERROR r = (write ? p.GCWritePortStacked : p.GCReadPortStacked)(port, entries, &count);
      EXPECT_EQ(r, GC_ERR_INVALID_PARAMETER);
      GC_ERROR code = 0;
      EXPECT_NE(p.LastError(code).find("entry 1"), std::string::npos);
      EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER);
      EXPECT_EQ(count, 1u);
      uint32_t memory[3] = {};
      ASSERT_EQ(p.mock.MockTL_ReadPortMemory("Device", address, memory, sizeof memory), GC_ERR_SUCCESS);
      EXPECT_EQ(memory[0], write ? sent : kept);  // the first entry is done
      EXPECT_EQ(first, write ? sent : kept);
      EXPECT_EQ(memory[2], kept);  // the last is not
      EXPECT_EQ(last, sent);
    }
  }
  EXPECT_EQ(p.mock.MockTL_ReadPortMemory("Device", address, nullptr, 4), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.mock.MockTL_WritePortMemory("Device", address, nullptr, 4), GC_ERR_INVALID_PARAMETER);
}

TEST_F(MockGenTL, ResetDeviceVanishesAndComesBackWithItsSerial) {
  p.mock.MockTL_SetResetDuration(150);
  OpenTree t(p);
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(p.DevGetPort(t.dev, &port), GC_ERR_SUCCESS);
  const uint32_t one = 1;
  size_t size = sizeof one;
  ASSERT_EQ(p.GCWritePort(port, mocktl::kDeviceResetAddress, &one, &size), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DevClose(t.dev), GC_ERR_SUCCESS);
  bool8_t changed = 0;
  uint32_t n = 99;
  ASSERT_EQ(p.IFUpdateDeviceList(t.itf, &changed, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFGetNumDevices(t.itf, &n), GC_ERR_SUCCESS);
  EXPECT_TRUE(changed);
  EXPECT_EQ(n, 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (n == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(p.IFUpdateDeviceList(t.itf, &changed, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFGetNumDevices(t.itf, &n), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(n, 1u);
  EXPECT_TRUE(changed);
  const std::string id = Text([&](char* b, size_t* s) { return p.IFGetDeviceID(t.itf, 0, b, s); });
  EXPECT_EQ(Text([&](char* b, size_t* s) {
              return p.IFGetDeviceInfo(t.itf, id.c_str(), DEVICE_INFO_SERIAL_NUMBER, nullptr, b, s);
            }),
            "SN0001");
}

TEST_F(MockGenTL, InterfacesAppearAndVanishAtTheNextUpdate) {
  p.mock.MockTL_ClearTree();
  ASSERT_EQ(p.mock.MockTL_AddInterface("A", "Interface A", "U3V"), 0);
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  TL_HANDLE tl = nullptr;
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  auto list = [&] {
    bool8_t changed = 0;
    EXPECT_EQ(p.TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
    uint32_t n = 0;
    EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
    std::string ids = changed ? "changed:" : "same:";
    for (uint32_t i = 0; i < n; ++i) ids += Text([&](char* b, size_t* s) { return p.TLGetInterfaceID(tl, i, b, s); }) + ",";
    return ids;
  };
  EXPECT_EQ(list(), "changed:A,");
  ASSERT_EQ(p.mock.MockTL_AddInterface("B", nullptr, nullptr), 0);
  uint32_t n = 0;
  ASSERT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 1u);  // not before the update
  EXPECT_EQ(list(), "changed:A,B,");
  EXPECT_EQ(list(), "same:A,B,");
  ASSERT_EQ(p.mock.MockTL_RemoveInterface("A"), 0);
  EXPECT_EQ(list(), "changed:B,");
  EXPECT_EQ(Text([&](char* b, size_t* s) { return p.TLGetInterfaceInfo(tl, "B", INTERFACE_INFO_DISPLAYNAME, nullptr, b, s); }),
            "B");
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}

// A count overridden is what the count function answers, whatever the tree holds; the
// list's IDs past the tree are made up from their index, and past the count none.
TEST_F(MockGenTL, AnAnnouncedCountIsAnsweredWithIdsMadeUpPastTheTree) {
  OpenTree t(p);
  const uint32_t announced = 0xFFFFFFFF;
  p.mock.MockTL_OverrideInfo("TLGetNumInterfaces", 0, INFO_DATATYPE_UINT32, &announced, sizeof announced);
  uint32_t n = 0;
  ASSERT_EQ(p.TLGetNumInterfaces(t.tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, announced);
  EXPECT_EQ(Text([&](char* b, size_t* s) { return p.TLGetInterfaceID(t.tl, 0, b, s); }), "Interface0");
  EXPECT_EQ(Text([&](char* b, size_t* s) { return p.TLGetInterfaceID(t.tl, 0xFFFFFFFE, b, s); }),
            "Announced4294967294");
  const uint32_t three = 3;
  p.mock.MockTL_OverrideInfo("DevGetNumDataStreams", 0, INFO_DATATYPE_UINT32, &three, sizeof three);
  ASSERT_EQ(p.DevGetNumDataStreams(t.dev, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(Text([&](char* b, size_t* s) { return p.DevGetDataStreamID(t.dev, 2, b, s); }), "Announced2");
  size_t size = 0;
  EXPECT_EQ(p.DevGetDataStreamID(t.dev, 3, nullptr, &size), GC_ERR_INVALID_INDEX);
  p.mock.MockTL_ClearInfoOverrides();
  ASSERT_EQ(p.TLGetNumInterfaces(t.tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 1u);
}

TEST_F(MockGenTL, ChunkModeAppendsUsbLayoutChunks) {
  p.mock.MockTL_SetStreamFormat(16, 8, 0x01080001);
  p.mock.MockTL_SetChunkMode(1);
  OpenTree t(p);
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(t.dev, "Stream0", &ds), GC_ERR_SUCCESS);
  size_t payload = 0;
  size_t size = sizeof payload;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, nullptr, &payload, &size), GC_ERR_SUCCESS);
  ASSERT_EQ(payload, 16u * 8u + 8u + 3u * 12u);
  BUFFER_HANDLE b = nullptr;
  ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, payload, nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
  EVENT_NEW_BUFFER_DATA data{};
  size = sizeof data;
  ASSERT_EQ(p.EventGetData(ev, &data, &size, 5000), GC_ERR_SUCCESS);
  EXPECT_TRUE(BufferInfo<uint8_t>(p, ds, b, BUFFER_INFO_CONTAINS_CHUNKDATA));
  EXPECT_EQ(BufferInfo<size_t>(p, ds, b, BUFFER_INFO_PAYLOADTYPE), static_cast<size_t>(PAYLOAD_TYPE_CHUNK_DATA));
  size_t count = 0;
  ASSERT_EQ(p.DSGetBufferChunkData(ds, b, nullptr, &count), GC_ERR_SUCCESS);
  ASSERT_EQ(count, 4u);
  std::vector<SINGLE_CHUNK_DATA> chunks(count);
  ASSERT_EQ(p.DSGetBufferChunkData(ds, b, chunks.data(), &count), GC_ERR_SUCCESS);
  auto* base = BufferInfo<uint8_t*>(p, ds, b, BUFFER_INFO_BASE);
  const uint32_t values[] = {16, 8, 0x01080001};
  for (int k = 0; k < 3; ++k) {
    const auto& c = chunks[k + 1];
    EXPECT_EQ(c.ChunkID, mocktl::kChunkIdWidth + k);
    uint32_t v = 0, id = 0, len = 0;
    std::memcpy(&v, base + c.ChunkOffset, 4);
    std::memcpy(&id, base + c.ChunkOffset + 4, 4);
    std::memcpy(&len, base + c.ChunkOffset + 8, 4);
    EXPECT_EQ(v, values[k]);
    EXPECT_EQ(id, c.ChunkID);
    EXPECT_EQ(len, 4u);
  }
  // Nothing more than asked for.
  size = sizeof data;
  EXPECT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  EXPECT_EQ(p.EventGetData(ev, &data, &size, 50), GC_ERR_TIMEOUT);
}

TEST_F(MockGenTL, MultiPartAndIncompleteBuffers) {
  p.mock.MockTL_SetStreamFormat(8, 4, 0x01080001);
  p.mock.MockTL_SetMultiPart(2);
  p.mock.MockTL_SetIncompleteEvery(2);
  OpenTree t(p);
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(t.dev, "Stream0", &ds), GC_ERR_SUCCESS);
  std::vector<BUFFER_HANDLE> buffers(2);
  for (auto& b : buffers) {
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 64, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  }
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
  for (uint64_t frame = 1; frame <= 2; ++frame) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    ASSERT_EQ(p.EventGetData(ev, &data, &size, 5000), GC_ERR_SUCCESS);
    EXPECT_EQ(BufferInfo<size_t>(p, ds, data.BufferHandle, BUFFER_INFO_PAYLOADTYPE),
              static_cast<size_t>(PAYLOAD_TYPE_MULTI_PART));
    EXPECT_EQ(BufferInfo<uint8_t>(p, ds, data.BufferHandle, BUFFER_INFO_IS_INCOMPLETE), frame == 2 ? 1 : 0);
    uint32_t parts = 0;
    ASSERT_EQ(p.DSGetNumBufferParts(ds, data.BufferHandle, &parts), GC_ERR_SUCCESS);
    ASSERT_EQ(parts, 2u);
    auto* base = BufferInfo<uint8_t*>(p, ds, data.BufferHandle, BUFFER_INFO_BASE);
    uint8_t* second = nullptr;
    size_t ptrSize = sizeof second;
    ASSERT_EQ(p.DSGetBufferPartInfo(ds, data.BufferHandle, 1, BUFFER_PART_INFO_BASE, nullptr, &second, &ptrSize),
              GC_ERR_SUCCESS);
    EXPECT_EQ(second, base + 32);
    // Each part carries the pattern, the second one a frame further on.
    EXPECT_EQ(second[8 + 3], static_cast<uint8_t>(3 + 1 + frame + 1));
    EXPECT_EQ(base[8 + 3], static_cast<uint8_t>(3 + 1 + frame));
  }
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A buffer filled and not yet taken is still the stream's, as on the system
// producer: queueing it again is refused with GC_ERR_ACCESS_DENIED, revoking
// it with GC_ERR_BUSY, and ACQ_QUEUE_UNQUEUED_TO_INPUT leaves it; once taken
// it queues once. Flushed to the output unfilled, it reports no frame.
// A held stop waits until its stream closes, with its device here, and
// reports the abort; a hold lifted lets a held stop go on as a stop.
TEST_F(MockGenTL, AHeldStopWaitsForItsStreamsCloseOrTheHoldsEnd) {
  OpenTree t(p);
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(t.dev, "Stream0", &ds), GC_ERR_SUCCESS);
  BUFFER_HANDLE b = nullptr;
  ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 64, nullptr, &b), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  for (const bool lifted : {true, false}) {
    SCOPED_TRACE(lifted ? "the hold lifted" : "the device closed");
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    p.mock.MockTL_HoldStops(1);
    auto stop = std::async(std::launch::async, [&] { return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT); });
    EXPECT_EQ(stop.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "the stop was not held";
    if (lifted) {
      p.mock.MockTL_HoldStops(0);
    } else {
      EXPECT_EQ(p.DevClose(t.dev), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(stop.get(), lifted ? GC_ERR_SUCCESS : GC_ERR_ABORT);
  }
}

TEST_F(MockGenTL, AFilledBufferNotYetTakenIsStillTheStreams) {
  p.mock.MockTL_SetStreamFormat(8, 4, 0x01080001);
  OpenTree t(p);
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(t.dev, "Stream0", &ds), GC_ERR_SUCCESS);
  BUFFER_HANDLE filled = nullptr, idle = nullptr;
  ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 32, nullptr, &filled), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 32, nullptr, &idle), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSQueueBuffer(ds, filled), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSQueueBuffer(ds, filled), GC_ERR_ACCESS_DENIED);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
  size_t waiting = 0;
  for (int i = 0; i < 500 && waiting == 0; ++i) {
    size_t size = sizeof waiting;
    ASSERT_EQ(p.EventGetInfo(ev, EVENT_NUM_IN_QUEUE, nullptr, &waiting, &size), GC_ERR_SUCCESS);
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(waiting, 1u);
  EXPECT_EQ(p.DSQueueBuffer(ds, filled), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(p.DSRevokeBuffer(ds, filled, nullptr, nullptr), GC_ERR_BUSY);
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
  EXPECT_EQ(BufferInfo<uint8_t>(p, ds, idle, BUFFER_INFO_IS_QUEUED), 1);
  EVENT_NEW_BUFFER_DATA data{};
  size_t size = sizeof data;
  ASSERT_EQ(p.EventGetData(ev, &data, &size, 5000), GC_ERR_SUCCESS);
  ASSERT_EQ(data.BufferHandle, filled);
  EXPECT_EQ(BufferInfo<uint64_t>(p, ds, filled, BUFFER_INFO_FRAMEID), 1u);
  EXPECT_EQ(p.EventGetData(ev, &data, &size, 50), GC_ERR_TIMEOUT);  // one event for the one fill
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSQueueBuffer(ds, filled), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSQueueBuffer(ds, filled), GC_ERR_ACCESS_DENIED);
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    size = sizeof data;
    ASSERT_EQ(p.EventGetData(ev, &data, &size, 1000), GC_ERR_SUCCESS) << i;
    EXPECT_EQ(BufferInfo<uint8_t>(p, ds, data.BufferHandle, BUFFER_INFO_NEW_DATA), 0) << i;
    EXPECT_EQ(BufferInfo<uint64_t>(p, ds, data.BufferHandle, BUFFER_INFO_FRAMEID), 0u) << i;
    EXPECT_EQ(BufferInfo<uint64_t>(p, ds, data.BufferHandle, BUFFER_INFO_TIMESTAMP), 0u) << i;
  }
}

TEST_F(MockGenTL, PostedEventsReachTheirRegisteredType) {
  OpenTree t(p);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(t.dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_SUCCESS);
  EVENT_HANDLE twice = nullptr;
  EXPECT_EQ(p.GCRegisterEvent(t.dev, EVENT_REMOTE_DEVICE, &twice), GC_ERR_RESOURCE_IN_USE);
  const uint8_t payload[] = {1, 2, 3};
  EXPECT_EQ(p.mock.MockTL_PostEvent(EVENT_REMOTE_DEVICE, 0x9001, payload, sizeof payload), 1);
  EXPECT_EQ(p.mock.MockTL_PostEvent(EVENT_MODULE, 1, nullptr, 0), 0);
  uint8_t data[64];
  size_t size = sizeof data;
  ASSERT_EQ(p.EventGetData(ev, data, &size, 1000), GC_ERR_SUCCESS);
  ASSERT_EQ(size, 11u);
  uint64_t id = 0;
  size_t idSize = sizeof id;
  ASSERT_EQ(p.EventGetDataInfo(ev, data, size, EVENT_DATA_ID, nullptr, &id, &idSize), GC_ERR_SUCCESS);
  EXPECT_EQ(id, 0x9001u);
  uint8_t value[8];
  size_t valueSize = sizeof value;
  ASSERT_EQ(p.EventGetDataInfo(ev, data, size, EVENT_DATA_VALUE, nullptr, value, &valueSize), GC_ERR_SUCCESS);
  ASSERT_EQ(valueSize, 3u);
  EXPECT_EQ(std::memcmp(value, payload, 3), 0);
  ASSERT_EQ(p.GCUnregisterEvent(t.dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
  EXPECT_EQ(p.EventGetData(ev, data, &size, 0), GC_ERR_INVALID_HANDLE);
}

// An event that carries no bytes is delivered as such (nothing is copied from
// its empty data, which has no address).
TEST_F(MockGenTL, AnEventWithoutDataIsDeliveredWithNoBytes) {
  OpenTree t(p);
  EVENT_HANDLE ev = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(t.dev, EVENT_REMOTE_DEVICE, &ev), GC_ERR_SUCCESS);
  EXPECT_EQ(p.mock.MockTL_PostRawEvent(EVENT_REMOTE_DEVICE, nullptr, 0), 1);
  uint8_t data[8] = {7};
  size_t size = sizeof data;
  ASSERT_EQ(p.EventGetData(ev, data, &size, 1000), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data[0], 7);
}

// A process may end while a consumer's thread still waits in the producer:
// the end of the module wakes the wait, and the calls that thread makes next
// (here the unregistration a woken consumer makes) are turned away, not run
// on a state that is gone.
TEST(MockGenTLDeathTest, TheProcessEndsCleanlyUnderAWaitWithoutEnd) {
  EXPECT_EXIT(
      {
        // Loaded a second time and never unloaded: its state ends with the process.
        static Producer* const producer = new Producer("mockgentl.cti");
        Producer& p = *producer;
        OpenTree t(p);
        EVENT_HANDLE ev = nullptr;
        if (p.GCRegisterEvent(t.dev, EVENT_REMOTE_DEVICE, &ev) != GC_ERR_SUCCESS) std::_Exit(2);
        std::thread([&p, ev, dev = t.dev] {
          for (;;) {
            uint8_t data[64];
            size_t size = sizeof data;
            p.EventGetData(ev, data, &size, GENTL_INFINITE);
            p.GCUnregisterEvent(dev, EVENT_REMOTE_DEVICE);
          }
        }).detach();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (p.CallLog().empty() || p.CallLog().back() != "EventGetData 18446744073709551615") {
          if (std::chrono::steady_clock::now() > until) std::_Exit(3);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// A consumer that closes parents first, or calls with a handle it closed, is
// caught in the misuse log; one that closes children first leaves it empty.
TEST_F(MockGenTL, MisuseLogShowsClosedHandlesAndParentsClosedFirst) {
  auto& p = Mock();
  {
    OpenTree t(p);
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(p.DevOpenDataStream(t.dev, "Stream0", &ds), GC_ERR_SUCCESS);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 64, nullptr, &b), GC_ERR_SUCCESS);
    EVENT_HANDLE ev = nullptr;
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSRevokeBuffer(ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevClose(t.dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFClose(t.itf), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLClose(t.tl), GC_ERR_SUCCESS);
  }
  EXPECT_EQ(p.MisuseLog(), std::vector<std::string>{});

  p.mock.MockTL_Reset();
  {
    OpenTree t(p);
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(p.DevOpenDataStream(t.dev, "Stream0", &ds), GC_ERR_SUCCESS);
    BUFFER_HANDLE b = nullptr;
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 64, nullptr, &b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevClose(t.dev), GC_ERR_SUCCESS);
    size_t size = 0;
    INFO_DATATYPE type = 0;
    EXPECT_NE(p.DSGetBufferInfo(ds, b, BUFFER_INFO_SIZE, &type, &size, &size), GC_ERR_SUCCESS);
    EXPECT_NE(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
    EXPECT_NE(p.IFClose(t.itf), GC_ERR_SUCCESS);
  }
  // The modules GCCloseLib finds open come in no fixed order.
  auto misuse = p.MisuseLog();
  std::sort(misuse.begin(), misuse.end());
  EXPECT_EQ(misuse, (std::vector<std::string>{
                        "DSGetBufferInfo on a closed data stream", "DSQueueBuffer on a closed data stream",
                        "DevClose with an open data stream", "GCCloseLib after GCCloseLib",
                        "GCCloseLib with an open interface", "GCCloseLib with an open system",
                        "IFClose after GCCloseLib"}));
}

// Opening and closing without end keeps a bounded record of closed handles,
// and a handle closed last is still caught.
TEST_F(MockGenTL, AHandleClosedLastIsCaughtAfterThousandsOfCloses) {
  OpenTree t(p);
  ASSERT_EQ(p.DevClose(t.dev), GC_ERR_SUCCESS);
  const std::string devId = Text([&](char* b, size_t* s) { return p.IFGetDeviceID(t.itf, 0, b, s); });
  DEV_HANDLE dev = nullptr;
  for (int cycle = 0; cycle < 2000; ++cycle) {
    ASSERT_EQ(p.IFOpenDevice(t.itf, devId.c_str(), DEVICE_ACCESS_EXCLUSIVE, &dev), GC_ERR_SUCCESS) << cycle;
    ASSERT_EQ(p.DevClose(dev), GC_ERR_SUCCESS) << cycle;
  }
  p.mock.MockTL_ClearCallLog();
  PORT_HANDLE port = nullptr;
  EXPECT_EQ(p.DevGetPort(dev, &port), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.MisuseLog(), std::vector<std::string>{"DevGetPort on a closed device"});
}

}  // namespace
