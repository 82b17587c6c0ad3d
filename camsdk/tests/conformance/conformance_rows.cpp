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

// The row of the model's first camera.
Row rowOf(const std::string& name, const std::string& model) {
  Row row;
  row.name = name;
  row.cameraId = model + ":1";
  return row;
}

// A region of 640 x 480 at (left, top) that live view takes while it runs.
void takesRegion(Row& row, int32_t left, int32_t top) {
  row.region = tagCAM_RECTANGLE_EX{left, top, left + 639, top + 479};
  row.regionWidth = 640;
  row.regionHeight = 480;
}

// Binning mode 1 during live view, giving frames of width x height.
void binsTo(Row& row, int32_t width, int32_t height) {
  row.binning = 1;
  row.binnedWidth = width;
  row.binnedHeight = height;
}

// The simulated board plays the named head; the board library reads its
// settings beside itself, so both libraries come along.
// Binning 2 x 2 reads the sensor binned and keeps the live size the frames report.
Row frameGrabber(const std::string& model, int32_t liveWidth, int32_t liveHeight, const std::string& extraIni = {}) {
  Row row = rowOf(model, model);
  row.libraries = {"libSencor64.so", "libBoardex64.so"};
  row.sencorIni = "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:" + model + "\n" + extraIni;
  binsTo(row, liveWidth, liveHeight);
  return row;
}

// The camera layer's chain over the quvi stand-in playing a sensor.
Row cameraLayer(const std::string& model, const std::string& sensor) {
  Row row = rowOf("CamLayer" + model, model);
  // The SDK as built: it loads the wrapper and the camera layer beside itself.
  // cmosdrv opens USB3 cameras only with its firmware paths in the registry.
  row.files["registry.ini"] =
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters]\n"
      "Usb3FirmwarePath=1\nUsb3AddonFirmwarePath=1\nSonyAdditional10BitPixelclockSupported=1\n";
  row.env = {{"QZ_REGISTRY_FILE", "registry.ini"}, {"QUVI_STANDIN_CAMERAS", sensor}};
  takesRegion(row, 100, 100);
  return row;
}

// The camera simulator library beside the SDK plays the model: live view at
// the half size the simulated models take with and without binning, where
// binning keeps the live size, and a region of 640 x 480 inside it.
Row simulator(const std::string& model, int32_t halfWidth, int32_t halfHeight) {
  Row row = rowOf("Sim" + model, model);
  row.libraries = {"libSencor64.so", "libQelQZSim64.so"};
  row.sencorIni = "[" + model + "]\nSimulator=1\n";
  row.liveSize = std::pair{halfWidth, halfHeight};
  takesRegion(row, 100, 10);
  binsTo(row, halfWidth, halfHeight);
  return row;
}

// The simulated QZ2USB driver in the row's own system folder plugs one camera of the model in.
Row usbDirect(const std::string& model, int32_t liveWidth, int32_t liveHeight) {
  Row row = rowOf("UsbDirect" + model, model);
  row.libraries = {"system/Drivers/QZ2USB3X64.sys", "system/Drivers/QZ2USB3X64.sys.version"};
  row.files["system/Drivers/QZ2USB3X64.ini"] = "[Camera0]\nModel=" + model + "-CU\n";
  row.env = {{"QZ_SYSTEM_DIR", "system"}};
  takesRegion(row, 100, 100);
  binsTo(row, liveWidth, liveHeight);
  return row;
}

// The Korvel64 stand-in beside the SDK presents one board with the model's unit.
Row pciCamera(const std::string& model, const std::string& unit) {
  Row row = rowOf("Pci" + model, model);
  row.libraries = {"libSencor64.so", "libKorvel64.so"};
  row.files["Korvel64.ini"] = "[Board0]\nName=PSYS\nUnit=" + unit + "\n";
  takesRegion(row, 100, 100);
  binsTo(row, 1920, 1200);
  return row;
}

// The CoreSim program plays the USB-core camera of the product id.
Row usbCore(const std::string& model, int productId) {
  Row row = rowOf("CoreSim" + model, model);
  row.libraries = {"libSencor64.so"};
  row.sencorIni = "[QZDIO]\nSimulator=2\nMonitorErrorInterval=0\n";
  row.coreSimProduct = productId;
  // A part of the 4096 x 3000 sensor keeps the frames small.
  row.liveRegion = tagCAM_RECTANGLE_EX{1000, 600, 2023, 1367};
  takesRegion(row, 0, 0);
  row.noBinning = "the " + model + " reads its sensor unbinned only at 4096 x 3000";
  return row;
}

std::vector<Row> simulatedRows() {
  std::vector<Row> rows;

  Row sim = simulator("QZ430", 1544, 1038);
  sim.region = tagCAM_RECTANGLE_EX{100, 10, 1099, 1009};
  sim.regionWidth = 1000;
  sim.regionHeight = 1000;
  rows.push_back(sim);
  rows.push_back(simulator("QZ460", 2052, 1086));
  rows.push_back(simulator("QZ420", 960, 720));
  rows.push_back(simulator("QZ450", 1224, 960));
  rows.push_back(simulator("QZ650", 960, 600));
  // The USB-core models (one class for both) bin only at 2048 x 1500, also their start-up size.
  for (const char* model : {"QZ660", "QZM660"}) {
    Row usbCoreSim = simulator(model, 2048, 1500);
    usbCoreSim.refusals["CAM_EXP_SetModeEx"] = std::string("the simulated ") + model + " refuses every exposure mode";
    rows.push_back(usbCoreSim);
  }

  rows.push_back(usbCore("QZ660", 7));
  rows.push_back(usbCore("QZM660", 5));

  Row qz630 = frameGrabber("QZ630", 680, 512);
  qz630.noRegion = "the frame-grabber heads take no region of interest";
  rows.push_back(qz630);
  Row qz640 = frameGrabber("QZ640", 1600, 1200, "[Simulator]\nNoise=0\n");
  takesRegion(qz640, 100, 100);
  rows.push_back(qz640);
  Row qz810 = frameGrabber("QZ810", 1360, 1024, "[Simulator]\nNoise=0\n");
  takesRegion(qz810, 100, 100);
  rows.push_back(qz810);

  // A part of the sensor: the whole chain at full size is slow under the sanitizers.
  Row qz430 = cameraLayer("QZ430", "567");
  // The live view of a region or binning change starts again, and the QZ430
  // sleeps 200 ms before every free-running start.
  qz430.liveRestart = std::chrono::milliseconds(200);
  qz430.liveSize = std::pair{1544, 1038};
  qz430.liveRegion = tagCAM_RECTANGLE_EX{400, 300, 911, 683};
  binsTo(qz430, 512, 384);  // binned, a frame keeps the live size
  rows.push_back(qz430);
  Row qz460 = cameraLayer("QZ460", "575");
  qz460.liveSize = std::pair{2052, 1086};
  qz460.liveRegion = tagCAM_RECTANGLE_EX{400, 300, 911, 683};
  binsTo(qz460, 512, 384);  // binned, a frame keeps the live size
  rows.push_back(qz460);
  // Binned, the USB-direct cameras read half the rows and columns and keep their live size.
  rows.push_back(usbDirect("QZ420", 1920, 1440));
  rows.push_back(usbDirect("QZ450", 2448, 1920));
  rows.push_back(pciCamera("QZ650", "R73590"));
  rows.push_back(pciCamera("QZM650", "QZU900"));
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
