// Feature files of the mock camera's node map through the exports: stored,
// changed, loaded back, and the refusals of bad paths and bad streams.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bounded.h"
#include "last_error.h"
#include "node_tree.h"

namespace vision_test {
namespace {

namespace fs = std::filesystem;

std::string WithNodes(std::string xml, const std::string& nodes);

class NodeMapFiles : public NodeTree {
 protected:
  void SetUp() override {
    NodeTree::SetUp();
    if (HasFatalFailure()) return;
    OpenRemoteNodeMap();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = fs::temp_directory_path() / ("vision_files_" + std::to_string(getpid()) + "_" + test->name());
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    NodeTree::TearDown();
  }

  int32_t Store(const std::string& path) { return VISION_NodeMap_StoreToFile(map, path.c_str(), path.size() + 1); }
  int32_t Load(const std::string& path) { return VISION_NodeMap_LoadFromFile(map, path.c_str(), path.size() + 1); }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  int64_t Width() {
    int64_t value = 0;
    EXPECT_EQ(VISION_IntegerNode_GetValue(width(), 0, &value), 0) << ReadLastError().text;
    return value;
  }
  VISION_INTEGER_NODE* width() { return As<VISION_INTEGER_NODE>("Width", VISION_Node_ToIntegerNode); }
  // The mock camera's description with `nodes` added, served as `file`.
  void ServeNodes(const std::string& file, const std::string& nodes) {
    const std::string xml = WithNodes(CameraXml(), nodes);
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", file.c_str(), xml.data(), xml.size(), 0x10000, 0), 0);
  }
  // The camera's registers from `address` cleared, before the description is read.
  void ZeroCamera(std::uint64_t address, std::size_t size) {
    const std::vector<std::uint8_t> zeros(size, 0);
    ASSERT_EQ(mock->MockTL_WritePortMemory("Device", address, zeros.data(), zeros.size()), 0);
  }
  VISION_INTEGER_NODE* Integer(const std::string& name) { return As<VISION_INTEGER_NODE>(name, VISION_Node_ToIntegerNode); }
  void Set(const std::string& name, int64_t value) {
    ASSERT_EQ(VISION_IntegerNode_SetValue(Integer(name), value), 0) << name << ": " << ReadLastError().text;
  }
  int64_t Get(const std::string& name) {
    int64_t value = -1;
    EXPECT_EQ(VISION_IntegerNode_GetValue(Integer(name), 1, &value), 0) << name << ": " << ReadLastError().text;
    return value;
  }
  void Select(const std::string& name, const std::string& entry) {
    auto* node = As<VISION_ENUMERATION_NODE>(name, VISION_Node_ToEnumerationNode);
    ASSERT_EQ(VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(node, entry.c_str(), entry.size() + 1), 0)
        << name << " " << entry << ": " << ReadLastError().text;
  }
  // The call with the largest file this process may write set to `bytes`
  // (the limit's signal ignored), as on a disk that fills up; the limit before is put back.
  static int32_t WithFileSizeLimit(rlim_t bytes, const std::function<int32_t()>& call) {
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    const rlimit small{bytes, before.rlim_max};
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const int32_t code = call();
    setrlimit(RLIMIT_FSIZE, &before);
    return code;
  }

  fs::path folder;
};

TEST_F(NodeMapFiles, AStoredFileRestoresTheValuesChangedSince) {
  auto* exposure = As<VISION_FLOAT_NODE>("ExposureTime", VISION_Node_ToFloatNode);
  auto* pixelFormat = As<VISION_ENUMERATION_NODE>("PixelFormat", VISION_Node_ToEnumerationNode);
  ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 320), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_FloatNode_SetValue(exposure, 5000.0), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(pixelFormat, "Mono16", 7), 0)
      << ReadLastError().text;
  const std::string path = (folder / "camera.txt").string();
  ASSERT_EQ(Store(path), 0) << ReadLastError().text;

  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "# {05D8C294-F295-4dfb-9D01-096BD04049F4}");
  for (const char* entry : {"Width\t320", "PixelFormat\tMono16"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), entry), lines.end()) << entry;
  // Read-only and command features have no place in it.
  for (const auto& line : lines) {
    EXPECT_NE(line.rfind("DeviceVendorName\t", 0), 0u) << line;
    EXPECT_NE(line.rfind("AcquisitionStart\t", 0), 0u) << line;
  }

  ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 800), 0);
  ASSERT_EQ(VISION_FloatNode_SetValue(exposure, 100.0), 0);
  ASSERT_EQ(VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(pixelFormat, "Mono8", 6), 0);
  ASSERT_EQ(Load(path), 0) << ReadLastError().text;
  EXPECT_EQ(Width(), 320);
  double value = 0;
  ASSERT_EQ(VISION_FloatNode_GetValue(exposure, 1, &value), 0);
  EXPECT_DOUBLE_EQ(value, 5000.0);
  int64_t format = 0;
  ASSERT_EQ(VISION_IntegerNode_GetValue(As<VISION_INTEGER_NODE>("PixelFormatReg", VISION_Node_ToIntegerNode), 1, &format), 0);
  EXPECT_EQ(format, 0x01100007);
}

TEST_F(NodeMapFiles, BadPathsAndStreamsAreRefusedWithTheirTexts) {
  const std::string missing = (folder / "no" / "such.txt").string();
  const std::string guid = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n";
  const std::string noGuid =
      "The stream is not a GenApi feature stream since it is missing the magic GUID in the first line";
  const std::string endless = Write("endless.txt", guid + "Width\t320\n");
  fs::resize_file(endless, std::uintmax_t{64} << 30);
  const std::string wide = Write("wide-line.txt", guid + "Width\t320\n# " + std::string(4 << 20, 'x') + "\nHeight\t2\n");
  const std::string fifo = (folder / "fifo.txt").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = (folder / "zero.txt").string();
  fs::create_symlink("/dev/zero", zero);
  const std::string full = (folder / "full.txt").string();
  struct Case {
    const char* what;
    int32_t code;
    std::string text;
    std::function<int32_t()> call;
  };
  const std::vector<Case> cases = {
      {"store into a missing folder", 8, "The given file path (" + missing + ") is invalid!", [&] { return Store(missing); }},
      {"load of a missing file", 8, "The given file path (" + missing + ") is invalid!", [&] { return Load(missing); }},
      {"empty file", 1, noGuid, [&] { return Load(Write("empty.txt", "")); }},
      // An endless stream without a line end, and a long line without one.
      // Anything but a regular file is no feature file, refused at once.
      {"a device of endless zeros", 8, "The given file path (/dev/zero) is invalid!", [&] { return Load("/dev/zero"); }},
      {"a FIFO without a writer", 8, "The given file path (" + fifo + ") is invalid!", [&] { return Load(fifo); }},
      {"a store into a FIFO without a reader", 8, "The given file path (" + fifo + ") is invalid!",
       [&] { return Store(fifo); }},
      {"a store into a FIFO with a reader", 8, "The given file path (" + fifo + ") is invalid!",
       [&] {
         const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         const int32_t code = Store(fifo);
         if (reader >= 0) close(reader);
         return code;
       }},
      {"a store into a link to /dev/zero", 8, "The given file path (" + zero + ") is invalid!",
       [&] { return Store(zero); }},
      {"one long line", 1, noGuid, [&] { return Load(Write("long.txt", std::string(1 << 20, 'x'))); }},
      {"the header past a long first line", 1, noGuid,
       [&] { return Load(Write("late.txt", std::string(1 << 20, ' ') + guid + "Width\t320\n")); }},
      {"the bagger's stream", 1,
       "The stream has been created using the CFeatureBagger class thus must be restored using the CFeatureBagger "
       "class as well",
       [&] { return Load(Write("bagger.txt", "# {4709CB3C-7322-4460-84C3-DA11DDA09939}\nWidth\t320\n")); }},
      // A valid header, then a line without end: a sparse file of 64 GiB of
      // zeros, and a generated line of a few MB, past the bound on a line.
      {"a header and an endless line", 8, "The given file path (" + endless + ") is invalid!",
       [&] { return Load(endless); }},
      {"a header and a line of 4 MB", 8, "The given file path (" + wide + ") is invalid!", [&] { return Load(wide); }},
      {"a folder, whose read fails", 8, "The given file path (" + folder.string() + ") is invalid!",
       [&] { return Load(folder.string()); }},
      {"a value past the maximum", 1, "",
       [&] { return Load(Write("wide.txt", guid + "# a comment\nWidth\t5000\n")); }},
      // A disk that fills up while the file is written: the largest file this
      // process may write, set below what the store writes.
      {"a disk that is full", 1, "Could not write the feature file (" + full + ")!",
       [&] { return WithFileSizeLimit(64, [&] { return Store(full); }); }},
      {"null path", 8, "filePath is not a valid pointer!", [&] { return VISION_NodeMap_StoreToFile(map, nullptr, 4); }},
      {"size 0", 1, "string too long", [&] { return VISION_NodeMap_LoadFromFile(map, "x", 0); }},
  };
  ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 640), 0);
  for (const auto& c : cases) {
    // On a thread of its own, so that a read without end fails the test; the
    // last error is that thread's.
    int32_t code = -1;
    std::string text;
    ASSERT_TRUE(FinishesWithin([&] {
      code = c.call();
      text = ReadLastError().text;
    })) << c.what;
    EXPECT_EQ(code, c.code) << c.what;
    if (c.text.empty()) {
      EXPECT_NE(text.find("Width"), std::string::npos) << c.what << ": " << text;
    } else {
      EXPECT_EQ(text, c.text) << c.what;
    }
  }
  // A refused load changed nothing.
  EXPECT_EQ(Width(), 640);
}

// A store over the user's earlier file on a disk that fills up (the largest
// file this process may write, set below what the store writes): refused as
// a write that failed, and the earlier file is whole.
TEST_F(NodeMapFiles, AStoreThatFindsNoRoomKeepsTheEarlierFile) {
  const std::string earlier = "# earlier features\nWidth\t320\n";
  const std::string path = Write("features.txt", earlier);
  std::string text;
  const int32_t code = WithFileSizeLimit(64, [&] {
    const int32_t stored = Store(path);
    text = ReadLastError().text;
    return stored;
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(text, "Could not write the feature file (" + path + ")!");
  std::ifstream kept(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
}

// A line long but within the bound still loads: the bound refuses only what
// no stored file holds.
TEST_F(NodeMapFiles, ALongLineWithinTheBoundLoads) {
  const std::string guid = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n";
  ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 640), 0);
  ASSERT_EQ(Load(Write("long-comment.txt", guid + "# " + std::string(512 << 10, 'x') + "\nWidth\t320\n")), 0)
      << ReadLastError().text;
  EXPECT_EQ(Width(), 320);
}

// An endless line after a valid header costs no more memory than its bound.
TEST_F(NodeMapFiles, AnEndlessLineIsReadNoFurtherThanItsBound) {
  const std::string endless = Write("endless.txt", "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n# ");
  fs::resize_file(endless, std::uintmax_t{64} << 30);
  const auto peakKiB = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  const long before = peakKiB();
  int32_t code = -1;
  ASSERT_TRUE(FinishesWithin([&] { code = Load(endless); }));
  EXPECT_EQ(code, 8);
  EXPECT_LT(peakKiB() - before, 50L << 10);
}

// Feeds a FIFO with a valid header and then value lines without end, until
// the reader closes it.
class EndlessFifo {
 public:
  explicit EndlessFifo(const std::string& fifo) : path(fifo) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    writer = std::thread([this] {
      // The reader's close shows as EPIPE here, not as a signal to the process.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      const int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      std::string block;
      while (block.size() < 65536) block += "Width\t32\n";
      const std::string first = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n" + block;
      if (write(fd, first.data(), first.size()) > 0)
        while (write(fd, block.data(), block.size()) > 0) {
        }
      close(fd);
    });
  }
  ~EndlessFifo() {
    // A reader that never came: open it once, so that the writer's open returns.
    if (writer.joinable()) {
      const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      writer.join();
    }
    unlink(path.c_str());
  }

 private:
  std::string path;
  std::thread writer;
};

// Sources whose lines never end, and a plain file of valid lines larger than
// any feature file: each refused as a file that cannot be used, soon, with
// little memory and nothing written into the node map. A large file within
// the bound still loads.
TEST_F(NodeMapFiles, FilesWithoutEndOrPastTheBoundAreRefused) {
  const auto peakKiB = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
  };
  const std::string guid = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n";
  std::string lines;
  while (lines.size() < (5u << 20)) lines += "Width\t32\n";
  const std::string large = Write("large.txt", guid + lines);
  const std::string fifo = (folder / "endless.fifo").string();
  EndlessFifo feeder(fifo);
  ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 640), 0);
  for (const std::string& path : {fifo, std::string("/dev/urandom"), large}) {
    const long before = peakKiB();
    int32_t code = -1;
    std::string text;
    ASSERT_TRUE(FinishesWithin([&] {
      code = Load(path);
      text = ReadLastError().text;
    })) << path;
    EXPECT_EQ(code, 8) << path;
    EXPECT_EQ(text, "The given file path (" + path + ") is invalid!") << path;
    EXPECT_LT(peakKiB() - before, 100L << 10) << path;
    EXPECT_EQ(Width(), 640) << path;
  }
  // Comments make up most of this one, as they may.
  const std::string comments = Write("comments.txt", guid + "# " + std::string(900 << 10, 'x') + "\n# " +
                                                         std::string(900 << 10, 'y') + "\n# " +
                                                         std::string(900 << 10, 'z') + "\nWidth\t320\n");
  ASSERT_EQ(Load(comments), 0) << ReadLastError().text;
  EXPECT_EQ(Width(), 320);
}

// The mock camera's description with `nodes` before its port.
std::string WithNodes(std::string xml, const std::string& nodes) {
  xml.insert(xml.find("  <Port Name=\"Device\"/>"), nodes);
  return xml;
}

// The node map's features with streamable registers of these lengths added:
// a store whose file the load would refuse is refused itself, and a store
// within the bounds loads back.
struct RegisterFileCase {
  const char* what;
  std::vector<std::size_t> lengths;
  bool stored;
};

void PrintTo(const RegisterFileCase& c, std::ostream* out) { *out << c.what; }

class RegisterFeatureFiles : public NodeMapFiles, public ::testing::WithParamInterface<RegisterFileCase> {
 protected:
  void BeforeOpen() override {
    std::string nodes;
    std::uint64_t address = 0x1000000;
    for (std::size_t i = 0; i < GetParam().lengths.size(); ++i) {
      const std::size_t length = GetParam().lengths[i];
      const std::vector<std::uint8_t> bytes(length, static_cast<std::uint8_t>(0x40 + i));
      ASSERT_EQ(mock->MockTL_WritePortMemory("Device", address, bytes.data(), bytes.size()), 0);
      std::ostringstream node;
      node << "  <Register Name=\"Blob" << i << "\">\n    <Streamable>Yes</Streamable>\n    <Address>0x" << std::hex
           << address << std::dec << "</Address>\n    <Length>" << length
           << "</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n  </Register>\n";
      nodes += node.str();
      address += length;
    }
    const std::string xml = WithNodes(CameraXml(), nodes);
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Blobs.xml", xml.data(), xml.size(), 0x10000, 0), 0);
  }
};

TEST_P(RegisterFeatureFiles, WhatIsStoredLoadsBack) {
  // The user's earlier file of the name.
  const std::string earlier = "# earlier features\nWidth\t320\n";
  const std::string path = Write("features.txt", earlier);
  int32_t stored = -1;
  std::string text;
  ASSERT_TRUE(FinishesWithin([&] {
    stored = Store(path);
    text = ReadLastError().text;
  }));
  if (!GetParam().stored) {
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(text, "The features do not fit a feature file (" + path + ")!");
    // A refused store leaves the earlier file as it was.
    std::ifstream kept(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
    return;
  }
  ASSERT_EQ(stored, 0) << text;
  EXPECT_EQ(Load(path), 0) << ReadLastError().text;
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, RegisterFeatureFiles,
    ::testing::Values(RegisterFileCase{"ALineOf1200KB", {600000}, false},
                      RegisterFileCase{"AFileOf4800KB", {480000, 480000, 480000, 480000, 480000}, false},
                      RegisterFileCase{"LinesAndAFileWithinTheBounds", {400000, 400000}, true}),
    [](const ::testing::TestParamInfo<RegisterFileCase>& info) { return std::string(info.param.what); });

// The mock camera's node map with streamable text features (DeviceUserID;
// CameraText, read from the camera each time), a streamable float register
// (Gain) and a command (DoReset) beside its own.
class TextFeatureFiles : public NodeMapFiles {
 protected:
  static constexpr std::uint64_t kText = 0x2000000, kGain = 0x2001000, kReset = 0x2002000, kCameraText = 0x2003000;
  void BeforeOpen() override {
    const std::vector<std::uint8_t> zeros(4096, 0);
    for (const std::uint64_t address : {kText, kGain, kReset, kCameraText})
      ASSERT_EQ(mock->MockTL_WritePortMemory("Device", address, zeros.data(), zeros.size()), 0);
    const std::string nodes =
        "  <StringReg Name=\"DeviceUserID\">\n    <Streamable>Yes</Streamable>\n    <Address>0x2000000</Address>\n"
        "    <Length>4096</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n  </StringReg>\n"
        "  <StringReg Name=\"CameraText\">\n    <Streamable>Yes</Streamable>\n    <Address>0x2003000</Address>\n"
        "    <Length>64</Length>\n    <AccessMode>RW</AccessMode>\n    <Cachable>NoCache</Cachable>\n"
        "    <pPort>Device</pPort>\n  </StringReg>\n"
        "  <FloatReg Name=\"Gain\">\n    <Streamable>Yes</Streamable>\n    <Address>0x2001000</Address>\n"
        "    <Length>8</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n"
        "    <Endianess>LittleEndian</Endianess>\n  </FloatReg>\n"
        "  <Command Name=\"DoReset\">\n    <pValue>DoResetReg</pValue>\n    <CommandValue>1</CommandValue>\n"
        "  </Command>\n"
        "  <IntReg Name=\"DoResetReg\">\n    <Address>0x2002000</Address>\n    <Length>4</Length>\n"
        "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Sign>Unsigned</Sign>\n"
        "    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n";
    const std::string xml = WithNodes(CameraXml(), nodes);
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Texts.xml", xml.data(), xml.size(), 0x10000, 0), 0);
  }
  VISION_STRING_NODE* text() { return As<VISION_STRING_NODE>("DeviceUserID", VISION_Node_ToStringNode); }
  void SetText(const std::string& value) {
    ASSERT_EQ(VISION_StringNode_SetValue(text(), value.c_str(), value.size() + 1), 0) << ReadLastError().text;
  }
  std::string Text() {
    std::string value(8192, '\0');
    std::size_t size = value.size();
    EXPECT_EQ(VISION_StringNode_GetValue(text(), 1, value.data(), &size), 0) << ReadLastError().text;
    return value.c_str();
  }
  // What the camera holds in the gain register, as a camera may hold any bytes.
  void CameraGain(double value) {
    ASSERT_EQ(mock->MockTL_WritePortMemory("Device", kGain, &value, sizeof value), 0);
    ASSERT_EQ(VISION_NodeMap_InvalidateNodes(map), 0) << ReadLastError().text;
  }
  double Gain() {
    double value = 0;
    EXPECT_EQ(VISION_FloatNode_GetValue(As<VISION_FLOAT_NODE>("Gain", VISION_Node_ToFloatNode), 1, &value), 0)
        << ReadLastError().text;
    return value;
  }
  std::uint32_t ResetRegister() {
    std::uint32_t value = 0;
    EXPECT_EQ(mock->MockTL_ReadPortMemory("Device", kReset, &value, sizeof value), 0);
    return value;
  }
  // The file stored over an earlier one; the earlier text when the store was refused.
  std::string StoreOverEarlier(int32_t* code, std::string* error) {
    const std::string path = Write("features.txt", "# earlier features\nWidth\t320\n");
    *code = Store(path);
    *error = ReadLastError().text;
    return path;
  }
};

// Text values of every kind: each one that a feature file gives back as it is
// is stored and loads back as stored, with no other feature changed; one with
// a line end (which would load back cut, or set other features, even run a
// command) is refused by name and the earlier file kept.
TEST_F(TextFeatureFiles, WhatIsStoredLoadsBackAsStoredOrIsRefusedByName) {
  const struct {
    const char* what;
    std::string value;
    bool stored;
  } cases[] = {
      {"a line feed before a feature's line", "x\nWidth\t4242", false},
      {"a line feed before a command's line", "x\nDoReset\t1", false},
      {"a line feed before a name the map lacks", "x\nline2\tvalue", false},
      {"a carriage return inside", "a\rb", false},
      {"a carriage return at the end", "value\r", false},
      {"a line end of two characters", "one\r\ntwo", false},
      {"1,000 line feeds", std::string(1000, '\n'), false},
      {"tabs", "a\tb\tc", true},
      {"other control characters", "bell\x07, escape\x1b, \x01", true},
      {"blanks around", "  padded  ", true},
      {"a comment mark", "# not a comment", true},
      {"nothing", "", true},
      {"plain text", "Camera 1", true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 640), 0) << ReadLastError().text;
    CameraGain(2.5);
    SetText(c.value);
    int32_t stored = -1;
    std::string error;
    const std::string path = StoreOverEarlier(&stored, &error);
    if (!c.stored) {
      EXPECT_EQ(stored, 1) << c.what;
      EXPECT_EQ(error, "The value of feature 'DeviceUserID' holds a line end, which a feature file cannot keep (" +
                           path + ")!")
          << c.what;
      std::ifstream kept(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "# earlier features\nWidth\t320\n") << c.what;
      continue;
    }
    ASSERT_EQ(stored, 0) << c.what << ": " << error;
    ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 320), 0);
    CameraGain(7.0);
    SetText("changed");
    EXPECT_EQ(Load(path), 0) << c.what << ": " << ReadLastError().text;
    EXPECT_EQ(Text(), c.value) << c.what;
    EXPECT_EQ(Width(), 640) << c.what;
    EXPECT_EQ(Gain(), 2.5) << c.what;
    EXPECT_EQ(ResetRegister(), 0u) << c.what;
  }
}

// A float register the camera fills with a value that is not a finite
// number: the load would refuse it, so the store refuses it by name.
TEST_F(TextFeatureFiles, AFloatThatIsNotFiniteIsRefusedAtTheStoreByName) {
  SetText("plain");
  for (const double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
    CameraGain(value);
    int32_t stored = -1;
    std::string error;
    const std::string path = StoreOverEarlier(&stored, &error);
    EXPECT_EQ(stored, 1) << value;
    EXPECT_EQ(error, std::string("The value of feature 'Gain' is not a finite number (") +
                         (std::isnan(value) ? "nan" : "inf") + "), which a feature file cannot keep (" + path + ")!")
        << value;
    std::ifstream kept(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "# earlier features\nWidth\t320\n") << value;
  }
}

std::string IntReg(const std::string& name, std::uint64_t address, const std::string& extra = "") {
  std::ostringstream node;
  node << "  <IntReg Name=\"" << name << "\">\n" << extra << "    <Address>0x" << std::hex << address << std::dec
       << "</Address>\n    <Length>4</Length>\n    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n"
          "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n";
  return node.str();
}

// GainSelector (Red, Green, Blue) over GainSelectorReg, selecting Gain, with
// `blue` in Blue's entry and `extra` in the enumeration.
std::string GainSelectorXml(const std::string& blue = "", const std::string& extra = "") {
  return "  <Enumeration Name=\"GainSelector\">\n"
         "    <EnumEntry Name=\"Red\"><Value>0</Value></EnumEntry>\n"
         "    <EnumEntry Name=\"Green\"><Value>1</Value></EnumEntry>\n"
         "    <EnumEntry Name=\"Blue\">" + blue + "<Value>2</Value></EnumEntry>\n"
         "    <pValue>GainSelectorReg</pValue>\n" + extra +
         "    <pSelected>Gain</pSelected>\n    <Streamable>Yes</Streamable>\n  </Enumeration>\n";
}

// The mock camera with features that depend on others: Gain selected by
// GainSelector (Red, Green, Blue) and by GainBank (0 or 1), each pair its own
// register; ExposureTime locked while ExposureAuto is not Off, ExposureAuto
// listed before ExposureTime or after it (the parameter: before).
class DependentFeatureFiles : public NodeMapFiles, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr std::uint64_t kBase = 0x2004000;
  void BeforeOpen() override {
    ZeroCamera(kBase, 256);
    const std::string gain =
        GainSelectorXml() + IntReg("GainSelectorReg", kBase) +
        "  <Integer Name=\"GainBank\">\n    <pValue>GainBankReg</pValue>\n    <Min>0</Min>\n    <Max>1</Max>\n"
        "    <pSelected>Gain</pSelected>\n    <Streamable>Yes</Streamable>\n  </Integer>\n" +
        IntReg("GainBankReg", kBase + 4) +
        IntReg("Gain", kBase + 0x10,
               "    <Streamable>Yes</Streamable>\n    <pIndex Offset=\"8\">GainSelector</pIndex>\n"
               "    <pIndex Offset=\"4\">GainBank</pIndex>\n");
    const std::string exposureAuto =
        "  <Enumeration Name=\"ExposureAuto\">\n"
        "    <EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>\n"
        "    <EnumEntry Name=\"Continuous\"><Value>2</Value></EnumEntry>\n"
        "    <pValue>ExposureAutoReg</pValue>\n    <Streamable>Yes</Streamable>\n  </Enumeration>\n" +
        IntReg("ExposureAutoReg", kBase + 8) +
        "  <IntSwissKnife Name=\"ExposureLocked\">\n    <pVariable Name=\"AUTO\">ExposureAuto</pVariable>\n"
        "    <Formula>AUTO</Formula>\n  </IntSwissKnife>\n";
    std::string xml = CameraXml();
    const std::string value = "<pValue>ExposureTimeReg</pValue>\n";
    xml.insert(xml.find(value) + value.size(), "    <pIsLocked>ExposureLocked</pIsLocked>\n");
    if (GetParam()) xml.insert(xml.find("  <Float Name=\"ExposureTime\">"), exposureAuto);
    xml = WithNodes(xml, gain + (GetParam() ? "" : exposureAuto));
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Dependent.xml", xml.data(), xml.size(), 0x10000, 0), 0);
  }
  VISION_FLOAT_NODE* exposure() { return As<VISION_FLOAT_NODE>("ExposureTime", VISION_Node_ToFloatNode); }
  double Exposure() {
    double value = 0;
    EXPECT_EQ(VISION_FloatNode_GetValue(exposure(), 1, &value), 0) << ReadLastError().text;
    return value;
  }
  // Gain[colour][bank], set and read with the selectors moved there.
  void SetGain(const std::string& colour, int64_t bank, int64_t value) {
    Select("GainSelector", colour);
    Set("GainBank", bank);
    Set("Gain", value);
  }
  int64_t GainOf(const std::string& colour, int64_t bank) {
    Select("GainSelector", colour);
    Set("GainBank", bank);
    return Get("Gain");
  }
};

// Every selected value comes back under its selectors, and the selectors as
// they were stored, whatever they are set to before the load.
TEST_P(DependentFeatureFiles, EverySelectedValueAndItsSelectorsComeBack) {
  const std::vector<std::string> colours = {"Red", "Green", "Blue"};
  const auto stored = [&](size_t colour, int64_t bank) { return int64_t{10} * static_cast<int64_t>(colour + 1) + bank; };
  for (size_t c = 0; c < colours.size(); ++c)
    for (int64_t bank = 0; bank < 2; ++bank) SetGain(colours[c], bank, stored(c, bank));
  SetGain("Blue", 1, stored(2, 1));
  const std::string path = (folder / "gains.txt").string();
  ASSERT_EQ(Store(path), 0) << ReadLastError().text;
  // The store left the selectors where they were.
  EXPECT_EQ(Get("GainSelectorReg"), 2);
  EXPECT_EQ(Get("GainBank"), 1);

  for (size_t c = 0; c < colours.size(); ++c)
    for (int64_t bank = 0; bank < 2; ++bank) SetGain(colours[c], bank, 99);
  Select("GainSelector", "Green");
  Set("GainBank", 0);
  ASSERT_EQ(Load(path), 0) << ReadLastError().text;
  EXPECT_EQ(Get("GainSelectorReg"), 2);
  EXPECT_EQ(Get("GainBank"), 1);
  for (size_t c = 0; c < colours.size(); ++c)
    for (int64_t bank = 0; bank < 2; ++bank) EXPECT_EQ(GainOf(colours[c], bank), stored(c, bank)) << colours[c] << bank;
}

// A feature locked by another loads once the other is restored, in either
// order of the two in the description.
TEST_P(DependentFeatureFiles, ALockedFeatureLoadsOnceWhatLocksItIsRestored) {
  Select("ExposureAuto", "Off");
  ASSERT_EQ(VISION_FloatNode_SetValue(exposure(), 7000.0), 0) << ReadLastError().text;
  const std::string path = (folder / "exposure.txt").string();
  ASSERT_EQ(Store(path), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_FloatNode_SetValue(exposure(), 100.0), 0);
  Select("ExposureAuto", "Continuous");
  ASSERT_NE(VISION_FloatNode_SetValue(exposure(), 200.0), 0) << "ExposureTime is not locked";

  ASSERT_EQ(Load(path), 0) << ReadLastError().text;
  EXPECT_EQ(Get("ExposureAutoReg"), 0);
  EXPECT_EQ(Exposure(), 7000.0);

  // What no order restores fails the load, by name, and the rest is restored.
  ASSERT_EQ(VISION_FloatNode_SetValue(exposure(), 100.0), 0);
  Select("ExposureAuto", "Continuous");
  SetGain("Red", 0, 5);
  const std::string locked = Write("locked.txt",
                                   "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\nExposureTime\t7000\n"
                                   "GainSelector\tRed\nGainBank\t0\nGain\t6\n");
  EXPECT_EQ(Load(locked), 1);
  EXPECT_EQ(ReadLastError().text, "Node 'ExposureTime' is not writable (access mode RO)");
  EXPECT_EQ(Exposure(), 100.0);
  EXPECT_EQ(GainOf("Red", 0), 6);
}

INSTANTIATE_TEST_SUITE_P(Orders, DependentFeatureFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "ExposureAutoFirst" : "ExposureAutoLast");
                         });

// A name the file cannot keep, as XML writes it and as the node has it, and
// what the refusal says of it.
struct NameCase {
  const char* what;
  const char* xml;
  const char* name;
  const char* refusal;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.what; }

// The mock camera with a streamable feature of that name beside its own.
class NamedFeatureFiles : public NodeMapFiles, public ::testing::WithParamInterface<NameCase> {
 protected:
  void BeforeOpen() override {
    const std::string xml = WithNodes(CameraXml(), std::string("  <Integer Name=\"") + GetParam().xml +
                                                       "\">\n    <Value>4242</Value>\n    <Streamable>Yes</Streamable>\n"
                                                       "  </Integer>\n");
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Named.xml", xml.data(), xml.size(), 0x10000, 0), 0);
  }
};

// Refused at the store by the node's name, the earlier file kept; a load of
// that file changes nothing but what it holds.
TEST_P(NamedFeatureFiles, ANameTheFileCannotKeepIsRefusedAtTheStore) {
  const std::string earlier = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\nWidth\t320\n";
  const std::string path = Write("features.txt", earlier);
  ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 640), 0);
  auto* height = As<VISION_INTEGER_NODE>("Height", VISION_Node_ToIntegerNode);
  ASSERT_EQ(VISION_IntegerNode_SetValue(height, 480), 0) << ReadLastError().text;
  EXPECT_EQ(Store(path), 1);
  EXPECT_EQ(ReadLastError().text, std::string("The name of feature '") + GetParam().name + "' " +
                                      GetParam().refusal + ", which a feature file cannot keep (" + path + ")!");
  std::ifstream kept(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);

  ASSERT_EQ(Load(path), 0) << ReadLastError().text;
  EXPECT_EQ(Width(), 320);
  int64_t value = 0;
  ASSERT_EQ(VISION_IntegerNode_GetValue(height, 1, &value), 0);
  EXPECT_EQ(value, 480);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamedFeatureFiles,
    ::testing::Values(NameCase{"ALineFeed", "x&#10;Width", "x\nWidth", "holds a line end"},
                      NameCase{"ACarriageReturn", "y&#13;Height", "y\rHeight", "holds a line end"},
                      NameCase{"ATab", "z&#9;Width", "z\tWidth", "holds a tab"},
                      NameCase{"ACommentMark", "#Height", "#Height", "begins with a comment mark"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.what); });

// A camera that rewrites its text feature by itself, a value of another text
// at each read (one holding a line end that looks like other features' lines):
// whichever text the store reads, no file it writes loads into other features.
TEST_F(TextFeatureFiles, ATextTheCameraRewritesBetweenReadsNeverSmugglesALine) {
  constexpr std::size_t kLength = 64;
  const std::vector<std::string> texts = {"plain", "x\nWidth\t4242", "other", "y\nDoReset\t1", "third"};
  std::vector<char> blocks(texts.size() * kLength, '\0');
  for (std::size_t i = 0; i < texts.size(); ++i) std::memcpy(blocks.data() + i * kLength, texts[i].data(), texts[i].size());
  SetText("plain");
  ASSERT_EQ(VISION_IntegerNode_SetValue(width(), 640), 0);
  ASSERT_EQ(mock->MockTL_SetReadSequence("Device", kCameraText, blocks.data(), kLength,
                                         static_cast<std::uint32_t>(texts.size())),
            0);
  const std::string path = (folder / "features.txt").string();
  int stored = 0;
  for (int i = 0; i < 2000; ++i) {
    if (Store(path) != 0) {
      const std::string refusal = ReadLastError().text;
      EXPECT_NE(refusal.find("holds a line end, which a feature file cannot keep"), std::string::npos) << refusal;
      continue;
    }
    ++stored;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) {
      EXPECT_NE(line, "Width\t4242") << "store " << i;
      EXPECT_NE(line, "DoReset\t1") << "store " << i;
    }
    ASSERT_EQ(Load(path), 0) << ReadLastError().text;
    ASSERT_EQ(Width(), 640) << "store " << i;
    ASSERT_EQ(ResetRegister(), 0u) << "store " << i;
  }
  EXPECT_GT(stored, 0);
}

// The Gain lines of a stored file, each with the GainSelector line before it.
std::vector<std::pair<std::string, int64_t>> GainLines(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::pair<std::string, int64_t>> lines;
  std::string selector;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("GainSelector\t", 0) == 0) selector = line.substr(13);
    if (line.rfind("Gain\t", 0) == 0) lines.emplace_back(selector, std::stoll(line.substr(5)));
  }
  return lines;
}

// The mock camera with Gain selected by GainSelector (Red, Green, Blue), each
// colour its own register; Blue only while ColorMode, listed after them, is
// Color; GainSelector locked while GainSelectorLocked is 1.
class SelectorFeatureFiles : public NodeMapFiles {
 protected:
  static constexpr std::uint64_t kBase = 0x2008000, kGain = kBase + 0x10;
  static constexpr int32_t kAccessDenied = -1005;  // GC_ERR_ACCESS_DENIED
  static constexpr const char* kColours[] = {"Red", "Green", "Blue"};
  void BeforeOpen() override {
    ZeroCamera(kBase, 256);
    const std::string nodes =
        GainSelectorXml("<pIsAvailable>ColorMode</pIsAvailable>",
                        "    <pIsLocked>GainSelectorLocked</pIsLocked>\n    <pIsAvailable>GainSelectorShown</pIsAvailable>\n") +
        IntReg("GainSelectorReg", kBase) + IntReg("GainSelectorLocked", kBase + 4) +
        IntReg("GainSelectorHidden", kBase + 12) +
        "  <IntSwissKnife Name=\"GainSelectorShown\">\n    <pVariable Name=\"H\">GainSelectorHidden</pVariable>\n"
        "    <Formula>1 - H</Formula>\n  </IntSwissKnife>\n" +
        IntReg("Gain", kGain, "    <Streamable>Yes</Streamable>\n    <pIndex Offset=\"4\">GainSelector</pIndex>\n") +
        "  <Enumeration Name=\"ColorMode\">\n"
        "    <EnumEntry Name=\"Mono\"><Value>0</Value></EnumEntry>\n"
        "    <EnumEntry Name=\"Color\"><Value>1</Value></EnumEntry>\n"
        "    <pValue>ColorModeReg</pValue>\n    <Streamable>Yes</Streamable>\n  </Enumeration>\n" +
        IntReg("ColorModeReg", kBase + 8);
    ServeNodes("Selectors.xml", nodes);
  }
  // What the camera holds, read past the node map.
  std::uint32_t Camera(std::uint64_t address) {
    std::uint32_t value = 0;
    EXPECT_EQ(mock->MockTL_ReadPortMemory("Device", address, &value, sizeof value), 0);
    return value;
  }
  std::vector<std::uint32_t> CameraGains() { return {Camera(kGain), Camera(kGain + 4), Camera(kGain + 8)}; }
  // Gain[colour] set for each colour, in Color mode, then the selector on `selected`.
  void SetGains(const std::vector<int64_t>& gains, const std::string& selected) {
    Select("ColorMode", "Color");
    for (std::size_t c = 0; c < gains.size(); ++c) {
      Select("GainSelector", kColours[c]);
      Set("Gain", gains[c]);
    }
    Select("GainSelector", selected);
  }
  // Other gains, the selector elsewhere, and Mono mode, where Blue is no setting.
  void Scramble() {
    SetGains({1, 2, 3}, "Red");
    Select("ColorMode", "Mono");
  }
  std::string Path() { return (folder / "gains.txt").string(); }
};

// An application writes Gain under the node map's lock: selecting Red each
// time, or once before it writes only Gain. 300 stores beside it never store
// a value under another colour's line, nor let its writes meet a selector the
// store moved: Green's and Blue's registers keep what the test put there.
class ConcurrentSelectorFeatureFiles : public SelectorFeatureFiles, public ::testing::WithParamInterface<bool> {};

TEST_P(ConcurrentSelectorFeatureFiles, AStoreTakesTurnsWithAnApplicationWritingUnderTheLock) {
  const bool selectEachTime = GetParam();
  SetGains({10, 20, 30}, "Red");
  auto* selector = As<VISION_ENUMERATION_NODE>("GainSelector", VISION_Node_ToEnumerationNode);
  VISION_INTEGER_NODE* gain = Integer("Gain");
  std::atomic<bool> stop{false};
  std::atomic<int> misplaced{0}, failed{0}, written{0};
  std::thread application([&] {
    for (int64_t v = 1000; !stop; ++v) {
      if (VISION_NodeMap_Lock(map) != 0) {
        ++failed;
        return;
      }
      if (selectEachTime && VISION_EnumerationNode_SetCurrentEntryBySymbolicValue(selector, "Red", 4) != 0) ++failed;
      if (VISION_IntegerNode_SetValue(gain, v) != 0) ++failed;
      // The write went to Red's register, the only one the application writes.
      if (Camera(kGain) != static_cast<std::uint32_t>(v)) ++misplaced;
      ++written;
      VISION_NodeMap_Unlock(map);
      // An application does other work between its writes: the store gets its turns.
      std::this_thread::yield();
    }
  });
  int misfiled = 0, overwritten = 0, refused = 0;
  for (int i = 0; i < 300; ++i) {
    if (Store(Path()) != 0) {
      ++refused;
      continue;
    }
    for (const auto& [colour, value] : GainLines(Path()))
      if ((colour == "Green" && value != 20) || (colour == "Blue" && value != 30) ||
          (colour == "Red" && value != 10 && value < 1000))
        ++misfiled;
    if (Camera(kGain + 4) != 20 || Camera(kGain + 8) != 30) ++overwritten;
  }
  stop = true;
  application.join();
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(misfiled, 0) << "values stored under another colour's line";
  EXPECT_EQ(overwritten, 0) << "stores after which Green's or Blue's register held another value";
  EXPECT_EQ(misplaced, 0) << "application writes that did not reach Red";
  EXPECT_EQ(failed, 0);
  EXPECT_GT(written, 0);
  EXPECT_EQ(CameraGains()[1], 20u);
  EXPECT_EQ(CameraGains()[2], 30u);
}

INSTANTIATE_TEST_SUITE_P(Patterns, ConcurrentSelectorFeatureFiles, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SelectingEachTime" : "SelectingOnce");
                         });

// Stored on Green in Color mode, loaded in Mono mode: Blue's lines take only
// in a later pass, once ColorMode is restored; the selector ends on Green.
TEST_F(SelectorFeatureFiles, ALoadPutsEverySelectorBackWhicheverPassWroteItsLines) {
  SetGains({10, 20, 30}, "Green");
  ASSERT_EQ(Store(Path()), 0) << ReadLastError().text;
  Scramble();
  ASSERT_EQ(Load(Path()), 0) << ReadLastError().text;
  EXPECT_EQ(Get("GainSelectorReg"), 1);
  EXPECT_EQ(Get("ColorModeReg"), 1);
  EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{10, 20, 30}));
}

// A selector locked at the store: its value is stored after the selector's
// line, so a load never writes it under another colour; with the selector
// locked elsewhere, the load is refused by name and writes nothing there.
TEST_F(SelectorFeatureFiles, AValueUnderALockedSelectorIsStoredWithItsSelectorsLine) {
  SetGains({10, 20, 30}, "Red");
  Set("GainSelectorLocked", 1);
  ASSERT_EQ(Store(Path()), 0) << ReadLastError().text;
  EXPECT_EQ(GainLines(Path()), (std::vector<std::pair<std::string, int64_t>>{{"Red", 10}}));

  Set("GainSelectorLocked", 0);
  SetGains({1, 77, 3}, "Green");
  ASSERT_EQ(Load(Path()), 0) << ReadLastError().text;
  EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{10, 77, 3}));
  EXPECT_EQ(Get("GainSelectorReg"), 0);

  SetGains({1, 77, 3}, "Green");
  Set("GainSelectorLocked", 1);
  EXPECT_EQ(Load(Path()), 1);
  EXPECT_EQ(ReadLastError().text,
            "Node 'GainSelector' is not writable (access mode RO); Node 'Gain' could not be selected by "
            "'GainSelector': Node 'GainSelector' is not writable (access mode RO)");
  EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{1, 77, 3}));
  EXPECT_EQ(Get("GainSelectorReg"), 1);
}

// A selector that cannot be read at the store (not available): the value it
// selects cannot be stored with its line, so the store is refused naming the
// feature, and the earlier file is kept.
TEST_F(SelectorFeatureFiles, AValueWhoseSelectorCannotBeReadIsRefusedByName) {
  SetGains({10, 20, 30}, "Green");
  Set("GainSelectorHidden", 1);
  const std::string earlier = "# earlier features\nWidth\t320\n";
  const std::string path = Write("features.txt", earlier);
  EXPECT_EQ(Store(path), 4);
  EXPECT_EQ(ReadLastError().text,
            "Node 'Gain' cannot be stored without its selector 'GainSelector', which is not readable (access mode NA)");
  std::ifstream kept(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier);
  EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{10, 20, 30}));
}

// The camera refuses one register write of the store (GC_ERR_ACCESS_DENIED,
// once), each in turn: the store fails with the port's code, and the
// selector, the registers and the earlier file are as the user had them.
TEST_F(SelectorFeatureFiles, AStoreThePortRefusesPutsEverySelectorBack) {
  SetGains({10, 20, 30}, "Green");
  const std::string earlier = "# earlier features\nWidth\t320\n";
  const std::string path = Write("features.txt", earlier);
  int refused = 0;
  for (std::uint32_t n = 1; n < 64; ++n) {
    mock->MockTL_InjectError("GCWritePort", kAccessDenied, 0, "refused", n);
    const int32_t code = Store(path);
    const std::string text = ReadLastError().text;
    mock->MockTL_ClearErrors();
    if (code == 0) break;  // past the store's writes, or a put-back written again
    ++refused;
    EXPECT_EQ(code, 4) << "write " << n;
    EXPECT_NE(text.find("GC_ERR_ACCESS_DENIED"), std::string::npos) << "write " << n << ": " << text;
    // The feature stored and the one written, beside the port's own text.
    EXPECT_EQ(text.rfind("Node 'Gain' could not be stored: Node 'GainSelector' could not be written: [Function: "
                         "GCWritePort | Error-Code: -1005 (GC_ERR_ACCESS_DENIED) | Error-Text: refused]",
                         0),
              0u)
        << "write " << n << ": " << text;
    EXPECT_EQ(Get("GainSelectorReg"), 1) << "write " << n;
    EXPECT_EQ(Get("ColorModeReg"), 1) << "write " << n;
    EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{10, 20, 30})) << "write " << n;
    std::ifstream kept(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), earlier) << "write " << n;
  }
  // Each of the walk's three settings.
  EXPECT_EQ(refused, 3);
  Scramble();
  ASSERT_EQ(Load(path), 0) << ReadLastError().text;
  EXPECT_EQ(Get("GainSelectorReg"), 1);
  EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{10, 20, 30}));
}

// The camera refuses one register read of the store, each in turn: the
// store fails with the port's code, naming the feature it was storing
// beside the port's text.
TEST_F(SelectorFeatureFiles, AStoreWhoseReadThePortRefusesNamesTheFeature) {
  SetGains({10, 20, 30}, "Green");
  ASSERT_EQ(VISION_NodeMap_InvalidateNodes(map), 0);
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(Store(Path()), 0) << ReadLastError().text;
  const std::size_t reads = mock.CallsOf({"GCReadPort"}).size();
  ASSERT_GE(reads, 3u);
  int refused = 0;
  for (std::uint32_t n = 1; n <= reads; ++n) {
    ASSERT_EQ(VISION_NodeMap_InvalidateNodes(map), 0);
    mock->MockTL_InjectError("GCReadPort", kAccessDenied, 0, "refused", n);
    const int32_t code = Store(Path());
    const std::string text = ReadLastError().text;
    mock->MockTL_ClearErrors();
    if (code == 0) continue;  // a read that a selector's put-back made again
    ++refused;
    EXPECT_EQ(code, 4) << "read " << n << ": " << text;
    EXPECT_EQ(text.rfind("Node '", 0), 0u) << "read " << n << ": " << text;
    EXPECT_NE(text.find("' could not be stored: "), std::string::npos) << "read " << n << ": " << text;
    EXPECT_NE(text.find("[Function: GCReadPort | Error-Code: -1005 (GC_ERR_ACCESS_DENIED) | Error-Text: refused]"),
              std::string::npos)
        << "read " << n << ": " << text;
  }
  EXPECT_GT(refused, 0);
}

// The camera refuses one register write of the load, each in turn: the line
// is written again in a later pass and everything comes back. A port that
// refuses every write gives its code, every line that never took named.
TEST_F(SelectorFeatureFiles, ALoadWritesALineThePortRefusedAgain) {
  SetGains({10, 20, 30}, "Green");
  ASSERT_EQ(Store(Path()), 0) << ReadLastError().text;
  Scramble();
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(Load(Path()), 0) << ReadLastError().text;
  const std::size_t writes = mock.CallsOf({"GCWritePort"}).size();
  ASSERT_GE(writes, 5u);
  for (std::uint32_t n = 1; n <= writes; ++n) {
    Scramble();
    mock->MockTL_InjectError("GCWritePort", kAccessDenied, 0, "refused", n);
    const int32_t code = Load(Path());
    const std::string text = ReadLastError().text;
    mock->MockTL_ClearErrors();
    EXPECT_EQ(code, 0) << "write " << n << ": " << text;
    EXPECT_EQ(Get("GainSelectorReg"), 1) << "write " << n;
    EXPECT_EQ(Get("ColorModeReg"), 1) << "write " << n;
    EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{10, 20, 30})) << "write " << n;
  }
  Scramble();
  mock->MockTL_InjectError("GCWritePort", kAccessDenied, 0, "refused", 0);
  const int32_t code = Load(Path());
  const std::string text = ReadLastError().text;
  mock->MockTL_ClearErrors();
  EXPECT_EQ(code, 4);
  const std::string refusal = ": [Function: GCWritePort | Error-Code: -1005 (GC_ERR_ACCESS_DENIED) | Error-Text: refused]";
  for (const std::string line : {"Node 'GainSelector' could not be written", "Node 'Gain' could not be written"})
    EXPECT_NE(text.find(line + refusal), std::string::npos) << line << ": " << text;
  EXPECT_EQ(Get("ColorModeReg"), 0);
  EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{1, 2, 3}));
}

// A port failure that no second try mends (a camera that does not answer,
// GC_ERR_TIMEOUT; an access a close ended, GC_ERR_ABORT) ends a load or a
// store at that access: the port is asked nothing more (no later line, no
// second pass, no selector put back), and the answer is the port's, naming
// that line first. A refusal (GC_ERR_ACCESS_DENIED) is still written again
// and the load restores everything; a store it refused puts the selectors back.
struct PortFailureCase {
  const char* name;
  int32_t code;  // what the n-th register write answers, once
  bool ends;
  int32_t rc;            // the load's or store's code when it ends
  const char* codeName;  // in its text
};

class PortFailureFeatureFiles : public SelectorFeatureFiles, public ::testing::WithParamInterface<PortFailureCase> {
 protected:
  // The port's reads and writes in the mock's log, in order.
  std::vector<std::string> Accesses() { return mock.CallsOf({"GCReadPort", "GCWritePort"}); }
  // Whether the log's last access is the n-th write.
  bool EndsAtWrite(const std::vector<std::string>& accesses, std::uint32_t n) {
    std::uint32_t writes = 0;
    for (std::size_t i = 0; i < accesses.size(); ++i)
      if (accesses[i].rfind("GCWritePort", 0) == 0 && ++writes == n) return i + 1 == accesses.size();
    return false;
  }
};

TEST_P(PortFailureFeatureFiles, AnAccessNoTryMendsEndsTheLoadAndTheStoreThere) {
  const PortFailureCase c = GetParam();
  SetGains({10, 20, 30}, "Green");
  ASSERT_EQ(Store(Path()), 0) << ReadLastError().text;
  const std::string stored = Path() + ".stored";
  fs::copy_file(Path(), stored, fs::copy_options::overwrite_existing);
  Scramble();
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(Load(stored), 0) << ReadLastError().text;
  const std::size_t loadWrites = mock.CallsOf({"GCWritePort"}).size();
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(Store(Path()), 0) << ReadLastError().text;
  const std::size_t storeWrites = mock.CallsOf({"GCWritePort"}).size();
  ASSERT_GE(loadWrites, 5u);
  ASSERT_GE(storeWrites, 3u);
  for (const bool load : {true, false}) {
    for (std::uint32_t n = 1; n <= (load ? loadWrites : storeWrites); ++n) {
      SCOPED_TRACE(std::string(load ? "load" : "store") + ", write " + std::to_string(n));
      SetGains({10, 20, 30}, "Green");
      if (load) Scramble();
      mock->MockTL_ClearCallLog();
      mock->MockTL_InjectError("GCWritePort", c.code, 0, "no answer", n);
      const int32_t code = load ? Load(stored) : Store(Path());
      const std::string text = ReadLastError().text;
      const auto accesses = Accesses();
      mock->MockTL_ClearErrors();
      if (c.ends) {
        EXPECT_EQ(code, c.rc) << text;
        EXPECT_EQ(text.rfind("Node '", 0), 0u) << text;
        EXPECT_NE(text.find(c.codeName), std::string::npos) << text;
        EXPECT_TRUE(EndsAtWrite(accesses, n)) << "the port was asked more after the write that ended it ("
                                              << accesses.size() << " accesses)";
      } else if (load) {
        EXPECT_EQ(code, 0) << text;
        EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{10, 20, 30}));
        EXPECT_EQ(Get("GainSelectorReg"), 1);
      } else {
        // Refused, or past the walk's writes: a put-back refused once is written again.
        if (code != 0) {
          EXPECT_EQ(code, c.rc) << text;
        }
        EXPECT_EQ(CameraGains(), (std::vector<std::uint32_t>{10, 20, 30}));
        EXPECT_EQ(Get("GainSelectorReg"), 1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PortFailureFeatureFiles,
    ::testing::Values(PortFailureCase{"TimedOut", -1011, true, 1, "GC_ERR_TIMEOUT"},
                      PortFailureCase{"Aborted", -1012, true, 3, "GC_ERR_ABORT"},
                      PortFailureCase{"Refused", -1005, false, 4, "GC_ERR_ACCESS_DENIED"}),
    [](const ::testing::TestParamInfo<PortFailureCase>& info) { return std::string(info.param.name); });

// LUTValue, listed before its selector LUTIndex of 65,537 settings, more
// than a store walks: stored under the current index only, after its line,
// so a load on another index leaves that index's value alone.
class LutFeatureFiles : public NodeMapFiles {
 protected:
  static constexpr std::uint64_t kLut = 0x2010000;
  void BeforeOpen() override {
    ZeroCamera(kLut, 65537 * 4 + 16);
    const std::string nodes =
        IntReg("LUTValue", kLut + 16, "    <Streamable>Yes</Streamable>\n    <pIndex Offset=\"4\">LUTIndex</pIndex>\n") +
        "  <Integer Name=\"LUTIndex\">\n    <pValue>LUTIndexReg</pValue>\n    <Min>0</Min>\n    <Max>65536</Max>\n"
        "    <pSelected>LUTValue</pSelected>\n    <Streamable>Yes</Streamable>\n  </Integer>\n" +
        IntReg("LUTIndexReg", kLut);
    ServeNodes("Lut.xml", nodes);
  }
  std::uint32_t CameraLut(std::uint32_t index) {
    std::uint32_t value = 0;
    EXPECT_EQ(mock->MockTL_ReadPortMemory("Device", kLut + 16 + 4 * index, &value, sizeof value), 0);
    return value;
  }
};

TEST_F(LutFeatureFiles, AValueOfASelectorWithTooManySettingsIsStoredWithItsSelectorsLine) {
  Set("LUTIndex", 7);
  Set("LUTValue", 5007);
  const std::string path = (folder / "lut.txt").string();
  ASSERT_EQ(Store(path), 0) << ReadLastError().text;
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  ASSERT_LT(at("LUTValue\t5007"), static_cast<std::ptrdiff_t>(lines.size()));
  EXPECT_LT(at("LUTIndex\t7"), at("LUTValue\t5007"));

  Set("LUTIndex", 9);
  Set("LUTValue", 99);
  ASSERT_EQ(Load(path), 0) << ReadLastError().text;
  EXPECT_EQ(Get("LUTIndex"), 7);
  EXPECT_EQ(CameraLut(7), 5007u);
  EXPECT_EQ(CameraLut(9), 99u);
}

// S2's maximum follows S1 (2 - S1), and X is selected by both: stored at
// (S1 0, S2 2), where S2 2 is no setting under S1 1; S2 is walked to 2 under
// S1 0 only, the store succeeds, leaves both where they were, and loads back.
class NestedFeatureFiles : public NodeMapFiles {
 protected:
  static constexpr std::uint64_t kBase = 0x2009000;
  void BeforeOpen() override {
    ZeroCamera(kBase, 256);
    const std::string nodes =
        "  <Integer Name=\"S1\">\n    <pValue>S1Reg</pValue>\n    <Min>0</Min>\n    <Max>1</Max>\n"
        "    <pSelected>X</pSelected>\n    <Streamable>Yes</Streamable>\n  </Integer>\n" +
        IntReg("S1Reg", kBase) +
        "  <Integer Name=\"S2\">\n    <pValue>S2Reg</pValue>\n    <Min>0</Min>\n    <pMax>S2Max</pMax>\n"
        "    <pSelected>X</pSelected>\n    <Streamable>Yes</Streamable>\n  </Integer>\n" +
        IntReg("S2Reg", kBase + 4) +
        "  <IntSwissKnife Name=\"S2Max\">\n    <pVariable Name=\"S\">S1</pVariable>\n    <Formula>2 - S</Formula>\n"
        "  </IntSwissKnife>\n" +
        IntReg("X", kBase + 0x20,
               "    <Streamable>Yes</Streamable>\n    <pIndex Offset=\"16\">S1</pIndex>\n"
               "    <pIndex Offset=\"4\">S2</pIndex>\n");
    ServeNodes("Nested.xml", nodes);
  }
  void SetX(int64_t offset) {
    for (int64_t s1 = 0; s1 < 2; ++s1)
      for (int64_t s2 = 0; s2 <= 2 - s1; ++s2) {
        Set("S1", s1);
        Set("S2", s2);
        Set("X", offset + 10 * s1 + s2);
      }
  }
  std::uint32_t CameraX(int64_t s1, int64_t s2) {
    std::uint32_t value = 0;
    EXPECT_EQ(mock->MockTL_ReadPortMemory("Device", kBase + 0x20 + 16 * s1 + 4 * s2, &value, sizeof value), 0);
    return value;
  }
};

TEST_F(NestedFeatureFiles, AnInnerSettingOnlySomeOuterOnesAllowIsWalkedUnderThoseOnly) {
  SetX(100);
  Set("S1", 0);
  Set("S2", 2);
  const std::string path = (folder / "nested.txt").string();
  ASSERT_EQ(Store(path), 0) << ReadLastError().text;
  EXPECT_EQ(Get("S1Reg"), 0);
  EXPECT_EQ(Get("S2Reg"), 2);
  SetX(500);
  Set("S1", 1);
  Set("S2", 0);
  ASSERT_EQ(Load(path), 0) << ReadLastError().text;
  EXPECT_EQ(Get("S1Reg"), 0);
  EXPECT_EQ(Get("S2Reg"), 2);
  for (int64_t s1 = 0; s1 < 2; ++s1)
    for (int64_t s2 = 0; s2 <= 2 - s1; ++s2) EXPECT_EQ(CameraX(s1, s2), 100 + 10 * s1 + s2) << s1 << " " << s2;
}

// An integer selector over the whole of int64, by an increment: its settings
// are counted without overflow and walked within the bound, or past it the
// value is stored under the current setting after its line; the file loads back.
struct WideCase {
  const char* what;
  const char* inc;
  std::size_t values;  // the value lines the store writes
};

void PrintTo(const WideCase& c, std::ostream* out) { *out << c.what; }

class WideFeatureFiles : public NodeMapFiles, public ::testing::WithParamInterface<WideCase> {
 protected:
  void BeforeOpen() override {
    const std::string nodes = std::string("  <Integer Name=\"Wide\">\n    <Value>0</Value>\n") +
                              "    <Min>-9223372036854775808</Min>\n    <Max>9223372036854775807</Max>\n    <Inc>" +
                              GetParam().inc +
                              "</Inc>\n    <pSelected>WideValue</pSelected>\n    <Streamable>Yes</Streamable>\n"
                              "  </Integer>\n"
                              "  <Integer Name=\"WideValue\">\n    <Value>5</Value>\n    <Streamable>Yes</Streamable>\n"
                              "  </Integer>\n";
    ServeNodes("Wide.xml", nodes);
  }
};

TEST_P(WideFeatureFiles, TheSettingsAreCountedAndTheStoreEnds) {
  Set("WideValue", 42);
  const std::string path = (folder / "wide.txt").string();
  int32_t code = -1;
  std::string text;
  ASSERT_TRUE(FinishesWithin([&] {
    code = Store(path);
    text = ReadLastError().text;
  }));
  ASSERT_EQ(code, 0) << text;
  std::ifstream file(path, std::ios::binary);
  std::size_t values = 0;
  std::string previous;
  for (std::string line; std::getline(file, line); previous = line) {
    if (line.rfind("WideValue\t", 0) != 0) continue;
    ++values;
    EXPECT_EQ(line, "WideValue\t42");
    EXPECT_EQ(previous.rfind("Wide\t", 0), 0u) << previous;
  }
  EXPECT_EQ(values, GetParam().values);
  EXPECT_EQ(Get("Wide"), 0);
  Set("WideValue", 7);
  ASSERT_EQ(Load(path), 0) << ReadLastError().text;
  EXPECT_EQ(Get("WideValue"), 42);
  EXPECT_EQ(Get("Wide"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Increments, WideFeatureFiles,
    ::testing::Values(WideCase{"ByTwoToThe50", "1125899906842624", 16384}, WideCase{"ByTwoToThe62", "4611686018427387904", 4},
                      WideCase{"ByOnePastTheBound", "1", 1}),
    [](const ::testing::TestParamInfo<WideCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace vision_test
