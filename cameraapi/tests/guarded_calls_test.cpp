// Every producer call goes through the guard that the closes wait for: once
// a close has begun on a stream, a device or an event controller, what a
// caller still holds (a frame's chunk and part lists, a part, an event, the
// device itself, a controller it lets go) is refused with "Pointer has
// expired!" or left to the close, and asks the producer nothing; a call
// past the guard is one the close waits for.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/buffer_pieces.h"
#include "acquisition/data_stream.h"
#include "acquisition/event_controller.h"
#include "bodies.h"
#include "exceptions.h"
#include "expect_expired.h"
#include "instance_manager.h"
#include "internal_device_tree.h"
#include "mock_producer.h"
#include "moduletree/device.h"

namespace {

using namespace vision::internal;
namespace api = vision::api;

// A small two-part frame of Mono8.
constexpr uint32_t kWidth = 64;
constexpr size_t kImageSize = size_t{kWidth} * 48;

class GuardedCalls : public vision_test::MockNodeMapTest {
 protected:
  void BeforeOpen() override {
    mock->MockTL_SetStreamFormat(kWidth, 48, 0x01080001);
    mock->MockTL_SetMultiPart(2);
  }
};

TEST_F(GuardedCalls, AFramesListsAndPartsAskNothingOnceItsStreamBeganClosing) {
  VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
  VISION_DATA_STREAM* streamHandle = nullptr;
  VISION_BUFFER* bufferHandle = nullptr;
  VISION_BUFFER* finished = nullptr;
  VISION_BUFFER_PART* partHandle = nullptr;
  ASSERT_EQ(api::VISION_Device_GetDataStream(device, 0, &descriptor), 0);
  ASSERT_EQ(api::VISION_DataStreamDescriptor_OpenDataStream(descriptor, &streamHandle), 0);
  ASSERT_EQ(api::VISION_DataStream_AllocAndAnnounceBuffer(streamHandle, 2 * kImageSize, nullptr, &bufferHandle), 0);
  ASSERT_EQ(api::VISION_DataStream_QueueBuffer(streamHandle, bufferHandle), 0);
  ASSERT_EQ(api::VISION_DataStream_StartAcquisition(streamHandle, 0, 1), 0);
  ASSERT_EQ(api::VISION_DataStream_WaitForFinishedBuffer(streamHandle, 5000, &finished), 0);
  ASSERT_EQ(api::VISION_Buffer_UpdateParts(bufferHandle), 0);
  ASSERT_EQ(api::VISION_Buffer_GetPart(bufferHandle, 1, &partHandle), 0);
  const auto stream = InstanceManager::Get().Find<DataStream>(streamHandle);
  const auto buffer = InstanceManager::Get().Find<Buffer>(bufferHandle);
  const auto part = InstanceManager::Get().Find<BufferPart>(partHandle);
  ASSERT_TRUE(stream && buffer && part);
  ASSERT_EQ(part->GetWidth(), kWidth);

  // As its device's close does first.
  ASSERT_TRUE(stream->BeginClose(false));
  mock->MockTL_ClearCallLog();
  vision_test::ExpectExpired({
      {"Buffer::UpdateChunks", [&] { buffer->UpdateChunks(); }},
      {"Buffer::UpdateParts", [&] { buffer->UpdateParts(); }},
      {"BufferPart::GetWidth", [&] { part->GetWidth(); }},
      {"BufferPart::GetInfo", [&] { part->GetInfo(GenTL::BUFFER_PART_INFO_DATA_SIZE); }},
      {"Buffer::GetValue", [&] { buffer->GetValue<size_t>(GenTL::BUFFER_INFO_SIZE, GenTL::INFO_DATATYPE_SIZET); }},
  });
  EXPECT_EQ(mock.CallsOf({"DSGetBufferChunkData", "DSGetNumBufferParts", "DSGetBufferPartInfo", "DSGetBufferInfo"}),
            std::vector<std::string>{});
}

TEST_F(GuardedCalls, AHeldEventAsksNothingOnceItsControllerIsGone) {
  VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
  VISION_EVENT_CONTROLLER* controller = nullptr;
  VISION_EVENT* eventHandle = nullptr;
  ASSERT_EQ(api::VISION_Device_ToEventSupportingModule(device, &module), 0);
  ASSERT_EQ(api::VISION_EventSupportingModule_EnableEvents(module, 3, &controller), 0);
  const uint8_t payload[4] = {1, 2, 3, 4};
  ASSERT_EQ(mock->MockTL_PostEvent(3, 77, payload, sizeof payload), 1);
  ASSERT_EQ(api::VISION_EventController_WaitForEvent(controller, 5000, &eventHandle), 0);
  const auto event = InstanceManager::Get().Find<Event>(eventHandle);
  ASSERT_TRUE(event);
  ASSERT_NO_THROW(event->GetID());

  // The controller ends, and gives its event type back to the producer.
  ASSERT_EQ(api::VISION_EventController_Destruct(controller), 0);
  ASSERT_EQ(mock.CallsOf({"GCUnregisterEvent"}).size(), 1u);
  mock->MockTL_ClearCallLog();
  vision_test::ExpectExpired({
      {"Event::GetID", [&] { event->GetID(); }},
      {"Event::GetInfo", [&] { event->GetInfo(GenTL::EVENT_DATA_NUMID); }},
  });
  EXPECT_EQ(mock.CallsOf({"EventGetDataInfo"}), std::vector<std::string>{});
  EXPECT_EQ(mock.MisuseLog(), std::vector<std::string>{});
}

TEST_F(GuardedCalls, ADeviceRegistersNoEventOnceItsCloseBegan) {
  const auto opened = InstanceManager::Get().Find<Device>(device);
  ASSERT_TRUE(opened);
  opened->Close();
  mock->MockTL_ClearCallLog();
  vision_test::ExpectExpired({{"Device::EnableEvents", [&] { opened->EnableEvents(3); }}});
  EXPECT_EQ(mock.CallsOf({"GCRegisterEvent"}), std::vector<std::string>{});
  EXPECT_EQ(mock.MisuseLog(), std::vector<std::string>{});
}

// A controller whose last holder lets it go while its device's close has
// begun (the close has shut the device's gate, and its list of controllers
// no longer holds this one): the registration is left to the close, whose
// DevClose takes it, rather than given back beside it.
TEST_F(GuardedCalls, AControllerEndingBesideItsDevicesCloseAsksNothing) {
  VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
  VISION_EVENT_CONTROLLER* controller = nullptr;
  ASSERT_EQ(api::VISION_Device_ToEventSupportingModule(device, &module), 0);
  ASSERT_EQ(api::VISION_EventSupportingModule_EnableEvents(module, 3, &controller), 0);
  const auto opened = InstanceManager::Get().Find<Device>(device);
  ASSERT_TRUE(opened);
  opened->GetPort()->GetGate()->Shut();
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(api::VISION_EventController_Destruct(controller), 0);
  EXPECT_EQ(mock.CallsOf({"GCUnregisterEvent"}), std::vector<std::string>{});
}

}  // namespace
