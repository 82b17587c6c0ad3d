#include "models.h"

namespace kvi::cdk {

const wchar_t* GetModelTypeName(std::int32_t type) {
  static const wchar_t* const names[] = {L"Unknown",      L"Tavren RB250", L"Tavren QZ430",
                                         L"Tavren QZ430M", L"Tavren QZ460", L"TK340",
                                         L"Tavren ZRM800-CAM-M", L"KS-512C", L"KS-524M"};
  return type >= 0 && type <= 8 ? names[type] : names[0];
}

const ModelDescription* GetModelDescription(std::int32_t type) {
  static const ModelDescription zrm800{12, 2, 2, 1, 2, 0, 15000000.0, 1.3, 1, 8000000.0, 6.0};
  static const ModelDescription qz430{10, 2, 2, 0, 2, 0, 15000000.0, 1.3, 1, 8000000.0, 6.0};
  static const ModelDescription qz430m{10, 2, 1, 1, 2, 0, 25000000.0, 1.3, 1, 8000000.0, 6.0};
  static const ModelDescription qz460{10, 2, 2, 0, 2, 0, 15000000.0, 1.3, 0, 0.0, 6.0};
  static const ModelDescription rb250{10, 1, 2, 0, 1, 1, -1.0, 1.0, 0, 0.0, -1.0};
  static const ModelDescription ks512c{12, 2, 1, 0, 2, 0, 13430000.0, 1.3, 0, 0.0, 6.0};
  static const ModelDescription ks524m{12, 2, 1, 1, 2, 0, 22200000.0, 1.3, 0, 0.0, 6.0};
  switch (type) {
    case kModelRB250: return &rb250;
    case kModelQZ430: return &qz430;
    case kModelQZ430M: return &qz430m;
    case kModelQZ460: return &qz460;
    case kModelZRM800: return &zrm800;
    case kModelKS512C: return &ks512c;
    case kModelKS524M: return &ks524m;
    default: return nullptr;
  }
}

}  // namespace kvi::cdk
