// What a caller holds stays valid while a teardown runs on another thread,
// and answers after it with its code: an announced buffer, the chunk nodes
// of a held frame, the event nodes of a held event, a held frame's
// information, each used on one thread beside a stream close, a revoke, a
// flush, a device close, a close from inside a node callback, or a pull.
// Under the sanitizers no read of freed memory is reported; a value read
// with success is the frame's own (the test's memory is overwritten with
// 0x5a and freed as soon as it is handed back); and after the teardown each
// chunk read answers not available. Chunk values are read past the feature
// cache, from the buffer itself.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sim_camera.h"

namespace vision_test {
namespace {

enum class Held { AnnouncedBuffer, ChunkNodes, EventNodes, FrameInfo };
enum class Teardown { StreamClose, Revoke, Flush, DeviceClose, CloseFromCallback, Pull };

struct Row {
  Held held;
  Teardown teardown;
  int rounds;
};

const char* NameOf(Held h) {
  switch (h) {
    case Held::AnnouncedBuffer: return "AnnouncedBuffer";
    case Held::ChunkNodes: return "ChunkNodes";
    case Held::EventNodes: return "EventNodes";
    case Held::FrameInfo: return "FrameInfo";
  }
  return "";
}

const char* NameOf(Teardown t) {
  switch (t) {
    case Teardown::StreamClose: return "StreamClose";
    case Teardown::Revoke: return "Revoke";
    case Teardown::Flush: return "Flush";
    case Teardown::DeviceClose: return "DeviceClose";
    case Teardown::CloseFromCallback: return "CloseFromCallback";
    case Teardown::Pull: return "Pull";
  }
  return "";
}

std::string NameOf(const Row& row) { return std::string(NameOf(row.held)) + "Beside" + NameOf(row.teardown); }
void PrintTo(const Row& row, std::ostream* out) { *out << NameOf(row); }

// What a held frame is, read before the teardown.
struct Frame {
  VISION_BUFFER* buffer = nullptr;
  void* base = nullptr;
  size_t size = 0;
  size_t filled = 0;
  size_t chunkPayload = 0;
  int8_t incomplete = -1;
  int64_t timestamp = -1;  // the frame's ChunkTimestamp
};

class HeldObjects : public SimCamera, public ::testing::WithParamInterface<Row> {
 protected:
  void TearDown() override {
    if (callback) VISION_Node_UnregisterChangedCallback(timestampNode, callback);
    SimCamera::TearDown();
  }

  void Open() {
    ASSERT_GT(Plug(), 0);
    if (!itf) {
      ASSERT_NO_FATAL_FAILURE(OpenInterface());
    }
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    VISION_INTEGER_NODE* chunkMode = Integer("ChunkModeActive");
    ASSERT_EQ(VISION_IntegerNode_SetValue(chunkMode, 1), 0) << ReadLastError().text;
    timestamp = Integer("ChunkTimestamp");
    VISION_NODE* node = nullptr;
    ASSERT_EQ(VISION_NodeMap_FindNode(map, "ChunkTimestamp", 15, &node), 0);
    timestampNode = node;
    callback = nullptr;
    controller = nullptr;
  }

  // A remote-device event the camera sends, as the caller holds it.
  void TakeEvent(int camera) {
    if (!controller) {
      VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
      ASSERT_EQ(VISION_Device_ToEventSupportingModule(device, &module), 0) << ReadLastError().text;
      ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(module, 4, &controller), 0) << ReadLastError().text;
    }
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(u3vsim_event(camera, 0x9001, data, sizeof data), 0);
    ASSERT_EQ(VISION_EventController_WaitForEvent(controller, 5000, &event), 0) << ReadLastError().text;
    eventSize = 0;
    ASSERT_EQ(VISION_Event_GetRawData(event, nullptr, &eventSize), 0) << ReadLastError().text;
    ASSERT_GT(eventSize, 0u);
    ASSERT_EQ(VISION_NodeMap_UpdateEventNodes(map, event), 0) << ReadLastError().text;
  }

  // A new stream of three buffers of the test's memory, one frame delivered into the first.
  void Deliver(Frame& frame) {
    buffers.clear();
    ASSERT_NO_FATAL_FAILURE(OpenStream(3));
    ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 1), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &frame.buffer), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Buffer_GetBasePtr(frame.buffer, &frame.base), 0);
    ASSERT_EQ(VISION_Buffer_GetSize(frame.buffer, &frame.size), 0);
    ASSERT_EQ(VISION_Buffer_GetDeliveredDataSize(frame.buffer, &frame.filled), 0);
    ASSERT_EQ(VISION_Buffer_GetDeliveredChunkPayloadSize(frame.buffer, &frame.chunkPayload), 0);
    ASSERT_EQ(VISION_Buffer_GetIsIncomplete(frame.buffer, &frame.incomplete), 0);
    // The camera's timestamp chunk is the buffer's timestamp; the frame's
    // chunks are first fed in beside the teardown.
    size_t ticks = 0;
    ASSERT_EQ(VISION_Buffer_GetTimestamp_ticks(frame.buffer, &ticks), 0);
    frame.timestamp = static_cast<int64_t>(ticks);
  }

  // The teardown; its code.
  int32_t Tear(Teardown t, const Frame& frame, int camera) {
    switch (t) {
      case Teardown::StreamClose: return VISION_DataStream_Destruct(stream);
      case Teardown::Revoke: return VISION_DataStream_RevokeBuffer(stream, frame.buffer);
      case Teardown::Flush: return VISION_DataStream_Flush(stream, 4);
      case Teardown::DeviceClose: return VISION_Device_Destruct(device);
      case Teardown::CloseFromCallback: {
        // The chunk update fires the node's callback, which closes the
        // stream inside it (on whichever thread updates first).
        callbackClosed = -1;
        closeInCallback = true;
        VISION_NodeMap_UpdateChunkNodes(map, frame.buffer);
        for (int i = 0; i < 5000 && callbackClosed == -1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return callbackClosed;
      }
      case Teardown::Pull: return u3vsim_unplug(camera, 1);
    }
    return -1;
  }

  // Whether the teardown ends the memory or the objects the frame had.
  static bool Ends(Teardown t) { return t != Teardown::Flush && t != Teardown::Pull; }

  // One use of the held object; counts a value read with success that is
  // not the frame's (memory of another, or freed).
  void Use(Held h, const Frame& frame, std::atomic<int>& wrong) {
    switch (h) {
      case Held::AnnouncedBuffer: {
        void* base = nullptr;
        size_t size = 0;
        if (VISION_Buffer_GetBasePtr(frame.buffer, &base) == 0 && base != frame.base) ++wrong;
        if (VISION_Buffer_GetSize(frame.buffer, &size) == 0 && size != frame.size) ++wrong;
        break;
      }
      case Held::ChunkNodes: {
        int8_t supported = 0;
        VISION_NodeMap_GetHasBufferSupportedChunks(map, frame.buffer, &supported);
        VISION_NodeMap_UpdateChunkNodes(map, frame.buffer);
        int64_t value = 0;
        if (VISION_IntegerNode_GetValue(timestamp, 1, &value) == 0 && value != frame.timestamp) ++wrong;
        break;
      }
      case Held::EventNodes: {
        std::vector<uint8_t> data(64);
        size_t size = data.size();
        VISION_NodeMap_UpdateEventNodes(map, event);
        if (VISION_Event_GetRawData(event, data.data(), &size) == 0 && size != eventSize) ++wrong;
        break;
      }
      case Held::FrameInfo: {
        size_t filled = 0, chunkPayload = 0;
        int8_t incomplete = -1;
        if (VISION_Buffer_GetDeliveredDataSize(frame.buffer, &filled) == 0 && filled != frame.filled) ++wrong;
        if (VISION_Buffer_GetDeliveredChunkPayloadSize(frame.buffer, &chunkPayload) == 0 &&
            chunkPayload != frame.chunkPayload)
          ++wrong;
        if (VISION_Buffer_GetIsIncomplete(frame.buffer, &incomplete) == 0 && incomplete != frame.incomplete) ++wrong;
        break;
      }
    }
  }

  static void CloseStream(VISION_NODE*, void* context) {
    auto& self = *static_cast<HeldObjects*>(context);
    if (self.closeInCallback.exchange(false)) self.callbackClosed = VISION_DataStream_Destruct(self.stream);
  }

  VISION_INTEGER_NODE* timestamp = nullptr;
  VISION_NODE* timestampNode = nullptr;
  VISION_CALLBACK_HANDLE callback = nullptr;
  std::atomic<bool> closeInCallback{false};
  std::atomic<int32_t> callbackClosed{-1};
  VISION_EVENT_CONTROLLER* controller = nullptr;
  VISION_EVENT* event = nullptr;
  size_t eventSize = 0;
};

TEST_P(HeldObjects, AreValidBesideATeardownAndAnswerWithTheirCodeAfterIt) {
  const Row row = GetParam();
  std::atomic<int> wrong{0};
  int notAvailable = 0, readAfter = 0;
  int camera = 0;
  for (int round = 0; round < row.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round == 0 || row.teardown == Teardown::DeviceClose || row.teardown == Teardown::Pull) {
      ASSERT_NO_FATAL_FAILURE(Open());
      camera = plugged.back();
    }
    Frame frame;
    ASSERT_NO_FATAL_FAILURE(Deliver(frame));
    if (row.held == Held::EventNodes) {
      ASSERT_NO_FATAL_FAILURE(TakeEvent(camera));
    }
    if (row.teardown == Teardown::CloseFromCallback && !callback) {
      ASSERT_EQ(VISION_Node_RegisterChangedCallback(timestampNode, &CloseStream, this, &callback), 0) << ReadLastError().text;
    }
    // The user's thread uses the object over and over; the teardown comes
    // from another as it does, or from its own callback.
    std::atomic<bool> go{false}, torn{false};
    std::thread user([&] {
      while (!go) std::this_thread::yield();
      for (int use = 0; use < 3 || !torn; ++use) Use(row.held, frame, wrong);
    });
    int32_t code = 0;
    std::thread closer([&] {
      while (!go) std::this_thread::yield();
      code = Tear(row.teardown, frame, camera);
      torn = true;
    });
    go = true;
    closer.join();
    user.join();
    EXPECT_EQ(code, 0) << ReadLastError().text;
    // Every later call answers with its code, or the frame's own value.
    Use(row.held, frame, wrong);
    int64_t value = 0;
    ++readAfter;
    // Not available; after a device close its node map's handles are gone too.
    if (VISION_IntegerNode_GetValue(timestamp, 1, &value) != 0) {
      const auto error = ReadLastError();
      if ((error.code == 4 && error.text.find("(access mode NA)") != std::string::npos) ||
          (row.teardown == Teardown::DeviceClose && error.code == 10))
        ++notAvailable;
    }
    if (row.teardown == Teardown::StreamClose || row.teardown == Teardown::CloseFromCallback ||
        row.teardown == Teardown::DeviceClose)
      stream = nullptr;
    if (row.teardown == Teardown::DeviceClose) device = nullptr;
    if (stream) {
      EXPECT_EQ(VISION_DataStream_Destruct(stream), 0) << ReadLastError().text;
      stream = nullptr;
    }
    if (row.teardown == Teardown::Pull && device) {
      EXPECT_EQ(VISION_Device_Destruct(device), 0) << ReadLastError().text;
      device = nullptr;
    }
  }
  EXPECT_EQ(wrong, 0) << "values read with success that were not the frame's";
  if (row.held == Held::ChunkNodes && Ends(row.teardown) && row.teardown != Teardown::Flush) {
    EXPECT_EQ(notAvailable, readAfter) << "chunk reads after the teardown that answered a value";
  }
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Held h : {Held::AnnouncedBuffer, Held::ChunkNodes, Held::EventNodes, Held::FrameInfo})
    for (const Teardown t : {Teardown::StreamClose, Teardown::Revoke, Teardown::Flush, Teardown::DeviceClose,
                             Teardown::CloseFromCallback, Teardown::Pull}) {
      int rounds = 50;
      if (t == Teardown::DeviceClose) rounds = 20;
      if (t == Teardown::Pull) rounds = 5;
      // What a close beside a chunk update did to the caller's memory shows
      // in a few of thousands of rounds.
      if (h == Held::ChunkNodes &&
          (t == Teardown::StreamClose || t == Teardown::Revoke || t == Teardown::CloseFromCallback))
        rounds = 2000;
      rows.push_back({h, t, rounds});
    }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Teardowns, HeldObjects, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace vision_test
