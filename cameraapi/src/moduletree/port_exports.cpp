// Bodies of the port, port URL and module-port exports, and of the device's
// data-stream descriptor list.

#include <memory>
#include <string>

#include "bodies.h"
#include "copy_out.h"
#include "guards.h"
#include "instance_manager.h"
#include "moduletree/device.h"
#include "moduletree/export_helpers.h"
#include "moduletree/port.h"

namespace vision::api {

using namespace vision::internal;

using PORTClass = Port;
using PORT_URLClass = PortURL;
using DATA_STREAM_DESCRIPTORClass = DataStreamDescriptor;

VISION_RETURN_CODE VISION_Module_GetPort(VISION_MODULE* moduleHandle, VISION_PORT** portHandle) {
  return With<Module>(moduleHandle, "moduleHandle", [&](const auto& module) {
    if (portHandle == nullptr) return StoreNullPointer("portHandle");
    *portHandle = InstanceManager::Get().Register<Port>(module->GetPort(), module);
    return 0;
  });
}

VISION_STRING_GETTER(VISION_Port_GetID, PORT, "portHandle", object->GetID(), id)
VISION_STRING_GETTER(VISION_Port_GetVendorName, PORT, "portHandle", object->GetVendorName(), vendorName)
VISION_STRING_GETTER(VISION_Port_GetModelName, PORT, "portHandle", object->GetModelName(), modelName)
VISION_STRING_GETTER(VISION_Port_GetTLType, PORT, "portHandle", object->GetTLType(), tlType)
VISION_STRING_GETTER(VISION_Port_GetModuleName, PORT, "portHandle", object->GetModuleName(), moduleName)
VISION_STRING_GETTER(VISION_Port_GetVersion, PORT, "portHandle", object->GetVersion(), version)
VISION_STRING_GETTER(VISION_Port_GetName, PORT, "portHandle", object->GetName(), name)
VISION_VALUE_GETTER(VISION_Port_GetIsReadable, PORT, "portHandle", int8_t, object->GetIsReadable() ? 1 : 0, isReadable)
VISION_VALUE_GETTER(VISION_Port_GetIsWritable, PORT, "portHandle", int8_t, object->GetIsWritable() ? 1 : 0, isWritable)
VISION_VALUE_GETTER(VISION_Port_GetIsAvailable, PORT, "portHandle", int8_t, object->GetIsAvailable() ? 1 : 0,
                    isAvailable)
VISION_VALUE_GETTER(VISION_Port_GetIsImplemented, PORT, "portHandle", int8_t, object->GetIsImplemented() ? 1 : 0,
                    isImplemented)
VISION_VALUE_GETTER(VISION_Port_GetDataEndianness, PORT, "portHandle", int32_t, object->GetDataEndianness(),
                    dataEndianness)
VISION_VALUE_GETTER(VISION_Port_GetNumURLs, PORT, "portHandle", size_t, object->GetURLs().size(), numUrls)

VISION_RETURN_CODE VISION_Port_GetInfo(VISION_PORT* portHandle, int32_t infoCommand, int32_t* infoDataType, void* info,
                                       size_t* infoSize) {
  return With<Port>(portHandle, "portHandle",
                    [&](const auto& port) { return CopyInfo(*port, infoCommand, infoDataType, info, infoSize); });
}

VISION_RETURN_CODE VISION_Port_GetURL(VISION_PORT* portHandle, size_t index, VISION_PORT_URL** portUrlHandle) {
  return With<Port>(portHandle, "portHandle", [&](const auto& port) {
    if (portUrlHandle == nullptr) return StoreNullPointer("portUrlHandle");
    const auto urls = port->GetURLs();
    if (index >= urls.size()) return StoreLastError(12, "index is out of range!");
    *portUrlHandle = InstanceManager::Get().Register<PortURL>(urls[index], port);
    return 0;
  });
}

VISION_RETURN_CODE VISION_Port_Read(VISION_PORT* portHandle, uint64_t address, void* bytesToRead, size_t size) {
  return With<Port>(portHandle, "portHandle", [&](const auto& port) {
    if (bytesToRead == nullptr) return StoreNullPointer("bytesToRead");
    port->Read(bytesToRead, address, size);
    return 0;
  });
}

VISION_RETURN_CODE VISION_Port_Write(VISION_PORT* portHandle, uint64_t address, const void* bytesToWrite,
                                     size_t size) {
  return With<Port>(portHandle, "portHandle", [&](const auto& port) {
    if (bytesToWrite == nullptr) return StoreNullPointer("bytesToWrite");
    port->Write(bytesToWrite, address, size);
    return 0;
  });
}

VISION_STRING_GETTER(VISION_PortURL_GetURL, PORT_URL, "portUrlHandle", object->GetURL(), url)
VISION_STRING_GETTER(VISION_PortURL_GetFileName, PORT_URL, "portUrlHandle", object->GetFileName(), fileName)
VISION_VALUE_GETTER(VISION_PortURL_GetFileRegisterAddress, PORT_URL, "portUrlHandle", uint64_t,
                    object->GetFileRegisterAddress(), fileRegisterAddress)
VISION_VALUE_GETTER(VISION_PortURL_GetFileSize, PORT_URL, "portUrlHandle", uint64_t, object->GetFileSize(), fileSize)
VISION_VALUE_GETTER(VISION_PortURL_GetFileSchemaVersionMajor, PORT_URL, "portUrlHandle", int32_t,
                    object->GetFileSchemaVersionMajor(), fileSchemaVersionMajor)
VISION_VALUE_GETTER(VISION_PortURL_GetFileSchemaVersionMinor, PORT_URL, "portUrlHandle", int32_t,
                    object->GetFileSchemaVersionMinor(), fileSchemaVersionMinor)
VISION_VALUE_GETTER(VISION_PortURL_GetFileVersionMajor, PORT_URL, "portUrlHandle", int32_t,
                    object->GetFileVersionMajor(), fileVersionMajor)
VISION_VALUE_GETTER(VISION_PortURL_GetFileVersionMinor, PORT_URL, "portUrlHandle", int32_t,
                    object->GetFileVersionMinor(), fileVersionMinor)
VISION_VALUE_GETTER(VISION_PortURL_GetFileVersionSubminor, PORT_URL, "portUrlHandle", int32_t,
                    object->GetFileVersionSubminor(), fileVersionSubminor)
VISION_VALUE_GETTER(VISION_PortURL_GetScheme, PORT_URL, "portUrlHandle", int32_t, object->GetScheme(), scheme)

VISION_RETURN_CODE VISION_PortURL_GetFileSHA1Hash(VISION_PORT_URL* portUrlHandle, void* fileSha1Hash,
                                                  size_t* fileSha1HashSize) {
  return With<PortURL>(portUrlHandle, "portUrlHandle", [&](const auto& url) {
    return CopyOutVector(url->GetFileSHA1Hash(), fileSha1Hash, fileSha1HashSize, "fileSha1Hash");
  });
}

VISION_RETURN_CODE VISION_PortURL_GetInfo(VISION_PORT_URL* portUrlHandle, int32_t infoCommand, int32_t* infoDataType,
                                          void* info, size_t* infoSize) {
  return With<PortURL>(portUrlHandle, "portUrlHandle",
                       [&](const auto& url) { return CopyInfo(*url, infoCommand, infoDataType, info, infoSize); });
}

VISION_RETURN_CODE VISION_PortURL_GetParentPort(VISION_PORT_URL* portUrlHandle, VISION_PORT** portHandle) {
  return With<PortURL>(portUrlHandle, "portUrlHandle", [&](const auto& url) {
    if (portHandle == nullptr) return StoreNullPointer("portHandle");
    *portHandle = InstanceManager::HandleOf<Port>(url->GetParentPort());
    return 0;
  });
}

VISION_RETURN_CODE VISION_Device_GetNumDataStreams(VISION_DEVICE* deviceHandle, size_t* numDataStreams) {
  return With<Device>(deviceHandle, "deviceHandle", [&](const auto& device) {
    return CopyOutValue<size_t>(device->GetDataStreams().size(), numDataStreams, "numDataStreams");
  });
}

VISION_RETURN_CODE VISION_Device_GetDataStream(VISION_DEVICE* deviceHandle, size_t index,
                                               VISION_DATA_STREAM_DESCRIPTOR** dataStreamDescriptorHandle) {
  return With<Device>(deviceHandle, "deviceHandle", [&](const auto& device) {
    if (dataStreamDescriptorHandle == nullptr) return StoreNullPointer("dataStreamDescriptorHandle");
    if (index >= device->GetDataStreams().size()) return StoreLastError(12, "index is out of range!");
    const auto streams = device->GetDataStreams();
    *dataStreamDescriptorHandle = InstanceManager::Get().Register<DataStreamDescriptor>(BoundsAt(streams, index));
    return 0;
  });
}

VISION_STRING_GETTER(VISION_DataStreamDescriptor_GetKey, DATA_STREAM_DESCRIPTOR, "dataStreamDescriptorHandle",
                     object->GetKey(), key)

VISION_RETURN_CODE VISION_DataStreamDescriptor_GetParentDevice(VISION_DATA_STREAM_DESCRIPTOR* dataStreamDescriptorHandle,
                                                               VISION_DEVICE** deviceHandle) {
  return With<DataStreamDescriptor>(dataStreamDescriptorHandle, "dataStreamDescriptorHandle", [&](const auto& object) {
    if (deviceHandle == nullptr) return StoreNullPointer("deviceHandle");
    *deviceHandle = InstanceManager::HandleOf<Device>(object->GetParentDevice());
    return 0;
  });
}

VISION_RETURN_CODE VISION_DataStreamDescriptor_ToModuleDescriptor(
    VISION_DATA_STREAM_DESCRIPTOR* dataStreamDescriptorHandle, VISION_MODULE_DESCRIPTOR** moduleDescriptorHandle) {
  return With<DataStreamDescriptor>(dataStreamDescriptorHandle, "dataStreamDescriptorHandle", [&](const auto& object) {
    if (moduleDescriptorHandle == nullptr) return StoreNullPointer("moduleDescriptorHandle");
    const auto device = object->GetParentDevice();
    const std::shared_ptr<Module> owner(device, static_cast<Module*>(device.get()));
    *moduleDescriptorHandle = InstanceManager::Get().Register<ModuleDescriptor>(
        std::shared_ptr<ModuleDescriptor>(object, static_cast<ModuleDescriptor*>(object.get())), owner);
    return 0;
  });
}

}  // namespace vision::api
