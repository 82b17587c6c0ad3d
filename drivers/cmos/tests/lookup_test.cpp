// Finding cameras in the list, identification, installation and link checks, version texts.
#include <unistd.h>

#include <fstream>

#include "catalogue.h"
#include "cmos_fixture.h"

namespace {

using namespace cmostest;
using namespace cmos;

std::string Found(int n, int kind, bool* prototype = nullptr) {
  quvi::CameraListEntry entry{};
  bool proto = false;
  if (!FindCameraEntry(n, kind, &proto, &entry)) return "none";
  if (prototype) *prototype = proto;
  return EntrySerial(entry);
}

class Lookup : public DriverTest {};

TEST_F(Lookup, CamerasKeepTheirPlaceOfFirstAppearance) {
  const auto a = quvi->AddCamera(CameraSetupOf(567, "A-SERIAL"));
  quvi->AddCamera(CameraSetupOf(567, "B-SERIAL"));
  quvi->AddCamera(CameraSetupOf(575, "OTHER"));
  EXPECT_EQ(Found(1, kQZ430), "A-SERIAL");
  EXPECT_EQ(Found(2, kQZ430), "B-SERIAL");
  EXPECT_EQ(Found(3, kQZ430), "none");
  EXPECT_EQ(Found(1, kQZ460), "OTHER");

  quvi->Unplug(a);
  EXPECT_EQ(Found(1, kQZ430), "B-SERIAL");
  quvi->Replug(a);  // now last in the library's list
  EXPECT_EQ(Found(1, kQZ430), "A-SERIAL");
  EXPECT_EQ(Found(2, kQZ430), "B-SERIAL");

  quvi->AddCamera(CameraSetupOf(567, "C-SERIAL"));  // new cameras come last
  EXPECT_EQ(Found(3, kQZ430), "C-SERIAL");
}

TEST_F(Lookup, TooFewCamerasOrTheNthInUse) {
  auto busy = CameraSetupOf(567, "BUSY");
  busy.inUse = true;
  quvi->AddCamera(busy);
  quvi->AddCamera(CameraSetupOf(567, "FREE"));
  EXPECT_EQ(Found(1, kQZ430), "none");  // the first is in use, the later free one does not step in
  EXPECT_EQ(Found(2, kQZ430), "FREE");
  EXPECT_EQ(Found(3, kQZ430), "none");
}

TEST_F(Lookup, SerialFieldOfSixteenCharacters) {
  quvi->AddCamera(CameraSetupOf(567, "0123456789ABCDEF"));
  EXPECT_EQ(Found(1, kQZ430), "0123456789ABCDEF");
}

TEST_F(Lookup, SensorVariantsOf566) {
  quvi->AddCamera(CameraSetupOf(566, "ZRM", 1808));
  quvi->AddCamera(CameraSetupOf(566, "QZM", 1807));
  EXPECT_EQ(Found(1, kZRM800), "ZRM");
  EXPECT_EQ(Found(2, kZRM800), "none");
  EXPECT_EQ(Found(1, kQZ430M), "QZM");
}

TEST_F(Lookup, PrototypesNeedAcceptanceAndMayBeMarked) {
  auto setup = CameraSetupOf(566, "PROTO", 5);
  setup.identification = "SomethingElse";
  const auto id = quvi->AddCamera(setup);
  EXPECT_EQ(Found(1, kZRM800), "none");
  ModuleSetting("Accept_ZRM800-CAM-M_Prototype", "1");
  bool prototype = false;
  EXPECT_EQ(Found(1, kZRM800, &prototype), "PROTO");
  EXPECT_TRUE(prototype);

  ModuleSetting("CheckForPrototype", "1");
  EXPECT_EQ(Found(1, kZRM800), "PROTO");  // identification read, not marked
  EXPECT_EQ(quvi->Query(id, "open"), 0);  // closed again
  quvi->Reset();
  setup.identification = "QZ430MPrototype #7";
  quvi->AddCamera(setup);
  EXPECT_EQ(Found(1, kQZ430M), "PROTO");
  EXPECT_EQ(Found(1, kZRM800), "none");
}

TEST_F(Lookup, DriverInstallationAnswersAreCached) {
  const char* key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters";
  platform::registry::setValue(key, "Usb3FirmwarePath", "fw");
  EXPECT_EQ(CheckDriverInstallation(false), 2);
  EXPECT_EQ(CheckDriverInstallation(false), 4);
  platform::registry::setValue(key, "Usb3AddonFirmwarePath", "addon");
  EXPECT_EQ(CheckDriverInstallation(false), 4);  // the first answer stays

  ResetLookupStateForTests();
  EXPECT_EQ(CheckDriverInstallation(false), 1);
  EXPECT_EQ(CheckDriverInstallation(false), 3);
  EXPECT_EQ(CheckDriverInstallation(true), 2);  // the extended value is missing
  EXPECT_EQ(CheckDriverInstallation(true), 4);
}

TEST_F(Lookup, LinkSpeedByKind) {
  struct Case {
    std::uint32_t sensor;
    std::uint32_t bus;
    int kind;
    bool ok;
  };
  for (const Case c : {Case{537, 4, kTK320, false}, Case{537, 8, kTK320, true}, Case{39, 4, kRB220, true},
                       Case{39, 8, kRB220, false}, Case{567, 8, kQZ430, true}}) {
    quvi->Reset();
    auto setup = CameraSetupOf(c.sensor, "S");
    setup.busSpeed = c.bus;
    quvi->AddCamera(setup);
    quvi::HCAM camera = 0;
    ASSERT_EQ(OpenCameraWithRetry(&camera, 1), 0);
    EXPECT_EQ(CheckLinkSpeed(camera, c.kind), c.ok) << c.kind << " on " << c.bus;
  }
}

TEST_F(Lookup, VersionTexts) {
  quvi->SetLibraryVersion(0x04950012);
  EXPECT_EQ(GetLibraryVersionText(), "4.149.18");

  const std::string enumKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\";
  const std::string services = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\";
  platform::registry::setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot",
                               folder.string());
  platform::registry::setValue(enumKey + "USB0", "HardwareID", "USB\\VID_1409&PID_3880&REV_0001;USB\\VID_1409");
  platform::registry::setValue(enumKey + "USB0", "Service", "uc480usb");
  platform::registry::setValue(services + "uc480usb", "ImagePath", "\\SystemRoot\\System32\\drivers\\uc480.sys");
  platform::registry::setValue(enumKey + "USB1", "HardwareID", "USB\\VID_1409&PID_3290");
  platform::registry::setValue(enumKey + "USB1", "Service", "other");
  platform::registry::setValue(services + "other", "ImagePath", "drivers\\other.sys");
  std::filesystem::create_directories(folder / "System32" / "drivers");
  std::ofstream(folder / "System32" / "drivers" / "uc480.sys.version") << "FileVersion=4.93.0.12\r\n";
  std::filesystem::create_directories(folder / "drivers");
  std::ofstream(folder / "drivers" / "other.sys.version") << "ProductName=x\n";

  std::string text;
  ASSERT_TRUE(GetDriverVersionText(kQZ430, false, &text));
  EXPECT_EQ(text, "4.93.0.12");
  ASSERT_TRUE(GetDriverVersionText(kQZ430M, true, &text));  // a prototype is a QZ430 device
  EXPECT_EQ(text, "4.93.0.12");
  ASSERT_TRUE(GetDriverVersionText(kQZ460, false, &text));
  EXPECT_EQ(text, "-");  // a "\" joins the folder and a relative image path; no version there
  EXPECT_FALSE(GetDriverVersionText(kQZ430M, false, &text));  // no device with its product id
  EXPECT_FALSE(GetDriverVersionText(kRB210, false, &text));   // no product id at all
}

TEST(ColorProfiles, PerKind) {
  EXPECT_EQ(GetColorProfileId(kQZ430)[0], 0x11112693u);
  EXPECT_EQ(GetColorProfileId(kRB240), GetColorProfileId(kTK310));
  EXPECT_EQ(GetColorProfileId(kQZ430M), (std::array<std::uint32_t, 4>{}));
}

}  // namespace
