#include "conformance_rows.h"

#include "testnames.h"

namespace conformance {

const char* checkName(Check check) {
  switch (check) {
    case Check::OpenInitDelete: return "1 open/delete";
    case Check::LiveStartStop: return "2 live start/stop";
    case Check::StillDuringLive: return "3 still in live";
    case Check::SettersDuringLive: return "4 setters in live";
    case Check::CallsFromCallbacks: return "5 calls in callbacks";
    case Check::WrongState: return "6 wrong state";
    case Check::ConcurrentCalls: return "7 two threads";
    case Check::DeleteAndExit: return "8 delete/exit";
    case Check::BadArguments: return "9 bad arguments";
  }
  return "?";
}

namespace {

// The simulated board plays the named head; the board library reads its
// settings beside itself, so both libraries come along.
// Binning 2 x 2 reads the sensor binned and keeps the live size the frames report.
Row frameGrabber(const std::string& model, int32_t liveWidth, int32_t liveHeight, const std::string& extraIni = {}) {
  Row row;
  row.name = model;
  row.cameraId = model + ":1";
  row.libraries = {"libSencor64.so", "libBoardex64.so"};
  row.sencorIni = "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:" + model + "\n" + extraIni;
  row.nullOutputsSkipped = true;
  row.binning = 1;
  row.binnedWidth = liveWidth;
  row.binnedHeight = liveHeight;
  return row;
}

// The camera layer's chain over the quvi stand-in playing a sensor.
Row cameraLayer(const std::string& model, const std::string& sensor) {
  Row row;
  row.name = "CamLayer" + model;
  row.cameraId = model + ":1";
  // The SDK as built: it loads the wrapper and the camera layer beside itself.
  // cmosdrv opens USB3 cameras only with its firmware paths in the registry.
  row.files["registry.ini"] =
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters]\n"
      "Usb3FirmwarePath=1\nUsb3AddonFirmwarePath=1\nSonyAdditional10BitPixelclockSupported=1\n";
  row.env = {{"QZ_REGISTRY_FILE", "registry.ini"}, {"QUVI_STANDIN_CAMERAS", sensor}};
  row.region = tagCAM_RECTANGLE_EX{100, 100, 739, 579};
  row.regionWidth = 640;
  row.regionHeight = 480;
  // Half size, where the models bin; binned, a frame keeps the live size.
  row.binning = 1;
  return row;
}

std::vector<Row> simulatedRows() {
  std::vector<Row> rows;

  Row sim;
  sim.name = "SimQZ430";
  sim.cameraId = "QZ430:1";
  sim.libraries = {"libSencor64.so", "libQelQZSim64.so"};
  sim.sencorIni = "[QZ430]\nSimulator=1\n";
  // Half size, where the QZ430 bins.
  sim.liveSize = std::pair{1544, 1038};
  sim.region = tagCAM_RECTANGLE_EX{100, 10, 1099, 1009};
  sim.regionWidth = 1000;
  sim.regionHeight = 1000;
  sim.binning = 1;
  sim.binnedWidth = 1544;
  sim.binnedHeight = 1038;
  rows.push_back(sim);

  Row coreSim;
  coreSim.name = "CoreSimQZ660";
  coreSim.cameraId = "QZ660:1";
  coreSim.libraries = {"libSencor64.so"};
  coreSim.sencorIni = "[QZDIO]\nSimulator=2\nMonitorErrorInterval=0\n";
  coreSim.coreSimProduct = 7;
  // A part of the 4096 x 3000 sensor keeps the frames small.
  coreSim.liveRegion = tagCAM_RECTANGLE_EX{1000, 600, 2023, 1367};
  coreSim.region = tagCAM_RECTANGLE_EX{0, 0, 639, 479};
  coreSim.regionWidth = 640;
  coreSim.regionHeight = 480;
  coreSim.noBinning = "the QZ660 reads its sensor unbinned only at 4096 x 3000";
  rows.push_back(coreSim);

  Row qz630 = frameGrabber("QZ630", 680, 512);
  qz630.noRegion = "the frame-grabber heads take no region of interest";
  rows.push_back(qz630);
  Row qz640 = frameGrabber("QZ640", 1600, 1200, "[Simulator]\nNoise=0\n");
  qz640.region = tagCAM_RECTANGLE_EX{100, 100, 739, 579};
  qz640.regionWidth = 640;
  qz640.regionHeight = 480;
  rows.push_back(qz640);
  Row qz810 = frameGrabber("QZ810", 1360, 1024, "[Simulator]\nNoise=0\n");
  qz810.region = tagCAM_RECTANGLE_EX{100, 100, 739, 579};
  qz810.regionWidth = 640;
  qz810.regionHeight = 480;
  rows.push_back(qz810);

  // A part of the sensor: the whole chain at full size is slow under the sanitizers.
  Row qz430 = cameraLayer("QZ430", "567");
  // The live view of a region or binning change starts again, and the QZ430
  // sleeps 200 ms before every free-running start.
  qz430.liveRestart = std::chrono::milliseconds(200);
  qz430.liveSize = std::pair{1544, 1038};
  qz430.liveRegion = tagCAM_RECTANGLE_EX{400, 300, 911, 683};
  qz430.binnedWidth = 512;
  qz430.binnedHeight = 384;
  rows.push_back(qz430);
  Row qz460 = cameraLayer("QZ460", "575");
  qz460.liveSize = std::pair{2052, 1086};
  qz460.liveRegion = tagCAM_RECTANGLE_EX{400, 300, 911, 683};
  qz460.binnedWidth = 512;
  qz460.binnedHeight = 384;
  rows.push_back(qz460);
  // The simulated QZ2USB driver in the row's own system folder plugs one QZ420 in.
  Row qz420;
  qz420.name = "UsbDirectQZ420";
  qz420.cameraId = "QZ420:1";
  qz420.libraries = {"system/Drivers/QZ2USB3X64.sys", "system/Drivers/QZ2USB3X64.sys.version"};
  qz420.files["system/Drivers/QZ2USB3X64.ini"] = "[Camera0]\nModel=QZ420-CU\n";
  qz420.env = {{"QZ_SYSTEM_DIR", "system"}};
  qz420.region = tagCAM_RECTANGLE_EX{100, 100, 739, 579};
  qz420.regionWidth = 640;
  qz420.regionHeight = 480;
  // Binned, the QZ420 reads half the rows and columns and keeps its live size.
  qz420.binning = 1;
  qz420.binnedWidth = 1920;
  qz420.binnedHeight = 1440;
  rows.push_back(qz420);
  // The Korvel64 stand-in beside the SDK presents one board with its QZ650 unit.
  Row pci;
  pci.name = "PciQZ650";
  pci.cameraId = "QZ650:1";
  pci.libraries = {"libSencor64.so", "libKorvel64.so"};
  pci.files["Korvel64.ini"] = "[Board0]\nName=PSYS\nUnit=R73590\n";
  pci.region = tagCAM_RECTANGLE_EX{100, 100, 739, 579};
  pci.regionWidth = 640;
  pci.regionHeight = 480;
  pci.binning = 1;
  pci.binnedWidth = 1920;
  pci.binnedHeight = 1200;
  rows.push_back(pci);
  return rows;
}

std::vector<Row>& table() {
  static std::vector<Row> rows = simulatedRows();
  return rows;
}

}  // namespace

const std::vector<Row>& rows() { return table(); }

void useAttachedCamera(const std::string& id) {
  Row row;
  row.name = caseName({"Attached", id});
  row.cameraId = id;
  row.attached = true;
  table() = {row};
}

const Row* findRow(const std::string& name) {
  for (const auto& row : rows())
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace conformance
