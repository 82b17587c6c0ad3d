#pragma once
// The wrapper's tests: the camera layer with cmosdrv over the quvi stand-in,
// the library started per test and its cameras deleted afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kesa/kesa_api.h"
#include "kesa/kesa_test.h"
#include "oprel_fixture.h"

namespace kesatest {

using namespace opreltest;

struct Identifiers {
  explicit Identifiers(int size = 16) : texts(10, std::string(static_cast<std::size_t>(size), '\0')) {
    for (auto& t : texts) slots.push_back(t.data());
  }
  std::vector<std::string> texts;
  std::vector<char*> slots;
  std::string operator[](std::size_t i) const { return texts[i].c_str(); }
};

class Kesa : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    KesaTest_SetKeepAliveMs(10000);
    KesaTest_SetModuleFolder(nullptr);
  }
  void TearDown() override {
    for (KesaCameraHandle h : handles) KESA_DeleteCameraEx(h, 1);
    KESA_TerminateSDK();
    LayerTest::TearDown();
  }
  void AddQz430(const char* serial = "4102000001") {
    quvi::CameraSetup setup;
    setup.extendedClock = true;
    setup.serial = serial;
    Quvi()->AddCamera(setup);
  }
  void AddQz460() { Quvi()->AddCamera(quvi::SensorSetup(575, 0, "4602000001")); }
  KesaCameraHandle Create(const char* identifier) {
    KesaCameraHandle h = KESA_CreateCameraEx(identifier, 1);
    if (h) handles.push_back(h);
    return h;
  }
  // A QZ430 created and initialised.
  KesaCameraHandle Ready(const char* identifier = "QZ430:1") {
    if (std::string(identifier).starts_with("QZ460")) AddQz460();
    else AddQz430();
    EXPECT_EQ(KESA_InitializeSDK(), 1);
    KesaCameraHandle h = Create(identifier);
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(KESA_InitCameraEx(h, 1), 1);
    return h;
  }
  static int LastError(KesaCameraHandle h) {
    int code = -1;
    KESA_GetLastErrorEx(h, 1, &code);
    return code;
  }
  std::vector<KesaCameraHandle> handles;
};

}  // namespace kesatest
