// The manifest table and the description-file URLs built from it.
#include <limits>

#include "bootstrap.h"
#include "bytes.h"
#include "device.h"

namespace u3v {
namespace {

inline constexpr std::uint32_t kTagManifest = kernel::tag("U3mf");
inline constexpr std::size_t kUrlBuffer = 1024;
// Far more description files than a camera holds: each entry is kept with a URL
// and a file name built for it, so the camera's count is bounded before any is.
inline constexpr std::uint64_t kMaxManifestEntries = 65536;

void freeList(UrlText*& list, std::uint64_t count) {
  if (!list) return;
  for (std::uint64_t i = 0; i < count; ++i) kernel::poolFree(list[i].text);
  kernel::poolFree(list);
  list = nullptr;
}

std::uint64_t entryCount(const Bootstrap& b) { return b.manifest ? getLe<std::uint64_t>(b.manifest) : 0; }

// A string descriptor as text for the URL; one that was never read is empty.
const char16_t* textOf(const U3vDevice* d, StringIndex i) {
  const char16_t* t = d->strings[i].buffer;
  return t ? t : u"";
}

NTSTATUS keep(UrlText& out, const char* text) {
  const std::uint32_t n = kernel::narrowLength(text);
  if (n == kernel::kTooLong) return STATUS_UNSUCCESSFUL;
  out.text = static_cast<char*>(kernel::poolAllocate(n + 1, kTagManifest));
  if (!out.text) return STATUS_NO_MEMORY;
  kernel::copy(out.text, text, n);
  out.length = n;
  return STATUS_SUCCESS;
}

bool haveUrls(const Bootstrap& b) { return b.urls && b.fileNames && entryCount(b) != 0; }

// Stores a value of the size needed when the caller's buffer takes it.
NTSTATUS answer(std::uint32_t bufferSize, std::uint32_t* sizeNeeded, std::uint8_t* data, const void* value,
                std::uint32_t size) {
  *sizeNeeded = size;
  if (bufferSize == 0) return STATUS_SUCCESS;
  if (bufferSize < size) {
    *sizeNeeded = 0;
    return STATUS_BUFFER_OVERFLOW;
  }
  kernel::zero(data, bufferSize);
  kernel::copy(data, value, size);
  return STATUS_SUCCESS;
}

}  // namespace

void FreeManifest(Bootstrap* b) {
  const std::uint64_t count = entryCount(*b);
  freeList(b->urls, count);
  freeList(b->fileNames, count);
  kernel::poolFree(b->manifest);
  b->manifest = nullptr;
  b->manifestLength = 0;
}

NTSTATUS BuildManifestUrl(const U3vDevice* d, const std::uint8_t* entry, char* url, char* fileName) {
  const std::uint32_t word = getLe<std::uint32_t>(entry + 4);
  if (word & 0xF800) return STATUS_UNSUCCESSFUL;  // a file type beyond ZIP
  const char* extension = (word >> 10) & 0x3F ? "zip" : "xml";
  const char16_t* vendor = textOf(d, kVendorName);
  const char16_t* model = textOf(d, kModelName);
  const char16_t* version = textOf(d, kDeviceVersion);
  NTSTATUS status = kernel::format(url, kUrlBuffer, "local:///%S_%S_%S.%s;%I64X;%I64X?SchemaVersion=%u.%u.0", vendor,
                                   model, version, extension,
                                   static_cast<unsigned long long>(getLe<std::uint64_t>(entry + 8)),
                                   static_cast<unsigned long long>(getLe<std::uint64_t>(entry + 16)),
                                   static_cast<unsigned>(entry[7]), static_cast<unsigned>(entry[6]));
  if (status != STATUS_SUCCESS || kernel::narrowLength(url) == kernel::kTooLong) return STATUS_UNSUCCESSFUL;
  status = kernel::format(fileName, kUrlBuffer, "%S_%S_%S.%s", vendor, model, version, extension);
  if (status != STATUS_SUCCESS || kernel::narrowLength(fileName) == kernel::kTooLong) return STATUS_UNSUCCESSFUL;
  return STATUS_SUCCESS;
}

NTSTATUS ReadManifest(U3vDevice* d) {
  Bootstrap& b = d->bootstrap;
  FreeManifest(&b);
  const std::uint64_t address = getLe<std::uint64_t>(b.abrm + 0x1D0);
  std::uint8_t countBytes[8] = {};
  std::uint32_t done = 0;
  NTSTATUS status = ReadMemory(&d->control, address, countBytes, 8, &done);
  if (!NT_SUCCESS(status)) return status;
  const std::uint64_t count = getLe<std::uint64_t>(countBytes);
  // Refused before anything is allocated; the table's length then fits its 32 bits.
  static_assert(8 + 64 * kMaxManifestEntries <= std::numeric_limits<std::uint32_t>::max());
  if (count == 0 || count > kMaxManifestEntries) return STATUS_UNSUCCESSFUL;
  const auto length = static_cast<std::uint32_t>(8 + 64 * count);
  auto* table = static_cast<std::uint8_t*>(kernel::poolAllocate(length, kTagManifest));
  if (!table) return STATUS_NO_MEMORY;
  status = ReadMemory(&d->control, address, table, length, &done);
  if (NT_SUCCESS(status) && done != length) status = STATUS_UNSUCCESSFUL;
  if (!NT_SUCCESS(status)) {
    kernel::poolFree(table);
    return status;
  }
  putLe<std::uint64_t>(table, count);  // the count the lists are built for
  b.manifest = table;
  b.manifestLength = length;
  b.urls = static_cast<UrlText*>(kernel::poolAllocate(sizeof(UrlText) * count, kTagManifest));
  b.fileNames = static_cast<UrlText*>(kernel::poolAllocate(sizeof(UrlText) * count, kTagManifest));
  if (!b.urls || !b.fileNames) {
    FreeManifest(&b);
    return STATUS_NO_MEMORY;
  }
  char url[kUrlBuffer], fileName[kUrlBuffer];
  for (std::uint64_t i = 0; i < count; ++i) {
    status = BuildManifestUrl(d, table + 8 + 64 * i, url, fileName);
    if (NT_SUCCESS(status)) status = keep(b.urls[i], url);
    if (NT_SUCCESS(status)) status = keep(b.fileNames[i], fileName);
    if (!NT_SUCCESS(status)) {
      FreeManifest(&b);
      return STATUS_UNSUCCESSFUL;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS PortUrlCount(const U3vDevice* d, std::uint32_t* count) {
  if (!d->bootstrap.manifest) return STATUS_UNSUCCESSFUL;
  *count = static_cast<std::uint32_t>(entryCount(d->bootstrap));
  return STATUS_SUCCESS;
}

NTSTATUS PortUrls(const U3vDevice* d, std::uint32_t bufferSize, std::uint32_t* sizeNeeded, char* text) {
  const Bootstrap& b = d->bootstrap;
  if (!haveUrls(b)) return STATUS_INSUFFICIENT_RESOURCES;
  const std::uint64_t count = entryCount(b);
  std::uint64_t needed = 1;
  for (std::uint64_t i = 0; i < count; ++i) needed += b.urls[i].length + 1;
  *sizeNeeded = static_cast<std::uint32_t>(needed);
  if (bufferSize == 0) return STATUS_SUCCESS;
  if (bufferSize < needed) {
    *sizeNeeded = 0;
    return STATUS_BUFFER_OVERFLOW;
  }
  kernel::zero(text, bufferSize);
  for (std::uint64_t i = 0; i < count; ++i) {
    kernel::copy(text, b.urls[i].text, b.urls[i].length);
    text += b.urls[i].length + 1;
  }
  return STATUS_SUCCESS;
}

NTSTATUS PortUrlInfo(const U3vDevice* d, std::uint32_t index, std::uint32_t command, std::uint32_t* dataType,
                     std::uint32_t bufferSize, std::uint32_t* sizeNeeded, std::uint8_t* data) {
  const Bootstrap& b = d->bootstrap;
  if (!haveUrls(b) || index >= entryCount(b)) return STATUS_INSUFFICIENT_RESOURCES;
  const std::uint8_t* e = b.manifest + 8 + 64 * std::uint64_t{index};
  enum : std::uint32_t { kString = 1, kInt32 = 5, kUint64 = 8, kBuffer = 13 };
  std::int32_t number = 0;
  switch (command) {
    case 0:
      *dataType = kString;
      return answer(bufferSize, sizeNeeded, data, b.urls[index].text, b.urls[index].length + 1);
    case 1: number = e[7]; break;
    case 2: number = e[6]; break;
    case 3: number = e[3]; break;
    case 4: number = e[2]; break;
    case 5: number = getLe<std::uint16_t>(e); break;
    case 6:
      *dataType = kBuffer;
      return answer(bufferSize, sizeNeeded, data, e + 24, 20);
    case 7:
    case 8:
      *dataType = kUint64;
      return answer(bufferSize, sizeNeeded, data, e + (command == 7 ? 8 : 16), 8);
    case 9: number = 0; break;  // local
    case 10:
      *dataType = kString;
      return answer(bufferSize, sizeNeeded, data, b.fileNames[index].text, b.fileNames[index].length + 1);
    default:
      return STATUS_INVALID_PARAMETER;
  }
  *dataType = kInt32;
  std::uint8_t bytes[4];
  putLe<std::int32_t>(bytes, number);
  return answer(bufferSize, sizeNeeded, data, bytes, 4);
}

}  // namespace u3v
