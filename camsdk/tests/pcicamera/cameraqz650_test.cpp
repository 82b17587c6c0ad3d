// The PCI camera through the exported functions and its own operations over
// the Korvel64 stand-in: enumeration names, connection, error state,
// versions, permissions, deletion, EEPROM blocks and tone curves.
#include <cstring>
#include <fstream>
#include <set>

#include "pcicamera/permissionsqz650.h"
#include "pcicamera/qz650_fixture.h"

namespace {

// The camera's protected operations, for the checks that need a state the
// start-up would set.
class OpenQZ650 : public CCameraQZ650 {
 public:
  void SetState(int32_t state) { m_kCurrentState = state; }
  using CCameraQZ650::CheckFuncEnable;
  using CCameraQZ650::ReadAllEeprom;
  using CCameraQZ650::ReadEeprom;
  const std::vector<uint8_t>& Eeprom() const { return m_abyEepromData; }
};

class PciCamera : public qz650test::Qz650Test {
 protected:
  std::vector<std::string> enumerate(const char* first = "") {
    std::vector<std::string> storage(10, std::string(33, '\0'));
    std::vector<char*> names;
    for (auto& s : storage) names.push_back(s.data());
    std::strcpy(names[0], first);
    const int found = CAM_EnumCameraEx(1, names.data(), 10, 33);
    std::vector<std::string> out;
    for (auto* n : names)
      if (n[0] != '\0' && std::strcmp(n, "__BOARD__") != 0) out.emplace_back(n);
    EXPECT_EQ(found, out.empty() ? 0 : 1);
    return out;
  }
  korvel::BoardSetup board(const std::string& name = "PSYS", const std::string& unit = "R73590",
                           uint16_t status = 1) {
    korvel::BoardSetup b;
    b.name = name;
    b.unit = unit;
    b.status = status;
    return b;
  }
};

TEST_F(PciCamera, EnumerationNamesTheCameraAndLeavesItsUnitOff) {
  ctl_->PresentBoard(0, board());
  EXPECT_EQ(enumerate(), std::vector<std::string>{"QZ650:1"});
  // The QZ650 probe, then the QZM650 probe, each powers the unit on to read it and off again.
  EXPECT_EQ(commands(), (std::vector<uint64_t>{0x1008, 0x1009, 0x1008, 0x1009}));
  EXPECT_EQ(ctl_->Status(0), 1);
  EXPECT_EQ(ctl_->OpenHandles(), 0);

  settings("[QZ650]\nDefaultEepromOn=1\n");
  ctl_->ClearCallLog();
  EXPECT_EQ(enumerate(), std::vector<std::string>{"QZ650:1"});
  EXPECT_EQ(commands(), (std::vector<uint64_t>{0x1014, 0x1009, 0x1014, 0x1009}));

  // A unit already on is not powered on again, but is left off.
  ctl_->SetStatus(0, 2);
  ctl_->ClearCallLog();
  EXPECT_EQ(enumerate(), std::vector<std::string>{"QZ650:1"});
  EXPECT_EQ(commands(), (std::vector<uint64_t>{0x1009, 0x1014, 0x1009}));
}

TEST_F(PciCamera, NamesFollowTheBoardAndTheUnit) {
  struct Case {
    std::string name, unit;
    uint16_t status;
    std::vector<std::string> listed;
    int qz650Error;  // GetCameraName of device 0
  };
  const Case cases[] = {
      {"PSYS", "R73590", 1, {"QZ650:1"}, 0},
      {"PBRD", "R73590", 1, {}, 125},
      {"PSYS", "QZU900", 1, {"QZM650:1"}, 114},
      {"PSYS", "R73590", 0, {}, 5},
      {"PSYS", "R73590", 3, {}, 5},
  };
  for (const Case& c : cases) {
    ctl_->Reset();
    ctl_->PresentBoard(0, board(c.name, c.unit, c.status));
    EXPECT_EQ(enumerate(), c.listed) << c.name << " " << c.unit << " " << c.status;
    OpenQZ650 camera;
    char name[32] = {};
    EXPECT_EQ(camera.GetCameraName(0, name, sizeof name), c.qz650Error == 0 ? 1 : 0);
    tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
    camera.SetState(ID_CAMERA_STATE_CONNECTED);
    ASSERT_EQ(camera.GetDetailError(1, &error, &detail), 1);
    EXPECT_EQ(error, c.qz650Error) << c.name << " " << c.unit;
    if (c.qz650Error != 0) {
      EXPECT_EQ(detail, 1000);
    }
    // Whatever the outcome, the unit is off and nothing is left open.
    EXPECT_NE(ctl_->Status(0), 2);
    EXPECT_EQ(ctl_->OpenHandles(), 0);
  }
}

TEST_F(PciCamera, BoardNamesAndTheBoardAlone) {
  ctl_->PresentBoard(0, board());
  ctl_->PresentBoard(2, board());
  EXPECT_EQ(enumerate("__BOARD__"), (std::vector<std::string>{"PSYS:1", "PSYS:3"}));
  CCameraQZ650 camera;
  char name[32] = {};
  ASSERT_EQ(camera.GetPCIBoardIDName(2, name, sizeof name), 1);
  EXPECT_STREQ(name, "PSYS:3");
  EXPECT_EQ(ctl_->Status(2), 1);  // never powered on

  CAM_HANDLE handle = CAM_CreateCameraEx("PSYS:1", 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ctl_->OpenHandles(), 1);
  EXPECT_EQ(ctl_->MappedBuffers(), 0);
  EXPECT_EQ(CAM_DeleteCameraEx(handle, 1), 1);
  EXPECT_EQ(ctl_->OpenHandles(), 0);
}

TEST_F(PciCamera, CreationRefusesAnAnomalousStatusAndOpensWithTheDmaBuffer) {
  for (uint16_t status : {0, 3}) {
    ctl_->PresentBoard(0, board("PSYS", "R73590", status));
    EXPECT_EQ(CAM_CreateCameraEx("QZ650:1", 1), nullptr) << status;
    EXPECT_EQ(pair().last, 5) << status;
    EXPECT_EQ(ctl_->OpenHandles(), 0);
  }
  ctl_->PresentBoard(0, board());
  ctl_->SetError(0, 0x2001);
  CAM_HANDLE handle = CAM_CreateCameraEx("QZ650:1", 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ctl_->MappedBuffers(), 1);
  EXPECT_EQ(ctl_->Error(0), 0);  // cleared by the connection
  // A second connection of the same object is refused.
  auto* camera = static_cast<CCameraQZ650*>(handle);
  EXPECT_EQ(camera->InitializeCamera(0, nullptr, 0), 0);
  EXPECT_EQ(camera->CurrentState(), ID_CAMERA_STATE_CONNECTED);
  // Deleting a camera whose unit is on powers it off.
  ctl_->SetStatus(0, 2);
  ctl_->ClearCallLog();
  EXPECT_EQ(CAM_DeleteCameraEx(handle, 1), 1);
  EXPECT_EQ(commands(), std::vector<uint64_t>{0x1009});
  EXPECT_EQ(ctl_->Status(0), 1);
  EXPECT_EQ(ctl_->OpenHandles(), 0);
}

TEST_F(PciCamera, ErrorsVersionsAndTheFatalProbe) {
  ctl_->PresentBoard(0, board());
  CAM_HANDLE handle = CAM_CreateCameraEx("QZ650:1", 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(CAM_SetLastErrorEx(handle, 1, static_cast<tagCAM_ERROR>(225), nullptr), 1);
  EXPECT_EQ(CAM_SetLastErrorEx(handle, 1, static_cast<tagCAM_ERROR>(226), nullptr), 0);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  ASSERT_EQ(CAM_GetLastErrorEx(handle, 1, &error), 1);
  EXPECT_EQ(error, 2);
  struct ErrorCase {
    uint16_t word;
    int reported;
  };
  for (const ErrorCase c : {ErrorCase{0x2015, 110}, ErrorCase{0x3000, 6}, ErrorCase{0x2002, 115},
                            ErrorCase{0x1000, 155}, ErrorCase{0, 2}}) {
    ctl_->SetError(0, c.word);
    ASSERT_EQ(CAM_GetLastErrorEx(handle, 1, &error), 1);
    EXPECT_EQ(error, c.reported) << std::hex << c.word;
  }
  auto last = [&] {
    tagCAM_ERROR e = kCAM_NO_ERROR;
    EXPECT_EQ(CAM_GetLastErrorEx(handle, 1, &e), 1);
    return static_cast<int>(e);
  };
  for (int type : {3, 4, 8, 16, 17, 21, -1}) {
    char text[256] = {};
    EXPECT_EQ(CAM_GetVersionEx(handle, 1, static_cast<tagCAM_DEVICE_ID>(type), text), 0) << type;
    EXPECT_EQ(last(), 137) << type;
  }
  char text[256];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(CAM_GetVersionEx(handle, 1, static_cast<tagCAM_DEVICE_ID>(20), text), 1);
  EXPECT_STREQ(text, "650A01");
  ASSERT_EQ(CAM_GetVersionEx(handle, 1, static_cast<tagCAM_DEVICE_ID>(6), text), 1);
  EXPECT_STREQ(text, "PSYS");
  ASSERT_EQ(CAM_GetVersionEx(handle, 1, static_cast<tagCAM_DEVICE_ID>(1), text), 1);
  EXPECT_STREQ(text, "110");
  EXPECT_EQ(CAM_GetVersionEx(handle, 1, static_cast<tagCAM_DEVICE_ID>(13), text), 0);  // unit off
  EXPECT_EQ(last(), 132);
  ctl_->SetStatus(0, 2);
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(CAM_GetVersionEx(handle, 1, static_cast<tagCAM_DEVICE_ID>(13), text), 1);
  EXPECT_STREQ(text, "R73590");  // six record bytes, terminated
  ASSERT_EQ(CAM_GetVersionEx(handle, 1, static_cast<tagCAM_DEVICE_ID>(14), text), 1);
  EXPECT_STREQ(text, "CU000001");
  ctl_->SetStatus(0, 1);
  ctl_->SetError(0, 0);
  EXPECT_EQ(CAM_DeleteCameraEx(handle, 1), 1);

  EXPECT_EQ(CAM_CheckDeviceState(), kCAM_NO_ERROR);
  ctl_->SetError(0, 0x2020);
  EXPECT_EQ(CAM_CheckDeviceState(), 224);
  ctl_->SetError(0, 0x2021);
  EXPECT_EQ(CAM_CheckDeviceState(), 225);
  EXPECT_EQ(ctl_->OpenHandles(), 0);
}

TEST_F(PciCamera, PermissionsByState) {
  OpenQZ650 camera;
  std::set<int32_t> allowedInError;
  for (int32_t id = 0; id < 200; ++id) {
    EXPECT_EQ(camera.CheckFuncEnable(id, ID_CAMERA_STATE_INITIALIZING), 0) << id;
    EXPECT_EQ(camera.CheckFuncEnable(id, ID_CAMERA_STATE_NONE), 0) << id;
    EXPECT_EQ(camera.CheckFuncEnable(id, ID_CAMERA_STATE_RESERVED), 0) << id;
    if (camera.CheckFuncEnable(id, ID_CAMERA_STATE_ERROR)) allowedInError.insert(id);
  }
  EXPECT_EQ(allowedInError, (std::set<int32_t>{0, 2}));
  EXPECT_EQ(PermissionTableQZ650().size(), 175u);
  // Through the operations: state 2 refuses GetLastError, state 9 lets it and DeleteCamera pass.
  tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
  camera.SetState(ID_CAMERA_STATE_INITIALIZING);
  EXPECT_EQ(camera.GetLastError(1, &error), 0);
  camera.SetState(ID_CAMERA_STATE_ERROR);
  ASSERT_EQ(camera.GetDetailError(1, &error, &detail), 1);
  EXPECT_EQ(error, kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(detail, 1000);
  uint32_t timeout = 0;
  EXPECT_EQ(camera.GetTimeout(1, &timeout), 0);
  EXPECT_EQ(camera.DeleteCamera(1), 1);
  EXPECT_EQ(camera.CurrentState(), ID_CAMERA_STATE_CONNECTED);
  EXPECT_EQ(camera.SetTimeout(1, 500), 1);
  ASSERT_EQ(camera.GetTimeout(1, &timeout), 1);
  EXPECT_EQ(timeout, 500u);
  EXPECT_EQ(camera.DeleteCamera(0), 0);
  EXPECT_EQ(camera.GetInternalParam(2, reinterpret_cast<int32_t*>(&timeout)), 1);
  EXPECT_EQ(timeout, 9u);
}

TEST_F(PciCamera, EepromReadsInBlocksAndCanBeWrittenOut) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nOutputEepromData=1\n");
  OpenQZ650 camera;
  ASSERT_EQ(camera.InitializeCamera(0, nullptr, 0), 1);
  ctl_->ClearCallLog();
  std::vector<uint8_t> out(5000);
  ASSERT_EQ(camera.ReadEeprom(out.data(), 5000, 0x100), 1);
  std::vector<std::vector<uint8_t>> addresses;
  std::vector<uint64_t> readLengths;
  for (const auto& c : ctl_->CallLog()) {
    if (c.function != "Korvel_CmdCtl") continue;
    if (c.args[0] == 0x1007) addresses.push_back(c.sent);
    if (c.args[0] == 0x00A) readLengths.push_back(c.args[4]);
  }
  auto words = [](uint32_t a, uint32_t n) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &a, 4);
    std::memcpy(b.data() + 4, &n, 4);
    return b;
  };
  EXPECT_EQ(addresses, (std::vector<std::vector<uint8_t>>{words(0x100, 2048), words(0x100 + 2048, 452)}));
  EXPECT_EQ(readLengths, (std::vector<uint64_t>{4096, 904}));
  const auto eeprom = ctl_->Eeprom(0);
  EXPECT_EQ(std::vector<uint8_t>(eeprom.begin() + 0x200, eeprom.begin() + 0x200 + 5000), out);

  ASSERT_EQ(camera.ReadAllEeprom(), 1);
  EXPECT_EQ(camera.Eeprom(), eeprom);
  std::ifstream file(dir_ / "EepromData_QZ650.dat", std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, eeprom);
  ctl_->InjectStatus(ID_QZ650_CMD_PARAM_READ, 0x00A, 0x00020000, 1);
  EXPECT_EQ(camera.ReadEeprom(out.data(), 16, 0), 0);
  camera.SetState(ID_CAMERA_STATE_CONNECTED);
  tagCAM_ERROR error = kCAM_NO_ERROR, detail = kCAM_NO_ERROR;
  ASSERT_EQ(camera.GetDetailError(1, &error, &detail), 1);
  EXPECT_EQ(error, 106);
}

TEST_F(PciCamera, ToneCurvesExpandFromTheirSegments) {
  struct Case {
    float a, b, c, d;
    std::vector<uint16_t> first;
  };
  const Case cases[] = {
      {0, 0, 0, 20000.0f, {16383, 16383, 16383}},
      {0, 0, 0, -3.0f, {0, 0, 0}},
      {0, 0, 1.0f, 0.25f, {0, 1, 2}},
      {0, 1.0f, 0, 0, {0, 1, 4}},
      {1.0f, 0, 0, 0.5f, {1, 2, 9}},
      {0, 0, 200.0f, 16000.0f, {16000, 16200, 16383}},
  };
  for (const Case& c : cases) {
    const float segment[4] = {c.a, c.b, c.c, c.d};
    uint8_t source[32] = {};
    std::memcpy(source + 16, segment, 16);  // the second segment
    uint16_t curve[6] = {1, 1, 1, 1, 1, 1};
    CCameraQZ650::ExpandToneCurve(curve, source, 2, 3);
    EXPECT_EQ(std::vector<uint16_t>(curve, curve + 3), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(std::vector<uint16_t>(curve + 3, curve + 6), c.first) << c.a << " " << c.b << " " << c.c << " " << c.d;
  }
}

}  // namespace
