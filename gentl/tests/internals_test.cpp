// The producer's building blocks where a fault shows more simply than
// through the exports: register map, port URLs and stacked access, events,
// handles and the bounded string length.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capi/producer_state.h"
#include "internal_support.h"
#include "libutil/register_map.h"
#include "modules/event.h"
#include "modules/port.h"

namespace {

using namespace GenTL;
using namespace VRN_GenTL;
using namespace VRN_LibUtil;

using gentl_test::LastError;

// ---- register map ----

std::string ReadText(RegisterMap& map, uint64_t address, size_t length) {
  std::string bytes(length, '?');
  EXPECT_EQ(map.GetValues(address, bytes.data(), length), STATUS_SUCCESS);
  return bytes;
}

TEST(GentlRegisterMap, DeclarationsAndLookups) {
  RegisterMap map;
  struct Bad {
    uint64_t address;
    uint32_t access;
  };
  for (auto b : {Bad{2, 1}, Bad{4, 0}, Bad{4, 4}, Bad{~uint64_t{0}, 1}}) {
    EXPECT_EQ(map.AddRegister(b.address, b.access, 0, nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER);
  }
  uint32_t value = 0;
  EXPECT_EQ(map.Read(0, value), STATUS_NO_SUCH_DEVICE);  // nothing declared
  ASSERT_EQ(map.AddRegister(8, kAccessRead, 11, nullptr, nullptr, nullptr), STATUS_SUCCESS);
  ASSERT_EQ(map.AddRegister(16, kAccessWrite, 22, nullptr, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(map.Read(4, value), STATUS_NO_SUCH_DEVICE);   // inside the table, never declared
  EXPECT_EQ(map.Read(400, value), STATUS_NO_SUCH_DEVICE);  // beyond it
  EXPECT_EQ(map.Read(9, value), STATUS_NO_SUCH_DEVICE);   // no word address
  EXPECT_EQ(map.Read(16, value), STATUS_ACCESS_DENIED);
  EXPECT_EQ(map.GetValue(16, value), STATUS_SUCCESS);
  EXPECT_EQ(value, 22u);
  EXPECT_EQ(map.Write(8, 5), STATUS_ACCESS_DENIED);
  EXPECT_EQ(map.SetValue(8, 5), STATUS_SUCCESS);
  EXPECT_EQ(map.Read(8, value), STATUS_SUCCESS);
  EXPECT_EQ(value, 5u);
  // A second declaration replaces the first, access included.
  ASSERT_EQ(map.AddRegister(8, kAccessWrite, 7, nullptr, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(map.Read(8, value), STATUS_ACCESS_DENIED);
  EXPECT_EQ(map.Clear(), STATUS_SUCCESS);
  EXPECT_EQ(map.GetValue(16, value), STATUS_NO_SUCH_DEVICE);
}

TEST(GentlRegisterMap, Callbacks) {
  RegisterMap map;
  struct Context {
    NTSTATUS result = 0;
    uint32_t replace = 0;
    int calls = 0;
  } ctx;
  auto write = [](const uint64_t&, uint32_t& value, void* c) {
    auto* context = static_cast<Context*>(c);
    ++context->calls;
    if (context->result >= 0 && context->replace) value = context->replace;
    return context->result;
  };
  auto read = [](const uint64_t&, uint32_t& value, void* c) {
    auto* context = static_cast<Context*>(c);
    ++context->calls;
    value = 77;
    return context->result;
  };
  ASSERT_EQ(map.AddRegister(0, kAccessReadWrite, 1, write, nullptr, &ctx), STATUS_SUCCESS);
  ctx.result = STATUS_ACCESS_DENIED;
  EXPECT_EQ(map.Write(0, 9), STATUS_ACCESS_DENIED);
  uint32_t value = 0;
  EXPECT_EQ(map.GetValue(0, value), STATUS_SUCCESS);
  EXPECT_EQ(value, 1u);  // refused: stored value kept
  ctx.result = 0;
  ctx.replace = 42;
  EXPECT_EQ(map.Write(0, 9), STATUS_SUCCESS);
  EXPECT_EQ(map.GetValue(0, value), STATUS_SUCCESS);
  EXPECT_EQ(value, 42u);  // the callback's change is stored

  ASSERT_EQ(map.AddRegister(4, kAccessRead, 1, nullptr, read, &ctx), STATUS_SUCCESS);
  ctx.result = 0x40000000;  // a non-negative status passes through with the value
  value = 0;
  EXPECT_EQ(map.Read(4, value), 0x40000000);
  EXPECT_EQ(value, 77u);
  ctx.result = STATUS_NO_MEMORY;
  value = 3;
  EXPECT_EQ(map.Read(4, value), STATUS_NO_MEMORY);
  EXPECT_EQ(value, 3u);  // caller's value untouched

  // The alternate slot serves as write callback.
  ctx.result = 0;
  ctx.replace = 0;
  int before = ctx.calls;
  ASSERT_EQ(map.AddRegisterAlternate(8, kAccessReadWrite, 0, write, nullptr, &ctx), STATUS_SUCCESS);
  EXPECT_EQ(map.Write(8, 6), STATUS_SUCCESS);
  EXPECT_EQ(ctx.calls, before + 1);
}

TEST(GentlRegisterMap, StringsAndBlocks) {
  RegisterMap map;
  std::string long64(64, 'a');
  for (int i = 0; i < 64; ++i) long64[i] = char('A' + i % 26);
  ASSERT_EQ(map.AddStringRegister(0, kAccessRead, long64.c_str(), 64, nullptr, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(ReadText(map, 0, 64), long64.substr(0, 63) + std::string(1, '\0'));

  ASSERT_EQ(map.AddStringRegister(64, kAccessRead, "", 64, nullptr, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(ReadText(map, 64, 64), std::string(64, '\0'));

  // Five characters: two words written, the third keeps its bytes.
  ASSERT_EQ(map.AddStringRegister(128, kAccessRead, "ABCDEFGHIJK", 16, nullptr, nullptr, nullptr), STATUS_SUCCESS);
  ASSERT_EQ(map.SetString(128, "vwxyz"), STATUS_SUCCESS);
  EXPECT_EQ(ReadText(map, 128, 16), std::string("vwxyz\0\0\0IJK\0\0\0\0\0", 16));
  EXPECT_EQ(map.SetString(130, "x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(map.SetString(140, "too long for one word"), STATUS_NO_SUCH_DEVICE);

  EXPECT_EQ(map.AddStringRegister(200, kAccessRead, "x", 0, nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(map.AddStringRegister(200, kAccessRead, nullptr, 8, nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(map.AddBlockRegister(200, kAccessRead, nullptr, 6, nullptr, nullptr, nullptr), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(map.AddBlockRegister(200, kAccessRead, "01234567", 8, nullptr, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(ReadText(map, 200, 8), "01234567");

  // A block read stops at the first missing word; the words before it are done.
  char buffer[12] = {};
  EXPECT_EQ(map.ReadBlock(204, buffer, 12), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(std::string(buffer, 4), "4567");
}

// ---- ports ----

class TestPort : public Port {
 public:
  explicit TestPort(std::vector<std::string> list) : list_(std::move(list)) { initialised = true; }
  GC_ERROR Read(uint64_t address, void* pBuffer, size_t* piSize) override {
    if (GC_ERROR r = Port::Read(address, pBuffer, piSize); r < 0) return r;
    if (address == failAt) return Fail(GC_ERR_INVALID_ADDRESS, "no such address");
    std::memset(pBuffer, int(address), *piSize);
    return GC_ERR_SUCCESS;
  }
  bool IsReadable() override { return readable; }
  std::string GetPortID() override { return "id"; }
  std::string GetPortVendor() override { return "vendor"; }
  std::string GetPortModel() override { return "model"; }
  std::string GetPortTLType() override { return "U3V"; }
  std::string GetPortModule() override { return "TLDevice"; }
  std::string GetPortVersion() override { return "1"; }
  std::string GetPortName() override { return "TestPort"; }
  void UpdateUrlList() override { urls = list_; }

  uint64_t failAt = ~uint64_t{0};
  bool readable = true;

 private:
  std::vector<std::string> list_;
};

template <typename T>
GC_ERROR UrlValue(Port& port, int32_t command, T& value) {
  INFO_DATATYPE type = 0;
  size_t size = sizeof(T);
  return port.GetUrlInfo(0, command, &type, &value, &size);
}

std::string UrlText(Port& port, int32_t command) {
  INFO_DATATYPE type = 0;
  char text[256] = {};
  size_t size = sizeof text;
  return port.GetUrlInfo(0, command, &type, text, &size) == GC_ERR_SUCCESS ? text : "(failed)";
}

TEST(GentlPort, DefaultUrlParts) {
  TestPort local({"local:file.xml;10000;2A0"});
  uint64_t address = 0, size = 0;
  int32_t scheme = -1, major = 0, minor = 0;
  ASSERT_EQ(UrlValue(local, URL_INFO_FILE_REGISTER_ADDRESS, address), GC_ERR_SUCCESS);
  ASSERT_EQ(UrlValue(local, URL_INFO_FILE_SIZE, size), GC_ERR_SUCCESS);
  ASSERT_EQ(UrlValue(local, URL_INFO_SCHEME, scheme), GC_ERR_SUCCESS);
  ASSERT_EQ(UrlValue(local, URL_INFO_SCHEMA_VER_MAJOR, major), GC_ERR_SUCCESS);
  ASSERT_EQ(UrlValue(local, URL_INFO_SCHEMA_VER_MINOR, minor), GC_ERR_SUCCESS);
  EXPECT_EQ(address, 0x10000u);
  EXPECT_EQ(size, 0x2A0u);
  EXPECT_EQ(scheme, URL_SCHEME_LOCAL);
  EXPECT_EQ(UrlText(local, URL_INFO_FILENAME), "file.xml");
  EXPECT_EQ(UrlText(local, URL_INFO_URL), "local:file.xml;10000;2A0");
  EXPECT_EQ(std::make_pair(major, minor), std::make_pair(1, 0));

  TestPort upper({"LOCAL:x.xml;0x10;2A0?SchemaVersion=1.1.0"});
  ASSERT_EQ(UrlValue(upper, URL_INFO_SCHEME, scheme), GC_ERR_SUCCESS);
  EXPECT_EQ(scheme, URL_SCHEME_LOCAL);
  ASSERT_EQ(UrlValue(upper, URL_INFO_FILE_SIZE, size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 0x2A0u);
  ASSERT_EQ(UrlValue(upper, URL_INFO_FILE_REGISTER_ADDRESS, address), GC_ERR_SUCCESS);
  EXPECT_EQ(address, 0x10u);
  ASSERT_EQ(UrlValue(upper, URL_INFO_SCHEMA_VER_MAJOR, major), GC_ERR_SUCCESS);
  ASSERT_EQ(UrlValue(upper, URL_INFO_SCHEMA_VER_MINOR, minor), GC_ERR_SUCCESS);
  EXPECT_EQ(std::make_pair(major, minor), std::make_pair(1, 1));

  TestPort twoEquals({"local:a=b.xml;0;10?SchemaVersion=1.1.0"});
  ASSERT_EQ(UrlValue(twoEquals, URL_INFO_SCHEMA_VER_MINOR, minor), GC_ERR_SUCCESS);
  EXPECT_EQ(minor, 0);

  TestPort plainFile({"file:///x.xml;0;10"});
  EXPECT_EQ(UrlText(plainFile, URL_INFO_FILENAME), "x.xml");
  ASSERT_EQ(UrlValue(plainFile, URL_INFO_SCHEME, scheme), GC_ERR_SUCCESS);
  EXPECT_EQ(scheme, URL_SCHEME_FILE);
}

TEST(GentlPort, BadUrls) {
  struct Case {
    std::string url;
    int32_t command;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"file:///C:/x.xml;0;10", URL_INFO_FILENAME, ": Number of scheme and filename sections is not 2!"},
      {"local:x.xml;10", URL_INFO_FILENAME, ": Number of root sections is not 3!"},
      {"local:x.xml;10", URL_INFO_FILE_REGISTER_ADDRESS, ": File address not found!"},
      {"local:x.xml;10", URL_INFO_FILE_SIZE, ": File size not found!"},
      {"local:x.xml;zz;10", URL_INFO_FILE_REGISTER_ADDRESS,
       ": Invalid file address substring! Code: invalid stoull argument."},
      {"local:x.xml;0;1FFFFFFFFFFFFFFFF", URL_INFO_FILE_SIZE,
       ": Invalid file size substring! Code: stoull argument out of range."},
      {"local:x.xml;0;10?SchemaVersion=1", URL_INFO_SCHEMA_VER_MAJOR, ": Invalid schema version substring!"},
      {"local:x.xml;0;10?SchemaVersion=a.1", URL_INFO_SCHEMA_VER_MAJOR,
       ": Invalid schema version substring! Code: invalid stoi argument."},
      {"local:x.xml;0;10?SchemaVersion=1.2147483648", URL_INFO_SCHEMA_VER_MINOR,
       ": Invalid schema version substring! Code: stoi argument out of range."},
      {"x.xml;0;10", URL_INFO_SCHEME, ": Scheme not found!"},
      {"ftp:x.xml;0;10", URL_INFO_SCHEME, ": Invalid scheme substring!"},
  };
  for (auto& c : cases) {
    TestPort port({c.url});
    INFO_DATATYPE type = 0;
    char buffer[64];
    size_t size = sizeof buffer;
    EXPECT_EQ(port.GetUrlInfo(0, c.command, &type, buffer, &size), GC_ERR_NOT_AVAILABLE) << c.url;
    EXPECT_EQ(LastError().second, "Bad URL string " + c.url + c.reason);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(type, INFO_DATATYPE_UNKNOWN);  // the row's type
  }
  TestPort port({"local:x.xml;0;10"});
  INFO_DATATYPE type = 0;
  uint8_t digest[20];
  size_t size = sizeof digest;
  EXPECT_EQ(port.GetUrlInfo(0, URL_INFO_FILE_SHA1_HASH, &type, digest, &size), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(LastError().second, "URL SHA1 hash not available!");
  EXPECT_EQ(port.GetUrlInfo(1, URL_INFO_URL, &type, digest, &size), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(LastError().second, "URL index 1 is out of bounds! URL count: 1.");
  size = sizeof digest;
  EXPECT_EQ(port.GetUrlInfo(0, 11, &type, digest, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(std::make_pair(type, size), std::make_pair(INFO_DATATYPE{INFO_DATATYPE_UNKNOWN}, size_t{0}));
}

TEST(GentlPort, UrlListAndPortInfo) {
  TestPort port({"a;1;2", "bc;3;4"});
  char text[32];
  std::memset(text, '#', sizeof text);
  size_t size = 14;  // one byte too small: only the size, nothing written
  EXPECT_EQ(port.GetUrls(text, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(text[0], '#');
  size = sizeof text;
  ASSERT_EQ(port.GetUrls(text, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(std::string(text, 15), std::string("a;1;2\0bc;3;4\0\0", 15));
  TestPort empty({});
  size = sizeof text;
  ASSERT_EQ(empty.GetUrls(text, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 2u);

  port.readable = false;
  INFO_DATATYPE type = 0;
  bool8_t flag = 0;
  size = 1;
  ASSERT_EQ(port.GetPortInfo(PORT_INFO_ACCESS_READ, &type, &flag, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(flag, 1);  // a constant, not the port's readability
  ASSERT_EQ(port.GetPortInfo(PORT_INFO_ACCESS_NI, &type, &flag, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(flag, 1);  // no description
  EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
  size = 1;
  EXPECT_EQ(port.GetPortInfo(1000, &type, &flag, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(std::make_pair(type, size), std::make_pair(INFO_DATATYPE{INFO_DATATYPE_UNKNOWN}, size_t{0}));
}

TEST(GentlPort, StackedAccess) {
  TestPort port({});
  uint8_t a[4] = {}, b[4] = {}, c[4] = {};
  PORT_REGISTER_STACK_ENTRY entries[3] = {{0x10, a, 3}, {0x20, b, 4}, {0x30, c, 4}};
  port.failAt = 0x20;
  size_t count = 3;
  EXPECT_EQ(port.ReadStacked(entries, &count), GC_ERR_INVALID_ADDRESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(entries[0].Size, 3u);
  EXPECT_EQ(a[0], 0x10);
  EXPECT_EQ(c[0], 0);  // never reached

  count = 3;
  EXPECT_EQ(port.ReadStacked(nullptr, &count), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(port.ReadStacked(entries, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError().second, "Entries count pointer is NULL!");
  count = 0;
  EXPECT_EQ(port.ReadStacked(entries, &count), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError().second, "Entries count is 0!");
  port.readable = false;
  count = 2;
  EXPECT_EQ(port.ReadStacked(entries, &count), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(LastError().second, "Port read access denied!");
}

TEST(GentlPort, ConversionRules) {
  uint64_t value = 0;
  std::string reason;
  EXPECT_TRUE(ParseUnsigned64("  0x1f;", 16, value, reason));
  EXPECT_EQ(value, 0x1fu);
  EXPECT_TRUE(ParseUnsigned64("FFFFFFFFFFFFFFFF", 16, value, reason));
  EXPECT_EQ(value, ~uint64_t{0});
  EXPECT_FALSE(ParseUnsigned64("", 16, value, reason));
  EXPECT_EQ(reason, "invalid stoull argument");
  int32_t small = 0;
  EXPECT_TRUE(ParseSigned32("-2147483648", small, reason));
  EXPECT_EQ(small, INT32_MIN);
  EXPECT_FALSE(ParseSigned32("2147483648", small, reason));
  EXPECT_EQ(reason, "stoi argument out of range");
  EXPECT_EQ(SplitString(";;", ';').size(), 3u);
}

// ---- events ----

class TestEvent : public Event {
 public:
  TestEvent() : Event(EVENT_NEW_BUFFER, 16, 8) {}
  int getDataCalls = 0;

 protected:
  uint32_t GetNumInQueue() override { return 3; }
  uint64_t GetNumFired() override { return 9; }
  GC_ERROR DoGetData(void*, size_t*, uint64_t) override {
    ++getDataCalls;
    return GC_ERR_TIMEOUT;
  }
  GC_ERROR DoFlush() override { return GC_ERR_SUCCESS; }
  GC_ERROR DoKill() override { return GC_ERR_SUCCESS; }
  bool IsWaiting() override { return false; }
};

TEST(GentlEvent, KillsRejectOneGetDataEach) {
  TestEvent event;
  ASSERT_EQ(event.Kill(), GC_ERR_SUCCESS);
  ASSERT_EQ(event.Kill(), GC_ERR_SUCCESS);
  uint8_t data[16];
  size_t size = 15;
  EXPECT_EQ(event.GetData(data, &size, 0), GC_ERR_BUFFER_TOO_SMALL);  // before a kill is used
  EXPECT_EQ(LastError().second, "Buffer is too small! Required: 16, Provided: 15.");
  size = sizeof data;
  EXPECT_EQ(event.GetData(data, &size, 0), GC_ERR_ABORT);
  EXPECT_EQ(LastError().second, "Event was killed! Number of remaining GetData() rejects: 2.");
  EXPECT_EQ(event.GetData(nullptr, &size, 0), GC_ERR_ABORT);
  EXPECT_EQ(LastError().second, "Event was killed! Number of remaining GetData() rejects: 1.");
  EXPECT_EQ(event.getDataCalls, 0);
  EXPECT_EQ(event.GetData(data, &size, 0), GC_ERR_TIMEOUT);
  EXPECT_EQ(event.getDataCalls, 1);
  EXPECT_EQ(event.GetData(data, nullptr, 0), GC_ERR_INVALID_PARAMETER);
}

TEST(GentlEvent, Information) {
  TestEvent event;
  INFO_DATATYPE type = 0;
  uint64_t fired = 0;
  size_t size = 4;
  EXPECT_EQ(event.QueryInfo(EVENT_NUM_FIRED, &type, &fired, &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(LastError().second, "Buffer is too small! Required: 8, Provided: 4.");
  size = 8;
  ASSERT_EQ(event.QueryInfo(EVENT_NUM_FIRED, &type, &fired, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(fired, 9u);
  EXPECT_EQ(type, INFO_DATATYPE_UINT64);
  EXPECT_EQ(event.QueryInfo(EVENT_SIZE_MAX, nullptr, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError().second, "Invalid Parameter: piType is NULL!");
  uint8_t in = 1;
  EXPECT_EQ(event.GetDataInfo(&in, 0, 0, &type, nullptr, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError().second, "Input buffer size is 0!");
}

class TestSource : public EventSource {};

TEST(GentlEventSource, RefusalsByState) {
  TestSource source;
  EVENT_HANDLE handle = nullptr;
  EXPECT_EQ(source.RegisterEvent(EVENT_NEW_BUFFER, &handle), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(LastError().second, "Event source object is not initialized!");
  EXPECT_EQ(source.UnregisterEvent(EVENT_NEW_BUFFER), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(source.Init(), GC_ERR_SUCCESS);
  EXPECT_EQ(source.Init(), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(source.RegisterEvent(EVENT_NEW_BUFFER, &handle), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(LastError().second, "The event type 1 is not implemented by the transport layer!");
  EXPECT_EQ(source.RegisterEvent(EVENT_NEW_BUFFER, nullptr), GC_ERR_INVALID_PARAMETER);
}

// ---- handles, last error, helpers ----

TEST(GentlHandleManager, LookupKeepsTheObjectAlive) {
  VRN_LibUtil::HandleManager handles;
  auto event = std::make_shared<TestEvent>();
  std::weak_ptr<Object> watch = event;
  uint64_t handle = handles.Register(event.get());
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(handles.Register(event.get()), 0u);
  auto found = handles.ObjectFromHandle(handle);
  ASSERT_EQ(found.get(), event.get());
  event.reset();  // another owner lets go during the call
  EXPECT_FALSE(watch.expired());
  handles.UnregisterObject(found.get());
  EXPECT_EQ(handles.HandleFromObject(found.get()), 0u);
  found.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(handles.ObjectFromHandle(handle), nullptr);
  EXPECT_EQ(handles.ObjectFromHandle(0), nullptr);
  EXPECT_EQ(handles.HandleFromObject(nullptr), 0u);
  // An object with no owner any more is not handed out.
  TestEvent unowned;
  uint64_t second = handles.Register(&unowned);
  EXPECT_EQ(second, handle + 1);
  EXPECT_EQ(handles.ObjectFromHandle(second), nullptr);
  handles.UnregisterObject(&unowned);
}

TEST(GentlLastError, GuardKeepsTheFirstError) {
  Fail(GC_ERR_IO, "first");
  {
    LastErrorGuard guard;
    Fail(GC_ERR_ERROR, "clean-up");
  }
  EXPECT_EQ(LastError(), std::make_pair(GC_ERROR{GC_ERR_IO}, std::string("first")));
  Fail(GC_ERR_IO, "address ", Hex{0x468}, " count ", 10);
  EXPECT_EQ(LastError().second, "address 468 count 10");
}

TEST(GentlHelpers, BoundedStrLen) {
  std::string s511(511, 'x'), s512(512, 'x');
  EXPECT_EQ(BoundedStrLen(s511.c_str()), 511u);
  EXPECT_EQ(BoundedStrLen(s512.c_str()), 65535u);
  EXPECT_EQ(BoundedStrLen(nullptr), 65535u);
  EXPECT_EQ(BoundedStrLen(""), 0u);
}

}  // namespace
