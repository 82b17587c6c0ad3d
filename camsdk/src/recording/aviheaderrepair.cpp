#include "recording/aviheaderrepair.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "entry/sdkframe.h"
#include "platform/regular_file.h"

namespace {

constexpr uint32_t kFormat8Bit = 1064;
constexpr uint32_t kFormat24Bit = 40;

// Little-endian 32-bit values at absolute offsets; any failure ends the repair.
class AviFile {
 public:
  AviFile(const char* path, const AviFileId* only) : f_(nullptr, &std::fclose) {
    // With `only`, the name must hold that very file itself, not a link to
    // anything, before it is opened; and the file opened must be it.
    struct stat st {};
    if (only != nullptr && !(::lstat(path, &st) == 0 && S_ISREG(st.st_mode) && Is(st, *only))) return;
    f_.reset(platform::openRegularFileForWriting(path, platform::FileWrite::Update));
    if (f_ && only != nullptr && !(::fstat(::fileno(f_.get()), &st) == 0 && Is(st, *only))) f_.reset();
  }
  bool ok() const { return f_ != nullptr; }
  bool read(uint64_t at, void* out, size_t n) {
    return std::fseek(f_.get(), static_cast<long>(at), SEEK_SET) == 0 && std::fread(out, 1, n, f_.get()) == n;
  }
  bool write(uint64_t at, const void* data, size_t n) {
    return std::fseek(f_.get(), static_cast<long>(at), SEEK_SET) == 0 && std::fwrite(data, 1, n, f_.get()) == n;
  }
  bool get(uint64_t at, uint32_t& value) {
    uint8_t b[4];
    if (!read(at, b, 4)) return false;
    value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return true;
  }
  bool put(uint64_t at, uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return write(at, b, 4);
  }
  bool putTag(uint64_t at, const char* fourcc) { return write(at, fourcc, 4); }

 private:
  static bool Is(const struct stat& st, const AviFileId& id) {
    return uint64_t(st.st_dev) == id.device && uint64_t(st.st_ino) == id.serial;
  }

  std::unique_ptr<FILE, int (*)(FILE*)> f_;
};

// Puts the movie data list header at 2036 so that its data begins at 2048.
bool Realign24(AviFile& f) {
  uint32_t h, behind, m, x;
  if (!f.get(16, h) || !f.get(uint64_t{h} + 24, behind) || behind != 0) return false;
  SENCOR_COVER();
  const uint32_t j = 2008 - h;
  if (!f.put(uint64_t{h} + 24, j) || !f.get(uint64_t{h} + 32, m)) return true;
  const uint8_t zeros[12] = {};
  if (!f.write(uint64_t{h} + 28, zeros, sizeof zeros)) return true;
  if (!f.putTag(2036, "LIST") || !f.put(2040, m - j) || !f.putTag(2044, "movi")) return true;
  if (!f.get(uint64_t{h} + m + 40, x)) return true;
  for (uint32_t k = 0; k < x / 16; ++k) {
    const uint64_t at = uint64_t{h} + m + 52 + 16 * uint64_t{k};
    uint32_t offset;
    if (!f.get(at, offset) || !f.put(at, offset - j)) return true;
  }
  return true;
}

// Rebuilds the header, the format with its grey palette and the index of an
// 8-bit file whose header was left incomplete.
bool Rebuild8(AviFile& f) {
  uint8_t mainHeader[56];
  uint32_t riff;
  if (!f.read(32, mainHeader, sizeof mainHeader) || !f.get(4, riff) || riff != 164) return false;
  SENCOR_COVER();
  auto field = [&](size_t fileOffset) {
    uint32_t v;
    std::memcpy(&v, mainHeader + (fileOffset - 32), 4);
    return v;
  };
  const uint32_t t = field(48), s = field(60), w = field(64), height = field(68);

  uint64_t at = 4096;
  uint32_t n = 0;
  for (uint32_t i = 0; i < t; ++i) {
    char id[4];
    uint32_t size;
    if (!f.read(at, id, 4) || !f.get(at + 4, size)) return true;
    if (std::memcmp(id, "00db", 4) == 0) ++n;
    at += uint64_t{size} + 8;
  }
  const uint64_t end = at;
  if (!f.put(4, n * s + 24 * t + 4096) || !f.put(16, 1216) || !f.put(92, 1140)) return true;

  uint8_t format[kFormat8Bit] = {};
  const uint32_t bih[10] = {40, w, height, 0, 0, s, 0, 0, 0, 0};
  std::memcpy(format, bih, sizeof bih);
  const uint16_t planes = 1, bits = 8;
  std::memcpy(format + 12, &planes, 2);
  std::memcpy(format + 14, &bits, 2);
  for (int i = 0; i < 256; ++i) format[40 + 4 * i] = format[41 + 4 * i] = format[42 + 4 * i] = static_cast<uint8_t>(i);
  if (!f.write(172, format, sizeof format)) return true;
  if (!f.putTag(1236, "JUNK") || !f.put(1240, 2840)) return true;
  if (!f.putTag(4084, "LIST") || !f.put(4088, 8 * t + 4 + n * s) || !f.putTag(4092, "movi")) return true;
  if (!f.putTag(end, "idx1") || !f.put(end + 4, 16 * t)) return true;

  uint64_t entry = uint64_t{n} * s + 8 * uint64_t{t} + 4104;
  uint64_t chunk = 4096;
  uint32_t offset = 4;
  for (uint32_t i = 0; i < t; ++i, entry += 16) {
    char id[4];
    uint32_t size;
    if (!f.read(chunk, id, 4) || !f.get(chunk + 4, size)) return true;
    if (std::memcmp(id, "00db", 4) != 0 && std::memcmp(id, "00dc", 4) != 0) return true;
    if (!f.putTag(entry, id) || !f.put(entry + 4, 0x10) || !f.put(entry + 8, offset) || !f.put(entry + 12, size))
      return true;
    offset += size + 8;
    chunk += uint64_t{size} + 8;
  }
  return true;
}

}  // namespace

bool RepairAviHeader(const char* path, const AviFileId* only) {
  if (path == nullptr || *path == 0) return false;
  AviFile f(path, only);
  uint32_t format;
  if (!f.ok() || !f.get(168, format)) return false;
  if (format == kFormat8Bit) return Rebuild8(f);
  if (format == kFormat24Bit) return Realign24(f);
  return false;
}
