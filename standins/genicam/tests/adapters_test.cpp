// The chunk and event adapters over a small description: GigE Vision layouts
// (big-endian trailers, GVCP event packets) and the refusals.
#include <gtest/gtest.h>

#include "GenApi/Adapters.h"
#include "genapi_test_support.h"

using namespace genapi_test;

namespace {

const char* kXml = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="A" VendorName="B" StandardNameSpace="None" SchemaMajorVersion="1"
  SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
  ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <IntReg Name="ChunkValue"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>ChunkPort</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="ChunkPort"><ChunkID>ABCD</ChunkID></Port>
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
  EXPECT_EQ(statistics.NumChunkPorts, 1);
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

}  // namespace
