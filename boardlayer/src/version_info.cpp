#include "version_info.h"

#include <cstdio>
#include <cstdlib>

#include "boardlayer/MalCore.h"

namespace boardlayer {

const char* libraryVersionText() { return BOARDEX_VERSION_TEXT; }

bool formatLibraryVersion(char* text) {
  if (!text) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(libraryVersionText(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return false;
  std::sprintf(text, "%d.%d.%d.%d", static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
               static_cast<int>(d));
  return true;
}

}  // namespace boardlayer

tagMALRESULT CMalCore::QueryFileVersion(const char* path, uint64_t* version) {
  if (!version) return MAL_ERR_INVALID_PARAM;
  *version = 0;
  if (!path) return MAL_ERR_INVALID_PARAM;
  auto info = boardlayer::readVersionInfo(path);
  if (!info) return MAL_ERR_INVALID_PARAM;
  auto fv = info->find("FileVersion");
  if (fv == info->end()) return MAL_ERR_FAILED;
  uint64_t privateBuild = 0;
  if (auto pb = info->find("PrivateBuild"); pb != info->end()) privateBuild = std::strtoull(pb->second.c_str(), nullptr, 10);
  auto packed = boardlayer::packFileVersion(fv->second, privateBuild);
  if (!packed) return MAL_ERR_INVALID_PARAM;
  *version = *packed;
  return MAL_OK;
}
