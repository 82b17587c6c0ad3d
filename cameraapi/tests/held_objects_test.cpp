// What a caller holds stays valid while a teardown runs on another thread,
// and answers after it with its code: an announced buffer, a held frame's
// chunk list and its chunks, its part list and a part's information, its
// chunk nodes, its image information, a held event's data and its event
// nodes, each used on one thread beside a close of each level (stream,
// device, interface, system, producer, library, event controller), a
// revoke, a flush, a close from inside a node callback, or a pull; the
// closes and the revoke and flush also from inside another buffer's
// hand-back.
// Under the sanitizers no read of freed memory is reported; a value read
// with success is the frame's own (the test's memory is overwritten with
// 0x5a and freed as soon as it is handed back); and after the teardown each
// chunk read answers not available. Chunk values are read past the feature
// cache, from the buffer itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sim_camera.h"

namespace vision_test {
namespace {

enum class Held { AnnouncedBuffer, ChunkNodes, EventNodes, FrameInfo, ChunkList, PartList, EventData };
enum class Teardown {
  StreamClose,
  Revoke,
  Flush,
  DeviceClose,
  CloseFromCallback,
  Pull,
  InterfaceClose,
  SystemClose,
  ProducerClose,
  LibraryClose,
  EventControllerClose
};
// Where the teardown is called: another thread, or inside the hand-back of
// another buffer that thread revokes.
enum class From { AnotherThread, HandBack };

struct Row {
  Held held;
  Teardown teardown;
  int rounds;
  From from = From::AnotherThread;
};

const char* NameOf(Held h) {
  switch (h) {
    case Held::AnnouncedBuffer: return "AnnouncedBuffer";
    case Held::ChunkNodes: return "ChunkNodes";
    case Held::EventNodes: return "EventNodes";
    case Held::FrameInfo: return "FrameInfo";
    case Held::ChunkList: return "ChunkList";
    case Held::PartList: return "PartList";
    case Held::EventData: return "EventData";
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
    case Teardown::InterfaceClose: return "InterfaceClose";
    case Teardown::SystemClose: return "SystemClose";
    case Teardown::ProducerClose: return "ProducerClose";
    case Teardown::LibraryClose: return "LibraryClose";
    case Teardown::EventControllerClose: return "EventControllerClose";
  }
  return "";
}

std::string NameOf(const Row& row) {
  return std::string(NameOf(row.held)) + "Beside" + NameOf(row.teardown) +
         (row.from == From::HandBack ? "InAHandBack" : "");
}

// The closes above the device: the whole tree opens anew after each.
bool ClosesTheInterface(Teardown t) {
  return t == Teardown::InterfaceClose || t == Teardown::SystemClose || t == Teardown::ProducerClose ||
         t == Teardown::LibraryClose;
}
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
  size_t width = 0, height = 0, pixelFormat = 0;
  size_t chunks = 0;  // the first chunk's record, as the chunk list had it
  size_t chunkId = 0, chunkSize = 0;
  void* chunkBase = nullptr;
  size_t parts = 0;  // the first part's values
  size_t partSize = 0, partWidth = 0;
  void* partBase = nullptr;
  bool partsRefused = false;  // the producer has no part list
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
      // After a close of the interface or above: everything closed, and opened anew.
      VISION_Library_Close();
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
    ASSERT_EQ(VISION_Event_GetID(event, &eventId), 0) << ReadLastError().text;
    eventData.assign(64, 0);
    size_t size = eventData.size();
    ASSERT_EQ(VISION_Event_GetData(event, eventData.data(), &size), 0) << ReadLastError().text;
    eventData.resize(size);
  }

  // A new stream of three buffers of the test's memory and a spare, one
  // frame delivered into the first.
  void Deliver(Frame& frame) {
    buffers.clear();
    ASSERT_NO_FATAL_FAILURE(OpenStream(3));
    spare = AnnounceSpare();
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
    ASSERT_EQ(VISION_Buffer_GetWidth(frame.buffer, &frame.width), 0);
    ASSERT_EQ(VISION_Buffer_GetHeight(frame.buffer, &frame.height), 0);
    ASSERT_EQ(VISION_Buffer_GetPixelFormat(frame.buffer, &frame.pixelFormat), 0);
  }

  // What the frame's chunk and part lists say, read before the teardown.
  void ReadLists(Frame& frame) {
    ASSERT_EQ(VISION_Buffer_UpdateChunks(frame.buffer), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Buffer_GetNumChunks(frame.buffer, &frame.chunks), 0);
    ASSERT_GT(frame.chunks, 0u) << "the frame has no chunks";
    VISION_BUFFER_CHUNK* chunk = nullptr;
    ASSERT_EQ(VISION_Buffer_GetChunk(frame.buffer, 0, &chunk), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_BufferChunk_GetID(chunk, &frame.chunkId), 0);
    ASSERT_EQ(VISION_BufferChunk_GetSize(chunk, &frame.chunkSize), 0);
    ASSERT_EQ(VISION_BufferChunk_GetBasePtr(chunk, &frame.chunkBase), 0);
    // The system's producer has no multi-part buffers: its refusal is the
    // part list's answer then (the mock producer's parts are read in the
    // teardown export tests).
    if (VISION_Buffer_UpdateParts(frame.buffer) != 0) {
      EXPECT_EQ(ReadLastError().code, 15) << ReadLastError().text;
      frame.partsRefused = true;
      return;
    }
    ASSERT_EQ(VISION_Buffer_GetNumParts(frame.buffer, &frame.parts), 0);
    if (frame.parts == 0) return;
    VISION_BUFFER_PART* part = nullptr;
    ASSERT_EQ(VISION_Buffer_GetPart(frame.buffer, 0, &part), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_BufferPart_GetSize(part, &frame.partSize), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_BufferPart_GetWidth(part, &frame.partWidth), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_BufferPart_GetBasePtr(part, &frame.partBase), 0) << ReadLastError().text;
  }

  // The teardown, from where the row says; its code.
  int32_t Tear(const Row& row, const Frame& frame, int camera) {
    if (row.from == From::AnotherThread) return TearNow(row.teardown, frame, camera);
    std::atomic<int32_t> inside{-1};
    inHandBack = [&] { inside = TearNow(row.teardown, frame, camera); };
    const int32_t revoked = VISION_DataStream_RevokeBuffer(stream, spare);
    return revoked != 0 ? revoked : inside.load();
  }

  int32_t TearNow(Teardown t, const Frame& frame, int camera) {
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
      case Teardown::InterfaceClose: return VISION_Interface_Destruct(itf);
      case Teardown::SystemClose: return VISION_System_Destruct(system);
      case Teardown::ProducerClose: return VISION_ProducerLibrary_Destruct(library);
      case Teardown::LibraryClose: return VISION_Library_Close();
      case Teardown::EventControllerClose: return VISION_EventController_Destruct(controller);
    }
    return -1;
  }

  // Whether the teardown ends the memory or the objects the frame had.
  static bool Ends(Teardown t) {
    return t != Teardown::Flush && t != Teardown::Pull && t != Teardown::EventControllerClose;
  }
  // The handles the teardown took, let go.
  void Forget(Teardown t) {
    if (t == Teardown::StreamClose || t == Teardown::CloseFromCallback || t == Teardown::DeviceClose ||
        ClosesTheInterface(t))
      stream = nullptr;
    if (t == Teardown::DeviceClose || ClosesTheInterface(t)) device = nullptr;
    if (ClosesTheInterface(t)) itf = nullptr;
    if (t == Teardown::EventControllerClose || t == Teardown::DeviceClose || ClosesTheInterface(t))
      controller = nullptr;
  }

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
        size_t filled = 0, chunkPayload = 0, width = 0, height = 0, pixelFormat = 0;
        int8_t incomplete = -1;
        if (VISION_Buffer_GetDeliveredDataSize(frame.buffer, &filled) == 0 && filled != frame.filled) ++wrong;
        if (VISION_Buffer_GetDeliveredChunkPayloadSize(frame.buffer, &chunkPayload) == 0 &&
            chunkPayload != frame.chunkPayload)
          ++wrong;
        if (VISION_Buffer_GetIsIncomplete(frame.buffer, &incomplete) == 0 && incomplete != frame.incomplete) ++wrong;
        if (VISION_Buffer_GetWidth(frame.buffer, &width) == 0 && width != frame.width) ++wrong;
        if (VISION_Buffer_GetHeight(frame.buffer, &height) == 0 && height != frame.height) ++wrong;
        if (VISION_Buffer_GetPixelFormat(frame.buffer, &pixelFormat) == 0 && pixelFormat != frame.pixelFormat) ++wrong;
        break;
      }
      case Held::ChunkList: {
        // Refreshed from the producer again and again (where a close meets
        // it most), then read: the records it had, or a failure.
        for (int refresh = 0; refresh < 16; ++refresh) VISION_Buffer_UpdateChunks(frame.buffer);
        size_t count = 0, id = 0, size = 0;
        void* base = nullptr;
        VISION_BUFFER_CHUNK* chunk = nullptr;
        if (VISION_Buffer_GetNumChunks(frame.buffer, &count) == 0 && count != frame.chunks) ++wrong;
        if (VISION_Buffer_GetChunk(frame.buffer, 0, &chunk) != 0) break;
        if (VISION_BufferChunk_GetID(chunk, &id) == 0 && id != frame.chunkId) ++wrong;
        if (VISION_BufferChunk_GetSize(chunk, &size) == 0 && size != frame.chunkSize) ++wrong;
        if (VISION_BufferChunk_GetBasePtr(chunk, &base) == 0 && base != frame.chunkBase) ++wrong;
        break;
      }
      case Held::PartList: {
        // A producer without part lists never answers with one.
        for (int refresh = 0; refresh < 16; ++refresh)
          if (VISION_Buffer_UpdateParts(frame.buffer) == 0 && frame.partsRefused) ++wrong;
        size_t count = 0, size = 0, width = 0, infoSize = sizeof size;
        void* base = nullptr;
        int32_t type = 0;
        VISION_BUFFER_PART* part = nullptr;
        if (VISION_Buffer_GetNumParts(frame.buffer, &count) == 0 && count != frame.parts) ++wrong;
        if (VISION_Buffer_GetPart(frame.buffer, 0, &part) != 0) break;
        if (VISION_BufferPart_GetSize(part, &size) == 0 && size != frame.partSize) ++wrong;
        if (VISION_BufferPart_GetWidth(part, &width) == 0 && width != frame.partWidth) ++wrong;
        if (VISION_BufferPart_GetBasePtr(part, &base) == 0 && base != frame.partBase) ++wrong;
        size = 0;
        // BUFFER_PART_INFO_DATA_SIZE, raw.
        if (VISION_BufferPart_GetInfo(part, 1, &type, &size, &infoSize) == 0 && size != frame.partSize) ++wrong;
        break;
      }
      case Held::EventData: {
        size_t id = 0, size = 0, infoSize = sizeof id;
        int32_t type = 0;
        std::vector<uint8_t> data(64);
        size = data.size();
        if (VISION_Event_GetID(event, &id) == 0 && id != eventId) ++wrong;
        if (VISION_Event_GetData(event, data.data(), &size) == 0 &&
            std::vector<uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size)) != eventData)
          ++wrong;
        id = 0;
        // EVENT_DATA_NUMID, raw.
        if (VISION_Event_GetInfo(event, 2, &type, &id, &infoSize) == 0 && id != eventId) ++wrong;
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
  size_t eventId = 0;
  std::vector<uint8_t> eventData;
  VISION_BUFFER* spare = nullptr;
};

TEST_P(HeldObjects, AreValidBesideATeardownAndAnswerWithTheirCodeAfterIt) {
  const Row row = GetParam();
  std::atomic<int> wrong{0};
  int notAvailable = 0, readAfter = 0;
  int camera = 0;
  for (int round = 0; round < row.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round == 0 || row.teardown == Teardown::DeviceClose || row.teardown == Teardown::Pull ||
        ClosesTheInterface(row.teardown)) {
      ASSERT_NO_FATAL_FAILURE(Open());
      camera = plugged.back();
    }
    Frame frame;
    ASSERT_NO_FATAL_FAILURE(Deliver(frame));
    if (row.held == Held::ChunkList || row.held == Held::PartList) {
      ASSERT_NO_FATAL_FAILURE(ReadLists(frame));
    }
    if (row.held == Held::EventNodes || row.held == Held::EventData || row.teardown == Teardown::EventControllerClose) {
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
      code = Tear(row, frame, camera);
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
    // Not available; after a close of the device or above its node map's
    // handles are gone too, and after the library's every call is refused.
    if (VISION_IntegerNode_GetValue(timestamp, 1, &value) != 0) {
      const auto error = ReadLastError();
      if ((error.code == 4 && error.text.find("(access mode NA)") != std::string::npos) ||
          ((row.teardown == Teardown::DeviceClose || ClosesTheInterface(row.teardown)) && error.code == 10) ||
          (row.teardown == Teardown::LibraryClose && error.code == 2))
        ++notAvailable;
    }
    Forget(row.teardown);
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
  for (const Held h : {Held::AnnouncedBuffer, Held::ChunkNodes, Held::EventNodes, Held::FrameInfo, Held::ChunkList,
                       Held::PartList, Held::EventData})
    for (const Teardown t : {Teardown::StreamClose, Teardown::Revoke, Teardown::Flush, Teardown::DeviceClose,
                             Teardown::CloseFromCallback, Teardown::Pull, Teardown::InterfaceClose,
                             Teardown::SystemClose, Teardown::ProducerClose, Teardown::LibraryClose,
                             Teardown::EventControllerClose}) {
      int rounds = 50;
      if (t == Teardown::DeviceClose || ClosesTheInterface(t)) rounds = 20;
      if (t == Teardown::Pull) rounds = 5;
      // What a close beside a chunk update did to the caller's memory shows
      // in a few of thousands of rounds.
      if (h == Held::ChunkNodes &&
          (t == Teardown::StreamClose || t == Teardown::Revoke || t == Teardown::CloseFromCallback))
        rounds = 2000;
      // A list refreshed beside a close above the device read the producer's
      // freed device in one of a few hundred rounds.
      if ((h == Held::ChunkList || h == Held::PartList) && ClosesTheInterface(t)) rounds = 100;
      rows.push_back({h, t, rounds});
      // The same teardown from inside another buffer's hand-back; a node
      // callback's close and a pull have their own thread.
      if (t != Teardown::CloseFromCallback && t != Teardown::Pull)
        rows.push_back({h, t, std::min(rounds, 20), From::HandBack});
    }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Teardowns, HeldObjects, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace vision_test
