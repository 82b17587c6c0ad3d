// The chunk and event adapters over a small description: the GigE Vision,
// IIDC and Camera Link layouts, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "GenApi/Adapters.h"
#include "dcam_crc.h"
#include "genapi_test_support.h"
#include "platform/testkit/hostile_files.h"

using namespace genapi_test;

namespace {

const char* kXml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="A" VendorName="B" StandardNameSpace="None" SchemaMajorVersion="1"
  SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <IntReg Name="ChunkValue"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPort</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="ChunkPort"><ChunkID>ABCD</ChunkID></Port>
  <IntReg Name="GuidChunkValue"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>GuidChunkPort</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="GuidChunkPort"><ChunkID>3b34004e1b8411d883b300105a5bae55</ChunkID></Port>
  <IntReg Name="EventValue"><Address>0</Address><Length>2</Length><AccessMode>RO</AccessMode>
    <pPort>EventPort</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="EventPort"><EventID>9001</EventID></Port>
  <Port Name="Device"/>
</RegisterDescription>
)";

void Put32BE(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// An image of 8 bytes, then the 4-byte chunk; each with its ID and length after it.
std::vector<uint8_t> GevBuffer(uint32_t value) {
  std::vector<uint8_t> bytes(8 + 8 + 4 + 8, 0);
  Put32BE(bytes, 8, 1);
  Put32BE(bytes, 12, 8);
  Put32BE(bytes, 16, value);
  Put32BE(bytes, 20, 0xABCD);
  Put32BE(bytes, 24, 4);
  return bytes;
}

void Put32LE(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The GUID 3B34004E-1B84-11D8-83B3-00105A5BAE55 as it lies in memory.
const uint8_t kGuid[16] = {0x4E, 0x00, 0x34, 0x3B, 0x84, 0x1B, 0xD8, 0x11,
                           0x83, 0xB3, 0x00, 0x10, 0x5A, 0x5B, 0xAE, 0x55};

// An IIDC buffer: an image of 8 bytes, then the 4-byte chunk, each followed by
// its GUID, length and inverted length; with a CRC quadlet when asked.
std::vector<uint8_t> DcamBuffer(uint32_t value, bool crc) {
  std::vector<uint8_t> bytes(8 + 24 + 4 + 24 + (crc ? 4 : 0), 0);
  std::memset(bytes.data(), 0x77, 8);
  Put32LE(bytes, 8 + 16, 8);
  Put32LE(bytes, 8 + 20, ~uint32_t{8});
  Put32LE(bytes, 32, value);
  std::memcpy(bytes.data() + 36, kGuid, sizeof kGuid);
  Put32LE(bytes, 36 + 16, 4);
  Put32LE(bytes, 36 + 20, ~uint32_t{4});
  if (crc) Put32LE(bytes, 60, DcamCrc16(bytes.data(), 60));
  return bytes;
}

class Adapters : public ::testing::Test {
protected:
  void SetUp() override { Load(ref, kXml, &port); }
  IInteger* Value(const char* name) { return dynamic_cast<IInteger*>(ref->GetNode(name)); }
  MemoryPort port;
  CNodeMapRef ref;
};

TEST_F(Adapters, GevChunksAreReadFromTheEndInNetworkOrder) {
  CChunkAdapterGEV adapter(ref._Ptr());
  auto first = GevBuffer(1234);
  EXPECT_TRUE(adapter.CheckBufferLayout(first.data(), static_cast<int64_t>(first.size())));
  EXPECT_FALSE(adapter.CheckBufferLayout(first.data(), static_cast<int64_t>(first.size()) - 1));
  EXPECT_EQ(Value("ChunkValue")->GetNode()->GetAccessMode(), NA);
  AttachStatistics_t statistics;
  adapter.AttachBuffer(first.data(), static_cast<int64_t>(first.size()), &statistics);
  EXPECT_EQ(statistics.NumChunkPorts, 2);
  EXPECT_EQ(statistics.NumChunks, 2);
  EXPECT_EQ(statistics.NumAttachedChunks, 1);
  EXPECT_EQ(Value("ChunkValue")->GetValue(), 1234);
  auto second = GevBuffer(99);
  adapter.UpdateBuffer(second.data());
  EXPECT_EQ(Value("ChunkValue")->GetValue(), 99);
  adapter.DetachBuffer();
  EXPECT_THROW(Value("ChunkValue")->GetValue(), GenICam_3_2_TAVREN::AccessException);
  // Trailers that do not cover the buffer exactly are no layout.
  EXPECT_THROW(adapter.AttachBuffer(first.data(), 7, nullptr), GenICam_3_2_TAVREN::InvalidArgumentException);
}

// An image of `image` bytes, then a chunk of `chunk` bytes starting with the value;
// each with its ID and length after it.
std::vector<uint8_t> GevBufferWithImage(uint32_t value, size_t image, size_t chunk = 4) {
  std::vector<uint8_t> bytes(image + 8 + chunk + 8, 0x55);
  Put32BE(bytes, image, 1);
  Put32BE(bytes, image + 4, static_cast<uint32_t>(image));
  Put32BE(bytes, image + 8, value);
  Put32BE(bytes, image + 8 + chunk, 0xABCD);
  Put32BE(bytes, image + 12 + chunk, static_cast<uint32_t>(chunk));
  return bytes;
}

// The kept offsets are used on a buffer only where they fit it: one of another
// length, or whose trailers moved, is parsed again; one that holds no layout leaves
// the chunk ports unconnected, never on the buffer before.
TEST_F(Adapters, UpdateKeepsTheOffsetsOnlyWhereTheyFit) {
  CChunkAdapterGEV adapter(ref._Ptr());
  auto first = GevBufferWithImage(1, 64);
  adapter.AttachBuffer(first.data(), static_cast<int64_t>(first.size()), nullptr);
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t value;  // -1: no layout
  } cases[] = {
      {"same layout", GevBufferWithImage(2, 64), 2},
      {"smaller image", GevBufferWithImage(3, 8), 3},
      {"larger image", GevBufferWithImage(4, 64), 4},
      {"same length, chunk moved", GevBufferWithImage(5, 56, 12), 5},
      {"zeros", std::vector<uint8_t>(first.size(), 0), -1},
      {"after zeros", GevBufferWithImage(6, 64), 6},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    const auto length = static_cast<int64_t>(c.bytes.size());
    if (c.value < 0) {
      EXPECT_THROW(adapter.UpdateBuffer(c.bytes.data(), length), GenICam_3_2_TAVREN::InvalidArgumentException);
      EXPECT_EQ(Value("ChunkValue")->GetNode()->GetAccessMode(), NA);
      adapter.AttachBuffer(first.data(), static_cast<int64_t>(first.size()), nullptr);
      continue;
    }
    adapter.UpdateBuffer(c.bytes.data(), length);
    EXPECT_EQ(Value("ChunkValue")->GetValue(), c.value);
  }
}

TEST_F(Adapters, GevEventsFillThePortsOfTheirID) {
  CEventAdapterGEV adapter(ref._Ptr());
  std::vector<uint8_t> packet(26, 0);
  packet[10] = 0x90;
  packet[11] = 0x01;
  packet[24] = 0x12;
  packet[25] = 0x34;
  adapter.DeliverMessage(packet.data(), static_cast<uint32_t>(packet.size()));
  EXPECT_EQ(Value("EventValue")->GetValue(), 0x1234);
  // The data is kept: the message may go.
  packet.assign(packet.size(), 0);
  EXPECT_EQ(Value("EventValue")->GetValue(), 0x1234);
  // Another ID and a message too short for its header change nothing.
  packet[11] = 0x02;
  adapter.DeliverMessage(packet.data(), static_cast<uint32_t>(packet.size()));
  adapter.DeliverMessage(packet.data(), 10);
  EXPECT_EQ(Value("EventValue")->GetValue(), 0x1234);
}

TEST_F(Adapters, DcamChunksAreFoundByTheirGuidWithOrWithoutACrc) {
  // The reference itself: the check value of this CRC (XMODEM's).
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  ASSERT_EQ(DcamCrc16(digits, sizeof digits), 0x31C3);
  CChunkAdapterDcam adapter(ref._Ptr());
  auto plain = DcamBuffer(1234, false);
  auto checked = DcamBuffer(4321, true);
  const auto size = [](const std::vector<uint8_t>& b) { return static_cast<int64_t>(b.size()); };
  EXPECT_TRUE(adapter.CheckBufferLayout(plain.data(), size(plain)));
  EXPECT_TRUE(adapter.CheckBufferLayout(checked.data(), size(checked)));
  EXPECT_FALSE(adapter.HasCRC(plain.data(), size(plain)));
  EXPECT_FALSE(adapter.CheckCRC(plain.data(), size(plain)));
  EXPECT_TRUE(adapter.HasCRC(checked.data(), size(checked)));
  EXPECT_TRUE(adapter.CheckCRC(checked.data(), size(checked)));

  AttachStatistics_t statistics;
  adapter.AttachBuffer(checked.data(), size(checked), &statistics);
  EXPECT_EQ(statistics.NumChunkPorts, 2);
  EXPECT_EQ(statistics.NumChunks, 2);
  EXPECT_EQ(statistics.NumAttachedChunks, 1);
  EXPECT_EQ(Value("GuidChunkValue")->GetValue(), 4321);
  EXPECT_EQ(Value("ChunkValue")->GetNode()->GetAccessMode(), NA);

  // One byte changed anywhere before the quadlet fails the check, not the layout.
  checked[3] ^= 0x01;
  EXPECT_TRUE(adapter.HasCRC(checked.data(), size(checked)));
  EXPECT_FALSE(adapter.CheckCRC(checked.data(), size(checked)));
  checked[3] ^= 0x01;
  // A quadlet whose high half is not zero is no CRC, and then nothing covers the buffer.
  checked[63] = 0x01;
  EXPECT_FALSE(adapter.HasCRC(checked.data(), size(checked)));
  EXPECT_FALSE(adapter.CheckBufferLayout(checked.data(), size(checked)));
  // A length whose inverted copy does not match is no trailer.
  Put32LE(plain, 36 + 20, 4);
  EXPECT_FALSE(adapter.CheckBufferLayout(plain.data(), size(plain)));
  EXPECT_THROW(adapter.AttachBuffer(plain.data(), size(plain), nullptr), GenICam_3_2_TAVREN::InvalidArgumentException);
}

// An entry that cannot be a chunk ends the walk, and the buffer holds no layout: a
// trailer of length 0 (all zeros above all) in each transport's layout, at the end or
// after real chunks. Zeros passed for one empty chunk every 8 bytes, and a run of empty
// IIDC trailers for one every 24.
TEST_F(Adapters, ATrailerOfLengthZeroIsNoChunk) {
  std::vector<uint8_t> emptyAtTheEnd = GevBuffer(1234);
  emptyAtTheEnd.resize(emptyAtTheEnd.size() + 8, 0);
  Put32BE(emptyAtTheEnd, emptyAtTheEnd.size() - 8, 0xABCD);
  std::vector<uint8_t> emptyIidc(24 * 100, 0);
  for (size_t at = 0; at < emptyIidc.size(); at += 24) Put32LE(emptyIidc, at + 20, ~uint32_t{0});
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CChunkAdapter>()> make;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"GEV zeros", [&] { return std::make_unique<CChunkAdapterGEV>(ref._Ptr()); }, std::vector<uint8_t>(4096, 0)},
      {"U3V zeros", [&] { return std::make_unique<CChunkAdapterU3V>(ref._Ptr()); }, std::vector<uint8_t>(4096, 0)},
      {"IIDC zeros", [&] { return std::make_unique<CChunkAdapterDcam>(ref._Ptr()); }, std::vector<uint8_t>(4800, 0)},
      {"IIDC empty trailers", [&] { return std::make_unique<CChunkAdapterDcam>(ref._Ptr()); }, emptyIidc},
      {"GEV empty chunk after real ones", [&] { return std::make_unique<CChunkAdapterGEV>(ref._Ptr()); },
       emptyAtTheEnd},
  };
  for (const auto& c : cases) {
    auto adapter = c.make();
    auto bytes = c.bytes;
    const auto size = static_cast<int64_t>(bytes.size());
    EXPECT_FALSE(adapter->CheckBufferLayout(bytes.data(), size)) << c.what;
    EXPECT_THROW(adapter->AttachBuffer(bytes.data(), size, nullptr), GenICam_3_2_TAVREN::InvalidArgumentException)
        << c.what;
    EXPECT_EQ(Value("ChunkValue")->GetNode()->GetAccessMode(), NA) << c.what;
  }
  // Without the empty chunk the same buffer still parses.
  emptyAtTheEnd.resize(emptyAtTheEnd.size() - 8);
  CChunkAdapterGEV adapter(ref._Ptr());
  adapter.AttachBuffer(emptyAtTheEnd.data(), static_cast<int64_t>(emptyAtTheEnd.size()), nullptr);
  EXPECT_EQ(Value("ChunkValue")->GetValue(), 1234);
}

// A layout of a million chunks attaches keeping only what the ports take: the chunk of
// the port's ID nearest the end, the count in the statistics, and less than half the
// buffer's 12 MB taken on the way, in a child (one record per chunk took several times
// the buffer).
TEST_F(Adapters, ALayoutOfAMillionChunksKeepsOnlyWhatThePortsTake) {
  constexpr size_t kChunks = 1000000;
  std::vector<uint8_t> bytes(kChunks * 12, 0);
  for (size_t i = 0; i < kChunks; ++i) {
    const size_t at = i * 12;
    Put32BE(bytes, at, static_cast<uint32_t>(i));
    Put32BE(bytes, at + 4, i % 2 == 0 ? 0xABCD : 0x1234);
    Put32BE(bytes, at + 8, 4);
  }
  CChunkAdapterGEV adapter(ref._Ptr());
  const auto run = platform::testkit::runInChild([&] {
    AttachStatistics_t statistics;
    adapter.AttachBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), &statistics);
    return statistics.NumChunks == static_cast<int>(kChunks) && statistics.NumAttachedChunks == 1 &&
           Value("ChunkValue")->GetValue() == static_cast<int64_t>(kChunks - 2);
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
  EXPECT_LT(run.grownBytes, bytes.size() / 2) << platform::testkit::describe(run);
}

// The event layouts of the other transports: where the event ID and the data lie.
TEST_F(Adapters, EventsOf1394AndCameraLinkFillThePortsOfTheirID) {
  // IEEE 1394: reserved, ID at 2, timestamp at 4, data from 12.
  std::vector<uint8_t> iidc(14, 0);
  iidc[2] = 0x90;
  iidc[3] = 0x01;
  iidc[12] = 0x12;
  iidc[13] = 0x34;
  // Camera Link GenCP: preamble, CRCs, channel, flags, command 0x0C00, length, request ID;
  // reserved, ID at 18, timestamp at 20, data from 28 for the command's length.
  std::vector<uint8_t> cl(32, 0xEE);
  const uint8_t header[] = {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0x00, 0, 14, 0, 1, 0, 0, 0x90, 0x01};
  std::memcpy(cl.data(), header, sizeof header);
  cl[28] = 0x56;
  cl[29] = 0x78;
  struct Case {
    const char* what;
    std::function<std::unique_ptr<CEventAdapter>()> make;
    std::vector<uint8_t> message;
    int64_t value;
  };
  const Case cases[] = {
      {"1394", [&] { return std::make_unique<CEventAdapter1394>(ref._Ptr()); }, iidc, 0x1234},
      {"CL", [&] { return std::make_unique<CEventAdapterCL>(ref._Ptr()); }, cl, 0x5678},
  };
  for (const auto& c : cases) {
    auto adapter = c.make();
    adapter->DeliverMessage(c.message.data(), static_cast<uint32_t>(c.message.size()));
    EXPECT_EQ(Value("EventValue")->GetValue(), c.value) << c.what;
    // Too short for its header: ignored.
    adapter->DeliverMessage(c.message.data(), 11);
    EXPECT_EQ(Value("EventValue")->GetValue(), c.value) << c.what;
  }
  // The command's length bounds the data, whatever the link appended: length
  // 12 leaves none, so the 2-byte value cannot be read.
  CEventAdapterCL adapter(ref._Ptr());
  cl[13] = 12;
  adapter.DeliverMessage(cl.data(), static_cast<uint32_t>(cl.size()));
  EXPECT_THROW(Value("EventValue")->GetValue(), GenICam_3_2_TAVREN::OutOfRangeException);
  // Another command, a length past the message, or another preamble is no event.
  for (const auto& [at, byte] : std::vector<std::pair<size_t, uint8_t>>{{10, 0x08}, {13, 40}, {0, 0x02}}) {
    auto other = cl;
    other[13] = 14;
    other[28] = 0x11;
    other[at] = byte;
    adapter.DeliverMessage(other.data(), static_cast<uint32_t>(other.size()));
    EXPECT_THROW(Value("EventValue")->GetValue(), GenICam_3_2_TAVREN::OutOfRangeException) << at;
  }
}

// A description of several chunk ports among other nodes, two of one ID and one
// whose chunk the frames lack, event ports (two of one ID) and ports of neither:
// a frame connects exactly its chunk ports, an event exactly the ports of its ID,
// and their callbacks fire as the ports change, whatever else the map holds.
class PortsOfAFrameOrEvent : public ::testing::Test {
protected:
  static std::string Xml() {
    std::string x = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="A" VendorName="B" StandardNameSpace="None" SchemaMajorVersion="1"
  SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
)";
    // Each port with its IDs, then a register over it; the device's own registers between them.
    const struct {
      const char* port;
      const char* ids;  // null: the device port, declared last
      const char* value;
      int address;
    } rows[] = {
        {"Device", nullptr, "Gain", 0},
        {"ChunkA", "<ChunkID>10</ChunkID>", "A", 0},
        {"EventF", "<EventID>5</EventID>", "F", 0},
        {"ChunkB", "<ChunkID>0x0010</ChunkID>", "B", 4},
        {"Spare", "", "S", 0},
        {"ChunkC", "<ChunkID>20</ChunkID>", "C", 0},
        {"EventG", "<EventID>5</EventID>", "G", 4},
        {"ChunkD", "<ChunkID>30</ChunkID>", "D", 0},
        {"EventH", "<EventID>6</EventID>", "H", 0},
        {"Device", nullptr, "Width", 4},
        {"ChunkE", "<ChunkID>40</ChunkID>", "E", 0},
    };
    for (const auto& row : rows) {
      if (row.ids != nullptr) x += "<Port Name=\"" + std::string(row.port) + "\">" + row.ids + "</Port>\n";
      x += "<IntReg Name=\"" + std::string(row.value) + "\"><Address>" + std::to_string(row.address) +
           "</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>" + row.port +
           "</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
    }
    x += "<Port Name=\"Device\"/>\n";
    return x + "</RegisterDescription>\n";
  }
  void SetUp() override {
    Load(ref, Xml(), &port);
    Put32BE(port.bytes, 0, 77);
    for (const char* name : kValues) Register(ref->GetNode(name), *this, &PortsOfAFrameOrEvent::OnChange);
  }
  void OnChange(INode* node) { fired += node->GetName().str(); }
  // Each value read, "-" for one whose port is not connected, then what fired since the last call.
  std::string Read() {
    std::string values;
    for (const char* name : kValues) {
      if (!values.empty()) values += " ";
      auto* value = dynamic_cast<IInteger*>(ref->GetNode(name));
      const EAccessMode mode = value->GetNode()->GetAccessMode();
      values += mode == RO || mode == RW ? std::to_string(value->GetValue()) : "-";
    }
    values += " | " + fired;
    fired.clear();
    return values;
  }
  static constexpr const char* kValues[] = {"Gain", "A", "F", "B", "S", "C", "G", "D", "H", "Width", "E"};
  MemoryPort port;
  CNodeMapRef ref;
  std::string fired;
};

// A GigE Vision frame: an image, then chunks of the given IDs and values, each
// with its ID and length after it.
std::vector<uint8_t> GevFrame(const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& chunks) {
  std::vector<uint8_t> bytes;
  const auto put = [&](uint32_t v) {
    bytes.resize(bytes.size() + 4);
    Put32BE(bytes, bytes.size() - 4, v);
  };
  put(0x55555555);
  put(0x55555555);
  put(1);
  put(8);
  for (const auto& [id, values] : chunks) {
    for (uint32_t v : values) put(v);
    put(id);
    put(static_cast<uint32_t>(4 * values.size()));
  }
  return bytes;
}

TEST_F(PortsOfAFrameOrEvent, AFrameConnectsItsChunkPortsAndNoOthers) {
  CChunkAdapterGEV adapter(ref._Ptr());
  EXPECT_EQ(Read(), "77 - - - - - - - - 0 - | ");
  // ID 0x10 twice: its two ports take the later; 0x99 is no port's.
  auto frame = GevFrame({{0x10, {1, 2}}, {0x20, {3}}, {0x99, {9}}, {0x10, {11, 12}}, {0x40, {5}}});
  AttachStatistics_t statistics;
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()), &statistics);
  EXPECT_EQ(statistics.NumChunkPorts, 5);
  EXPECT_EQ(statistics.NumChunks, 6);
  EXPECT_EQ(statistics.NumAttachedChunks, 4);
  EXPECT_EQ(Read(), "77 11 - 12 - 3 - - - 0 5 | ABCDE");
  // The same layout in another frame keeps its offsets.
  auto next = GevFrame({{0x10, {1, 2}}, {0x20, {23}}, {0x99, {9}}, {0x10, {21, 22}}, {0x40, {25}}});
  adapter.UpdateBuffer(next.data(), static_cast<int64_t>(next.size()), &statistics);
  EXPECT_EQ(Read(), "77 21 - 22 - 23 - - - 0 25 | ABCDE");
  // Another layout, without 0x20 and with 0x30: parsed afresh.
  auto other = GevFrame({{0x30, {34}}, {0x10, {31, 32}}, {0x40, {35}}});
  adapter.UpdateBuffer(other.data(), static_cast<int64_t>(other.size()), &statistics);
  EXPECT_EQ(statistics.NumChunks, 4);
  EXPECT_EQ(statistics.NumAttachedChunks, 4);
  EXPECT_EQ(Read(), "77 31 - 32 - - - 34 - 0 35 | ABCDE");
  // A detach changes the ports it connected.
  adapter.DetachBuffer();
  EXPECT_EQ(Read(), "77 - - - - - - - - 0 - | ABDE");
  adapter.AttachBuffer(frame.data(), static_cast<int64_t>(frame.size()), &statistics);
  EXPECT_EQ(Read(), "77 11 - 12 - 3 - - - 0 5 | ABCDE");
}

TEST_F(PortsOfAFrameOrEvent, AnEventConnectsThePortsOfItsIDAndNoOthers) {
  CEventAdapterGEV adapter(ref._Ptr());
  const auto deliver = [&](uint16_t id, uint32_t first, uint32_t second) {
    std::vector<uint8_t> message(32, 0);
    message[10] = static_cast<uint8_t>(id >> 8);
    message[11] = static_cast<uint8_t>(id);
    Put32BE(message, 24, first);
    Put32BE(message, 28, second);
    adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
  };
  deliver(5, 51, 52);
  EXPECT_EQ(Read(), "77 - 51 - - - 52 - - 0 - | FG");
  deliver(6, 61, 62);
  EXPECT_EQ(Read(), "77 - 51 - - - 52 - 61 0 - | H");
  // An ID no port has, or a chunk port's, changes nothing.
  deliver(7, 71, 72);
  deliver(0x10, 81, 82);
  EXPECT_EQ(Read(), "77 - 51 - - - 52 - 61 0 - | ");
  deliver(5, 53, 54);
  EXPECT_EQ(Read(), "77 - 53 - - - 54 - 61 0 - | FG");
}

// A chunk ID is hex of up to 32 digits, a GUID's width; "0x" may lead.
TEST(ChunkIDs, AreHexOfAtMost32Digits) {
  const auto load = [](const std::string& id) {
    const std::string xml = std::string(kXml).replace(std::string(kXml).find("ABCD"), 4, id);
    CNodeMapRef ref;
    MemoryPort port;
    Load(ref, xml, &port);
  };
  EXPECT_NO_THROW(load("0xABCD"));
  EXPECT_NO_THROW(load(std::string(32, 'f')));
  for (const std::string& bad : std::vector<std::string>{"", "XYZ", "12 34", std::string(33, '1')})
    EXPECT_THROW(load(bad), GenICam_3_2_TAVREN::RuntimeException) << bad;
}

}  // namespace
