#include "config.h"

#include <charconv>
#include <sstream>

#include "platform/regular_file.h"
#include "platform/text.h"

namespace pexo_standin {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `count` hexadecimal digits at `pos`; none when they are not all there.
std::optional<unsigned> hexAt(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = 0; i < count; ++i) {
    const int d = hexDigit(s[pos + i]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// UTF-8 with the escapes \\ and \uXXXX, which may also write a unit that is no
// text (a lone surrogate), to play devices whose names do not convert.
std::optional<std::u16string> decodeWide(std::string_view s) {
  std::u16string out;
  size_t start = 0;
  auto flush = [&](size_t end) {
    auto part = platform::utf8ToUtf16(s.substr(start, end - start));
    if (!part) return false;
    out += *part;
    return true;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') continue;
    if (!flush(i)) return std::nullopt;
    if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += u'\\';
      i += 1;
    } else if (i + 1 < s.size() && s[i + 1] == 'u') {
      auto unit = hexAt(s, i + 2, 4);
      if (!unit) return std::nullopt;
      out += static_cast<char16_t>(*unit);
      i += 5;
    } else {
      return std::nullopt;
    }
    start = i + 1;
  }
  if (!flush(s.size())) return std::nullopt;
  return out;
}

// Bytes with the escapes \\ and \xHH, to play firmware texts that are not UTF-8.
std::optional<std::string> decodeBytes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
    } else if (i + 1 < s.size() && s[i + 1] == '\\') {
      out += '\\';
      i += 1;
    } else if (i + 1 < s.size() && s[i + 1] == 'x') {
      auto byte = hexAt(s, i + 2, 2);
      if (!byte) return std::nullopt;
      out += static_cast<char>(*byte);
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<int64_t> parseInteger(std::string_view s, int64_t min, int64_t max) {
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  const int64_t value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  if (value < min || value > max) return std::nullopt;
  return value;
}

namespace {

class Parser {
 public:
  std::shared_ptr<const Config> run(std::string_view text, std::string* error) {
    auto config = std::make_shared<Config>();
    config->version = u"1.0.0-standin";
    config_ = config.get();
    std::istringstream in{std::string(text)};
    std::string raw;
    while (std::getline(in, raw)) {
      ++line_;
      if (!parseLine(trim(raw))) break;
    }
    if (error_.empty()) finishCamera();
    if (!error_.empty()) {
      if (error) *error = error_;
      return nullptr;
    }
    return config;
  }

 private:
  bool fail(const std::string& why) {
    if (error_.empty()) error_ = "line " + std::to_string(line_) + ": " + why;
    return false;
  }

  bool parseLine(std::string_view l) {
    if (l.empty() || l.front() == '#' || l.front() == ';') return true;
    if (l.front() == '[') {
      if (l.back() != ']') return fail("malformed section header");
      if (!finishCamera()) return false;
      section_ = std::string(trim(l.substr(1, l.size() - 2)));
      if (section_ == "camera") {
        config_->devices.push_back(std::make_unique<Device>());
        current_ = config_->devices.back().get();
        currentLine_ = line_;
        nameGiven_ = false;
      } else if (section_ != "sdk") {
        return fail("unknown section [" + section_ + "]");
      }
      return true;
    }
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) return fail("expected key = value");
    const std::string key(trim(l.substr(0, eq)));
    const std::string_view value = trim(l.substr(eq + 1));
    if (section_ == "sdk") {
      if (key != "version") return fail("unknown key '" + key + "' in [sdk]");
      auto v = decodeWide(value);
      if (!v) return fail("malformed text for 'version'");
      config_->version = *v;
      return true;
    }
    if (!current_) return fail("key '" + key + "' outside a section");
    return cameraKey(key, value);
  }

  template <typename T>
  bool number(std::string_view value, const std::string& key, int64_t min, int64_t max, T& out) {
    auto v = parseInteger(value, min, max);
    if (!v) return fail("'" + key + "' must be a number from " + std::to_string(min) + " to " + std::to_string(max));
    out = static_cast<T>(*v);
    return true;
  }

  bool cameraKey(const std::string& key, std::string_view value) {
    Device& d = *current_;
    if (key == "id") {
      auto v = decodeWide(value);
      if (!v || v->empty()) return fail("'id' must be a non-empty text");
      if (v->size() > 64) return fail("'id' is longer than 64 UTF-16 units");
      d.key = std::string(value);
      d.id = *v;
      return true;
    }
    if (key == "name") {
      auto v = decodeWide(value);
      if (!v) return fail("malformed text for 'name'");
      if (v->size() > 64) return fail("'name' is longer than 64 UTF-16 units");
      d.displayName = *v;
      nameGiven_ = true;
      return true;
    }
    if (key == "model") {
      auto v = decodeWide(value);
      if (!v) return fail("malformed text for 'model'");
      d.modelName = *v;
      return true;
    }
    if (key == "firmware") {
      auto v = decodeBytes(value);
      if (!v || v->size() > 16) return fail("'firmware' must be at most 16 bytes");
      d.firmware = *v;
      return true;
    }
    if (key == "model_record") return number(value, key, 0, 1, d.hasModelRecord);
    if (key == "flags") return number(value, key, 0, INT64_MAX, d.record.flag);
    if (key == "stills") return number(value, key, 0, 16, d.record.still);
    if (key == "width") return number(value, key, 1, 65535, d.width);
    if (key == "height") return number(value, key, 1, 65535, d.height);
    if (key == "gain_min") return number(value, key, 0, 65535, d.gainMin);
    if (key == "gain_max") return number(value, key, 0, 65535, d.gainMax);
    if (key == "gain_default") return number(value, key, 0, 65535, d.gainDefault);
    if (key == "expo_min_us") return number(value, key, 1, UINT32_MAX, d.expoMinUs);
    if (key == "expo_max_us") return number(value, key, 1, UINT32_MAX, d.expoMaxUs);
    if (key == "frame_interval_ms") return number(value, key, 1, 10000, d.frameIntervalMs);
    if (key == "unsupported") {
      std::string_view rest = value;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        uint32_t code = 0;
        if (!number(trim(rest.substr(0, comma)), key, 0, UINT32_MAX, code)) return false;
        d.unsupportedOptions.insert(code);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
      return true;
    }
    if (key.rfind("option.", 0) == 0) {
      uint32_t code = 0;
      int v = 0;
      if (!number(std::string_view(key).substr(7), key, 0, UINT32_MAX, code)) return false;
      if (!number(value, key, INT32_MIN, INT32_MAX, v)) return false;
      d.optionDefaults[code] = v;
      return true;
    }
    return fail("unknown key '" + key + "' in [camera]");
  }

  // Checks the camera section just read and points its model record at its texts.
  bool finishCamera() {
    if (!current_) return true;
    Device& d = *current_;
    current_ = nullptr;
    const auto at = [&](const std::string& why) {
      line_ = currentLine_;
      return fail("camera section: " + why);
    };
    if (d.key.empty()) return at("'id' is missing");
    for (const auto& other : config_->devices)
      if (other.get() != &d && other->key == d.key) return at("id '" + d.key + "' appears twice");
    if (d.gainMin > d.gainMax || d.gainDefault < d.gainMin || d.gainDefault > d.gainMax)
      return at("gains need gain_min <= gain_default <= gain_max");
    if (d.expoMinUs > d.expoMaxUs) return at("expo_min_us is above expo_max_us");
    if (!nameGiven_) d.displayName = d.id;
    d.record.name = d.modelName ? d.modelName->c_str() : nullptr;
    d.record.preview = 1;
    d.record.res[0] = {static_cast<uint32_t>(d.width), static_cast<uint32_t>(d.height)};
    return true;
  }

  Config* config_ = nullptr;
  Device* current_ = nullptr;
  std::string section_;
  std::string error_;
  int line_ = 0;
  int currentLine_ = 0;
  bool nameGiven_ = false;
};

}  // namespace

std::shared_ptr<const Config> defaultConfig() {
  static constexpr std::string_view text =
      "[camera]\n"
      "id = pexo-sim-1\n"
      "name = Pexo PX-1200C\n"
      "model = PX-1200C\n"
      "flags = 0x800000000\n"
      "stills = 1\n"
      "width = 640\n"
      "height = 480\n"
      "firmware = 2.3.1\n";
  return parseConfig(text, nullptr);
}

std::shared_ptr<const Config> parseConfig(std::string_view text, std::string* error) {
  return Parser().run(text, error);
}

std::shared_ptr<const Config> loadConfigFile(const std::string& path, std::string* error) {
  // Only a regular file of a settings file's size: a FIFO would stall the SDK's start.
  std::string text;
  if (platform::readRegularFile(path, platform::kSettingsFileLimit, &text) != platform::FileRead::Read) {
    if (error) *error = "cannot read " + path;
    return nullptr;
  }
  std::string why;
  auto config = parseConfig(text, &why);
  if (!config && error) *error = path + ": " + why;
  return config;
}

std::string printable(std::u16string_view text) {
  if (auto utf8 = platform::utf16ToUtf8(text)) return *utf8;
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

}  // namespace pexo_standin
