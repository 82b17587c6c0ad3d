// The producer through its exported GenTL functions, bound by name as a
// consumer binds them.

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "producer_loader.h"

namespace gentl_test {
namespace {

void* H(uint64_t value) { return reinterpret_cast<void*>(value); }

class GentlExports : public ::testing::Test {
 protected:
  Producer p;
  void Init() { ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS); }
  // Runs f on a thread of its own and waits for it, bounded.
  template <typename F>
  auto OnOtherThread(F f) {
    auto task = std::async(std::launch::async, f);
    if (task.wait_for(std::chrono::seconds(10)) != std::future_status::ready) ADD_FAILURE() << "thread hangs";
    return task.get();
  }
};

TEST_F(GentlExports, ExactlyTheGenTLFunctionsAreExported) {
#define PRESENT(name, ...) EXPECT_NE(p.name, nullptr) << #name;
#define PRESENT_OPTIONAL(name, group, ...) EXPECT_NE(p.name, nullptr) << #name;
  GENTL_REQUIRED_FUNCTIONS(PRESENT)
  GENTL_OPTIONAL_FUNCTIONS(PRESENT_OPTIONAL)
#undef PRESENT
#undef PRESENT_OPTIONAL
  // Nothing of the inside is reachable by name.
  EXPECT_EQ(p.module->symbol("_ZN9VRN_GenTL12CloseLibraryEv"), nullptr);
}

TEST_F(GentlExports, LibraryStateChecks) {
  INFO_DATATYPE type = 0;
  size_t size = 0;
  EXPECT_EQ(p.GCGetInfo(TL_INFO_ID, &type, nullptr, &size), GC_ERR_NOT_INITIALIZED);
  GC_ERROR code = 0;
  EXPECT_EQ(p.GCGetLastError(&code, nullptr, &size), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
  Init();
  // The refusals before the init left no last error.
  EXPECT_EQ(p.LastError(), std::make_pair(GC_ERROR{0}, std::string("No Error")));
  EXPECT_EQ(p.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.LastError().second, "GenTL::GCInitLib: Lib initialized already!");
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
  Init();  // the library can be initialised again
}

TEST_F(GentlExports, FirstChecksRunBeforeTheLibraryCheck) {
  struct Case {
    const char* what;
    std::function<GC_ERROR()> call;
    GC_ERROR code;
    const char* text;  // null: no text expected
  };
  char id[8];
  size_t size = sizeof id;
  std::vector<Case> cases = {
      {"IFGetNumDevices", [&] { return p.IFGetNumDevices(nullptr, nullptr); }, GC_ERR_INVALID_PARAMETER,
       "GenTL::IFGetNumDevices: piNumDevices is NULL!"},
      {"DevGetNumDataStreams", [&] { return p.DevGetNumDataStreams(H(5), nullptr); }, GC_ERR_INVALID_PARAMETER,
       "GenTL::DevGetNumDataStreams: piNumDataStreams is NULL!"},
      {"DSQueueBuffer", [&] { return p.DSQueueBuffer(nullptr, nullptr); }, GC_ERR_INVALID_HANDLE,
       "GenTL::DSQueueBuffer: hBuffer is NULL!"},
      {"DSRevokeBuffer", [&] { return p.DSRevokeBuffer(H(1), H(77), nullptr, nullptr); }, GC_ERR_INVALID_HANDLE,
       "GenTL::DSRevokeBuffer: hBuffer is invalid!"},
      {"DSGetBufferInfo", [&] { return p.DSGetBufferInfo(H(1), nullptr, 0, nullptr, nullptr, nullptr); },
       GC_ERR_INVALID_HANDLE, "GenTL::DSGetBufferInfo: hBuffer is NULL!"},
      {"DSAllocAndAnnounceBuffer", [&] { return p.DSAllocAndAnnounceBuffer(H(1), 0, nullptr, nullptr); },
       GC_ERR_INVALID_PARAMETER, "GenTL::DSAllocAndAnnounceBuffer: iBufferSize is 0!"},
      {"TLOpenInterface", [&] { return p.TLOpenInterface(H(1), "x", nullptr); }, GC_ERR_INVALID_PARAMETER,
       "GenTL::TLOpenInterface: phIface is NULL!"},
      {"TLGetInterfaceID", [&] { return p.TLGetInterfaceID(H(1), 0, id, &size); }, GC_ERR_NOT_INITIALIZED, nullptr},
      {"TLOpen", [&] { return p.TLOpen(nullptr); }, GC_ERR_NOT_INITIALIZED, nullptr},
  };
  for (auto& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
  Init();
  for (auto& c : cases) {
    if (!c.text) continue;
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_EQ(p.LastError(), std::make_pair(c.code, std::string(c.text))) << c.what;
  }
  EXPECT_EQ(p.TLOpen(nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError().second, "GenTL::TLOpen: phTL is NULL!");
}

TEST_F(GentlExports, HandlesAndKinds) {
  Init();
  TL_HANDLE tl = nullptr;
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  EXPECT_EQ(tl, H(1));
  EXPECT_EQ(p.DSStartAcquisition(tl, 0, 0), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.LastError().second, "Module handle is invalid!");
  EXPECT_EQ(p.DSStartAcquisition(nullptr, 0, 0), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.LastError().second, "Module handle is NULL!");
  EXPECT_EQ(p.DSStartAcquisition(H(99), 0, 0), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.LastError().second, "Module handle is invalid!");
  // The parent-handle pattern does not check kinds: the system has no parent.
  TL_HANDLE parent = H(42);
  EXPECT_EQ(p.DSGetParentDev(tl, &parent), GC_ERR_SUCCESS);
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(p.DevGetPort(tl, &parent), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.LastError().second, "GenTL::DevGetPort: hDevice is invalid!");
  EXPECT_EQ(p.DSGetNumBufferParts(tl, nullptr, nullptr), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(p.LastError().second, "GenTL::DSGetNumBufferParts: Not implemented!");
  EXPECT_EQ(p.DSGetBufferPartInfo(nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.LastError().second, "GenTL::DSGetBufferPartInfo: hDataStream is NULL!");
  // A closed module's handle leads nowhere; reopening gives a new one.
  ASSERT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLClose(tl), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.LastError().second, "Module handle is invalid!");
  TL_HANDLE again = nullptr;
  ASSERT_EQ(p.TLOpen(&again), GC_ERR_SUCCESS);
  EXPECT_EQ(again, H(2));
  // GCCloseLib closes the open system.
  ASSERT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  Init();
  EXPECT_EQ(p.TLClose(again), GC_ERR_INVALID_HANDLE);
}

TEST_F(GentlExports, LastErrorIsPerThread) {
  Init();
  auto fresh = OnOtherThread([&] {
    GC_ERROR code = 5;
    size_t size = 0;
    EXPECT_EQ(p.GCGetLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 9u);
    return std::make_pair(code, p.LastError().second);
  });
  EXPECT_EQ(fresh, std::make_pair(GC_ERROR{0}, std::string("No Error")));
  ASSERT_EQ(p.TLClose(nullptr), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.LastError(), std::make_pair(GC_ERROR{GC_ERR_INVALID_HANDLE}, std::string("Module handle is NULL!")));
  EXPECT_EQ(OnOtherThread([&] { return p.LastError(); }), std::make_pair(GC_ERROR{0}, std::string("No Error")));

  // Too small: -1016, the code still delivered, and the error stays.
  GC_ERROR code = 0;
  char text[8] = "unset";
  size_t size = 5;
  EXPECT_EQ(p.GCGetLastError(&code, text, &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(code, GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(text, "unset");
  EXPECT_EQ(p.GCGetLastError(nullptr, text, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError(), std::make_pair(GC_ERROR{GC_ERR_INVALID_HANDLE}, std::string("Module handle is NULL!")));

  // A thread that failed, then close and init: every thread reads no error.
  std::promise<void> failed, reinitialised;
  std::thread other([&] {
    EXPECT_EQ(p.TLClose(nullptr), GC_ERR_INVALID_HANDLE);
    failed.set_value();
    reinitialised.get_future().wait_for(std::chrono::seconds(10));
    EXPECT_EQ(p.LastError(), std::make_pair(GC_ERROR{0}, std::string("No Error")));
  });
  failed.get_future().wait_for(std::chrono::seconds(10));
  ASSERT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  Init();
  reinitialised.set_value();
  other.join();
  EXPECT_EQ(p.LastError(), std::make_pair(GC_ERROR{0}, std::string("No Error")));
}

TEST_F(GentlExports, ProducerInformation) {
  Init();
  INFO_DATATYPE type = -1;
  size_t size = 0;
  ASSERT_EQ(p.GCGetInfo(TL_INFO_MODEL, &type, nullptr, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, INFO_DATATYPE_STRING);
  EXPECT_EQ(size, 31u);
  char text[64] = {};
  size = sizeof text;
  ASSERT_EQ(p.GCGetInfo(TL_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(text, "TAVREN GenICam Producer (U3VK)");

  size = 7;
  EXPECT_EQ(p.GCGetInfo(TL_INFO_VERSION, &type, text, &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(p.LastError().second, "Buffer is too small! Required: 8, Provided: 7.");
  EXPECT_EQ(size, 7u);

  uint32_t minor = 0;
  size = sizeof minor;
  ASSERT_EQ(p.GCGetInfo(TL_INFO_GENTL_VER_MINOR, nullptr, &minor, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(minor, 5u);
  EXPECT_EQ(p.GCGetInfo(TL_INFO_MODEL, nullptr, text, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError().second, "Type pointer is NULL!");
  EXPECT_EQ(p.GCGetInfo(TL_INFO_MODEL, &type, text, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError().second, "Buffer size pointer is NULL!");

  for (auto [command, shown] : {std::pair<int32_t, const char*>{1000, "1000"}, {-1, "-1"}, {11, "11"}}) {
    type = 7;
    size = 9;
    EXPECT_EQ(p.GCGetInfo(command, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(p.LastError().second, std::string("Info command ") + shown + " is not implemented!");
    EXPECT_EQ(type, INFO_DATATYPE_UNKNOWN);
    EXPECT_EQ(size, 0u);
  }

  char name[4096] = {}, path[4096] = {};
  size = sizeof name;
  ASSERT_EQ(p.GCGetInfo(TL_INFO_NAME, &type, name, &size), GC_ERR_SUCCESS);
  size = sizeof path;
  ASSERT_EQ(p.GCGetInfo(TL_INFO_PATHNAME, &type, path, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(name, "tavren_u3vgentlk.cti");
  EXPECT_EQ(std::string(path), (p.folder / "tavren_u3vgentlk.cti").string());

  // TLGetInfo on the system answers the same table.
  TL_HANDLE tl = nullptr;
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  size = sizeof minor;
  minor = 0;
  ASSERT_EQ(p.TLGetInfo(tl, TL_INFO_GENTL_VER_MINOR, &type, &minor, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(minor, 5u);
  EXPECT_EQ(p.TLGetInfo(tl, TL_INFO_ID, nullptr, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError().second, "Invalid Parameter: piType is NULL!");
}

}  // namespace
}  // namespace gentl_test
