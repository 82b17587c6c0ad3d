#pragma once
// The cameras the stand-in plays, read from a small INI-like file.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pexo/pexo.h"

namespace pexo_standin {

struct Device {
  std::string key;                         // the id as written in the file; names the camera in commands
  std::u16string id;                       // what enumeration reports and Pexo_Open matches
  std::u16string displayName;
  std::optional<std::u16string> modelName; // none: the model record has no name
  bool hasModelRecord = true;
  PexoModelV2 record{};                    // name points into modelName
  int width = 640;
  int height = 480;
  std::string firmware;                    // up to 16 bytes
  uint16_t gainMin = 100;
  uint16_t gainMax = 3200;
  uint16_t gainDefault = 100;
  uint32_t expoMinUs = 1;
  uint32_t expoMaxUs = 60'000'000;
  int frameIntervalMs = 50;
  std::map<uint32_t, int> optionDefaults;  // on top of the built-in camera defaults
  std::set<uint32_t> unsupportedOptions;   // answer E_NOTIMPL
};

struct Config {
  std::u16string version;
  std::vector<std::unique_ptr<Device>> devices;  // stable addresses: enumeration hands out model pointers
};

// One camera with sensible defaults, for when no file is named.
std::shared_ptr<const Config> defaultConfig();

// Parses a file's text; null with a reason ("line N: ...") when it is malformed.
std::shared_ptr<const Config> parseConfig(std::string_view text, std::string* error);

// Reads and parses a file; null with a reason when it cannot.
std::shared_ptr<const Config> loadConfigFile(const std::string& path, std::string* error);

// An integer in decimal or with a 0x prefix, within [min, max].
std::optional<int64_t> parseInteger(std::string_view text, int64_t min, int64_t max);

// Readable UTF-8 form of a wide text; units that are no text show as \uXXXX.
std::string printable(std::u16string_view text);

}  // namespace pexo_standin
