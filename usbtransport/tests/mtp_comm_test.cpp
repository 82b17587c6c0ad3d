// The container protocol against a scripted pipe driver: every transfer the
// transport asks for is seen and answered by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "CMtpComm.h"
#include "wirelink/core_protocol.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes container(std::uint16_t type, std::uint16_t code, std::uint32_t id, std::vector<std::uint32_t> words,
                std::size_t payloadBytes = 0) {
  Bytes c(12 + words.size() * 4 + payloadBytes);
  const std::uint32_t length = static_cast<std::uint32_t>(c.size());
  std::memcpy(c.data(), &length, 4);
  std::memcpy(c.data() + 4, &type, 2);
  std::memcpy(c.data() + 6, &code, 2);
  std::memcpy(c.data() + 8, &id, 4);
  if (!words.empty()) std::memcpy(c.data() + 12, words.data(), words.size() * 4);
  for (std::size_t i = 0; i < payloadBytes; ++i) c[12 + words.size() * 4 + i] = static_cast<std::uint8_t>(i * 3);
  return c;
}

Bytes response(std::uint32_t id, std::vector<std::uint32_t> words = {0}, std::uint16_t code = core::kResponseOk) {
  return container(core::kTypeResponse, code, id, std::move(words));
}

std::uint32_t u32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Reads take queued transfers; a transfer longer than asked is split as a USB pipe would.
class ScriptedDriver : public IUsbDriver {
 public:
  bool Enum(std::vector<std::string>&) override { return false; }
  bool Open(const std::string&) override { return true; }
  bool Close() override { return true; }
  bool IsOpen() const override { return true; }
  bool Cancel() override { return true; }
  bool Write(const void* data, std::uint32_t bytes, std::uint32_t* written, std::uint32_t) override {
    writes.emplace_back(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
    if (written) *written = bytes;
    return true;
  }
  bool Read(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t) override {
    return take(reads, buffer, bytes, read);
  }
  bool ReadEvent(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t) override {
    return take(events, buffer, bytes, read);
  }
  std::uint32_t PacketSize() const override { return packet; }

  // Queues a container as the transfers a bulk pipe of this packet size gives.
  void send(const Bytes& c) {
    reads.push_back(c);
    if (c.size() % packet == 0) reads.push_back({});  // zero-length packet
  }

  std::deque<Bytes> reads, events;
  std::vector<Bytes> writes;
  std::vector<std::uint32_t> asked;  // sizes of the reads
  std::uint32_t packet = 1024;

 private:
  bool take(std::deque<Bytes>& from, void* buffer, std::uint32_t bytes, std::uint32_t* read) {
    asked.push_back(bytes);
    if (from.empty()) return false;
    Bytes& front = from.front();
    const std::uint32_t n = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(front.size()));
    if (n) std::memcpy(buffer, front.data(), n);
    front.erase(front.begin(), front.begin() + n);
    if (front.empty() || n == 0) from.pop_front();
    if (read) *read = n;
    return true;
  }
};

struct MtpComm : ::testing::Test {
  ScriptedDriver driver;
  CMtpComm mtp{driver};
};

TEST_F(MtpComm, OpenSessionGoesOutWithIdZeroAndAnOpenSessionIsClosedFirst) {
  driver.send(response(0, {}));
  ASSERT_TRUE(mtp.OpenSession(100));
  ASSERT_EQ(driver.writes.size(), 1u);
  EXPECT_EQ(driver.writes[0], container(core::kTypeCommand, core::kOpenSession, 0, {1}));
  EXPECT_EQ(mtp.NextTransactionId(), 1u);

  driver.writes.clear();
  driver.send(response(0, {}, core::kResponseSessionAlreadyOpen));
  driver.send(response(1, {}));
  driver.send(response(0, {}));
  ASSERT_TRUE(mtp.OpenSession(100));
  ASSERT_EQ(driver.writes.size(), 3u);
  EXPECT_EQ(driver.writes[1], container(core::kTypeCommand, core::kCloseSession, 1, {}));
  EXPECT_EQ(driver.writes[2], container(core::kTypeCommand, core::kOpenSession, 0, {1}));

  // The second answer must be OK; any other first answer fails.
  driver.send(response(0, {}, core::kResponseSessionAlreadyOpen));
  driver.send(response(1, {}));
  driver.send(response(0, {}, core::kResponseSessionAlreadyOpen));
  EXPECT_FALSE(mtp.OpenSession(100));
  driver.send(response(0, {}, 0x2002));
  EXPECT_FALSE(mtp.OpenSession(100));
}

TEST_F(MtpComm, TransactionIdsSkipAllOnesAndZero) {
  mtp.SetTransactionCounter(0xFFFFFFFD);
  for (std::uint32_t expected : {0xFFFFFFFEu, 1u, 2u}) {
    driver.send(response(expected));
    EXPECT_TRUE(mtp.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, nullptr, 100));
    EXPECT_EQ(u32(driver.writes.back(), 8), expected);
  }
}

TEST_F(MtpComm, SetDataSendsCommandThenOneDataContainerAndReturnsResponseWords) {
  const std::uint32_t params[4] = {7, 8, 9, 10};
  const Bytes data(3000, 0x42);
  driver.send(response(1, {0, 11, 12, 13, 14}));
  std::uint32_t words[4] = {};
  ASSERT_TRUE(mtp.SetData(core::CORE_CMD_ID_MEMORY_WRITE, params, data.data(), 3000, words, 100));
  ASSERT_EQ(driver.writes.size(), 2u);
  EXPECT_EQ(driver.writes[0], container(core::kTypeCommand, core::CORE_OP_SET_DATA, 1,
                                        {core::CORE_CMD_ID_MEMORY_WRITE, 7, 8, 9, 10}));
  EXPECT_EQ(driver.writes[1].size(), 3012u);
  EXPECT_EQ(u32(driver.writes[1], 0), 3012u);
  EXPECT_EQ(driver.writes[1][3011], 0x42);
  EXPECT_EQ(words[0], 11u);
  EXPECT_EQ(words[3], 14u);

  // Words the camera did not send read 0, not what the caller's array held.
  driver.send(response(2, {0, 5}));
  std::uint32_t some[4] = {99, 99, 99, 99};
  ASSERT_TRUE(mtp.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, some, 100));
  EXPECT_EQ(some[0], 5u);
  EXPECT_EQ(some[1], 0u);
  EXPECT_EQ(some[3], 0u);
}

TEST_F(MtpComm, ResponsesFailingAnyCheckFailTheTransaction) {
  struct Case {
    const char* what;
    Bytes answer;
  } cases[] = {
      {"status word 1", response(1, {1})},
      {"other code", response(1, {0}, 0x2002)},
      {"other transaction", response(2, {0})},
      {"not a response", container(core::kTypeData, core::kResponseOk, 1, {0})},
      {"shorter than a header", Bytes(8, 0)},
      {"length not what came", [] {
         Bytes r = response(1, {0});
         r[0] = 40;
         return r;
       }()},
  };
  for (const auto& c : cases) {
    ScriptedDriver d;
    CMtpComm m(d);
    d.send(c.answer);
    EXPECT_FALSE(m.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, nullptr, 100)) << c.what;
    // The next transaction works.
    d.reads.clear();
    d.send(response(2, {0}));
    EXPECT_TRUE(m.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, nullptr, 100)) << c.what;
  }
}

TEST_F(MtpComm, AResponseLongerThanTheStagingBufferIsRefusedAndDrained) {
  driver.send(container(core::kTypeResponse, core::kResponseOk, 1, {0}, 2000));
  driver.send(response(2));
  EXPECT_FALSE(mtp.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, nullptr, 100));
  EXPECT_TRUE(driver.asked.size() >= 1 && driver.asked[0] <= core::kStagingBytes);
  EXPECT_TRUE(mtp.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, nullptr, 100));
}

TEST_F(MtpComm, GetDataReadsInPacketsAndTheZeroLengthPacketOfWholePackets) {
  struct Case {
    std::uint32_t payload;
    std::uint32_t packet;
    std::size_t reads;  // data transfers before the response
  } cases[] = {
      {1012, 1024, 2},   // 1024 bytes: one transfer and the zero-length one
      {1011, 1024, 1},   // short of a packet: no extra read
      {5000, 1024, 2},   // first packet, then the rest straight into the buffer
      {2036, 1024, 3},   // 2048 bytes: two transfers and the zero-length one
      {1000, 512, 2},    // 1012 bytes on 512-byte packets: first, then a remainder below a packet
      {500, 512, 2},     // 512 bytes exactly
  };
  for (const auto& c : cases) {
    ScriptedDriver d;
    d.packet = c.packet;
    CMtpComm m(d);
    const Bytes data = container(core::kTypeData, core::CORE_OP_GET_DATA, 1, {}, c.payload);
    d.send(data);
    d.send(response(1, {0}));
    Bytes buffer(c.payload + 16, 0xEE);
    std::uint32_t received = 0;
    ASSERT_TRUE(m.GetData(core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), c.payload, &received, nullptr, 100))
        << c.payload << "/" << c.packet;
    EXPECT_EQ(received, c.payload);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.payload, data.begin() + 12)) << c.payload;
    EXPECT_EQ(buffer[c.payload], 0xEE);
    EXPECT_EQ(d.asked.size(), c.reads + 1) << c.payload << "/" << c.packet;
    EXPECT_TRUE(d.reads.empty());
  }
}

TEST_F(MtpComm, ADataPhaseLongerThanTheBufferFailsAfterDrainingAndWritesNothingPastIt) {
  driver.send(container(core::kTypeData, core::CORE_OP_GET_DATA, 1, {}, 5000));
  driver.send(response(1, {0}));
  driver.send(container(core::kTypeData, core::CORE_OP_GET_DATA, 2, {}, 100));
  driver.send(response(2, {0}));
  Bytes buffer(2000 + 8, 0xEE);
  std::uint32_t received = 0;
  EXPECT_FALSE(mtp.GetData(core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 2000, &received, nullptr, 100));
  EXPECT_EQ(buffer[2000], 0xEE);
  // The pipe was drained: the next transaction reads its own data and response.
  EXPECT_TRUE(mtp.GetData(core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 2000, &received, nullptr, 100));
  EXPECT_EQ(received, 100u);
}

TEST_F(MtpComm, TheLateAnswerOfATransactionThatEndedIsReadPastByTheNext) {
  // Nothing comes in time for transaction 1 (its data phase and response come later).
  Bytes buffer(64);
  std::uint32_t received = 0;
  EXPECT_FALSE(mtp.GetData(core::CORE_CMD_ID_LIVE_GET_IMAGE, nullptr, buffer.data(), 64, &received, nullptr, 100));
  driver.send(container(core::kTypeData, core::CORE_OP_GET_DATA, 1, {}, 5000));
  driver.send(response(1, {0}));
  driver.send(response(2, {0, 42}));
  std::uint32_t words[4] = {};
  EXPECT_TRUE(mtp.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, words, 100));
  EXPECT_EQ(words[0], 42u);
  EXPECT_TRUE(driver.reads.empty());
  // A data phase of the frame fetched after it still reaches its own buffer.
  driver.send(container(core::kTypeData, core::CORE_OP_GET_DATA, 3, {}, 40));
  driver.send(response(3, {0}));
  EXPECT_TRUE(mtp.GetData(core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 64, &received, nullptr, 100));
  EXPECT_EQ(received, 40u);
}

// A frame's data phase that no transaction takes any more (an 18 MB frame
// given up) is read past in large reads, not a staging buffer at a time: the
// next command's answer waited behind thousands of reads.
TEST_F(MtpComm, ALargeFrameOfAnEndedTransactionIsReadPastInFewReads) {
  Bytes buffer(64);
  std::uint32_t received = 0;
  EXPECT_FALSE(mtp.GetData(core::CORE_CMD_ID_LIVE_GET_IMAGE, nullptr, buffer.data(), 64, &received, nullptr, 100));
  const std::size_t frame = 18u << 20;
  driver.send(container(core::kTypeData, core::CORE_OP_GET_DATA, 1, {}, frame));
  driver.send(response(1, {0}));
  driver.send(response(2, {0, 42}));
  driver.asked.clear();
  std::uint32_t words[4] = {};
  EXPECT_TRUE(mtp.SetData(core::CORE_CMD_ID_LIVE_STOP, nullptr, nullptr, 0, words, 100));
  EXPECT_EQ(words[0], 42u);
  EXPECT_TRUE(driver.reads.empty());
  EXPECT_LE(driver.asked.size(), 40u) << "reads to get past the frame and to the answer";
}

// However many transactions ended without an answer, and across the id that
// follows FFFFFFFE, their late answers (data phases and responses) are read
// past and the next transaction gets its own answer; an id never sent is still
// a wrong answer.
TEST_F(MtpComm, LateAnswersOfAnyNumberOfEndedTransactionsAreReadPast) {
  struct Case {
    std::uint32_t counter;  // the id before the first transaction
    int ended;
  } cases[] = {{0, 16}, {0, 17}, {0, 1000}, {0xFFFFFFF0u, 40}};
  const auto next = [](std::uint32_t id) { return id >= 0xFFFFFFFEu ? 1u : id + 1; };
  for (const auto& c : cases) {
    ScriptedDriver d;
    CMtpComm m(d);
    m.SetTransactionCounter(c.counter);
    std::uint32_t id = c.counter;
    std::vector<std::uint32_t> ended;
    Bytes buffer(64);
    std::uint32_t received = 0;
    for (int i = 0; i < c.ended; ++i) {
      // Nothing comes: the transaction ends unanswered.
      ASSERT_FALSE(m.GetData(core::CORE_CMD_ID_LIVE_GET_IMAGE, nullptr, buffer.data(), 64, &received, nullptr, 100));
      ended.push_back(id = next(id));
    }
    for (std::uint32_t late : ended) {
      d.send(container(core::kTypeData, core::CORE_OP_GET_DATA, late, {}, 2000));
      d.send(response(late, {0}));
    }
    d.send(response(id = next(id), {0, 42}));
    std::uint32_t words[4] = {};
    EXPECT_TRUE(m.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, words, 100)) << c.ended;
    EXPECT_EQ(words[0], 42u) << c.ended;
    EXPECT_TRUE(d.reads.empty()) << c.ended;
    // An answer with an id that was never sent fails the transaction it comes to.
    d.send(response(next(next(id)), {0}));
    EXPECT_FALSE(m.SetData(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr, 0, words, 100)) << c.ended;
  }
}

TEST_F(MtpComm, DataPhasesOfTheWrongKindFail) {
  for (const Bytes& first : {container(core::kTypeResponse, core::CORE_OP_GET_DATA, 1, {0}),
                             container(core::kTypeData, core::CORE_OP_SET_DATA, 1, {}, 10), Bytes(6, 1)}) {
    ScriptedDriver d;
    CMtpComm m(d);
    d.send(first);
    Bytes buffer(64);
    std::uint32_t received = 0;
    EXPECT_FALSE(m.GetData(core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 64, &received, nullptr, 100));
  }
}

TEST_F(MtpComm, EventsNeedExactlyThreeParametersAndTheNotifyCode) {
  struct Case {
    Bytes event;
    CMtpComm::EventRead expected;
  } cases[] = {
      {container(core::kTypeEvent, core::CORE_EVENT_NOTIFY, 0, {0x1003, 5, 0}), CMtpComm::EventRead::Event},
      {container(core::kTypeEvent, core::CORE_EVENT_NOTIFY, 0, {0x1003, 5}), CMtpComm::EventRead::Invalid},
      {container(core::kTypeEvent, core::CORE_EVENT_NOTIFY, 0, {0x1003, 5, 0, 0}), CMtpComm::EventRead::Invalid},
      {container(core::kTypeEvent, 0xC005, 0, {0x1003, 5, 0}), CMtpComm::EventRead::Invalid},
      {container(core::kTypeResponse, core::CORE_EVENT_NOTIFY, 0, {0x1003, 5, 0}), CMtpComm::EventRead::Invalid},
      {Bytes(4, 0), CMtpComm::EventRead::Invalid},
  };
  for (const auto& c : cases) driver.events.push_back(c.event);
  for (const auto& c : cases) {
    std::uint32_t id = 0, value = 0;
    EXPECT_EQ(mtp.ReadEvent(id, value, 100), c.expected);
    if (c.expected == CMtpComm::EventRead::Event) {
      EXPECT_EQ(id, 0x1003u);
      EXPECT_EQ(value, 5u);
    }
  }
  std::uint32_t id = 0, value = 0;
  EXPECT_EQ(mtp.ReadEvent(id, value, 100), CMtpComm::EventRead::None);
}

}  // namespace
