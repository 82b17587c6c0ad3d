#include "catalogue.h"

#include "platform/text.h"

namespace cmos {

namespace {
const wchar_t* const kNames[kModelKindCount] = {
    L"Unknown", L"TK310",   L"RB210",   L"RB220",        L"TK330",        L"TK320",
    L"HV640",   L"RB240",   L"TK340",   L"KS-512C",      L"KS-512M",      L"KS-536M",
    L"KS-524M", L"Tavren QZ430", L"Tavren QZ460", L"Tavren ZRM800-CAM-M", L"Tavren QZ430M",
};
}  // namespace

const wchar_t* ModelName(int kind) { return kind >= 0 && kind < kModelKindCount ? kNames[kind] : kNames[0]; }

std::string ModelSection(int kind) { return platform::wideToUtf8(ModelName(kind)).value_or("Unknown"); }

int KindOfSensor(std::uint32_t sensorId) {
  switch (sensorId) {
    case 45: return kTK310;
    case 37: return kRB210;
    case 39: return kRB220;
    case 65: return kTK330;
    case 91:
    case 537: return kTK320;
    case 553: return kRB240;
    case 547: return kTK340;
    case 563: return kKS512C;
    case 562: return kKS512M;
    case 578: return kKS536M;
    case 580: return kKS524M;
    case 567: return kQZ430;
    case 575: return kQZ460;
    case 566: return kZRM800;
    default: return kUnknown;
  }
}

}  // namespace cmos
