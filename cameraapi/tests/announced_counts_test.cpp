// Counts a producer announces, through the exports: every list the library makes one
// object per entry for (interfaces, devices, data streams, port URLs, a buffer's chunks
// and parts) refuses a count past its bound before it makes anything.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "device_tree.h"
#include "gentl/gentl.h"
#include "last_error.h"
#include "mockgentl/mock_tl.h"
#include "platform/testkit/hostile_files.h"
#include "qel_vision_api/vision_api.h"

namespace vision_test {
namespace {

namespace testkit = platform::testkit;

constexpr uint32_t kWidth = 64, kHeight = 48, kMono8 = 0x01080001;

// The last error's text, read without a check of its own (in a child, whose checks
// nobody sees).
std::string LastText() {
  int32_t code = 0;
  size_t size = 0;
  if (VISION_Library_GetLastError(&code, nullptr, &size) != 0) return "(no last error)";
  std::string text(size, '\0');
  if (VISION_Library_GetLastError(&code, text.data(), &size) != 0) return "(no last error)";
  return text.c_str();
}

class AnnouncedCounts : public DeviceTree {
 protected:
  void BeforeOpen() override {
    MockTL_DeviceInfo d2{};
    d2.id = "D2";
    mock->MockTL_AddDevice("A", &d2);
  }
  void SetUp() override {
    DeviceTree::SetUp();
    if (HasFatalFailure()) return;
    // A frame of D1's with chunk data, for the buffer's counts.
    ASSERT_EQ(VISION_DeviceDescriptor_OpenDevice(device, 3, &d1), 0) << ReadLastError().text;
    VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    ASSERT_EQ(VISION_Device_GetDataStream(d1, 0, &descriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
    mock->MockTL_SetStreamFormat(kWidth, kHeight, kMono8);
    mock->MockTL_SetChunkMode(1);
    ASSERT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, kWidth * kHeight + 256, nullptr, &buffer), 0)
        << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 1), 0) << ReadLastError().text;
    VISION_BUFFER* finished = nullptr;
    ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_StopAcquisition(stream, 0), 0) << ReadLastError().text;
  }

  // D2, opened for the first time: its lists are read afresh.
  int32_t OpenD2(VISION_DEVICE** opened) {
    VISION_DEVICE_DESCRIPTOR* d2 = nullptr;
    const int32_t found = VISION_Interface_GetDevice(itf, 1, &d2);
    return found != 0 ? found : VISION_DeviceDescriptor_OpenDevice(d2, 3, opened);
  }

  VISION_DEVICE* d1 = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
  VISION_BUFFER* buffer = nullptr;
};

// Each count announced as 2^32-1 and as 10^6, in a child with 256 MB of address space to
// spare: the list (or the open that reads it) fails within a second with the text naming
// the count and the bound, taking under 100 MB. Made one object per entry, the list took
// the whole room (10^6 interfaces took 691 MB, 10^6 port URLs 1.2 GB).
TEST_F(AnnouncedCounts, ACountPastTheBoundFailsTheListAtOnceAndMakesNothing) {
  struct Case {
    const char* function;
    int32_t dataType;  // of the count: UINT32 (9), or SIZET (12) for the chunk records
    std::function<int32_t()> read;
  };
  const std::vector<Case> cases = {
      {"TLGetNumInterfaces", GenTL::INFO_DATATYPE_UINT32,
       [&] {
         // A change, so that the list is read again.
         mock->MockTL_AddInterface("B", nullptr, nullptr);
         return VISION_System_UpdateInterfaces(system, 0);
       }},
      {"IFGetNumDevices", GenTL::INFO_DATATYPE_UINT32,
       [&] {
         MockTL_DeviceInfo d3{};
         d3.id = "D3";
         mock->MockTL_AddDevice("A", &d3);
         return VISION_Interface_UpdateDevices(itf, 0);
       }},
      {"DevGetNumDataStreams", GenTL::INFO_DATATYPE_UINT32,
       [&] {
         VISION_DEVICE* opened = nullptr;
         size_t streams = 0;
         const int32_t open = OpenD2(&opened);
         return open != 0 ? open : VISION_Device_GetNumDataStreams(opened, &streams);
       }},
      {"GCGetNumPortURLs", GenTL::INFO_DATATYPE_UINT32,
       [&] {
         VISION_DEVICE* opened = nullptr;
         VISION_REMOTE_DEVICE* remote = nullptr;
         VISION_MODULE* module = nullptr;
         size_t maps = 0;
         int32_t result = OpenD2(&opened);
         if (result == 0) result = VISION_Device_GetRemoteDevice(opened, &remote);
         if (result == 0) result = VISION_RemoteDevice_ToModule(remote, &module);
         return result != 0 ? result : VISION_Module_GetNumNodeMaps(module, &maps);
       }},
      {"DSGetBufferChunkData", GenTL::INFO_DATATYPE_SIZET, [&] { return VISION_Buffer_UpdateChunks(buffer); }},
      {"DSGetNumBufferParts", GenTL::INFO_DATATYPE_UINT32, [&] { return VISION_Buffer_UpdateParts(buffer); }},
  };
  for (const Case& c : cases) {
    for (const uint64_t count : {uint64_t{0xFFFFFFFF}, uint64_t{1000000}}) {
      SCOPED_TRACE(std::string(c.function) + " announcing " + std::to_string(count));
      const testkit::ChildRun run = testkit::runInChild([&] {
        if (!testkit::limitAddressSpace(uint64_t{256} << 20)) return false;
        const size_t size = c.dataType == GenTL::INFO_DATATYPE_SIZET ? sizeof(size_t) : sizeof(uint32_t);
        mock->MockTL_OverrideInfo(c.function, 0, c.dataType, &count, size);
        const int32_t result = c.read();
        const std::string text = LastText();
        const std::string expected = "[Function: " + std::string(c.function) + " | Error: " + std::to_string(count) +
                                     " entries announced, more than the 65536 a list may hold]";
        if (result == 1 && text == expected) return true;
        std::fprintf(stderr, "%s announcing %llu: answered %d: %s\n", c.function,
                     static_cast<unsigned long long>(count), result, text.c_str());
        return false;
      }, std::chrono::seconds(5));
      EXPECT_TRUE(run.answered()) << testkit::describe(run);
    }
  }
  // The bound itself is a list like any other.
  const uint64_t bound = 65536;
  mock->MockTL_OverrideInfo("DSGetNumBufferParts", 0, GenTL::INFO_DATATYPE_UINT32, &bound, sizeof(uint32_t));
  ASSERT_EQ(VISION_Buffer_UpdateParts(buffer), 0) << ReadLastError().text;
  size_t parts = 0;
  ASSERT_EQ(VISION_Buffer_GetNumParts(buffer, &parts), 0);
  EXPECT_EQ(parts, bound);
}

// IDs are short, but their size is the producer's word: 1,000 IDs each announcing 64 MiB
// (the bound of an answer) are listed within 2 s, in a child, for each list of IDs. Each
// announced size was allocated and zeroed before the read: 53 s for the 1,000.
TEST_F(AnnouncedCounts, IdsAnnouncingTheBoundCostWhatTheyHold) {
  struct Case {
    const char* countFunction;
    const char* idFunction;
    std::function<int32_t(size_t*)> list;
  };
  const std::vector<Case> cases = {
      {"TLGetNumInterfaces", "TLGetInterfaceID",
       [&](size_t* count) {
         mock->MockTL_AddInterface("B", nullptr, nullptr);
         const int32_t result = VISION_System_UpdateInterfaces(system, 0);
         return result != 0 ? result : VISION_System_GetNumInterfaces(system, count);
       }},
      {"IFGetNumDevices", "IFGetDeviceID",
       [&](size_t* count) {
         MockTL_DeviceInfo d3{};
         d3.id = "D3";
         mock->MockTL_AddDevice("A", &d3);
         const int32_t result = VISION_Interface_UpdateDevices(itf, 0);
         return result != 0 ? result : VISION_Interface_GetNumDevices(itf, count);
       }},
      {"DevGetNumDataStreams", "DevGetDataStreamID",
       [&](size_t* count) {
         VISION_DEVICE* opened = nullptr;
         const int32_t open = OpenD2(&opened);
         return open != 0 ? open : VISION_Device_GetNumDataStreams(opened, count);
       }},
  };
  const uint64_t ids = 1000, announced = uint64_t{64} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idFunction);
    const testkit::ChildRun run = testkit::runInChild([&] {
      mock->MockTL_OverrideInfo(c.countFunction, 0, GenTL::INFO_DATATYPE_UINT32, &ids, sizeof(uint32_t));
      mock->MockTL_OverrideInfo(c.idFunction, 0, GenTL::INFO_DATATYPE_SIZET, &announced, sizeof announced);
      size_t count = 0;
      const int32_t result = c.list(&count);
      if (result == 0 && count == ids) return true;
      std::fprintf(stderr, "%s: answered %d with %zu: %s\n", c.idFunction, result, count, LastText().c_str());
      return false;
    }, std::chrono::seconds(30));
    EXPECT_TRUE(run.passed) << testkit::describe(run);
    EXPECT_LT(run.took, std::chrono::seconds(2)) << testkit::describe(run);
  }
}

}  // namespace
}  // namespace vision_test
