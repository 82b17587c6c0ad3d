// A device or data stream whose object cannot be made after the producer
// opened it: the new GenTL handle is closed, not left open for good.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/data_stream.h"
#include "moduletree/interface.h"
#include "bodies.h"
#include "failing_new.h"
#include "instance_manager.h"
#include "internal_device_tree.h"
#include "mock_producer.h"

namespace {

using namespace vision::internal;
using vision_test::MockControl;
using vision_test::MockPath;

// Each allocation of open() in turn fails, until an open gets through; a
// handle left open by an earlier attempt would make the producer refuse the
// next one as in use. Returns the number of failed attempts.
template <class Open>
int SweepAllocations(Open&& open) {
  int failures = 0;
  for (int n = 1; n < 500; ++n) {
    vision_test::FailOneAllocation(n);
    try {
      const bool opened = open();
      vision_test::FailOneAllocation(0);
      if (opened) return failures;
    } catch (const std::exception& e) {
      vision_test::FailOneAllocation(0);
      ++failures;
      EXPECT_EQ(std::string(e.what()).find("RESOURCE_IN_USE"), std::string::npos) << n << ": " << e.what();
    }
  }
  ADD_FAILURE() << "no open got through";
  return failures;
}

TEST(ModuleOpen, ADeviceOrStreamWhoseObjectCannotBeMadeIsClosed) {
  const std::string path = MockPath();
  MockControl mock(path);
  namespace api = vision::api;
  ASSERT_EQ(api::VISION_Library_Initialize(), 0);
  mock->MockTL_Reset();
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_DEVICE_DESCRIPTOR* deviceDescriptor = nullptr;
  vision_test::OpenFirstDeviceDescriptor(path, &library, &deviceDescriptor);
  ASSERT_FALSE(HasFatalFailure());

  // The mock refuses a device or stream that is open already as in use.
  const auto deviceDescriptorObject = InstanceManager::Get().Find<DeviceDescriptor>(deviceDescriptor);
  ASSERT_TRUE(deviceDescriptorObject);
  mock->MockTL_ClearCallLog();
  std::shared_ptr<Device> device;
  EXPECT_GT(SweepAllocations([&] { return (device = deviceDescriptorObject->OpenDevice(3)) != nullptr; }), 0);
  ASSERT_TRUE(device);
  EXPECT_FALSE(mock.CallsOf({"DevClose"}).empty());
  const auto descriptor = device->GetDataStreams().at(0);

  mock->MockTL_ClearCallLog();
  std::shared_ptr<DataStream> stream;
  EXPECT_GT(SweepAllocations([&] { return (stream = descriptor->OpenDataStream()) != nullptr; }), 0);
  ASSERT_TRUE(stream);
  // At least one attempt failed after the producer had opened the stream.
  EXPECT_FALSE(mock.CallsOf({"DSClose"}).empty());

  // An announced buffer without its object is revoked again: the producer
  // counts one buffer after the sweep, and no memory came back through a
  // callback since none was handed out for good.
  std::vector<uint8_t> memory(64);
  int revoked = 0;
  std::shared_ptr<Buffer> buffer;
  EXPECT_GT(SweepAllocations([&] {
              buffer = stream->AnnounceBuffer(memory.data(), memory.size(), nullptr,
                                              [&](void*, void*, void*) { ++revoked; });
              return buffer != nullptr;
            }),
            0);
  EXPECT_EQ(stream->GetValue<size_t>(GenTL::STREAM_INFO_NUM_ANNOUNCED, GenTL::INFO_DATATYPE_SIZET), 1u);
  EXPECT_EQ(revoked, 0);
  buffer.reset();
  stream.reset();
  EXPECT_EQ(revoked, 1);
  device.reset();
  api::VISION_ProducerLibrary_Destruct(library);
  EXPECT_EQ(api::VISION_Library_Close(), 0);
}

}  // namespace
