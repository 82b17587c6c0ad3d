#pragma once
// Bring-up over the fake camera API: a camera of the module tree with the
// features of a GenICam microscope camera; what bring-up writes is read from
// the features' write log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "crest_camera.h"
#include "fake_features.h"
#include "fake_tree.h"

namespace genicamtest {

using namespace kvi::cdk;
using fakecamera::FakeFeatures;
using fakevision::FakeTree;
using fakevision::TreeNode;

inline bool Contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}
inline size_t IndexOf(const std::vector<std::string>& list, const std::string& text) {
  return static_cast<size_t>(std::find(list.begin(), list.end(), text) - list.begin());
}

class BringUp : public fakecamera::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    folder = std::filesystem::temp_directory_path() / ("genicamdrv_bringup_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "qel_vision_api.so.version") << "FileVersion=3.2.0.7\n";
    SetCameraApiModuleForTests(folder / "qel_vision_api.so");
    SetModuleSettingsPathForTests(folder / "genicamdrv.ini");
    ScriptModules();
  }
  void TearDown() override {
    SetCameraApiModuleForTests({});
    SetModuleSettingsPathForTests({});
    std::filesystem::remove_all(folder);
    CameraTest::TearDown();
  }

  // One interface with the given devices' model names; every device answers with the one feature set.
  void Devices(const std::vector<std::string>& models) {
    auto* system = tree->Producer("/p/a.cti");
    tree->environment = {"/p/a.cti"};
    itf = tree->Plug(system, "IF1");
    for (size_t i = 0; i < models.size(); ++i) {
      cameras.push_back(tree->Plug(itf, "CAM" + std::to_string(i)));
      modelNames[cameras.back()->id] = models[i];
    }
  }

  // A camera of the QZ430 kind: colour sensor 2448 x 2048, long exposure by user set.
  void Camera(const std::string& manufacturerInfo, const std::vector<std::string>& formats) {
    auto& f = *features;
    f.String("DeviceManufacturerInfo", manufacturerInfo);
    f.String("DeviceSerialNumber", "AB12345678");
    f.String("DeviceFirmwareVersion", "FW 2.1");
    f.String("DriverVersionReg", "1.4.0.3");
    f.Integer("DeviceLinkSpeed", 500000000);
    f.Integer("DeviceLinkThroughputLimit", 0);
    f.Enumeration("PixelFormat", formats);
    f.Enumeration("TriggerMode", {"Off", "On"});
    f.Enumeration("TriggerSource", {"Line0", "Software"});
    f.Float("TriggerDelay", 0);
    f.Integer("TriggerDivider", 1);
    f.Integer("SensorWidth", 2448);
    f.Integer("SensorHeight", 2048);
    f.Float("SensorPixelWidth", 3.45);
    f.Float("SensorPixelHeight", 3.45);
    for (auto name : {"BinningHorizontal", "BinningVertical", "DecimationHorizontal", "DecimationVertical", "OffsetX",
                      "OffsetY", "Width", "Height"})
      f.Integer(name, 1);
    f.Integer("WidthMax", 2448);
    f.Integer("HeightMax", 2048);
    f.Enumeration("GainSelector", {"AnalogAll", "DigitalAll"});
    f.Float("Gain", 1.0).numberMax = 16.0;
    f.Float("BlackLevel", 0);
    f.Boolean("AcquisitionFrameRateTargetEnable", true);
    f.Float("AcquisitionFrameRateTarget", 30);
    auto& exposure = f.Float("ExposureTime", 1000);
    exposure.numberMin = exposureMinimum;
    exposure.numberMax = 15000000;
    exposure.numberIncrement = exposureIncrement;
    f.Float("AcquisitionFrameRate", 50).numberMax = 55.0;
    f.Enumeration("UserSetSelector", {"Default", "LongExposure"});
    f.Command("UserSetLoad");
    f.Enumeration("UserSetFeatureSelector", {"Roi"});
    f.Boolean("UserSetFeatureEnable", true);
    f.Enumeration("BootOptions", {"Service", "Runtime"});
    f.Command("DeviceReset");
  }

  void ScriptModules() {
    fakevision::on(&VISION_DeviceDescriptor_GetModelName, [this](VISION_DEVICE_DESCRIPTOR* h, char* t, size_t* s) {
      const std::string& model = modelNames.at(FakeTree::Node(h)->id);
      if (t == nullptr) return *s = model.size() + 1, 0;
      std::memcpy(t, model.c_str(), model.size() + 1);
      return 0;
    });
    auto module = [](auto*, VISION_MODULE** m) { return *m = reinterpret_cast<VISION_MODULE*>(0x10), 0; };
    fakevision::on(&VISION_Device_ToModule, module);
    fakevision::on(&VISION_System_ToModule, module);
    fakevision::on(&VISION_RemoteDevice_ToModule, [](VISION_REMOTE_DEVICE*, VISION_MODULE** m) {
      return *m = reinterpret_cast<VISION_MODULE*>(0x11), 0;
    });
    fakevision::on(&VISION_Module_GetNumNodeMaps, [](VISION_MODULE*, size_t* n) { return *n = 1, 0; });
    fakevision::on(&VISION_Module_GetNodeMap, [](VISION_MODULE* m, size_t, VISION_NODE_MAP** map) {
      return *map = reinterpret_cast<VISION_NODE_MAP*>(0x5000 + reinterpret_cast<uintptr_t>(m)), 0;
    });
    fakevision::on(&VISION_Module_GetPort, [](VISION_MODULE*, VISION_PORT** p) {
      return *p = reinterpret_cast<VISION_PORT*>(0x20), 0;
    });
    fakevision::on(&VISION_Device_GetNumDataStreams, [](VISION_DEVICE*, size_t* n) { return *n = 1, 0; });
    fakevision::on(&VISION_Device_GetDataStream, [](VISION_DEVICE*, size_t, VISION_DATA_STREAM_DESCRIPTOR** d) {
      return *d = reinterpret_cast<VISION_DATA_STREAM_DESCRIPTOR*>(0x30), 0;
    });
    fakevision::on(&VISION_Device_GetRemoteDevice, [](VISION_DEVICE*, VISION_REMOTE_DEVICE** r) {
      return *r = reinterpret_cast<VISION_REMOTE_DEVICE*>(0x40), 0;
    });
    auto emptyKey = [](auto*, char* key, size_t* size) {
      if (key == nullptr) return *size = 1, 0;
      return *key = '\0', 0;
    };
    fakevision::on(&VISION_DataStreamDescriptor_GetKey, emptyKey);
    fakevision::on(&VISION_DataStream_GetKey, emptyKey);
    fakevision::on(&VISION_DataStreamDescriptor_OpenDataStream, [](VISION_DATA_STREAM_DESCRIPTOR*, VISION_DATA_STREAM** s) {
      return *s = reinterpret_cast<VISION_DATA_STREAM*>(0x50), 0;
    });
    fakevision::on(&VISION_DataStream_GetNumBuffersAnnouncedMinRequired,
                   [this](VISION_DATA_STREAM*, size_t* n) { return *n = minimumBuffers, 0; });
    fakevision::on(&VISION_DataStream_GetIsGrabbing, [](VISION_DATA_STREAM*, int8_t* v) { return *v = 0, 0; });
    fakevision::on(&VISION_DataStream_Flush, [](VISION_DATA_STREAM*, int32_t) { return 0; });
    fakevision::on(&VISION_DataStream_Destruct, [](VISION_DATA_STREAM*) { return 0; });
  }

  std::vector<std::string> WritesSince(size_t from) {
    const auto all = features->Writes();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  std::shared_ptr<CVRN_CrestCamera> Make(std::int32_t type, std::int32_t index = 0) {
    return std::make_shared<CVRN_CrestCamera>(index, type, GetModelDescription(type));
  }

  TreeNode* itf = nullptr;
  std::vector<TreeNode*> cameras;
  std::map<std::string, std::string> modelNames;
  size_t minimumBuffers = 2;
  double exposureMinimum = 10, exposureIncrement = 10;
  std::filesystem::path folder;
};

}  // namespace genicamtest
