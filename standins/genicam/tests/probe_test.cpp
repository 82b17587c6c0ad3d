// Runs the genapi-probe program as people do, and checks its output.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "genapi_test_support.h"

namespace {

struct Result {
  int code;
  std::string out;
};

// `shell` runs before the program in the same shell (a resource limit, say).
Result Probe(const std::string& args, const std::string& shell = "") {
  const char* dir = std::getenv("QZ_OUTPUT_DIR");
  std::string program = std::string(dir ? dir : ".") + "/genapi-probe";
  std::string command = shell + program + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, ""};
  std::string out;
  std::array<char, 4096> chunk;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Camera() { return genapi_test::DataPath("camera.xml"); }

}  // namespace

TEST(GenApiProbe, ListsNodesInDocumentOrder) {
  Result r = Probe(Camera() + " nodes");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.rfind("Root ICategory\nDeviceControl ICategory\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nEnumEntry_PixelFormat_Mono8 IEnumEntry\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nDevice IPort\n"), std::string::npos);
}

TEST(GenApiProbe, GetsSetsAndTracesThroughTheRegisterImage) {
  std::string image = ::testing::TempDir() + "/probe_regs.bin";
  {
    std::vector<char> bytes(0x300, 0);
    std::memcpy(bytes.data(), "Tavren", 6);
    bytes[0x204] = 0x00;
    bytes[0x205] = 0x10;  // WidthMax 4096
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  Result r = Probe(Camera() + " --regs " + image +
                   " --trace get DeviceVendorName set Width 640 get Width set Width 650 set PixelFormat Mono16"
                   " get PixelFormat set Height 480 get PayloadSize set ExposureTime 12.5 get ExposureTime"
                   " info Width info PixelFormat info GainSelector exec AcquisitionStart get AcquisitionStart"
                   " dump 200 4 set DeviceVendorName x get Nothing uget Width");
  ASSERT_EQ(r.code, 0) << r.out;
  const char* expected[] = {
      "read 0x0 32\nDeviceVendorName = Tavren\n",
      "write 0x200 4\nWidth = 640\n",
      "error OutOfRangeException: Node 'Width': value 650 is not the minimum 16 plus a multiple of the increment 16\n",
      "PixelFormat = Mono16\n",
      "PayloadSize = 614400\n",
      "ExposureTime = 12.5\n",
      "Width type=IInteger access=RW min=16 max=4096 inc=16\n",
      "PixelFormat type=IEnumeration access=RW entries=Mono8,Mono16,RGB8\n",
      "GainSelector type=IEnumeration access=RW entries=All,Red,Blue selected=Gain\n",
      "AcquisitionStart = 0\n",
      "80 02 00 00\n",
      "error AccessException: Node 'DeviceVendorName' is not writable (access mode RO)\n",
      "error InvalidArgumentException: no node named 'Nothing'\n",
      "read 0x200 4\nWidth = 640\n",
  };
  size_t at = 0;
  for (const char* e : expected) {
    size_t found = r.out.find(e, at);
    ASSERT_NE(found, std::string::npos) << "missing, in order: " << e << "\n--- output:\n" << r.out;
    at = found + std::strlen(e);
  }
}

// Indexed tables, ROUND with a precision and a converter over an integer
// without range, as the standard evaluates them.
TEST(GenApiProbe, ReadsTablesRoundingAndUnboundedConvertersByTheRules) {
  Result r = Probe(genapi_test::DataPath("evaluation.xml") +
                   " get Table set TableIndex 2 get Table set TableIndex 3 get Table set TableIndex 9 get Table"
                   " set Table 42 get Table set TableIndex 0 get Table"
                   " get FloatTable set FloatIndex 2 get FloatTable set FloatIndex 5 get FloatTable"
                   " get Rounded get RoundedHundreds get Tenfold info Tenfold set Tenfold 100002 get Tenfold"
                   " get Unbounded info FloatTenfold");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out,
            "Table = 100\nTable = 200\nTable = 333\nTable = 7\n"  // entries 0, 2, the node of 3, the default
            "Table = 42\nTable = 100\n"                            // a write goes to the selected entry
            "FloatTable = 0.5\nFloatTable = -3.75\nFloatTable = 2.5\n"
            "Rounded = 10.1\nRoundedHundreds = 1200\n"
            "Tenfold = 10002\n"
            "Tenfold type=IInteger access=RW min=-9223372036854775808 max=9223372036854775807 inc=1\n"
            "Tenfold = 100002\nUnbounded = 10000\n"
            "FloatTenfold type=IFloat access=RW min=-1.7976931348623157e+308 max=1.7976931348623157e+308 inc=0\n");
}

TEST(GenApiProbe, WatchesPollsAndInvalidates) {
  Result r = Probe(Camera() + " watch Height watch PayloadSize watch DeviceTemperature set Height 2 poll 99 poll 1"
                   " invalidate");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out,
            "fired Height\nfired PayloadSize\n"       // the write
            "fired DeviceTemperature\n"                // poll 99 then 1: its 100 ms ran out
            "fired DeviceTemperature\nfired Height\nfired PayloadSize\n");  // invalidate, document order
}

TEST(GenApiProbe, ADescriptionThatFailsToLoadExitsWithOne) {
  std::string bad = ::testing::TempDir() + "/probe_bad.xml";
  std::ofstream(bad) << "<RegisterDescription><Integer Name='A'><pValue>B</pValue></Integer></RegisterDescription>";
  Result r = Probe(bad + " nodes");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "error RuntimeException: Node 'A': refers to 'B', which the description does not have\n");
  r = Probe("--zip " + Camera() + " nodes");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("error RuntimeException: The zipped description is damaged", 0), 0u) << r.out;
  r = Probe(Camera() + " --port Other nodes");
  EXPECT_EQ(r.code, 1);
}

// What the probe does not understand is said, never read as 0 or as a file name.
TEST(GenApiProbe, RefusesNumbersAndOptionsItDoesNotUnderstand) {
  Result r = Probe(Camera() + " dump zz 4 dump 200 4x dump -1 4 poll soon poll 99999999999999999999 dump 200 4");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out,
            "error InvalidArgumentException: bad address 'zz'\n"
            "error InvalidArgumentException: bad length '4x'\n"
            "error InvalidArgumentException: bad address '-1'\n"
            "error InvalidArgumentException: bad number of milliseconds 'soon'\n"
            "error InvalidArgumentException: bad number of milliseconds '99999999999999999999'\n"
            "00 00 00 00\n");
  r = Probe("--bogus " + Camera() + " nodes");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out.rfind("genapi-probe: unknown option --bogus\nusage: genapi-probe", 0), 0u) << r.out;
}

// A description whose formulas are chains of 100,000 terms reads like any other,
// also with the program's stack cut to 1 MiB.
TEST(GenApiProbe, ReadsFormulasOfAHundredThousandTermsOnASmallStack) {
  const int n = 100000;
  std::string sum = "1", mixed = "0";
  for (int k = 1; k < n; ++k) sum += "+1";
  for (int k = 1; k <= n / 2; ++k) mixed += "+" + std::to_string(k) + "*3-" + std::to_string(k) + "*2";
  const std::string path = ::testing::TempDir() + "/probe_long_formulas.xml";
  std::ofstream(path) << "<RegisterDescription>"
                         "<IntSwissKnife Name='Sum'><Formula>" << sum << "</Formula></IntSwissKnife>"
                         "<SwissKnife Name='FloatSum'><Formula>" << sum << "</Formula></SwissKnife>"
                         "<IntSwissKnife Name='Mixed'><Formula>" << mixed << "</Formula></IntSwissKnife>"
                         "<Port Name='Device'/></RegisterDescription>";
  const int64_t half = n / 2;
  const std::string expected = "Sum = " + std::to_string(n) + "\nFloatSum = " + std::to_string(n) + "\nMixed = " +
                               std::to_string(half * (half + 1) / 2) + "\n";
  Result r = Probe(path + " get Sum get FloatSum get Mixed");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, expected);
  r = Probe(path + " get Sum get FloatSum get Mixed", "ulimit -s 1024 && ");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, expected);
}
