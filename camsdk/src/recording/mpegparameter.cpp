#include "recording/mpegparameter.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "entry/sdkframe.h"
#include "platform/ini.h"

namespace {

struct Key {
  const char* name;
  unsigned defaultValue;
};

constexpr Key kKeys[CMPEGParameter::kCount] = {
    {"CODEC_FLAGS", 1},          {"CODEC_TYPE", 1},
    {"CODEC_ID", 1},             {"CODEC_QMAX", 5},
    {"CODEC_FRAME_RATE", 600000}, {"CODEC_GOP_SIZE", 1},
    {"CODEC_BIT_RATE_LOW", 5000000}, {"CODEC_BIT_RATE_MID", 12000000},
    {"CODEC_BIT_RATE_HIGH", 30000000},
};

}  // namespace

CMPEGParameter::CMPEGParameter() {
  SENCOR_COVER();
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  // An unknown or too long current directory leaves the bare file name.
  const std::string path = (ec || cwd.size() >= sizeof m_szPath - 12 ? std::string() : cwd + "/") + "Sencor.ini";
  std::strncpy(m_szPath, path.c_str(), sizeof m_szPath - 1);
  std::strncpy(m_szSection, "MPEG-1", sizeof m_szSection - 1);
}

CMPEGParameter::~CMPEGParameter() = default;

int CMPEGParameter::GetParameter(unsigned index, unsigned* value) {
  if (index >= kCount || value == nullptr) {
    SENCOR_COVER();
    return 0;
  }
  const Key& key = kKeys[index];
  *value = static_cast<unsigned>(
      platform::ini::getInt(m_szPath, m_szSection, key.name, static_cast<int>(key.defaultValue)));
  return 1;
}
