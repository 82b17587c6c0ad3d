#pragma once
// The camera's bootstrap register maps (ABRM, SBRM, SIRM, EIRM) mirrored in
// the device context, the manifest with its URL and file-name lists, and the
// register operations the stream and event channels use.

#include <cstdint>

#include "kernel/support.h"

namespace u3v {

struct U3vDevice;

inline constexpr std::uint32_t kAbrmSize = 528, kSbrmSize = 68, kSirmSize = 48, kEirmSize = 12;

// A narrow text of the URL and file-name lists.
struct UrlText {
  std::uint32_t length = 0;  // characters before the terminator
  char* text = nullptr;
};

struct Bootstrap {
  std::uint8_t abrm[kAbrmSize] = {};
  std::uint8_t sbrm[kSbrmSize] = {};
  std::uint8_t sirm[kSirmSize] = {};
  std::uint8_t eirm[kEirmSize] = {};
  std::uint8_t* manifest = nullptr;  // entry count, then 64-byte entries
  std::uint32_t manifestLength = 0;
  UrlText* urls = nullptr;
  UrlText* fileNames = nullptr;
};

enum RegisterKind : std::uint8_t { kValue32, kValue64, kText, kTableEnd };
enum RegisterAccess : std::uint8_t { kAccessNone = 0, kAccessRead = 1, kAccessWrite = 2, kAccessReadWrite = 3 };

struct RegisterRow {
  std::uint32_t index;
  const char* name;
  std::uint32_t offset, size;
  RegisterKind kind;
  RegisterAccess access;
  bool optional;
};

extern const RegisterRow kAbrmTable[], kSbrmTable[], kSirmTable[], kEirmTable[];

// Reads one map whole, or register by register when the camera refuses that.
NTSTATUS ReadRegisterMap(U3vDevice* device, std::uint64_t address, std::uint8_t* mirror, std::uint32_t size,
                         const RegisterRow* table);
// ABRM, SBRM, SIRM and EIRM (those available) and the manifest. The stream and
// event channels are available when the SBRM says so and their pipes exist.
NTSTATUS ReadAllRegisters(U3vDevice* device);
NTSTATUS ReadSirm(U3vDevice* device, std::uint8_t* destination);
NTSTATUS WriteSirmTransferRegisters(U3vDevice* device, const std::uint8_t* source);
NTSTATUS WriteSiControl(U3vDevice* device, std::uint32_t value);
NTSTATUS ReadEirm(U3vDevice* device, std::uint8_t* destination);
NTSTATUS WriteEiControl(U3vDevice* device, std::uint32_t value);

// The manifest and its lists.
NTSTATUS ReadManifest(U3vDevice* device);
void FreeManifest(Bootstrap* bootstrap);
// The URL and file name of one 64-byte entry, narrow, in buffers of 1024 bytes.
NTSTATUS BuildManifestUrl(const U3vDevice* device, const std::uint8_t* entry, char* url, char* fileName);
NTSTATUS PortUrlCount(const U3vDevice* device, std::uint32_t* count);
// Size query with bufferSize 0; 0x80000005 and sizeNeeded 0 when too small.
NTSTATUS PortUrls(const U3vDevice* device, std::uint32_t bufferSize, std::uint32_t* sizeNeeded, char* text);
NTSTATUS PortUrlInfo(const U3vDevice* device, std::uint32_t index, std::uint32_t command, std::uint32_t* dataType,
                     std::uint32_t bufferSize, std::uint32_t* sizeNeeded, std::uint8_t* data);

}  // namespace u3v
