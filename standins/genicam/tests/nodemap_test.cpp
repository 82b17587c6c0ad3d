#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "genapi_test_support.h"

using namespace genapi_test;
using GenICam_3_2_TAVREN::AccessException;
using GenICam_3_2_TAVREN::GenericException;
using GenICam_3_2_TAVREN::LogicalErrorException;
using GenICam_3_2_TAVREN::OutOfRangeException;
using GenICam_3_2_TAVREN::RuntimeException;

namespace {

template <class E>
std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

class Registers : public ::testing::Test {
protected:
  void SetUp() override { Load(ref, ReadAll(DataPath("registers.xml")), &port); }
  INode* Node(const char* name) {
    INode* n = ref->GetNode(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
  }
  std::vector<uint8_t> At(size_t address, size_t length) {
    return std::vector<uint8_t>(port.bytes.begin() + address, port.bytes.begin() + address + length);
  }
  MemoryPort port;
  CNodeMapRef ref;
};

}  // namespace

TEST(NodeMapFactory, FileTextAndZipGiveTheSameNodesInTheSameOrder) {
  ThreeWays maps(DataPath("camera.xml"), ReadAll(DataPath("camera.xml")));
  auto& fromFile = maps.file;
  auto& fromText = maps.text;
  auto& fromZip = maps.zip;
  auto names = NodeNames(fromFile._Ptr());
  EXPECT_GT(names.size(), 40u);
  EXPECT_EQ(names, NodeNames(fromText._Ptr()));
  EXPECT_EQ(names, NodeNames(fromZip._Ptr()));
  EXPECT_EQ(names.front(), "Root");
  EXPECT_EQ(names.back(), "Device");
  EXPECT_EQ(fromZip->GetNode("Device")->GetPrincipalInterfaceType(), 11);
  EXPECT_EQ(fromZip->GetNode("EnumEntry_PixelFormat_Mono8")->GetPrincipalInterfaceType(), 10);
  EXPECT_EQ(fromZip->GetNode("Width")->GetPrincipalInterfaceType(), 2);
  EXPECT_EQ(fromZip->GetNode("Root")->GetPrincipalInterfaceType(), 8);
}

TEST(NodeMapFactory, ZippedDataThatIsNotAZipOrUnpacksTooLargeIsRefused) {
  const std::string xml = ReadAll(DataPath("camera.xml"));
  EXPECT_THROW(CNodeMapFactory(ContentType_ZippedXml, xml.data(), xml.size()), RuntimeException);
  std::string huge(CNodeMapFactory::MaxUnzippedSize + 1, ' ');
  auto bomb = Zip("big.xml", huge);
  EXPECT_LT(bomb.size(), 1u << 20);
  EXPECT_NE(ThrownText<RuntimeException>([&] { CNodeMapFactory(ContentType_ZippedXml, bomb.data(), bomb.size()); })
                .find("unpacks to more than"),
            std::string::npos);
  EXPECT_THROW(CNodeMapFactory(ContentType_Xml, DataPath("missing.xml").c_str()), RuntimeException);
}

TEST(NodeMapRef, ASecondNodeMapIntoOneReferenceIsRefused) {
  const std::string xml = ReadAll(DataPath("camera.xml"));
  CNodeMapRef ref;
  ref._LoadXMLFromString(xml.c_str());
  EXPECT_EQ(ThrownText<RuntimeException>([&] { ref._LoadXMLFromString(xml.c_str()); }), "Node map already created");
  CNodeMapFactory factory(ContentType_Xml, xml.data(), xml.size());
  EXPECT_EQ(ThrownText<RuntimeException>([&] { ref._Attach(factory.CreateNodeMap("Device")); }),
            "Node map already created");
  EXPECT_EQ(NodeNames(ref._Ptr()).front(), "Root");
}

TEST(NodeMap, ConnectAnswersFalseForAnUnknownPortName) {
  MemoryPort port;
  CNodeMapRef ref;
  ref._LoadXMLFromString(ReadAll(DataPath("camera.xml")).c_str());
  EXPECT_FALSE(ref->Connect(&port, "TLPort"));
  EXPECT_FALSE(ref->Connect(&port, "Width"));  // a node, but no port
  EXPECT_THROW(CIntegerPtr(ref->GetNode("Width"))->GetValue(), AccessException);  // nothing connected
  EXPECT_TRUE(ref->Connect(&port, "Device"));
  EXPECT_EQ(CIntegerPtr(ref->GetNode("Width"))->GetValue(), 0);
}

TEST(CPointer, AnEmptyPointerThrowsOnUse) {
  CIntegerPtr empty;
  EXPECT_EQ(ThrownText<LogicalErrorException>([&] { empty->GetValue(); }), "NULL pointer dereferenced");
  CNodeMapRef ref;
  ref._LoadXMLFromString(ReadAll(DataPath("camera.xml")).c_str());
  CFloatPtr notAFloat(ref->GetNode("Width"));
  EXPECT_FALSE(notAFloat.IsValid());
  EXPECT_EQ(ThrownText<LogicalErrorException>([&] { notAFloat->GetValue(); }), "NULL pointer dereferenced");
}

TEST_F(Registers, IntegerRegistersWriteTheirBytesInTheirByteOrder) {
  struct Case {
    const char* node;
    int64_t value;
    size_t address;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"BigInt", 0x01020304, 0x10, {1, 2, 3, 4}},
      {"LittleInt", -2, 0x14, {0xfe, 0xff, 0xff, 0xff}},
      {"LittleInt", 0x11223344, 0x14, {0x44, 0x33, 0x22, 0x11}},
      {"Bounded", 95, 0x14, {95, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    CIntegerPtr p(Node(c.node));
    p->SetValue(c.value);
    EXPECT_EQ(At(c.address, c.bytes.size()), c.bytes) << c.node;
    EXPECT_EQ(p->GetValue(false, true), c.value) << c.node;
  }
  port.bytes[0x14] = 0x80;
  port.bytes[0x15] = port.bytes[0x16] = 0;
  port.bytes[0x17] = 0x80;
  EXPECT_EQ(CIntegerPtr(Node("LittleInt"))->GetValue(false, true), static_cast<int32_t>(0x80000080));
  EXPECT_EQ(CIntegerPtr(Node("BigInt"))->GetMax(), 0xFFFFFFFFll);
  EXPECT_EQ(CIntegerPtr(Node("LittleInt"))->GetMin(), -0x80000000ll);
}

TEST_F(Registers, AMaskedFieldChangesOnlyItsBits) {
  std::fill(port.bytes.begin() + 0x18, port.bytes.begin() + 0x1c, 0xff);
  CIntegerPtr field(Node("Field"));
  EXPECT_EQ(field->GetValue(), 0xff);
  EXPECT_EQ(field->GetMax(), 0xff);
  field->SetValue(0xab);
  EXPECT_EQ(At(0x18, 4), (std::vector<uint8_t>{0xbf, 0xfa, 0xff, 0xff}));
  EXPECT_EQ(field->GetValue(false, true), 0xab);
  EXPECT_THROW(field->SetValue(0x100), OutOfRangeException);
}

TEST_F(Registers, StructEntriesNumberTheirBitsFromTheTopOfABigEndianRegister) {
  CIntegerPtr top(Node("TopBit")), low(Node("LowByte"));
  top->SetValue(1);
  EXPECT_EQ(At(0x48, 4), (std::vector<uint8_t>{0x80, 0, 0, 0}));
  low->SetValue(0x5a);
  EXPECT_EQ(At(0x48, 4), (std::vector<uint8_t>{0x80, 0, 0, 0x5a}));
  EXPECT_EQ(top->GetValue(false, true), 1);
  EXPECT_EQ(low->GetMax(), 255);
}

TEST_F(Registers, FloatStringAndRawRegistersWriteTheExpectedBytes) {
  CFloatPtr(Node("Float4"))->SetValue(1.5);
  EXPECT_EQ(At(0x20, 4), (std::vector<uint8_t>{0, 0, 0xc0, 0x3f}));
  CFloatPtr(Node("Float8"))->SetValue(-2.0);
  EXPECT_EQ(At(0x28, 8), (std::vector<uint8_t>{0xc0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(CFloatPtr(Node("Float8"))->GetValue(false, true), -2.0);
  EXPECT_EQ(CFloatPtr(Node("Float4"))->GetValue(false, true), 1.5);

  CStringPtr text(Node("Text"));
  std::fill(port.bytes.begin() + 0x30, port.bytes.begin() + 0x38, 'x');
  text->SetValue("abc");
  EXPECT_EQ(At(0x30, 8), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0}));
  EXPECT_EQ(text->GetValue(false, true).str(), "abc");
  EXPECT_THROW(text->SetValue("too long!"), OutOfRangeException);
  EXPECT_EQ(text->GetMaxLength(), 8);
  EXPECT_EQ(CStringPtr(Node("Label"))->GetValue().str(), "hello");

  CRegisterPtr block(Node("Block"));
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  block->Set(bytes, 6);
  EXPECT_EQ(At(0x40, 6), std::vector<uint8_t>(bytes, bytes + 6));
  uint8_t back[6] = {};
  block->Get(back, 6, false, true);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(bytes, bytes + 6));
  EXPECT_EQ(block->GetAddress(), 0x40);
  EXPECT_EQ(block->GetLength(), 6);
  EXPECT_THROW(block->Set(bytes, 7), OutOfRangeException);
  EXPECT_EQ(CValuePtr(Node("Block"))->ToString().str(), "010203040506");
}

// pIndex steps the address by the index times its Offset or pOffset, and without
// either by the register's length: the index picks one register of an array.
TEST(IndexedRegisters, StepByTheirOffsetOrElseByTheirLength) {
  const char* xml =
      "<RegisterDescription>"
      "<IntReg Name='Index'><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort></IntReg>"
      "<Integer Name='Step'><Value>12</Value></Integer>"
      "<Integer Name='Width'><Value>2</Value></Integer>"
      "<IntReg Name='ByLength'><Address>0x300</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex>Index</pIndex></IntReg>"
      "<IntReg Name='ByShortLength'><Address>0x340</Address><Length>2</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex>Index</pIndex></IntReg>"
      "<IntReg Name='ByLengthNode'><Address>0x360</Address><pLength>Width</pLength><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex>Index</pIndex></IntReg>"
      "<IntReg Name='ByOffset'><Address>0x380</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex Offset='8'>Index</pIndex></IntReg>"
      "<IntReg Name='ByOffsetNode'><Address>0x3c0</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex pOffset='Step'>Index</pIndex></IntReg>"
      "<IntReg Name='ByOneByteOffset'><Address>0x400</Address><Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex Offset='1'>Index</pIndex></IntReg>"
      "<FloatReg Name='FloatByLength'><Address>0x440</Address><Length>8</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex>Index</pIndex></FloatReg>"
      "<StringReg Name='TextByLength'><Address>0x480</Address><Length>6</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex>Index</pIndex></StringReg>"
      "<Register Name='BlockByLength'><Address>0x4c0</Address><Length>3</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><pIndex>Index</pIndex></Register>"
      "<Port Name='Device'/></RegisterDescription>";
  MemoryPort port;
  for (size_t i = 0; i < port.bytes.size(); ++i) port.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  CNodeMapRef ref;
  Load(ref, xml, &port);
  struct Case {
    const char* node;
    int64_t base, step, length;
  } cases[] = {
      {"ByLength", 0x300, 4, 4},       {"ByShortLength", 0x340, 2, 2}, {"ByLengthNode", 0x360, 2, 2},
      {"ByOffset", 0x380, 8, 4},       {"ByOffsetNode", 0x3c0, 12, 4}, {"ByOneByteOffset", 0x400, 1, 4},
      {"FloatByLength", 0x440, 8, 8},  {"TextByLength", 0x480, 6, 6},  {"BlockByLength", 0x4c0, 3, 3},
  };
  CIntegerPtr index(ref->GetNode("Index"));
  for (int64_t i : {0, 1, 3}) {
    index->SetValue(i);
    for (const auto& c : cases) {
      INode* node = ref->GetNode(c.node);
      const int64_t address = c.base + i * c.step;
      port.log.clear();
      CValuePtr(node)->ToString(false, true);
      ASSERT_EQ(port.log.size(), 1u) << c.node;
      EXPECT_EQ(port.log[0].address, address) << c.node << " index " << i;
      EXPECT_EQ(port.log[0].length, c.length) << c.node;
      if (CRegisterPtr block(node); block.IsValid()) {
        EXPECT_EQ(block->GetAddress(), address) << c.node;
      }
      if (node->GetPrincipalInterfaceType() != intfIInteger) continue;
      uint64_t bytes = 0;
      for (int64_t k = c.length - 1; k >= 0; --k) bytes = bytes << 8 | port.bytes[static_cast<size_t>(address + k)];
      EXPECT_EQ(CIntegerPtr(node)->GetValue(false, true), static_cast<int64_t>(bytes)) << c.node << " index " << i;
    }
  }
  // A write lands in the register the index picks, and leaves its neighbours.
  index->SetValue(2);
  const std::vector<uint8_t> before(port.bytes.begin() + 0x300, port.bytes.begin() + 0x310);
  CIntegerPtr(ref->GetNode("ByLength"))->SetValue(0x11223344);
  std::vector<uint8_t> expected = before;
  std::copy_n(std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}.begin(), 4, expected.begin() + 8);
  EXPECT_EQ(std::vector<uint8_t>(port.bytes.begin() + 0x300, port.bytes.begin() + 0x310), expected);
}

TEST_F(Registers, BooleansUseTheirOnAndOffValues) {
  CBooleanPtr b(Node("Switch"));
  b->SetValue(true);
  EXPECT_EQ(port.bytes[0x50], 7);
  EXPECT_TRUE(b->GetValue());
  b->SetValue(false);
  EXPECT_EQ(port.bytes[0x50], 2);
  EXPECT_FALSE(b->GetValue());
  port.bytes[0x50] = 7;
  EXPECT_TRUE(b->GetValue(false, true));
}

TEST_F(Registers, ACommandWritesItsValueAndIsDoneOnceTheDeviceClearsIt) {
  CCommandPtr c(Node("Trigger"));
  c->Execute();
  EXPECT_EQ(port.bytes[0x54], 3);
  EXPECT_FALSE(c->IsDone());
  port.bytes[0x54] = 0;
  EXPECT_TRUE(c->IsDone());
}

TEST_F(Registers, CachingModesDecideWhenTheDeviceIsRead) {
  struct Case {
    const char* node;
    size_t readsAfterWriteThenRead;
  } cases[] = {{"Cached", 0}, {"Uncached", 1}, {"Around", 1}};
  for (const auto& c : cases) {
    CIntegerPtr p(Node(c.node));
    p->SetValue(5);
    size_t before = port.Reads();
    EXPECT_EQ(p->GetValue(), 5);
    EXPECT_EQ(port.Reads() - before, c.readsAfterWriteThenRead) << c.node;
    before = port.Reads();
    p->GetValue(false, true);
    EXPECT_EQ(port.Reads() - before, 1u) << c.node << ": IgnoreCache reads";
    before = port.Reads();
    p->GetValue();
    EXPECT_EQ(port.Reads() - before, std::string(c.node) == "Uncached" ? 1u : 0u) << c.node;
  }
  // A write through another register over the same bytes invalidates the cached one.
  CIntegerPtr field(Node("Field")), big(Node("BigInt"));
  big->GetValue();
  field->GetValue();
  size_t before = port.Reads();
  big->GetValue();
  EXPECT_EQ(port.Reads(), before);
}

// Registers of several lengths over shared bytes, one that an index moves,
// and one over all of them: after a write through any of them, each other
// reads what the device holds, and reads the device again only when the
// write touched its bytes.
TEST(RegisterCaches, AWriteDropsTheCachesOverItsBytesAndNoOthers) {
  struct Reg {
    const char* name;
    int64_t address, length;
  };
  const std::vector<Reg> fixed = {{"One", 0x1000, 1},  {"Two", 0x1001, 2},     {"Four", 0x1000, 4},
                                  {"Next", 0x1004, 4}, {"Eight", 0xFFC, 8},    {"Sixteen", 0x1008, 16},
                                  {"Far", 0x1800, 4},  {"All", 0x0, 0x2000}};
  std::string xml = "<RegisterDescription><Integer Name=\"Index\"><Value>0</Value><Min>0</Min><Max>7</Max></Integer>";
  for (const Reg& r : fixed)
    xml += std::string("<Register Name=\"") + r.name + "\"><Address>" + std::to_string(r.address) + "</Address><Length>" +
           std::to_string(r.length) + "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>";
  xml += "<Register Name=\"Moving\"><Address>4096</Address><pIndex>Index</pIndex><Length>4</Length>"
         "<AccessMode>RW</AccessMode><pPort>Device</pPort></Register><Port Name=\"Device\"/></RegisterDescription>";
  MemoryPort port;
  CNodeMapRef ref;
  Load(ref, xml, &port);
  CIntegerPtr index(ref->GetNode("Index"));
  uint8_t fill = 1;
  for (const int64_t at : {0, 1, 3}) {
    index->SetValue(at);
    std::vector<Reg> regs = fixed;
    regs.push_back({"Moving", 0x1000 + 4 * at, 4});
    for (const Reg& writer : regs) {
      const auto read = [&](const Reg& r) {
        std::vector<uint8_t> bytes(static_cast<size_t>(r.length));
        CRegisterPtr(ref->GetNode(r.name))->Get(bytes.data(), r.length);
        return bytes;
      };
      for (const Reg& r : regs) read(r);
      const std::vector<uint8_t> written(static_cast<size_t>(writer.length), fill++);
      CRegisterPtr(ref->GetNode(writer.name))->Set(written.data(), writer.length);
      for (const Reg& r : regs) {
        if (r.name == writer.name) continue;
        const bool overlaps = r.address < writer.address + writer.length && writer.address < r.address + r.length;
        const size_t before = port.Reads();
        const std::vector<uint8_t> device(port.bytes.begin() + r.address, port.bytes.begin() + r.address + r.length);
        EXPECT_EQ(read(r), device) << writer.name << " then " << r.name << " at index " << at;
        EXPECT_EQ(port.Reads() - before, overlaps ? 1u : 0u) << writer.name << " then " << r.name << " at index " << at;
      }
    }
  }
}

TEST_F(Registers, VerifyRefusesValuesOutsideRangeOrIncrementAndWritesToReadOnlyNodes) {
  CIntegerPtr bounded(Node("Bounded"));
  EXPECT_THROW(bounded->SetValue(101), OutOfRangeException);
  EXPECT_THROW(bounded->SetValue(-11), OutOfRangeException);
  EXPECT_THROW(bounded->SetValue(7), OutOfRangeException);
  bounded->SetValue(7, false);  // Verify off: written as given
  EXPECT_EQ(port.bytes[0x14], 7);
  EXPECT_THROW(bounded->GetValue(true), OutOfRangeException);
  EXPECT_EQ(bounded->GetValue(false), 7);
  bounded->SetValue(-5);
  EXPECT_EQ(bounded->GetValue(true), -5);
  std::string text = ThrownText<AccessException>([&] { CIntegerPtr(Node("ReadOnlyInt"))->SetValue(1); });
  EXPECT_NE(text.find("ReadOnlyInt"), std::string::npos) << text;
  EXPECT_EQ(Node("ReadOnlyInt")->GetAccessMode(), RO);
  EXPECT_THROW(CFloatPtr(Node("Float4"))->SetValue(std::nan("")), OutOfRangeException);
}

TEST_F(Registers, APortExceptionReachesTheCallerUnchanged) {
  struct PortFailure {
    int code;
  };
  port.failRead = [] { throw PortFailure{42}; };
  try {
    CIntegerPtr(Node("Uncached"))->GetValue();
    FAIL() << "no exception";
  } catch (const PortFailure& f) {
    EXPECT_EQ(f.code, 42);
  }
  port.failRead = nullptr;
  EXPECT_EQ(CIntegerPtr(Node("Uncached"))->GetValue(), 0);
}

TEST_F(Registers, ThePortsAccessModeLimitsTheRegisters) {
  port.mode = RO;
  EXPECT_EQ(Node("BigInt")->GetAccessMode(), RO);
  EXPECT_THROW(CIntegerPtr(Node("BigInt"))->SetValue(1), AccessException);
  port.mode = NA;
  EXPECT_EQ(Node("BigInt")->GetAccessMode(), NA);
  EXPECT_THROW(CIntegerPtr(Node("BigInt"))->GetValue(), AccessException);
}

TEST(DescriptionFaults, MissingNodesAndLoopsFailToLoadNamingTheNode) {
  struct Case {
    const char* body;
    const char* named;
  } cases[] = {
      {"<Integer Name='A'><pValue>Nowhere</pValue></Integer>", "Nowhere"},
      {"<Integer Name='A'><pValue>B</pValue></Integer><Integer Name='B'><pValue>A</pValue></Integer>", "'A'"},
      {"<IntSwissKnife Name='K'><pVariable Name='X'>K</pVariable><Formula>X+1</Formula></IntSwissKnife>", "'K'"},
      {"<IntReg Name='R'><pAddress>R</pAddress><Length>4</Length><pPort>Device</pPort></IntReg>", "'R'"},
      {"<IntSwissKnife Name='K'><Formula>(1+</Formula></IntSwissKnife>", "'K'"},
      {"<Integer Name='A'/><Integer Name='A'/>", "'A'"},
      {"<IntReg Name='R'><Address>0</Address><Length>9</Length><pPort>Device</pPort></IntReg>", "'R'"},
      {"<IntReg Name='R'><Address>0</Address><Length>4</Length><pPort>A</pPort></IntReg><Integer Name='A'/>", "'R'"},
  };
  for (const auto& c : cases) {
    std::string xml = std::string("<RegisterDescription>") + c.body + "<Port Name='Device'/></RegisterDescription>";
    CNodeMapRef ref;
    std::string text = ThrownText<RuntimeException>([&] { ref._LoadXMLFromString(xml.c_str()); });
    EXPECT_NE(text.find(c.named), std::string::npos) << c.body << " -> " << text;
  }
  CNodeMapRef ref;
  EXPECT_THROW(ref._LoadXMLFromString("<RegisterDescription><Integer Name='A'>"), RuntimeException);
  EXPECT_THROW(ref._LoadXMLFromString("<Other/>"), RuntimeException);
}

TEST(DescriptionFaults, LongChainsAndLoopsThroughBoundsEndInAnExceptionNotAStackOverflow) {
  std::string xml = "<RegisterDescription>";
  const int n = 20000;
  for (int i = 0; i < n; ++i)
    xml += "<Integer Name='N" + std::to_string(i) + "'><pValue>N" + std::to_string(i + 1) + "</pValue></Integer>";
  xml += "<Integer Name='N" + std::to_string(n) + "'><Value>3</Value></Integer>";
  // A maximum computed from the node's own value: legal.
  xml += "<Integer Name='W'><Value>1</Value><pMax>KW</pMax></Integer>"
         "<IntSwissKnife Name='KW'><pVariable Name='X'>W</pVariable><Formula>X</Formula></IntSwissKnife>";
  xml += "<Port Name='Device'/></RegisterDescription>";
  CNodeMapRef ref;
  ref._LoadXMLFromString(xml.c_str());
  EXPECT_EQ(CIntegerPtr(ref->GetNode("N19990"))->GetValue(), 3);
  EXPECT_THROW(CIntegerPtr(ref->GetNode("N0"))->GetValue(), RuntimeException);
  EXPECT_EQ(CIntegerPtr(ref->GetNode("W"))->GetMax(), 1);
}

TEST(CLock, IsReentrantForItsHolderAndRefusesOtherThreadsUnlock) {
  CLock lock;
  std::atomic<int> stage{0};
  std::atomic<bool> otherHeld{false};
  lock.Lock();
  lock.Lock();
  std::thread other([&] {
    EXPECT_FALSE(lock.Unlock());  // holds nothing: refused
    stage = 1;
    lock.Lock();
    otherHeld = true;
    EXPECT_TRUE(lock.Unlock());
  });
  while (stage.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(lock.IsHeldByCurrentThread());
  EXPECT_TRUE(lock.Unlock());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(otherHeld.load()) << "one unlock of two must keep the lock";
  EXPECT_TRUE(lock.Unlock());
  other.join();
  EXPECT_TRUE(otherHeld.load());
  EXPECT_FALSE(lock.Unlock());
  EXPECT_TRUE(lock.TryLock());
  EXPECT_TRUE(lock.Unlock());
}
