// The simulated camera through its exported C surface and a raw host.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "u3vsim.h"

namespace {

template <class T>
T get(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}
template <class T>
void put(std::uint8_t* p, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}

constexpr std::uint64_t kSirm = 0x20000, kEirm = 0x30000, kFeatures = 0x200000;

struct Ack {
  long bytes = 0;  // of the acknowledge transfer, or the host's error
  std::uint16_t status = 0, id = 0, length = 0, request = 0;
  std::vector<std::uint8_t> scd;
};

// A raw host on one plugged camera; unplugs it at the end.
class Host {
 public:
  explicit Host(const std::string& profile) : camera(u3vsim_plug(profile.c_str())) {
    EXPECT_GT(camera, 0);
    EXPECT_EQ(u3vsim_host_open(camera), 0);
  }
  ~Host() {
    u3vsim_host_close(camera);
    u3vsim_unplug(camera, 0);
  }
  long sendCommand(std::uint16_t command, std::uint64_t address, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> c(20 + body.size());
    put<std::uint32_t>(&c[0], 0x43563355);
    put<std::uint16_t>(&c[4], 0x4000);
    put<std::uint16_t>(&c[6], command);
    put<std::uint16_t>(&c[8], static_cast<std::uint16_t>(8 + body.size()));
    put<std::uint16_t>(&c[10], ++requestId);
    put<std::uint64_t>(&c[12], address);
    std::copy(body.begin(), body.end(), c.begin() + 20);
    return u3vsim_host_transfer(camera, 0x01, c.data(), c.size(), 1000);
  }
  Ack receive(int timeoutMs = 1000) {
    std::vector<std::uint8_t> a(2048);
    Ack ack;
    ack.bytes = u3vsim_host_transfer(camera, 0x81, a.data(), a.size(), timeoutMs);
    if (ack.bytes < 12) return ack;
    ack.status = get<std::uint16_t>(&a[4]);
    ack.id = get<std::uint16_t>(&a[6]);
    ack.length = get<std::uint16_t>(&a[8]);
    ack.request = get<std::uint16_t>(&a[10]);
    ack.scd.assign(a.begin() + 12, a.begin() + ack.bytes);
    return ack;
  }
  Ack read(std::uint64_t address, std::uint16_t count) {
    std::vector<std::uint8_t> body(4);
    put<std::uint16_t>(&body[2], count);
    EXPECT_EQ(sendCommand(0x0800, address, body), 24);
    return receive();
  }
  Ack write(std::uint64_t address, const std::vector<std::uint8_t>& data) {
    EXPECT_EQ(sendCommand(0x0802, address, data), static_cast<long>(20 + data.size()));
    return receive();
  }
  Ack write32(std::uint64_t address, std::uint32_t value) {
    std::vector<std::uint8_t> d(4);
    put<std::uint32_t>(d.data(), value);
    return write(address, d);
  }
  std::vector<std::uint8_t> descriptor(int type, int index, std::size_t length = 1024) {
    std::vector<std::uint8_t> d(length);
    const long n = u3vsim_host_control(camera, 0x80, 6, (type << 8) | index, 0, d.data(), d.size(), 100);
    d.resize(n > 0 ? n : 0);
    return d;
  }
  std::string text(int index) {
    const auto d = descriptor(3, index);
    std::string s;
    for (std::size_t i = 2; i + 1 < d.size(); i += 2) s += static_cast<char>(d[i]);
    return s;
  }
  std::string log() {
    std::string s(u3vsim_log(camera, nullptr, 0) + 1, '\0');
    s.resize(u3vsim_log(camera, s.data(), s.size()));
    return s;
  }
  // The GenICam description the manifest's first entry names.
  std::string description() {
    const std::uint64_t manifest = get<std::uint64_t>(read(0x1D0, 8).scd.data());
    const Ack table = read(manifest, 8 + 64);
    const std::uint64_t address = get<std::uint64_t>(&table.scd[16]), size = get<std::uint64_t>(&table.scd[24]);
    std::string xml;
    for (std::uint64_t at = 0; at < size; at += 1024) {
      const Ack piece = read(address + at, static_cast<std::uint16_t>(std::min<std::uint64_t>(1024, size - at)));
      EXPECT_EQ(piece.status, 0);
      xml.append(piece.scd.begin(), piece.scd.end());
    }
    return xml;
  }
  std::uint32_t read32(std::uint64_t address) {
    const Ack a = read(address, 4);
    return a.scd.size() == 4 ? get<std::uint32_t>(a.scd.data()) : 0xDEADBEEF;
  }

  const int camera;
  std::uint16_t requestId = 0;
};

// Descriptors of type `type` in a configuration, in order.
std::vector<std::vector<std::uint8_t>> descriptors(const std::vector<std::uint8_t>& config, int type) {
  std::vector<std::vector<std::uint8_t>> found;
  for (std::size_t at = 0; at + 1 < config.size() && config[at] != 0; at += config[at])
    if (config[at + 1] == type) found.emplace_back(config.begin() + at, config.begin() + at + config[at]);
  return found;
}

TEST(U3vSim, BadProfilesAreRefused) {
  for (const char* profile : {"width=0", "usb=1", "nonsense=1", "format=Mono16", "alignment=3", "vendor",
                              "link=fast", "events=2", "width=0x"})
    EXPECT_LT(u3vsim_plug(profile), 0) << profile;
}

struct DescriptorCase {
  const char* profile;
  std::uint16_t bcdUsb;
  std::size_t interfaces, companions, walkable;
};

class Descriptors : public testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptors, FollowTheProfile) {
  const auto& c = GetParam();
  Host host(c.profile);
  const auto device = host.descriptor(1, 0, 18);
  ASSERT_EQ(device.size(), 18u);
  EXPECT_EQ(get<std::uint16_t>(&device[2]), c.bcdUsb);
  EXPECT_EQ(device[4], 0xEF);
  const auto head = host.descriptor(2, 0, 9);
  ASSERT_EQ(head.size(), 9u);
  const auto config = host.descriptor(2, 0, get<std::uint16_t>(&head[2]));
  ASSERT_EQ(config.size(), get<std::uint16_t>(&head[2]));
  EXPECT_EQ(config[4], c.interfaces);
  EXPECT_EQ(descriptors(config, 4).size(), c.walkable);
  const auto iad = descriptors(config, 0x0B);
  ASSERT_EQ(iad.size(), 1u);
  EXPECT_EQ(iad[0][4], 0xEF);
  const auto info = descriptors(config, 0x24);
  ASSERT_EQ(info.size(), 1u);
  ASSERT_EQ(info[0].size(), 20u);
  EXPECT_EQ(info[0][2], 1);
  const auto companions = descriptors(config, 0x30);
  EXPECT_EQ(companions.size(), c.companions);
  const bool burst = std::string(c.profile).find("ctrl_burst") != std::string::npos;
  for (std::size_t i = 0; i < companions.size(); ++i) EXPECT_EQ(companions[i][2], burst && i == 0 ? 1 : 0) << i;
  EXPECT_EQ(host.text(info[0][11]), "TVR000000001");
}

INSTANTIATE_TEST_SUITE_P(Profiles, Descriptors,
                         testing::Values(DescriptorCase{"", 0x0300, 3, 4, 3},
                                         DescriptorCase{"usb=2", 0x0210, 3, 0, 3},
                                         DescriptorCase{"events=0", 0x0300, 2, 3, 2},
                                         DescriptorCase{"extra_interface=1", 0x0300, 4, 4, 4},
                                         DescriptorCase{"ctrl_burst=1", 0x0300, 3, 4, 3},
                                         DescriptorCase{"zero_length=1", 0x0300, 3, 2, 1}));

TEST(U3vSim, StringsHoldTheProfileAndAnEmptyOne) {
  Host host("vendor=Acme;model=M1;serial=0x17;empty_string=4");
  const auto config = host.descriptor(2, 0, 512);
  const auto info = descriptors(config, 0x24).at(0);
  EXPECT_EQ(host.text(info[12]), "Acme");
  EXPECT_EQ(host.text(info[13]), "M1");
  EXPECT_EQ(host.text(info[17]), "0x17");
  EXPECT_EQ(host.descriptor(3, info[14]).size(), 2u);  // family name, emptied
  EXPECT_EQ(host.descriptor(3, 0), (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
  EXPECT_EQ(u3vsim_host_control(host.camera, 0x80, 6, 0x0300 | 99, 0, nullptr, 0, 100), -2);
  EXPECT_NE(host.log().find("CTRL 80 06 0300 0000 400\n"), std::string::npos);
}

TEST(U3vSim, ReadsTheVendorAndAcknowledgesSiControl) {
  Host host("vendor=Acme Optics");
  const Ack name = host.read(0x004, 64);
  EXPECT_EQ(name.bytes, 12 + 64);
  EXPECT_EQ(name.status, 0);
  EXPECT_EQ(name.id, 0x0801);
  EXPECT_EQ(name.request, host.requestId);
  EXPECT_STREQ(reinterpret_cast<const char*>(name.scd.data()), "Acme Optics");
  const Ack control = host.write32(kSirm + 4, 1);
  EXPECT_EQ(control.status, 0);
  EXPECT_EQ(control.id, 0x0803);
  ASSERT_EQ(control.scd.size(), 4u);
  EXPECT_EQ(get<std::uint16_t>(&control.scd[2]), 4);
  EXPECT_EQ(get<std::uint32_t>(host.read(kSirm + 4, 4).scd.data()), 1u);
  EXPECT_EQ(host.write32(0x0, 5).status, 0x8004);        // GenCP version is read-only
  EXPECT_EQ(host.read(0x7000000, 4).status, 0x8003);     // nothing there
  EXPECT_NE(host.log().find("WRITEMEM 20004 4 2\n"), std::string::npos);  // address, length, request id
}

TEST(U3vSim, MalformedCommandsGetAnErrorAcknowledge) {
  Host host("");
  std::uint8_t junk[16] = {0x55, 0x33, 0x56, 0x43, 0x00, 0x40, 0x00, 0x08, 99, 0, 7, 0};  // length says 99
  ASSERT_EQ(u3vsim_host_transfer(host.camera, 0x01, junk, sizeof junk, 1000), 16);
  const Ack header = host.receive();
  EXPECT_EQ(header.status, 0x800E);
  EXPECT_EQ(header.request, 7);
  EXPECT_EQ(host.sendCommand(0x0900, 0, {}), 20);  // no such command
  EXPECT_EQ(host.receive().status, 0x8001);
  EXPECT_EQ(host.read(0, 2000).status, 0x8002);  // beyond the acknowledge length
  EXPECT_EQ(host.read(0x0, 4).status, 0);
}

TEST(U3vSim, BootstrapMapsAndManifest) {
  Host host("width=640;height=480;format=Mono12p;alignment=4096");
  const Ack abrm = host.read(0, 528);
  ASSERT_EQ(abrm.scd.size(), 528u);
  const std::uint64_t sbrmAddress = get<std::uint64_t>(&abrm.scd[0x1D8]);
  const Ack sbrm = host.read(sbrmAddress, 68);
  ASSERT_EQ(sbrm.scd.size(), 68u);
  EXPECT_EQ(get<std::uint64_t>(&sbrm.scd[0x04]) & 3, 3u);
  EXPECT_EQ(get<std::uint32_t>(&sbrm.scd[0x1C]), 1u);
  const Ack sirm = host.read(get<std::uint64_t>(&sbrm.scd[0x20]), 48);
  ASSERT_EQ(sirm.scd.size(), 48u);
  EXPECT_EQ(sirm.scd[3], 12);  // log2 of the alignment
  EXPECT_EQ(get<std::uint64_t>(&sirm.scd[0x08]), 640u * 480 * 3 / 2);
  EXPECT_EQ(get<std::uint32_t>(&sirm.scd[0x10]), 52u);
  EXPECT_EQ(get<std::uint32_t>(&sirm.scd[0x14]), 36u);
  EXPECT_EQ(host.read(get<std::uint64_t>(&sbrm.scd[0x2C]), 12).scd.size(), 12u);

  const std::uint64_t manifestAddress = get<std::uint64_t>(&abrm.scd[0x1D0]);
  const Ack table = host.read(manifestAddress, 8 + 64);
  ASSERT_EQ(get<std::uint64_t>(table.scd.data()), 1u);
  const std::uint8_t* entry = &table.scd[8];
  EXPECT_EQ(get<std::uint32_t>(entry + 4), 0x01010000u);
  const std::string xml = host.description();
  std::uint8_t sha[20];
  SHA1(reinterpret_cast<const unsigned char*>(xml.data()), xml.size(), sha);
  EXPECT_EQ(std::memcmp(sha, entry + 24, 20), 0);
  for (const char* feature : {"\"Width\"", "\"PixelFormat\"", "\"BayerRG12p\"", "\"PayloadSize\"", "\"TLParamsLocked\"",
                              "\"ExposureTime\"", "\"AcquisitionStop\"", "\"DeviceTemperature\"", "\"TriggerMode\""})
    EXPECT_NE(xml.find(feature), std::string::npos) << feature;
}

TEST(U3vSim, PendingAckThenTheAnswer) {
  Host host("");
  ASSERT_EQ(u3vsim_fault(host.camera, "pending_ack=300", 1), 0);
  const Ack pending = host.read(0x004, 64);
  EXPECT_EQ(pending.id, 0x0805);
  ASSERT_EQ(pending.scd.size(), 4u);
  EXPECT_EQ(get<std::uint16_t>(&pending.scd[2]), 300);
  EXPECT_EQ(pending.request, host.requestId);
  const Ack answer = host.receive(2000);
  EXPECT_EQ(answer.id, 0x0801);
  EXPECT_EQ(answer.request, host.requestId);
  EXPECT_STREQ(reinterpret_cast<const char*>(answer.scd.data()), "Tavren");
}

// A PENDING_ACK with the longest time-out and then no answer, for the
// accesses at the address only: one at another address (also one covering
// it) is answered, and after the count the address is answered again.
TEST(U3vSim, PendingSilenceAtOneAddress) {
  Host host("");
  ASSERT_EQ(u3vsim_fault(host.camera, "pending_silence_at=0x44", 1), 0);
  EXPECT_EQ(host.read(0x004, 64).id, 0x0801);  // covers 0x44, starts elsewhere
  const Ack pending = host.read(0x044, 4);
  EXPECT_EQ(pending.id, 0x0805);
  ASSERT_EQ(pending.scd.size(), 4u);
  EXPECT_EQ(get<std::uint16_t>(&pending.scd[2]), 0xFFFF);
  EXPECT_EQ(host.receive(300).bytes, -1) << "the silent access was answered";
  const Ack again = host.read(0x044, 4);
  EXPECT_EQ(again.id, 0x0801);
  EXPECT_EQ(again.request, host.requestId);
}

struct ControlFault {
  const char* fault;
  std::uint64_t address;
  std::uint16_t count;
  long bytes;  // of the acknowledge, -1 for none
  std::uint16_t status;
  int requestDelta, lengthDelta;
};

class ControlFaults : public testing::TestWithParam<ControlFault> {};

TEST_P(ControlFaults, ShowAsInjectedOnceThenClear) {
  const auto& c = GetParam();
  Host host("");
  ASSERT_EQ(u3vsim_fault(host.camera, c.fault, 1), 0);
  std::vector<std::uint8_t> body(4);
  put<std::uint16_t>(&body[2], c.count);
  ASSERT_EQ(host.sendCommand(0x0800, c.address, body), 24);
  const Ack ack = host.receive(300);
  EXPECT_EQ(ack.bytes, c.bytes);
  if (c.bytes > 0) {
    EXPECT_EQ(ack.status, c.status);
    EXPECT_EQ(ack.request, host.requestId + c.requestDelta);
    EXPECT_EQ(ack.length, ack.scd.size() + c.lengthDelta);
  }
  const Ack again = host.read(c.address, c.count);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.request, host.requestId);
  EXPECT_EQ(again.scd.size(), c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ControlFaults,
    testing::Values(ControlFault{"no_ack", 0x4, 64, -1, 0, 0, 0},
                    ControlFault{"wrong_id", 0x4, 64, 12 + 64, 0, 1, 0},
                    ControlFault{"wrong_length", 0x4, 64, 12 + 64, 0, 0, 1},
                    ControlFault{"ack_status=0x8007", 0x4, 64, 12, 0x8007, 0, 0},
                    ControlFault{"refuse_map=0", 0x0, 528, 12, 0x8003, 0, 0},
                    ControlFault{"fail_register=0x144", 0x144, 64, 12, 0x8003, 0, 0},
                    ControlFault{"wrong_id,wrong_length", 0x4, 64, 12 + 64, 0, 1, 1}));

// fail_nth_at lets the accesses of its address before the n-th through,
// refuses that one and the next count - 1, and counts no other address;
// armed again it counts from then. Two of it in one list would keep only
// one: that list is refused and arms nothing.
TEST(U3vSim, FailNthAtRefusesTheNthAccessOfItsAddress) {
  Host host("");
  ASSERT_EQ(u3vsim_fault(host.camera, "fail_nth_at=0x144/2", 2), 0);
  EXPECT_EQ(host.read(0x144, 4).status, 0);
  EXPECT_EQ(host.read(0x004, 4).status, 0) << "another address was counted";
  EXPECT_EQ(host.read(0x144, 4).status, 0x8003);
  EXPECT_EQ(host.read(0x144, 4).status, 0x8003);
  EXPECT_EQ(host.read(0x144, 4).status, 0) << "the fault outlived its count";
  ASSERT_EQ(u3vsim_fault(host.camera, "fail_nth_at=0x144/3", 1), 0);
  EXPECT_EQ(host.read(0x144, 4).status, 0);
  ASSERT_EQ(u3vsim_fault(host.camera, "fail_nth_at=0x144/1", 1), 0);
  EXPECT_EQ(host.read(0x144, 4).status, 0x8003) << "arming again kept the old count";
  EXPECT_EQ(host.read(0x144, 4).status, 0);
  for (const char* f : {"fail_nth_at=0x144", "fail_nth_at=0x144/0", "fail_nth_at=0x144/x", "fail_nth_at=/2",
                        "fail_nth_at=0x144/1001", "fail_nth_at=0x144/1,fail_nth_at=0x44/1",
                        "fail_register=0x144,fail_register=0x44"})
    EXPECT_EQ(u3vsim_fault(host.camera, f, 1), -1) << f;
  EXPECT_EQ(host.read(0x144, 4).status, 0) << "a refused list armed a fault";
  EXPECT_EQ(host.read(0x044, 4).status, 0) << "a refused list armed a fault";
}

TEST(U3vSim, LateAckArrivesLater) {
  Host host("");
  ASSERT_EQ(u3vsim_fault(host.camera, "late_ack=200", 1), 0);
  std::vector<std::uint8_t> body(4);
  put<std::uint16_t>(&body[2], 4);
  ASSERT_EQ(host.sendCommand(0x0800, 0, body), 24);
  EXPECT_EQ(host.receive(50).bytes, -1);
  EXPECT_EQ(host.receive(2000).bytes, 16);
}

TEST(U3vSim, UnknownFaultsAndCamerasAreRefused) {
  Host host("");
  for (const char* f : {"nonsense", "late_ack", "no_ack=3", "stall=x", "no_ack,nonsense", "no_ack,", ",no_ack"})
    EXPECT_EQ(u3vsim_fault(host.camera, f, 1), -1) << f;
  // A refused list armed none of its faults: the next read is answered.
  EXPECT_EQ(host.read(0x004, 64).id, 0x0801);
  EXPECT_EQ(u3vsim_fault(999, "no_ack", 1), -1);
  EXPECT_EQ(u3vsim_unplug(999, 1), -1);
  EXPECT_EQ(u3vsim_host_transfer(999, 0x81, nullptr, 0, 10), -3);
}

TEST(U3vSim, EventsFlowWhenEnabled) {
  Host host("");
  const std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(u3vsim_event(host.camera, 0x9001, data, 4), -1);  // not enabled yet
  ASSERT_EQ(host.write32(kEirm, 1).status, 0);
  ASSERT_EQ(u3vsim_event(host.camera, 0x9001, data, 4), 0);
  std::vector<std::uint8_t> e(1024);
  ASSERT_EQ(u3vsim_host_transfer(host.camera, 0x82, e.data(), e.size(), 1000), 28);
  EXPECT_EQ(get<std::uint32_t>(&e[0]), 0x45563355u);
  EXPECT_EQ(get<std::uint16_t>(&e[6]), 0x0C00);
  EXPECT_EQ(get<std::uint16_t>(&e[8]), 16);
  EXPECT_EQ(get<std::uint16_t>(&e[14]), 0x9001);
  EXPECT_EQ(std::memcmp(&e[24], data, 4), 0);
  ASSERT_EQ(host.write32(kEirm + 8, 1).status, 0);  // test event
  ASSERT_EQ(u3vsim_host_transfer(host.camera, 0x82, e.data(), e.size(), 1000), 24);
  EXPECT_EQ(get<std::uint16_t>(&e[14]), 0x4FFF);
}

// Payload byte i of block b is (i + b) mod 251; bytes 0 to 7 hold b.
std::vector<std::uint8_t> expectedPayload(std::uint64_t block, std::size_t size) {
  std::vector<std::uint8_t> p(size);
  for (std::size_t i = 0; i < size; ++i) p[i] = static_cast<std::uint8_t>((i + block % 251) % 251);
  for (std::size_t i = 0; i < 8 && i < size; ++i) p[i] = static_cast<std::uint8_t>(block >> (8 * i));
  return p;
}

std::vector<std::uint8_t> take(Host& host, std::size_t size, int timeoutMs = 2000) {
  std::vector<std::uint8_t> packet(size);
  const long n = u3vsim_host_transfer(host.camera, 0x83, packet.data(), packet.size(), timeoutMs);
  EXPECT_GE(n, 0);
  packet.resize(n > 0 ? n : 0);
  return packet;
}

TEST(U3vSim, StreamsTheWorkedExampleBlockByBlock) {
  Host host("width=4000;height=2500;alignment=4096;link=0");
  std::vector<std::uint8_t> transfer(24);
  for (std::uint32_t i = 0, v[] = {4096, 3424256, 2, 3149824, 4096, 4096}; i < 6; ++i) put<std::uint32_t>(&transfer[4 * i], v[i]);
  ASSERT_EQ(host.write(kSirm + 0x18, transfer).status, 0);
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  for (std::uint64_t block = 1; block <= 3; ++block) {
    const auto leader = take(host, 4096);
    ASSERT_EQ(leader.size(), 52u);
    EXPECT_EQ(get<std::uint32_t>(&leader[0]), 0x4C563355u);
    EXPECT_EQ(get<std::uint16_t>(&leader[6]), 52);
    EXPECT_EQ(get<std::uint64_t>(&leader[8]), block);
    EXPECT_EQ(get<std::uint16_t>(&leader[18]), 1);
    EXPECT_EQ(get<std::uint32_t>(&leader[28]), 0x01080001u);
    EXPECT_EQ(get<std::uint32_t>(&leader[32]), 4000u);
    EXPECT_EQ(get<std::uint32_t>(&leader[36]), 2500u);
    std::vector<std::uint8_t> payload;
    for (std::uint32_t size : {3424256u, 3424256u, 3149824u}) {
      const auto piece = take(host, size);
      ASSERT_EQ(piece.size(), size);
      payload.insert(payload.end(), piece.begin(), piece.end());
    }
    const auto last = take(host, 4096);
    ASSERT_EQ(last.size(), 4096u);
    EXPECT_EQ(std::count(last.begin() + 1664, last.end(), 0), 4096 - 1664);
    payload.insert(payload.end(), last.begin(), last.begin() + 1664);
    ASSERT_EQ(payload.size(), 10000000u);
    EXPECT_TRUE(payload == expectedPayload(block, payload.size())) << block;
    const auto trailer = take(host, 4096);
    ASSERT_EQ(trailer.size(), 36u);
    EXPECT_EQ(get<std::uint32_t>(&trailer[0]), 0x54563355u);
    EXPECT_EQ(get<std::uint64_t>(&trailer[8]), block);
    EXPECT_EQ(get<std::uint16_t>(&trailer[16]), 0);
    EXPECT_EQ(get<std::uint64_t>(&trailer[20]), 10000000u);
    EXPECT_EQ(get<std::uint32_t>(&trailer[28]), 2500u);
  }
}

struct Block {
  std::vector<std::uint8_t> leader, payload, trailer;
};

// A 64 x 16 Mono8 camera streaming in whatever the host's transfers hold.
Block nextBlock(Host& host) {
  Block b;
  b.leader = take(host, 4096);
  b.payload = take(host, 4096);
  b.trailer = take(host, 4096);
  return b;
}

struct StreamFault {
  const char* fault;
  std::size_t leader, payload, trailer;
  std::uint64_t firstId, secondId;
  std::uint16_t leaderReserved, trailerReserved, trailerStatus;
};

class StreamFaults : public testing::TestWithParam<StreamFault> {};

TEST_P(StreamFaults, ShowInTheFirstBlockOnly) {
  const auto& c = GetParam();
  Host host("width=64;height=16;link=0");
  ASSERT_EQ(u3vsim_fault(host.camera, c.fault, 1), 0);
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  const Block first = nextBlock(host);
  ASSERT_EQ(first.leader.size(), c.leader);
  ASSERT_EQ(first.payload.size(), c.payload);
  ASSERT_EQ(first.trailer.size(), c.trailer);
  EXPECT_EQ(get<std::uint16_t>(&first.leader[4]), c.leaderReserved);
  EXPECT_EQ(get<std::uint64_t>(&first.leader[8]), c.firstId);
  EXPECT_EQ(get<std::uint16_t>(&first.trailer[4]), c.trailerReserved);
  if (c.trailer >= 28) {
    EXPECT_EQ(get<std::uint16_t>(&first.trailer[16]), c.trailerStatus);
    EXPECT_EQ(get<std::uint64_t>(&first.trailer[20]), c.payload);
  }
  EXPECT_TRUE(first.payload == expectedPayload(c.firstId, c.payload));
  const Block second = nextBlock(host);
  EXPECT_EQ(second.leader.size(), 52u);
  EXPECT_EQ(second.payload.size(), 1024u);
  EXPECT_EQ(second.trailer.size(), 36u);
  EXPECT_EQ(get<std::uint64_t>(&second.leader[8]), c.secondId);
  EXPECT_EQ(get<std::uint16_t>(&second.trailer[16]), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamFaults,
    testing::Values(StreamFault{"bad_leader", 52, 1024, 36, 1, 2, 1, 0, 0},
                    StreamFault{"short_leader", 16, 1024, 36, 1, 2, 0, 0, 0},
                    StreamFault{"long_leader", 60, 1024, 36, 1, 2, 0, 0, 0},
                    StreamFault{"bad_trailer", 52, 1024, 36, 1, 2, 0, 1, 0},
                    StreamFault{"short_trailer", 52, 1024, 24, 1, 2, 0, 0, 0},
                    StreamFault{"long_trailer", 52, 1024, 40, 1, 2, 0, 0, 0},
                    StreamFault{"trailer_status=0xA101", 52, 1024, 36, 1, 2, 0, 0, 0xA101},
                    StreamFault{"skip_blocks=3", 52, 1024, 36, 4, 5, 0, 0, 0},
                    StreamFault{"restart_blocks", 52, 1024, 36, 0, 1, 0, 0, 0},
                    StreamFault{"block_id=0xFFFFFFFFFFFFFFFF", 52, 1024, 36, ~0ull, 0, 0, 0, 0},
                    StreamFault{"short_segment", 52, 512, 36, 1, 2, 0, 0, 0}));

// A system sleep with sleep_cut armed cuts the block in flight short: its trailer follows the payload
// already sent and tells how little that was; the next block is whole. A sleep without it cuts nothing.
TEST(U3vSim, ASleepWithSleepCutEndsTheBlockInFlightAtItsTrailer) {
  Host host("width=64;height=16;link=0");
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  ASSERT_EQ(take(host, 4096).size(), 52u);  // the first block's leader: the block is in flight
  ASSERT_EQ(u3vsim_power(host.camera, 0), 0);
  ASSERT_EQ(u3vsim_power(host.camera, 1), 0);
  ASSERT_EQ(take(host, 4096).size(), 1024u);  // not armed: the block goes on
  ASSERT_EQ(take(host, 4096).size(), 36u);
  ASSERT_EQ(u3vsim_fault(host.camera, "sleep_cut", 1), 0);
  ASSERT_EQ(take(host, 4096).size(), 52u);
  ASSERT_EQ(u3vsim_power(host.camera, 0), 0);
  ASSERT_EQ(u3vsim_power(host.camera, 1), 0);
  const auto cut = take(host, 4096);
  ASSERT_EQ(cut.size(), 36u);
  EXPECT_EQ(get<std::uint32_t>(&cut[0]), 0x54563355u);
  EXPECT_EQ(get<std::uint64_t>(&cut[8]), 2u);
  EXPECT_EQ(get<std::uint64_t>(&cut[20]), 0u);  // no payload byte came
  const Block next = nextBlock(host);
  EXPECT_EQ(get<std::uint64_t>(&next.leader[8]), 3u);
  EXPECT_EQ(next.payload.size(), 1024u);
  EXPECT_EQ(get<std::uint64_t>(&next.trailer[20]), 1024u);
}

TEST(U3vSim, AStalledStreamPipeWaitsForClearHalt) {
  Host host("width=64;height=16;link=0");
  ASSERT_EQ(u3vsim_fault(host.camera, "stall=0x83", 1), 0);
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  std::vector<std::uint8_t> packet(4096);
  EXPECT_EQ(u3vsim_host_transfer(host.camera, 0x83, packet.data(), packet.size(), 1000), -2);
  EXPECT_EQ(u3vsim_host_transfer(host.camera, 0x83, packet.data(), packet.size(), 1000), -2);
  EXPECT_EQ(u3vsim_host_control(host.camera, 0x02, 1, 0, 0x83, nullptr, 0, 100), 0);
  const Block b = nextBlock(host);
  EXPECT_EQ(get<std::uint64_t>(&b.leader[8]), 1u);
  EXPECT_EQ(b.payload.size(), 1024u);
}

TEST(U3vSim, AcquisitionStopHoldsBlocksAndLockedParametersRefuseWrites) {
  Host host("width=64;height=16;link=0");
  ASSERT_EQ(host.write32(kFeatures + 0x30, 1).status, 0);  // AcquisitionStop
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  std::vector<std::uint8_t> packet(4096);
  EXPECT_EQ(u3vsim_host_transfer(host.camera, 0x83, packet.data(), packet.size(), 100), -1);
  ASSERT_EQ(host.write32(kFeatures + 0x34, 1).status, 0);  // TLParamsLocked
  EXPECT_EQ(host.write32(kFeatures + 0x00, 32).status, 0x8006);
  ASSERT_EQ(host.write32(kFeatures + 0x34, 0).status, 0);
  EXPECT_EQ(host.write32(kFeatures + 0x00, 65).status, 0x8002);  // wider than the sensor
  ASSERT_EQ(host.write32(kFeatures + 0x00, 32).status, 0);
  EXPECT_EQ(get<std::uint64_t>(host.read(kSirm + 8, 8).scd.data()), 32u * 16);
  ASSERT_EQ(host.write32(kFeatures + 0x2C, 1).status, 0);  // AcquisitionStart
  const Block b = nextBlock(host);
  EXPECT_EQ(get<std::uint64_t>(&b.leader[8]), 1u);
  EXPECT_EQ(get<std::uint32_t>(&b.leader[32]), 32u);
  EXPECT_EQ(b.payload.size(), 512u);
}

// With TLParamsLocked clear the block grows while the camera streams, as a
// real camera's does: the block on its way keeps its sizes to its trailer;
// the next one fills the host's programmed transfers and no more, and its
// trailer gives the bytes it sent while its leader gives the new image.
TEST(U3vSim, ABlockGrownWhileStreamingKeepsToTheHostsTransfers) {
  Host host("width=64;height=32;link=0");
  ASSERT_EQ(host.write32(kFeatures + 0x04, 16).status, 0);  // Height
  std::vector<std::uint8_t> transfer(24);
  for (std::uint32_t i = 0, v[] = {1024, 1024, 1, 0, 0, 1024}; i < 6; ++i) put<std::uint32_t>(&transfer[4 * i], v[i]);
  ASSERT_EQ(host.write(kSirm + 0x18, transfer).status, 0);
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  const auto leader = take(host, 1024);
  ASSERT_EQ(leader.size(), 52u);
  ASSERT_EQ(host.write32(kFeatures + 0x04, 32).status, 0);  // Height, mid-block
  EXPECT_EQ(take(host, 1024).size(), 1024u);
  auto trailer = take(host, 1024);
  ASSERT_EQ(trailer.size(), 36u);
  EXPECT_EQ(get<std::uint64_t>(&trailer[20]), 1024u);
  EXPECT_EQ(get<std::uint32_t>(&trailer[28]), 16u);  // the lines of its own leader
  const Block b = nextBlock(host);
  EXPECT_EQ(get<std::uint32_t>(&b.leader[36]), 32u);
  EXPECT_EQ(b.payload.size(), 1024u);
  EXPECT_TRUE(b.payload == expectedPayload(get<std::uint64_t>(&b.leader[8]), 1024));
  EXPECT_EQ(get<std::uint64_t>(&b.trailer[20]), 1024u);  // what it sent of its 2048 bytes
  EXPECT_EQ(get<std::uint32_t>(&b.trailer[28]), 32u);
}

std::vector<std::uint8_t> bytesOf(double v) {
  std::vector<std::uint8_t> d(8);
  std::memcpy(d.data(), &v, 8);
  return d;
}

struct ChunkCase {
  const char* profile;
  std::uint32_t disabled;  // chunk selectors switched off
  std::uint16_t payloadType;
  std::size_t leaderSize, imageSize;
  std::vector<std::uint32_t> ids;  // from the last chunk back
};

class ChunkLayouts : public testing::TestWithParam<ChunkCase> {};

// Chunks are read the way a host parses them: from the payload's end, each tag
// (id, length) behind its data.
TEST_P(ChunkLayouts, FollowTheEnabledChunks) {
  const auto& c = GetParam();
  Host host(c.profile);
  ASSERT_EQ(host.write(kFeatures + 0x48, bytesOf(6.5)).status, 0);  // Gain
  ASSERT_EQ(host.write32(kFeatures + 0x64, 1).status, 0);           // ChunkModeActive
  for (std::uint32_t selector = 0; selector < 4; ++selector) {
    if (!(c.disabled & (1u << selector))) continue;
    ASSERT_EQ(host.write32(kFeatures + 0x68, selector).status, 0);
    ASSERT_EQ(host.write32(kFeatures + 0x6C, 0).status, 0);
  }
  EXPECT_EQ(host.write32(kFeatures + 0x68, 4).status, 0x8002);  // no such chunk
  const std::uint64_t payloadSize = get<std::uint64_t>(host.read(kSirm + 8, 8).scd.data());
  EXPECT_EQ(get<std::uint64_t>(host.read(kFeatures + 0x20, 8).scd.data()), payloadSize);
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  std::uint32_t layout = 0;
  for (std::uint64_t block = 1; block <= 2; ++block) {
    const Block b = nextBlock(host);
    ASSERT_EQ(b.leader.size(), c.leaderSize);
    EXPECT_EQ(get<std::uint16_t>(&b.leader[6]), c.leaderSize);
    EXPECT_EQ(get<std::uint16_t>(&b.leader[18]), c.payloadType);
    ASSERT_EQ(b.payload.size(), payloadSize);
    std::size_t end = b.payload.size();
    for (std::uint32_t id : c.ids) {
      ASSERT_GE(end, 8u);
      EXPECT_EQ(get<std::uint32_t>(&b.payload[end - 8]), id);
      const std::uint32_t length = get<std::uint32_t>(&b.payload[end - 4]);
      ASSERT_LE(length + 8, end);
      const std::uint8_t* data = &b.payload[end - 8 - length];
      if (id == 0x0001) {
        EXPECT_EQ(length, (c.imageSize + 3) / 4 * 4);
        EXPECT_TRUE(std::vector<std::uint8_t>(data, data + c.imageSize) == expectedPayload(block, c.imageSize));
        EXPECT_EQ(std::count(data + c.imageSize, data + length, 0), static_cast<long>(length - c.imageSize));
      } else {
        ASSERT_EQ(length, 8u);
        const std::vector<std::uint8_t> value(data, data + 8), stamp(&b.leader[20], &b.leader[28]);
        EXPECT_EQ(value, id == 0x1001 ? stamp : bytesOf(id == 0x1002 ? 10000.0 : 6.5)) << id;
      }
      end -= 8 + length;
    }
    EXPECT_EQ(end, 0u);
    ASSERT_EQ(b.trailer.size(), 36u);
    EXPECT_EQ(get<std::uint64_t>(&b.trailer[20]), payloadSize);
    const std::uint32_t id = get<std::uint32_t>(&b.trailer[c.payloadType == 0x4000 ? 28 : 32]);
    EXPECT_NE(id, 0u);
    if (block == 2) {
      EXPECT_EQ(id, layout);  // the same layout keeps its id
    }
    layout = id;
    if (c.payloadType == 0x4001) {
      EXPECT_EQ(get<std::uint32_t>(&b.trailer[28]), get<std::uint32_t>(&b.leader[36]));
    }
  }
  // Another image size with the same chunks keeps the layout ID, as a real camera
  // may: the ID follows the set of chunks, not where they lie.
  ASSERT_EQ(host.write32(kSirm + 4, 0).status, 0);
  ASSERT_EQ(host.write32(kFeatures + 0x00, 4).status, 0);  // Width
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  const Block resized = nextBlock(host);
  EXPECT_EQ(get<std::uint32_t>(&resized.trailer[c.payloadType == 0x4000 ? 28 : 32]), layout);
  // Another set of chunks is another layout.
  ASSERT_EQ(host.write32(kSirm + 4, 0).status, 0);
  ASSERT_EQ(host.write32(kFeatures + 0x68, 3).status, 0);
  ASSERT_EQ(host.write32(kFeatures + 0x6C, c.disabled & 8 ? 1 : 0).status, 0);
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  const Block b = nextBlock(host);
  EXPECT_NE(get<std::uint32_t>(&b.trailer[c.payloadType == 0x4000 ? 28 : 32]), layout);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChunkLayouts,
    testing::Values(ChunkCase{"width=64;height=16;link=0", 0, 0x4001, 52, 1024, {0x1003, 0x1002, 0x1001, 0x0001}},
                    ChunkCase{"width=5;height=3;link=0", 0, 0x4001, 52, 15, {0x1003, 0x1002, 0x1001, 0x0001}},
                    ChunkCase{"width=5;height=3;format=Mono12p;link=0", 0x4, 0x4001, 52, 23, {0x1003, 0x1001, 0x0001}},
                    ChunkCase{"width=64;height=16;link=0", 0x1, 0x4000, 28, 0, {0x1003, 0x1002, 0x1001}},
                    ChunkCase{"width=64;height=16;link=0", 0xB, 0x4000, 28, 0, {0x1002}}));

TEST(U3vSim, WithoutChunkModeTheBlockIsAnImage) {
  Host host("width=64;height=16;link=0");
  ASSERT_EQ(host.write32(kFeatures + 0x68, 0).status, 0);
  ASSERT_EQ(host.write32(kFeatures + 0x6C, 0).status, 0);  // no effect while chunk mode is off
  EXPECT_EQ(get<std::uint64_t>(host.read(kSirm + 8, 8).scd.data()), 1024u);
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  const Block b = nextBlock(host);
  EXPECT_EQ(get<std::uint16_t>(&b.leader[18]), 1);
  EXPECT_TRUE(b.payload == expectedPayload(1, 1024));
  EXPECT_EQ(get<std::uint32_t>(&b.trailer[32]), 0u);
}

// In trigger mode each software trigger exposes for ExposureTime once the
// sensor is free; the block leaves when its exposure ends, stamped with the
// exposure's start, and the exposure-end event carries the end.
TEST(U3vSim, TriggeredBlocksFollowTheirExposure) {
  Host host("width=64;height=16;link=0");
  constexpr double kExposureUs = 40000;
  ASSERT_EQ(host.write(kFeatures + 0x40, bytesOf(kExposureUs)).status, 0);
  ASSERT_EQ(host.write32(kFeatures + 0x38, 1).status, 0);  // TriggerMode
  ASSERT_EQ(host.write32(kFeatures + 0x60, 1).status, 0);  // EventExposureEndNotification
  ASSERT_EQ(host.write32(kEirm, 1).status, 0);
  ASSERT_EQ(host.write32(kSirm + 4, 1).status, 0);
  std::vector<std::uint8_t> packet(4096);
  EXPECT_EQ(u3vsim_host_transfer(host.camera, 0x83, packet.data(), packet.size(), 100), -1);  // no trigger yet
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(host.write32(kFeatures + 0x3C, 1).status, 0);  // TriggerSoftware, twice
  ASSERT_EQ(host.write32(kFeatures + 0x3C, 1).status, 0);
  const Block first = nextBlock(host);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::microseconds(static_cast<long>(kExposureUs)));
  const Block second = nextBlock(host);
  EXPECT_EQ(get<std::uint64_t>(&first.leader[8]), 1u);
  EXPECT_EQ(get<std::uint64_t>(&second.leader[8]), 2u);
  const std::uint64_t start1 = get<std::uint64_t>(&first.leader[20]), start2 = get<std::uint64_t>(&second.leader[20]);
  EXPECT_GE(start2 - start1, 40000000u);  // the second waited for the sensor
  EXPECT_EQ(u3vsim_host_transfer(host.camera, 0x83, packet.data(), packet.size(), 100), -1);  // one block per trigger
  for (std::uint64_t start : {start1, start2}) {
    std::vector<std::uint8_t> e(1024);
    ASSERT_EQ(u3vsim_host_transfer(host.camera, 0x82, e.data(), e.size(), 1000), 24);
    EXPECT_EQ(get<std::uint16_t>(&e[14]), 0x9010);
    EXPECT_EQ(get<std::uint64_t>(&e[16]), start + 40000000u);
  }
  // Leaving trigger mode drops the triggers not yet served and lets blocks flow.
  ASSERT_EQ(host.write32(kFeatures + 0x3C, 1).status, 0);
  ASSERT_EQ(host.write32(kFeatures + 0x38, 0).status, 0);
  EXPECT_EQ(get<std::uint64_t>(&nextBlock(host).leader[8]), 3u);
}

TEST(U3vSim, UnplugEndsAWaitingTransfer) {
  const int camera = u3vsim_plug("");
  ASSERT_GT(camera, 0);
  ASSERT_EQ(u3vsim_host_open(camera), 0);
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    u3vsim_unplug(camera, 1);
  });
  std::vector<std::uint8_t> a(64);
  EXPECT_EQ(u3vsim_host_transfer(camera, 0x81, a.data(), a.size(), 5000), -3);
  unplug.join();
}

// The microscope cameras' registers (from 0x300000) the tests reach.
constexpr std::uint64_t kModel = 0x300000, kBinningH = kModel + 0x08, kDecimationH = kModel + 0x10,
                        kUserSetSelector = kModel + 0x54, kUserSetLoad = kModel + 0x58,
                        kUserSetFeatureEnable = kModel + 0x60, kBootOptions = kModel + 0x64,
                        kDeviceReset = kModel + 0x68, kExposureMax = kModel + 0x90, kFileSelector = kModel + 0xA8,
                        kFileOperation = kModel + 0xAC, kFileOpenMode = kModel + 0xB0, kFileExecute = kModel + 0xB4,
                        kFileStatus = kModel + 0xB8, kFileOpenStatus = kModel + 0xBC, kFileOffset = kModel + 0xC0,
                        kFileLength = kModel + 0xC4, kFileResult = kModel + 0xC8, kFileSize = kModel + 0xCC,
                        kFileBuffer = kModel + 0x100;
constexpr std::uint64_t kWidth = kFeatures + 0x00, kWidthMax = kFeatures + 0x14, kHeightMax = kFeatures + 0x18,
                        kPixelFormat = kFeatures + 0x10;

TEST(U3vSim, BadMicroscopeProfilesAreRefused) {
  for (const char* profile : {"microscope=QZ999", "service=1", "microscope=QZ430;service=2", "user_data1=x",
                              "microscope=QZ430;temperature=warm", "microscope=QZ430;link_speed=0"})
    EXPECT_LT(u3vsim_plug(profile), 0) << profile;
}

struct MicroscopeCase {
  const char* key;
  const char* model;
  std::uint32_t width, height, format;
  std::vector<const char*> features, absent;
};

class Microscopes : public testing::TestWithParam<MicroscopeCase> {};

TEST_P(Microscopes, ReportTheirModelSensorAndFormats) {
  const auto& c = GetParam();
  Host host(std::string("microscope=") + c.key);
  EXPECT_EQ(host.text(2), c.model);
  const Ack info = host.read(0x104, 64);  // DeviceManufacturerInfo
  EXPECT_STREQ(reinterpret_cast<const char*>(info.scd.data()), c.model);
  EXPECT_EQ(host.read32(kModel + 0x00), c.width);  // SensorWidth
  EXPECT_EQ(host.read32(kModel + 0x04), c.height);
  EXPECT_EQ(host.read32(kWidthMax), c.width);
  EXPECT_EQ(host.read32(kWidth), c.width);
  EXPECT_EQ(host.read32(kPixelFormat), c.format);  // the 8-bit format
  const std::string xml = host.description();
  for (const char* feature : c.features) EXPECT_NE(xml.find(feature), std::string::npos) << c.key << " " << feature;
  for (const char* feature : c.absent) EXPECT_EQ(xml.find(feature), std::string::npos) << c.key << " " << feature;
}

INSTANTIATE_TEST_SUITE_P(
    Models, Microscopes,
    testing::Values(
        MicroscopeCase{"KS-524M", "TAVREN KS-524", 4104, 3006, 0x01080001, {"\"Mono12p\"", "\"ADCGainCorrection\""},
                       {"\"LEDSelector\"", "\"LongExposure\"", "\"BayerRG8\""}},
        MicroscopeCase{"KS-512C", "TAVREN KS-512", 2448, 2048, 0x01080009, {"\"BayerRG12p\"", "\"EventExposureEnd\""},
                       {"\"LEDSelector\"", "\"Mono8\""}},
        MicroscopeCase{"RB250", "TAVREN RB250", 2592, 1944, 0x01080008, {"\"BayerGR10p\"", "\"BayerGR12\""},
                       {"\"EventSelector\"", "\"LEDSelector\"", "\"BayerRG8\""}},
        MicroscopeCase{"QZ460", "TAVREN QZ460", 4108, 2174, 0x01080009, {"\"LEDTriggerSource\"", "\"BlinkingFast\""},
                       {"\"LongExposure\""}},
        MicroscopeCase{"QZ430M", "TAVREN QZ430M", 3088, 2076, 0x01080001, {"\"LongExposure\"", "\"Mono10\""},
                       {"\"UserSetFeatureSelector\""}},
        MicroscopeCase{"QZ430", "TAVREN QZ430", 3088, 2076, 0x01080009,
                       {"\"BayerRG10p\"", "\"UserSetFeatureSelector\"", "\"FileAccessBuffer\"", "\"BootOptions\""},
                       {"\"Mono8\""}},
        MicroscopeCase{"ZRM800-CAM-M", "TAVREN ZRM800-CAM-M", 3088, 2076, 0x01080001,
                       {"\"Mono12p\"", "\"DecimationVertical\"", "\"DeviceLinkThroughputLimit\""}, {}}),
    [](const testing::TestParamInfo<MicroscopeCase>& info) {
      std::string name = info.param.key;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

// Binning and decimation exclude each other and set the sensor's binned size
// as the region; the log names each feature written.
TEST(U3vSim, BinningAndDecimationSetTheRegion) {
  Host host("microscope=QZ430");
  EXPECT_EQ(host.write32(kBinningH, 3).status, 0x8002);  // up to 2
  ASSERT_EQ(host.write32(kBinningH, 2).status, 0);
  EXPECT_EQ(host.read32(kWidthMax), 1544u);
  EXPECT_EQ(host.read32(kWidth), 1544u);
  EXPECT_EQ(host.read32(kHeightMax), 2076u);  // the vertical binning is its own
  EXPECT_EQ(host.write32(kDecimationH, 2).status, 0x8006);  // locked while binning
  EXPECT_EQ(host.write32(kWidth, 1546).status, 0x8002);     // beyond the binned sensor
  EXPECT_EQ(host.write32(kWidth, 1002).status, 0x8002);     // off the grid of 4
  ASSERT_EQ(host.write32(kWidth, 1000).status, 0);
  ASSERT_EQ(host.write32(kBinningH, 1).status, 0);
  EXPECT_EQ(host.read32(kWidth), 3088u);
  ASSERT_EQ(host.write32(kDecimationH, 2).status, 0);
  EXPECT_EQ(host.write32(kBinningH, 2).status, 0x8006);
  const std::string log = host.log();
  for (const char* line : {"SET BinningHorizontal=2\n", "SET Width=1000\n", "SET DecimationHorizontal=2\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Each user set brings its exposure range; loading one also brings back the
// whole sensor, unless the ROI is taken out of the user sets.
TEST(U3vSim, UserSetsBringTheirExposureRange) {
  Host host("microscope=QZ430");
  auto maximum = [&] {
    const Ack a = host.read(kExposureMax, 8);
    double v = 0;
    std::memcpy(&v, a.scd.data(), 8);
    return v;
  };
  EXPECT_EQ(maximum(), 10000000.0);
  ASSERT_EQ(host.write32(kWidth, 1000).status, 0);
  ASSERT_EQ(host.write32(kUserSetSelector, 1).status, 0);  // LongExposure
  ASSERT_EQ(host.write32(kUserSetLoad, 1).status, 0);
  EXPECT_EQ(maximum(), 30000000.0);
  EXPECT_EQ(host.read32(kWidth), 3088u);
  ASSERT_EQ(host.write32(kWidth, 1000).status, 0);
  ASSERT_EQ(host.write32(kUserSetFeatureEnable, 0).status, 0);
  ASSERT_EQ(host.write32(kUserSetSelector, 0).status, 0);
  ASSERT_EQ(host.write32(kUserSetLoad, 1).status, 0);
  EXPECT_EQ(maximum(), 10000000.0);
  EXPECT_EQ(host.read32(kWidth), 1000u);
  EXPECT_EQ(host.write32(kUserSetSelector, 2).status, 0x8002);  // no such user set
  EXPECT_NE(host.log().find("EXEC UserSetLoad\n"), std::string::npos);
}

// UserData1 and UserData2 through the file-access registers: opened for
// writing a file starts empty, reads move what the file holds.
TEST(U3vSim, UserDataFilesThroughFileAccess) {
  Host host("microscope=QZ430M;user_data2=ZRM800Prototype");
  auto operation = [&](std::uint32_t op) {
    EXPECT_EQ(host.write32(kFileOperation, op).status, 0);
    EXPECT_EQ(host.write32(kFileExecute, 1).status, 0);
    return host.read32(kFileStatus);  // 0 success
  };
  ASSERT_EQ(host.write32(kFileSelector, 1).status, 0);
  EXPECT_EQ(host.read32(kFileSize), 15u);
  ASSERT_EQ(host.write32(kFileOpenMode, 0).status, 0);
  ASSERT_EQ(operation(0), 0u);  // open for reading
  EXPECT_EQ(host.read32(kFileOpenStatus), 1u);
  ASSERT_EQ(host.write32(kFileOffset, 6).status, 0);
  ASSERT_EQ(host.write32(kFileLength, 100).status, 0);
  ASSERT_EQ(operation(2), 0u);
  EXPECT_EQ(host.read32(kFileResult), 9u);  // what is left from offset 6
  const Ack read = host.read(kFileBuffer, 9);
  EXPECT_EQ(std::string(read.scd.begin(), read.scd.end()), "Prototype");
  EXPECT_EQ(operation(3), 1u);  // not open for writing
  ASSERT_EQ(operation(1), 0u);
  EXPECT_EQ(operation(1), 1u);  // closed already

  ASSERT_EQ(host.write32(kFileSelector, 0).status, 0);
  ASSERT_EQ(host.write32(kFileOpenMode, 1).status, 0);
  ASSERT_EQ(operation(0), 0u);
  ASSERT_EQ(host.write(kFileBuffer, {1, 2, 3, 4, 5}).status, 0);
  ASSERT_EQ(host.write32(kFileOffset, 2).status, 0);
  ASSERT_EQ(host.write32(kFileLength, 5).status, 0);
  ASSERT_EQ(operation(3), 0u);
  EXPECT_EQ(host.read32(kFileResult), 5u);
  ASSERT_EQ(host.write32(kFileOffset, 0x20000 - 2).status, 0);
  EXPECT_EQ(operation(3), 1u);  // past the file's room
  EXPECT_EQ(host.write32(kFileLength, 0x201).status, 0x8002);
  ASSERT_EQ(operation(1), 0u);
  std::vector<std::uint8_t> file(16);
  ASSERT_EQ(u3vsim_file(host.camera, 1, file.data(), file.size()), 7u);
  file.resize(7);
  EXPECT_EQ(file, (std::vector<std::uint8_t>{0, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(u3vsim_file(host.camera, 2, nullptr, 0), 15u);
  EXPECT_EQ(u3vsim_file(host.camera, 3, nullptr, 0), 0u);
}

// A reset takes the camera off the bus; after BootOptions Runtime a service
// camera comes back, under its id, as its runtime model.
TEST(U3vSim, AResetServiceCameraComesBackInItsRuntimeFirmware) {
  Host host("microscope=QZ430;service=1");
  EXPECT_EQ(host.text(2), "TAVREN QZ430-Service");
  EXPECT_EQ(host.read32(kBootOptions), 0u);  // Service
  ASSERT_EQ(host.write32(kDeviceReset, 1).status, 0);  // still the service firmware
  // Back once the log shows the restart; the raw host opens the new camera.
  auto back = [&](std::size_t resets) {
    for (int i = 0; i < 1000; ++i) {
      const std::string log = host.log();
      std::size_t n = 0;
      for (auto at = log.find("RESET\n"); at != std::string::npos; at = log.find("RESET\n", at + 1)) ++n;
      if (n == resets && u3vsim_host_open(host.camera) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  ASSERT_TRUE(back(1));
  EXPECT_EQ(host.text(2), "TAVREN QZ430-Service");
  ASSERT_EQ(host.write32(kBootOptions, 1).status, 0);
  ASSERT_EQ(host.write32(kDeviceReset, 1).status, 0);
  ASSERT_TRUE(back(2));
  EXPECT_EQ(host.text(2), "TAVREN QZ430");
  EXPECT_EQ(host.read32(kBootOptions), 1u);
  const std::string log = host.log();
  EXPECT_NE(log.find("SET BootOptions=Runtime\nWRITEMEM"), std::string::npos) << log;
  EXPECT_NE(log.find("EXEC DeviceReset\nRESET\n"), std::string::npos) << log;
}

}  // namespace
