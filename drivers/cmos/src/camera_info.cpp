#include "camera_info.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "camera_lookup.h"
#include "catalogue.h"
#include "platform/text.h"
#include "quvi_api.h"

namespace cmos {

std::wstring CameraInfoString(std::int32_t type, quvi::HCAM handle, const quvi::CameraListEntry& entry, int kind,
                              bool prototype, bool clipped) {
  std::string text = "-";
  switch (type) {
    case 0: {
      char info[quvi::kCameraInfoSize] = {};
      if (uc::is_QueryCameraInfo(handle, info) == quvi::IS_SUCCESS) {
        text.assign(info + 32, strnlen(info + 32, sizeof info - 32));
        if (clipped) text = text.substr(0, 9);
      }
      break;
    }
    case 1:
      GetDriverVersionText(kind, prototype, &text);
      break;
    case 2: {
      const std::string serial = EntrySerial(entry);
      text = serial.size() > 2 ? serial.substr(2) : std::string();
      if (clipped) text = text.substr(0, 13);
      break;
    }
    case 3:
    case 4:
      break;
    case 5: {
      std::array<std::uint8_t, quvi::kDeviceInfoSize> info{};
      std::uint32_t value = 0;
      if (uc::is_DeviceInfo(entry.deviceId | quvi::IS_USE_DEVICE_ID, quvi::IS_DEVICE_INFO_CMD_GET_DEVICE_INFO,
                            info.data(), quvi::kDeviceInfoSize) == quvi::IS_SUCCESS)
        std::memcpy(&value, info.data() + 24, 4);
      if (value != 0) {
        char version[32];
        std::snprintf(version, sizeof version, "%u.%02u.%04u", value >> 24, (value >> 16) & 0xff, value & 0xffff);
        text = version;
      }
      break;
    }
    case 6:
      return ModelName(kind);
    case 7:
      text = GetLibraryVersionText();
      break;
    default:
      return L"";
  }
  return platform::utf8ToWide(text).value_or(L"-");
}

}  // namespace cmos
