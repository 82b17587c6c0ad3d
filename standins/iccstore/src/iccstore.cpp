// iccstore stand-in: profiles in memory under 16-byte identifiers, filled by
// tests or, for whole-process runs, from the folder ICCSTORE_PROFILES names.
#include "iccstore/iccstore.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/regular_file.h"

namespace {

using Key = std::array<unsigned char, 16>;

struct Profile {
  std::vector<unsigned char> bytes;
  unsigned classes = 0;
  std::string description;
};

struct Store {
  std::mutex lock;
  std::map<Key, Profile> profiles;
  std::string log, logCopy;
  std::set<std::string> failing;
  bool folderRead = false;
};

Store& TheStore() {
  static Store store;
  return store;
}

Key KeyOf(IccProfileId id) {
  Key k{};
  std::memcpy(k.data(), id, k.size());
  return k;
}

std::uint32_t Signature(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A profile file of the folder: its header's ID (computed when the header
// has none), its class and its 'desc' text.
void AddFile(Store& s, const std::filesystem::path& file) {
  // Only a regular file of a profile's size: the folder's entry may have been swapped for a FIFO or a device.
  constexpr std::size_t kProfileFileLimit = std::size_t{16} << 20;
  std::string content;
  if (platform::readRegularFile(file, kProfileFileLimit, &content) != platform::FileRead::Read) return;
  const std::vector<unsigned char> bytes(content.begin(), content.end());
  if (bytes.size() < 128) return;
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (!profile) return;
  Key id{};
  std::memcpy(id.data(), bytes.data() + 84, id.size());
  if (std::all_of(id.begin(), id.end(), [](unsigned char c) { return c == 0; })) {
    cmsMD5computeID(profile);
    cmsGetHeaderProfileID(profile, id.data());
  }
  const std::uint32_t cls = Signature(bytes, 12);
  Profile p;
  p.bytes = std::move(bytes);
  if (cls == cmsSigInputClass || cls == cmsSigDisplayClass) p.classes |= kIccInput;
  if (cls == cmsSigDisplayClass || cls == cmsSigOutputClass) p.classes |= kIccOutput;
  char text[256] = {};
  if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text) > 0) p.description = text;
  cmsCloseProfile(profile);
  s.profiles[id] = std::move(p);
}

// Entry of every call: logs it and reads the folder once.
Store& Enter(const char* name) {
  Store& s = TheStore();
  if (!s.log.empty()) s.log += ';';
  s.log += name;
  if (!s.folderRead) {
    s.folderRead = true;
    if (const char* folder = std::getenv("ICCSTORE_PROFILES")) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && (ext == ".icc" || ext == ".icm")) AddFile(s, entry.path());
      }
    }
  }
  return s;
}

bool Failing(const Store& s, const char* name) { return s.failing.count(name) != 0; }

const Profile* Find(const Store& s, IccProfileId id) {
  if (!id) return nullptr;
  const auto it = s.profiles.find(KeyOf(id));
  return it == s.profiles.end() ? nullptr : &it->second;
}

int HasClass(const char* name, IccProfileId id, unsigned cls) {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  Enter(name);
  const Profile* p = Find(s, id);
  return !Failing(s, name) && p && (p->classes & cls) ? 1 : 0;
}

}  // namespace

int IsSameProfileID(IccProfileId first, IccProfileId second) {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  Enter("IsSameProfileID");
  if (Failing(s, "IsSameProfileID")) return 0;
  if (!first || !second) return first == second;
  return std::memcmp(first, second, 16) == 0 ? 1 : 0;
}

int IsInputProfile(IccProfileId id) { return HasClass("IsInputProfile", id, kIccInput); }
int IsOutputProfile(IccProfileId id) { return HasClass("IsOutputProfile", id, kIccOutput); }

std::uint32_t GetProfileSize(IccProfileId id) {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  Enter("GetProfileSize");
  const Profile* p = Find(s, id);
  if (!p || Failing(s, "GetProfileSize")) return 0;
  return static_cast<std::uint32_t>(p->bytes.size());
}

int CopyProfile(IccProfileId id, void* buffer, std::uint32_t size) {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  Enter("CopyProfile");
  const Profile* p = Find(s, id);
  if (!p || !buffer || size < p->bytes.size() || Failing(s, "CopyProfile")) return 0;
  std::memcpy(buffer, p->bytes.data(), p->bytes.size());
  return 1;
}

int GetProfileDescription(IccProfileId id, char* buffer, std::uint32_t size) {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  Enter("GetProfileDescription");
  const Profile* p = Find(s, id);
  if (!p || !buffer || size == 0 || Failing(s, "GetProfileDescription")) return 0;
  const std::size_t n = std::min<std::size_t>(p->description.size(), size - 1);
  std::memcpy(buffer, p->description.data(), n);
  buffer[n] = '\0';
  return 1;
}

void iccstore_AddProfile(IccProfileId id, const void* bytes, std::uint32_t size, unsigned classes,
                         const char* description) {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  Profile p;
  const auto* b = static_cast<const unsigned char*>(bytes);
  p.bytes.assign(b, b + size);
  p.classes = classes;
  p.description = description ? description : "";
  s.profiles[KeyOf(id)] = std::move(p);
}

void iccstore_Reset() {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  s.profiles.clear();
  s.log.clear();
  s.failing.clear();
  s.folderRead = false;
}

const char* iccstore_CallLog() {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  s.logCopy = s.log;
  return s.logCopy.c_str();
}

void iccstore_FailFunction(const char* name) {
  Store& s = TheStore();
  std::lock_guard lock(s.lock);
  if (name) s.failing.insert(name);
}
