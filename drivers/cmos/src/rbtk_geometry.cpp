#include "rbtk_geometry.h"

namespace cmos {

namespace {
int floorTo(int value, int multiple) { return value / multiple * multiple; }
}  // namespace

BinningArea GetBinningArea(std::uint32_t sensorId, int w, int h, int b, bool hwClipping, int timingPass) {
  BinningArea a;
  if (b < 1) return a;
  if (sensorId == 45 || sensorId == 553) {
    a.y = b == 1 ? 2 : 0;
    if (b == 3) {
      a.width = 680;
      a.height = 512;
    } else {
      a.width = w / b - (b == 4 ? 4 : 0);
      a.height = (h - 2 * a.y) / b;
    }
  } else if (hwClipping) {
    a.width = a.height = floorTo(floorTo(h, 16) / b, 4);
    a.x = floorTo((w / b - a.width) / 2, 2);
    a.y = floorTo((h / b - a.height) / 2, 2);
  } else if (timingPass == 10000) {
    a.x = floorTo((w - 1920) / (2 * b), 4);
    a.y = floorTo((h - 1080) / (2 * b), 2);
    a.width = floorTo(1920 / b, 4);
    a.height = floorTo(1080 / b, 2);
  } else {
    a.width = floorTo(w / b, 4);
    a.height = floorTo(h / b, 2);
  }
  return a;
}

}  // namespace cmos

#include <cstring>

namespace cmos {

std::vector<HotPixel> BinHotPixels(const std::vector<HotPixel>& pixels, int binning) {
  std::vector<HotPixel> out;
  if (binning < 1) return out;
  for (const HotPixel& p : pixels)
    out.push_back({static_cast<std::uint16_t>(((p.x / binning) & ~1) | (p.x & 1)),
                   static_cast<std::uint16_t>(((p.y / binning) & ~1) | (p.y & 1))});
  return out;
}

namespace {

template <class Sample>
void repair(std::uint8_t* data, int width, int height, int pitch, const std::vector<HotPixel>& pixels) {
  const auto at = [&](int x, int y) -> Sample {
    Sample v;
    std::memcpy(&v, data + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * sizeof(Sample),
                sizeof v);
    return v;
  };
  for (const HotPixel& p : pixels) {
    const int x = p.x, y = p.y;
    if (!(x > 1 && x < width - 2 && y > 1 && y < height - 2)) continue;
    const unsigned sum = (x & 1) == (y & 1)
                             ? unsigned{at(x, y - 2)} + at(x, y + 2) + at(x - 2, y) + at(x + 2, y)
                             : unsigned{at(x - 1, y - 1)} + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
    const Sample value = static_cast<Sample>(sum / 4);
    std::memcpy(data + static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * sizeof(Sample), &value,
                sizeof value);
  }
}

std::string boundedText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

void RepairHotPixels(std::uint8_t* data, int width, int height, int pitch, int bytesPerSample,
                     const std::vector<HotPixel>& pixels) {
  if (data == nullptr || pitch < width * bytesPerSample) return;
  if (bytesPerSample == 2) repair<std::uint16_t>(data, width, height, pitch, pixels);
  else if (bytesPerSample == 1) repair<std::uint8_t>(data, width, height, pitch, pixels);
}

std::filesystem::path CalibrationFilePath(const std::filesystem::path& configDirectory,
                                          const quvi::CameraListEntry& entry) {
  const std::string name =
      boundedText(entry.model, sizeof entry.model) + "_" + boundedText(entry.serial, sizeof entry.serial) + "_3.dat";
  return std::filesystem::path(configDirectory.native() + name);
}

}  // namespace cmos
