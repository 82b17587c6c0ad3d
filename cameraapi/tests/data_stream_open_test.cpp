// A data stream whose object cannot be made after DevOpenDataStream
// succeeded: the new GenTL handle is closed, not left open for good.

#include <gtest/gtest.h>

#include <string>

#include "acquisition/data_stream.h"
#include "bodies.h"
#include "failing_new.h"
#include "instance_manager.h"
#include "mock_producer.h"

namespace {

using namespace vision::internal;
using vision_test::MockControl;
using vision_test::MockPath;

TEST(DataStreamOpen, AStreamWhoseObjectCannotBeMadeIsClosed) {
  const std::string path = MockPath();
  MockControl mock(path);
  namespace api = vision::api;
  ASSERT_EQ(api::VISION_Library_Initialize(), 0);
  mock->MockTL_Reset();
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
  VISION_SYSTEM* system = nullptr;
  VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
  VISION_INTERFACE* itf = nullptr;
  VISION_DEVICE_DESCRIPTOR* deviceDescriptor = nullptr;
  VISION_DEVICE* device = nullptr;
  VISION_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
  ASSERT_EQ(api::VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library), 0);
  ASSERT_EQ(api::VISION_ProducerLibrary_GetSystem(library, &systemDescriptor), 0);
  ASSERT_EQ(api::VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system), 0);
  ASSERT_EQ(api::VISION_System_UpdateInterfaces(system, 0), 0);
  ASSERT_EQ(api::VISION_System_GetInterface(system, 0, &interfaceDescriptor), 0);
  ASSERT_EQ(api::VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf), 0);
  ASSERT_EQ(api::VISION_Interface_UpdateDevices(itf, 0), 0);
  ASSERT_EQ(api::VISION_Interface_GetDevice(itf, 0, &deviceDescriptor), 0);
  ASSERT_EQ(api::VISION_DeviceDescriptor_OpenDevice(deviceDescriptor, 3, &device), 0);
  ASSERT_EQ(api::VISION_Device_GetDataStream(device, 0, &streamDescriptor), 0);
  const auto descriptor = InstanceManager::Get().Find<DataStreamDescriptor>(streamDescriptor);
  ASSERT_TRUE(descriptor);

  // Each allocation of the open in turn fails, until the open gets through.
  mock->MockTL_ClearCallLog();
  std::shared_ptr<DataStream> stream;
  // Nothing between a successful DevOpenDataStream and the object that owns
  // the handle may leave the handle open.
  int failures = 0;
  for (int n = 1; n < 500 && !stream; ++n) {
    vision_test::FailOneAllocation(n);
    try {
      stream = descriptor->OpenDataStream();
    } catch (const std::exception& e) {
      vision_test::FailOneAllocation(0);
      ++failures;
      // A stream left open by an earlier attempt would refuse this one.
      EXPECT_EQ(std::string(e.what()).find("RESOURCE_IN_USE"), std::string::npos) << n << ": " << e.what();
    }
  }
  vision_test::FailOneAllocation(0);
  ASSERT_TRUE(stream);
  EXPECT_GT(failures, 0);
  // At least one attempt failed after the producer had opened the stream.
  EXPECT_FALSE(mock.CallsOf({"DSClose"}).empty());

  stream.reset();
  api::VISION_ProducerLibrary_Destruct(library);
  EXPECT_EQ(api::VISION_Library_Close(), 0);
}

}  // namespace
