#include "camera.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace u3vsim {
namespace {

using kmdf::bus::Completion;

constexpr std::uint32_t kCommandPrefix = 0x43563355, kEventPrefix = 0x45563355, kLeaderPrefix = 0x4C563355,
                        kTrailerPrefix = 0x54563355;
constexpr std::uint16_t kReadMem = 0x0800, kReadMemAck = 0x0801, kWriteMem = 0x0802, kWriteMemAck = 0x0803,
                        kPendingAck = 0x0805, kEventCmd = 0x0C00;
// GenCP status codes.
constexpr std::uint16_t kNotImplemented = 0x8001, kInvalidParameter = 0x8002, kInvalidAddress = 0x8003,
                        kWriteProtect = 0x8004, kAccessDenied = 0x8006, kInvalidHeader = 0x800E;
constexpr std::uint32_t kMaxCommand = 1024, kMaxAck = 1024 + 12, kMaxEvent = 1024;
constexpr std::uint32_t kLeaderSize = 52, kTrailerSize = 36;
constexpr std::size_t kTextSize = 64;

// Chunks by selector value: the image itself, then three data chunks of 8 bytes.
enum ChunkSelector : std::uint32_t { cImage = 0, cTimestamp = 1, cExposureTime = 2, cGain = 3, cChunkCount = 4 };
constexpr std::uint32_t kChunkIds[cChunkCount] = {0x0001, 0x1001, 0x1002, 0x1003};
constexpr const char* kChunkNames[cChunkCount] = {"Image", "Timestamp", "ExposureTime", "Gain"};
constexpr std::uint32_t kChunkLeaderSize = 28, kChunkTag = 8, kChunkData = 8;

std::uint64_t roundUp4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

const Completion kStall{STATUS_UNSUCCESSFUL, static_cast<std::int32_t>(0xC0000004u), 0};
const Completion kGone{STATUS_DEVICE_NOT_CONNECTED, static_cast<std::int32_t>(0xC0000004u), 0};
const Completion kCancelled{STATUS_CANCELLED, static_cast<std::int32_t>(0xC0010000u), 0};

template <class T>
void put(std::uint8_t* p, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
}
template <class T>
T get(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}
void putText(std::uint8_t* p, const std::string& text) {
  std::memset(p, 0, kTextSize);
  std::memcpy(p, text.data(), std::min(text.size(), kTextSize - 1));
}
void putDouble(std::uint8_t* p, double v) { std::memcpy(p, &v, 8); }

bool parseNumber(const std::string& text, unsigned long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (!hex && !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  out = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  return end && *end == '\0';
}

struct Format {
  const char* name;
  std::uint32_t value;
  unsigned bits;
  bool base;  // offered by the base camera; the unpacked and GR formats only by microscope cameras
};
constexpr Format kFormats[] = {{"Mono8", 0x01080001, 8, true},        {"BayerRG8", 0x01080009, 8, true},
                               {"Mono10p", 0x010A0046, 10, true},     {"Mono12p", 0x010C0047, 12, true},
                               {"BayerRG10p", 0x010A0058, 10, true},  {"BayerRG12p", 0x010C0059, 12, true},
                               {"Mono10", 0x01100003, 16, false},     {"Mono12", 0x01100005, 16, false},
                               {"BayerRG10", 0x0110000D, 16, false},  {"BayerRG12", 0x01100011, 16, false},
                               {"BayerGR8", 0x01080008, 8, false},    {"BayerGR10", 0x0110000C, 16, false},
                               {"BayerGR10p", 0x010A0056, 10, false}, {"BayerGR12", 0x01100010, 16, false},
                               {"BayerGR12p", 0x010C0057, 12, false}};

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

unsigned bitsPerPixel(std::uint32_t format) {
  for (const auto& f : kFormats)
    if (f.value == format) return f.bits;
  return 0;
}

std::uint32_t formatValue(const std::string& name) {
  for (const auto& f : kFormats)
    if (name == f.name) return f.value;
  return 0;
}

bool parseProfile(const char* text, Profile& p, std::string& error) {
  if (!text) return true;
  std::string all(text);
  // A microscope model sets the camera's defaults first, so that any key may change them.
  for (std::size_t at = all.find("microscope="); at != std::string::npos; at = all.find("microscope=", at + 1)) {
    if (at > 0 && all[at - 1] != ';') continue;
    const std::size_t from = at + 11, end = all.find(';', from);
    const std::string key = all.substr(from, end == std::string::npos ? std::string::npos : end - from);
    p.microscope = findMicroscope(key);
    if (!p.microscope) return error = "unknown microscope: " + key, false;
    const MicroscopeModel& m = *p.microscope;
    p.vendor = "TAVREN";
    p.model = p.info = m.model;
    p.family = "Digital Microscope Camera";
    p.version = "2.1.0";
    p.width = m.width;
    p.height = m.height;
    p.format = formatValue(m.mono ? "Mono8" : std::string("Bayer") + m.pattern + "8");
    p.temperature = 41.25;
  }
  std::size_t at = 0;
  while (at <= all.size()) {
    std::size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) return error = "no value: " + item, false;
    const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    unsigned long long n = 0;
    const bool number = parseNumber(value, n);
    auto range = [&](unsigned long long lo, unsigned long long hi) {
      if (!number || n < lo || n > hi) return error = "bad value: " + item, false;
      return true;
    };
    if (key == "microscope") continue;
    // Texts of any length: the string descriptors carry up to 126 characters
    // and the bootstrap registers 63, and the host makes its own cut.
    if (key == "vendor") p.vendor = value;
    else if (key == "info") p.info = value;
    else if (key == "service") {
      if (!range(0, 1)) return false;
      if (n && !p.microscope) return error = "service needs a microscope", false;
      p.service = n;
    } else if (key == "link_speed") { if (!range(1, 1ull << 40)) return false; p.linkSpeed = n; }
    else if (key == "temperature") {
      char* end = nullptr;
      p.temperature = std::strtod(value.c_str(), &end);
      if (value.empty() || *end || !std::isfinite(p.temperature)) return error = "bad value: " + item, false;
    } else if (key == "user_data1" || key == "user_data2") {
      if (!p.microscope || value.size() > kFileCapacity) return error = "bad user data: " + key, false;
      p.userData[key.back() - '1'] = value;
    }
    else if (key == "model") p.model = value;
    else if (key == "version") p.version = value;
    else if (key == "serial") p.serial = value;
    else if (key == "guid") p.guid = value;
    else if (key == "vid") { if (!range(0, 0xFFFF)) return false; p.vid = static_cast<std::uint32_t>(n); }
    else if (key == "usb") { if (!range(2, 3)) return false; p.usb = static_cast<int>(n); }
    else if (key == "events") { if (!range(0, 1)) return false; p.events = n; }
    else if (key == "width") { if (!range(1, 65535)) return false; p.width = static_cast<std::uint32_t>(n); }
    else if (key == "height") { if (!range(1, 65535)) return false; p.height = static_cast<std::uint32_t>(n); }
    else if (key == "format") {
      bool found = false;
      for (const auto& f : kFormats)
        if (value == f.name || (number && n == f.value)) p.format = f.value, found = true;
      if (!found) return error = "bad format: " + value, false;
    } else if (key == "alignment") {
      if (!range(1, 1u << 30) || (n & (n - 1))) return error = "alignment must be a power of two", false;
      p.alignment = static_cast<std::uint32_t>(n);
    } else if (key == "link") { if (!range(0, 100000)) return false; p.link = static_cast<double>(n); }
    else if (key == "rate") { if (!range(0, 100000)) return false; p.rate = static_cast<double>(n); }
    else if (key == "ctrl_burst") { if (!range(0, 1)) return false; p.ctrlBurst = n; }
    else if (key == "extra_interface") { if (!range(0, 1)) return false; p.extraInterface = n; }
    else if (key == "zero_length") { if (!range(0, 1)) return false; p.zeroLength = n; }
    else if (key == "empty_string") { if (!range(1, 8)) return false; p.emptyString = static_cast<int>(n); }
    else if (key == "first_block") { if (!range(0, 1)) return false; p.firstBlock = static_cast<std::uint64_t>(n); }
    else if (key == "response_time") { if (!range(1, 0xFFFFFFFF)) return false; p.responseTime = static_cast<std::uint32_t>(n); }
    else if (key == "xml_size") { if (!range(1, ~0ull)) return false; p.xmlSize = static_cast<std::uint64_t>(n); }
    else return error = "unknown key: " + key, false;
  }
  return true;
}

Camera::Camera(const Profile& profile) : profile_(profile) {
  buildDescriptors();
  buildRegisters();
  thread_ = std::thread([this] { run(); });
}

Camera::~Camera() { shutdown(); }

void Camera::buildDescriptors() {
  const bool usb3 = profile_.usb == 3;
  const std::uint16_t packet = usb3 ? 1024 : 512;
  // Strings: 1 vendor, 2 model, 3 serial (device descriptor), 4 GUID, 5 family, 6 version, 7 info, 8 user name.
  strings_ = {u"", wide(profile_.vendor), wide(modelName()), wide(profile_.serial), wide(profile_.guid),
              wide(profile_.family), wide(profile_.version), wide(profile_.info), wide(profile_.userName)};
  const std::uint8_t infoIndex[8] = {4, 1, 2, 5, 6, 7, 3, 8};  // device info order
  if (profile_.emptyString) strings_[infoIndex[profile_.emptyString - 1]].clear();

  device_ = {18, 1, 0, 0, 0xEF, 0x02, 0x01, static_cast<std::uint8_t>(usb3 ? 9 : 64), 0, 0, 0, 0, 0x00, 0x01, 1, 2, 3, 1};
  put<std::uint16_t>(&device_[2], usb3 ? 0x0300 : 0x0210);
  put<std::uint16_t>(&device_[8], static_cast<std::uint16_t>(profile_.vid));
  put<std::uint16_t>(&device_[10], static_cast<std::uint16_t>(profile_.pid));

  auto& c = config_;
  const std::uint8_t interfaces = static_cast<std::uint8_t>(2 + profile_.events + profile_.extraInterface);
  c = {9, 2, 0, 0, interfaces, 1, 0, 0x80, 0x32};
  c.insert(c.end(), {8, 0x0B, 0, static_cast<std::uint8_t>(2 + profile_.events), 0xEF, 0x05, 0x00, 0});
  auto endpoint = [&](std::uint8_t address, std::uint8_t burst) {
    c.insert(c.end(), {7, 5, address, 2, static_cast<std::uint8_t>(packet & 0xFF), static_cast<std::uint8_t>(packet >> 8), 0});
    if (usb3) c.insert(c.end(), {6, 0x30, burst, 0, 0, 0});
  };
  c.insert(c.end(), {9, 4, 0, 0, 2, 0xEF, 0x05, 0x00, 0});
  c.insert(c.end(), {20, 0x24, 1, 0, 0, 1, 0, 0, 0, 1, 0});
  c.insert(c.end(), infoIndex, infoIndex + 8);
  c.push_back(usb3 ? 0x08 : 0x04);
  endpoint(kControlIn, profile_.ctrlBurst ? 1 : 0);
  endpoint(kControlOut, 0);
  if (profile_.zeroLength) c.insert(c.end(), {0, 0x24});  // a descriptor of length 0 ends every walk here
  std::uint8_t number = 1;
  if (profile_.events) {
    c.insert(c.end(), {9, 4, number++, 0, 1, 0xEF, 0x05, 0x01, 0});
    endpoint(kEventIn, 0);
  }
  c.insert(c.end(), {9, 4, number++, 0, 1, 0xEF, 0x05, 0x02, 0});
  endpoint(kStreamIn, 0);
  if (profile_.extraInterface) c.insert(c.end(), {9, 4, number, 0, 0, 0xFF, 0, 0, 0});
  put<std::uint16_t>(&c[2], static_cast<std::uint16_t>(c.size()));
}

std::string Camera::buildXml() {
  const bool microscope = profile_.microscope != nullptr;
  XmlWriter w(microscope);
  // Names of any length: the head is not cut to a fixed size.
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"" + modelName() +
      "\" VendorName=\"" + profile_.vendor +
      "\" ToolTip=\"Simulated camera\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
      "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
      "ProductGuid=\"00000000-0000-0000-0000-000000000000\" VersionGuid=\"00000000-0000-0000-0000-000000000001\" "
      "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
  const auto f = [](std::uint32_t offset) { return kFeatureAddress + offset; };
  const char* locked = "<pIsLocked>TLParamsLocked</pIsLocked>";
  // A microscope camera has its own geometry, format, exposure, gain, rate and trigger nodes.
  if (!microscope) {
    w.intReg("Width", f(fWidth), 4, "RW", locked);
    w.intReg("Height", f(fHeight), 4, "RW", locked);
    w.intReg("OffsetX", f(fOffsetX), 4, "RW", locked);
    w.intReg("OffsetY", f(fOffsetY), 4, "RW", locked);
    XmlWriter::Entries formats;
    for (const auto& format : kFormats)
      if (format.base) formats.emplace_back(format.name, format.value);
    w.enumReg("PixelFormat", f(fPixelFormat), formats, "RW", locked);
  }
  w.intReg("PayloadSize", f(fPayloadSize), 8, "RO");
  // A microscope camera names its acquisition modes, as its driver sets them.
  if (microscope)
    w.enumReg("AcquisitionMode", f(fAcquisitionMode), {{"Continuous", 0}, {"SingleFrame", 1}, {"MultiFrame", 2}}, "RW");
  else
    w.intReg("AcquisitionMode", f(fAcquisitionMode), 4, "RW");
  w.command("AcquisitionStart", f(fAcquisitionStart));
  w.command("AcquisitionStop", f(fAcquisitionStop));
  if (microscope) w.command("AcquisitionAbort", f(fAcquisitionStop));  // ends the stream as a stop does
  w.intReg("TLParamsLocked", f(fTLParamsLocked), 4, "RW");
  if (!microscope) {
    w.floatReg("ExposureTime", f(fExposureTime), "RW");
    w.floatReg("Gain", f(fGain), "RW");
    w.floatReg("AcquisitionFrameRate", f(fFrameRate), "RW");
  }
  w.floatReg("DeviceTemperature", f(fTemperature), "RO");
  if (!microscope) w.intReg("TriggerMode", f(fTriggerMode), 4, "RW");
  w.command("TriggerSoftware", f(fTriggerSoftware));
  if (!microscope) w.intReg("EventExposureEndNotification", f(fEventNotification), 4, "RW");
  w.intReg("ChunkModeActive", f(fChunkModeActive), 4, "RW");
  XmlWriter::Entries chunks;
  for (std::uint32_t i = 0; i < cChunkCount; ++i) chunks.emplace_back(kChunkNames[i], i);
  w.enumReg("ChunkSelector", f(fChunkSelector), chunks);
  w.intReg("ChunkEnable", f(fChunkEnable), 4, "RW");
  // The data chunks, read from the block through their chunk ids.
  for (std::uint32_t i = cTimestamp; i < cChunkCount; ++i) {
    const bool integer = i == cTimestamp;
    w.feature((std::string("Chunk") + kChunkNames[i]).c_str());
    w.add("<%s Name=\"Chunk%s\" NameSpace=\"Standard\"><pValue>Chunk%sReg</pValue></%s>\n", integer ? "Integer" : "Float",
          kChunkNames[i], kChunkNames[i], integer ? "Integer" : "Float");
    w.add("<%s Name=\"Chunk%sReg\"><Address>0x0</Address><Length>8</Length><AccessMode>RO</AccessMode>"
          "<pPort>ChunkPort%u</pPort>%s<Endianess>LittleEndian</Endianess></%s>\n",
          integer ? "IntReg" : "FloatReg", kChunkNames[i], i, integer ? "<Sign>Unsigned</Sign>" : "",
          integer ? "IntReg" : "FloatReg");
    w.add("<Port Name=\"ChunkPort%u\"><ChunkID>%X</ChunkID></Port>\n", i, kChunkIds[i]);
  }
  if (microscope) addModelXml(w);
  named_ = w.registers();
  return w.text(head);
}

void Camera::buildRegisters() {
  abrm_.assign(0x210, 0);
  put<std::uint32_t>(&abrm_[0x000], 0x00010000);  // GenCP 1.0
  putText(&abrm_[0x004], profile_.vendor);
  putText(&abrm_[0x044], modelName());
  putText(&abrm_[0x084], profile_.family);
  putText(&abrm_[0x0C4], profile_.version);
  putText(&abrm_[0x104], profile_.info);
  putText(&abrm_[0x144], profile_.serial);
  putText(&abrm_[0x184], profile_.userName);
  put<std::uint64_t>(&abrm_[0x1C4], 0x1 | 0x2 | 0x8 | 0x100);  // user name, access privilege, timestamp, family name
  put<std::uint32_t>(&abrm_[0x1CC], profile_.responseTime);     // maximum device response time (ms)
  put<std::uint64_t>(&abrm_[0x1D0], kManifestAddress);
  put<std::uint64_t>(&abrm_[0x1D8], kSbrmAddress);
  put<std::uint32_t>(&abrm_[0x1E8], 3000);
  put<std::uint64_t>(&abrm_[0x1FC], 1);  // timestamp in nanoseconds
  put<std::uint32_t>(&abrm_[0x20C], 0xFFFFFFFF);

  sbrm_.assign(0x44, 0);
  put<std::uint32_t>(&sbrm_[0x00], 0x00010000);  // USB3 Vision 1.0
  put<std::uint64_t>(&sbrm_[0x04], profile_.events ? 0x3 : 0x1);  // SIRM, EIRM available
  put<std::uint32_t>(&sbrm_[0x14], kMaxCommand);
  put<std::uint32_t>(&sbrm_[0x18], kMaxAck);
  put<std::uint32_t>(&sbrm_[0x1C], 1);
  put<std::uint64_t>(&sbrm_[0x20], kSirmAddress);
  put<std::uint32_t>(&sbrm_[0x28], 0x30);
  if (profile_.events) {
    put<std::uint64_t>(&sbrm_[0x2C], kEirmAddress);
    put<std::uint32_t>(&sbrm_[0x34], 0x0C);
  }
  put<std::uint32_t>(&sbrm_[0x40], profile_.usb == 3 ? 0x08 : 0x04);

  const std::uint32_t alignment = profile_.alignment ? profile_.alignment : (profile_.usb == 3 ? 1024 : 512);
  std::uint32_t log2 = 0;
  while ((1u << log2) < alignment) ++log2;
  sirm_.assign(0x30, 0);
  put<std::uint32_t>(&sirm_[0x00], log2 << 24);
  put<std::uint32_t>(&sirm_[0x10], kLeaderSize);
  put<std::uint32_t>(&sirm_[0x14], kTrailerSize);

  eirm_.assign(0x0C, 0);
  put<std::uint32_t>(&eirm_[0x4], kMaxEvent);

  features_.assign(fFeatureEnd, 0);
  userData_.assign(kUserDataSize, 0);
  put<std::uint32_t>(&features_[fWidth], profile_.width);
  put<std::uint32_t>(&features_[fHeight], profile_.height);
  put<std::uint32_t>(&features_[fPixelFormat], profile_.format);
  put<std::uint32_t>(&features_[fWidthMax], profile_.width);
  put<std::uint32_t>(&features_[fHeightMax], profile_.height);
  putDouble(&features_[fExposureTime], 10000.0);
  putDouble(&features_[fGain], 0.0);
  putDouble(&features_[fFrameRate], profile_.rate);
  putDouble(&features_[fTemperature], profile_.temperature);
  put<std::uint32_t>(&features_[fChunkEnable], 1);  // every chunk is enabled, the selector shows the image
  if (profile_.microscope) buildModelRegisters();
  updatePayloadSize();

  const std::string xml = buildXml();
  xml_.assign(xml.begin(), xml.end());
  manifest_.assign(8 + 64, 0);
  put<std::uint64_t>(&manifest_[0], 1);
  std::uint8_t* e = &manifest_[8];
  put<std::uint16_t>(e + 0, 0);  // file version 1.0.0
  e[2] = 0;
  e[3] = 1;
  put<std::uint32_t>(e + 4, 0x01010000);  // file type 0 (XML), schema 1.1
  put<std::uint64_t>(e + 8, kXmlAddress);
  put<std::uint64_t>(e + 16, profile_.xmlSize != 0 ? profile_.xmlSize : xml_.size());
  SHA1(xml_.data(), xml_.size(), e + 24);
}

bool Camera::chunkMode() const { return get<std::uint32_t>(&features_[fChunkModeActive]) != 0; }

std::uint64_t Camera::imageSize() const {
  const std::uint64_t pixels = std::uint64_t{get<std::uint32_t>(&features_[fWidth])} * get<std::uint32_t>(&features_[fHeight]);
  return (pixels * bitsPerPixel(get<std::uint32_t>(&features_[fPixelFormat])) + 7) / 8;
}

// The bytes after the image in chunk mode: the image's own tag behind its
// padding to four bytes, then each enabled data chunk with its tag.
std::uint64_t Camera::chunkTailSize() const {
  std::uint64_t size = chunkEnabled_ & (1u << cImage) ? roundUp4(imageSize()) - imageSize() + kChunkTag : 0;
  for (std::uint32_t i = cTimestamp; i < cChunkCount; ++i)
    if (chunkEnabled_ & (1u << i)) size += kChunkData + kChunkTag;
  return size;
}

void Camera::updatePayloadSize() {
  const bool image = !chunkMode() || (chunkEnabled_ & (1u << cImage));
  const std::uint64_t size = (image ? imageSize() : 0) + (chunkMode() ? chunkTailSize() : 0);
  put<std::uint64_t>(&features_[fPayloadSize], size);
  put<std::uint64_t>(&sirm_[0x08], size);
  // A chunk-only block has the short leader, and the camera asks for no more.
  put<std::uint32_t>(&sirm_[0x10], image ? kLeaderSize : kChunkLeaderSize);
}

std::vector<std::uint8_t> Camera::deviceDescriptor() { return device_; }
std::vector<std::uint8_t> Camera::configurationDescriptor() { return config_; }

NTSTATUS Camera::selectConfiguration(std::uint8_t) {
  std::lock_guard lock(mutex_);
  if (!connected_) return STATUS_DEVICE_NOT_CONNECTED;
  held_ = true;
  return STATUS_SUCCESS;
}

bool Camera::connected() {
  std::lock_guard lock(mutex_);
  return connected_;
}

Completion Camera::control(const kmdf::bus::SetupPacket& s, std::uint8_t* data, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  char line[64];
  std::snprintf(line, sizeof line, "CTRL %02x %02x %04x %04x %x\n", s.requestType, s.request, s.value, s.index,
                s.length);
  appendToLog(log_, line);
  if (!connected_) return kGone;
  auto give = [&](const std::uint8_t* bytes, std::size_t n) {
    n = std::min<std::size_t>(n, s.length);
    if (n && data) std::memcpy(data, bytes, n);
    return Completion{STATUS_SUCCESS, 0, static_cast<std::uint32_t>(n)};
  };
  if (s.requestType == 0x80 && s.request == 6) {
    const std::uint8_t type = s.value >> 8, index = s.value & 0xFF;
    if (type == 1) return give(device_.data(), device_.size());
    if (type == 2 && index == 0) return give(config_.data(), config_.size());
    if (type == 3 && index == 0) {
      const std::uint8_t languages[4] = {4, 3, 0x09, 0x04};
      return give(languages, 4);
    }
    if (type == 3 && index < strings_.size()) {
      const std::u16string& text = strings_[index];
      std::vector<std::uint8_t> d(2 + 2 * std::min<std::size_t>(text.size(), 126));
      d[0] = static_cast<std::uint8_t>(d.size());
      d[1] = 3;
      for (std::size_t i = 0; 2 + 2 * i < d.size(); ++i) put<std::uint16_t>(&d[2 + 2 * i], text[i]);
      return give(d.data(), d.size());
    }
    return kStall;
  }
  if (s.requestType == 0x80 && s.request == 0) {
    const std::uint8_t status[2] = {0, 0};
    return give(status, 2);
  }
  if (s.requestType == 0x00 && s.request == 9) return Completion{};
  if (s.requestType == 0x02 && s.request == 1 && s.value == 0) {  // CLEAR_FEATURE(ENDPOINT_HALT)
    halted_.erase(static_cast<std::uint8_t>(s.index));
    return Completion{};
  }
  if (s.requestType == 0x02 && s.request == 3 && s.value == 0) {  // SET_FEATURE(ENDPOINT_HALT)
    halted_.insert(static_cast<std::uint8_t>(s.index));
    return Completion{};
  }
  return kStall;
}

void Camera::finish(Done& done) {
  for (auto& [t, c] : done) t->complete(c);
  done.clear();
}

void Camera::submit(const TransferPtr& t) {
  Done done;
  {
    std::lock_guard lock(mutex_);
    long long stall = 0;
    const std::uint8_t ep = t->endpoint();
    if (!connected_ || stop_) {
      done.emplace_back(t, kGone);
    } else if (halted_.count(ep)) {
      done.emplace_back(t, kStall);
    } else if (takeFault("usbd_status", &stall)) {
      done.emplace_back(t, Completion{STATUS_SUCCESS, static_cast<std::int32_t>(stall), 0});
    } else if (faults_.count("stall") && faults_["stall"].value == ep && takeFault("stall", &stall)) {
      halted_.insert(ep);
      done.emplace_back(t, kStall);
    } else if (ep == kControlOut) {
      command(t->data(), t->length());
      done.emplace_back(t, Completion{STATUS_SUCCESS, 0, t->length()});
      cv_.notify_all();
    } else if (ep == kControlIn) {
      controlIn_.push_back(t);
    } else if (ep == kEventIn && profile_.events) {
      eventIn_.push_back(t);
    } else if (ep == kStreamIn) {
      streamIn_.push_back(t);
    } else {
      done.emplace_back(t, kStall);
    }
    cv_.notify_all();
  }
  finish(done);
}

void Camera::cancel(const TransferPtr& t) {
  {
    std::lock_guard lock(mutex_);
    if (std::erase(controlIn_, t)) std::erase_if(acks_, [](const Ack& a) { return a.held; });
    for (auto* q : {&eventIn_, &streamIn_}) std::erase(*q, t);
    cv_.notify_all();
  }
  t->complete(kCancelled);
}

NTSTATUS Camera::resetPipe(std::uint8_t endpoint) {
  std::lock_guard lock(mutex_);
  char line[32];
  std::snprintf(line, sizeof line, "RESET %02x\n", endpoint);
  appendToLog(log_, line);
  halted_.erase(endpoint);
  return connected_ ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED;
}

NTSTATUS Camera::abortPipe(std::uint8_t endpoint) {
  Done done;
  {
    std::lock_guard lock(mutex_);
    char line[32];
    std::snprintf(line, sizeof line, "ABORT %02x\n", endpoint);
    appendToLog(log_, line);
    for (auto* q : {&controlIn_, &eventIn_, &streamIn_}) {
      std::erase_if(*q, [&](const TransferPtr& t) {
        if (t->endpoint() != endpoint) return false;
        done.emplace_back(t, kCancelled);
        return true;
      });
    }
  }
  finish(done);
  return STATUS_SUCCESS;
}

void Camera::disconnect() {
  Done done;
  {
    std::lock_guard lock(mutex_);
    connected_ = false;
    for (auto* q : {&controlIn_, &eventIn_, &streamIn_}) {
      for (auto& t : *q) done.emplace_back(t, kGone);
      q->clear();
    }
    cv_.notify_all();
  }
  finish(done);
}

void Camera::shutdown() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cv_.notify_all();
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  disconnect();
}

bool Camera::heldByDriver() {
  std::lock_guard lock(mutex_);
  return held_;
}
bool Camera::openHost() {
  std::lock_guard lock(mutex_);
  if (held_ || !connected_) return false;
  hostOpen_ = true;
  return true;
}
void Camera::closeHost() {
  std::lock_guard lock(mutex_);
  hostOpen_ = false;
}
bool Camera::hostOpen() {
  std::lock_guard lock(mutex_);
  return hostOpen_ && connected_;
}

void appendToLog(std::string& log, const std::string& text) {
  log += text;
  if (log.size() <= kLogLimit) return;
  // The newest half stays, from the start of a line.
  const std::size_t cut = log.find('\n', log.size() - kLogLimit / 2);
  log.erase(0, cut == std::string::npos ? log.size() : cut + 1);
}

std::string Camera::log() {
  std::lock_guard lock(mutex_);
  return log_;
}

void Camera::onReset(std::function<void(bool runtime)> restart) {
  std::lock_guard lock(mutex_);
  restart_ = std::move(restart);
}

bool Camera::takeFault(const char* name, long long* value) {
  auto it = faults_.find(name);
  if (it == faults_.end() || it->second.count <= 0) return false;
  if (value) *value = it->second.value;
  if (--it->second.count == 0) faults_.erase(it);
  return true;
}

bool Camera::fault(const std::string& what, int count) {
  static const std::set<std::string> plain = {"no_ack", "wrong_id", "wrong_length", "bad_leader", "short_leader",
                                              "long_leader", "bad_trailer", "short_trailer", "long_trailer",
                                              "restart_blocks", "short_segment", "empty_write_ack", "hold_ack",
                                              "leader_stall", "sleep_cut"};
  static const std::set<std::string> valued = {"late_ack", "pending_ack", "pending_silence", "pending_silence_at",
                                               "no_ack_at", "ack_status", "refuse_map",
                                               "fail_register", "trailer_status", "skip_blocks", "block_id", "stall",
                                               "ack_bytes", "ack_id", "usbd_status", "leader_status",
                                               "fail_nth_at"};
  if (count <= 0) return false;
  if (what == "disconnect") {  // the camera stops answering before the bus notices
    disconnect();
    return true;
  }
  // Several faults separated by commas are armed together, so that no block or
  // transaction can pass between them; one unknown fault arms none.
  std::vector<std::pair<std::string, Fault>> armed;
  for (std::size_t from = 0;;) {
    const std::size_t comma = what.find(',', from);
    const std::string one = what.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const std::size_t eq = one.find('=');
    const std::string name = one.substr(0, eq);
    std::string text = eq == std::string::npos ? std::string() : one.substr(eq + 1);
    // fail_nth_at=address/n: the address and which access of it, in one step.
    unsigned long long value = 0, nth = 1;
    if (name == "fail_nth_at") {
      const std::size_t slash = text.find('/');
      if (slash == std::string::npos || !parseNumber(text.substr(slash + 1), nth) || nth == 0 || nth > 1000)
        return false;
      text.resize(slash);
    }
    if (eq == std::string::npos ? !plain.count(name) : (!valued.count(name) || !parseNumber(text, value)))
      return false;
    // A name twice would keep only its last: the list is refused instead.
    for (const auto& earlier : armed)
      if (earlier.first == name) return false;
    armed.emplace_back(name, Fault{count, static_cast<long long>(value), static_cast<int>(nth - 1)});
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  std::lock_guard lock(mutex_);
  for (const auto& [name, armedFault] : armed) faults_[name] = armedFault;
  cv_.notify_all();
  return true;
}

void Camera::sleep() {
  std::lock_guard lock(mutex_);
  if (takeFault("sleep_cut")) cutBlock_ = true;
}

std::uint8_t* Camera::regionBytes(std::uint64_t a, std::size_t n, bool* writable) {
  struct Field {
    std::uint64_t address;
    std::uint32_t size;
  };
  static const Field kWritable[] = {{0x184, 64},
                                    {0x1E0, 8},
                                    {0x1E8, 8},
                                    {0x1F8, 4},
                                    {0x204, 4},
                                    {kSbrmAddress + 0x0C, 8},
                                    {kSirmAddress + 0x04, 4},
                                    {kSirmAddress + 0x18, 0x18},
                                    {kEirmAddress + 0x0, 4},
                                    {kEirmAddress + 0x8, 4},
                                    {kFeatureAddress + fWidth, 0x14},
                                    {kFeatureAddress + fAcquisitionMode, 0x30},
                                    {kFeatureAddress + fFrameRate, 8},
                                    {kFeatureAddress + fEventNotification, 0x10},
                                    {kUserDataAddress, kUserDataSize}};
  struct Region {
    std::uint64_t base;
    std::vector<std::uint8_t>* bytes;
  };
  const Region regions[] = {{0, &abrm_},         {kSbrmAddress, &sbrm_},         {kSirmAddress, &sirm_},
                            {kEirmAddress, &eirm_}, {kManifestAddress, &manifest_}, {kXmlAddress, &xml_},
                            {kFeatureAddress, &features_}, {kUserDataAddress, &userData_}, {kModelAddress, &model_}};
  for (const auto& r : regions) {
    if (a < r.base || a + n > r.base + r.bytes->size()) continue;
    if (r.bytes == &model_) {
      *writable = modelWritable(a, n);
      return r.bytes->data() + (a - r.base);
    }
    *writable = true;
    for (std::uint64_t b = a; b < a + n; ++b) {
      bool in = false;
      for (const auto& f : kWritable) in = in || (b >= f.address && b < f.address + f.size);
      *writable = *writable && in;
    }
    return r.bytes->data() + (a - r.base);
  }
  return nullptr;
}

std::uint32_t Camera::reg32(std::uint64_t address) const {
  bool w;
  return get<std::uint32_t>(const_cast<Camera*>(this)->regionBytes(address, 4, &w));
}
void Camera::setReg32(std::uint64_t address, std::uint32_t value) {
  bool w;
  put<std::uint32_t>(regionBytes(address, 4, &w), value);
}
double Camera::featureFloat(std::uint32_t offset) const {
  double v;
  std::memcpy(&v, &features_[offset], 8);
  return v;
}

std::uint16_t Camera::readMemory(std::uint64_t address, std::uint16_t count, std::vector<std::uint8_t>& out) {
  if (count > kMaxAck - 12) return kInvalidParameter;
  bool writable = false;
  if (address == 0x1F0 && count >= 8) put<std::uint64_t>(&abrm_[0x1F0], timestamp());
  const std::uint8_t* p = regionBytes(address, count, &writable);
  if (!p) return kInvalidAddress;
  out.assign(p, p + count);
  return 0;
}

std::uint16_t Camera::writeMemory(std::uint64_t address, const std::uint8_t* data, std::size_t size) {
  bool writable = false;
  std::uint8_t* p = regionBytes(address, size, &writable);
  if (!p) return kInvalidAddress;
  if (!writable) return kWriteProtect;
  const std::uint64_t locked = kFeatureAddress + fWidth;
  if (address < locked + 0x14 && address + size > locked && reg32(kFeatureAddress + fTLParamsLocked))
    return kAccessDenied;
  if (address >= locked && address + size <= locked + 0x14) {
    std::vector<std::uint8_t> copy(features_.begin(), features_.begin() + 0x14);
    std::memcpy(&copy[address - locked], data, size);
    const std::uint32_t w = get<std::uint32_t>(&copy[fWidth]), h = get<std::uint32_t>(&copy[fHeight]);
    const std::uint32_t x = get<std::uint32_t>(&copy[fOffsetX]), y = get<std::uint32_t>(&copy[fOffsetY]);
    if (!w || !h || std::uint64_t{w} + x > reg32(kFeatureAddress + fWidthMax) ||
        std::uint64_t{h} + y > reg32(kFeatureAddress + fHeightMax) ||
        !bitsPerPixel(get<std::uint32_t>(&copy[fPixelFormat])))
      return kInvalidParameter;
  }
  const std::uint64_t selector = kFeatureAddress + fChunkSelector;
  if (address < selector + 4 && address + size > selector) {
    std::uint8_t value[4];
    std::memcpy(value, &features_[fChunkSelector], 4);
    for (std::uint64_t b = std::max(address, selector); b < std::min(address + size, selector + 4); ++b)
      value[b - selector] = data[b - address];
    if (get<std::uint32_t>(value) >= cChunkCount) return kInvalidParameter;
  }
  if (profile_.microscope) {
    if (const std::uint16_t status = checkModelWrite(address, data, size)) return status;
  }
  std::memcpy(p, data, size);
  afterWrite(address, size);
  if (profile_.microscope) {
    logFeatureWrite(address, size);
    modelAfterWrite(address, size);
  }
  return 0;
}

void Camera::afterWrite(std::uint64_t a, std::size_t n) {
  auto hit = [&](std::uint64_t address) { return a <= address && address < a + n; };
  if (hit(kSirmAddress + 0x04)) {
    const bool on = reg32(kSirmAddress + 0x04) & 1;
    if (!on) phase_ = Phase::leader;  // streaming off: the block in flight is dropped
    if (on && !streaming_) nextBlockId_ = profile_.firstBlock;
    streaming_ = on;
  }
  if (hit(kEirmAddress + 0x8) && reg32(kEirmAddress + 0x8) == 1) {
    setReg32(kEirmAddress + 0x8, 0);
    queueEvent(0x4FFF, nullptr, 0, Clock::now());
  }
  if (hit(0x1F8)) put<std::uint64_t>(&abrm_[0x1F0], timestamp());
  const std::uint32_t selected = reg32(kFeatureAddress + fChunkSelector);
  if (hit(kFeatureAddress + fChunkEnable)) {
    if (reg32(kFeatureAddress + fChunkEnable))
      chunkEnabled_ |= 1u << selected;
    else
      chunkEnabled_ &= ~(1u << selected);
  }
  if (hit(kFeatureAddress + fChunkSelector)) setReg32(kFeatureAddress + fChunkEnable, (chunkEnabled_ >> selected) & 1);
  for (std::uint32_t f : {fWidth, fHeight, fPixelFormat, fChunkModeActive, fChunkSelector, fChunkEnable})
    if (hit(kFeatureAddress + f)) updatePayloadSize();
  if (hit(kFeatureAddress + fAcquisitionStart)) held_by_stop_ = false;
  if (hit(kFeatureAddress + fAcquisitionStop)) held_by_stop_ = true;
  if (hit(kFeatureAddress + fTriggerMode) && !reg32(kFeatureAddress + fTriggerMode)) exposures_.clear();
  if (hit(kFeatureAddress + fTriggerSoftware)) trigger(Clock::now());
}

// A software trigger starts an exposure of ExposureTime microseconds once the
// sensor is free; the block follows when the exposure has ended.
void Camera::trigger(Clock::time_point now) {
  if (!reg32(kFeatureAddress + fTriggerMode)) return;
  if (profile_.microscope && !softwareTriggerSource()) return;
  const auto length = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::micro>(std::max(0.0, featureFloat(fExposureTime))));
  const Clock::time_point start = exposures_.empty() ? now : std::max(now, exposures_.back().end);
  exposures_.push_back({start, start + length});
  cv_.notify_all();
}

void Camera::exposureEvents(Clock::time_point now, Clock::time_point& wake) {
  for (auto& e : exposures_) {
    if (e.announced) continue;
    if (e.end > now) {
      wake = std::min(wake, e.end);
      break;
    }
    e.announced = true;
    if (profile_.events && (reg32(kEirmAddress) & 1) && reg32(kFeatureAddress + fEventNotification))
      queueEvent(kExposureEndEventId, nullptr, 0, e.end);
  }
}

void Camera::command(const std::uint8_t* d, std::size_t n) {
  const std::uint16_t id = n >= 12 ? get<std::uint16_t>(d + 10) : 0;
  const std::uint16_t cmd = n >= 12 ? get<std::uint16_t>(d + 6) : 0;
  char line[96];
  std::uint16_t status = 0, ackId = static_cast<std::uint16_t>(cmd + 1);
  std::vector<std::uint8_t> scd;
  std::uint64_t address = n >= 20 ? get<std::uint64_t>(d + 12) : 0;
  std::uint32_t length = 0;
  if (n < 12 || get<std::uint32_t>(d) != kCommandPrefix || get<std::uint16_t>(d + 8) != n - 12) {
    std::snprintf(line, sizeof line, "BAD %zu\n", n);
    status = kInvalidHeader;
  } else if (cmd == kReadMem && n == 24) {
    length = get<std::uint16_t>(d + 22);
    std::snprintf(line, sizeof line, "READMEM %llx %x %x\n", static_cast<unsigned long long>(address), length, id);
  } else if (cmd == kWriteMem && n >= 20) {
    length = static_cast<std::uint32_t>(n - 20);
    std::snprintf(line, sizeof line, "WRITEMEM %llx %x %x\n", static_cast<unsigned long long>(address), length, id);
  } else {
    std::snprintf(line, sizeof line, "CMD %04x %zu\n", cmd, n);
    status = n >= 12 && get<std::uint32_t>(d) == kCommandPrefix ? kNotImplemented : kInvalidHeader;
  }
  appendToLog(log_, line);
  if (status == kInvalidHeader) ackId = static_cast<std::uint16_t>(cmd | 1);
  long long value = 0;
  // Whether this access covers the address a fault of that name names.
  const auto covers = [&](const char* fault) {
    if (!faults_.count(fault)) return false;
    const auto at = static_cast<std::uint64_t>(faults_[fault].value);
    return address <= at && at < address + std::max<std::uint32_t>(length, 1);
  };
  if (status == 0 && covers("fail_register") && takeFault("fail_register")) status = kInvalidAddress;
  if (status == 0 && covers("fail_nth_at")) {
    Fault& nth = faults_["fail_nth_at"];
    if (nth.pass > 0)
      --nth.pass;
    else if (takeFault("fail_nth_at"))
      status = kInvalidAddress;
  }
  const bool silentHere = status != kInvalidHeader && faults_.count("pending_silence_at") &&
                          static_cast<std::uint64_t>(faults_["pending_silence_at"].value) == address;
  if (status == 0 && cmd == kReadMem && length > 8 && faults_.count("refuse_map") &&
      static_cast<std::uint64_t>(faults_["refuse_map"].value) == address && takeFault("refuse_map"))
    status = kInvalidAddress;
  if (status == 0 && cmd == kReadMem) status = readMemory(address, static_cast<std::uint16_t>(length), scd);
  if (status == 0 && cmd == kWriteMem) {
    status = writeMemory(address, d + 20, length);
    if (status == 0) scd = {0, 0, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)};
  }
  if (takeFault("ack_status", &value)) status = static_cast<std::uint16_t>(value), scd.clear();
  if (status != 0 && cmd == kReadMem) scd.clear();
  if (status == 0 && takeFault("ack_bytes", &value)) {
    const auto n = static_cast<std::uint16_t>(value);
    if (cmd == kReadMem) scd.resize(std::min<std::size_t>(scd.size(), n));
    if (cmd == kWriteMem) scd = {0, 0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
  }
  if (status == 0 && cmd == kWriteMem && takeFault("empty_write_ack")) scd.clear();
  if (takeFault("ack_id", &value)) ackId = static_cast<std::uint16_t>(value);
  if (!(n >= 6 && (get<std::uint16_t>(d + 4) & 0x4000)) && status != kInvalidHeader) return;  // no ack asked
  if (takeFault("no_ack")) return;
  if (covers("no_ack_at") && takeFault("no_ack_at")) return;  // the same for one register
  auto now = Clock::now();
  auto build = [&](std::uint16_t st, std::uint16_t ack, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> a(12 + body.size());
    put<std::uint32_t>(&a[0], kCommandPrefix);
    put<std::uint16_t>(&a[4], st);
    put<std::uint16_t>(&a[6], ack);
    put<std::uint16_t>(&a[8], static_cast<std::uint16_t>(body.size()));
    put<std::uint16_t>(&a[10], id);
    std::copy(body.begin(), body.end(), a.begin() + 12);
    return a;
  };
  auto ack = build(status, ackId, scd);
  if (takeFault("wrong_id")) put<std::uint16_t>(&ack[10], static_cast<std::uint16_t>(id + 1));
  if (takeFault("wrong_length")) put<std::uint16_t>(&ack[8], static_cast<std::uint16_t>(scd.size() + 1));
  const auto pendingAck = [&](std::uint16_t ms) {
    const std::vector<std::uint8_t> scd = {0, 0, static_cast<std::uint8_t>(ms), static_cast<std::uint8_t>(ms >> 8)};
    acks_.push_back({now, build(0, kPendingAck, scd)});
  };
  if (takeFault("pending_silence", &value)) {  // asks for more time, then says nothing more
    pendingAck(static_cast<std::uint16_t>(value));
    return;
  }
  if (silentHere && takeFault("pending_silence_at")) {  // the same for one register, the longest time asked
    pendingAck(0xFFFF);
    return;
  }
  if (takeFault("pending_ack", &value)) {
    const std::uint16_t ms = static_cast<std::uint16_t>(value);
    pendingAck(ms);
    now += std::chrono::milliseconds(ms / 2);
  }
  if (takeFault("late_ack", &value)) now += std::chrono::milliseconds(value);
  if (takeFault("hold_ack")) {
    acks_.push_back({Clock::time_point::max(), std::move(ack), true});
    return;
  }
  acks_.push_back({now, std::move(ack)});
}

void Camera::queueEvent(std::uint16_t id, const void* data, std::size_t size, Clock::time_point at) {
  std::vector<std::uint8_t> e(24 + size);
  put<std::uint32_t>(&e[0], kEventPrefix);
  put<std::uint16_t>(&e[6], kEventCmd);
  put<std::uint16_t>(&e[8], static_cast<std::uint16_t>(12 + size));
  put<std::uint16_t>(&e[10], ++eventRequestId_);
  put<std::uint16_t>(&e[14], id);
  put<std::uint64_t>(&e[16], stamp(at));
  if (size) std::memcpy(&e[24], data, size);
  events_.push_back(std::move(e));
  cv_.notify_all();
}

bool Camera::event(std::uint16_t id, const void* data, std::size_t size) {
  std::lock_guard lock(mutex_);
  if (!profile_.events || !connected_ || !(reg32(kEirmAddress) & 1) || 24 + size > kMaxEvent) return false;
  queueEvent(id, data, size, Clock::now());
  return true;
}

std::uint64_t Camera::stamp(Clock::time_point at) const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(at - born_).count());
}
std::uint64_t Camera::timestamp() const { return stamp(Clock::now()); }

bool Camera::streamReady() const {
  if (!(reg32(kSirmAddress + 0x04) & 1)) return false;
  if (phase_ != Phase::leader) return true;
  return !held_by_stop_ && (!reg32(kFeatureAddress + fTriggerMode) || !exposures_.empty());
}

Camera::Clock::time_point Camera::streamDue() const {
  if (phase_ != Phase::leader) return linkFree_;
  const auto due = std::max(linkFree_, nextBlock_);
  return reg32(kFeatureAddress + fTriggerMode) ? std::max(due, exposures_.front().end) : due;
}

void Camera::planPieces() {
  pieces_.clear();
  const std::uint32_t size = reg32(kSirmAddress + 0x1C), count = reg32(kSirmAddress + 0x20);
  const std::uint32_t final1 = reg32(kSirmAddress + 0x24), final2 = reg32(kSirmAddress + 0x28);
  if (size) pieces_.assign(count, Piece{size, false});
  if (final1) pieces_.push_back({final1, false});
  if (final2) pieces_.push_back({final2, true});
  piece_ = 0;
}

// The chunk tail of this block, stamped with its timestamp and current settings.
void Camera::buildChunkTail(std::uint64_t at) {
  chunkTail_.clear();
  if (!chunkMode()) return;
  chunkTail_.reserve(chunkTailSize());
  auto tag = [&](std::uint32_t id, std::uint64_t length) {
    std::uint8_t t[kChunkTag];
    put<std::uint32_t>(t, id);
    put<std::uint32_t>(t + 4, static_cast<std::uint32_t>(length));
    chunkTail_.insert(chunkTail_.end(), t, t + kChunkTag);
  };
  if (imageBytes_) {
    chunkTail_.resize(roundUp4(imageBytes_) - imageBytes_, 0);
    tag(kChunkIds[cImage], roundUp4(imageBytes_));
  }
  for (std::uint32_t i = cTimestamp; i < cChunkCount; ++i) {
    if (!(chunkEnabled_ & (1u << i))) continue;
    std::uint8_t d[kChunkData];
    if (i == cTimestamp) put<std::uint64_t>(d, at);
    if (i == cExposureTime) putDouble(d, featureFloat(fExposureTime));
    if (i == cGain) putDouble(d, currentGain());
    chunkTail_.insert(chunkTail_.end(), d, d + kChunkData);
    tag(kChunkIds[i], kChunkData);
  }
}

void Camera::copyPayload(std::uint8_t* out, std::uint64_t offset, std::uint32_t size) const {
  if (offset < imageBytes_) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, imageBytes_ - offset));
    std::memcpy(out, pattern_.data() + offset + blockId_ % 251, n);
    if (offset < 8) {
      std::uint8_t id[8];
      put<std::uint64_t>(id, blockId_);
      std::memcpy(out, id + offset, std::min<std::uint64_t>(8 - offset, n));
    }
    out += n, offset += n, size -= n;
  }
  if (size) std::memcpy(out, chunkTail_.data() + (offset - imageBytes_), size);
}

std::uint32_t Camera::leader(std::uint8_t* out, std::uint32_t room, Clock::time_point exposed) {
  long long skip = 0;
  if (takeFault("skip_blocks", &skip)) nextBlockId_ += static_cast<std::uint64_t>(skip);
  if (takeFault("restart_blocks")) nextBlockId_ = 0;
  long long id = 0;
  if (takeFault("block_id", &id)) nextBlockId_ = static_cast<std::uint64_t>(id);
  blockId_ = nextBlockId_++;
  payloadSize_ = get<std::uint64_t>(&sirm_[0x08]);
  const bool image = !chunkMode() || (chunkEnabled_ & (1u << cImage));
  payloadType_ = !chunkMode() ? 0x0001 : image ? 0x4001 : 0x4000;
  imageBytes_ = image ? imageSize() : 0;
  if (pattern_.size() != imageBytes_ + 251) {
    pattern_.resize(imageBytes_ + 251);
    for (std::size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<std::uint8_t>(i % 251);
  }
  const std::uint64_t at = stamp(exposed);
  buildChunkTail(at);
  // A setting changed while the block is on its way shows from the next block on.
  blockHeight_ = get<std::uint32_t>(&features_[fHeight]);
  blockLayout_ = chunkEnabled_ + 1;  // changes whenever the set of chunks does
  std::uint8_t l[64] = {};
  std::uint32_t size = image ? kLeaderSize : kChunkLeaderSize;
  put<std::uint32_t>(l, kLeaderPrefix);
  put<std::uint16_t>(l + 6, static_cast<std::uint16_t>(size));
  put<std::uint64_t>(l + 8, blockId_);
  put<std::uint16_t>(l + 18, payloadType_);
  put<std::uint64_t>(l + 20, at);
  if (image) {
    put<std::uint32_t>(l + 28, get<std::uint32_t>(&features_[fPixelFormat]));
    put<std::uint32_t>(l + 32, get<std::uint32_t>(&features_[fWidth]));
    put<std::uint32_t>(l + 36, get<std::uint32_t>(&features_[fHeight]));
    put<std::uint32_t>(l + 40, get<std::uint32_t>(&features_[fOffsetX]));
    put<std::uint32_t>(l + 44, get<std::uint32_t>(&features_[fOffsetY]));
  }
  if (takeFault("bad_leader")) put<std::uint16_t>(l + 4, 1);
  if (takeFault("short_leader")) size = 16;
  if (takeFault("long_leader")) size = 60, put<std::uint16_t>(l + 6, 60);
  size = std::min(size, room);
  std::memcpy(out, l, size);
  offset_ = validBytes_ = 0;
  planPieces();
  phase_ = payloadSize_ ? Phase::payload : Phase::trailer;
  return size;
}

std::uint32_t Camera::payload(std::uint8_t* out, std::uint32_t room) {
  // Unprogrammed transfers take the host's transfer size.
  const Piece piece = piece_ < pieces_.size() ? pieces_[piece_] : Piece{room, false};
  const std::uint64_t left = payloadSize_ - offset_;
  std::uint32_t data = static_cast<std::uint32_t>(std::min<std::uint64_t>({piece.size, left, room}));
  std::uint32_t wire = piece.padded ? std::min(piece.size, room) : data;
  const std::uint32_t whole = data;
  if (takeFault("short_segment")) data = data / 2, wire = data;  // the rest of the segment is lost
  copyPayload(out, offset_, data);
  if (wire > data) std::memset(out + data, 0, wire - data);
  validBytes_ += data;
  offset_ += piece_ < pieces_.size() ? std::min<std::uint64_t>(piece.size, left) : whole;
  ++piece_;
  if (offset_ >= payloadSize_ || (piece_ >= pieces_.size() && !pieces_.empty())) phase_ = Phase::trailer;
  return wire;
}

std::uint32_t Camera::trailer(std::uint8_t* out, std::uint32_t room) {
  std::uint8_t t[64] = {};
  std::uint32_t size = kTrailerSize;
  long long status = 0;
  takeFault("trailer_status", &status);
  put<std::uint32_t>(t, kTrailerPrefix);
  put<std::uint16_t>(t + 6, kTrailerSize);
  put<std::uint64_t>(t + 8, blockId_);
  put<std::uint16_t>(t + 16, static_cast<std::uint16_t>(status));
  put<std::uint64_t>(t + 20, validBytes_);
  // The sim pads every trailer to the 36 bytes it asks the host to take.
  if (payloadType_ == 0x4000) {
    put<std::uint32_t>(t + 28, blockLayout_);
  } else {
    put<std::uint32_t>(t + 28, blockHeight_);
    if (payloadType_ == 0x4001) put<std::uint32_t>(t + 32, blockLayout_);
  }
  if (takeFault("bad_trailer")) put<std::uint16_t>(t + 4, 1);
  if (takeFault("short_trailer")) size = 24;
  if (takeFault("long_trailer")) size = 40, put<std::uint16_t>(t + 6, 40);
  size = std::min(size, room);
  std::memcpy(out, t, size);
  phase_ = Phase::leader;
  return size;
}

Completion Camera::streamPacket(const TransferPtr& t, Clock::time_point now) {
  std::uint32_t n = 0;
  switch (phase_) {
    case Phase::leader: {
      Clock::time_point exposed = now;
      if (reg32(kFeatureAddress + fTriggerMode) && !exposures_.empty()) {
        exposed = exposures_.front().start;
        exposures_.pop_front();
      }
      n = leader(t->data(), t->length(), exposed);
      // The leader is lost on the wire; the block goes on without it.
      long long usbd = 0;
      if (takeFault("leader_stall")) {
        halted_.insert(kStreamIn);
        return kStall;
      }
      if (takeFault("leader_status", &usbd)) return Completion{STATUS_SUCCESS, static_cast<std::int32_t>(usbd), 0};
      const double rate = featureFloat(fFrameRate);
      if (rate > 0) {
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        nextBlock_ = nextBlock_ + period < now ? now + period : nextBlock_ + period;
      }
      break;
    }
    case Phase::payload:
      if (cutBlock_) {
        cutBlock_ = false;
        n = trailer(t->data(), t->length());  // the rest of the block never comes
        break;
      }
      n = payload(t->data(), t->length());
      break;
    case Phase::trailer: n = trailer(t->data(), t->length()); break;
  }
  if (const double link = linkMegabytes(); link > 0) {
    const auto wire = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(n / (link * 1e6)));
    // A host that wakes a little late is caught up with, so wake-up latency
    // does not lower the rate; a host that left the link idle gets no credit.
    linkFree_ = (now - linkFree_ > std::chrono::milliseconds(20) ? now : linkFree_) + wire;
  }
  return Completion{STATUS_SUCCESS, 0, n};
}

void Camera::run() {
  std::unique_lock lock(mutex_);
  Done done;
  while (!stop_) {
    // A reset takes the camera away once its acknowledge is out.
    if (resetPending_ && acks_.empty()) {
      resetPending_ = false;
      auto restart = std::move(restart_);
      restart_ = nullptr;
      const bool runtime = resetRuntime_;
      if (restart) {
        lock.unlock();
        restart(runtime);
        lock.lock();
        continue;
      }
    }
    const auto now = Clock::now();
    auto wake = now + std::chrono::seconds(1);
    while (connected_ && !acks_.empty() && !controlIn_.empty() && acks_.front().due <= now) {
      auto t = controlIn_.front();
      controlIn_.pop_front();
      const auto& a = acks_.front().bytes;
      const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(a.size()), t->length());
      std::memcpy(t->data(), a.data(), n);
      acks_.pop_front();
      done.emplace_back(t, Completion{STATUS_SUCCESS, 0, n});
    }
    if (!acks_.empty()) wake = std::min(wake, acks_.front().due);
    exposureEvents(now, wake);
    while (connected_ && !events_.empty() && !eventIn_.empty()) {
      auto t = eventIn_.front();
      eventIn_.pop_front();
      const auto& e = events_.front();
      const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(e.size()), t->length());
      std::memcpy(t->data(), e.data(), n);
      events_.pop_front();
      done.emplace_back(t, Completion{STATUS_SUCCESS, 0, n});
    }
    // A halted endpoint serves nothing until the host clears it.
    if (connected_ && !streamIn_.empty() && !halted_.count(kStreamIn) && streamReady()) {
      const auto due = streamDue();
      if (due <= now) {
        auto t = streamIn_.front();
        streamIn_.pop_front();
        done.emplace_back(t, streamPacket(t, now));
      } else {
        wake = std::min(wake, due);
      }
    }
    if (!done.empty()) {
      lock.unlock();
      finish(done);
      lock.lock();
      continue;
    }
    cv_.wait_until(lock, wake);
  }
}

}  // namespace u3vsim
