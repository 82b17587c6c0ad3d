// Data streams, buffers and events over the fake camera API.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "fake_vision_api.h"
#include "vision/binding.h"

namespace {

using namespace vision::core;

struct TestStream : DataStream {
  explicit TestStream(VISION_DATA_STREAM* h) : DataStream(h, {}) {}
};

uintptr_t value(const void* h) { return reinterpret_cast<uintptr_t>(h); }

// A scripted stream of the camera API: announced buffers by handle, their
// revocation calling back, the calls' arguments recorded.
class Acquisition : public ::testing::Test {
 protected:
  struct Announced {
    void* memory;
    void* user;
    VISION_BUFFER_REVOCATION_CALLBACK callback;
    void* context;
  };

  void SetUp() override {
    fakevision::reset();
    fakevision::on(&VISION_DataStream_GetKey, [](VISION_DATA_STREAM*, char* key, size_t* size) {
      const std::string text = "TL|IF|DEV|DEV_Stream";
      if (key == nullptr) {
        *size = text.size() + 1;
        return 0;
      }
      std::memcpy(key, text.c_str(), text.size() + 1);
      return 0;
    });
    fakevision::on(&VISION_DataStream_AnnounceBuffer,
                   [this](VISION_DATA_STREAM*, void* memory, size_t, void* user, VISION_BUFFER_REVOCATION_CALLBACK cb,
                          void* context, VISION_BUFFER** buffer) {
                     *buffer = reinterpret_cast<VISION_BUFFER*>(0x200 + announced.size());
                     announced[*buffer] = {memory, user, cb, context};
                     return 0;
                   });
    fakevision::on(&VISION_DataStream_RevokeBuffer, [this](VISION_DATA_STREAM*, VISION_BUFFER* buffer) {
      revoked.push_back(buffer);
      auto& a = announced.at(buffer);
      a.callback(a.memory, a.user, a.context);
      return 0;
    });
    fakevision::on(&VISION_DataStream_GetIsGrabbing, [this](VISION_DATA_STREAM*, int8_t* v) {
      *v = grabbing;
      return 0;
    });
    fakevision::on(&VISION_DataStream_StopAcquisition, [this](VISION_DATA_STREAM*, int32_t mode) {
      stopModes.push_back(mode);
      return 0;
    });
    fakevision::on(&VISION_DataStream_Flush, [this](VISION_DATA_STREAM*, int32_t mode) {
      flushModes.push_back(mode);
      return flushFails ? fakevision::fail(1, "flush refused") : 0;
    });
    fakevision::on(&VISION_DataStream_Destruct, [](VISION_DATA_STREAM*) { return 0; });
    stream = std::make_shared<TestStream>(reinterpret_cast<VISION_DATA_STREAM*>(0x77));
  }
  void TearDown() override {
    stream.reset();
    fakevision::reset();
  }

  std::vector<std::string> streamCalls() {
    std::vector<std::string> calls;
    for (auto& c : fakevision::calls())
      if (c.rfind("VISION_DataStream_", 0) == 0 && c != "VISION_DataStream_GetKey") calls.push_back(c);
    return calls;
  }

  std::map<VISION_BUFFER*, Announced> announced;
  std::vector<VISION_BUFFER*> revoked;
  std::vector<int32_t> stopModes, flushModes;
  int8_t grabbing = 0;
  bool flushFails = false;
  std::shared_ptr<DataStream> stream;
};

TEST_F(Acquisition, FinishedBufferIsTheAnnouncedObject) {
  EXPECT_EQ(stream->Key(), "TL|IF|DEV|DEV_Stream");
  std::vector<uint8_t> memory(64);
  auto a = stream->AnnounceBuffer(memory.data(), 32, nullptr, {});
  auto b = stream->AnnounceBuffer(memory.data() + 32, 32, nullptr, {});
  fakevision::on(&VISION_DataStream_WaitForFinishedBuffer,
                 [](VISION_DATA_STREAM*, uint64_t timeout, VISION_BUFFER** buffer) {
                   if (timeout == 0) return fakevision::fail(13, "no buffer");
                   *buffer = reinterpret_cast<VISION_BUFFER*>(0x201);
                   return 0;
                 });
  EXPECT_EQ(stream->WaitForFinishedBuffer(Timeout(1000)), b);
  EXPECT_THROW(stream->WaitForFinishedBuffer(Timeout(0)), TimeoutException);
  EXPECT_EQ(b->ParentDataStream(), stream);
  EXPECT_EQ(stream->AnnouncedBuffers(), (std::vector<std::shared_ptr<Buffer>>{a, b}));
}

TEST_F(Acquisition, RevokeRunsTheReleaseFunctionOnceAndForgetsTheBuffer) {
  int released = 0;
  std::vector<uint8_t> memory(16);
  int user = 0;
  auto buffer = stream->AnnounceBuffer(memory.data(), memory.size(), &user, [&](void* m, void* u) {
    ++released;
    EXPECT_EQ(m, memory.data());
    EXPECT_EQ(u, &user);
  });
  auto silent = stream->AnnounceBuffer(memory.data(), memory.size(), nullptr, {});
  stream->RevokeBuffer(buffer);
  stream->RevokeBuffer(silent);  // an empty release function calls nothing
  EXPECT_EQ(released, 1);
  EXPECT_TRUE(stream->AnnouncedBuffers().empty());
  try {
    buffer->ParentDataStream();
    FAIL() << "nothing thrown";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(), "Pointer has expired!");
  }
}

TEST_F(Acquisition, EmptyBufferPointersAreRefusedBeforeAnyCall) {
  for (auto call : {&DataStream::QueueBuffer, &DataStream::RevokeBuffer}) {
    try {
      ((*stream).*call)(nullptr);
      FAIL() << "nothing thrown";
    } catch (const InvalidArgumentException& e) {
      EXPECT_STREQ(e.what(), "The given buffer is a nullptr!");
    }
  }
  EXPECT_TRUE(streamCalls().empty());
}

TEST_F(Acquisition, GrabbingStreamIsStoppedFlushedAndEmptiedWhenDestroyed) {
  std::vector<uint8_t> memory(48);
  for (int i = 0; i < 3; ++i) stream->AnnounceBuffer(memory.data() + 16 * i, 16, nullptr, {});
  grabbing = 1;
  stream.reset();
  EXPECT_EQ(stopModes, std::vector<int32_t>{0});
  EXPECT_EQ(flushModes, std::vector<int32_t>{4});
  EXPECT_EQ(revoked, (std::vector<VISION_BUFFER*>{reinterpret_cast<VISION_BUFFER*>(0x200),
                                                  reinterpret_cast<VISION_BUFFER*>(0x201),
                                                  reinterpret_cast<VISION_BUFFER*>(0x202)}));
  const auto calls = streamCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "VISION_DataStream_Destruct");
}

TEST_F(Acquisition, FailingFlushSkipsTheRevokesButClosesTheStream) {
  std::vector<uint8_t> memory(16);
  stream->AnnounceBuffer(memory.data(), 16, nullptr, {});
  grabbing = -1;  // a negative byte is not grabbing
  flushFails = true;
  stream.reset();
  EXPECT_TRUE(stopModes.empty());
  EXPECT_TRUE(revoked.empty());
  EXPECT_EQ(fakevision::count("VISION_DataStream_Destruct"), 1u);
}

TEST_F(Acquisition, ChunksAreNewObjectsGivenBack) {
  std::vector<uint8_t> memory(16);
  auto buffer = stream->AnnounceBuffer(memory.data(), 16, nullptr, {});
  fakevision::on(&VISION_Buffer_UpdateChunks, [](VISION_BUFFER*) { return 0; });
  fakevision::on(&VISION_Buffer_GetNumChunks, [](VISION_BUFFER*, size_t* n) {
    *n = 1;
    return 0;
  });
  uintptr_t next = 0x900;
  fakevision::on(&VISION_Buffer_GetChunk, [&next](VISION_BUFFER*, size_t, VISION_BUFFER_CHUNK** chunk) {
    *chunk = reinterpret_cast<VISION_BUFFER_CHUNK*>(next++);
    return 0;
  });
  std::vector<uintptr_t> destructed;
  fakevision::on(&VISION_BufferChunk_Destruct, [&destructed](VISION_BUFFER_CHUNK* chunk) {
    destructed.push_back(value(chunk));
    return 0;
  });
  auto first = buffer->Chunks();
  auto second = buffer->Chunks();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(first[0], second[0]);
  first.clear();
  second.clear();
  EXPECT_EQ(destructed, (std::vector<uintptr_t>{0x900, 0x901}));
}

TEST_F(Acquisition, EventsAreWaitedForAndGivenBack) {
  fakevision::on(&VISION_DataStream_ToEventSupportingModule,
                 [](VISION_DATA_STREAM*, VISION_EVENT_SUPPORTING_MODULE** m) {
                   *m = reinterpret_cast<VISION_EVENT_SUPPORTING_MODULE*>(0x31);
                   return 0;
                 });
  fakevision::on(&VISION_EventSupportingModule_EnableEvents,
                 [](VISION_EVENT_SUPPORTING_MODULE* m, int32_t type, VISION_EVENT_CONTROLLER** c) {
                   EXPECT_EQ(value(m), 0x31u);
                   EXPECT_EQ(type, 4);
                   *c = reinterpret_cast<VISION_EVENT_CONTROLLER*>(0x41);
                   return 0;
                 });
  fakevision::on(&VISION_EventController_WaitForEvent,
                 [](VISION_EVENT_CONTROLLER*, uint64_t timeout, VISION_EVENT** e) {
                   EXPECT_EQ(timeout, ~uint64_t{0});
                   *e = reinterpret_cast<VISION_EVENT*>(0x51);
                   return 0;
                 });
  fakevision::on(&VISION_Event_GetType, [](VISION_EVENT*, int32_t* type) {
    *type = 4;
    return 0;
  });
  std::vector<std::string> released;
  fakevision::on(&VISION_Event_Destruct, [&](VISION_EVENT*) {
    released.push_back("event");
    return 0;
  });
  fakevision::on(&VISION_EventController_Destruct, [&](VISION_EVENT_CONTROLLER* c) {
    EXPECT_EQ(value(c), 0x41u);
    released.push_back("controller");
    return 0;
  });
  auto controller = stream->EnableEvents(EventType::RemoteDevice);
  auto event = controller->WaitForEvent(Timeout(~uint64_t{0}));
  EXPECT_EQ(event->Type(), EventType::RemoteDevice);
  event.reset();
  controller.reset();
  EXPECT_EQ(released, (std::vector<std::string>{"event", "controller"}));
}

}  // namespace
