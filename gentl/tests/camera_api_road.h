#pragma once
// The camera API's way to a producer's first camera's first data stream, as
// a consumer opens it: library, system, interface, device (control access),
// stream. Shared by the end-to-end test and the benchmark.

#include <stdexcept>
#include <string>

#include "qel_vision_api/vision_api.h"

namespace gentl_test {

struct CameraApiStream {
  // Throws naming the step that failed; the library stays initialised for the destructor.
  explicit CameraApiStream(const std::string& producerPath) {
    auto step = [](int32_t result, const char* what) {
      if (result != 0) throw std::runtime_error(what);
    };
    step(VISION_Library_Initialize(), "initialize");
    VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
    VISION_SYSTEM* system = nullptr;
    VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
    VISION_INTERFACE* itf = nullptr;
    VISION_DEVICE_DESCRIPTOR* deviceDescriptor = nullptr;
    VISION_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
    step(VISION_ProducerLibrary_Construct(producerPath.c_str(), producerPath.size() + 1, &library), "producer");
    step(VISION_ProducerLibrary_GetSystem(library, &systemDescriptor), "system");
    step(VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system), "open system");
    step(VISION_System_UpdateInterfaces(system, 0), "interfaces");
    step(VISION_System_GetInterface(system, 0, &interfaceDescriptor), "interface");
    step(VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf), "open interface");
    step(VISION_Interface_UpdateDevices(itf, 0), "devices");
    step(VISION_Interface_GetDevice(itf, 0, &deviceDescriptor), "device");
    step(VISION_DeviceDescriptor_OpenDevice(deviceDescriptor, 3, &device), "open device");
    step(VISION_Device_GetDataStream(device, 0, &streamDescriptor), "stream");
    step(VISION_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream), "open stream");
  }
  ~CameraApiStream() {
    if (stream) VISION_DataStream_Destruct(stream);
    if (library) VISION_ProducerLibrary_Destruct(library);
    VISION_Library_Close();
  }
  CameraApiStream(const CameraApiStream&) = delete;
  CameraApiStream& operator=(const CameraApiStream&) = delete;

  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_DEVICE* device = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
};

}  // namespace gentl_test
