// The port and port URL exports over the mock producer's remote device port,
// the module's port and the device's data-stream descriptors.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_tree.h"
#include "last_error.h"
#include "mock_producer.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::MockControl;
using vision_test::MockPath;
using vision_test::ReadLastError;
using vision_test::ReadString;

constexpr int32_t kBool8 = 11;  // INFO_DATATYPE_BOOL8

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PortExports : public vision_test::DeviceTree {
 protected:
  void SetUp() override {
    DeviceTree::SetUp();
    OpenRemotePort();
  }

  // The device opened and its remote port taken; the open reads the port's URLs.
  void OpenRemotePort() {
    dev = OpenDevice();
    VISION_REMOTE_DEVICE* remote = nullptr;
    ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0) << ReadLastError().text;
    VISION_MODULE* module = nullptr;
    ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
    ASSERT_EQ(VISION_Module_GetPort(module, &port), 0) << ReadLastError().text;
    mock->MockTL_ClearCallLog();
  }

  void SetFlag(int32_t command, uint8_t value) {
    mock->MockTL_OverrideInfo("GCGetPortInfo", command, kBool8, &value, 1);
  }

  std::vector<uint8_t> CameraXml() const {
    size_t size = 0;
    mock->MockTL_GetCameraXML(0, nullptr, &size);
    std::vector<uint8_t> text(size);
    mock->MockTL_GetCameraXML(0, reinterpret_cast<char*>(text.data()), &size);
    return text;
  }

  VISION_DEVICE* dev = nullptr;
  VISION_PORT* port = nullptr;
};

TEST_F(PortExports, ModulePortIsOneHandlePerModule) {
  VISION_REMOTE_DEVICE* remote = nullptr;
  ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0);
  VISION_MODULE* module = nullptr;
  ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
  VISION_PORT* again = nullptr;
  ASSERT_EQ(VISION_Module_GetPort(module, &again), 0);
  EXPECT_EQ(again, port);
  EXPECT_EQ(VISION_Module_GetPort(module, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "portHandle is not a valid pointer!");
  // The device handle is not its module view.
  EXPECT_EQ(VISION_Module_GetPort(reinterpret_cast<VISION_MODULE*>(dev), &again), 10);
  EXPECT_EQ(ReadLastError().text, "moduleHandle is invalid!");

  VISION_MODULE* deviceModule = nullptr;
  ASSERT_EQ(VISION_Device_ToModule(dev, &deviceModule), 0);
  VISION_PORT* devicePort = nullptr;
  ASSERT_EQ(VISION_Module_GetPort(deviceModule, &devicePort), 0);
  EXPECT_NE(devicePort, port);
  EXPECT_EQ(ReadString(devicePort, VISION_Port_GetName), "DevicePort");
  EXPECT_EQ(ReadString(port, VISION_Port_GetName), "Device");
  EXPECT_EQ(ReadString(port, VISION_Port_GetModuleName), "Device");
  EXPECT_EQ(ReadString(port, VISION_Port_GetVendorName), "Mock");

  // The ports leave with the device.
  ASSERT_EQ(VISION_Device_Destruct(dev), 0);
  EXPECT_EQ(ReadString(port, VISION_Port_GetName), "(failed)");
  EXPECT_EQ(ReadLastError().text, "portHandle is invalid!");
  EXPECT_EQ(ReadString(devicePort, VISION_Port_GetName), "(failed)");
}

TEST_F(PortExports, ReadAndWriteGoStraightToTheProducer) {
  std::vector<uint8_t> expected(16);
  ASSERT_EQ(mock->MockTL_ReadPortMemory("Device", 0x10000, expected.data(), expected.size()), 0);
  std::vector<uint8_t> bytes(16, 0xEE);
  ASSERT_EQ(VISION_Port_Read(port, 0x10000, bytes.data(), bytes.size()), 0) << ReadLastError().text;
  EXPECT_EQ(bytes, expected);

  const std::vector<uint8_t> written = {1, 2, 3, 4};
  ASSERT_EQ(VISION_Port_Write(port, 0x1010, written.data(), written.size()), 0) << ReadLastError().text;
  std::vector<uint8_t> back(4);
  ASSERT_EQ(mock->MockTL_ReadPortMemory("Device", 0x1010, back.data(), back.size()), 0);
  EXPECT_EQ(back, written);

  mock->MockTL_ClearCallLog();
  EXPECT_EQ(VISION_Port_Read(port, 0x10000, nullptr, 0), 8);
  EXPECT_EQ(ReadLastError().text, "bytesToRead is not a valid pointer!");
  EXPECT_EQ(VISION_Port_Write(port, 0x1010, nullptr, 4), 8);
  EXPECT_EQ(ReadLastError().text, "bytesToWrite is not a valid pointer!");
  EXPECT_TRUE(mock.CallsOf({"GCReadPort", "GCWritePort"}).empty());

  struct Refusal {
    int32_t reported;
    int32_t code;
  };
  for (const Refusal r : {Refusal{-1015, 7}, Refusal{-1005, 4}, Refusal{-1011, 1}}) {
    mock->MockTL_InjectError("GCReadPort", r.reported, 0, "refused", 1);
    EXPECT_EQ(VISION_Port_Read(port, 0x10000, bytes.data(), bytes.size()), r.code) << r.reported;
    EXPECT_TRUE(Contains(ReadLastError().text, "[Function: GCReadPort | Error-Code: " + std::to_string(r.reported)))
        << ReadLastError().text;
    mock->MockTL_InjectError("GCWritePort", r.reported, 0, "refused", 1);
    EXPECT_EQ(VISION_Port_Write(port, 0x1010, written.data(), written.size()), r.code) << r.reported;
  }
  EXPECT_EQ(VISION_Port_Read(reinterpret_cast<VISION_PORT*>(dev), 0, bytes.data(), 1), 10);
  EXPECT_EQ(ReadLastError().text, "portHandle is invalid!");
}

// A producer that reports success with fewer bytes than asked has not done
// the transfer: the untouched rest of the buffer is not data.
TEST_F(PortExports, ShortTransfersFailAsIOErrors) {
  mock->MockTL_SetPortTransferLimit(8);
  std::vector<uint8_t> bytes(16, 0);
  EXPECT_EQ(VISION_Port_Read(port, 0x10000, bytes.data(), bytes.size()), 1);
  EXPECT_EQ(ReadLastError().text, "[Function: GCReadPort | Error: 8 of 16 bytes transferred]");
  EXPECT_EQ(VISION_Port_Write(port, 0x1010, bytes.data(), 12), 1);
  EXPECT_EQ(ReadLastError().text, "[Function: GCWritePort | Error: 8 of 12 bytes transferred]");
  EXPECT_EQ(VISION_Port_Read(port, 0x10000, bytes.data(), 8), 0);
  mock->MockTL_SetPortTransferLimit(0);
  EXPECT_EQ(VISION_Port_Read(port, 0x10000, bytes.data(), bytes.size()), 0);
}

TEST_F(PortExports, AccessFlagsAndEndianness) {
  int8_t flag = -1;
  ASSERT_EQ(VISION_Port_GetIsAvailable(port, &flag), 0) << ReadLastError().text;
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(VISION_Port_GetIsImplemented(port, &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(VISION_Port_GetIsReadable(port, &flag), 0);
  EXPECT_EQ(flag, 1);
  SetFlag(9, 1);   // PORT_INFO_ACCESS_NA
  SetFlag(10, 1);  // PORT_INFO_ACCESS_NI
  SetFlag(8, 0);   // PORT_INFO_ACCESS_WRITE
  ASSERT_EQ(VISION_Port_GetIsAvailable(port, &flag), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(VISION_Port_GetIsImplemented(port, &flag), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(VISION_Port_GetIsWritable(port, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(VISION_Port_GetIsWritable(port, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "isWritable is not a valid pointer!");

  const uint64_t wide = 1;
  mock->MockTL_OverrideInfo("GCGetPortInfo", 7, kBool8, &wide, sizeof wide);
  flag = -1;
  EXPECT_EQ(VISION_Port_GetIsReadable(port, &flag), 1);
  EXPECT_EQ(flag, -1);
  EXPECT_TRUE(Contains(ReadLastError().text, "PORT_INFO_ACCESS_READ")) << ReadLastError().text;
  EXPECT_TRUE(Contains(ReadLastError().text, "expectedDataSize (1) != deliveredDataSize (8)")) << ReadLastError().text;

  struct Case {
    uint8_t little, big;
    int32_t endianness;
  };
  for (const Case c : {Case{1, 0, 1}, Case{1, 1, 1}, Case{0, 1, 2}, Case{0, 0, 0}}) {
    SetFlag(5, c.little);
    SetFlag(6, c.big);
    mock->MockTL_ClearCallLog();
    int32_t endianness = -1;
    ASSERT_EQ(VISION_Port_GetDataEndianness(port, &endianness), 0) << ReadLastError().text;
    EXPECT_EQ(endianness, c.endianness) << int(c.little) << int(c.big);
    // The big-endian flag is asked only of a port that is not little-endian.
    EXPECT_EQ(mock.CallsOf({"GCGetPortInfo 6"}).empty(), c.little == 1);
  }

  int32_t type = -1;
  size_t size = 0;
  ASSERT_EQ(VISION_Port_GetInfo(port, 12, &type, nullptr, &size), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(size, 7u);  // "Device" and its NUL
  mock->MockTL_InjectError("GCGetPortInfo", -1009, 0, "custom", 1);
  EXPECT_EQ(VISION_Port_GetInfo(port, 1000, &type, nullptr, &size), 1);
  EXPECT_TRUE(Contains(ReadLastError().text, "PORT_INFO_CUSTOM_ID")) << ReadLastError().text;
}

TEST_F(PortExports, UrlsAreReadOnceAndReportTheDescription) {
  ASSERT_EQ(VISION_Device_Destruct(dev), 0);
  mock->MockTL_AddPortURL("Device", "http://example.com/cam.xml", 1000, "cam.xml", 0, 0);
  OpenRemotePort();
  size_t count = 0;
  ASSERT_EQ(VISION_Port_GetNumURLs(port, &count), 0) << ReadLastError().text;
  ASSERT_EQ(count, 2u);
  VISION_PORT_URL* url = nullptr;
  VISION_PORT_URL* again = nullptr;
  ASSERT_EQ(VISION_Port_GetURL(port, 0, &url), 0);
  ASSERT_EQ(VISION_Port_GetURL(port, 0, &again), 0);
  EXPECT_EQ(url, again);
  EXPECT_EQ(mock.CallsOf({"GCGetNumPortURLs"}).size(), 0u);  // read by the open's node maps
  EXPECT_EQ(VISION_Port_GetURL(port, 2, &again), 12);
  EXPECT_EQ(ReadLastError().text, "index is out of range!");
  EXPECT_EQ(VISION_Port_GetURL(port, 99, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "portUrlHandle is not a valid pointer!");
  VISION_PORT* parent = nullptr;
  ASSERT_EQ(VISION_PortURL_GetParentPort(url, &parent), 0);
  EXPECT_EQ(parent, port);

  // The local URL's address and size read the camera's description through the port.
  const std::vector<uint8_t> xml = CameraXml();
  uint64_t address = 0;
  uint64_t fileSize = 0;
  int32_t scheme = -1;
  ASSERT_EQ(VISION_PortURL_GetFileRegisterAddress(url, &address), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_PortURL_GetFileSize(url, &fileSize), 0);
  ASSERT_EQ(VISION_PortURL_GetScheme(url, &scheme), 0);
  EXPECT_EQ(address, 0x10000u);
  EXPECT_EQ(fileSize, xml.size());
  EXPECT_EQ(scheme, 0);
  std::vector<uint8_t> read(fileSize);
  ASSERT_EQ(VISION_Port_Read(port, address, read.data(), read.size()), 0);
  EXPECT_EQ(read, xml);
  EXPECT_EQ(ReadString(url, VISION_PortURL_GetFileName), "Mock.xml");
  EXPECT_TRUE(Contains(ReadString(url, VISION_PortURL_GetURL), "Mock.xml;10000;")) << ReadString(url, VISION_PortURL_GetURL);
  int32_t version = -1;
  ASSERT_EQ(VISION_PortURL_GetFileSchemaVersionMajor(url, &version), 0);
  EXPECT_EQ(version, 1);

  size_t hashSize = 0;
  ASSERT_EQ(VISION_PortURL_GetFileSHA1Hash(url, nullptr, &hashSize), 0);
  ASSERT_EQ(hashSize, 20u);
  std::vector<uint8_t> hash(20, 0);
  ASSERT_EQ(VISION_PortURL_GetFileSHA1Hash(url, hash.data(), &hashSize), 0);
  int32_t type = -1;
  std::vector<uint8_t> raw(20, 1);
  size_t rawSize = raw.size();
  ASSERT_EQ(VISION_PortURL_GetInfo(url, 6, &type, raw.data(), &rawSize), 0);
  EXPECT_EQ(hash, raw);
  EXPECT_NE(hash, std::vector<uint8_t>(20, 0));
  size_t small = 19;
  EXPECT_EQ(VISION_PortURL_GetFileSHA1Hash(url, hash.data(), &small), 6);
  EXPECT_EQ(small, 19u);

  VISION_PORT_URL* custom = nullptr;
  ASSERT_EQ(VISION_Port_GetURL(port, 1, &custom), 0);
  ASSERT_EQ(VISION_PortURL_GetScheme(custom, &scheme), 0);
  EXPECT_EQ(scheme, 1000);

  // Wrong sizes and a refused query.
  const uint32_t narrow = 4;
  mock->MockTL_OverrideInfo("GCGetPortURLInfo", 8, 8, &narrow, sizeof narrow);
  EXPECT_EQ(VISION_PortURL_GetFileSize(url, &fileSize), 1);
  EXPECT_TRUE(Contains(ReadLastError().text, "expectedDataSize (8) != deliveredDataSize (4)")) << ReadLastError().text;
  mock->MockTL_InjectError("GCGetPortURLInfo", -1007, -1007, "gone", 1);
  EXPECT_EQ(VISION_PortURL_GetScheme(url, &scheme), 11);
  EXPECT_TRUE(Contains(ReadLastError().text, "URL_INFO_SCHEME")) << ReadLastError().text;

  // The URL handles leave with the port, which leaves with the device.
  ASSERT_EQ(VISION_Device_Destruct(dev), 0);
  EXPECT_EQ(VISION_PortURL_GetScheme(url, &scheme), 10);
  EXPECT_EQ(ReadLastError().text, "portUrlHandle is invalid!");
}

TEST_F(PortExports, DataStreamDescriptorsAreReadOnce) {
  const char* streams[] = {"Stream0", "Stream1"};
  ASSERT_EQ(mock->MockTL_SetDeviceStreams("A", "D1", streams, 2), 0);
  size_t count = 0;
  ASSERT_EQ(VISION_Device_GetNumDataStreams(dev, &count), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_Device_GetNumDataStreams(dev, &count), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(mock.CallsOf({"DevGetNumDataStreams"}).size(), 1u);
  VISION_DATA_STREAM_DESCRIPTOR* first = nullptr;
  VISION_DATA_STREAM_DESCRIPTOR* again = nullptr;
  ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &first), 0);
  ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &again), 0);
  EXPECT_EQ(first, again);
  EXPECT_EQ(VISION_Device_GetDataStream(dev, count, &again), 12);
  EXPECT_EQ(ReadLastError().text, "index is out of range!");
  EXPECT_EQ(VISION_Device_GetDataStream(dev, 0, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "dataStreamDescriptorHandle is not a valid pointer!");
  EXPECT_EQ(ReadString(first, VISION_DataStreamDescriptor_GetKey), ReadString(dev, VISION_Device_GetKey) + "|Stream0");
  VISION_DEVICE* parent = nullptr;
  ASSERT_EQ(VISION_DataStreamDescriptor_GetParentDevice(first, &parent), 0);
  EXPECT_EQ(parent, dev);
  VISION_MODULE_DESCRIPTOR* view = nullptr;
  ASSERT_EQ(VISION_DataStreamDescriptor_ToModuleDescriptor(first, &view), 0);
  EXPECT_EQ(static_cast<void*>(view), static_cast<void*>(first));
  EXPECT_EQ(ReadString(view, VISION_ModuleDescriptor_GetID), "Stream0");

  // The descriptors and their views leave with the device.
  ASSERT_EQ(VISION_Device_Destruct(dev), 0);
  EXPECT_EQ(ReadString(first, VISION_DataStreamDescriptor_GetKey), "(failed)");
  EXPECT_EQ(ReadLastError().text, "dataStreamDescriptorHandle is invalid!");
  EXPECT_EQ(ReadString(view, VISION_ModuleDescriptor_GetID), "(failed)");
}

// A size query answered with 0 leaves no room for a NUL: the ID is empty.
TEST_F(PortExports, AStreamIDOfSizeZeroIsEmpty) {
  const char* streams[] = {"Stream0"};
  ASSERT_EQ(mock->MockTL_SetDeviceStreams("A", "D1", streams, 1), 0);
  mock->MockTL_InjectError("DevGetDataStreamID", 0, 0, "", 1);
  VISION_DATA_STREAM_DESCRIPTOR* stream = nullptr;
  ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &stream), 0) << ReadLastError().text;
  EXPECT_EQ(mock.CallsOf({"DevGetDataStreamID"}).size(), 1u);
  EXPECT_EQ(ReadString(stream, VISION_DataStreamDescriptor_GetKey), ReadString(dev, VISION_Device_GetKey) + "|");
}

TEST(PortExportsOnOldProducers, UrlCountIsNotImplementedOnEveryCall) {
  const std::string path = MockPath("mockgentl_v10.cti");
  MockControl mock(path);
  ASSERT_EQ(VISION_Library_Initialize(), 0);
  mock->MockTL_Reset();
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_SYSTEM* system = nullptr;
  vision_test::OpenMockSystem(path, &library, &system);
  ASSERT_FALSE(HasFatalFailure());
  VISION_MODULE* module = nullptr;
  VISION_PORT* port = nullptr;
  ASSERT_EQ(VISION_System_ToModule(system, &module), 0);
  ASSERT_EQ(VISION_Module_GetPort(module, &port), 0);
  for (int call = 0; call < 2; ++call) {
    size_t count = 77;
    EXPECT_EQ(VISION_Port_GetNumURLs(port, &count), 1);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(ReadLastError().text, "[Function: GCGetNumPortURLs | Error: The instrumented TL (" + path +
                                        ") does not implement GCGetNumPortURLs()!]");
  }
  EXPECT_EQ(ReadString(port, VISION_Port_GetName), "TLPort");
  VISION_ProducerLibrary_Destruct(library);
  EXPECT_EQ(VISION_Library_Close(), 0);
}

}  // namespace
