#pragma once
// The plug-in's camera models: kinds, names (also the sections of its
// settings files) and the sensors that tell them apart.

#include <cstdint>
#include <string>

namespace cmos {

enum CameraModelKind : int {
  kUnknown = 0,
  kTK310 = 1,
  kRB210 = 2,
  kRB220 = 3,
  kTK330 = 4,
  kTK320 = 5,
  kHV640 = 6,
  kRB240 = 7,
  kTK340 = 8,
  kKS512C = 9,
  kKS512M = 10,
  kKS536M = 11,
  kKS524M = 12,
  kQZ430 = 13,
  kQZ460 = 14,
  kZRM800 = 15,
  kQZ430M = 16,
};

inline constexpr int kModelKindCount = 17;

// "TK310", "Tavren QZ430", ...; "Unknown" outside the table.
const wchar_t* ModelName(int kind);
// The same name as a settings-file section.
std::string ModelSection(int kind);
// The kind a sensor identifier belongs to (sensor 566 gives 15; identification may make it 16).
int KindOfSensor(std::uint32_t sensorId);

}  // namespace cmos
